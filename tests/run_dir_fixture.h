// The fixture of the in-process tests that run a piece of the program the
// way a run does: in a fresh working directory of its own, with the run log
// open there, the process state at its program-start values and, where the
// test asks for it, the clock standing still. Also the fixed dates such
// tests are written with.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/records.h"
#include "driver/driver.h"
#include "log/logdef.h"
#include "platform/doslinux.h"
#include "testutil.h"

namespace testutil {

// The tests run with TZ=UTC, so a local date and its UTC form agree.
inline void use_utc() {
  set_tz_utc();
}

// The moment of a UTC date and time of day.
inline std::time_t at(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return utc_time(&tm);
}

// Each test starts in a fresh temporary directory that is the current
// directory until it ends, with TZ=UTC, the configuration as initglobals
// leaves it, every other module's state reset, and tolvar.log open there. A
// fixture that needs more (directories, configuration) calls
// RunDirTest::SetUp() first in its own SetUp.
class RunDirTest : public ::testing::Test {
 protected:
  // `now` is where the clock stands during each test; std::nullopt leaves the
  // system clock running (for tests that fix it themselves, or none).
  explicit RunDirTest(std::optional<std::time_t> now) : now_(now) {}

  void SetUp() override {
    use_utc();
    reset_state();
    chdir_ = std::make_unique<ScopedChdir>(dir_.path());
    ASSERT_EQ(openlog(), 0);
  }

  void TearDown() override {
    closelog();
    clock_release();
    chdir_.reset();
    reset_process_state();
  }

  // Puts the process state back to where SetUp leaves it, the clock
  // included; the log and the directory are left as they are.
  void reset_state() {
    reset_process_state();
    initglobals();
    if (now_) {
      clock_fix(*now_);
    }
  }

  // Everything written to the run log so far, its lines ending in LF (the
  // log is a text file: on Windows its lines end in CR LF).
  std::string log() const {
    if (runlog.LogFile != nullptr) {
      std::fflush(runlog.LogFile);
    }
    std::string text = read_file(file("tolvar.log"));
    return kTextCrLf ? text_with_lf(text) : text;
  }

  // A text file the program wrote (`name` in the current directory), its
  // lines ending in LF: on Windows they end in CR LF.
  static std::string text_file(const std::string& name) {
    std::string text = read_file(name);
    return kTextCrLf ? text_with_lf(text) : text;
  }

  // The path of `name` in the test's directory.
  std::string file(const std::string& name) const { return dir_.file(name); }

  // Makes the directory `name` (and its parents) in the test's directory and
  // returns its path with a trailing '/', as the configuration holds one.
  std::string subdir(const std::string& name) const {
    std::filesystem::create_directories(file(name));
    return file(name) + "/";
  }

  ScopedTempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;

 private:
  std::optional<std::time_t> now_;
};

}  // namespace testutil
