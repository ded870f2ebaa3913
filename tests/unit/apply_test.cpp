#include "diff/apply.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../faults/fault_plan.h"
#include "../apply_setup.h"
#include "../file_formats.h"
#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "diff/diff.h"
#include "log/logdef.h"
#include "platform/doslinux.h"
#include "segment/intake.h"

namespace {

using testutil::exists;
using testutil::read_file;
using testutil::write_file;

// A compiled issue of day `day`: the header, `lines` with CR LF, the 0x1A
// mark, and the CRC in the header (00000 when `crc` is false).
std::string issue(int day, const std::vector<std::string>& lines, bool crc = true) {
  std::string body;
  for (const std::string& l : lines) {
    body += l + "\r\n";
  }
  body += '\x1a';
  std::string head =
      strfmt(";A Moscow_Net Nodelist for Friday -- Day number %.3d : 00000\r\n", day);
  std::string bytes = head + body;
  if (crc) {
    bytes.replace(head.size() - 7, 5, strfmt("%.5u", testutil::crc_after_header(bytes)));
  }
  return bytes;
}

std::string to_lf(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c != '\r') {
      out += c;
    }
  }
  return out;
}

std::string without_eof(std::string bytes) {
  if (!bytes.empty() && bytes.back() == '\x1a') {
    bytes.pop_back();
  }
  return bytes;
}

const std::vector<std::string> kOld = {
    ";S Copyright line",
    "Host,5020,Moscow_Net,Moscow,Hal_Moscow,7-495-5020,9600,CM",
    ",1,Node_1,Moscow,Ann_Node,7-495-5021,9600",
    ",2,Node_2,Moscow,Bob_Node,7-495-5022,9600",
    "Hub,100,Hub_100,Moscow,Hub_Hundred,7-495-5100,9600,CM",
    ",101,Node_101,Moscow,Cat_Node,7-495-5101,9600",
    ",102,Node_102,Moscow,Dan_Node,7-495-5102,9600",
    ",103,Node_103,Moscow,Eve_Node,7-495-5103,9600",
};
const std::vector<std::string> kNew = {
    ";S Copyright line",
    "Host,5020,Moscow_Net,Moscow,Hal_Moscow,7-495-5020,9600,CM,V34",
    ",1,Node_1,Moscow,Ann_Node,7-495-5021,9600",
    "Hub,100,Hub_100,Moscow,Hub_Hundred,7-495-5100,9600,CM",
    ",101,Node_101,Moscow,Cat_Node,7-495-5101,9600",
    ",103,Node_103,Moscow,Eve_Node,7-495-5103,9600",
    ",104,Node_104,Moscow,Fay_Node,7-495-5104,9600",
};

class ApplyTest : public testutil::RunDirTest {
 protected:
  ApplyTest() : RunDirTest(testutil::at(2025, 2, 19, 10, 0, 0)) {}
  void SetUp() override {
    RunDirTest::SetUp();
    testutil::configure_net5020_entry([this](const std::string& name) { return subdir(name); });
  }
  // apply_received_diff of the entry, staging in "stage" beside the difference file.
  short apply(const std::string& name = "NET5020", AppliedDiff* applied = nullptr) {
    AppliedDiff unused;
    return apply_received_diff(name, 1, "stage", applied != nullptr ? applied : &unused);
  }
  // The texts of every stored message in Messages, run together.
  std::string messages() {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(cfg.Messages)) {
      all += read_file(e.path().string());
    }
    return all;
  }
  // The difference file create_diff makes from day 045 to day 052.
  std::string made_diff(const std::string& oldbytes, const std::string& newbytes) {
    std::string out = subdir("out");
    write_file(out + "NET5020.045", oldbytes);
    write_file(out + "NET5020.052", newbytes);
    std::string saved = cfg.OutFile;
    cfg.OutFile = out + "NET5020.052";
    EXPECT_EQ(create_diff(out + "NET5020.D52"), 0);
    cfg.OutFile = saved;
    return read_file(out + "NET5020.D52");
  }
};

