// Runs of the built program on whole control files: the configuration
// display, the fatal configuration errors and the processing day.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scenario.h"

namespace {

using scenario::log_without_stamps;
using scenario::run_tolvar;

// The std::string conversion lets the literal from the build be joined with +, and the trailing
// slash lets a bare file name be appended directly.
const std::string kFixtures = std::string(TOLVAR_FIXTURES) + "/config/";

// An array rather than a pointer, so that sizeof kBanner - 1 is the length of the text without its
// NUL.
const char kBanner[] =
    "Tolvar v1.13cb (LNX)\n"
    "Nodelist segment maker for zone:net/node networks\n"
    "Checks, compiles and publishes the coordinator's segment\n";

// Wednesday: the coming publication day, Friday 15 March, is day 75.
const char kWednesday[] = "2024-03-13 10:00:00";

// A run directory holding compress.ctl and the given control file.
void set_up(const testutil::ScopedTempDir& dir, const std::string& name, const std::string& ctl) {
  // A run without compress.ctl ends with 255 before it shows anything of the control file, so each
  // test that expects more than that needs this copy. copy_file throws when the target exists:
  // call this once per fresh directory.
  std::filesystem::copy_file(kFixtures + "compress.ctl", dir.file("compress.ctl"));
  testutil::write_file(dir.file(name), ctl);
}

// The 32 display lines: from the first one on, as many as there are.
std::string display_of(const std::string& console) {
  // The first display label marks where the banner and any messages before the display end.
  // Without it the result is empty, so a comparison fails on plain text instead of on a bad
  // offset.
  size_t start = console.find("Test            : ");
  if (start == std::string::npos) {
    return "";
  }
  // `end` stands one past the LF of the last line counted. With 32 lines or more it stops behind
  // the 32nd; with fewer, a search finds no LF, `end` becomes npos and the loop stops. For two
  // lines "a\nb\n" it goes 0, 2, 4, npos.
  size_t end = start;
  for (int i = 0; i < 32 && end != std::string::npos; ++i) {
    end = console.find('\n', end);
    if (end != std::string::npos) {
      ++end;
    }
  }
  // An npos `end` means fewer than 32 lines, and then the whole rest of the console is returned,
  // so that an expected text also shows up what follows a short display.
  return console.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ConfigScenario, DisplayOfAFullConfiguration) {
  // The .075 extensions and the test mode expected below depend on the date, so the case can't run
  // under the real clock.
  if (!scenario::have_faketime()) {
    GTEST_SKIP() << "faketime is not installed";
  }
  testutil::ScopedTempDir dir;
  set_up(dir, "full.ctl", testutil::read_file(kFixtures + "full.ctl"));
  testutil::write_file(dir.file("NODELIST.061"), ";A nodelist\r\n");
  // Made beforehand so that one configured directory exists while uploads and netmail do not: the
  // log must report the missing uploads and stay silent about this one.
  std::filesystem::create_directory(dir.file("master"));

  // The control file is named without its extension; the display has to show it as full.ctl. The
  // OutFile extension comes from the coming Friday, not from the day of the run: 31 + 29 + 15 = 75
  // in the leap year 2024.
  scenario::RunResult r = run_tolvar(dir.path(), {"full", "-D"}, kWednesday);
  // Compares a prefix, because the display follows the banner on the same console.
  EXPECT_EQ(r.console.substr(0, sizeof kBanner - 1), kBanner);
  EXPECT_EQ(display_of(r.console),
            "Test            : Y\n"
            "Process         : N\n"
            "Network Name    : TestNet\n"
            "Merge Path      : NODELIST.061\n"
            "Control File    : full.ctl\n"
            "Make            : Network [5020] []\n"
            "Process         : Thursday\n"
            "Publish         : Friday\n"
            "Private         : HUB\n"
            "MinPhone        : 4\n"
            "MaxPhone        : 99\n"
            "BaudRates       : 300,2400,9600,33600,\n"
            "Master          : master/\n"
            "Uploads         : uploads/\n"
            "MailFiles       : inbound/\n"
            "Update          : update/\n"
            "BadFiles        : bad/\n"
            "OutFile         : out/NET5020.075\n"
            "OutPath         : out/\n"
            "Threshold       : 40000 60000\n"
            "Arc             : 7\n"
            "OutDiff         : out/NETDIFF.075\n"
            "Cleanup         : Y\n"
            "NetAddress      : 2:5020/0\n"
            "Messages        : netmail/\n"
            "Submit          : 2:50/0 Crash,Hold,\n"
            "Notify          : Receipt- Hold,Errors- Hold,Self- Normal,\n"
            "CopyRight       : master/cpyright.txt\n"
            "Prolog          : NONE\n"
            "Epilog          : /srv/texts/epilog.txt\n"
            "Comments        : notes.txt\n"
            "Segment Files   : data.tmp,HUB100,HUB200.TXT,NODE17,\n");
  // A Wednesday run of a configuration that processes on Thursday tests.
  EXPECT_NE(r.console.find(" Test mode - "), std::string::npos);

  // The display goes to the console only; the log has the statements.
  std::string log = log_without_stamps(testutil::read_file(dir.file("tolvar.log")));
  // "Segment Files" is a label of the display; the statements are logged under their own keywords,
  // such as FILES, so finding it here would mean the display leaked into the log.
  EXPECT_EQ(log.find("Segment Files"), std::string::npos);
  // Each line is looked up on its own, so neither the order nor other log lines matter, but the
  // leading level mark and the spacing do.
  for (const char* line : {
           "  DATE TIME - INFO MAKE         Network [5020] []\n",
           "  DATE TIME - INFO NETADDRESS   2:5020/0\n",
           "  DATE TIME - INFO SUBMIT       2:50/0 Crash,Hold,\n",
           "  DATE TIME - INFO FILES        HUB200.TXT\n",
           "+ DATE TIME - Outbound compressor set to ARJ\n",
           "* DATE TIME - Uploads Directory not found - Creating\n",
           "  DATE TIME - No Prolog statement - None appended\n",
           "# DATE TIME - CopyRight File not found - None appended\n",
           "  DATE TIME - Private nodes are restricted to REGION/NETWORK/HUB level.\n",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("Master Directory not found"), std::string::npos);
  // The test did not create netmail, so its presence shows that the run made the Messages
  // directory.
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("netmail")));
}

