// The example week of examples/ run end to end by examples/run-week.sh, the
// README's main command: a test run that takes in the members' segments
// (plain, archived, as a difference file), then a processing run that
// compiles, publishes through zip and merges into the full nodelist. The
// Windows build runs the same week under wine through the cabinet archiver
// cabarc.exe (examples/windows/compress.ctl).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../file_formats.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using testutil::exists;
using testutil::read_file;

// What `cmd` wrote on its standard output and error, with its exit status
// added when that is not 0.
std::string run_command(const std::string& cmd) {
  testutil::CommandResult r = testutil::run_command(cmd + " 2>&1");
  if (r.status != 0) {
    r.output += "\n[exit status " + std::to_string(r.status) + "]";
  }
  return r.output;
}

// True when the CRC field of the file's first line holds the CRC-16/XMODEM
// of every byte after that line, 0x1A bytes skipped.
bool crc_is_right(const std::string& bytes) {
  size_t lf = bytes.find('\n');
  if (lf == std::string::npos || lf < 7) {
    return false;
  }
  return std::stoul(bytes.substr(lf + 1 - 7, 5)) == testutil::crc_after_header(bytes);
}

std::string subject_of(const std::string& msg) {
  return msg.substr(72, 72).c_str();
}

class WeekScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"faketime", "zip", "unzip"}) {
      if (!testutil::have_tool(tool)) {
        GTEST_SKIP() << tool << " is not installed";
      }
    }
    work_ = dir_.file("week");
    const scenario::Platform& p = scenario::platform();
    // faketime is preloaded, so a sanitizer build must not insist on
    // coming first.
    raw_ = run_command(p.env + (p.windows ? "WINE=" + p.launcher : std::string()) +
                       "ASAN_OPTIONS=verify_asan_link_order=0 " +
                       scenario::shell_quote(std::string(TOLVAR_EXAMPLES) + "/run-week.sh") + " " +
                       scenario::shell_quote(p.exe) + " " + scenario::shell_quote(work_));
    console_ = scenario::as_linux(raw_);
  }

  // The one file in the archive `name` of the work directory, unpacked by
  // the archiver of the build.
  std::string unpacked(const std::string& name) {
    const scenario::Platform& p = scenario::platform();
    if (!p.windows) {
      return run_command("unzip -p " + scenario::shell_quote(file(name)));
    }
    std::string into = dir_.file("unpacked");
    fs::remove_all(into);
    fs::create_directories(into);
    run_command("cd " + scenario::shell_quote(into) + " && " + p.env + p.launcher +
                "cabarc.exe X " + scenario::shell_quote(work_ + "/" + name) + " " +
                scenario::shell_quote(".\\"));
    for (const auto& e : fs::directory_iterator(into)) {
      return read_file(e.path().string());
    }
    return "(nothing unpacked from " + name + ")";
  }

  // The archive the processing run published.
  std::string published() const {
    return scenario::platform().windows ? "out/NET5020.C75" : "out/NET5020.Z75";
  }

  std::string file(const std::string& name) const { return work_ + "/" + name; }
  bool has(const std::string& text, const std::string& part) const {
    return text.find(part) != std::string::npos;
  }

  testutil::ScopedTempDir dir_;
  std::string work_;
  std::string raw_;  // the console as the script and the program wrote it
  std::string console_;
};

TEST_F(WeekScenario, TestRunTakesInWhatTheMembersSent) {
  EXPECT_FALSE(has(console_, "[exit status")) << console_;
  EXPECT_TRUE(has(console_,
                  "ERRORLEVEL 4 Test mode - no fatal errors encuntered\n"
                  "---- exit status: 4\n"))
      << console_;
  for (const char* d : {"inbound", "uploads", "update", "bad"}) {
    EXPECT_TRUE(fs::is_empty(file(d))) << d;
  }
  // Plain, unpacked from the archive, rebuilt from the difference file:
  // every issue reached master/ whole.
  EXPECT_EQ(read_file(file("master/HUB100.075")),
            read_file(std::string(TOLVAR_EXAMPLES) + "/inbound/HUB100.075"));
  EXPECT_EQ(read_file(file("master/HUB200.075")),
            run_command("unzip -p " + scenario::shell_quote(std::string(TOLVAR_EXAMPLES) +
                                                            "/inbound/HUB200.Z75")));
  std::string node17 = read_file(file("master/NODE17.075"));
  EXPECT_TRUE(crc_is_right(node17)) << node17;
  EXPECT_TRUE(has(node17, ",17,Orlov_BBS,Moscow,Pavel_Orlov,7-095-555-0117,33600,CM,XA,V34\r\n"));

  EXPECT_EQ(scenario::as_linux(read_file(file("lastin.txt"))),
            "Segment file Dates for the week of Friday, March 15, 2024 -- Day number 075 \n\n"
            "Last Processed Files:\n\n"
            "Hub      100   segment was last modified 03/06/2024 @ 12:00:00\n"
            "Hub      200   segment was last modified 03/06/2024 @ 12:00:00\n"
            "Node     17    segment was last modified 03/06/2024 @ 12:00:00\n"
            "\nUpdates to be processed:\n\n"
            "Hub      100   segment was last modified 03/13/2024 @ 10:00:00\n"
            "Hub      200   segment was last modified 03/13/2024 @ 10:00:00\n"
            "Node     17    segment was last modified 03/13/2024 @ 10:00:00\n");
}

