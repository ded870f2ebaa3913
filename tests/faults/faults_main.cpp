// tolvar_faults: the program's run with one injected failure, for the tests
// that sweep every countable file call of a run (see fault_plan_set).
//
//   TOLVAR_FAULT_AT=N     the Nth open, write, close, rename or directory
//                         creation fails (0 or unset: none fails)
//   TOLVAR_FAULT_CALLS=F  after the run, the number of countable calls it
//                         made is written to the file F, on a second line
//                         the call that failed ("write netmail/3.msg")
//
// Everything else is the run of tolvar itself, arguments and exit status
// included.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "fault_plan.h"
#include "platform/doslinux.h"

int main(int argc, char** argv) {
  buffer_console_output();  // as tolvar's own main
  const char* at = std::getenv("TOLVAR_FAULT_AT");
  fault_plan_set(at != nullptr ? std::atol(at) : 0);
  int status = tolvar_main(argc, argv);
  long calls = fault_plan_calls();
  std::string failed = fault_plan_failed_call();
  fault_plan_clear();
  if (const char* out = std::getenv("TOLVAR_FAULT_CALLS")) {
    if (std::FILE* f = std::fopen(out, "wb")) {
      std::fprintf(f, "%ld\n%s\n", calls, failed.c_str());
      std::fclose(f);
    }
  }
  return status;
}
