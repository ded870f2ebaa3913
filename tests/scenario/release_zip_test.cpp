// The release of the Windows build, tolvar32-<version>-win64.zip (the
// package target of the cross build makes it beside tolvar32.exe): what it
// holds, in the form a Windows coordinator needs, and the example week run
// from the unpacked folder by its run-week.cmd under wine's command
// interpreter, in a wine prefix of its own, publishing through cabarc.exe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../testutil.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using scenario::shell_quote;
using testutil::read_file;

constexpr const char* kFolder = "tolvar32-1.13cb-win64";

// A command's output and status, stderr folded in, stdin empty.
testutil::CommandResult run(const std::string& cmd) {
  return testutil::run_command(cmd + " 2>&1 </dev/null");
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The first LF that no CR stands before, or npos.
std::string::size_type bare_lf(const std::string& text) {
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      return i;
    }
  }
  return std::string::npos;
}

class ReleaseZip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!scenario::platform().windows) {
      GTEST_SKIP() << "the zip holds the Windows build";
    }
    REQUIRE_TOOL("unzip");
    ASSERT_TRUE(fs::is_regular_file(TOLVAR_WIN32_ZIP))
        << TOLVAR_WIN32_ZIP << " is missing: cmake --build build-win --target package";
    testutil::CommandResult r = run("unzip -q " + shell_quote(TOLVAR_WIN32_ZIP) + " -d " +
                                    shell_quote(dir_.file("unpacked")));
    ASSERT_EQ(r.status, 0) << r.output;
    top_ = dir_.file("unpacked/") + kFolder;
  }

  void TearDown() override {
    if (!prefix_.empty()) {
      run("WINEPREFIX=" + shell_quote(prefix_) + " " + TOLVAR_WINESERVER + " -k");
    }
  }

  // A new wine prefix with its server running for good: wine started
  // under a frozen clock waits for ever unless the server runs and one run
  // has made the prefix. Neither may hold our output open: the server's
  // goes nowhere, and that run's through a file, since wine's services
  // stay with the server.
  void start_fresh_wine() {
    prefix_ = dir_.file("wineprefix");
    fs::create_directories(prefix_);
    env_ = "WINEPREFIX=" + shell_quote(prefix_) + " WINEDEBUG=-all ";
    run(env_ + TOLVAR_WINESERVER + " -p >/dev/null");
    testutil::CommandResult r =
        run(env_ + TOLVAR_WINE + " cmd /c exit >" + shell_quote(dir_.file("warmup.txt")) + " 2>&1");
    ASSERT_EQ(r.status, 0) << read_file(dir_.file("warmup.txt"));
  }

  // run-week.cmd with `args` under wine's cmd in the unpacked folder, the
  // clock standing at Thursday of the example week. Its output goes
  // through a file: wine's services started on the way hold a pipe open.
  testutil::CommandResult run_week(const std::string& args) {
    const std::string out = dir_.file("run-week.txt");
    testutil::CommandResult r =
        run("cd " + shell_quote(top_) + " && " + env_ +
            "NO_FAKE_STAT=1 TZ=UTC faketime -f '2024-03-14 10:00:00' " + TOLVAR_WINE +
            " cmd /c run-week.cmd " + args + " >" + shell_quote(out));
    r.output += read_file(out);
    return r;
  }

  std::string file(const std::string& name) const { return top_ + "/" + name; }

  testutil::ScopedTempDir dir_;
  std::string top_;
  std::string prefix_;
  std::string env_;
};

