// Runs of -ALL, -STA and -ERR on a small net (tests/fixtures/segment): the
// own data with a warning, a clean hub, a warning-only node, a node with an
// error, a missing node, a hub file of the wrong type and one of the wrong
// number.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "../file_formats.h"
#include "platform/doslinux.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;

// The stamp of every stored segment: 8 March 2024 12:00:00 UTC.
constexpr std::time_t kStamp = 1709899200;
// Passed to faketime, so the clock stands still here during a run. It lies a week after kStamp,
// and the log's stamps are masked before they are compared.
constexpr const char* kWhen = "2024-03-15 09:03:07";

using Msg = testutil::StoredMsg;

// Replaces every file stamp "MM/DD/YYYY @ HH:MM:SS" by STAMP: the own data
// is written by the run itself, at the real time.
std::string without_file_stamps(const std::string& text) {
  // Static, so the pattern is compiled once. "on 03/08/2024 @ 12:00:00" becomes "on STAMP", while
  // a line that ends after "on " has no match and stays as it is, which is how a segment without a
  // file remains visible in the expected texts.
  static const std::regex stamp(R"(\d\d/\d\d/\d{4} @ \d\d:\d\d:\d\d)");
  return std::regex_replace(text, stamp, "STAMP");
}

// Gives each test its own copy of the net. A test calls run() first, because log() and messages()
// read the files that run left in dir_.
class TestAllScenario : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so no test gets as far as
  // starting the program without the fixed clock.
  void SetUp() override {
    if (!scenario::have_faketime()) {
      GTEST_SKIP() << "faketime is not installed";
    }
    fs::copy(std::string(TOLVAR_FIXTURES) + "/segment", dir_.path(), fs::copy_options::recursive);
    // Has to follow the copy, since the copied files do not keep a time the tests could rely on.
    for (const auto& e : fs::directory_iterator(dir_.file("master"))) {
      set_file_mtime(e.path().string(), kStamp);
    }
  }

  // Switches are given with '-' on both platforms: run_build turns "-STA" into "/STA" for the
  // Windows build.
  scenario::RunResult run(const std::string& sw) {
    return scenario::run_tolvar(dir_.path(), {sw}, kWhen);
  }

  std::string log() {
    return scenario::log_without_stamps(testutil::read_file(dir_.file("tolvar.log")));
  }

  // Keyed by message number. Without a msgs directory the map is empty, so a caller's check of the
  // size fails instead of the reading.
  std::map<int, Msg> messages() {
    std::map<int, Msg> out;
    if (!fs::exists(dir_.file("msgs"))) {
      return out;
    }
    std::vector<std::string> too_short;
    out = testutil::stored_messages(dir_.file("msgs"), &too_short);
    EXPECT_EQ(too_short, std::vector<std::string>{}) << "no stored message is that short";
    // Lines in a body mostly end in a lone CR, which as_linux keeps because it drops a CR only
    // before an LF. CR CR LF from the Windows build thus becomes CR LF, as on Linux. The false
    // leaves backslashes in the body alone.
    for (auto& [number, m] : out) {
      // The callers' line feeds reach the body in the platform's line end.
      m.body = without_file_stamps(scenario::as_linux(m.body, false));
    }
    return out;
  }

  testutil::ScopedTempDir dir_;
};

TEST_F(TestAllScenario, StatisticsFile) {
  scenario::RunResult r = run("-STA");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console.find("ERRORLEVEL"), std::string::npos) << r.console;
  // Searched as one piece, so the three lines must follow each other directly: the console goes
  // from the warning straight to the next segment, without the reason line that the log has.
  EXPECT_NE(r.console.find("Testing    Network  5020  \n"
                           "Warning Segment DATA in File : tolvar.ctl    Line :14 has errors\n"
                           "Testing    Hub      100   -- file master/HUB100.067\n"),
            std::string::npos)
      << r.console;
  // The whole file is compared, so the order of the blocks and the blank lines count. Warnings
  // alone still end in "No Errors Detected"; node 13, with an error, gets no such line. Hubs 200
  // and 300, rejected for type and number, leave only their first line.
  EXPECT_EQ(without_file_stamps(scenario::as_linux(testutil::read_file(dir_.file("tolvar.err")))),
            "Processing Network  5020  last received on STAMP\n"
            "\n-- 2:5020/1 --\n"
            "Warning <Phone Number too few parts> \n"
            ",1,Own_Node,Place,Own_Sysop\n"
            ",2-555,9600,CM\n"
            "\nNo Errors Detected\n"
            "\n--End--\n\n"
            "Processing Hub      100   last received on STAMP\n"
            "\nNo Errors Detected\n"
            "\n--End--\n\n"
            "Processing Node     12    last received on STAMP\n"
            "\n-- 2:5020/12 --\n"
            "Warning <Invalid Baud Rate> \n"
            ",12,Node_12,Place,Sysop\n"
            ",2-555-212,1200,CM\n"
            "\nNo Errors Detected\n"
            "\n--End--\n\n"
            "Processing Node     13    last received on STAMP\n"
            "\n-- 2:5020/13 --\n"
            "Error <Duplicate NodeNumber> \n"
            ",13,Node_13,Place,Sysop\n"
            ",2-555-213,9600\n"
            "\n--End--\n\n"
            "Processing Node     14    last received on \n"
            "Error Segment file not found\n"
            "\n--End--\n\n"
            "Processing Hub      200   last received on STAMP\n"
            "Processing Hub      300   last received on STAMP\n");
  // SELF is active: the coordinator gets the report on his own data.
  std::map<int, Msg> msgs = messages();
  // Must stop the test on a wrong count. The lookups below use operator[], which would add an
  // empty message for a number that is not there.
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[2].subject, "Local Data Segment");
  // Here the entry is a single line followed by the reason. The -ERR report on the same data puts
  // the reason first and splits the entry in two.
  EXPECT_EQ(msgs[2].body,
            "Warning Segment DATA in File : tolvar.ctl    Line :14 has errors\r"
            ",1,Own_Node,Place,Own_Sysop,2-555,9600,CM\r"
            "<Phone Number too few parts> \r"
            "\rNo Errors Detected\r");
}

