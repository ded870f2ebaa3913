// Test runs (-T, -LAT) and the copynew step of a processing run, on a region
// coordinator whose members send their segments into inbound/ and uploads/
// (tests/fixtures/intake): receipts and notices, the filing of every
// received file, archives, explicit names and what the receiving
// directories may not make the program do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../file_formats.h"
#include "platform/doslinux.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using testutil::exists;
using testutil::read_file;

// Thursday 14 March 2024; the coming Friday is day 075.
constexpr const char* kWhen = "2024-03-14 09:00:00";
constexpr std::time_t kNow = 1710406800;
constexpr std::time_t kDay = 24 * 60 * 60;

// A segment file: a header line with the right CRC over `body` (CR LF
// lines), then the body and the end-of-file mark.
std::string segment(const std::string& body, int day = 75) {
  std::string text = body + "\x1a";
  char head[100];
  std::snprintf(head, sizeof head, ";A Test segment -- Day number %03d : %05u\r\n", day,
                testutil::xmodem_crc(text));
  return head + text;
}

const std::string kNet5020 =
    "Host,5020,Central_Net,Place,Sysop,2-555-100,9600,CM\r\n"
    ",1,Node_One,Place,Sysop,2-555-101,9600,CM\r\n"
    ",12,Node_12,Place,Sysop,2-555-212,9600,CM\r\n";
const std::string kNet5020BadBaud =
    "Host,5020,Central_Net,Place,Sysop,2-555-100,9600,CM\r\n"
    ",1,Node_One,Place,Sysop,2-555-101,9600,CM\r\n"
    ",12,Node_12,Place,Sysop,2-555-212,1200,CM\r\n";
const std::string kHub100 =
    "Hub,100,Hub_Hundred,Place,Sysop,2-555-200,9600,CM\r\n"
    ",101,Node,Place,Sysop,2-555-201,9600\r\n";

using Msg = testutil::StoredMsg;

// Why the tests of zip and arj archives skip on the Windows build.
constexpr const char* kNoLinuxArchivers =
    "a Windows program cannot start the Linux zip or arj (cabarc is its archiver)";

class IntakeScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!scenario::have_faketime()) {
      GTEST_SKIP() << "faketime is not installed";
    }
    stage();
  }

  // The coordinator's directory as a test starts with it.
  void stage() {
    fs::copy(std::string(TOLVAR_FIXTURES) + "/intake", dir_.path(), fs::copy_options::recursive);
    for (const char* d : {"master", "uploads", "inbound", "update", "bad", "msgs"}) {
      fs::create_directory(dir_.file(d));
    }
    // Last week's issues, a week old.
    put("master/NET5020.068", segment(kNet5020, 68), kNow - 7 * kDay);
    put("master/HUB100.068", segment(kHub100, 68), kNow - 7 * kDay);
  }

  // The same once more, everything an earlier run left removed.
  void restage() {
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      fs::remove_all(e.path());
    }
    stage();
  }

  void put(const std::string& name, const std::string& bytes, std::time_t when = kNow - 3600) {
    testutil::write_file(dir_.file(name), bytes);
    set_file_mtime(dir_.file(name), when);
  }

  scenario::RunResult run(const std::vector<std::string>& args) {
    return scenario::run_tolvar(dir_.path(), args, kWhen);
  }

  std::string log() { return scenario::log_without_stamps(read_file(dir_.file("tolvar.log"))); }

  std::vector<std::string> files_in(const std::string& d) {
    return testutil::names_in(dir_.file(d));
  }

  // The stored messages by number.
  std::map<int, Msg> messages() {
    std::vector<std::string> too_short;
    std::map<int, Msg> out = testutil::stored_messages(dir_.file("msgs"), &too_short);
    EXPECT_EQ(too_short, std::vector<std::string>{}) << "no stored message is that short";
    return out;
  }

  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  testutil::ScopedTempDir dir_;
};

TEST_F(IntakeScenario, CleanIssueGetsAReceiptAndWaitsInUpdate) {
  std::string bytes = segment(kNet5020);
  put("inbound/NET5020.075", bytes);
  scenario::RunResult r = run({"-T"});
  EXPECT_EQ(r.status, 3) << r.console;
  EXPECT_TRUE(has(r.console,
                  "Processing Network  5020  -- file inbound/NET5020.075\n"
                  "Moving inbound/NET5020.075 to update/\n"))
      << r.console;
  EXPECT_TRUE(has(r.console, "ERRORLEVEL 3 Test mode - no errors encountered\n")) << r.console;

  EXPECT_EQ(read_file(dir_.file("update/NET5020.075")), bytes);
  EXPECT_FALSE(exists(dir_.file("inbound/NET5020.075")));
  // Stamped with the time it was taken in.
  EXPECT_EQ(get_file_mtime(dir_.file("update/NET5020.075")), kNow);

  std::map<int, Msg> msgs = messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[2].subject, "File Receipt");
  EXPECT_EQ(msgs[2].to, "Net Coordinator");
  EXPECT_EQ(msgs[2].dest_net, 5020);
  EXPECT_EQ(msgs[2].dest_node, 0);
  EXPECT_EQ(msgs[2].body,
            "Processing Network  5020 \r"
            "\rNo Errors Detected\r"
            "\rFile processed! \r\r---\r\r");

  std::string l = log();
  EXPECT_TRUE(has(l,
                  "* DATE TIME - Processing Network  5020  -- file inbound/NET5020.075\n"
                  "+ DATE TIME - CRC Check File: "))
      << l;
  EXPECT_TRUE(has(l, "* DATE TIME - Moving inbound/NET5020.075 to update/\n")) << l;
  // The hub sent nothing: the stored issue's date is logged.
  EXPECT_TRUE(has(l, "# DATE TIME - Hub      100  : No New Segment File. Last in: 03/07/2024 @ "))
      << l;
}

