/*
 * Checks how command-line arguments become settings in the global cfg, how those settings pick the
 * exit status, and how one call clears the state of the whole process. The parser fills cfg and
 * also writes the arguments it read into a text buffer; exit_status then reads cfg.PROCESS and
 * cfg.TEST together with an error level. Because cfg outlives a test, the parser tests call
 * reset_config and then initglobals before parsing. Console text is compared through GoogleTest's
 * stdout capture, which has to start before the call under test.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../testutil.h"
#include "compress/compress.h"
#include "core/records.h"
#include "core/runend.h"
#include "core/textstr.h"
#include "driver/cmdline.h"
#include "flags/flags.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/segment.h"
#include "segment/stats.h"

namespace {

TEST(CommandLine, SwitchesArePrefixesInTableOrder) {
  struct Case {
    const char* arg;
    // A pointer to member lets each row name the one cfg field that its switch must set to 'Y'.
    char RunConfig::*sw;
  };
  // The switch in the table has to be a prefix of the argument, not the reverse: "Px" still
  // selects PROCESS. Case is ignored. "TESTALL" sets TEST, while TESTALL is reached through "ALL".
  const Case cases[] = {
      {TOLVAR_SW "P", &RunConfig::PROCESS},      {TOLVAR_SW "PROCESS", &RunConfig::PROCESS},
      {TOLVAR_SW "p", &RunConfig::PROCESS},      {TOLVAR_SW "Px", &RunConfig::PROCESS},
      {TOLVAR_SW "TESTALL", &RunConfig::TEST},   {TOLVAR_SW "ALL", &RunConfig::TESTALL},
      {TOLVAR_SW "D", &RunConfig::DISP},         {TOLVAR_SW "F", &RunConfig::FORCE},
      {TOLVAR_SW "LAST", &RunConfig::LASTDATES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    // Without a fresh cfg, a 'Y' left by an earlier row would let a later one pass.
    reset_config();
    initglobals();
    std::string buf;
    parse_command_line({"tolvar", c.arg}, &buf);
    EXPECT_EQ(cfg.*(c.sw), 'Y');
    EXPECT_EQ(buf, std::string("tolvar ") + c.arg + " ");
  }
}

TEST(CommandLine, CombinedSwitches) {
  reset_config();
  initglobals();
  std::string buf;
  // Three switches turn on five fields, so a switch may set more than one. PROCESS must stay 'N'.
  parse_command_line({"tolvar", TOLVAR_SW "STATS", TOLVAR_SW "ERR", TOLVAR_SW "LATE"}, &buf);
  EXPECT_EQ(cfg.STATS, 'Y');
  EXPECT_EQ(cfg.NOTIFY, 'Y');
  EXPECT_EQ(cfg.TESTALL, 'Y');
  EXPECT_EQ(cfg.ISLATE, 'Y');
  EXPECT_EQ(cfg.TEST, 'Y');
  EXPECT_EQ(cfg.PROCESS, 'N');
}

TEST(CommandLine, MergeAndNameTakeTheTextAfterEquals) {
  reset_config();
  initglobals();
  std::string buf;
  parse_command_line(
      {"tolvar", TOLVAR_SW "M=/srv/nl/nodelist", TOLVAR_SW "N=FidoTestNetworkNameLong"}, &buf);
  EXPECT_EQ(cfg.MergePath, "/srv/nl/nodelist");        // the case is kept
  EXPECT_EQ(cfg.NetWorkName, "FidoTestNetworkNameL");  // 20 characters
  // No reset here on purpose: a switch without "=" must leave the earlier values alone.
  parse_command_line({"tolvar", TOLVAR_SW "MERGE", TOLVAR_SW "NAME"}, &buf);
  EXPECT_EQ(cfg.MergePath, "/srv/nl/nodelist");
  EXPECT_EQ(cfg.NetWorkName, "FidoTestNetworkNameL");
}

TEST(CommandLine, ControlFileNames) {
  testutil::ScopedTempDir dir;
  testutil::ScopedChdir in(dir.path());
  testutil::write_file("mynet.ctl", ";\n");
  testutil::write_file("mynet.cfg", ";\n");
  testutil::write_file("second.ctl", ";\n");
  struct Case {
    std::vector<std::string> args;
    const char* control;
    const char* console;
  };
  // A bare name finds the .ctl file even with a .cfg beside it, and a name with an extension is
  // used as given. A name without a file is passed over silently and the next is tried; once a
  // control file is found, a further name is reported and ignored.
  const Case cases[] = {
      {{"tolvar", "mynet"}, "mynet.ctl", ""},
      {{"tolvar", "mynet.cfg"}, "mynet.cfg", ""},
      {{"tolvar", "missing", "second"}, "second.ctl", ""},
      {{"tolvar", "mynet", "second"},
       "mynet.ctl",
       "Ignoring bad command in connand line <second>\n"},
      {{"tolvar", "missing"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    reset_config();
    initglobals();
    std::string buf;
    testing::internal::CaptureStdout();
    parse_command_line(c.args, &buf);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
    EXPECT_EQ(cfg.ControlFile, c.control);
  }
}

TEST(CommandLine, LongArgumentsAreCutToTheirBuffers) {
  reset_config();
  initglobals();
  std::string buf;
  std::string longname(80, 'a');
  parse_command_line({"tolvar", longname, std::string(600, '-')}, &buf);
  // Uncut, the three arguments with a space after each would take 7 + 81 + 601 = 689 characters.
  EXPECT_EQ(buf.size(), 511u);
  EXPECT_EQ(cfg.ControlFile, "");
}

TEST(CommandLine, HelpEndsTheRunBeforeLaterArguments) {
  reset_config();
  initglobals();
  std::string buf;
  testing::internal::CaptureStdout();
  try {
    // Help leaves the parser by throwing RunEnd, so the following line runs only if nothing was
    // thrown.
    parse_command_line({"tolvar", TOLVAR_SW "H", TOLVAR_SW "P"}, &buf);
    FAIL() << "help did not end the run";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, 21), "-Standard Functions:\n");
  // The P switch comes after H and must not have been reached.
  EXPECT_EQ(cfg.PROCESS, 'N');
}

TEST(ExitStatus, Table) {
  struct Case {
    char process;
    char test;
    short level;
    int status;
    const char* console;
  };
  // PROCESS wins when both modes are on, and returns the level itself. Test mode alone adds 3, so
  // level 1 gives 4. With neither mode the status is 0 and nothing is printed, even at level 2.
  // Level 254 has its own message.
  const Case cases[] = {
      {'Y', 'N', 0, 0, "ERRORLEVEL 0 Process mode - no errors encountered\n"},
      {'Y', 'Y', 2, 2, "ERRORLEVEL 2 Process mode - one or more fatal errors encountered\n"},
      {'N', 'Y', 0, 3, "ERRORLEVEL 3 Test mode - no errors encountered\n"},
      {'N', 'Y', 1, 4, "ERRORLEVEL 4 Test mode - no fatal errors encuntered\n"},
      {'N', 'Y', 2, 5, "ERRORLEVEL 5 Test mode - one or more fatal errors encountered\n"},
      {'N', 'N', 2, 0, ""},
      {'Y', 'Y', 254, 254, "ERRORLEVEL 254 - Critial stop - I/O problem\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    reset_config();
    cfg.PROCESS = c.process;
    cfg.TEST = c.test;
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_status(c.level), c.status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
  }
}

// One call puts every module's state back, the log, the clock, the lock and
// the statistics file included, so that an in-process run starts clean.
TEST(ProcessState, ResetReachesEveryOwner) {
  testutil::ScopedTempDir dir;
  testutil::ScopedChdir in(dir.path());
  ASSERT_EQ(openlog(), 0);
  clock_fix(1000);
  ASSERT_EQ(lock_run("t.lck"), 0);
  ASSERT_EQ(open_stat_file("t.err"), 0);
  stat_text("not to be kept");
  flaglists.quicklst = ",CM,";
  flaglists.checking_lost = true;
  netmail.SUBZONE = 3;
  lstate.data_lines.push_back(7);
  archivers.argv = "x";
  // The value has to differ from the default of 1 checked below, or the reset would prove nothing.
  cfg.MAKEZONE = 5;

  reset_process_state();
  EXPECT_EQ(runlog.LogFile, nullptr);
  EXPECT_NE(clock_seconds(), 1000);
  EXPECT_EQ(lock_run("t.lck"), 0) << "the lock was let go";
  // The check above took the lock again, so it is released here.
  unlock_run();
  EXPECT_EQ(close_stat_file(), 0) << "no statistics file is open";
  // The text given to stat_text was dropped, not written out, by the reset.
  EXPECT_FALSE(testutil::exists("t.err"));
  EXPECT_TRUE(flaglists.quicklst.empty());
  EXPECT_FALSE(flag_checking_lost());
  EXPECT_EQ(netmail.SUBZONE, 0);
  EXPECT_TRUE(lstate.data_lines.empty());
  EXPECT_TRUE(archivers.argv.empty());
  EXPECT_EQ(cfg.MAKEZONE, 1);
}

}  // namespace
