#include "core/runend.h"

#include <cstdio>

void end_run(int status) { throw RunEnd{status}; }

void tolvar_assert_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "internal error: %s at %s:%d\n", what, file, line);
  end_run(254);
}
