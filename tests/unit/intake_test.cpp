// The intake pass in-process: where a new issue is looked for (and where it
// is not), the choice among received issues, filing into exactly one place,
// and copynew.
#include "segment/intake.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../faults/fault_plan.h"
#include "../intake_setup.h"
#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "compress/compress.h"
#include "core/records.h"
#include "core/runend.h"
#include "core/textstr.h"
#include "diff/crc2.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/segment.h"

namespace {

namespace fs = std::filesystem;
using testutil::exists;
using testutil::read_file;

// Thursday 14 March 2024 09:00:00 UTC; the coming Friday is day 075.
constexpr std::time_t kNow = 1710406800;
constexpr std::time_t kDay = 24 * 60 * 60;

const std::string kHead068 = ";A Test -- Day number 068 : 00000\r\n";
const std::string kHead075 = ";A Test -- Day number 075 : 00000\r\n";
const char kNetBody[] =
    "Host,5020,Central_Net,Place,Sysop,2-555-100,9600,CM\r\n"
    ",1,Node_One,Place,Sysop,2-555-101,9600,CM\r\n";

class IntakeTest : public testutil::RunDirTest {
 protected:
  IntakeTest() : RunDirTest(kNow) {}
  void SetUp() override {
    RunDirTest::SetUp();
    testutil::configure_region50_intake();
    cfg.DispPVT = 6;
  }

  // A segment with the right CRC in its header.
  static std::string issue(const std::string& name, const std::string& body = kNetBody) {
    return stamped(name, kHead075, body);
  }
  // Writes `head` and `body` and puts the CRC into the header.
  static std::string stamped(const std::string& name, const std::string& head,
                             const std::string& body) {
    testutil::write_file(name, head + body);
    add_crc(getcrc(name, static_cast<long>(head.size()) - 1), name);
    return read_file(name);
  }
  static void stamp(const std::string& name, std::time_t when) { set_file_mtime(name, when); }

