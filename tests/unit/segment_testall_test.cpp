// The test of all segments run in-process on a small coordinator set-up:
// results, log lines, the statistics file and the notices.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>

#include "../file_formats.h"
#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "flags/flags.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/segment.h"
#include "segment/stats.h"

namespace {

// 15 March 2024 (a Friday) 09:03:07 UTC.
constexpr std::time_t kNow = 1710493387;
// The stamp every segment file gets: 8 March 2024 12:00:00 UTC.
constexpr std::time_t kStamp = 1709899200;
// This is kStamp in the form the statistics file and the notices print it, month first. The two
// must change together, since the expected texts compare it exactly.
constexpr const char* kStampText = "03/08/2024 @ 12:00:00";

const char kNet5020[] =
    ";A test segment\r\n"
    "Host,5020,Central_Net,Place,Sysop,2-555-100,9600,CM\r\n"
    ",1,Node_One,Place,Sysop,2-555-101,9600,CM\r\n";
// There is no line end here because write_data adds one to each line it is given.
const char kOwnHost[] = "Host,5020,Own_Net,Place,Sysop,2-555-100,9600";
// The second entry starts with a comma: its type field is empty, which makes it a plain node. Both
// entries use 9600, one of the two configured rates, so the segment is clean until a test replaces
// it.
const char kHub100[] =
    "Hub,100,Hub_Hundred,Place,Sysop,2-555-200,9600,CM\r\n"
    ",101,Node,Place,Sysop,2-555-201,9600\r\n";

using Msg = testutil::StoredMsg;

// Each test starts from three members: the coordinator's own network in data.tmp, hub 100 and node
// 12, both clean. A test changes cfg or replaces files first and then calls run(), because the
// segments are read during that call.
class TestAllTest : public testutil::RunDirTest {
 protected:
  TestAllTest() : RunDirTest(kNow) {}
  void SetUp() override {
    RunDirTest::SetUp();
    testutil::make_configured_dir(&cfg.Master, "master");
    testutil::make_configured_dir(&cfg.Update, "update");
    testutil::make_configured_dir(&cfg.Messages, "msgs");
    cfg.ControlFile = "tolvar.ctl";
    cfg.NetAddress = "2:5020/0";
    cfg.MAKEZONE = 2;
    cfg.MAKENET = 5020;
    cfg.MAKETYPE = 3;
    cfg.MAKENUMBER = 5020;
    cfg.bauds[0] = 9600;
    cfg.bauds[1] = 33600;
    cfg.PVTlvl = 3;
    cfg.Dlineoff = 20;
    // Every entry starts out active, then entry 2 is switched off. That entry governs the report
    // on the coordinator's own data, so the other tests do not get an additional message that
    // would shift the numbers they expect.
    for (MSG& m : cfg.mnotify) {
      m = MSG{'Y', 'N', 'N', 'N', 'N'};
    }
    cfg.mnotify[2].active = 'N';
    // The number after the file name is the kind of segment: 3 is reported as Network, 1 as Hub
    // and 0 as Node. Slot 0 holds the own data, and the last field is the name a notice is
    // addressed to.
    cfg.segfile[0] = SEGFILE{"data.tmp", 3, 2, 5020, 0, "2:5020/0", "Own Sysop"};
    cfg.segfile[1] = SEGFILE{"HUB100", 1, 2, 5020, 100, "", "Hub Sysop"};
    cfg.segfile[2] = SEGFILE{"NODE12.TXT", 0, 2, 5020, 12, "", "Node Sysop"};
    // This is the index of the last slot in use, not the number of slots: 2 covers slots 0 to 2. A
    // test that fills slots 3 and 4 has to set it to 4.
    cfg.sfilecnt = 2;
    write_data({kOwnHost, ",2,Own,Place,Sysop,2-555-102,9600"});
    // The slot is configured as HUB100 with no extension, so the run has to find the file with a
    // day number as its extension. NODE12.TXT is configured with its extension and is opened under
    // that very name.
    put("master/HUB100.067", kHub100);
    put("master/NODE12.TXT", ",12,Node,Place,Sysop,2-555-112,9600\r\n");
  }

