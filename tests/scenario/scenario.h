// Runs the built tolvar as a black box in a temporary coordinator
// directory, with the date fixed by faketime, and collects its console
// output and exit status. The same tests run the Windows build under wine
// when TOLVAR_TEST_WIN32_EXE names tolvar32.exe: a platform profile then
// says how that build writes what the tests compare.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "../testutil.h"

namespace scenario {

struct RunResult {
  int status = -1;      // exit status of the program
  std::string console;  // stdout and stderr together, in the Linux form
  std::string raw;      // the same as the program wrote it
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

// What differs between the builds in what a test sees.
struct Platform {
  bool windows = false;
  std::string exe;         // the program
  std::string faults_exe;  // its run with one injected failure (tolvar_faults)
  std::string env;         // variables set for its run, each with a trailing blank
  std::string launcher;    // what starts it ("" or wine), with a trailing blank
  char sw = '-';           // the switch character
  char sep = '/';          // the separator the program writes after directories
  std::string version;     // the version line
  std::string eol = "\n";  // the line end of the console, the log and the text files
};

inline const Platform& platform() {
  static const Platform p = [] {
    Platform q;
    q.exe = TOLVAR_EXE;
    q.faults_exe = TOLVAR_FAULTS_EXE;
    q.version = "Tolvar v1.13cb (LNX)";
    const char* win = std::getenv("TOLVAR_TEST_WIN32_EXE");
    if (win != nullptr && *win != '\0') {
      q.windows = true;
      q.exe = win;
      // The Windows build makes tolvar_faults.exe beside tolvar32.exe.
      std::string w = win;
      std::string::size_type slash = w.find_last_of('/');
      q.faults_exe =
          (slash == std::string::npos ? "" : w.substr(0, slash + 1)) + "tolvar_faults.exe";
      q.env = std::string("WINEPREFIX=") + TOLVAR_WINE_PREFIX + " WINEDEBUG=-all ";
      q.launcher = std::string(TOLVAR_WINE) + " ";
      q.sw = '/';
      q.sep = '\\';
      q.version = "Tolvar v1.13cb (WIN)";
      q.eol = "\r\n";
    }
    return q;
  }();
  return p;
}

// The switch `name` ("P", "M=x") with the platform's switch character.
inline std::string sw(const std::string& name) {
  return std::string(1, platform().sw) + name;
}

// `text` as the Linux build would have written it: where `eols` is set the
// platform's line ends become LF, where `paths` is set its separator
// becomes '/', and the Windows console's CRC lines are left out. Tests
// compare logs and consoles in that form; the Windows forms themselves are
// pinned by tests of their own.
inline std::string as_linux(std::string text, bool paths = true, bool eols = true) {
  const Platform& p = platform();
  if (!p.windows) {
    return text;
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The CRC lines only the Windows build shows on its console.
    if ((i == 0 || text[i - 1] == '\n') &&
        (text.compare(i, 6, "CRC : ") == 0 || text.compare(i, 6, "CRC L:") == 0)) {
      std::string::size_type end = text.find('\n', i);
      i = end == std::string::npos ? text.size() : end;
      continue;
    }
    if (eols && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    out += paths && text[i] == p.sep ? '/' : text[i];
  }
  std::string::size_type v = out.find(p.version);
  while (v != std::string::npos) {
    out.replace(v, p.version.size(), "Tolvar v1.13cb (LNX)");
    v = out.find(p.version, v + 1);
  }
  return out;
}

// `text` with the line ends the build under test gives its text files: on
// Windows each LF that no CR stands before becomes CR LF.
inline std::string with_platform_eols(const std::string& text) {
  if (!platform().windows) {
    return text;
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      out += '\r';
    }
    out += text[i];
  }
  return out;
}

// Skips the current test on the Windows build, with the reason.
#define SKIP_ON_WINDOWS(reason)                                 \
  do {                                                          \
    if (scenario::platform().windows) {                         \
      GTEST_SKIP() << "not on the Windows build: " << (reason); \
    }                                                           \
  } while (0)

// True when faketime is installed (scenario runs that need a fixed date are
// skipped without it).
inline bool have_faketime() {
  return testutil::have_tool("faketime");
}

// Runs `launcher` (empty, or wine and a blank) with the program `exe` and
// `args` in `dir`, with `env` (assignments such as "A=1 B=2", or empty) in
// its environment. `when` is a date such as "2024-03-15 09:03:07" at which
// the clock stands still for the whole run (empty: the real clock), so
// stamps never cross a second. Stdin is empty.
inline testutil::CommandResult run_in(const std::string& launcher, const std::string& exe,
                                      const std::string& dir, const std::vector<std::string>& args,
                                      const std::string& when, const std::string& env) {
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
  cmd += launcher + shell_quote(exe);
  for (const std::string& a : args) {
    cmd += " " + shell_quote(a);
  }
  cmd += " </dev/null 2>&1";
  return testutil::run_command(cmd);
}

// Runs `exe`, a program of the build under test (platform()), with `args`
// in `dir` and `env` added to the platform's, as run_in does. The tests
// name switches with '-'; the Windows build takes them with '/' (the long
// --help and --version are the same in both).
inline RunResult run_build(const std::string& exe, const std::string& dir,
                           const std::vector<std::string>& args, const std::string& when,
                           const std::string& env) {
  const Platform& p = platform();
  std::vector<std::string> given;
  for (const std::string& a : args) {
    bool is_switch = a.size() > 1 && a[0] == '-' && a[1] != '-';
    given.push_back(p.windows && is_switch ? p.sw + a.substr(1) : a);
  }
  std::string all = p.env + env;
  if (!all.empty() && all.back() == ' ') {
    all.pop_back();
  }
  testutil::CommandResult done = run_in(p.launcher, exe, dir, given, when, all);
  // Under a loaded machine wine now and then fails to start a program: it
  // ends 1 and nothing at all was written, not even the banner every run
  // prints first. That start is made again (twice at most); a program that
  // ran and failed always says something.
  for (int again = 0; p.windows && again < 2 && done.status == 1 && done.output.empty();
       ++again) {
    done = run_in(p.launcher, exe, dir, given, when, all);
  }
  return RunResult{done.status, as_linux(done.output), done.output};
}

// Runs the program of the build under test with `args` in `dir`, as
// run_build does.
inline RunResult run_tolvar(const std::string& dir, const std::vector<std::string>& args,
                            const std::string& when = "") {
  return run_build(platform().exe, dir, args, when, "");
}

// A run of tolvar_faults: what run_build gives, the number of countable
// calls the run made (-1 when it left no count) and the call that failed,
// in the Linux form ("open netmail/3.msg"; empty when none failed).
struct FaultRun {
  RunResult run;
  long calls = -1;
  std::string failed;
};

// `path` as the build under test names it: on Windows, wine's drive Z:
// holds the whole Linux file system.
inline std::string system_path(const std::string& path) {
  if (!platform().windows) {
    return path;
  }
  std::string out = "Z:" + path;
  for (char& c : out) {
    c = c == '/' ? '\\' : c;
  }
  return out;
}

// Runs the tolvar_faults of the build under test with `args` at `when` in
// `dir`, the `fail_at`th countable file call failing (0: none), `env`
// added to its environment.
inline FaultRun run_faults(const std::string& dir, const std::vector<std::string>& args,
                           const std::string& when, long fail_at, const std::string& env = "") {
  const std::string calls_file = dir + ".calls";
  testutil::run_command("rm -f " + shell_quote(calls_file));
  FaultRun f;
  f.run = run_build(platform().faults_exe, dir, args, when,
                    "TOLVAR_FAULT_AT=" + std::to_string(fail_at) +
                        " TOLVAR_FAULT_CALLS=" + shell_quote(system_path(calls_file)) + " " + env);
  std::string calls = testutil::read_file(calls_file);
  std::string::size_type nl = calls.find('\n');
  if (nl != std::string::npos) {
    f.calls = std::stol(calls.substr(0, nl));
    f.failed = as_linux(calls.substr(nl + 1));
    if (!f.failed.empty() && f.failed.back() == '\n') {
      f.failed.pop_back();
    }
  }
  return f;
}

// Runs tolvar_faults with `args` at `when` in `dir` with the `occurrence`th
// countable file call named `call` failing ("open netmail/tvms0000.tmp", as
// FaultRun names it): the run is made on a fresh copy of `base` (file times
// kept) for N = 1, 2, ... until the Nth call is that one, and `dir` is left
// as that run left it. `*made` is false when no run makes that call.
inline RunResult run_failing_call(const std::string& base, const std::string& dir,
                                  const std::vector<std::string>& args, const std::string& when,
                                  const std::string& call, bool* made, int occurrence = 1) {
  int seen = 0;
  for (long n = 1;; ++n) {
    testutil::run_command("rm -rf " + shell_quote(dir) + " && cp -a " + shell_quote(base) + " " +
                          shell_quote(dir));
    FaultRun r = run_faults(dir, args, when, n);
    if (r.failed.empty()) {
      *made = false;  // every call of the run passed: none failed
      return r.run;
    }
    if (r.failed == call && ++seen == occurrence) {
      *made = true;
      return r.run;
    }
  }
}

// The log with each stamp replaced by "DATE TIME", in the Linux form.
inline std::string log_without_stamps(const std::string& log) {
  return testutil::log_without_stamps(as_linux(log));
}

}  // namespace scenario