TEST_F(IntakeScenario, LineInErrorIsReportedAndTheFileStillAccepted) {
  put("inbound/NET5020.075", segment(kNet5020BadBaud));
  scenario::RunResult r = run({"-T"});
  EXPECT_EQ(r.status, 4) << r.console;
  EXPECT_TRUE(has(r.console, "ERRORLEVEL 4 Test mode - no fatal errors encuntered\n")) << r.console;
  EXPECT_TRUE(exists(dir_.file("update/NET5020.075")));

  std::string l = log();
  EXPECT_TRUE(
      has(l,
          "! DATE TIME - Error   Segment File : NET5020       Line :4 will be commented out\n"
          "+ DATE TIME - <Invalid Baud Rate> \n"))
      << l;

  std::map<int, Msg> msgs = messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[2].subject, "File Receipt : Errors Found");
  EXPECT_EQ(msgs[2].body,
            "Processing Network  5020 \r"
            "\r-- 2:5020/12 --\r"
            "Error <Invalid Baud Rate> \r"
            ",12,Node_12,Place,Sysop\r"
            ",2-555-212,1200,CM\r"
            "\rFile processed! \r\r---\r\r");
}

TEST_F(IntakeScenario, BadCrcIsRejectedAndTheStoredIssueReported) {
  std::string bytes = segment(kNet5020);
  bytes[bytes.size() - 5] = 'X';  // a byte of the body changed after stamping
  put("inbound/NET5020.075", bytes);
  scenario::RunResult r = run({"-T"});
  EXPECT_EQ(r.status, 3) << r.console;
  EXPECT_EQ(read_file(dir_.file("bad/NET5020.075")), bytes);
  EXPECT_FALSE(exists(dir_.file("inbound/NET5020.075")));
  EXPECT_FALSE(exists(dir_.file("update/NET5020.075")));

  std::map<int, Msg> msgs = messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[2].subject, "File Receipt! CRC Errors!");
  EXPECT_EQ(msgs[2].body, "\rFile not processed! \r\r---\r\r");

  std::string l = log();
  EXPECT_TRUE(has(l, "! DATE TIME - Processing Network  5020  -- CRC Fail File: ")) << l;
  EXPECT_TRUE(has(l, "* DATE TIME - Moving inbound/NET5020.075 to bad/\n")) << l;
  EXPECT_TRUE(has(l, "Network  5020 : No New Segment File. Last in: 03/07/2024 @ ")) << l;
}

TEST_F(IntakeScenario, WrongTypeIsRejectedWithoutReceipt) {
  // A hub segment whose first data line is a node line.
  std::string bytes = segment(",101,Node,Place,Sysop,2-555-201,9600\r\n");
  put("uploads/HUB100.075", bytes);
  scenario::RunResult r = run({"-T"});
  EXPECT_EQ(r.status, 4) << r.console;
  EXPECT_TRUE(has(r.console, "Moving uploads/HUB100.075 to bad/\n")) << r.console;
  EXPECT_EQ(read_file(dir_.file("bad/HUB100.075")), bytes);
  EXPECT_TRUE(messages().empty());
  std::string l = log();
  EXPECT_TRUE(has(l,
                  "! DATE TIME - Error Segment file not correct type\n"
                  "! DATE TIME - HUB100 is configured as Hub but is Node\n"))
      << l;
  EXPECT_FALSE(has(l, "Moving uploads/HUB100.075")) << l;
}

TEST_F(IntakeScenario, WrongNumberIsCheckedToTheEndAndRejected) {
  std::string bytes = segment(
      "Hub,200,Hub_Two,Place,Sysop,2-555-200,9600,CM\r\n"
      ",201,Node,Place,Sysop,2-555-201,9600\r\n");
  put("inbound/HUB100.075", bytes);
  put("inbound/NET5020.075", segment(kNet5020));
  scenario::RunResult r = run({"-T"});
  EXPECT_EQ(r.status, 4) << r.console;
  EXPECT_EQ(read_file(dir_.file("bad/HUB100.075")), bytes);
  EXPECT_FALSE(exists(dir_.file("update/HUB100.075")));
  EXPECT_TRUE(exists(dir_.file("update/NET5020.075")));

  std::string l = log();
  const std::string number_error =
      "! DATE TIME - Error Segment file not correct number\n"
      "! DATE TIME - HUB100 is configured as Hub 100 but is Hub 200\n";
  size_t first = l.find(number_error);
  ASSERT_NE(first, std::string::npos) << l;
  EXPECT_NE(l.find(number_error, first + 1), std::string::npos) << "every data line: " << l;

  std::map<int, Msg> msgs = messages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[2].subject, "File Receipt : Critial Errors");
  EXPECT_EQ(msgs[2].body, "Processing Hub      100  \r\rFile not processed! \r\r---\r\r");
  EXPECT_EQ(msgs[3].subject, "File Receipt");
  EXPECT_EQ(msgs[3].body,
            "Processing Network  5020 \r\rNo Errors Detected\r\rFile processed! \r\r---\r\r");
}

