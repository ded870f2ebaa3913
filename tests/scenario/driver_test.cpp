#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scenario.h"

namespace {

using scenario::log_without_stamps;
using scenario::run_tolvar;

const char kBanner[] =
    "Tolvar v1.13cb (LNX)\n"
    "Nodelist segment maker for zone:net/node networks\n"
    "Checks, compiles and publishes the coordinator's segment\n";

const char kHelp[] =
    "-Standard Functions:\n"
    "tolvar [tolvar.ctl] -P -F -T -M=[Nodelist] -N=[NetWork]\n"
    "\n"
    "-Process - Processes all segment files and submits changes, if needed.\n"
    "-Force   - During a production run, Forces submission to submit address\n"
    "-Test    - Tests & accepts new inbound segments. (default)\n"
    "-Merge=  - Creates a merged nodelist. [Nodelist + Segment]\n"
    "-Name=   - Network Name.\n"
    "Statistic Files and Netmail:\n"
    "tolvar [tolvar.ctl] -ALL -ERR -STA -LAS\n"
    "\n"
    "-ALL     - Tests All & accepts new inbound segments.\n"
    "-ERRors  - NetMail Notify all (current errors).\n"
    "-STAts   - Saves stats to [tolvar].ERR.\n"
    "-LASt    - Last segment receive dates output to lastin.txt\n"
    "-LATe    - NetMail Notify all who's segments are older than MAXAGE.\n"
    "Debugging and Flags:\n"
    "tolvar [tolvar.ctl] -D -COM\n"
    "\n"
    "-Display - Displays what is read from the *.ctl file. (debug)\n"
    "-COMpile - Refresh Database with flags.ctl.\n";

// The help text of the Windows build: '/' before every switch, '-' before
// the two headings.
const char kHelpWindows[] =
    "-Standard Functions:\n"
    "tolvar [tolvar.ctl] /P /F /T /M=[Nodelist] /N=[NetWork]\n"
    "\n"
    "/Process - Processes all segment files and submits changes, if needed.\n"
    "/Force   - During a production run, Forces submission to submit address\n"
    "/Test    - Tests & accepts new inbound segments. (default)\n"
    "/Merge=  - Creates a merged nodelist. [Nodelist + Segment]\n"
    "/Name=   - Network Name.\n"
    "-Statistic Files and Netmail:\n"
    "tolvar [tolvar.ctl] /ALL /ERR /STA /LAS\n"
    "\n"
    "/ALL     - Tests All & accepts new inbound segments.\n"
    "/ERRors  - NetMail Notify all (current errors).\n"
    "/STAts   - Saves stats to [tolvar].ERR.\n"
    "/LASt    - Last segment receive dates output to lastin.txt\n"
    "/LATe    - NetMail Notify all who's segments are older than MAXAGE.\n"
    "-Debugging and Flags:\n"
    "tolvar [tolvar.ctl] /D /COM\n"
    "\n"
    "/Display - Displays what is read from the *.ctl file. (debug)\n"
    "/COMpile - Refresh Database with flags.ctl.\n";

// The help text of the build under test.
std::string help_text() {
  return scenario::platform().windows ? kHelpWindows : kHelp;
}

// `text` with the platform's line ends, as the console shows it.
std::string with_eol(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c == '\n' ? scenario::platform().eol : std::string(1, c);
  }
  return out;
}

TEST(DriverScenario, HelpTextAndExitZero) {
  testutil::ScopedTempDir dir;
  scenario::RunResult r = run_tolvar(dir.path(), {"-?", "-P"});
  EXPECT_EQ(r.status, 0);
  // Exactly these bytes, the version line and the line ends of the build
  // included.
  std::string version = scenario::platform().version + "\n";
  EXPECT_EQ(r.raw,
            with_eol(version + (kBanner + std::strlen("Tolvar v1.13cb (LNX)\n")) + help_text()));
  // "User requested command line help" has level 4, above the start value 2.
  EXPECT_EQ(log_without_stamps(testutil::read_file(dir.file("tolvar.log"))),
            "\n"
            "! DATE TIME - SYSTEM Start-up                              \n"
            "! DATE TIME - SYSTEM Finish                                \n");
}

