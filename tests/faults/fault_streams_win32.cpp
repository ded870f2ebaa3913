// The failure plan's streams on Windows: the system's streams have no hook
// for their writes and closes, so a stream opened under a plan is the
// system's own and only its opening is counted.
#include <cstdio>
#include <string>

#include "fault_plan.h"

namespace fault_plan {

std::FILE* counted_stream(std::FILE* inner, const std::string& name, const char* mode) {
  (void)name;
  (void)mode;
  return inner;
}

}  // namespace fault_plan