// An issue rebuilt from a difference file is taken in exactly as if Hub 100
// had sent it plain: one that empties the segment or adds another hub's
// block is rejected (issue and difference file in bad/), the stored issue
// stays in use and the member is not told the difference file was applied;
// a clean one gets the receipt of a plain file and the "Info" notice.
TEST_F(IntakeScenario, IssueRebuiltFromADifferenceFileIsTestedAsIfSentPlain) {
  const std::string stored = segment(kHub100, 68);
  const std::string old_head = stored.substr(0, stored.find('\n') + 1);
  auto head_of = [](const std::string& issue) { return issue.substr(0, issue.find('\n') + 1); };
  const std::string forged =
      "Hub,200,Forged_200,Place,Sysop,2-555-300,9600,CM\r\n"
      ",201,Forged_201,Place,Sysop,2-555-301,9600\r\n";
  const std::string added = ",102,Node_102,Place,Sysop,2-555-202,9600\r\n";
  const std::string empty_issue = segment("");
  const std::string forged_issue = segment(kHub100 + forged);
  const std::string clean_issue = segment(kHub100 + added);
  struct Case {
    const char* what;
    std::string diff;     // inbound/HUB100.D75
    std::string rebuilt;  // the issue it gives, without its 0x1A mark
    bool accepted;
    int status;
    std::vector<std::string> subjects;  // the messages to Hub 100, in order
    const char* logged;
  };
  auto rebuilt_of = [](std::string issue) { return issue.substr(0, issue.size() - 1); };
  const Case cases[] = {
      {"every data line deleted",
       old_head + "D1\r\nA1\r\n" + head_of(empty_issue) + "D2\r\n",
       rebuilt_of(empty_issue),
       false,
       4,
       {},
       "! DATE TIME - HUB100 holds no nodelist line\n"},
      {"another hub's block added",
       old_head + "D1\r\nA1\r\n" + head_of(forged_issue) + "C2\r\nA2\r\n" + forged,
       rebuilt_of(forged_issue),
       false,
       4,
       {"File Receipt : Critial Errors"},
       "! DATE TIME - HUB100 is configured as Hub 100 but is Hub 200\n"},
      {"a node added",
       old_head + "D1\r\nA1\r\n" + head_of(clean_issue) + "C2\r\nA1\r\n" + added,
       rebuilt_of(clean_issue),
       true,
       3,
       {"File Receipt", "Info"},
       "* DATE TIME - Applied Diff sucessful!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* d : {"inbound", "update", "bad", "msgs", "master"}) {
      fs::remove_all(dir_.file(d));
      fs::create_directory(dir_.file(d));
    }
    fs::remove(dir_.file("tolvar.log"));
    put("master/HUB100.068", stored, kNow - 7 * kDay);
    put("master/NET5020.068", segment(kNet5020, 68), kNow - 7 * kDay);
    put("inbound/HUB100.D75", c.diff);

    scenario::RunResult r = run({"-T"});
    EXPECT_EQ(r.status, c.status) << r.console;
    EXPECT_TRUE(has(log(), c.logged)) << log();
    EXPECT_TRUE(files_in("inbound").empty()) << "the difference file is consumed once";
    if (c.accepted) {
      EXPECT_EQ(read_file(dir_.file("update/HUB100.075")), c.rebuilt);
      EXPECT_EQ(files_in("bad"), std::vector<std::string>{});
    } else {
      EXPECT_TRUE(files_in("update").empty());
      EXPECT_EQ(read_file(dir_.file("bad/HUB100.075")), c.rebuilt);
      EXPECT_EQ(read_file(dir_.file("bad/HUB100.D75")), c.diff);
      EXPECT_FALSE(has(log(), "Applied Diff sucessful")) << log();
    }
    std::vector<std::string> subjects;
    for (const auto& m : messages()) {
      subjects.push_back(m.second.subject);
      EXPECT_EQ(m.second.dest_node, 100) << m.second.subject;
      if (m.second.subject == "Info") {
        EXPECT_EQ(m.second.body, "\rApplied Diff sucessful! \r\r---\r\r");
      }
    }
    EXPECT_EQ(subjects, c.subjects);

    // Nothing is left to apply again, and the processing run compiles the
    // issue accepted, or else the stored one.
    put("master/NODE17.LST", segment(",17,Node_17,Place,Sysop,2-555-217,9600\r\n"));
    r = run({"-P"});
    EXPECT_EQ(r.status, 0) << r.console;
    std::string published = read_file(dir_.file("master/REGION50.075"));
    EXPECT_TRUE(has(published, "\r\nHub,100,Hub_Hundred,")) << published;
    EXPECT_TRUE(has(published, "\r\n,101,Node,")) << published;
    EXPECT_FALSE(has(published, "Forged")) << published;
    EXPECT_EQ(has(published, "\r\n,102,Node_102,"), c.accepted) << published;
    fs::remove(dir_.file("master/REGION50.075"));
    fs::remove(dir_.file("master/NODE17.LST"));
  }
}

TEST_F(IntakeScenario, ArchiveInMailFilesIsUnpackedAndTaken) {
  SKIP_ON_WINDOWS(kNoLinuxArchivers);
  if (!testutil::have_tool("zip") || !testutil::have_tool("unzip")) {
    GTEST_SKIP() << "zip and unzip are not installed";
  }
  std::string bytes = segment(kNet5020);
  put("NET5020.075", bytes);
  ASSERT_EQ(std::system(("cd " + scenario::shell_quote(dir_.path()) +
                         " && zip -j -q inbound/NET5020.Z75 NET5020.075 && rm NET5020.075")
                            .c_str()),
            0);
  scenario::RunResult r = run({"-T"});
  EXPECT_EQ(r.status, 3) << r.console;
  EXPECT_FALSE(exists(dir_.file("inbound/NET5020.Z75")));
  EXPECT_EQ(read_file(dir_.file("update/NET5020.075")), bytes);
  EXPECT_TRUE(files_in("inbound").empty());
  EXPECT_TRUE(has(log(), "* DATE TIME - Extracting Archive inbound/NET5020.Z75\n")) << log();
}

