#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../faults/fault_plan.h"
#include "../run_dir_fixture.h"
#include "core/records.h"
#include "core/runend.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

// 5 March 2024 09:03:07 UTC; the tests run with TZ unset or UTC, so the
// local clock reads the same.
constexpr std::time_t kMarch5 = 1709629387;

class LogTest : public testutil::RunDirTest {
 protected:
  LogTest() : RunDirTest(kMarch5) {}
};

TEST_F(LogTest, ErrorRowWithAndWithoutLineNumber) {
  testing::internal::CaptureStdout();
  logwrite(CFE_NAME, 12);
  logwrite(CFE_ABORT, 0);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log(),
            "! 05-Mar-2024 09:03:07 - NAME control statement error                  Line #12\n"
            "! 05-Mar-2024 09:03:07 - ABORT -- Errors in configuration file        \n");
  EXPECT_EQ(console,
            "NAME control statement error                  Line #12\n"
            "ABORT -- Errors in configuration file         \n");
}

TEST_F(LogTest, InfoHeadIsCompletedByText) {
  cfg.loglvl = 5;
  logwrite(CF_MAKE, 0);
  logtext("HOST 5020", 5, 0);
  logwrite(CF_NETADDRESS, 0);
  logtext("2:5020/0", 5, 0);
  EXPECT_EQ(log(),
            "  05-Mar-2024 09:03:07 - INFO MAKE         HOST 5020\n"
            "  05-Mar-2024 09:03:07 - INFO NETADDRESS   2:5020/0\n");
}

