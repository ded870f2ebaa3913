/*
 * Stops the run by throwing RunEnd with the exit status, after any stop message has been printed.
 */
#include "core/runend.h"

#include <cstdio>

void end_run(int status) { throw RunEnd{status}; }

void print_critical_stop(int level) {
  std::printf("ERRORLEVEL %d - Critial stop - I/O problem\n", level);
  // Pushes the line out before critical_stop throws.
  std::fflush(stdout);
}

void critical_stop(int level) {
  print_critical_stop(level);
  end_run(level);
}

void tolvar_assert_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "internal error: %s at %s:%d\n", what, file, line);
  end_run(254);
}
