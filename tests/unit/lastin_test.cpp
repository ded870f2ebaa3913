/*
 * Checks the weekly segment date report that list_file_dates writes, with the clock fixed and
 * segment files given known modification times. Each test fills the segment table, places files in
 * the Master and Update directories, runs the report and compares its text, its return value or
 * the log. The last test then repeats one run with a different file call failing each time.
 */
#include "files/lastin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../faults/fault_plan.h"
#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

using testutil::at;
using testutil::read_file;
using testutil::write_file;

class LastinTest : public testutil::RunDirTest {
 protected:
  LastinTest() : RunDirTest(at(2024, 2, 28, 10, 0, 0)) {}  // a Wednesday
  void SetUp() override {
    RunDirTest::SetUp();
    // Friday publishing turns Wednesday 28 February into the issue of Friday 1 March, day 31 + 29
    // + 1 = 61 of a leap year, hence the .061 files. The issue a week before, 23 February, is 31 +
    // 23 = 54.
    cfg.Publish_day = "Friday";
    cfg.Master = subdir("master");
    cfg.Update = subdir("update");
  }
  // Entries are filled from index 1, so sfilecnt is both the count and the last index in use.
  void add_segment(const char* name, short type, short net, short node) {
    int i = ++used_;
    cfg.segfile[i].FileName = name;
    cfg.segfile[i].SegmentType = type;
    cfg.segfile[i].Net = net;
    cfg.segfile[i].Node = node;
    cfg.sfilecnt = static_cast<short>(i);
  }
  void put(const std::string& path, std::time_t mtime) {
    write_file(path, "x\r\n");
    // The time is set after the write, since writing would renew it.
    ASSERT_EQ(set_file_mtime(path, mtime), 0);
  }

  int used_ = 0;
};

// A Host row shows the net (100), a Hub row the node (12, not 5020). HUB12 has no file at all: the
// first section says so, the second leaves it out.
TEST_F(LastinTest, WorkedExample) {
  add_segment("NET100", 2, 100, 0);
  add_segment("HUB12", 1, 5020, 12);
  put(cfg.Master + "NET100.054", at(2024, 2, 23, 18, 2, 44));
  put(cfg.Update + "NET100.061", at(2024, 2, 27, 9, 12, 0));

  list_file_dates("lastin.txt");

  EXPECT_EQ(text_file("lastin.txt"),
            "Segment file Dates for the week of Friday, March 01, 2024 -- Day number 061 \n"
            "\n"
            "Last Processed Files:\n"
            "\n"
            "Host     100   segment was last modified 02/23/2024 @ 18:02:44\n"
            "Hub      12    segment is not found in master directory\n"
            "\n"
            "Updates to be processed:\n"
            "\n"
            "Host     100   segment was last modified 02/27/2024 @ 09:12:00\n");
  EXPECT_NE(read_file("tolvar.log").find("Created lastin.txt"), std::string::npos);
}

TEST_F(LastinTest, NoSegmentsGivesHeadingsOnly) {
  cfg.sfilecnt = 0;
  list_file_dates("lastin.txt");
  EXPECT_EQ(text_file("lastin.txt"),
            "Segment file Dates for the week of Friday, March 01, 2024 -- Day number 061 \n"
            "\n"
            "Last Processed Files:\n"
            "\n"
            "\n"
            "Updates to be processed:\n"
            "\n");
}