  short run_intake() {
    testing::internal::CaptureStdout();
    short r = process_new();
    testing::internal::GetCapturedStdout();
    return r;
  }
};

TEST_F(IntakeTest, NewestReceivedIssuePassesOverLinksAndOddNames) {
  SKIP_ON_WINDOWS_BUILD("it plants a symbolic link, which wine's file system cannot make");
  issue("uploads/NET5020.074");
  stamp("uploads/NET5020.074", kNow - 2 * kDay);
  issue("elsewhere");
  fs::create_symlink("../elsewhere", "uploads/NET5020.075");
  fs::create_directory("uploads/NET5020.076");
  issue("uploads/NET5020.D75");  // a difference file is no issue
  issue("uploads/NET5020.400");  // no day number
  EXPECT_EQ(newest_received_issue("uploads/", "NET5020"), "uploads/NET5020.074");
  EXPECT_EQ(newest_received_issue("inbound/", "NET5020"), "");
  std::string l = log();
  EXPECT_NE(l.find("Skipping uploads/NET5020.075: not a regular file"), std::string::npos) << l;
  EXPECT_NE(l.find("Skipping uploads/NET5020.076: not a regular file"), std::string::npos) << l;
}

TEST_F(IntakeTest, NewestReceivedIssueIsTheLatestDayThenTheHigherNumber) {
  issue("inbound/NET5020.068");
  issue("inbound/NET5020.075");
  issue("inbound/NET5020.005");
  stamp("inbound/NET5020.068", kNow - 7 * kDay);
  stamp("inbound/NET5020.075", kNow - 3600);
  stamp("inbound/NET5020.005", kNow - 7200);
  EXPECT_EQ(newest_received_issue("inbound/", "NET5020"), "inbound/NET5020.075");
}

TEST_F(IntakeTest, MailFilesComesBeforeUploads) {
  issue("inbound/NET5020.075");
  issue("uploads/NET5020.075");
  EXPECT_EQ(find_received_issue(1), "inbound/NET5020.075");
  fs::remove("inbound/NET5020.075");
  EXPECT_EQ(find_received_issue(1), "uploads/NET5020.075");
}

TEST_F(IntakeTest, UnconfiguredDirectoriesAreNotSearched) {
  // Issues in the working directory must not be taken for received ones.
  issue("NET5020.075");
  issue("NODE17.LST", ",17,Node,Place,Sysop,2-555-117,9600\r\n");
  cfg.segfile[2] = SEGFILE{"NODE17.LST", 0, 2, 50, 17, "", ""};
  cfg.sfilecnt = 2;
  cfg.MailFiles.clear();
  cfg.Uploads.clear();
  EXPECT_EQ(find_received_issue(1), "");
  EXPECT_EQ(find_received_issue(2), "");
  EXPECT_EQ(run_intake(), 0);
  EXPECT_TRUE(exists("NET5020.075"));
  EXPECT_TRUE(exists("NODE17.LST"));
  EXPECT_TRUE(fs::is_empty("update"));
}

TEST_F(IntakeTest, ExplicitNameIsLookedForUnderThatName) {
  SKIP_ON_WINDOWS_BUILD("it plants a symbolic link, which wine's file system cannot make");
  cfg.segfile[1] = SEGFILE{"NODE17.LST", 0, 2, 50, 17, "", ""};
  issue("inbound/NODE17.075", ",17,Node,Place,Sysop,2-555-117,9600\r\n");
  issue("uploads/NODE17.076", ",17,Node,Place,Sysop,2-555-117,9600\r\n");
  EXPECT_EQ(find_received_issue(1), "");
  issue("uploads/NODE17.LST", ",17,Node,Place,Sysop,2-555-117,9600\r\n");
  EXPECT_EQ(find_received_issue(1), "uploads/NODE17.LST");
  fs::remove("uploads/NODE17.LST");
  fs::create_symlink("../inbound/NODE17.075", "uploads/NODE17.LST");
  EXPECT_EQ(find_received_issue(1), "");
}

TEST_F(IntakeTest, EveryReceivedFileEndsInOnePlace) {
  struct Case {
    const char* what;
    std::string body;
    bool break_crc;
    const char* ends_in;  // directory the file ends in
    short result;
  };
  const Case cases[] = {
      {"clean", kNetBody, false, "update/", 0},
      {"line in error",
       "Host,5020,Central_Net,Place,Sysop,2-555-100,9600,CM\r\n"
       ",1,Node_One,Place,Sysop,2-555-101,1200,CM\r\n",
       false, "update/", 1},
      {"bad CRC", kNetBody, true, "bad/", 0},
      {"wrong type", "Hub,7,Hub,Place,Sysop,2-555-7,9600\r\n", false, "bad/", 1},
      {"wrong number", "Host,5021,Net,Place,Sysop,2-555-7,9600\r\n", false, "bad/", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* d : {"inbound", "update", "bad"}) {
      fs::remove_all(d);
      fs::create_directory(d);
    }
    std::string bytes = issue("inbound/NET5020.075", c.body);
    if (c.break_crc) {
      bytes.back() = 'X';
      testutil::write_file("inbound/NET5020.075", bytes);
    }
    EXPECT_EQ(run_intake(), c.result);
    EXPECT_FALSE(exists("inbound/NET5020.075"));
    EXPECT_EQ(read_file(std::string(c.ends_in) + "NET5020.075"), bytes);
    EXPECT_EQ(exists("update/NET5020.075") + exists("bad/NET5020.075"), 1);
  }
}

// A received file is opened for its first line and then read once, its CRC
// carried over the reading of its lines. The failure plan is aimed at each
// opening of it in turn: only the first-line one leaves it where it arrived
// for a later run as unopenable, and a failure of the reading is the
// critical stop of a file whose CRC cannot be read.
TEST_F(IntakeTest, ReceivedFileIsReadOnceAfterItsFirstLine) {
  const std::string received = "inbound/NET5020.075";
  int left_unopened = 0;
  int stopped = 0;
  for (long n = 1;; ++n) {
    for (const char* d : {"inbound", "update", "bad"}) {
      fs::remove_all(d);
      fs::create_directory(d);
    }
    issue(received);
    if (runlog.LogFile == nullptr) {
      ASSERT_EQ(openlog(), 0);
    }
    size_t logged = log().size();
    fault_plan_set(n);
    testing::internal::CaptureStdout();
    int status = -1;
    try {
      status = process_new();
    } catch (const RunEnd& end) {
      status = end.status;
    }
    testing::internal::GetCapturedStdout();
    std::string failed = fault_plan_failed_call();
    fault_plan_clear();
    if (failed.empty()) {
      break;  // past the run's last call
    }
    if (failed != "open " + received) {
      continue;
    }
    std::string l = log().substr(logged);
    if (l.find("-- Unable to open file " + received) != std::string::npos) {
      ++left_unopened;
      EXPECT_EQ(status, 2);
      EXPECT_TRUE(exists(received));
    }
    if (l.find("Can't open file " + received) != std::string::npos) {
      ++stopped;
      EXPECT_EQ(status, 254);
      EXPECT_TRUE(exists(received));
    }
  }
  EXPECT_EQ(left_unopened, 1);
  EXPECT_EQ(stopped, 1);
}

TEST_F(IntakeTest, AcceptedFileIsAnnouncedThenStampedThenMoved) {
  cfg.loglvl = 5;
  issue("inbound/NET5020.075");
  stamp("inbound/NET5020.075", kNow - kDay);
  EXPECT_EQ(run_intake(), 0);
  EXPECT_EQ(get_file_mtime("update/NET5020.075"), kNow);
  std::string l = log();
  size_t moving = l.find("Moving inbound/NET5020.075 to update/\n");
  size_t reset = l.find("Reset file time stamp\n");
  ASSERT_NE(moving, std::string::npos) << l;
  ASSERT_NE(reset, std::string::npos) << l;
  EXPECT_LT(moving, reset) << l;
}

TEST_F(IntakeTest, RejectedFileIsDeletedWithoutBadFiles) {
  cfg.BadFiles.clear();
  issue("inbound/NET5020.075", "Host,5021,Net,Place,Sysop,2-555-7,9600\r\n");
  EXPECT_EQ(run_intake(), 1);
  EXPECT_FALSE(exists("inbound/NET5020.075"));
  EXPECT_TRUE(fs::is_empty("update"));
}

TEST_F(IntakeTest, CleanupRemovesOldIssuesFromMaster) {
  cfg.CLEANUP = 'Y';
  for (const char* n : {"master/NET5020.061", "master/NET5020.068", "master/NET5020.BAK"}) {
    issue(n);
    stamp(n, kNow - 7 * kDay);  // written in an earlier week
  }
  issue("inbound/NET5020.075");
  EXPECT_EQ(run_intake(), 0);
  EXPECT_FALSE(exists("master/NET5020.061"));
  EXPECT_FALSE(exists("master/NET5020.BAK"));
  EXPECT_TRUE(exists("master/NET5020.068"));
  EXPECT_TRUE(exists("update/NET5020.075"));
}

TEST_F(IntakeTest, DifferenceFileIsRebuiltIntoUpdate) {
  // The stored issue of day 068 and a difference file to day 075 that keeps
  // its body and adds one node.
  std::string old_issue = stamped("master/NET5020.068", kHead068, kNetBody);
  std::string added = ",2,Node_Two,Place,Sysop,2-555-102,9600,CM\r\n";
  std::string new_issue = stamped("expected", kHead075, kNetBody + added);
  std::string header_old = old_issue.substr(0, kHead068.size());
  std::string header_new = new_issue.substr(0, kHead075.size());
  testutil::write_file("uploads/NET5020.D75",
                       header_old + "D1\r\nA1\r\n" + header_new + "C2\r\nA1\r\n" + added);
  EXPECT_EQ(run_intake(), 0);
  EXPECT_EQ(read_file("update/NET5020.075"), new_issue);
  EXPECT_EQ(get_file_mtime("update/NET5020.075"), kNow);
  EXPECT_FALSE(exists("uploads/NET5020.D75"));
  EXPECT_TRUE(exists("master/NET5020.068"));
}

// A difference file that cannot be consumed once its issue is filed would
// be applied and announced again by every run: the filed issue is taken
// back, nothing is announced, and the next run starts from the same state.
TEST_F(IntakeTest, DifferenceFileThatStaysIsNotAppliedTwice) {
  std::string old_issue = stamped("master/NET5020.068", kHead068, kNetBody);
  std::string new_issue = stamped("expected", kHead075, kNetBody);
  std::string sent = old_issue.substr(0, kHead068.size()) + "D1\r\nA1\r\n" +
                     new_issue.substr(0, kHead075.size()) + "C2\r\n";
  testutil::write_file("uploads/NET5020.D75", sent);
  cfg.CLEANUP = 'Y';
  {
    testutil::ScopedImmutable stuck("uploads/NET5020.D75");
    if (!stuck.ok()) {
      GTEST_SKIP() << "chattr +i is not available";
    }
    EXPECT_EQ(run_intake(), 2);
  }
  EXPECT_NE(log().find("! 14-Mar-2024 09:00:00 - Unable to delete uploads/NET5020.D75\n"),
            std::string::npos)
      << log();
  EXPECT_EQ(log().find("Applied Diff sucessful!"), std::string::npos) << log();
  EXPECT_EQ(read_file("uploads/NET5020.D75"), sent);
  EXPECT_EQ(read_file("master/NET5020.068"), old_issue) << "the stored issue stays in use";
  EXPECT_TRUE(fs::is_empty("update"));
  EXPECT_TRUE(fs::is_empty("msgs"));
  EXPECT_FALSE(exists("uploads/tvunpack.tmp"));

  EXPECT_EQ(run_intake(), 0);
  EXPECT_FALSE(exists("uploads/NET5020.D75"));
  EXPECT_EQ(read_file("update/NET5020.075"), new_issue);
  EXPECT_FALSE(fs::is_empty("msgs")) << "the Info notice";
}

// A file with no data line would replace the stored issue with nothing: it
// is rejected as a file of the wrong type is, without a receipt.
TEST_F(IntakeTest, FileWithoutADataLineIsRejectedAsOfWrongType) {
  cfg.mnotify[0].active = 'Y';
  cfg.mnotify[1].active = 'Y';
  std::string stored = issue("master/NET5020.068");
  // Read as one line, so the CRC field is taken from its end.
  const std::string cr_only =
      ";A Test -- Day number 075 : 00000\r"
      "Host,5020,Central_Net,Place,Sysop,2-555-100,9600,CM\r"
      ",1,Node_One,Place,Sysop,2-555-101,9600,CM\r"
      ";S 00000\r\r";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"CR-only line ends", cr_only},
      {"one long line without commas", kHead075 + std::string(2000, 'A') + "\r\n"},
      {"header only", kHead075},
      {"a line of commas", kHead075 + ",,,,,,,,\r\n"},
      {"NUL bytes only", std::string(600, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* d : {"inbound", "update", "bad", "msgs"}) {
      fs::remove_all(d);
      fs::create_directory(d);
    }
    testutil::write_file("inbound/NET5020.075", c.bytes);
    size_t logged = log().size();
    EXPECT_EQ(run_intake(), 1);
    EXPECT_EQ(read_file("bad/NET5020.075"), c.bytes);
    EXPECT_FALSE(exists("inbound/NET5020.075"));
    EXPECT_TRUE(fs::is_empty("update"));
    EXPECT_TRUE(fs::is_empty("msgs"));
    EXPECT_EQ(read_file("master/NET5020.068"), stored);
    std::string l = log().substr(logged);
    EXPECT_NE(l.find("! 14-Mar-2024 09:00:00 - Error Segment file not correct type\n"
                     "! 14-Mar-2024 09:00:00 - NET5020 holds no nodelist line\n"),
              std::string::npos)
        << l;
  }
}