  static void put(const std::string& name, const std::string& text) {
    testutil::write_file(name, text);
    // The time is set after the write, as writing would itself set it to the present. The reports
    // print this time as the date the segment was received.
    set_file_mtime(name, kStamp);
  }
  // Writes data.tmp as the control-file reader does: the ";" head line,
  // then the DATA lines, recorded as standing on control-file lines 21 on,
  // with one comment line skipped before the second.
  static void write_data(std::initializer_list<const char*> lines) {
    std::string text = ";\n";
    clear_data_lines();
    // The head line is recorded as 0 because it stands on no control-file line. The entries must
    // be noted in the order the lines go into data.tmp, as a report looks up the control-file line
    // by that position.
    note_data_line(0);
    short ctl_line = 21;
    for (const char* l : lines) {
      text += std::string(l) + "\n";
      note_data_line(ctl_line);
      // The step of 2 makes the control-file line differ from the position in data.tmp: the first
      // three lines stand on 21, 23 and 25, so a report that named the wrong count would be
      // noticed.
      ctl_line += 2;
    }
    put("data.tmp", text);
  }

  // Returns the result of test_segment as the tests expect it: 0 with no line in error, 1 with
  // lines in error, 2 when a segment is missing, rejected or unreadable, and 254 for a critical
  // stop. It is a code and not a count: three bad segments in one run still give 2.
  short run(std::string* console = nullptr) {
    testing::internal::CaptureStdout();
    short result = test_segment();
    std::string out = testing::internal::GetCapturedStdout();
    if (console != nullptr) {
      *console = out;
    }
    return result;
  }

  // The log with each line's date and time taken out: "<mark> <text>".
  std::string log() const { return testutil::without_stamps(RunDirTest::log()); }