TEST_F(TestAllScenario, LogOfAllSegments) {
  scenario::RunResult r = run("-ALL");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(testutil::exists(dir_.file("tolvar.err")));
  EXPECT_EQ(messages().size(), 1u);  // the report on the own data
  std::string l = log();
  // The literals have no commas between them, so they join into one string and the loop runs once:
  // the whole passage must stand in the log unbroken and in this order. A comma would split it
  // into pieces that are searched for separately, and their order would no longer be tested.
  for (const char* expected :
       {"* DATE TIME - Testing    Network  5020  \n"
        "! DATE TIME - Warning Segment DATA in File : tolvar.ctl    Line :14 has errors\n"
        "+ DATE TIME - <Phone Number too few parts> \n"
        "* DATE TIME - Testing    Hub      100   -- file master/HUB100.067\n"
        "* DATE TIME - Testing    Node     12    -- file master/NODE12.TXT\n"
        "! DATE TIME - Warning Segment File : NODE12.TXT    Line :1 has errors\n"
        "+ DATE TIME - <Invalid Baud Rate> \n"
        "* DATE TIME - Testing    Node     13    -- file master/NODE13.TXT\n"
        "! DATE TIME - Error   Segment File : NODE13.TXT    Line :2 will be commented out\n"
        "+ DATE TIME - <Duplicate NodeNumber> \n"
        "* DATE TIME - Testing    Node     14    -- file master/NODE14.TXT\n"
        "! DATE TIME - Error Segment file not found\n"
        "master/NODE14.TXT\n"
        "* DATE TIME - Testing    Hub      200   -- file master/HUB200.067\n"
        "! DATE TIME - Error Segment file not correct type\n"
        "! DATE TIME - HUB200 is configured as Hub but is Node\n"
        "* DATE TIME - Testing    Hub      300   -- file master/HUB300.067\n"
        "! DATE TIME - Error Segment file not correct number\n"
        "! DATE TIME - HUB300 is configured as Hub 300 but is Hub 301\n"}) {
    EXPECT_NE(l.find(expected), std::string::npos) << l;
  }
}

TEST_F(TestAllScenario, NoticesToEverySender) {
  scenario::RunResult r = run("-ERR");
  EXPECT_EQ(r.status, 0);
  std::map<int, Msg> msgs = messages();
  // Seven segments are processed but four messages result: own data, hub 100, node 12 and node 13.
  // Node 14 and hubs 200 and 300 get none.
  ASSERT_EQ(msgs.size(), 4u);

  EXPECT_EQ(msgs[2].subject, "Local Data Segment");
  EXPECT_EQ(msgs[2].to, "Own Sysop");
  EXPECT_EQ(msgs[2].body,
            "Processing Network  5020  last received on STAMP\r"
            "\r-- 2:5020/1 --\r"
            "Warning <Phone Number too few parts> \r"
            ",1,Own_Node,Place,Own_Sysop\r"
            ",2-555,9600,CM\r"
            "\rNo Errors Detected\r");

  // A segment without any finding is still reported to its sender.
  EXPECT_EQ(msgs[3].subject, "Notification");
  EXPECT_EQ(msgs[3].to, "Hub Sysop");
  EXPECT_EQ(msgs[3].dest_net, 5020);
  EXPECT_EQ(msgs[3].dest_node, 100);
  EXPECT_EQ(msgs[3].body,
            "Processing Hub      100   last received on STAMP\r"
            "\rNo Errors Detected\r"
            "\r--End--\r\r");

  // A warning does not change the subject; only the body tells this notice from the one for a
  // clean segment.
  EXPECT_EQ(msgs[4].subject, "Notification");
  EXPECT_EQ(msgs[4].to, "Coordinator");
  EXPECT_EQ(msgs[4].dest_node, 12);
  EXPECT_EQ(msgs[4].body,
            "Processing Node     12    last received on STAMP\r"
            "\r-- 2:5020/12 --\r"
            "Warning <Invalid Baud Rate> \r"
            ",12,Node_12,Place,Sysop\r"
            ",2-555-212,1200,CM\r"
            "\rNo Errors Detected\r"
            "\r--End--\r\r");

  // One error is enough to change both the subject and the closing line, which reads "Errors
  // Detected" here although tolvar.err has no closing line for this node.
  EXPECT_EQ(msgs[5].subject, "Error Notification");
  EXPECT_EQ(msgs[5].dest_node, 13);
  // The entry's heading follows CR LF here, where node 12 has CR CR. The comparison is exact, so
  // the two are not interchangeable.
  EXPECT_EQ(msgs[5].body,
            "Processing Node     13    last received on STAMP\r"
            "\n-- 2:5020/13 --\r"
            "Error <Duplicate NodeNumber> \r"
            ",13,Node_13,Place,Sysop\r"
            ",2-555-213,9600\r"
            "\rErrors Detected\r"
            "\r--End--\r\r");

  // The texts gathered for the missing and the rejected segments were not
  // sent and are gone.
  EXPECT_FALSE(testutil::exists(dir_.file("msgtext.tmp")));
}

}  // namespace
