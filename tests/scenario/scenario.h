// Runs the built tolvar as a black box in a temporary coordinator
// directory, with the date fixed by faketime, and collects its console
// output and exit status.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "../testutil.h"

namespace scenario {

struct RunResult {
  int status = -1;      // exit status of the program
  std::string console;  // stdout and stderr together
};

inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// True when faketime is installed (scenario runs that need a fixed date are
// skipped without it).
inline bool have_faketime() { return std::system("command -v faketime >/dev/null 2>&1") == 0; }

// Runs tolvar with `args` in `dir`. `when` is a date such as
// "2024-03-15 09:03:07" at which the clock stands still for the whole run
// (empty: the real clock), so stamps never cross a second. Stdin is empty.
inline RunResult run_tolvar(const std::string& dir, const std::vector<std::string>& args,
                            const std::string& when = "") {
  std::string cmd = "cd " + shell_quote(dir) + " && ";
  if (!when.empty()) {
    cmd +=
        "NO_FAKE_STAT=1 ASAN_OPTIONS=verify_asan_link_order=0 TZ=UTC faketime -f " +
        shell_quote(when) + " ";
  } else {
    cmd += "TZ=UTC ";
  }
  cmd += shell_quote(TOLVAR_EXE);
  for (const std::string& a : args) {
    cmd += " " + shell_quote(a);
  }
  cmd += " </dev/null 2>&1";
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    return r;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
    r.console.append(buf, n);
  }
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The log with the date and time of each stamped line replaced by
// "DATE TIME", so that expectations need no clock.
inline std::string log_without_stamps(const std::string& log) {
  static const std::regex stamp(R"(^(.) \d\d-[A-Z][a-z][a-z]-\d{4} \d\d:\d\d:\d\d - )",
                                std::regex::multiline);
  return std::regex_replace(log, stamp, "$1 DATE TIME - ");
}

}  // namespace scenario
