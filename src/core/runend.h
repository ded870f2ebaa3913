// The one way to end the run from deep inside a module: end_run() unwinds to
// main, which returns the status as the program's exit status. Tests call the
// code in-process and catch RunEnd.
#pragma once

struct RunEnd {
  int status;
};

// Ends the run with exit status `status`; the caller has logged and closed
// what it must.
[[noreturn]] void end_run(int status);

// Ends the run with a critical I/O stop: prints "ERRORLEVEL <level> - Critial
// stop - I/O problem" on the console and ends with exit status `level`.
[[noreturn]] void critical_stop(int level);
// Prints that console line only.
void print_critical_stop(int level);

// Always-on check of something that cannot happen; prints file and line and
// ends the run with 254.
#define TOLVAR_ASSERT(cond)                                 \
  do {                                                      \
    if (!(cond)) {                                          \
      tolvar_assert_failed(#cond, __FILE__, __LINE__);      \
    }                                                       \
  } while (0)

[[noreturn]] void tolvar_assert_failed(const char* what, const char* file, int line);
