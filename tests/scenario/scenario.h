// Runs the built tolvar as a black box in a temporary coordinator
// directory, with the date fixed by faketime, and collects its console
// output and exit status.
#pragma once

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
inline bool have_faketime() {
  return testutil::have_tool("faketime");
}

// Runs the program `exe` with `args` in `dir`, with `env` (assignments such
// as "A=1 B=2", or empty) in its environment. `when` is a date such as
// "2024-03-15 09:03:07" at which the clock stands still for the whole run
// (empty: the real clock), so stamps never cross a second. Stdin is empty.
inline RunResult run_program(const std::string& exe, const std::string& dir,
                             const std::vector<std::string>& args, const std::string& when,
                             const std::string& env) {
  std::string cmd = "cd " + shell_quote(dir) + " && ";
  if (!env.empty()) {
    cmd += env + " ";
  }
  if (!when.empty()) {
    cmd += "NO_FAKE_STAT=1 ASAN_OPTIONS=verify_asan_link_order=0 TZ=UTC faketime -f " +
           shell_quote(when) + " ";
  } else {
    cmd += "TZ=UTC ";
  }
  cmd += shell_quote(exe);
  for (const std::string& a : args) {
    cmd += " " + shell_quote(a);
  }
  cmd += " </dev/null 2>&1";
  testutil::CommandResult done = testutil::run_command(cmd);
  return RunResult{done.status, done.output};
}

// Runs tolvar with `args` in `dir`, as run_program does.
inline RunResult run_tolvar(const std::string& dir, const std::vector<std::string>& args,
                            const std::string& when = "") {
  return run_program(TOLVAR_EXE, dir, args, when, "");
}

// Runs tolvar_faults with `args` at `when` in `dir` with the `occurrence`th
// countable file call named `call` failing ("open netmail/tvms0000.tmp", as
// TOLVAR_FAULT_CALLS names it): the run is made on a fresh copy of `base`
// (file times kept) for N = 1, 2, ... until the Nth call is that one, and
// `dir` is left as that run left it. `*made` is false when no run makes
// that call.
inline RunResult run_failing_call(const std::string& base, const std::string& dir,
                                  const std::vector<std::string>& args, const std::string& when,
                                  const std::string& call, bool* made, int occurrence = 1) {
  const std::string calls_file = dir + ".calls";
  int seen = 0;
  for (long n = 1;; ++n) {
    testutil::run_command("rm -rf " + shell_quote(dir) + " && cp -a " + shell_quote(base) + " " +
                          shell_quote(dir));
    RunResult r = run_program(
        TOLVAR_FAULTS_EXE, dir, args, when,
        "TOLVAR_FAULT_AT=" + std::to_string(n) + " TOLVAR_FAULT_CALLS=" + shell_quote(calls_file));
    std::string calls = testutil::read_file(calls_file);
    std::string::size_type nl = calls.find('\n');
    std::string failed = nl == std::string::npos ? "" : calls.substr(nl + 1);
    if (failed.empty() || failed == "\n") {
      *made = false;  // every call of the run passed: none failed
      return r;
    }
    if (failed == call + "\n" && ++seen == occurrence) {
      *made = true;
      return r;
    }
  }
}

// The log with each stamp replaced by "DATE TIME".
using testutil::log_without_stamps;

}  // namespace scenario