  // The messages written, by number.
  static std::map<int, Msg> messages() {
    std::map<int, Msg> out;
    // Numbers are looked up one by one up to 49, so gaps do no harm. In an empty directory the
    // first notice becomes 2.msg, which is why the tests begin at msgs[2].
    for (int n = 1; n < 50; ++n) {
      std::string name = "msgs/" + std::to_string(n) + ".msg";
      if (!testutil::exists(name)) {
        continue;
      }
      std::string bytes = testutil::read_file(name);
      // A stored message has a 190-byte header, so a file of that size or less holds no text to
      // parse.
      if (bytes.size() <= 190) {
        continue;  // a placeholder the test put there
      }
      Msg m = testutil::read_stored_msg(bytes);
      out[n] = m;
    }
    return out;
  }
};

// With statistics on and notices not asked for, each member gets a block in tolvar.err and no
// message is written. The work file msgtext.tmp must be gone as well.
TEST_F(TestAllTest, CleanSegmentsWithStatistics) {
  cfg.STATS = 'Y';
  std::string console;
  EXPECT_EQ(run(&console), 0);
  std::string arrival = std::string(" last received on ") + kStampText + "\n";
  // The member number is padded to five columns, so 5020 is followed by one blank and 12 by three
  // before the common arrival text.
  EXPECT_EQ(text_file("tolvar.err"), "Processing Network  5020 " + arrival +
                                                   "\nNo Errors Detected\n\n--End--\n\n"
                                                   "Processing Hub      100  " +
                                                   arrival +
                                                   "\nNo Errors Detected\n\n--End--\n\n"
                                                   "Processing Node     12   " +
                                                   arrival + "\nNo Errors Detected\n\n--End--\n\n");
  EXPECT_EQ(console,
            "Testing    Network  5020  \n"
            "Testing    Hub      100   -- file master/HUB100.067\n"
            "Testing    Node     12    -- file master/NODE12.TXT\n");
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(testutil::exists("msgtext.tmp"));
}

// With WARNINGS on, the rate 2400, which is not among the configured ones, is only a warning. The
// unknown type Boss stays an error, and that line alone makes the result 1.
TEST_F(TestAllTest, ErrorsAndWarningsInStatisticsAndLog) {
  cfg.STATS = 'Y';
  cfg.WARNINGS = 'Y';
  cfg.MinPhone = 3;
  put("master/HUB100.067",
      "Hub,100,Hub_Hundred,Place,Sysop,2-555-200,9600,CM\r\n"
      ",101,Node,Place,Sysop,2-555-201,2400\r\n"
      "Boss,102,Node,Place,Sysop,2-555-202,9600,XA\r\n");
  EXPECT_EQ(run(), 1);
  std::string err = text_file("tolvar.err");
  EXPECT_NE(err.find("Processing Hub      100   last received on 03/08/2024 @ 12:00:00\n"
                     "\n-- 2:5020/101 --\n"
                     "Warning <Invalid Baud Rate> \n"
                     ",101,Node,Place,Sysop\n"
                     ",2-555-201,2400\n"
                     "\n-- 2:5020/102 --\n"
                     "Error <Unknown Type> \n"
                     "Boss,102,Node,Place,Sysop\n"
                     ",2-555-202,9600,XA\n"
                     "\n--End--\n\n"),
            std::string::npos)
      << err;
  std::string l = log();
  EXPECT_NE(l.find("* Testing    Hub      100   -- file master/HUB100.067\n"
                   "! Warning Segment File : HUB100        Line :2 has errors\n"
                   "+ <Invalid Baud Rate> \n"
                   "! Error   Segment File : HUB100        Line :3 will be commented out\n"
                   "+ <Unknown Type> \n"),
            std::string::npos)
      << l;
}

TEST_F(TestAllTest, NoticesToMembers) {
  SKIP_ON_WINDOWS_BUILD("the notice body is a text file: its LF reads back as CR LF there");
  cfg.NOTIFY = 'Y';
  cfg.WARNINGS = 'Y';
  put("master/HUB100.067",
      "Hub,100,Hub_Hundred,Place,Sysop,2-555-200,9600,CM\r\n"
      ",101,Node,Place,Sysop,2-555-201,2400\r\n");
  put("master/NODE12.TXT", ",12,Node,Place,Sysop,2-555-112,300\r\n");
  cfg.WARNINGS = 'Y';
  EXPECT_EQ(run(), 0);
  std::map<int, Msg> msgs = messages();
  // The hub and the node get one notice each; the own network gets none, as entry 2 of mnotify is
  // off.
  ASSERT_EQ(msgs.size(), 2u);
  // Warnings only: a plain notification that ends with No Errors Detected.
  EXPECT_EQ(msgs[2].subject, "Notification");
  EXPECT_EQ(msgs[2].to, "Hub Sysop");
  // The stored body ends its lines with CR, where the statistics file has LF.
  EXPECT_EQ(msgs[2].body,
            "Processing Hub      100   last received on 03/08/2024 @ 12:00:00\r"
            "\r-- 2:5020/101 --\r"
            "Warning <Invalid Baud Rate> \r"
            ",101,Node,Place,Sysop\r"
            ",2-555-201,2400\r"
            "\rNo Errors Detected\r"
            "\r--End--\r\r");
  EXPECT_EQ(msgs[3].subject, "Notification");
  EXPECT_FALSE(testutil::exists("msgtext.tmp"));

  // The same baud rate as an error.
  cfg.WARNINGS = 'N';
  // Emptying the files instead of removing them keeps numbers 2 and 3 taken, so the next notices
  // start at 4, while messages() passes over the empty files.
  testutil::write_file("msgs/2.msg", "");
  testutil::write_file("msgs/3.msg", "");
  EXPECT_EQ(run(), 1);
  msgs = messages();
  EXPECT_EQ(msgs[4].subject, "Error Notification");
  EXPECT_EQ(msgs[4].body,
            "Processing Hub      100   last received on 03/08/2024 @ 12:00:00\r"
            "\n-- 2:5020/101 --\r"
            "Error <Invalid Baud Rate> \r"
            ",101,Node,Place,Sysop\r"
            ",2-555-201,2400\r"
            "\rErrors Detected\r"
            "\r--End--\r\r");
}

// A received line that begins with 0x01 would be a control line of the
// notice, where a tosser takes it for a routing instruction.
TEST_F(TestAllTest, ControlCharactersOfASegmentReachNoNoticeOrStatistics) {
  cfg.NOTIFY = 'Y';
  cfg.STATS = 'Y';
  put("master/HUB100.067",
      "Hub,100,Hub_Hundred,Place,Sysop,2-555-200,9600,CM\r\n"
      "\x01INTL 1:99/99 2:5020/100,102,N\x7fme,Place,Sysop,2-555-202,9600\r\n");
  EXPECT_EQ(run(), 1);
  // The binary header may hold a byte of value 1 itself, so it is cut off before counting.
  std::string raw = testutil::read_file("msgs/2.msg").substr(testutil::kStoredMsgHeader);
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\x01'), 1) << "only the MSGID line: " << raw;
  EXPECT_NE(raw.find("\r?INTL 1:99/99 2:5020/100,102,N?me,Place,Sysop\r"), std::string::npos)
      << raw;
  std::string stats = text_file("tolvar.err");
  EXPECT_NE(stats.find("\n?INTL 1:99/99 2:5020/100,102,N?me,Place,Sysop\n"), std::string::npos)
      << stats;
  // Both characters, 0x01 and 0x7f, must appear as a question mark and not in their raw form.
  EXPECT_EQ(stats.find_first_of("\x01\x7f"), std::string::npos) << stats;
}

TEST_F(TestAllTest, MissingAndRejectedSegmentsSendNothingAndLeakNothing) {
  cfg.NOTIFY = 'Y';
  cfg.STATS = 'Y';
  // The empty last field leaves these members without a name, so the notice for node 14 goes to
  // "Coordinator".
  cfg.segfile[3] = SEGFILE{"NODE13.TXT", 0, 2, 5020, 13, "", ""};
  cfg.segfile[4] = SEGFILE{"NODE14.TXT", 0, 2, 5020, 14, "", ""};
  cfg.sfilecnt = 4;
  std::remove("master/HUB100.067");                                     // missing
  put("master/NODE12.TXT", "Hub,12,N,P,S,2-555-1,9600\r\n");            // wrong type
  put("master/NODE13.TXT", ",99,N,P,S,2-555-1,9600\r\n");               // wrong number
  put("master/NODE14.TXT", ",14,Node,Place,Sysop,2-555-114,9600\r\n");  // clean
  EXPECT_EQ(run(), 2);

  std::map<int, Msg> msgs = messages();
  // Four members are tested but only node 14 gets a notice. Text gathered for the three failed
  // ones must not turn up in its body, which is therefore compared whole.
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[2].subject, "Notification");
  EXPECT_EQ(msgs[2].to, "Coordinator");
  EXPECT_EQ(msgs[2].body,
            "Processing Node     14    last received on 03/08/2024 @ 12:00:00\r"
            "\rNo Errors Detected\r"
            "\r--End--\r\r");

