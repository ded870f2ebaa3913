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

  // `name` in the test's directory as the build under test writes a path:
  // on Windows with wine's drive Z: for "/" and '\' between directories.
  std::string native(const std::string& name) const {
    std::string path = file(name);
    if (scenario::platform().windows) {
      for (char& c : path) {
        c = c == '/' ? '\\' : c;
      }
      path = "Z:" + path;
    }
    return path;
  }

  void append(const std::string& name, const std::string& text) {
    write_file(file(name), read_file(file(name)) + text);
  }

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

// An archiver installed under a directory with a blank in its name (the
// cabinet archiver under "Program Files" on Windows, zip under "my tools" on
// Linux): written in double quotes in compress.ctl it is one word and packs
// the issue; unquoted its first word stays the program, which is not found.
TEST_F(PlatformRun, QuotedArchiverProgramMayHoldBlanks) {
  const bool windows = scenario::platform().windows;
  const std::string dir = windows ? "Program Files/Cabinet" : "my tools";
  const std::string program = dir + (windows ? "/cabarc.exe" : "/zip");
  const std::string source =
      windows ? std::string(TOLVAR_WINE_PREFIX) + "/drive_c/windows/system32/cabarc.exe"
              : "/usr/bin/zip";
  if (!fs::exists(source)) {
    GTEST_SKIP() << source << " is not installed";
  }
  fs::create_directories(file(dir));
  fs::copy_file(source, file(program));
  fs::permissions(file(program), fs::perms::owner_all, fs::perm_options::add);
  const std::string args = windows ? " -m mszip N %a %f" : " -j -q %a %f";
  append("tolvar.ctl", "THRESHOLD 10 100000\nCOMPRESS OTHER1\n");
  struct Case {
    const char* name;
    std::string add;
    bool packed;
  };
  const Case cases[] = {
      {"quoted", "\"" + native(program) + "\"" + args, true},
      {"unquoted", native(program) + args, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file("compress.ctl"),
               "ARCHIVER OTHER1\nEXTENSION C??\nADD " + c.add + "\nIDENT 0,MSCF\nEND\n");
    fs::remove(file("out/NET5020.C75"));
    scenario::RunResult r = run({"-P"});
    std::string log = scenario::log_without_stamps(read_file(file("tolvar.log")));
    if (c.packed) {
      EXPECT_LE(r.status, 1) << r.console;
      EXPECT_TRUE(fs::exists(file("out/NET5020.C75"))) << log;
      EXPECT_EQ(log.find("Archiver not found"), std::string::npos) << log;
    } else {
      EXPECT_EQ(r.status, 2) << r.console;
      EXPECT_FALSE(fs::exists(file("out/NET5020.C75")));
      EXPECT_NE(log.find("! DATE TIME - Archiver not found - Check PATH.\n"), std::string::npos)
          << log;
    }
    fs::remove(file("tolvar.log"));
  }
}

// tolvar32.exe carries its application manifest: the Windows versions it
// supports and its awareness of paths past MAX_PATH.
TEST(Tolvar32, CarriesAnApplicationManifest) {
  if (!scenario::platform().windows) {
    GTEST_SKIP() << "the Linux build has no manifest";
  }
  std::string exe = read_file(scenario::platform().exe);
  for (const char* part :
       {"<longPathAware", ">true</longPathAware>", "<requestedExecutionLevel level=\"asInvoker\"",
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"}) {
    EXPECT_NE(exe.find(part), std::string::npos) << part;
  }
}

// Directories as long as the output's path lets them be (the output's
// full name has at most 249 characters): the paths the run builds there
// pass the 248 characters a directory may have in the classic calls, and
// the run works there all the same.
TEST_F(PlatformRun, LongestConfiguredDirectories) {
  const size_t base = native("").size();
  const std::string deep = std::string(120, 'd') + "/" + std::string(238 - base - 124, 'e');
  const std::string master = deep + "/m/";
  const std::string out = deep + "/o/";
  ASSERT_EQ(native(out + "NET5020.075").size(), 249u);
  fs::create_directories(file(master));
  fs::copy_file(file("master/HUB100.068"), file(master + "HUB100.068"));
  std::string ctl = read_file(file("tolvar.ctl"));
  ctl.replace(ctl.find("MASTER master\n"), 14, "MASTER " + native(master) + "\n");
  ctl.replace(ctl.find("OUTPATH out\n"), 12, "OUTPATH " + native(out) + "\n");
  write_file(file("tolvar.ctl"), ctl);
  scenario::RunResult r = run({"-P"});
  EXPECT_EQ(r.status, 0) << r.console;
  std::string issue = read_file(file(out + "NET5020.075"));
  EXPECT_NE(issue.find("Hub,100,Hub_Sys,Place,Hub_Sysop,2-555-1,9600,CM\r\n"), std::string::npos)
      << issue;
  EXPECT_EQ(issue.empty() ? '\0' : issue.back(), '\x1a');
}

}  // namespace