// An archive is unpacked apart from the receiving directory and only its
// own issue is taken from it: it can neither plant nor overwrite another
// file there, and one that gives nothing stays as it arrived.
TEST_F(IntakeScenario, ArchiveGivesOnlyItsOwnIssue) {
  SKIP_ON_WINDOWS(kNoLinuxArchivers);
  if (!testutil::have_tool("zip") || !testutil::have_tool("unzip")) {
    GTEST_SKIP() << "zip and unzip are not installed";
  }
  const std::string genuine = segment(kHub100);
  const std::string forged = segment("Hub,100,Forged_Hub,Place,Sysop,2-555-999,9600,CM\r\n");
  const std::string plain = segment(kNet5020);
  struct Case {
    const char* what;
    const char* member;  // the one file the archive holds, or null for a damaged archive
    std::string bytes;   // its bytes
    const char* logged;  // the log line that tells why the archive stays
    bool stuck = false;  // the archive cannot be deleted
  };
  const Case cases[] = {
      {"another member's issue", "HUB100.075", forged,
       "! DATE TIME - Unable to unpack inbound/NET5020.Z75: it holds no file NET5020.?75\n"},
      {"a file of the archive's own name", "NET5020.Z75", "not an issue\r\n",
       "! DATE TIME - Unable to unpack inbound/NET5020.Z75: it holds no file NET5020.?75\n"},
      {"its issue, already there", "NET5020.075", segment(kNet5020BadBaud),
       "! DATE TIME - Unable to unpack inbound/NET5020.Z75: "
       "inbound/NET5020.075 is already there\n"},
      {"a damaged archive", nullptr, "PK\x03\x04 cut short",
       "! DATE TIME - Unable to unpack inbound/NET5020.Z75\n"},
      {"its issue, but the archive cannot be deleted", "NET5020.075", plain,
       "! DATE TIME - Unable to delete inbound/NET5020.Z75\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* d : {"inbound", "update", "bad", "msgs", "pack"}) {
      fs::remove_all(dir_.file(d));
      fs::create_directory(dir_.file(d));
    }
    fs::remove(dir_.file("tolvar.log"));
    put("inbound/HUB100.075", genuine);
    if (std::string(c.what) == "its issue, already there") {
      put("inbound/NET5020.075", plain);
    }
    if (c.member != nullptr) {
      put(std::string("pack/") + c.member, c.bytes);
      ASSERT_EQ(std::system(("cd " + scenario::shell_quote(dir_.path()) +
                             " && zip -j -q inbound/NET5020.Z75 pack/" + c.member)
                                .c_str()),
                0);
    } else {
      put("inbound/NET5020.Z75", c.bytes);
    }
    const std::string archive = read_file(dir_.file("inbound/NET5020.Z75"));

    bool already_there = std::string(c.what) == "its issue, already there";
    std::optional<testutil::ScopedImmutable> stuck;
    if (c.stuck) {
      stuck.emplace(dir_.file("inbound/NET5020.Z75"));
      if (!stuck->ok()) {
        continue;  // chattr +i is not available here
      }
    }
    scenario::RunResult r = run({"-T"});
    // An archive left for what its sender put in it ends the test run
    // with errors that are not fatal; one this side cannot delete is fatal.
    EXPECT_EQ(r.status, c.stuck ? 5 : 4) << r.console;
    EXPECT_EQ(read_file(dir_.file("update/HUB100.075")), genuine);
    EXPECT_EQ(read_file(dir_.file("inbound/NET5020.Z75")), archive);
    EXPECT_EQ(files_in("inbound"), std::vector<std::string>{"NET5020.Z75"});
    if (already_there) {
      EXPECT_EQ(read_file(dir_.file("update/NET5020.075")), plain);
    } else {
      EXPECT_FALSE(exists(dir_.file("update/NET5020.075")));
    }
    EXPECT_TRUE(has(log(), c.logged)) << log();
    for (const auto& m : messages()) {
      EXPECT_EQ(m.second.subject, "File Receipt") << m.second.body;
    }
    if (!already_there) {
      // Nor does the next run find anything the archive left for it.
      run({"-T"});
      EXPECT_EQ(read_file(dir_.file("update/HUB100.075")), genuine);
      EXPECT_EQ(files_in("inbound"), std::vector<std::string>{"NET5020.Z75"});
      EXPECT_FALSE(exists(dir_.file("update/NET5020.075")));
    }
    stuck.reset();
  }
}

// What a run killed while unpacking leaves behind goes with the next run,
// whatever the archiver made there.
TEST_F(IntakeScenario, UnpackingDirectoryOfAKilledRunIsRemoved) {
  SKIP_ON_WINDOWS("under wine a symbolic link looks like the directory it names");
  fs::create_directories(dir_.file("uploads/tvunpack.tmp/locked"));
  put("uploads/tvunpack.tmp/HUB100.075", segment(kHub100));
  fs::create_symlink("../../master", dir_.file("uploads/tvunpack.tmp/link"));
  fs::permissions(dir_.file("uploads/tvunpack.tmp/locked"), fs::perms::none);
  scenario::RunResult r = run({"-T"});
  EXPECT_EQ(r.status, 3) << r.console;
  EXPECT_TRUE(files_in("uploads").empty());
  EXPECT_TRUE(files_in("update").empty());
  EXPECT_TRUE(exists(dir_.file("master/HUB100.068")));
}

TEST_F(IntakeScenario, ExplicitNameIsTakenUnderThatNameOnly) {
  std::string node17 = segment(",17,Node_17,Place,Sysop,2-555-217,9600\r\n");
  put("uploads/NODE17.075", node17);
  put("inbound/NODE17.075", node17);
  scenario::RunResult r = run({"-T"});
  EXPECT_EQ(r.status, 3) << r.console;
  EXPECT_TRUE(exists(dir_.file("uploads/NODE17.075")));
  EXPECT_TRUE(exists(dir_.file("inbound/NODE17.075")));
  EXPECT_TRUE(files_in("update").empty());

  put("uploads/NODE17.LST", node17);
  r = run({"-T"});
  EXPECT_EQ(r.status, 3) << r.console;
  EXPECT_EQ(read_file(dir_.file("update/NODE17.LST")), node17);
  EXPECT_TRUE(exists(dir_.file("uploads/NODE17.075")));
  EXPECT_TRUE(exists(dir_.file("inbound/NODE17.075")));
}