  std::string l = log();
  // With no file found there is no day number, and the log shows the extension 000.
  EXPECT_NE(l.find("! Error Segment file not found\nmaster/HUB100.000\n"), std::string::npos) << l;
  EXPECT_NE(l.find("! Error Segment file not correct type\n"
                   "! NODE12.TXT is configured as Node but is Hub\n"),
            std::string::npos)
      << l;
  EXPECT_NE(l.find("! Error Segment file not correct number\n"
                   "! NODE13.TXT is configured as Node 13 but is Node 99\n"),
            std::string::npos)
      << l;
  std::string err = text_file("tolvar.err");
  // A missing segment has an empty date, its error and an end mark. One rejected for its type or
  // number has only the head line, followed at once by the next member.
  EXPECT_NE(err.find("Processing Hub      100   last received on \n"
                     "Error Segment file not found\n\n--End--\n\n"
                     "Processing Node     12    last received on 03/08/2024 @ 12:00:00\n"
                     "Processing Node     13    last received on 03/08/2024 @ 12:00:00\n"
                     "Processing Node     14   "),
            std::string::npos)
      << err;
}

TEST_F(TestAllTest, UnreadableSegmentIsNotReportedClean) {
  SKIP_ON_WINDOWS_BUILD(
      "a directory that stands for the segment does not open there as it does on Linux");
  cfg.NOTIFY = 'Y';
  cfg.STATS = 'Y';
  // A directory opens but gives a read error.
  std::remove("master/NODE12.TXT");
  std::filesystem::create_directory("master/NODE12.TXT");
  EXPECT_EQ(run(), 2);
  std::map<int, Msg> msgs = messages();
  // Only the hub is notified. A read error taken for the end of the file would look like a segment
  // without faults and bring node 12 a second, wrong message.
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[2].subject, "Notification");
  EXPECT_EQ(msgs[2].to, "Hub Sysop");
  EXPECT_NE(log().find("! Error Segment file can not be read\nmaster/NODE12.TXT\n"),
            std::string::npos)
      << log();
  std::string err = text_file("tolvar.err");
  EXPECT_NE(err.find("Processing Node     12    last received on \n"
                     "Error Segment file can not be read\n\n--End--\n\n"),
            std::string::npos)
      << err;
}

