// tolvar_faults: the program's run with one injected failure, for the tests
// that sweep every countable file call of a run (see fault_plan_set).
//
//   TOLVAR_FAULT_AT=N     the Nth open, write, close, rename or directory
//                         creation fails (0 or unset: none fails)
//   TOLVAR_FAULT_CALLS=F  after the run, the number of countable calls it
//                         made is written to the file F
//
// Everything else is the run of tolvar itself, arguments and exit status
// included.
#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"
#include "platform/doslinux.h"

int main(int argc, char** argv) {
  const char* at = std::getenv("TOLVAR_FAULT_AT");
  fault_plan_set(at != nullptr ? std::atol(at) : 0);
  int status = tolvar_main(argc, argv);
  long calls = fault_plan_calls();
  fault_plan_clear();
  if (const char* out = std::getenv("TOLVAR_FAULT_CALLS")) {
    if (std::FILE* f = std::fopen(out, "w")) {
      std::fprintf(f, "%ld\n", calls);
      std::fclose(f);
    }
  }
  return status;
}