// Asking the program what it is answers on the console alone: no log is
// written into the directory it was asked in, and later switches are not
// looked at.
TEST(DriverScenario, GnuHelpAndVersionAnswerWithoutALog) {
  const struct {
    std::vector<std::string> args;
    std::string console;
  } cases[] = {
      {{"--help"}, std::string(kBanner) + help_text()},
      {{"--version", "-P"}, "Tolvar v1.13cb (LNX)\n"},
      {{"-T", "--version", "--help"}, "Tolvar v1.13cb (LNX)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    testutil::ScopedTempDir dir;
    scenario::RunResult r = run_tolvar(dir.path(), c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, c.console);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(DriverScenario, RunWithoutControlFileEndsWith255) {
  if (!scenario::have_faketime()) {
    GTEST_SKIP() << "faketime is not installed";
  }
  testutil::ScopedTempDir dir;
  // Leftovers of an earlier run are removed at the start.
  for (const char* tmp : {"data.tmp", "outfile.tmp", "msgtext.tmp"}) {
    testutil::write_file(dir.file(tmp), "old");
  }
  scenario::RunResult r = run_tolvar(dir.path(), {}, "2024-03-15 13:45:31");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console, std::string(kBanner) +
                           "Config file not found: assuming tolvar.ctl\n"
                           "tolvar.ctl config file not found\n"
                           "ABORT -- Errors in Command line               \n");
  EXPECT_EQ(scenario::as_linux(testutil::read_file(dir.file("tolvar.log"))),
            "\n"
            "! 15-Mar-2024 13:45:31 - SYSTEM Start-up                              \n"
            "! 15-Mar-2024 13:45:31 - Config file not found: assuming tolvar.ctl\n"
            "! 15-Mar-2024 13:45:31 - tolvar.ctl config file not found\n"
            "! 15-Mar-2024 13:45:31 - ABORT -- Errors in Command line              \n"
            "! 15-Mar-2024 13:45:31 - SYSTEM Finish                                \n");
  for (const char* tmp : {"data.tmp", "outfile.tmp", "msgtext.tmp"}) {
    EXPECT_FALSE(testutil::exists(dir.file(tmp))) << tmp;
  }
}

TEST(DriverScenario, NamedControlFileMissingFallsBackToDefault) {
  testutil::ScopedTempDir dir;
  scenario::RunResult r = run_tolvar(dir.path(), {"mynet", "-T"});
  EXPECT_EQ(r.status, 255);
  std::string log = log_without_stamps(testutil::read_file(dir.file("tolvar.log")));
  EXPECT_NE(log.find("Config file not found: assuming tolvar.ctl"), std::string::npos);
}

TEST(DriverScenario, LogThatCannotBeOpenedIsACriticalStop) {
  struct Case {
    bool loop;  // tolvar.log a link to itself (an error without a text) or a directory
    const char* message;
  };
  // Windows refuses to open a directory as a file with "access denied".
  const Case cases[] = {
      {false, scenario::platform().windows
                  ? "Critial Error - Can not open tolvar.log <Permission denied>\n"
                  : "Critial Error - Can not open tolvar.log <Is a directory>\n"},
      {true, "Critial Error - Can not open tolvar.log <?\?\?>\n"},  // escaped: no trigraph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.loop && scenario::platform().windows) {
      continue;  // under wine a symbolic link looks like a plain file
    }
    testutil::ScopedTempDir dir;
    if (c.loop) {
      std::filesystem::create_symlink("tolvar.log", dir.file("tolvar.log"));
    } else {
      std::filesystem::create_directory(dir.file("tolvar.log"));
    }
    scenario::RunResult r = run_tolvar(dir.path(), {"-P"});
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.console,
              std::string(kBanner) + c.message + "ERRORLEVEL 254 - Critial stop - I/O problem\n");
  }
}

}  // namespace
