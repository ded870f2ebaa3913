// The first weeks after installation: no record yet of what was last
// submitted, and no clean-up of old issues (the previous issue is OutFile
// itself). A processing run whose submission cannot be written leaves this
// week's issue in place; the rerun still submits the week, once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../testutil.h"
#include "scenario.h"
#include "zone_setup.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::write_file;

// `text` without the line that begins with `statement`.
std::string without_statement(std::string text, const std::string& statement) {
  size_t at = text.find(statement);
  if (at != std::string::npos) {
    text.erase(at, text.find('\n', at) - at + 1);
  }
  return text;
}

// How many stored messages in `dir` attach `subject`.
int submissions_of(const std::string& dir, const std::string& subject) {
  int n = 0;
  for (const std::string& name : zone::files_under(dir)) {
    std::string bytes = read_file(dir + "/" + name);
    if (bytes.size() > testutil::kStoredMsgHeader &&
        scenario::as_linux(testutil::read_stored_msg(bytes).subject) == subject) {
      ++n;
    }
  }
  return n;
}

// A zone of five segments installed without CLEANUP and OUTDIFF, whose
// record of the last submission is not there yet; this week's change is
// already in master/ and nothing waits in inbound/, so the submission is
// the run's only message. With `issue_before`, last week's issue
// out/ZONE2.068 is there.
std::string first_week(const testutil::ScopedTempDir& root, bool issue_before) {
  const std::string dir = root.file("zone");
  fs::create_directory(dir);
  for (const std::string& name : zone::make(dir, 5)) {
    fs::remove(dir + "/" + name);
  }
  std::string ctl = read_file(dir + "/tolvar.ctl");
  write_file(dir + "/tolvar.ctl", without_statement(without_statement(ctl, "CLEANUP"), "OUTDIFF"));
  fs::remove(dir + "/lastsub.lst");
  fs::remove_all(dir + "/netmail");
  fs::create_directory(dir + "/netmail");
  if (!issue_before) {
    fs::remove(dir + "/out/ZONE2.068");
  }
  std::string changed = dir + "/master/NET5002.075";
  write_file(changed, zone::segment(5002, 75, 20, 1));
  zone::set_mtime(changed, zone::kThisWeekArrived);
  write_file(dir + "/tolvar.log", "");
  return dir;
}

TEST(FirstWeek, FailedSubmissionIsMadeOnceByTheRerun) {
  REQUIRE_TOOL("faketime");
  for (bool issue_before : {true, false}) {
    SCOPED_TRACE(issue_before ? "with last week's issue" : "without an issue before");
    testutil::ScopedTempDir root;
    const std::string base = first_week(root, issue_before);
    const std::string dir = root.file("run");
    bool made = false;
    scenario::RunResult r = scenario::run_failing_call(base, dir, {"-P"}, zone::kWeek2,
                                                       "open netmail/tvms0000.tmp", &made);
    ASSERT_TRUE(made) << r.console;
    EXPECT_EQ(r.status, 2) << r.console;
    EXPECT_NE(r.console.find("Submission failure - message not written\n"), std::string::npos)
        << r.console;
    ASSERT_TRUE(fs::exists(dir + "/out/ZONE2.075")) << "this week's issue stays in place";
    EXPECT_EQ(submissions_of(dir + "/netmail", "out/ZONE2.075"), 0);
    // What was last submitted, recorded before anything was published: last
    // week's issue, or the line that says nothing was submitted yet.
    EXPECT_EQ(read_file(dir + "/lastsub.lst"), issue_before
                                                   ? read_file(base + "/out/ZONE2.068")
                                                   : std::string(";A No issue submitted yet\r\n"));

    r = scenario::run_tolvar(dir, {"-P"}, zone::kWeek2);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.console.find("Segment file sent\n"), std::string::npos) << r.console;
    EXPECT_EQ(submissions_of(dir + "/netmail", "out/ZONE2.075"), 1);
    EXPECT_EQ(read_file(dir + "/lastsub.lst"), read_file(dir + "/out/ZONE2.075"));

    r = scenario::run_tolvar(dir, {"-P"}, zone::kWeek2);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.console.find("No Changes Segment file not sent\n"), std::string::npos) << r.console;
    EXPECT_EQ(submissions_of(dir + "/netmail", "out/ZONE2.075"), 1);
  }
}

}  // namespace
