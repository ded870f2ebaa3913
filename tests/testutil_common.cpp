// The helpers of testutil.h that are the same on every platform and need
// a source file of their own.
#include <cstdio>
#include <string>

#include "testutil.h"

namespace testutil {

void set_tz_utc() {
  set_tz("UTC");
}

std::string read_stream(FILE* p) {
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
    out.append(buf, n);
  }
  return out;
}

}  // namespace testutil