TEST_F(IntakeScenario, AgeWarningAndLateNotice) {
  put("master/NET5020.068", segment(kNet5020, 54), kNow - 20 * kDay);
  scenario::RunResult r = run({"-T"});
  EXPECT_EQ(r.status, 3) << r.console;
  EXPECT_TRUE(has(log(), "  DATE TIME - Network  5020 : Segment File Age Warning 20 days old\n"))
      << log();
  EXPECT_TRUE(messages().empty());

  r = run({"-LAT"});
  EXPECT_EQ(r.status, 3) << r.console;
  std::map<int, Msg> msgs = messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[2].subject, "Error Notification");
  EXPECT_EQ(msgs[2].dest_net, 5020);
  EXPECT_EQ(msgs[2].body,
            "Your segment is over 20 days old\rPlease Submit a new one as soon as possible.\r"
            "\r--End--\r\r");
}

// An inbound directory whose name a shell or the command interpreter would
// run, holding the member's archive and a received name with blanks and
// shell characters: the archiver gets each path as one argument and unpacks
// the archive, the odd name stays where it arrived, and nothing else runs.
// The Linux build unpacks with unzip, the Windows build with cabarc.exe.
TEST_F(IntakeScenario, ShellCharactersInTheInboundDirectoryRunNothing) {
  const scenario::Platform& p = scenario::platform();
  if (!p.windows && (!testutil::have_tool("zip") || !testutil::have_tool("unzip"))) {
    GTEST_SKIP() << "zip and unzip are not installed";
  }
  // No ';' and no blank: the control file would end the word there.
  const std::string inbound = "in&touch${IFS}PWNED&md,PWNED2&%PATH%^(x)`x`$(x)";
  fs::create_directory(dir_.file(inbound));
  std::string ctl = read_file(dir_.file("tolvar.ctl"));
  ctl.replace(ctl.find("MAILFILES inbound"), 17, "MAILFILES " + inbound);
  testutil::write_file(dir_.file("tolvar.ctl"), ctl);

  std::string bytes = segment(kNet5020);
  put("NET5020.075", bytes);
  std::string archive;
  if (p.windows) {
    testutil::write_file(dir_.file("compress.ctl"),
                         "ARCHIVER OTHER1\nEXTENSION C??\nADD cabarc -m mszip N %a %f\n"
                         "EXTRACT cabarc X %a %f\nIDENT 0,MSCF\nEND\n");
    archive = inbound + "/NET5020.C75";
    testutil::run_command("cd " + scenario::shell_quote(dir_.path()) + " && " + p.env + p.launcher +
                          "cabarc.exe N " + scenario::shell_quote(archive) +
                          " NET5020.075 >/dev/null 2>&1");
  } else {
    archive = inbound + "/NET5020.Z75";
    testutil::run_command("cd " + scenario::shell_quote(dir_.path()) + " && zip -j -q " +
                          scenario::shell_quote(archive) + " NET5020.075");
  }
  fs::remove(dir_.file("NET5020.075"));
  ASSERT_TRUE(exists(dir_.file(archive)));
  const std::string odd = "NET5020.075 & md PWNED3 ; touch PWNED4 %PATH% $(x)";
  put(inbound + "/" + odd, bytes);

  scenario::RunResult r = run({"-T"});
  EXPECT_EQ(r.status, 3) << r.console;
  EXPECT_EQ(read_file(dir_.file("update/NET5020.075")), bytes) << log();
  EXPECT_FALSE(exists(dir_.file(archive)));
  EXPECT_TRUE(exists(dir_.file(inbound + "/" + odd)));
  for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
    EXPECT_EQ(e.path().filename().string().rfind("PWNED", 0), std::string::npos)
        << e.path().string();
  }
}

// An archiver that exits with a code other than 0 has failed on both builds:
// the archive is kept and nothing is taken from it. (unzip fails on a file
// that is no archive; on Windows, where cabarc reports 0 whatever happened,
// the "archiver" is xcopy of a file that is not there, which exits with 4.)
TEST_F(IntakeScenario, ArchiveThatCannotBeUnpackedIsKept) {
  const scenario::Platform& p = scenario::platform();
  if (!p.windows && !testutil::have_tool("unzip")) {
    GTEST_SKIP() << "unzip is not installed";
  }
  std::string archive = "inbound/NET5020.Z75";
  if (p.windows) {
    testutil::write_file(dir_.file("compress.ctl"),
                         "ARCHIVER OTHER1\nEXTENSION C??\nADD cabarc -m mszip N %a %f\n"
                         "EXTRACT xcopy /Q /Y NOSUCH.FIL %f\nIDENT 0,MSCF\nEND\n");
    archive = "inbound/NET5020.C75";
  }
  put(archive, "no archive at all\r\n");
  scenario::RunResult r = run({"-T"});
  EXPECT_TRUE(has(r.console, "Unable to unpack " + archive + "\n")) << r.console;
  EXPECT_TRUE(
      has(log(), p.windows ? "archiver return value 1024\n" : "archiver return value 2304\n"))
      << log();
  EXPECT_EQ(read_file(dir_.file(archive)), "no archive at all\r\n");
  EXPECT_FALSE(exists(dir_.file("update/NET5020.075")));
}