TEST_F(ApplyTest, DiffFromCreateDiffRebuildsTheSameBytes) {
  struct Case {
    const char* name;
    bool lf;          // the difference file's line ends made LF only
    bool in_uploads;  // sent to Uploads instead of MailFiles
  };
  static const Case kCases[] = {
      {"CR LF in MailFiles", false, false},
      {"LF in MailFiles", true, false},
      {"CR LF in Uploads", false, true},
  };
  std::string oldbytes = issue(45, kOld);
  std::string newbytes = issue(52, kNew);
  std::string diff = made_diff(oldbytes, newbytes);
  ASSERT_FALSE(diff.empty());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    write_file(cfg.Master + "NET5020.045", oldbytes);
    std::string sent = (c.in_uploads ? cfg.Uploads : cfg.MailFiles) + "NET5020.D52";
    write_file(sent, c.lf ? to_lf(diff) : diff);

    AppliedDiff applied;
    EXPECT_EQ(apply("NET5020", &applied), 0);

    // Staged beside the difference file, which stays for the intake to
    // consume once the rebuilt issue is taken in; nothing in Update yet,
    // and no notice.
    std::string stage = (c.in_uploads ? cfg.Uploads : cfg.MailFiles) + "stage";
    EXPECT_EQ(applied.diff, sent);
    EXPECT_EQ(applied.rebuilt, stage + kPathSep + "NET5020.052");
    EXPECT_EQ(read_file(applied.rebuilt), without_eof(newbytes));
    EXPECT_TRUE(exists(sent));
    EXPECT_EQ(read_file(cfg.Master + "NET5020.045"), oldbytes);
    EXPECT_FALSE(exists(stage + "/tvapply.tmp"));
    EXPECT_TRUE(std::filesystem::is_empty(cfg.Update));
    EXPECT_TRUE(std::filesystem::is_empty(cfg.Messages));
    std::filesystem::remove_all(stage);
    std::filesystem::remove(sent);
  }
}

// A hand-made difference file: "Down" in command position is D with no
// count and drops nothing, a lower-case line is no command, and a header
// field of 00000 switches the CRC test off.
TEST_F(ApplyTest, CommandsOfAHandMadeDiff) {
  write_file(cfg.Master + "NET5020.005",
             ";A Fri -- Day number 005 : 00000\r\none\r\ntwo\r\nthree\r\n\x1a");
  write_file(cfg.MailFiles + "NET5020.D12",
             ";A Fri -- Day number 005 : 00000\r\nD1\r\nA1\r\n"
             ";A Fri -- Day number 012 : 00000\r\nC1\r\nDown\r\nc5\r\nD1\r\nA1\r\nnew\r\nC1\r\n");
  AppliedDiff applied;
  EXPECT_EQ(apply("NET5020", &applied), 0);
  EXPECT_EQ(read_file(applied.rebuilt),
            ";A Fri -- Day number 012 : 00000\r\none\r\nnew\r\nthree\r\n");
}

TEST(DiffLineTest, DayNumbersAndCommands) {
  struct DayCase {
    const char* line;
    int day;
  };
  static const DayCase kDays[] = {
      {";A Friday -- Day number 052 : 12345\r\n", 52},
      {";A Friday -- Day number 052 : 12345\n", 52},
      {";A Friday -- Day number 005 : 12345", 5},
      {";A no day here : 12345\r\n", 0},
      {"045 : 12345\r\n", 45},
      {"45 : 12345\r\n", -1},
      {"C3\r\n", -1},
      {"", -1},
  };
  for (const DayCase& c : kDays) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(header_day_number(c.line), c.day);
  }
  struct CmdCase {
    const char* line;
    char op;
    int count;
  };
  static const CmdCase kCmds[] = {
      {"A12\r\n", 'A', 12},     {"C3", 'C', 3},      {"D\r\n", 'D', 0},
      {"Down,5,x\r\n", 'D', 0}, {"a5\r\n", 0, 0},    {";A x\r\n", 0, 0},
      {"D-4\r\n", 'D', 0},      {"A 7\r\n", 'A', 7}, {"C99999999999\r\n", 'C', 2147483647},
  };
  for (const CmdCase& c : kCmds) {
    SCOPED_TRACE(c.line);
    DiffCommand cmd = parse_diff_command(c.line);
    EXPECT_EQ(cmd.op, c.op);
    EXPECT_EQ(cmd.count, c.count);
  }
}

// ---- Failures -------------------------------------------------------------