TEST_F(TestAllTest, WaitingIssueInUpdateIsTestedInstead) {
  cfg.STATS = 'Y';
  // The issue in update has the only bad rate, while the copy in master is clean, so the result 1
  // already shows which one was tested.
  put("update/HUB100.074", "Hub,100,H,P,S,2-555-1,2400\r\n");
  // 86400 seconds are one day, so the report must show 03/09 instead of 03/08.
  set_file_mtime("update/HUB100.074", kStamp + 86400);
  std::string console;
  EXPECT_EQ(run(&console), 1);
  EXPECT_NE(console.find("-- file update/HUB100.074\n"), std::string::npos) << console;
  EXPECT_NE(text_file("tolvar.err")
                .find("Processing Hub      100   last received on 03/09/2024 @ 12:00:00\n"),
            std::string::npos);
}

TEST_F(TestAllTest, OwnDataReportToTheCoordinator) {
  SKIP_ON_WINDOWS_BUILD("the notice body is a text file: its LF reads back as CR LF there");
  cfg.mnotify[2].active = 'Y';
  write_data({kOwnHost, ",2,Own,Place,Sysop,2-555-102,9600", ",3,Own,Place,Sysop,2-555-103,2400"});
  EXPECT_EQ(run(), 1);
  std::map<int, Msg> msgs = messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[2].subject, "Local Data Segment");
  EXPECT_EQ(msgs[2].to, "Own Sysop");
  // The DATA line is named by the control-file line it stands on.
  EXPECT_EQ(msgs[2].body,
            "Error   Segment DATA in File : tolvar.ctl    Line :25 will be commented out\r"
            ",3,Own,Place,Sysop,2-555-103,2400\n\r");
  EXPECT_NE(log().find("! Error   Segment DATA in File : tolvar.ctl    Line :25 will be "
                       "commented out\n"),
            std::string::npos);

  // Without problems the report says so.
  write_data({kOwnHost, ",2,Own,Place,Sysop,2-555-102,9600"});
  // The empty file keeps number 2 taken, so the second report is message 3.
  testutil::write_file("msgs/2.msg", "");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(messages()[3].body, "\rNo Errors Detected\r");
}

TEST_F(TestAllTest, OwnDataWithoutSelfLeavesNothingForTheMembers) {
  cfg.NOTIFY = 'Y';
  EXPECT_EQ(run(), 0);
  std::map<int, Msg> msgs = messages();
  ASSERT_EQ(msgs.size(), 2u);
  // Position 0 means the hub's text opens the body, with nothing of the own data before it.
  EXPECT_EQ(msgs[2].body.find("Processing Hub      100   last received"), 0u) << msgs[2].body;
  EXPECT_EQ(msgs[2].body.find("Network"), std::string::npos);
}