// Names that only look like an issue's would wait in Update for ever, since
// the processing run finds an issue there by its three-digit day number.
TEST_F(IntakeTest, NamesNoProcessingRunTakesStayWhereTheyArrived) {
  SKIP_ON_WINDOWS_BUILD("a Windows name cannot hold a line end");
  const char* const odd[] = {"NET5020.75",          "NET5020.0075", "NET5020.075x",
                             "NET5020.075;touch x", "NET5020.400",  "NET5020.075\nX"};
  for (const char* name : odd) {
    issue(std::string("inbound/") + name);
  }
  // Two intake passes of one run (-P -T) log each name once.
  EXPECT_EQ(run_intake(), 0);
  EXPECT_EQ(run_intake(), 0);
  std::string l = log();
  for (const char* name : odd) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(exists(std::string("inbound/") + name));
    std::string line = "Skipping inbound/" + printable(name) + ": not a day-numbered issue\n";
    size_t at = l.find(line);
    ASSERT_NE(at, std::string::npos) << l;
    EXPECT_EQ(l.find(line, at + 1), std::string::npos) << l;
  }
  EXPECT_EQ(l.find("\nX"), std::string::npos) << "a name cannot split a log line: " << l;
  EXPECT_TRUE(fs::is_empty("update"));
  EXPECT_TRUE(fs::is_empty("msgs"));

  // The issue itself is taken, and the processing run finds it in Update.
  std::string bytes = issue("inbound/NET5020.075");
  EXPECT_EQ(run_intake(), 0);
  copynew();
  EXPECT_EQ(read_file("master/NET5020.075"), bytes);
}