// An archive that cannot be taken in stays as it arrived and is named on
// the console and in the log. What the member sent ends the test run at
// level 4; an archiver this side cannot start at all is fatal: level 5 for
// a test run, and a processing run compiles nothing and ends with 2.
TEST_F(IntakeScenario, ArchiveThatCannotBeTakenInRaisesTheLevel) {
  SKIP_ON_WINDOWS(kNoLinuxArchivers);
  if (!testutil::have_tool("zip") || !testutil::have_tool("unzip")) {
    GTEST_SKIP() << "zip and unzip are not installed";
  }
  const std::string fixture_ctl = read_file(dir_.file("compress.ctl"));
  struct Case {
    const char* what;
    const char* packed;  // the one file zipped into the archive, or null for plain bytes
    bool missing_archiver;
    int test_status;
    const char* line;  // on the console and in the log
  };
  const Case cases[] = {
      {"not an archive", nullptr, false, 4, "Unable to unpack inbound/HUB100.Z75\n"},
      {"a zip without the entry's issue", "README.TXT", false, 4,
       "Unable to unpack inbound/HUB100.Z75: it holds no file HUB100.?75\n"},
      {"the archiver is missing", "HUB100.075", true, 5, "Archiver not found - Check PATH.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* d : {"inbound", "update", "bad", "msgs", "pack"}) {
      fs::remove_all(dir_.file(d));
      fs::create_directory(dir_.file(d));
    }
    fs::remove(dir_.file("tolvar.log"));
    testutil::write_file(dir_.file("compress.ctl"),
                         c.missing_archiver
                             ? "ARCHIVER ZIP\nEXTENSION Z??\nADD zip -j -q %a %f\n"
                               "EXTRACT tolvar-no-such-unzip -o -qq %a -d %f\nIDENT 0,PK\nEND\n"
                             : fixture_ctl);
    if (c.packed != nullptr) {
      put(std::string("pack/") + c.packed, segment(kHub100));
      ASSERT_EQ(std::system(("cd " + scenario::shell_quote(dir_.path()) +
                             " && zip -j -q inbound/HUB100.Z75 pack/" + c.packed)
                                .c_str()),
                0);
    } else {
      put("inbound/HUB100.Z75", "no archive at all\r\n");
    }
    const std::string archive = read_file(dir_.file("inbound/HUB100.Z75"));

    scenario::RunResult r = run({"-T"});
    EXPECT_EQ(r.status, c.test_status) << r.console;
    EXPECT_TRUE(has(r.console, c.line)) << r.console;
    EXPECT_TRUE(has(log(), std::string("! DATE TIME - ") + c.line)) << log();
    EXPECT_TRUE(has(r.console, "Unable to unpack inbound/HUB100.Z75")) << r.console;
    EXPECT_EQ(files_in("inbound"), std::vector<std::string>{"HUB100.Z75"});
    EXPECT_EQ(read_file(dir_.file("inbound/HUB100.Z75")), archive);
    EXPECT_TRUE(files_in("update").empty());
    EXPECT_TRUE(files_in("bad").empty());

    if (c.missing_archiver) {
      put("master/NODE17.LST", segment(",17,Node_17,Place,Sysop,2-555-217,9600\r\n"));
      r = run({"-P"});
      EXPECT_EQ(r.status, 2) << r.console;
      EXPECT_TRUE(has(r.console, "Segment files not taken in - nothing compiled\n")) << r.console;
      EXPECT_FALSE(exists(dir_.file("master/REGION50.075")));
      EXPECT_EQ(read_file(dir_.file("inbound/HUB100.Z75")), archive);
      fs::remove(dir_.file("master/NODE17.LST"));
    }
  }
  testutil::write_file(dir_.file("compress.ctl"), fixture_ctl);
}

TEST_F(IntakeScenario, LinksAndShellCharactersInUploadsChangeNothing) {
  SKIP_ON_WINDOWS("under wine a symbolic link looks like the file it names");
  if (!testutil::have_tool("zip") || !testutil::have_tool("unzip")) {
    GTEST_SKIP() << "zip and unzip are not installed";
  }
  // A link in place of an issue, to a file the program must not take in.
  fs::create_directory(dir_.file("private"));
  put("private/secret", segment(kNet5020));
  fs::create_symlink("../private/secret", dir_.file("uploads/NET5020.075"));
  // An archive whose name a shell would run as a command.
  std::string hub = segment(kHub100);
  put("HUB100.075", hub);
  const std::string evil = "HUB100.Z75;touch PWNED;";
  ASSERT_EQ(std::system(("cd " + scenario::shell_quote(dir_.path()) + " && zip -j -q " +
                         scenario::shell_quote("uploads/" + evil) + " HUB100.075 && rm HUB100.075")
                            .c_str()),
            0);

  scenario::RunResult r = run({"-T"});
  EXPECT_EQ(r.status, 3) << r.console;
  EXPECT_FALSE(exists(dir_.file("PWNED")));
  EXPECT_FALSE(exists(dir_.file("uploads/PWNED")));
  // The link stays where it is and nothing was read through it.
  EXPECT_TRUE(fs::is_symlink(dir_.file("uploads/NET5020.075")));
  EXPECT_FALSE(exists(dir_.file("update/NET5020.075")));
  EXPECT_FALSE(exists(dir_.file("bad/NET5020.075")));
  EXPECT_TRUE(has(log(), "* DATE TIME - Skipping uploads/NET5020.075: not a regular file\n"))
      << log();
  // No archive of an issue has such a name: it stays where it arrived and
  // no archiver sees it.
  EXPECT_FALSE(exists(dir_.file("update/HUB100.075")));
  EXPECT_TRUE(exists(dir_.file("uploads/" + evil)));
  EXPECT_TRUE(has(log(), "* DATE TIME - Skipping uploads/" + evil +
                             ": not an archive of an issue or difference file\n"))
      << log();
  EXPECT_FALSE(has(log(), "Extracting Archive")) << log();
  for (const auto& m : messages()) {
    EXPECT_EQ(m.second.subject, "File Receipt") << m.second.body;
  }
}