TEST_F(ReleaseZip, HoldsTheProgramTheWindowsSetUpAndItsDocuments) {
  // Every text file with CR LF line ends only.
  const std::vector<std::string> texts = {"README.txt",
                                          "LICENSE.txt",
                                          "run-week.cmd",
                                          "week-dates.ps1",
                                          "example/tolvar.ctl",
                                          "example/compress.ctl",
                                          "example/flags.ctl",
                                          "example/master/cpyright.txt",
                                          "example/master/prolog.txt",
                                          "example/master/epilog.txt"};
  for (const std::string& name : texts) {
    std::string text = read_file(file(name));
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_EQ(bare_lf(text), std::string::npos) << name;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << name;
  }
  // The nodelist files byte for byte, with the dates of the example week.
  const std::string examples = TOLVAR_EXAMPLES;
  for (const char* name : {"master/HUB100.068", "out/NET5020.068", "inbound/HUB100.075",
                           "uploads/NODE17.D75", "nodelist/NODELIST.068"}) {
    EXPECT_EQ(read_file(file(std::string("example/") + name)), read_file(examples + "/" + name))
        << name;
  }
  EXPECT_EQ(read_file(file("example/inbound/HUB200.C75")).substr(0, 4), "MSCF");
  EXPECT_EQ(
      run("TZ=UTC date -r " + shell_quote(file("example/master/NODE17.068")) + " '+%F %T'").output,
      "2024-03-06 12:00:00\n");
  EXPECT_EQ(
      run("TZ=UTC date -r " + shell_quote(file("example/inbound/HUB200.C75")) + " '+%F %T'").output,
      "2024-03-12 18:30:00\n");

  // The directories in the Windows form, the cabinet archiver chosen.
  std::string ctl = read_file(file("example/tolvar.ctl"));
  for (const char* dir :
       {"MASTER master\\ ", "UPLOADS uploads\\ ", "MAILFILES inbound\\ ", "UPDATE update\\ ",
        "BADFILES bad\\ ", "OUTPATH out\\ ", "MESSAGES netmail\\ "}) {
    EXPECT_TRUE(has(ctl, std::string("\r\n") + dir)) << dir;
  }
  EXPECT_FALSE(has(ctl, "/ ")) << ctl;
  EXPECT_TRUE(has(ctl, "\r\nCOMPRESS OTHER1\r\n"));
  std::string compress = read_file(file("example/compress.ctl"));
  EXPECT_TRUE(has(compress, "\r\nARCHIVER OTHER1\r\nEXTENSION C??\r\nADD cabarc "));

  std::string readme = read_file(file("README.txt"));
  for (const char* part :
       {"tolvar32 1.13cb - nodelist segment maker", "/P ", "/T ", "/M=", "/LAS", "/COM",
        "3, 4, 5   a test run", "255 ", "\"if errorlevel N\" holds when the status is N or above",
        "schtasks /Create /TN \"tolvar test run\"",
        "schtasks /Create /TN \"tolvar processing run\" /SC WEEKLY"}) {
    EXPECT_TRUE(has(readme, part)) << part;
  }
  EXPECT_TRUE(has(read_file(file("LICENSE.txt")),
                  "MIT License\r\n\r\nCopyright (c) 2026-2027 the tolvar authors\r\n"));
  EXPECT_EQ(read_file(file("tolvar32.exe")), read_file(scenario::platform().exe));
}

TEST_F(ReleaseZip, RunWeekPublishesTheWeekThroughCabarcInAFreshWinePrefix) {
  REQUIRE_TOOL("faketime");
  start_fresh_wine();

  testutil::CommandResult r = run_week("");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output,
                  "ERRORLEVEL 4 Test mode - no fatal errors encuntered\r\n"
                  "---- exit status: 4\r\n"))
      << r.output;
  EXPECT_TRUE(has(r.output,
                  "ERRORLEVEL 1 Process mode - no fatal errors encuntered\r\n"
                  "---- exit status: 1\r\n"))
      << r.output;
  const std::string week = file("week");
  EXPECT_TRUE(fs::is_empty(week + "/inbound"));
  EXPECT_TRUE(fs::is_empty(week + "/uploads"));
  std::string issue = read_file(week + "/out/NET5020.075");
  EXPECT_EQ(issue.substr(0, issue.find(" : ")),
            ";A ExampleNet Nodelist for Friday, March 15, 2024 -- Day number 075");
  EXPECT_TRUE(fs::is_regular_file(week + "/out/NETDIFF5.075"));
  EXPECT_TRUE(has(read_file(week + "/nodelist/NODELIST.999"), ",202,Sirius,"));

  // The cabinet sent to the region coordinator holds the week's issue.
  const std::string into = dir_.file("cab");
  fs::create_directories(into);
  r = run("cd " + shell_quote(into) + " && " + env_ + TOLVAR_WINE + " cabarc.exe X " +
          shell_quote(week + "/out/NET5020.C75") + " '.\\' >" + shell_quote(dir_.file("cab.txt")));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_file(into + "/NET5020.075"), issue);

  // A folder it did not make is refused and kept; its own is emptied and
  // used again.
  r = run_week("example");
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "is not empty and was not made by this script")) << r.output;
  EXPECT_TRUE(fs::is_regular_file(file("example/tolvar.ctl")));
  EXPECT_TRUE(fs::is_regular_file(file("example/inbound/HUB100.075")));
  fs::remove(week + "/out/NET5020.C75");
  testutil::write_file(week + "/leftover.txt", "x");
  r = run_week("week");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists(week + "/leftover.txt"));
  EXPECT_TRUE(fs::is_regular_file(week + "/out/NET5020.C75"));
}

}  // namespace
