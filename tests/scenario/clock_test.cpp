// Runs whose clock is behind the one that made the coordinator's files: a
// clock a week behind after a clean week of the example set-up, and files
// stamped a little or a day after a run's clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../testutil.h"
#include "scenario.h"
#include "zone_setup.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;

// Gives every file under `dir` stamped after `when` (seconds since 1970)
// that time: the files the runs wrote have the file system's clock, not the
// faked one the runs had.
void stamp_no_later_than(const std::string& dir, long when) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st;
    if (e.is_regular_file() && stat(e.path().c_str(), &st) == 0 && st.st_mtime > when) {
      struct utimbuf t = {when, when};
      utime(e.path().c_str(), &t);
    }
  }
}

// Gives every file under `dir` the time `when`.
void stamp_all(const std::string& dir, long when) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) {
      struct utimbuf t = {when, when};
      utime(e.path().c_str(), &t);
    }
  }
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// The example week (a test run on Wednesday 13 March 2024, the processing
// run on Thursday 14 March publishing issue 075, CLEANUP on), then a clock
// a week behind: a test run on Wednesday 6 March takes in a re-delivered
// HUB200.068, and the processing run of Thursday 7 March finds this week's
// issue newer than the one it would make. Nothing of the week is lost,
// nothing is compiled or submitted, one line says why, and the run ends 2.
TEST(ClockBehind, AWeekBehindKeepsThisWeeksWork) {
  SKIP_ON_WINDOWS("the example week is published through zip");
  for (const char* tool : {"faketime", "zip", "unzip"}) {
    REQUIRE_TOOL(tool);
  }
  testutil::ScopedTempDir root;
  const std::string work = root.file("week");
  testutil::CommandResult week = testutil::run_command(
      "ASAN_OPTIONS=verify_asan_link_order=0 " +
      scenario::shell_quote(std::string(TOLVAR_EXAMPLES) + "/run-week.sh") + " " +
      scenario::shell_quote(TOLVAR_EXE) + " " + scenario::shell_quote(work) + " 2>&1");
  ASSERT_EQ(week.status, 0) << week.output;
  ASSERT_TRUE(fs::exists(work + "/out/NET5020.075")) << week.output;
  constexpr long kThursdayRan = 1710410400;  // 14 March 2024 10:00 UTC
  stamp_no_later_than(work, kThursdayRan);

  const std::string master075 = read_file(work + "/master/HUB200.075");
  const std::string out075 = read_file(work + "/out/NET5020.075");
  const std::string out068 = read_file(work + "/out/NET5020.068");
  const std::string lastsub = read_file(work + "/lastsub.lst");
  fs::copy_file(std::string(TOLVAR_EXAMPLES) + "/master/HUB200.068", work + "/inbound/HUB200.068");
  stamp_all(work + "/inbound", kThursdayRan - 8 * 86400);

  scenario::RunResult test = scenario::run_tolvar(work, {"-T"}, "2024-03-06 13:00:00");
  EXPECT_EQ(test.status, 3) << test.console;
  EXPECT_TRUE(fs::exists(work + "/update/HUB200.068")) << test.console;
  EXPECT_EQ(read_file(work + "/master/HUB200.075"), master075);
  EXPECT_NE(test.console.find("master/HUB200.075 is newer than the clock 03/06/2024 @ 13:00:00"
                              " - not deleted\n"),
            std::string::npos)
      << test.console;

  const size_t messages = zone::files_under(work + "/netmail").size();
  const std::string log_before = read_file(work + "/tolvar.log");
  scenario::RunResult process = scenario::run_tolvar(work, {"-P"}, "2024-03-07 13:00:00");
  EXPECT_EQ(process.status, 2) << process.console;
  EXPECT_NE(
      process.console.find("ERRORLEVEL 2 Process mode - one or more fatal errors encountered"),
      std::string::npos)
      << process.console;
  EXPECT_EQ(read_file(work + "/master/HUB200.075"), master075);
  EXPECT_EQ(read_file(work + "/out/NET5020.075"), out075);
  EXPECT_EQ(read_file(work + "/out/NET5020.068"), out068) << "the previous issue stays";
  EXPECT_EQ(read_file(work + "/lastsub.lst"), lastsub);
  EXPECT_TRUE(fs::exists(work + "/update/HUB200.068")) << "not moved to master/";
  EXPECT_EQ(zone::files_under(work + "/netmail").size(), messages) << "nothing submitted";

  std::string log = scenario::log_without_stamps(read_file(work + "/tolvar.log"));
  log = log.substr(scenario::log_without_stamps(log_before).size());
  EXPECT_EQ(count_of(log, "newer than the clock"), 1) << log;
  EXPECT_NE(log.find("! DATE TIME - out/NET5020.075 is newer than the clock 03/07/2024 @ 13:00:00"
                     " - nothing compiled\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("sent"), std::string::npos) << log;
}

// Files a processing run would clean up, stamped after its clock: a minute
// after is the clock of another machine or a correction, and the week goes
// on; a day after is a clock put back, and the run stops before it deletes
// or compiles anything (the member's old issue in master/ stays too).
TEST(ClockBehind, StampsAfterTheClockBeyondTheMarginStopTheRun) {
  REQUIRE_TOOL("faketime");
  constexpr long kWeek2Clock = 1710410400;  // zone::kWeek2, 14 March 2024 10:00 UTC
  struct Case {
    const char* name;
    long ahead;  // seconds after the run's clock
    int status;
  };
  static const Case kCases[] = {{"a minute", 60, 0}, {"a day", 86400, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testutil::ScopedTempDir root;
    const std::string dir = root.file("zone");
    fs::create_directory(dir);
    const std::vector<std::string> received = zone::make(dir, 5);
    ASSERT_EQ(received.front(), "inbound/NET5001.075");
    testutil::write_file(dir + "/out/ZONE2.061", "two weeks old\r\n");
    testutil::write_file(dir + "/master/NET5001.061", "two weeks old\r\n");
    stamp_all(dir + "/out", kWeek2Clock + c.ahead);
    stamp_all(dir + "/master", kWeek2Clock + c.ahead);

    scenario::RunResult r = scenario::run_tolvar(dir, {"-P"}, zone::kWeek2);
    EXPECT_EQ(r.status, c.status) << r.console;
    std::string log = scenario::log_without_stamps(read_file(dir + "/tolvar.log"));
    if (c.status == 0) {
      EXPECT_FALSE(fs::exists(dir + "/out/ZONE2.061"));
      EXPECT_FALSE(fs::exists(dir + "/master/NET5001.061"));
      EXPECT_TRUE(fs::exists(dir + "/out/ZONE2.075"));
      EXPECT_NE(r.console.find("Segment file sent\n"), std::string::npos) << r.console;
      EXPECT_EQ(log.find("newer than the clock"), std::string::npos) << log;
      continue;
    }
    EXPECT_TRUE(fs::exists(dir + "/out/ZONE2.061"));
    EXPECT_TRUE(fs::exists(dir + "/master/NET5001.061"));
    EXPECT_FALSE(fs::exists(dir + "/out/ZONE2.075"));
    EXPECT_NE(log.find("! DATE TIME - master/NET5001.061 is newer than the clock "
                       "03/14/2024 @ 10:00:00 - not deleted\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("! DATE TIME - out/ZONE2.061 is newer than the clock "
                       "03/14/2024 @ 10:00:00 - nothing compiled\n"),
              std::string::npos)
        << log;
  }
}

}  // namespace