// Fatal configuration errors: the error (with the control-file line for a
// statement error), the abort line, the finish line in the log, 255.
// A configured directory ends in the separator the build writes, whichever
// one the coordinator wrote: on Windows '/' is read as a separator and a
// backslash is put in its place, never added behind it.
TEST(ConfigScenario, DirectoriesEndInTheSeparatorOfTheBuild) {
  if (!scenario::have_faketime()) {
    GTEST_SKIP() << "faketime is not installed";
  }
  const bool win = scenario::platform().windows;
  testutil::ScopedTempDir dir;
  // Just nl/up exists before the run; master and in are left for the run to create.
  std::filesystem::create_directories(dir.file("nl/up"));
  // Three spellings of a directory: no separator at the end, a '/', and the separator of the build
  // itself.
  set_up(dir, "tolvar.ctl",
         std::string("MAKE Hub 100\nOUTFILE HUB100\nMASTER master\nUPLOADS nl/up/\n") +
             (win ? "MAILFILES in\\\n" : "MAILFILES in/\n"));
  scenario::RunResult r = run_tolvar(dir.path(), {"-D"}, kWednesday);
  // Line ends as on Linux, separators as the build wrote them.
  std::string shown = display_of(scenario::as_linux(r.raw, false));
  // The LF right behind the separator makes the match strict: a doubled one, as in "master//",
  // would not be found.
  EXPECT_NE(shown.find(win ? "Master          : master\\\n" : "Master          : master/\n"),
            std::string::npos)
      << shown;
  // On Windows the '/' inside the path stays and the last one alone is replaced, giving nl/up\.
  EXPECT_NE(shown.find(win ? "Uploads         : nl/up\\\n" : "Uploads         : nl/up/\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find(win ? "MailFiles       : in\\\n" : "MailFiles       : in/\n"),
            std::string::npos)
      << shown;
  // Checks that the completed names also work as paths, since the run had to create both
  // directories from them.
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("master")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("in")));
}

TEST(ConfigScenario, FatalErrorsEndTheRunWith255) {
  struct Case {
    const char* ctl;
    const char* console;
  };
  const Case cases[] = {
      {"NAME TestNet\n; comment\n\nBOGUS 1\n",
       "Unknown control statement                     Line #4\n"},
      {"MAKE Hub 1\nMINPHONE 30\n", "MINPHONE control statement error              Line #2\n"},
      {"MAKE Network 5020\nFILES\nHub 1 H1\nRegion 1 R1\n",
       "FILES error invalid segment type              Line #4\n"
       "A Network segment can not contain a Region segment\n"},
      {"MAKE Hub 1 OWN.TXT\nDATA\n,1,x,y,z,1-2,300\n",
       "Master input file and DATA stream both specified\n"},
      {"MAKE Hub\nOUTFILE X\n", "Make Directive does not indicate a number \n"},
      {"MAKE Hub 1\nUPDATE update\n", "No OutFile statement critical error\n"},
      {"MAKE Hub 1\nOUTFILE X\nMAILFILES ./update\nUPDATE update/\n",
       "MAILFILES ./update/ and UPDATE update/ name the same directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    testutil::ScopedTempDir dir;
    set_up(dir, "tolvar.ctl", c.ctl);
    scenario::RunResult r = run_tolvar(dir.path(), {"tolvar.ctl", "-D"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console, std::string(kBanner) + c.console +
                             "ABORT -- Errors in configuration file         \n");
    std::string log = scenario::as_linux(testutil::read_file(dir.file("tolvar.log")));
    const std::string finish = "SYSTEM Finish                                \n";
    ASSERT_GE(log.size(), finish.size());
    EXPECT_EQ(log.substr(log.size() - finish.size()), finish);
  }
}

// A directory written with a blank in it ends the run before any directory
// is made: taking its first word would create "my" and let every directory
// written the same way collapse into it. In double quotes the path is
// taken whole.
TEST(ConfigScenario, DirectoryWithABlankIsAnErrorUnlessQuoted) {
  if (!scenario::have_faketime()) {
    GTEST_SKIP() << "faketime is not installed";
  }
  testutil::ScopedTempDir dir;
  set_up(dir, "tolvar.ctl",
         "MAKE Hub 100\nOUTFILE HUB100\nMASTER my nodelist/\nMAILFILES my inbound/\n");
  scenario::RunResult r = run_tolvar(dir.path(), {"tolvar.ctl", "-T"}, kWednesday);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console, std::string(kBanner) +
                           "MASTER control statement error                Line #3\n"
                           "ABORT -- Errors in configuration file         \n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("my")));

  testutil::write_file(dir.file("tolvar.ctl"),
                       "MAKE Hub 100\nOUTFILE HUB100\nMASTER \"my nodelist/\"\n"
                       "MAILFILES \"my inbound/\" ; quoted\n");
  r = run_tolvar(dir.path(), {"tolvar.ctl", "-T", "-D"}, kWednesday);
  EXPECT_EQ(r.status, 3) << r.console;
  std::string shown = display_of(scenario::as_linux(r.raw, false));
  const bool win = scenario::platform().windows;
  EXPECT_NE(
      shown.find(win ? "Master          : my nodelist\\\n" : "Master          : my nodelist/\n"),
      std::string::npos)
      << shown;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("my nodelist")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("my inbound")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("my")));
}