const char* const kStored045 = ";A Fri -- Day number 045 : 00000\r\none\r\ntwo\r\nthree\r\n\x1a";
// Applied to kStored045 this gives ";A ... 052 : 00000 / one / new / three".
const char* const kGoodDiff =
    ";A Fri -- Day number 045 : 00000\r\nD1\r\nA1\r\n;A Fri -- Day number 052 : 00000\r\n"
    "C1\r\nD1\r\nA1\r\nnew\r\nC1\r\n";

enum class Where { kMail, kBad, kGone };

TEST_F(ApplyTest, FailureCases) {
  struct Case {
    const char* name;
    const char* diff;    // the difference file sent to MailFiles
    const char* stored;  // master/NET5020.045, or null for none
    const char* logged;  // a log line the failure writes
    Where diff_ends;
  };
  static const Case kCases[] = {
      {"no stored issue for the old day", kGoodDiff, nullptr,
       "  19-Feb-2025 10:00:00 - Can not find segment <%smaster/NET5020.045> to apply diff to",
       Where::kBad},
      {"no new day number",
       ";A Fri -- Day number 045 : 00000\r\nD1\r\nA1\r\n;A no day number here : 00000\r\nC3\r\n",
       kStored045, "  19-Feb-2025 10:00:00 - Can not figure new segment name from diff file",
       Where::kBad},
      {"new day number past the year's last day",
       ";A Fri -- Day number 045 : 00000\r\nD1\r\nA1\r\n;A Fri -- Day number 999 : 00000\r\nC3\r\n",
       kStored045, "  19-Feb-2025 10:00:00 - Can not figure new segment name from diff file",
       Where::kBad},
      {"header lines too short", ";A 45\r\nD1\r\nA1\r\n;A 52\r\nC3\r\n", kStored045,
       "  19-Feb-2025 10:00:00 - Can not figure new segment name from diff file", Where::kBad},
      {"new header too short", ";A Fri -- Day number 045 : 00000\r\nD1\r\nA1\r\n:00000\r\n",
       kStored045, "  19-Feb-2025 10:00:00 - Can not figure new segment name from diff file",
       Where::kBad},
      {"cut short inside an A run",
       ";A Fri -- Day number 045 : 00000\r\nD1\r\nA1\r\n;A Fri -- Day number 052 : 00000\r\n"
       "C1\r\nD1\r\nA3\r\nnew\r\n",
       kStored045, "* 19-Feb-2025 10:00:00 - Moved Diff to BadFiles ", Where::kBad},
      {"stored issue ends inside a C run",
       ";A Fri -- Day number 045 : 00000\r\nD1\r\nA1\r\n;A Fri -- Day number 052 : 00000\r\n"
       "C9\r\n",
       kStored045, "* 19-Feb-2025 10:00:00 - Apply Diff Failed! \n", Where::kBad},
      {"rebuilt issue fails its CRC",
       ";A Fri -- Day number 045 : 00000\r\nD1\r\nA1\r\n;A Fri -- Day number 052 : 12345\r\n"
       "C1\r\nD1\r\nA1\r\nnew\r\nC1\r\n",
       kStored045, "* 19-Feb-2025 10:00:00 - Apply Diff Failed! CRC invalid", Where::kBad},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    closelog();
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove_all(e.path());
    }
    for (const char* sub : {"master", "mail", "uploads", "update", "bad", "msgs"}) {
      subdir(sub);
    }
    ASSERT_EQ(openlog(), 0);
    // An issue of the rebuilt name already waiting in Update is never lost.
    write_file(cfg.Update + "NET5020.052", "waiting\r\n");
    if (c.stored != nullptr) {
      write_file(cfg.Master + "NET5020.045", c.stored);
    }
    write_file(cfg.MailFiles + "NET5020.D52", c.diff);

    EXPECT_EQ(apply(), 1);

    EXPECT_NE(log().find(strfmt(c.logged, (dir_.path() + "/").c_str())), std::string::npos)
        << log();
    EXPECT_EQ(exists(cfg.MailFiles + "NET5020.D52"), c.diff_ends == Where::kMail);
    EXPECT_EQ(exists(cfg.BadFiles + "NET5020.D52"), c.diff_ends == Where::kBad);
    if (c.diff_ends == Where::kBad) {
      EXPECT_EQ(read_file(cfg.BadFiles + "NET5020.D52"), c.diff);
    }
    EXPECT_EQ(read_file(cfg.Update + "NET5020.052"), "waiting\r\n");
    EXPECT_FALSE(exists(cfg.MailFiles + "stage"));
    EXPECT_TRUE(std::filesystem::is_empty(cfg.Messages)) << "ERRORS is not active";
  }
}

