// What a coordinator's run depends on of the system it runs on, on both
// builds: the line ends of the text files, the archiver's program, long
// paths, and the reasons given for files that are there but cannot be
// opened. The Windows forms are checked when the tests run tolvar32.exe
// under wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/doslinux.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;

using testutil::read_file;
using testutil::write_file;

// Thursday 14 March 2024: the issue made is that of Friday, day 075.
constexpr const char* kThursday = "2024-03-14 10:00:00";

// The number of LFs in `text` that no CR stands before, and of CRs.
size_t bare_lfs(const std::string& text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    n += text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
  }
  return n;
}

size_t crs(const std::string& text) {
  size_t n = 0;
  for (char c : text) {
    n += c == '\r';
  }
  return n;
}

// A net of its own data and one hub whose segment has LF line ends and a
// comment line, with a comments file.
class PlatformRun : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("faketime");
    write_file(file("tolvar.ctl"),
               "MAKE NETWORK 5020\n"
               "NETADDRESS 2:5020/0 <Own Sysop>\n"
               "OUTFILE NET5020\n"
               "MASTER master\n"
               "OUTPATH out\n"
               "MESSAGES msgs\n"
               "COMMENTS comments.txt\n"
               "DATA\n"
               "Host,5020,Central_Net,Place,Own_Sysop,2-555-100,9600,CM\n"
               "FILES\n"
               "HUB 100 HUB100\n");
    write_file(file("compress.ctl"), "; no archiver\n");
    fs::create_directories(file("master"));
    write_file(file("master/HUB100.068"),
               ";A Hub 100 segment : 00000\n"
               "; the hub's own comment\n"
               "Hub,100,Hub_Sys,Place,Hub_Sysop,2-555-1,9600,CM\n"
               ",1,Node_One,Place,Sysop_One,2-555-2,9600,XYZ\n");
  }

  std::string file(const std::string& name) const { return dir_.file(name); }

  scenario::RunResult run(const std::vector<std::string>& args, const char* when = kThursday) {
    return scenario::run_tolvar(dir_.path(), args, when);
  }

  testutil::ScopedTempDir dir_;
};

// Every text file of a run ends its lines in the platform's line end: CR LF
// on Windows, LF alone (and no CR) on Linux. The comment line copied from
// the segment gets it too.
TEST_F(PlatformRun, TextFilesEndTheirLinesInThePlatformsLineEnd) {
  scenario::RunResult t = run({"-STA", "-LAS"});
  ASSERT_EQ(t.status, 0) << t.console;
  scenario::RunResult p = run({"-P"});
  ASSERT_LE(p.status, 1) << p.console;
  for (const char* name : {"tolvar.err", "lastin.txt", "comments.txt", "tolvar.log"}) {
    std::string text = read_file(file(name));
    ASSERT_FALSE(text.empty()) << name;
    if (scenario::platform().windows) {
      EXPECT_EQ(bare_lfs(text), 0u) << name << ":\n" << text;
      EXPECT_GT(crs(text), 2u) << name;
    } else {
      EXPECT_EQ(crs(text), 0u) << name << ":\n" << text;
    }
  }
  const std::string eol = scenario::platform().eol;
  EXPECT_NE(read_file(file("comments.txt")).find("; the hub's own comment" + eol),
            std::string::npos);
  EXPECT_NE(read_file(file("lastin.txt")).find(eol + eol + "Updates to be processed:" + eol + eol),
            std::string::npos)
      << read_file(file("lastin.txt"));
  EXPECT_NE(read_file(file("tolvar.err")).find(eol + "--End--" + eol + eol), std::string::npos);
}

}  // namespace