// A fixed extension is looked for under that very name (never as the newest
// issue), a Composite type is cut to eight characters, and an issue only in
// Update shows as missing from Master.
TEST_F(LastinTest, ExplicitNamesTypeNamesAndUpdateOnly) {
  add_segment("REGION.TXT", 6, 50, 0);
  add_segment("NET200", 3, 200, 0);
  // The two REGION.061 files are decoys with their own times; picking either would put 02/20 or
  // 02/26 in the report.
  put(cfg.Master + "REGION.061", at(2024, 2, 20, 8, 0, 0));
  put(cfg.Master + "REGION.TXT", at(2024, 2, 21, 8, 30, 2));
  put(cfg.Update + "REGION.061", at(2024, 2, 26, 8, 0, 0));
  put(cfg.Update + "NET200.061", at(2024, 2, 27, 23, 59, 58));

  list_file_dates("lastin.txt");

  std::string report = text_file("lastin.txt");
  EXPECT_NE(report.find("Last Processed Files:\n\n"
                        "Composit 50    segment was last modified 02/21/2024 @ 08:30:02\n"
                        "Network  200   segment is not found in master directory\n"
                        "\nUpdates to be processed:\n\n"
                        "Network  200   segment was last modified 02/27/2024 @ 23:59:58\n"),
            std::string::npos)
      << report;
  // Rows identify a segment by type and number, not by file name.
  EXPECT_EQ(report.find("REGION"), std::string::npos);
  EXPECT_EQ(report.find("Composit 50    segment was last modified 02/26"), std::string::npos);
}

TEST_F(LastinTest, UncreatableReportIsLoggedAtLevelZero) {
  testing::internal::CaptureStdout();
  // The parent directory does not exist, so creation fails; the messages give the bare file name
  // without its path.
  EXPECT_EQ(list_file_dates(dir_.file("no-such-dir") + "/lastin.txt"), 254);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to open file lastin.txt\n");
  EXPECT_NE(read_file("tolvar.log").find("! 28-Feb-2024 10:00:00 - Unable to open file lastin.txt"),
            std::string::npos);
}

// Whichever file call fails (a segment file that is there but cannot be
// read, the creation, a write, the close, the rename), the run is told with
// 254 and last week's report stays whole, never cut or wrong.
TEST_F(LastinTest, ReportIsWrittenWholeOrNotAtAll) {
  add_segment("NET100", 2, 100, 0);
  add_segment("HUB12", 1, 5020, 12);
  put(cfg.Master + "NET100.054", at(2024, 2, 23, 18, 2, 44));
  put(cfg.Master + "HUB12.054", at(2024, 2, 23, 18, 2, 44));
  put(cfg.Update + "NET100.061", at(2024, 2, 27, 9, 12, 0));
  const std::string old_report = "last week\n";
  write_file("lastin.txt", old_report);
  // Plan 0 fails nothing and only counts the calls, which sets the range of the loop below.
  fault_plan_set(0);
  ASSERT_EQ(list_file_dates("lastin.txt"), 0);
  long calls = fault_plan_calls();
  fault_plan_clear();
  std::string whole = text_file("lastin.txt");
  ASSERT_GE(calls, 7);  // three segment files, then create, write, close, rename

  struct Outcome {
    std::string failed;
    short result;
    std::string report;
  };
  std::vector<Outcome> outcomes;
  testing::internal::CaptureStdout();  // the level-0 lines echoed
  for (long n = 1; n <= calls; ++n) {
    // The old report is put back each round, because a round with a harmless failure replaces it.
    write_file("lastin.txt", old_report);
    fault_plan_set(n);
    short result = list_file_dates("lastin.txt");
    // The failed call is read before the plan is cleared, and checking waits until console capture
    // has ended.
    outcomes.push_back({fault_plan_failed_call(), result, text_file("lastin.txt")});
    fault_plan_clear();
  }
  testing::internal::GetCapturedStdout();
  for (const Outcome& o : outcomes) {
    // The look-up of a segment file that is not there fails anyway.
    bool harmless =
        o.failed.rfind("open " + dir_.path(), 0) == 0 && !testutil::exists(o.failed.substr(5));
    // A failed open of a path that does not exist, such as HUB12 in Update, changes nothing: the
    // result is 0 and the new report complete. Any other failure must give 254 and keep the old
    // text.
    EXPECT_EQ(o.result, harmless ? 0 : 254) << o.failed;
    EXPECT_EQ(o.report, harmless ? whole : old_report) << o.failed;
  }
  // No working file may stay behind after a failed round; tolvar.log does not match this prefix.
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(e.path().filename().string().rfind("tolv0", 0), std::string::npos) << e.path();
  }
  EXPECT_NE(read_file("tolvar.log").find("Unable to read " + cfg.Master + "NET100.054"),
            std::string::npos)
      << read_file("tolvar.log");
}

}  // namespace