// A receipt tells the sender where the file went; one that could not be
// filed stays where it arrived, unannounced, and is taken again later.
TEST_F(IntakeTest, ReceiptOnlyOnceTheFileIsFiled) {
  cfg.mnotify[0].active = 'Y';
  cfg.mnotify[1].active = 'Y';
  struct Case {
    const char* what;
    std::string body;
    bool break_crc;
    const char* blocked;  // the directory the file cannot be moved into
  };
  const Case cases[] = {
      {"accepted", kNetBody, false, "update"},
      {"bad CRC", kNetBody, true, "bad"},
      {"wrong number", "Host,5021,Net,Place,Sysop,2-555-7,9600\r\n", false, "bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = issue("inbound/NET5020.075", c.body);
    if (c.break_crc) {
      bytes.back() = 'X';
      testutil::write_file("inbound/NET5020.075", bytes);
    }
    {
      testutil::ScopedImmutable blocked(c.blocked);
      if (!blocked.ok()) {
        GTEST_SKIP() << "chattr +i is not available";
      }
      run_intake();
    }
    EXPECT_EQ(read_file("inbound/NET5020.075"), bytes);
    EXPECT_TRUE(fs::is_empty("update"));
    EXPECT_TRUE(fs::is_empty("bad"));
    EXPECT_TRUE(fs::is_empty("msgs"));
    EXPECT_FALSE(exists(kMsgTextFile));
    EXPECT_NE(log().find("Unable to move inbound/NET5020.075 to " + std::string(c.blocked) + "/"),
              std::string::npos);
    // Once the directory takes it, the file is filed and announced.
    run_intake();
    EXPECT_FALSE(exists("inbound/NET5020.075"));
    EXPECT_EQ(std::distance(fs::directory_iterator("msgs"), fs::directory_iterator()), 1);
    for (const char* d : {"update", "bad", "msgs"}) {
      fs::remove_all(d);
      fs::create_directory(d);
    }
  }
}

// An archived difference file NAME.ZD5 gives the difference file NAME.D?5,
// which is then applied like one received as it is.
TEST_F(IntakeTest, ArchivedDifferenceFileIsUnpackedAndApplied) {
  if (!testutil::have_tool("zip") || !testutil::have_tool("unzip")) {
    GTEST_SKIP() << "zip and unzip are not installed";
  }
  archivers.CompressType[0].ext = 'Z';
  archivers.CompressType[0].add = "zip -j -q %a %f";
  archivers.CompressType[0].extract = "unzip -o -qq %a -d %f";
  std::string old_issue = stamped("master/NET5020.068", kHead068, kNetBody);
  std::string added = ",2,Node_Two,Place,Sysop,2-555-102,9600,CM\r\n";
  std::string new_issue = stamped("expected", kHead075, kNetBody + added);
  std::filesystem::create_directory("pack");
  testutil::write_file("pack/NET5020.D75", old_issue.substr(0, kHead068.size()) + "D1\r\nA1\r\n" +
                                               new_issue.substr(0, kHead075.size()) +
                                               "C2\r\nA1\r\n" + added);
  ASSERT_EQ(std::system("zip -j -q uploads/NET5020.ZD5 pack/NET5020.D75"), 0);
  EXPECT_EQ(run_intake(), 0);
  EXPECT_EQ(read_file("update/NET5020.075"), new_issue);
  EXPECT_TRUE(fs::is_empty("uploads"));
}

TEST_F(IntakeTest, CopynewMovesEveryWaitingIssue) {
  cfg.segfile[2] = SEGFILE{"NODE17.LST", 0, 2, 50, 17, "", ""};
  cfg.segfile[3] = SEGFILE{"HUB100", 1, 2, 50, 100, "", ""};
  cfg.sfilecnt = 3;
  std::string net = issue("update/NET5020.075");
  std::string node = issue("update/NODE17.LST", ",17,Node,Place,Sysop,2-555-117,9600\r\n");
  copynew();
  EXPECT_EQ(read_file("master/NET5020.075"), net);
  EXPECT_EQ(read_file("master/NODE17.LST"), node);
  EXPECT_TRUE(fs::is_empty("update"));
  // SELF is not active: no report, and no body left behind.
  EXPECT_TRUE(fs::is_empty("msgs"));
  EXPECT_FALSE(exists(kMsgTextFile));
}

// With neither receipts nor error notices on, a file's check gathers no
// body at all: a msgtext.tmp that could not even be created stops nothing.
TEST_F(IntakeTest, NoBodyIsGatheredForANoticeNotSent) {
  cfg.loglvl = 5;
  // No body file can be created: a directory not empty stands in its way.
  std::filesystem::create_directory(kMsgTextFile);
  testutil::write_file(std::string(kMsgTextFile) + "/x", "");
  issue("inbound/NET5020.075");
  EXPECT_EQ(run_intake(), 0);
  EXPECT_TRUE(exists("update/NET5020.075"));
  EXPECT_EQ(log().find("Netmail text lost"), std::string::npos) << log();
  EXPECT_TRUE(fs::is_empty("msgs"));
  fs::remove_all(kMsgTextFile);
}

}  // namespace