// The application itself only rebuilds: whatever the outcome, the
// difference file stays where it arrived, nothing goes to BadFiles or
// Update and no member is told, even with ERRORS active. Filing and telling
// are the intake's.
TEST_F(ApplyTest, ApplicationFilesAndTellsNothing) {
  cfg.mnotify[1].active = 'Y';
  struct Case {
    const char* name;
    const char* diff;
    ApplyOutcome outcome;
  };
  static const Case kCases[] = {
      {"applied", kGoodDiff, ApplyOutcome::kApplied},
      {"no new day number",
       ";A Fri -- Day number 045 : 00000\r\nD1\r\nA1\r\n;A no day number here : 00000\r\nC3\r\n",
       ApplyOutcome::kNotApplicable},
      {"stored issue ends inside a C run",
       ";A Fri -- Day number 045 : 00000\r\nD1\r\nA1\r\n;A Fri -- Day number 052 : 00000\r\n"
       "C9\r\n",
       ApplyOutcome::kTruncated},
      {"rebuilt issue fails its CRC",
       ";A Fri -- Day number 045 : 00000\r\nD1\r\nA1\r\n;A Fri -- Day number 052 : 12345\r\n"
       "C1\r\nD1\r\nA1\r\nnew\r\nC1\r\n",
       ApplyOutcome::kCrcInvalid},
  };
  write_file(cfg.Master + "NET5020.045", kStored045);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(cfg.MailFiles + "stage");
    const std::string diffname = cfg.MailFiles + "NET5020.D52";
    write_file(diffname, c.diff);
    TextLines diff;
    ASSERT_TRUE(diff.open(diffname));
    std::string rebuilt;
    ApplyRequest req;
    req.diff = &diff;
    req.diffname = diffname;
    req.store = cfg.Master;
    req.segment = "NET5020";
    req.stage = "stage";
    EXPECT_EQ(apply_diff(req, &rebuilt), c.outcome);
    EXPECT_EQ(read_file(diffname), c.diff);
    EXPECT_TRUE(std::filesystem::is_empty(cfg.BadFiles));
    EXPECT_TRUE(std::filesystem::is_empty(cfg.Update));
    EXPECT_TRUE(std::filesystem::is_empty(cfg.Messages));
    EXPECT_EQ(exists(cfg.MailFiles + "stage"), c.outcome == ApplyOutcome::kApplied);
    if (c.outcome == ApplyOutcome::kApplied) {
      EXPECT_EQ(rebuilt, cfg.MailFiles + "stage" + kPathSep + "NET5020.052");
      EXPECT_TRUE(exists(rebuilt));
    }
  }
}

TEST_F(ApplyTest, CrcFailureNoticeWhenErrorsIsActive) {
  cfg.mnotify[1].active = 'Y';
  write_file(cfg.Master + "NET5020.045", kStored045);
  write_file(cfg.MailFiles + "NET5020.D52",
             ";A Fri -- Day number 045 : 00000\r\nD1\r\nA1\r\n;A Fri -- Day number 052 : 12345\r\n"
             "C3\r\n");
  const std::string sent = read_file(cfg.MailFiles + "NET5020.D52");
  {
    // Not told while the file cannot be filed: it stays, to be tried again.
    testutil::ScopedImmutable blocked(cfg.BadFiles);
    if (!blocked.ok()) {
      GTEST_SKIP() << "chattr +i is not available";
    }
    EXPECT_EQ(apply(), 2);
  }
  EXPECT_EQ(read_file(cfg.MailFiles + "NET5020.D52"), sent);
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(log().find("Moved Diff to BadFiles"), std::string::npos) << log();

  EXPECT_EQ(apply(), 1);
  std::string msg = messages();
  EXPECT_NE(msg.find("Apply Diff Failed! CRC invalid!"), std::string::npos);
  EXPECT_NE(msg.find("\rFile not processed! \r\r---\r"), std::string::npos);
  EXPECT_EQ(read_file(cfg.BadFiles + "NET5020.D52"), sent);
}

