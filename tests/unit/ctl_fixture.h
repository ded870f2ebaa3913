// A fixture for the control-file tests: a fresh working directory with an
// open run log, a fixed clock, and helpers that read a control file given
// as text and return how the reading ended.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "../run_dir_fixture.h"
#include "driver/ctlfile.h"
#include "core/records.h"
#include "core/runend.h"
#include "log/logdef.h"

namespace ctltest {

// Wednesday 13 March 2024 10:00:00 UTC.
constexpr std::time_t kWednesday = 1710324000;
constexpr std::time_t kDay = 86400;

// How a step ended: its status (0 when it returned normally, the end_run
// status otherwise) and what it printed.
struct Outcome {
  int status = 0;
  std::string console;
};

// An info line of the log as a statement accepted at level 5 writes it.
inline std::string info(const char* head, const std::string& value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%-18.18s", head);
  return std::string("  DATE TIME - ") + buf + value + "\n";
}

// An error line of the log with a control-file line number.
inline std::string error_at(const char* text, int line) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%-45.45s", text);
  return std::string("! DATE TIME - ") + buf + " Line #" + std::to_string(line) + "\n";
}

// The lines that end every fatal configuration error.
inline std::string abort_lines() {
  return "! DATE TIME - ABORT -- Errors in configuration file        \n"
         "! DATE TIME - SYSTEM Finish                                \n";
}

class CtlTest : public testutil::RunDirTest {
 protected:
  CtlTest() : RunDirTest(kWednesday) {}

  // Starts the next case of a table afresh: an empty log, start values,
  // the clock back on Wednesday.
  void fresh() {
    closelog();
    std::error_code ec;
    std::filesystem::remove(file("tolvar.log"), ec);
    reset_state();
    ASSERT_EQ(openlog(), 0);
  }

  // Writes `text` as the control file test.ctl and reads it.
  Outcome read_ctl(const std::string& text) {
    testutil::write_file("test.ctl", text);
    cfg.ControlFile = "test.ctl";
    return call([] { return static_cast<int>(proctrlfile()); });
  }

  // Reads `text` like the run does and completes the configuration.
  Outcome read_and_check(const std::string& text) {
    Outcome o = read_ctl(text);
    if (o.status != 0) {
      return o;
    }
    --cfg.sfilecnt;
    Outcome c = call([] {
      testctrlinfo();
      return 0;
    });
    c.console = o.console + c.console;
    return c;
  }

  template <typename F>
  Outcome call(F f) {
    Outcome o;
    testing::internal::CaptureStdout();
    try {
      o.status = f();
    } catch (const RunEnd& end) {
      o.status = end.status;
    }
    o.console = testing::internal::GetCapturedStdout();
    return o;
  }

  // The log so far with its date and time stamps replaced by "DATE TIME".
  std::string log() const { return testutil::log_without_stamps(RunDirTest::log()); }
};

}  // namespace ctltest