// The node line has three flag problems: QQ is unknown, cm is in the wrong case, and QX is listed
// as replaced by XB. The corrected list drops QQ and gives ,CM,XB.
TEST_F(TestAllTest, FlagErrorAloneMakesAnErrorNotification) {
  testutil::write_file("flags.ctl",
                       "FLAGS CM,XA,XB,V*\nUFLAGS ABC\nRFLAGS XA <XB>\nOFLAGS QX <XB>\n");
  ASSERT_EQ(cre_flags_db("flags.ctl"), 0);
  put("master/HUB100.067",
      "Hub,100,Hub_Hundred,Place,Sysop,2-555-200,9600,CM\r\n"
      ",101,Node,Place,Sysop,2-555-201,9600,QQ,cm,QX\r\n");
  cfg.loglvl = 3;
  cfg.NOTIFY = 'Y';
  cfg.STATS = 'Y';
  // Just one of the two switches is on in each round: FLAGCHK suggests the change and FLAGCHKAUTO
  // reports it as made, in different words but with the same flags.
  static const struct {
    char flagchk;
    char flagchkauto;
    const char* corrected;
  } kCases[] = {
      {'Y', 'N',
       "Change Requested (old -> new): ,QX -> XB\n"
       "Suggested Flags              : ,CM,XB"},
      {'N', 'Y',
       "Replaced(Current -> Correct) : ,QX -> XB\n"
       "Auto Corrected Flags         : ,CM,XB"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.corrected);
    cfg.FLAGCHK = c.flagchk;
    cfg.FLAGCHKAUTO = c.flagchkauto;
    // Both notices are removed so that the hub's message is number 2 again in each round.
    std::remove("msgs/2.msg");
    std::remove("msgs/3.msg");
    EXPECT_EQ(run(), 0);  // a flag error is no line in error
    std::string report = std::string(
                             "Unknown Flags                : ,QQ\r"
                             "Warning, Case error          : ,cm\r") +
                         std::regex_replace(c.corrected, std::regex("\n"), "\r") + "\r";
    Msg m = messages()[2];
    // The subject speaks of an error although the result is 0 and the entry itself is headed as a
    // warning.
    EXPECT_EQ(m.subject, "Error Notification");
    EXPECT_EQ(m.body,
              "Processing Hub      100   last received on 03/08/2024 @ 12:00:00\r"
              "\r-- 2:5020/101 --\r"
              "Warning <Flags Error> \r"
              ",101,Node,Place,Sysop\r"
              ",2-555-201,9600,QQ,cm,QX\r" +
                  report +
                  "\rErrors Detected\r"
                  "\r--End--\r\r");
    std::string err = text_file("tolvar.err");
    EXPECT_NE(err.find(",2-555-201,9600,QQ,cm,QX\n"
                       "Unknown Flags                : ,QQ\n"
                       "Warning, Case error          : ,cm\n" +
                       std::string(c.corrected) + "\n\n--End--\n"),
              std::string::npos)
        << err;
    // Each line of the flag report gets its own mark in the log, so every line feed inside the
    // expected text is followed by a colon and a blank.
    EXPECT_NE(log().find(": Unknown Flags                : ,QQ\n"
                         ": Warning, Case error          : ,cm\n: " +
                         std::regex_replace(c.corrected, std::regex("\n"), "\n: ") + "\n"),
              std::string::npos);
  }
}

// A statistics file asked for and not written is a critical stop.
TEST_F(TestAllTest, StatisticsFileThatCannotBeCreated) {
  cfg.STATS = 'Y';
  // The statistics file takes its path from the control file, and as the directory nodir does not
  // exist, it cannot be created.
  cfg.ControlFile = "nodir/tolvar.ctl";
  EXPECT_EQ(run(), 254);
  EXPECT_EQ(cfg.STATS, 'Y');  // the configuration stays as it was read
  EXPECT_NE(log().find("* Could not open stats file !\n"), std::string::npos);
  EXPECT_EQ(stat_file_name("tolvar.ctl"), "tolvar.err");
  // Only a dot in the last part of the path starts an extension: the one in my.net stays and .err
  // is added. With several dots, just the last extension is replaced.
  EXPECT_EQ(stat_file_name("my.net/ctl"), "my.net/ctl.err");
  EXPECT_EQ(stat_file_name("a.b.cfg"), "a.b.err");
}

// A disk that fills while the statistics file is written: the run stops
// critically and the statistics file of the last run stays as it was.
TEST_F(TestAllTest, StatisticsFileThatCannotBeWrittenKeepsTheOldOne) {
  REQUIRE_FILE_SIZE_LIMIT();
  cfg.STATS = 'Y';
  cfg.loglvl = 0;  // the log stays below the limit
  testutil::write_file("tolvar.err", "last run\n");
  short result;
  {
    // The network's block takes 95 bytes, so a limit of 100 is passed within the hub's block. The
    // limit ends with this scope, before the checks read their files.
    testutil::FileSizeLimit limit(100);
    result = run();
  }
  EXPECT_EQ(result, 254);
  EXPECT_EQ(testutil::read_file("tolvar.err"), "last run\n");
  EXPECT_NE(log().find("! Could not write stats file !\n"), std::string::npos) << log();
  // No file whose name begins with tolv0 may be left in the run directory after the failed write.
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(e.path().filename().string().rfind("tolv0", 0), std::string::npos) << e.path();
  }
}

}  // namespace