TEST_F(ApplyTest, NothingToApply) {
  // An explicit name is refused before any search.
  write_file(cfg.MailFiles + "NET5020.D52", kGoodDiff);
  EXPECT_EQ(apply("NET5020.LST"), 1);
  EXPECT_NE(log().find("Can not apply Diff with explicit file name"), std::string::npos);
  EXPECT_TRUE(exists(cfg.MailFiles + "NET5020.D52"));

  // No difference file anywhere: nothing logged.
  std::filesystem::remove(cfg.MailFiles + "NET5020.D52");
  std::string before = log();
  EXPECT_EQ(apply(), 1);
  EXPECT_EQ(log(), before);

  // Receiving directories that are not configured are not searched: the
  // working directory is not a stand-in for them.
  write_file(dir_.file("NET5020.D52"), kGoodDiff);
  write_file(cfg.Master + "NET5020.045", kStored045);
  cfg.MailFiles.clear();
  cfg.Uploads.clear();
  EXPECT_EQ(apply(), 1);
  EXPECT_TRUE(exists(dir_.file("NET5020.D52")));
  EXPECT_FALSE(exists(dir_.file("stage")));
}

// A symbolic link planted in a receiving directory is never followed.
TEST_F(ApplyTest, SymlinkIsNotADiffFile) {
  SKIP_ON_WINDOWS_BUILD("it plants a symbolic link, which wine's file system cannot make");
  write_file(cfg.Master + "NET5020.045", kStored045);
  write_file(dir_.file("elsewhere"), kGoodDiff);
  std::filesystem::create_symlink(dir_.file("elsewhere"), cfg.MailFiles + "NET5020.D52");
  EXPECT_EQ(apply(), 1);
  EXPECT_NE(log().find("No Diff to process for " + cfg.MailFiles + "NET5020.D52"),
            std::string::npos);
  EXPECT_FALSE(exists(cfg.MailFiles + "stage"));
  EXPECT_EQ(read_file(dir_.file("elsewhere")), kGoodDiff);

  // A real one in Uploads is still taken.
  write_file(cfg.Uploads + "NET5020.D52", kGoodDiff);
  EXPECT_EQ(apply(), 0);
  EXPECT_TRUE(exists(cfg.Uploads + "stage/NET5020.052"));
}

// A stored issue that is there but cannot be read is no fault of the
// member's: the difference file stays where it arrived instead of going to
// BadFiles as for a missing issue, and the result says the application
// failed. The failure plan is aimed at the opening of the stored issue.
TEST_F(ApplyTest, UnreadableStoredIssueKeepsTheDiffOutOfBadFiles) {
  const std::string stored = cfg.Master + "NET5020.045";
  write_file(stored, kStored045);
  write_file(cfg.MailFiles + "NET5020.D52", kGoodDiff);
  short result = -1;
  for (long n = 1; result == -1; ++n) {
    fault_plan_set(n);
    short r = apply();
    std::string failed = fault_plan_failed_call();
    fault_plan_clear();
    ASSERT_FALSE(failed.empty()) << "the stored issue was never opened";
    ASSERT_EQ(r, 2) << failed << " failed, which leaves the difference file where it arrived";
    if (failed == "open " + stored) {
      result = r;
    }
  }
  EXPECT_NE(log().find("Can not read segment <" + stored + "> to apply diff to"), std::string::npos)
      << log();
  EXPECT_EQ(read_file(cfg.MailFiles + "NET5020.D52"), kGoodDiff);
  EXPECT_TRUE(std::filesystem::is_empty(cfg.BadFiles));
  EXPECT_FALSE(exists(cfg.MailFiles + "stage"));
}

// When the rebuilt issue cannot be created the difference file stays where
// it arrived.
TEST_F(ApplyTest, UncreatableRebuiltIssueKeepsTheDiff) {
  write_file(cfg.Master + "NET5020.045", kStored045);
  write_file(cfg.MailFiles + "NET5020.D52", kGoodDiff);
  write_file(cfg.MailFiles + "stage", "a file where the staging directory would be");
  EXPECT_EQ(apply(), 2);
  EXPECT_NE(log().find("* 19-Feb-2025 10:00:00 - Apply Diff Failed! \n"), std::string::npos);
  EXPECT_EQ(read_file(cfg.MailFiles + "NET5020.D52"), kGoodDiff);
}

}  // namespace
