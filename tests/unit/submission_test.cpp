// The submission of an issue interrupted after each of its steps, as a kill
// would leave it, then the start-up recovery and the next processing run's
// submission: the coordinator above gets the week exactly once.
#include "segment/submission.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../faults/seam_actions.h"
#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "files/file.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/compile.h"
#include "segment/publish.h"

namespace {

using testutil::names_in;

namespace fs = std::filesystem;
using testutil::exists;
using testutil::read_file;
using testutil::write_file;

// 5 March 2001 09:07:03 UTC.
constexpr std::time_t kMarch5 = 983783223;

const char kLastWeek[] = ";A header 068\r\n,1,Node\r\n\x1a";
const char kThisWeek[] = ";A header 075\r\n,1,Node\r\n,2,Node\r\n\x1a";

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether `call` of the file services is the point right after step `step`
// of a submission (see submission.cpp): 1 the message written, before
// OutFile is read for its copy or given its second name; 2 the record
// renamed to lastsub.new; 3 the
// journal committed; 4 the message moved to its number; 5 lastsub.new
// renamed to lastsub.lst.
bool after_step(int step, const std::string& call) {
  switch (step) {
    case 1:
      return call == "open NET5020.075" || call.rfind("link NET5020.075 ", 0) == 0;
    case 2:
      return call.rfind("rename ", 0) == 0 && ends_with(call, " lastsub.new");
    case 3:
      return call.rfind("rename ", 0) == 0 && ends_with(call, " submit.jnl");
    case 4:
      return call.rfind("move ", 0) == 0;
    case 5:
      return call.rfind("rename ", 0) == 0 && ends_with(call, " lastsub.lst");
  }
  return false;
}

class SubmissionTest : public testutil::RunDirTest {
 protected:
  SubmissionTest() : RunDirTest(kMarch5) {}
  void SetUp() override {
    RunDirTest::SetUp();
    fs::create_directory("msgs");
    cfg.Messages = "msgs/";
    cfg.MAKEZONE = 2;
    cfg.SubAddress = "2:50/0";
    cfg.OutFile = "NET5020.075";
    write_file("NET5020.075", kThisWeek);
    write_file(kLastSubmittedFile, kLastWeek);
  }

  // Stands for the kill: the submission stops dead after step `step`.
  void stop_after(int step) {
    kill_.reset();  // the one before goes first: wrappers nest
    kill_ = std::make_unique<KillPoint>(
        [step](const std::string& call) { return after_step(step, call); });
  }

  // What the next run does: the recovery, then the removal of unnumbered
  // messages, then the submission of the processing run.
  void next_run() {
    kill_.reset();
    recover_submission();
    delete_matching(cfg.Messages, kMsgTempPattern);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(submit_file(cfg.OutFile, "sent", "unchanged"));
    testing::internal::GetCapturedStdout();
  }

  std::unique_ptr<KillPoint> kill_;
};

TEST_F(SubmissionTest, KilledAfterAnyStepIsSubmittedExactlyOnce) {
  for (int step = 1; step <= 5; ++step) {
    SCOPED_TRACE(step);
    fs::remove_all("msgs");
    fs::create_directory("msgs");
    // Replaced, not written over: the last round's record may be a second
    // name of this week's issue.
    fs::remove(kLastSubmittedFile);
    write_file(kLastSubmittedFile, kLastWeek);
    stop_after(step);
    EXPECT_THROW(submit_issue(cfg.OutFile), Killed);
    next_run();
    EXPECT_EQ(names_in("msgs"), std::vector<std::string>{"2.msg"});
    EXPECT_EQ(read_file(kLastSubmittedFile), kThisWeek);
    for (const char* left : {"lastsub.new", "submit.jnl", "submit.tmp"}) {
      EXPECT_FALSE(exists(left)) << left;
    }
  }
}

// Where the file system has no no-replace rename, the message is moved by a
// second link and the removal of its temporary name: a kill between the two
// leaves both names, and the recovery must not post it twice.
TEST_F(SubmissionTest, MessageLinkedButNotUnlinkedIsNotPostedAgain) {
  stop_after(3);
  EXPECT_THROW(submit_issue(cfg.OutFile), Killed);
  std::vector<std::string> temps = names_in("msgs");
  ASSERT_EQ(temps.size(), 1u);
  std::filesystem::create_hard_link("msgs/" + temps[0], "msgs/2.msg");
  next_run();
  EXPECT_EQ(names_in("msgs"), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(read_file(kLastSubmittedFile), kThisWeek);
}

// A recorded submission whose message cannot be posted any more is dropped
// whole, so that the week is submitted again once messages can be written.
TEST_F(SubmissionTest, RecordedSubmissionThatCannotBePostedIsDropped) {
  SKIP_ON_WINDOWS_BUILD("the message number search past the highest number ends otherwise there");
  stop_after(3);
  EXPECT_THROW(submit_issue(cfg.OutFile), Killed);
  std::vector<std::string> temps = names_in("msgs");
  ASSERT_EQ(temps.size(), 1u);
  // The highest number taken: the move finds no free one.
  write_file("msgs/2147483647.msg", "theirs");
  kill_.reset();
  recover_submission();
  EXPECT_EQ(read_file(kLastSubmittedFile), kLastWeek);
  EXPECT_FALSE(exists("submit.jnl"));
  EXPECT_FALSE(exists("lastsub.new"));
  EXPECT_FALSE(exists("msgs/" + temps[0]));
  EXPECT_NE(log().find("Interrupted submission dropped - message not written"), std::string::npos)
      << log();
}

// The record is a second name of the issue where the system keeps them: a
// week forced out again with the same issue file still ends with the one
// record and nothing pending.
TEST_F(SubmissionTest, WeekForcedOutAgainLeavesOneRecord) {
  kill_.reset();
  ASSERT_TRUE(submit_issue(cfg.OutFile));
  cfg.FORCE = 'Y';
  testing::internal::CaptureStdout();
  EXPECT_TRUE(submit_file(cfg.OutFile, "sent", "unchanged"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "sent\n");
  EXPECT_EQ(names_in("msgs"), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_EQ(read_file(kLastSubmittedFile), kThisWeek);
  EXPECT_FALSE(exists("lastsub.new"));
}

// A second processing run in the same week that finds nothing new sends
// nothing; the first run of the next week compares with what was sent.
TEST_F(SubmissionTest, SecondRunOfTheWeekSendsNothing) {
  kill_.reset();
  ASSERT_TRUE(submit_issue(cfg.OutFile));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(submit_file(cfg.OutFile, "sent", "unchanged"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "unchanged\n");
  EXPECT_EQ(names_in("msgs"), std::vector<std::string>{"2.msg"});
}

}  // namespace