TEST(ConfigScenario, MissingCompressCtlEndsWith255) {
  testutil::ScopedTempDir dir;
  // Written directly, since set_up would supply the missing file. The control file has both a MAKE
  // number and an OUTFILE, so neither of those errors can end the run.
  testutil::write_file(dir.file("tolvar.ctl"), "MAKE Hub 1\nOUTFILE X\n");
  scenario::RunResult r = run_tolvar(dir.path(), {"tolvar.ctl", "-D"});
  EXPECT_EQ(r.status, 255);
  // The message is expected twice on the console but once in the log below.
  EXPECT_EQ(r.console, std::string(kBanner) +
                           "compress.ctl archiver config file not found\n"
                           "compress.ctl archiver config file not found\n"
                           "ABORT -- Errors in configuration file         \n");
  EXPECT_EQ(log_without_stamps(testutil::read_file(dir.file("tolvar.log"))),
            "\n"
            "! DATE TIME - SYSTEM Start-up                              \n"
            "! DATE TIME - compress.ctl archiver config file not found\n"
            "! DATE TIME - ABORT -- Errors in configuration file        \n"
            "! DATE TIME - SYSTEM Finish                                \n");
}

TEST(ConfigScenario, ProcessStatementOnAndOffItsDay) {
  if (!scenario::have_faketime()) {
    GTEST_SKIP() << "faketime is not installed";
  }
  struct Case {
    const char* when;
    std::vector<std::string> args;
    const char* switches;  // the first two display lines
    const char* mode;
  };
  const Case cases[] = {
      {"2024-03-15 09:00:00",
       {"-D"},
       "Test            : N\nProcess         : Y\n",
       " Process mode - "},
      {"2024-03-15 09:00:00",
       {"-D", "-T"},
       "Test            : Y\nProcess         : N\n",
       " Test mode - "},
      {"2024-03-14 09:00:00",
       {"-D"},
       "Test            : Y\nProcess         : N\n",
       " Test mode - "},
      {"2024-03-14 09:00:00",
       {"-D", "-P"},
       "Test            : N\nProcess         : Y\n",
       " Process mode - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.when) + " " + c.args.back());
    testutil::ScopedTempDir dir;
    set_up(dir, "tolvar.ctl", "MAKE Hub 100\nOUTFILE HUB100\nUPDATE update\nPROCESS Friday\n");
    scenario::RunResult r = run_tolvar(dir.path(), c.args, c.when);
    EXPECT_EQ(display_of(r.console).substr(0, 40), c.switches);
    EXPECT_NE(r.console.find(c.mode), std::string::npos) << r.console;
  }
}

TEST(ConfigScenario, ExampleControlFileIsAccepted) {
  if (!scenario::have_faketime()) {
    GTEST_SKIP() << "faketime is not installed";
  }
  testutil::ScopedTempDir dir;
  // Takes the whole example tree, subdirectories included, so the run uses the examples as they
  // are and writes its results into the temporary copy.
  std::filesystem::copy(
      TOLVAR_EXAMPLES, dir.path(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  scenario::RunResult r = run_tolvar(dir.path(), {"-D"}, kWednesday);
  std::string shown = display_of(r.console);
  EXPECT_NE(shown.find("Make            : Network [5020] []\n"), std::string::npos) << r.console;
  EXPECT_NE(shown.find("OutFile         : out/NET5020.075\n"), std::string::npos);
  EXPECT_NE(shown.find("Segment Files   : data.tmp,HUB100,HUB200,NODE17,\n"), std::string::npos);
  // The configuration errors tested above all end in an ABORT line, so its absence shows that the
  // example was accepted.
  EXPECT_EQ(r.console.find("ABORT"), std::string::npos) << r.console;
}

}  // namespace