TEST_F(WeekScenario, ProcessingRunCompilesPublishesAndMerges) {
  EXPECT_TRUE(has(console_,
                  "ERRORLEVEL 1 Process mode - no fatal errors encuntered\n"
                  "---- exit status: 1\n"))
      << console_;
  std::string issue = read_file(file("out/NET5020.075"));
  EXPECT_TRUE(crc_is_right(issue)) << issue;
  EXPECT_EQ(issue.substr(0, issue.find(" : ")),
            ";A ExampleNet Nodelist for Friday, March 15, 2024 -- Day number 075");
  EXPECT_TRUE(
      has(issue, ";E ,103,Vega_BBS,Zelenograd,Elena_Popova,7-095-555-1103,57600,CM,V34\r\n"));
  EXPECT_EQ(issue.back(), '\x1a');
  // The Windows build shows the CRC it writes, and each it tests, on the
  // console (the compiled issue's when it is written, and again when the
  // difference file tests it); the Linux build shows none.
  std::string crc = issue.substr(issue.find(" : ") + 3, 5);
  const bool win = scenario::platform().windows;
  EXPECT_EQ(has(raw_, "\nCRC : " + crc + "\r\n"), win) << raw_;
  EXPECT_EQ(has(raw_, "\nCRC L:" + crc + " A:" + crc + "\r\n"), win) << raw_;
  // Published through the archiver, and the difference file made.
  EXPECT_EQ(unpacked(published()), issue);
  // Against last week's issue, as this program wrote it, only what changed
  // is sent: the prolog lines stand unchanged and are copied, not resent.
  std::string diff = read_file(file("out/NETDIFF5.075"));
  EXPECT_TRUE(has(diff, ",202,Sirius,")) << diff;
  EXPECT_FALSE(has(diff, "Corrections to this segment")) << diff;

  // Numbered from 2: a mail program keeps 1.msg as its own and never sends
  // it.
  EXPECT_FALSE(exists(file("netmail/1.msg")));
  std::vector<std::string> subjects;
  for (int n = 2; exists(file("netmail/" + std::to_string(n) + ".msg")); ++n) {
    subjects.push_back(subject_of(read_file(file("netmail/" + std::to_string(n) + ".msg"))));
  }
  std::string attached = published();
  if (scenario::platform().windows) {
    attached[3] = '\\';
  }
  // NODE17's issue rebuilt from its difference file gets the receipt of a
  // plain issue, then the notice that the difference file was applied.
  EXPECT_EQ(subjects,
            (std::vector<std::string>{"File Receipt : Errors Found", "File Receipt", "File Receipt",
                                      "Info", "Segment Receive Notification", attached}));

  std::string merged = read_file(file("nodelist/NODELIST.999"));
  EXPECT_TRUE(crc_is_right(merged)) << merged;
  EXPECT_TRUE(has(merged, ",202,Sirius,Dolgoprudny,Igor_Lebedev,7-095-555-2202,9600,V32B\r\n"));
  EXPECT_FALSE(has(merged, "7-095-555-2201")) << "last week's line of node 201 stays";
  EXPECT_FALSE(has(merged, "Vega_BBS")) << "a line in error reached the nodelist";
  EXPECT_TRUE(has(merged, "\r\nHost,5030,Neva_Net,"));
  EXPECT_TRUE(has(merged, "\r\nRegion,51,Example_Region_51,"));

  if (testutil::have_tool("crashlist") && testutil::have_tool("crashgetnode")) {
    std::string idx = dir_.file("idx");
    fs::create_directories(idx);
    testutil::write_file(idx + "/NODELIST.999", merged);
    testutil::write_file(idx + "/cmnodelist.prefs", "NODELIST.999\n");
    run_command("crashlist " + scenario::shell_quote(idx));
    for (const char* addr : {"2:5020/202", "2:5020/17", "2:5030/1", "2:4610/1"}) {
      std::string got =
          run_command(std::string("crashgetnode ") + addr + " " + scenario::shell_quote(idx));
      EXPECT_TRUE(has(got, "Node is listed as a ")) << addr << ": " << got;
    }
  }
}

}  // namespace
