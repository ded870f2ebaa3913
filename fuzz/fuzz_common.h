// Shared pieces of the fuzz harnesses: each run happens in one private
// working directory, emptied before the run, with the process state back at
// its program-start values and the clock standing still, so that no run
// depends on the one before.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "core/records.h"
#include "core/runend.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace fuzz {

// Wednesday 13 March 2024 10:00:00 UTC.
constexpr std::time_t kNow = 1710324000;

// Makes a fresh temporary directory the current directory, once per process,
// and sends the console output to /dev/null so the fuzzer's own lines stay
// readable.
inline void enter_work_dir() {
  static const bool entered = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    char tmpl[] = "/tmp/tolvar_fuzz_XXXXXX";
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) {
      std::abort();
    }
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
      std::abort();
    }
    return true;
  }();
  (void)entered;
}

// Empties the working directory and puts the process state back.
inline void fresh_run() {
  enter_work_dir();
  closelog();
  clock_release();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    std::filesystem::remove_all(e.path(), ec);
  }
  reset_process_state();
  initglobals();
  clock_fix(kNow);
}

// Control texts name paths, and a run creates and writes files there: an
// input that could name a place outside the working directory (a separator
// not behind a letter or digit, as in " /etc" or "C:\\", or "..") is not
// tried. Addresses (2:5020/0) and relative paths (master/) stay.
inline bool names_outside_paths(std::string_view data) {
  if (data.find("..") != std::string_view::npos) {
    return true;
  }
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '/' || data[i] == '\\') {
      unsigned char prev = i == 0 ? ' ' : static_cast<unsigned char>(data[i - 1]);
      if (!std::isalnum(prev)) {
        return true;
      }
    }
  }
  return false;
}

inline void write_bytes(const std::string& name, std::string_view data) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string read_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A harness's own check: a failure is a finding, so it aborts (TOLVAR_ASSERT
// would end the run through RunEnd, which the harness takes as a normal end).
#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "check failed: %s at %s:%d\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

// Runs `f`; ending the run through end_run is a documented outcome.
template <typename F>
void guarded(F f) {
  try {
    f();
  } catch (const RunEnd&) {
  }
}

}  // namespace fuzz