// Mailers keep the sender's spelling. A received name matches the
// configured one, the archivers' letters and the D of a difference file
// without regard to case; what is filed keeps the configured spelling, under
// which the processing run finds it, while the console and the log name the
// file as it arrived. Of two received names that differ only in case the
// newest is taken and the other stays where it arrived, logged once.
TEST_F(IntakeScenario, ReceivedNamesInAnyCaseAreFiledUnderTheConfiguredSpelling) {
  const std::string hub_body = kHub100 + ",102,New_Node,Place,Sysop,2-555-202,9600\r\n";
  const std::string hub = segment(hub_body);
  const std::string older_hub = segment(kHub100);
  // A difference file from last week's stored HUB100.068 to `hub`.
  auto head = [](const std::string& issue) { return issue.substr(0, issue.find('\n') + 1); };
  const std::string diff = head(segment(kHub100, 68)) + "D1\r\nA1\r\n" + head(hub) +
                           "C2\r\nA1\r\n,102,New_Node,Place,Sysop,2-555-202,9600\r\n";
  const std::string rebuilt = hub.substr(0, hub.size() - 1);  // without the 0x1A mark
  // One that applies to an issue master/ does not hold (day 061).
  const std::string stray_diff = head(segment(kHub100, 61)) + "D1\r\nA1\r\n" + head(hub) + "C2\r\n";
  const std::string node17 = segment(",17,Node_17,Place,Sysop,2-555-217,9600\r\n");
  const std::string net = segment(kNet5020);
  const std::string skipped_upper =
      "* DATE TIME - Skipping inbound/HUB100.075: its name differs only in case from the newer "
      "inbound/hub100.075\n";

  struct Received {
    std::string path;
    std::string bytes;
    std::time_t when;
  };
  struct Case {
    const char* what;
    std::vector<Received> received;
    const char* archive = nullptr;  // zipped from the received file, which then goes
    std::vector<std::string> args = {"-T"};
    int status = 3;
    // Where every file ends: each path of the working directory that must
    // hold these bytes; and each receiving directory's whole contents.
    std::map<std::string, std::string> ends;
    std::vector<std::string> inbound;
    std::vector<std::string> uploads;
    std::vector<std::string> console;   // printed lines
    std::vector<std::string> logged;    // log lines, each exactly once
    std::vector<std::string> subjects;  // of the messages to members
    bool linux_only = false;            // zip, or two names a Windows directory cannot hold
  };
  const Case cases[] = {
      {"lower-case issue in MailFiles",
       {{"inbound/hub100.075", hub, kNow - 3600}},
       nullptr,
       {"-T"},
       3,
       {{"update/HUB100.075", hub}},
       {},
       {},
       {"Processing Hub      100   -- file inbound/hub100.075\n"
        "Moving inbound/hub100.075 to update/\n"},
       {"* DATE TIME - Moving inbound/hub100.075 to update/\n"},
       {"File Receipt"}},
      {"lower-case archive holding a lower-case issue",
       {{"net5020.075", net, kNow - 3600}},
       "inbound/net5020.z75",
       {"-T"},
       3,
       {{"update/NET5020.075", net}},
       {},
       {},
       {"Processing Network  5020  -- file inbound/net5020.075\n"},
       {"* DATE TIME - Extracting Archive inbound/net5020.z75\n"},
       {"File Receipt"},
       true},
      {"lower-case difference file in Uploads",
       {{"uploads/hub100.d75", diff, kNow - 3600}},
       nullptr,
       {"-T"},
       3,
       {{"update/HUB100.075", rebuilt}},
       {},
       {},
       {},
       {"* DATE TIME - Applied Diff sucessful!\n"},
       {"File Receipt", "Info"}},
      {"lower-case difference file that applies to no stored issue",
       {{"uploads/hub100.d75", stray_diff, kNow - 3600}},
       nullptr,
       {"-T"},
       3,
       {{"bad/HUB100.D75", stray_diff}},
       {},
       {},
       {},
       {"  DATE TIME - Can not find segment <master/HUB100.061> to apply diff to\n"},
       {}},
      {"lower-case explicit name in Uploads",
       {{"uploads/node17.lst", node17, kNow - 3600}},
       nullptr,
       {"-T"},
       3,
       {{"update/NODE17.LST", node17}},
       {},
       {},
       {"Processing Node     17    -- file uploads/node17.lst\n"},
       {},
       {"File Receipt"}},
      // A processing run and the test run after it: two intake passes, and
      // the compilation in between reads what the first one filed.
      {"two names differing in case, the lower-case one newer",
       {{"inbound/HUB100.075", older_hub, kNow - 7200},
        {"inbound/hub100.075", hub, kNow - 3600},
        {"master/NODE17.LST", node17, kNow - 7 * kDay}},
       nullptr,
       {"-P", "-T"},
       0,
       {{"master/HUB100.075", hub}, {"inbound/HUB100.075", older_hub}},
       {"HUB100.075"},
       {},
       {"Moving inbound/hub100.075 to update/\n"},
       {skipped_upper},
       {"File Receipt"},
       true},
      {"two names differing in case, the configured one newer",
       {{"inbound/HUB100.075", hub, kNow - 3600}, {"inbound/hub100.075", older_hub, kNow - 7200}},
       nullptr,
       {"-T"},
       3,
       {{"update/HUB100.075", hub}, {"inbound/hub100.075", older_hub}},
       {"hub100.075"},
       {},
       {"Moving inbound/HUB100.075 to update/\n"},
       {"* DATE TIME - Skipping inbound/hub100.075: its name differs only in case from the "
        "newer inbound/HUB100.075\n"},
       {"File Receipt"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.linux_only && scenario::platform().windows) {
      continue;
    }
    if (c.archive != nullptr && (!testutil::have_tool("zip") || !testutil::have_tool("unzip"))) {
      continue;
    }
    restage();
    for (const Received& f : c.received) {
      put(f.path, f.bytes, f.when);
    }
    if (c.archive != nullptr) {
      const std::string& member = c.received[0].path;
      ASSERT_EQ(std::system(("cd " + scenario::shell_quote(dir_.path()) + " && zip -j -q " +
                             c.archive + " " + member + " && rm " + member)
                                .c_str()),
                0);
    }
    scenario::RunResult r = run(c.args);
    std::string l = log();
    EXPECT_EQ(r.status, c.status) << r.console;
    for (const auto& [path, bytes] : c.ends) {
      EXPECT_EQ(read_file(dir_.file(path)), bytes) << path << "\n" << l;
    }
    EXPECT_EQ(files_in("inbound"), c.inbound);
    EXPECT_EQ(files_in("uploads"), c.uploads);
    for (const std::string& line : c.console) {
      EXPECT_TRUE(has(r.console, line)) << line << "\n" << r.console;
    }
    for (const std::string& line : c.logged) {
      size_t at = l.find(line);
      EXPECT_NE(at, std::string::npos) << line << "\n" << l;
      EXPECT_EQ(l.find(line, at + 1), std::string::npos) << "more than once: " << line;
    }
    // Nothing is filed under the sender's spelling.
    for (const char* d : {"update", "bad", "master"}) {
      for (const std::string& name : files_in(d)) {
        EXPECT_EQ(name.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos)
            << d << "/" << name;
      }
    }
    std::vector<std::string> subjects;
    for (const auto& m : messages()) {
      if (m.second.to != "Region Coordinator") {  // not the report to the coordinator himself
        subjects.push_back(m.second.subject);
      }
    }
    EXPECT_EQ(subjects, c.subjects);
  }
}

TEST_F(IntakeScenario, CopynewMovesUpdateToMasterAndReports) {
  // The body names the files with the separator of the build; compared in
  // the Linux form.
  put("update/NET5020.075", segment(kNet5020));
  put("update/NODE17.LST", segment(",17,Node_17,Place,Sysop,2-555-217,9600\r\n"));
  scenario::RunResult r = run({"-P"});
  EXPECT_TRUE(exists(dir_.file("master/NET5020.075")));
  EXPECT_TRUE(exists(dir_.file("master/NODE17.LST")));
  EXPECT_FALSE(exists(dir_.file("update/NET5020.075")));
  std::map<int, Msg> msgs = messages();
  bool found = false;
  for (const auto& m : msgs) {
    if (m.second.subject == "Segment Receive Notification") {
      found = true;
      EXPECT_EQ(m.second.to, "Region Coordinator");
      EXPECT_EQ(scenario::as_linux(m.second.body),
                "\rFiles received since last process run:\r\r"
                "update/NET5020.075\r\r"
                "update/NODE17.LST\r\r"
                "\r--End--\r\r");
    }
  }
  EXPECT_TRUE(found) << r.console;
}

TEST_F(IntakeScenario, CopynewWithNothingWaiting) {
  scenario::RunResult r = run({"-P"});
  std::map<int, Msg> msgs = messages();
  bool found = false;
  for (const auto& m : msgs) {
    if (m.second.subject == "Segment Receive Notification") {
      found = true;
      EXPECT_EQ(m.second.body,
                "\rFiles received since last process run:\r\r"
                "\rNONE\r\r"
                "\r--End--\r\r");
    }
  }
  EXPECT_TRUE(found) << r.console;
}

// ---- The processing run's level against the passes after it -------------------

// A processing run whose compilation fails: NODE17.LST is missing from
// master/, which is fatal for the compilation.
class FailedProcessingScenario : public IntakeScenario {
 protected:
  void SetUp() override {
    IntakeScenario::SetUp();
    if (IsSkipped()) {
      return;
    }
    previous_ = segment("Region,50,Previous_Region,Place,Own_Sysop,2-555-100,9600,CM\r\n", 75);
    put("master/REGION50.075", previous_);
  }
  std::string previous_;
};

TEST_F(FailedProcessingScenario, IntakeTestAfterwardsKeepsTheFailure) {
  put("inbound/NET5020.075", segment(kNet5020));
  scenario::RunResult r = run({"-P", "-T"});
  EXPECT_EQ(r.status, 2) << r.console;
  EXPECT_TRUE(has(r.console, "ERRORLEVEL 2 Process mode - one or more fatal errors encountered\n"))
      << r.console;
  EXPECT_EQ(read_file(dir_.file("master/REGION50.075")), previous_);
  // The new issue was taken in and moved on before the compilation.
  EXPECT_TRUE(exists(dir_.file("master/NET5020.075")));
}

TEST_F(FailedProcessingScenario, PreviousIssueIsPutBackBeforeTheMerge) {
  std::string nodelist = segment(
      "Zone,2,Zone_Two,Place,Sysop,2-555-1,9600,CM\r\n"
      "Region,50,Old_Region,Place,Sysop,2-555-50,9600,CM\r\n"
      "Host,5020,Old_Net,Place,Sysop,2-555-5020,9600,CM\r\n"
      "Region,51,Next_Region,Place,Sysop,2-555-51,9600,CM\r\n",
      68);
  put("NODELIST.068", nodelist);
  scenario::RunResult r = run({"-P", "-M=NODELIST"});
  EXPECT_EQ(r.status, 2) << r.console;
  EXPECT_EQ(read_file(dir_.file("master/REGION50.075")), previous_);
  std::string merged = read_file(dir_.file("NODELIST.999"));
  EXPECT_TRUE(has(merged, "Region,50,Previous_Region,")) << merged;
  EXPECT_FALSE(has(merged, "Own_Region")) << merged;
  EXPECT_TRUE(has(merged, "Region,51,Next_Region,")) << merged;

  // Once the missing segment is there, the new issue is merged.
  put("master/NODE17.LST", segment(",17,Node_17,Place,Sysop,2-555-217,9600\r\n"));
  r = run({"-P", "-M=NODELIST"});
  EXPECT_EQ(r.status, 0) << r.console;
  merged = read_file(dir_.file("NODELIST.999"));
  EXPECT_TRUE(has(merged, "Region,50,Own_Region,")) << merged;
  EXPECT_TRUE(has(merged, ",17,Node_17,")) << merged;
}
}  // namespace