TEST_F(LogTest, StartLineIsPrecededByBlankLineAndEventsStayOffConsole) {
  testing::internal::CaptureStdout();
  logwrite(SYS_START, 0);
  logwrite(SYS_STOP, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(log(),
            "\n"
            "! 05-Mar-2024 09:03:07 - SYSTEM Start-up                              \n"
            "! 05-Mar-2024 09:03:07 - SYSTEM Finish                                \n");
}

TEST_F(LogTest, LevelFilter) {
  struct Case {
    short loglvl;
    int level;
    bool written;
  };
  const Case cases[] = {
      {0, 0, true}, {0, 1, false}, {2, 2, true},  {2, 4, false},
      {4, 4, true}, {5, 5, true},  {5, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "loglvl " << c.loglvl << " level " << c.level);
    std::string before = log();
    cfg.loglvl = c.loglvl;
    logtext("x", c.level, 1);
    EXPECT_EQ(log().size() > before.size(), c.written);
  }
  // Level 4 and 5 events are filtered at the start value 2.
  cfg.loglvl = 2;
  std::string before = log();
  logwrite(SYS_CF_PROC, 0);
  logwrite(SYS_COMMAND, 0);
  EXPECT_EQ(log(), before);
}

TEST_F(LogTest, MarksByLevelAndBareText) {
  cfg.loglvl = 5;
  testing::internal::CaptureStdout();
  for (int level = 0; level <= 5; ++level) {
    logtext("t", level, 1);
  }
  logtext("bare", 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "t\nbare\n");
  EXPECT_EQ(log(),
            "! 05-Mar-2024 09:03:07 - t\n"
            "* 05-Mar-2024 09:03:07 - t\n"
            "+ 05-Mar-2024 09:03:07 - t\n"
            ": 05-Mar-2024 09:03:07 - t\n"
            "# 05-Mar-2024 09:03:07 - t\n"
            "  05-Mar-2024 09:03:07 - t\n"
            "bare\n");
}

// Held lines reach the log and the console only when released, up to the
// point asked for, as they would have been written; dropped ones never do.
TEST_F(LogTest, HeldLinesAreWrittenOnlyWhenReleased) {
  testing::internal::CaptureStdout();
  logtext("before", 0, 1);
  hold_log_lines();
  logtext("one", 0, 1);
  logwrite(CFE_NAME, 3);
  LogMark mark = held_log_mark();
  logtext("two", 0, 0);
  stop_holding_log_lines();
  EXPECT_EQ(log(), "! 05-Mar-2024 09:03:07 - before\n");
  logtext("now", 0, 1);
  release_held_lines(mark);
  release_held_lines(mark);  // nothing twice
  EXPECT_EQ(log(),
            "! 05-Mar-2024 09:03:07 - before\n"
            "! 05-Mar-2024 09:03:07 - now\n"
            "! 05-Mar-2024 09:03:07 - one\n"
            "! 05-Mar-2024 09:03:07 - NAME control statement error                  Line #3\n");
  release_all_held_lines();
  hold_log_lines();
  logtext("dropped", 0, 1);
  drop_held_lines();
  logtext("after", 0, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "before\nnow\none\nNAME control statement error                  Line #3\ntwo\n"
            "after\n");
  EXPECT_EQ(log(),
            "! 05-Mar-2024 09:03:07 - before\n"
            "! 05-Mar-2024 09:03:07 - now\n"
            "! 05-Mar-2024 09:03:07 - one\n"
            "! 05-Mar-2024 09:03:07 - NAME control statement error                  Line #3\n"
            "two\n"
            "! 05-Mar-2024 09:03:07 - after\n");
}

// A text ends at its first NUL, in the log with its line end, and the
// console line too; held lines are put together where they are held, and
// come out the same when released.
TEST_F(LogTest, TextEndsAtItsFirstNulHeldOrNot) {
  std::string_view cut("cut\0off", 7);
  testing::internal::CaptureStdout();
  logtext(cut, 0, 1);
  logtext("next", 0, 1);
  logtext(cut, 0, 0);
  logtext("", 0, 1);
  hold_log_lines();
  logtext(cut, 0, 1);
  logtext("held", 0, 1);
  logtext(cut, 2, 0);
  logtext("bare", 2, 0);
  release_all_held_lines();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cut\nnext\ncut\n\ncut\nheld\n");
  EXPECT_EQ(log(),
            "! 05-Mar-2024 09:03:07 - cut"
            "! 05-Mar-2024 09:03:07 - next\n"
            "cut"
            "! 05-Mar-2024 09:03:07 - \n"
            "! 05-Mar-2024 09:03:07 - cut"
            "! 05-Mar-2024 09:03:07 - held\n"
            "cut"
            "bare\n");
}

TEST_F(LogTest, InfoHeadsArePaddedTo18) {
  cfg.loglvl = 5;
  logwrite(CF_MAILFILES, 0);
  logtext("v", 5, 0);
  EXPECT_EQ(log(), "  05-Mar-2024 09:03:07 - INFO MAILFILES    v\n");
}

// A log line that cannot be written (a full disk) stops the run with 254
// when the buffer is flushed: the console says why, the stop line follows, and nothing is
// written to a log left half open. Filtered lines write nothing, so they
// cannot fail; a failing close stops the run the same way.
TEST_F(LogTest, UnwritableLogIsACriticalStop) {
  SKIP_ON_WINDOWS_BUILD("the Windows failure plan cannot reach writes and closes");
  struct Case {
    const char* what;
    void (*act)();
  };
  const Case cases[] = {
      {"logtext",
       [] {
         logtext("a line of the log", 0, 1);
         logflush();
       }},
      {"logwrite",
       [] {
         logwrite(SYS_START, 0);
         logflush();
       }},
      {"closelog",
       [] {
         std::fputs("still buffered", runlog.LogFile);  // flushed by the close
         closelog();
       }},
  };
  for (const Case& c : cases) {
    closelog();
    fault_plan_set(0);  // the log reopened under a plan, so its calls count
    ASSERT_EQ(openlog(), 0);
    testing::internal::CaptureStdout();
    logtext("first line", 0, 1);
    long size = static_cast<long>(log().size());
    fault_plan_set(1);  // the next write or close fails, as on a full disk
    logtext("filtered", 5, 1);
    int status = -1;
    try {
      c.act();
    } catch (const RunEnd& end) {
      status = end.status;
    }
    std::string failed = fault_plan_failed_call();
    fault_plan_clear();
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 254) << c.what;
    EXPECT_EQ(failed.rfind("write ", 0), 0u) << c.what << ": " << failed;
    EXPECT_EQ(runlog.LogFile, nullptr) << c.what;
    EXPECT_NE(console.find("Critial Error - Can not write tolvar.log <No space left on device>\n"
                           "ERRORLEVEL 254 - Critial stop - I/O problem\n"),
              std::string::npos)
        << c.what << ": " << console;
    EXPECT_EQ(static_cast<long>(log().size()), size) << c.what;
  }
  ASSERT_EQ(openlog(), 0);  // for the fixture's close
}

TEST(LogTable, HasAllRowsInOrder) {
  EXPECT_STREQ(LogMsgs[CF_PVTLEVEL].String, "INFO PVTlevel  ");
  EXPECT_STREQ(LogMsgs[CFE_ERR_BAD].String, "Unknown control statement ");
  EXPECT_EQ(LogMsgs[CFE_DATA_COM].loglevel, 5);
  EXPECT_EQ(LogMsgs[CFE_DATA_COM].Type, 2);
  EXPECT_EQ(LogMsgs[SYS_CF_PROC].loglevel, 4);
  EXPECT_STREQ(LogMsgs[CFE_MAXFILES].String, "Error - Max submission FILES reached.");
  EXPECT_EQ(CFE_MAXFILES, 75);
  EXPECT_EQ(LogMsgs[LOGMSGS_END].String, nullptr);
}

}  // namespace
