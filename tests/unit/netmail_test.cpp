#include "netmail/netmail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "../faults/alloc_fault.h"
#include "../faults/fault_plan.h"
#include "../faults/seam_actions.h"
#include "../file_formats.h"
#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "core/runend.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

using testutil::names_in;

using testutil::word_at;

// 5 March 2001 09:07:03; the tests run with TZ=UTC.
constexpr std::time_t kMarch5 = 983783223;

std::string field(const std::string& text, size_t width) {
  std::string f = text;
  f.resize(width, '\0');
  return f;
}

std::string le16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// The text of a message after its header, up to its NUL.
std::string text_of(const std::string& msg) {
  std::string text = msg.substr(kMsgHeaderSize);
  return text.substr(0, text.find('\0'));
}

class NetmailTest : public testutil::RunDirTest {
 protected:
  NetmailTest() : RunDirTest(kMarch5) {}
  void SetUp() override {
    RunDirTest::SetUp();
    std::filesystem::create_directory("netmail");
    cfg.Messages = "netmail/";
    cfg.MAKEZONE = 2;
    cfg.MAKENET = 5020;
    cfg.MAKENODE = 17;
    SEGFILE& e = cfg.segfile[3];
    e.Zone = 2;
    e.Net = 5020;
    e.Node = 12;
    e.NameNotify = "Ivan Petrov";
  }
  std::string msg(int n) { return testutil::read_file("netmail/" + std::to_string(n) + ".msg"); }
};

TEST(NetmailCrc, PublishedCheckValues) {
  const std::string check = "123456789";
  unsigned short arc = 0;
  unsigned short xmodem = 0;
  for (char c : check) {
    arc = mupdcrcr(arc, static_cast<unsigned char>(c), 0xA001);
    xmodem = mupdcrc(xmodem, static_cast<unsigned char>(c), 0x1021);
  }
  EXPECT_EQ(arc, 0xBB3D);     // CRC-16/ARC
  EXPECT_EQ(xmodem, 0x31C3);  // CRC-16/XMODEM
}

TEST(NetmailBytes, ByteConvertIsLowByteFirst) {
  unsigned char b[2];
  byte_convert(b, 0x1234);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  byte_convert(b, -1);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 0xFF);
}

TEST(NetmailAddress, SubbreakaddressForms) {
  struct Case {
    const char* text;
    short result, zone, net, node;
  };
  // Each case starts from 9:9/9 with MAKEZONE 2.
  static const Case kCases[] = {
      {"1:100/200", 0, 1, 100, 200},
      {"5020/99", 0, 2, 5020, 99},
      {"3:", 0, 3, 9, 9},
      {"nothing", 1, 9, 9, 9},
      {"2:5020/12.4@net", 0, 2, 5020, 12},  // point and domain
                                            // ignored
      {"x:y/z", 0, 0, 0, 0},                // no digits read as 0
      {"1:70000/1", 0, 1, 4464, 1},         // kept to 16 bits
  };
  reset_config();
  cfg.MAKEZONE = 2;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    netmail.SUBZONE = netmail.SUBNET = netmail.SUBNODE = 9;
    EXPECT_EQ(subbreakaddress(c.text), c.result);
    EXPECT_EQ(netmail.SUBZONE, c.zone);
    EXPECT_EQ(netmail.SUBNET, c.net);
    EXPECT_EQ(netmail.SUBNODE, c.node);
  }
}

TEST(NetmailAttribute, CrashHoldNormal) {
  struct Case {
    char crash, hold, normal;
    int type;
    uint16_t attr;
  };
  static const Case kCases[] = {
      {'N', 'N', 'N', 0, 0x0181}, {'Y', 'N', 'N', 1, 0x0183}, {'N', 'Y', 'N', 2, 0x0381},
      {'Y', 'Y', 'N', 0, 0x0383}, {'Y', 'N', 'Y', 0, 0x0181}, {'Y', 'Y', 'Y', 1, 0x0181},
      {'N', 'N', 'N', 3, 0x0191}, {'Y', 'N', 'N', 3, 0x0193}, {'N', 'Y', 'Y', 3, 0x0191},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string({c.crash, c.hold, c.normal}) + " type " + std::to_string(c.type));
    MSG set{'Y', c.crash, c.hold, 'N', c.normal};
    EXPECT_EQ(msg_attribute(set, static_cast<MsgType>(c.type)), c.attr);
  }
}

TEST(NetmailDate, FieldForm) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* field;
  };
  static const Case kCases[] = {
      {2001, 3, 5, 9, 7, 3, "05 Mar 01  09:07:03"},
      {1999, 1, 1, 0, 0, 0, "01 Jan 99  00:00:00"},
      {2024, 12, 31, 23, 59, 59, "31 Dec 24  23:59:59"},
      {2000, 10, 9, 12, 30, 5, "09 Oct 00  12:30:05"},
  };
  testutil::set_tz_utc();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field);
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    tm.tm_isdst = -1;
    clock_fix(std::mktime(&tm));
    EXPECT_EQ(msg_date_now(), c.field);
  }
  clock_release();
}

// A receipt for entry 3 with the body gathered by netmail_text: every byte
// of the file, with the identifier's check values computed independently.
TEST_F(NetmailTest, ReceiptBytes) {
  SKIP_ON_WINDOWS_BUILD("the bytes it expects carry the Linux build's version text");
  netmail_text("Line one");
  netmail_text("Line two");
  send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  const std::string expected = field("Tolvar v1.13cb (LNX)", 36) +  // from-name
                               field("Ivan Petrov", 36) +           // to-name
                               field("Notification", 72) +          // subject
                               field("05 Mar 01  09:07:03", 20) +   // date and time
                               le16(0) +                            // times read
                               le16(12) +                           // destination node
                               le16(17) +                           // origin node
                               le16(0) +                            // cost
                               le16(5020) +                         // origin net
                               le16(5020) +                         // destination net
                               std::string(8, '\0') +               // reserved
                               le16(0) +                            // reply to
                               le16(0x0181) +                       // attribute
                               le16(0) +                            // next reply
                               "\x01MSGID: 2:5020/17 185ECA64\r"    // no INTL line
                               "Line one\rLine two\r" +
                               std::string(1, '\0');
  EXPECT_EQ(msg(2), expected);
  EXPECT_FALSE(testutil::exists(kMsgTextFile));

  // The same message again in the same second: the next number and the
  // same identifier.
  netmail_text("Line one");
  netmail_text("Line two");
  send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  EXPECT_EQ(msg(3), expected);
}

TEST_F(NetmailTest, AltNotifyWithIntlNamesTheHeaderDestination) {
  cfg.segfile[3].AltNotify = "2:5020/99";
  cfg.mnotify[1] = MSG{'Y', 'N', 'N', 'Y', 'N'};
  netmail_text("Errors");
  send_netmail("Error Notification", entry_recipient(cfg.segfile[3]), MsgType::kErrorNotice);
  std::string m = msg(2);
  EXPECT_EQ(word_at(m, 166), 99u);    // destination node
  EXPECT_EQ(word_at(m, 174), 5020u);  // destination net
  std::string text = text_of(m);
  EXPECT_EQ(text.substr(text.find('\r') + 1), "\x01INTL 2:5020/99 2:5020/17\rErrors\r");

  // Without a zone in AltNotify the own zone stands in; a notice to the
  // entry's own address names that address.
  cfg.MAKEZONE = 3;
  cfg.segfile[3].AltNotify = "5020/98";
  send_netmail("Error Notification", entry_recipient(cfg.segfile[3]), MsgType::kErrorNotice);
  EXPECT_NE(text_of(msg(3)).find("\x01INTL 3:5020/98 3:5020/17\r"), std::string::npos);
  cfg.segfile[3].AltNotify.clear();
  send_netmail("Error Notification", entry_recipient(cfg.segfile[3]), MsgType::kErrorNotice);
  EXPECT_NE(text_of(msg(4)).find("\x01INTL 2:5020/12 3:5020/17\r"), std::string::npos);
}

TEST_F(NetmailTest, CrashSubmission) {
  SKIP_ON_WINDOWS_BUILD(
      "the message identifier it expects is made from the Linux build's version text");
  cfg.SubAddress = "1:100/200";
  cfg.mnotify[3] = MSG{'N', 'Y', 'N', 'Y', 'N'};
  send_netmail("/tmp/x", submission_recipient(), MsgType::kSubmission);
  std::string m = msg(2);
  EXPECT_EQ(m.substr(36, 36), field("Coordinator", 36));
  EXPECT_EQ(m.substr(72, 72), field("/tmp/x", 72));
  EXPECT_EQ(word_at(m, 166), 200u);
  EXPECT_EQ(word_at(m, 174), 100u);
  EXPECT_EQ(word_at(m, 186), 0x0193u);
  EXPECT_EQ(text_of(m),
            "\x01MSGID: 2:5020/17 A2E87402\r"
            "\x01INTL 1:100/200 2:5020/17\r"
            "\rSegment update\r\r---\r");
}

TEST_F(NetmailTest, CrashWithNormalIsNormal) {
  cfg.mnotify[0] = MSG{'Y', 'Y', 'Y', 'N', 'Y'};
  send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  EXPECT_EQ(word_at(msg(2), 186), 0x0181u);
}

TEST_F(NetmailTest, DefaultBodyWithoutBodyFile) {
  send_netmail("Info", entry_recipient(cfg.segfile[3]), MsgType::kErrorNotice);
  std::string text = text_of(msg(2));
  EXPECT_EQ(text.substr(text.find('\r') + 1), "\rLocal segment File Update\rNo Errors detected\r");
}

TEST_F(NetmailTest, CutSubjectAndName) {
  cfg.segfile[3].NameNotify = std::string(40, 'N');
  send_netmail(std::string(80, 'S'), entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  std::string m = msg(2);
  EXPECT_EQ(m.substr(36, 36), std::string(35, 'N') + '\0');
  EXPECT_EQ(m.substr(72, 72), std::string(71, 'S') + '\0');
  EXPECT_EQ(m.substr(144, 20), field("05 Mar 01  09:07:03", 20));
}

TEST_F(NetmailTest, NumberFollowsTheHighest) {
  for (const char* name : {"7.msg", "12.msg", "readme.msg", "0009.msg", "40.txt"}) {
    testutil::write_file(std::string("netmail/") + name, "x");
  }
  send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  EXPECT_TRUE(testutil::exists("netmail/13.msg"));
  EXPECT_EQ(testutil::read_file("netmail/12.msg"), "x");
}

// Another program writing into Messages between the directory scan and the
// creation: its message is kept and the next number is taken.
TEST_F(NetmailTest, ExistingMessageIsNeverOverwritten) {
  {
    BeforeEachMove race([] {
      if (!testutil::exists("netmail/2.msg")) {
        testutil::write_file("netmail/2.msg", "theirs");
      }
    });
    send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  }
  EXPECT_EQ(testutil::read_file("netmail/2.msg"), "theirs");
  EXPECT_EQ(msg(3).substr(36, 11), "Ivan Petrov");
}

TEST_F(NetmailTest, LongBodyGoesOnInFurtherMessages) {
  SKIP_ON_WINDOWS_BUILD(
      "the message identifiers it expects are made from the Linux build's version text");
  std::string body;
  for (int i = 0; body.size() < 120000; ++i) {
    body += "line " + std::to_string(i) + "\r";
  }
  testutil::write_file(kMsgTextFile, body);
  send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  EXPECT_EQ(names_in("netmail"), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  std::string joined;
  std::vector<std::string> ids;
  for (int n = 2; n <= 4; ++n) {
    SCOPED_TRACE(n);
    std::string m = msg(n);
    EXPECT_LE(m.size(), kMsgBufSize);
    EXPECT_EQ(m.back(), '\0');
    EXPECT_EQ(m.substr(0, kMsgHeaderSize), msg(2).substr(0, kMsgHeaderSize));
    std::string text = text_of(m);
    size_t cr = text.find('\r');
    ids.push_back(text.substr(0, cr));
    joined += text.substr(cr + 1);
  }
  EXPECT_EQ(joined, body);
  EXPECT_EQ(ids[0], "\x01MSGID: 2:5020/17 185ECA64");
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[0], ids[2]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_FALSE(testutil::exists(kMsgTextFile));
}

TEST_F(NetmailTest, BodyThatJustFitsIsOneMessage) {
  // Header, the MSGID line (27 bytes) and the NUL leave this much room.
  const size_t room = kMsgBufSize - kMsgHeaderSize - 27 - 1;
  testutil::write_file(kMsgTextFile, std::string(room, 'b'));
  send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  EXPECT_EQ(msg(2).size(), kMsgBufSize);
  EXPECT_FALSE(testutil::exists("netmail/3.msg"));
}

TEST_F(NetmailTest, EmptyMessagesWritesNothing) {
  cfg.Messages.clear();
  netmail_text("Line");
  send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"netmail", "tolvar.log"}));
  EXPECT_TRUE(names_in("netmail").empty());
}

// A submission that cannot be written says so to its caller and keeps the
// body; a receipt, notice or report that cannot be written stops the run.
TEST_F(NetmailTest, MessageThatCannotBeWritten) {
  SKIP_ON_WINDOWS_BUILD("it reads the log as Linux writes it, with LF line ends");
  cfg.Messages = "nowhere/";
  netmail_text("Line");
  EXPECT_EQ(send_netmail("/tmp/x", submission_recipient(), MsgType::kSubmission), 1);
  EXPECT_EQ(log(), "* 05-Mar-2001 09:07:03 - Message path not found \n");
  EXPECT_EQ(testutil::read_file(kMsgTextFile), "Line\r");

  for (unsigned char type = 0; type <= 2; ++type) {
    SCOPED_TRACE(static_cast<int>(type));
    testutil::write_file("tolvar.log", "");
    ASSERT_EQ(openlog(), 0);
    testing::internal::CaptureStdout();
    int status = -1;
    try {
      send_netmail("Notification", entry_recipient(cfg.segfile[3]), static_cast<MsgType>(type));
    } catch (const RunEnd& end) {
      status = end.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERRORLEVEL 254 - Critial stop - I/O problem\n");
    EXPECT_EQ(status, 254);
    EXPECT_EQ(runlog.LogFile, nullptr) << "the log is closed";
    std::string logged = testutil::without_stamps(testutil::read_file("tolvar.log"));
    EXPECT_EQ(logged.substr(0, logged.find('\n')), "* Message path not found ");
  }
}

// A message appears under its number complete or not at all: it is written
// under a temporary name that no mail program reads, and nothing of it is
// left when it cannot be written whole.
std::string g_waiting;  // the prepared message as the race hook found it

TEST_F(NetmailTest, MessageIsCompleteOrAbsent) {
  REQUIRE_FILE_SIZE_LIMIT();
  {
    BeforeEachMove look([] {
      std::vector<std::string> temps;
      for (const auto& e : std::filesystem::directory_iterator("netmail")) {
        temps.push_back(e.path().filename().string());
      }
      ASSERT_EQ(temps.size(), 1u);
      EXPECT_TRUE(wildcard_match(kMsgTempPattern, temps[0])) << temps[0];
      g_waiting = testutil::read_file("netmail/" + temps[0]);
    });
    EXPECT_EQ(send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt), 0);
  }
  EXPECT_EQ(names_in("netmail"), (std::vector<std::string>{"2.msg"}));
  EXPECT_EQ(g_waiting, msg(2));

  // No room for the whole message: neither a cut message nor its temporary
  // file is left.
  {
    testutil::FileSizeLimit limit(100);
    EXPECT_EQ(send_netmail("/tmp/x", submission_recipient(), MsgType::kSubmission), 1);
  }
  EXPECT_EQ(names_in("netmail"), (std::vector<std::string>{"2.msg"}));
}

TEST_F(NetmailTest, NoMemoryEndsTheRunWith254) {
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    FailingAllocations no_buffer(kMsgBufSize);
    send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  } catch (const RunEnd& end) {
    status = end.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "malloc error\nERRORLEVEL 254 - Critial stop - I/O problem\n");
  EXPECT_EQ(status, 254);
  EXPECT_TRUE(names_in("netmail").empty());
}

TEST_F(NetmailTest, TextAppendsCrAndDiscardDrops) {
  netmail_text("one");
  netmail_text("\rtwo\r");
  netmail_text("three\n");  // a line feed as a text file of this system holds it
  send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  std::string text = text_of(msg(2));
  EXPECT_EQ(text.substr(text.find('\r') + 1),
            std::string("one\r\rtwo\r\r") + (kTextCrLf ? "three\r\n\r" : "three\n\r"));
  EXPECT_FALSE(testutil::exists(kMsgTextFile));

  netmail_text("dropped");
  discard_netmail_text();
  send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  text = text_of(msg(3));
  EXPECT_EQ(text.substr(text.find('\r') + 1), "\rSegment file received \rNo Errors detected\r");
}

// A body file that is there but cannot be read when the message is built
// stops the run: no receipt with the default text goes out in its place.
TEST_F(NetmailTest, BodyFileThatCannotBeReadIsACriticalStop) {
  SKIP_ON_WINDOWS_BUILD("the Windows failure plan cannot reach writes and closes");
  testutil::write_file(kMsgTextFile, "Line\r");
  testutil::write_file("tolvar.log", "");
  ASSERT_EQ(openlog(), 0);
  fault_plan_set(1);  // the body file's opening for reading
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  } catch (const RunEnd& end) {
    status = end.status;
  }
  fault_plan_clear();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 254);
  EXPECT_TRUE(names_in("netmail").empty());
  std::string logged = testutil::without_stamps(testutil::read_file("tolvar.log"));
  EXPECT_EQ(logged.substr(0, logged.find('\n')), "* Netmail text lost: msgtext.tmp cannot be read");
}

// The body is gathered in memory: no file call until the message is
// written, and the message holds every line.
TEST_F(NetmailTest, BodyIsGatheredWithoutFileCalls) {
  fault_plan_set(0);
  for (int i = 0; i < 50; ++i) {
    netmail_text("line " + std::to_string(i));
  }
  long calls = fault_plan_calls();
  fault_plan_clear();
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(testutil::exists(kMsgTextFile));
  send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);
  std::string text = text_of(msg(2));
  EXPECT_EQ(text.substr(text.find('\r') + 1, 14), "line 0\rline 1\r");
  EXPECT_EQ(text.substr(text.size() - 8), "line 49\r");
}

// A body that a message could not carry is left in msgtext.tmp, as is one
// still gathered when the run ends; it goes into the next message sent,
// which removes the file.
TEST_F(NetmailTest, BodyNotSentIsLeftInTheBodyFile) {
  cfg.Messages = "nowhere/";
  netmail_text("Line");
  EXPECT_EQ(send_netmail("/tmp/x", submission_recipient(), MsgType::kSubmission), 1);
  EXPECT_EQ(testutil::read_file(kMsgTextFile), "Line\r");
  netmail_text("More");
  keep_netmail_text();  // as the end of the run does
  EXPECT_EQ(testutil::read_file(kMsgTextFile), "Line\rMore\r");

  cfg.Messages = "netmail/";
  EXPECT_EQ(send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt), 0);
  std::string text = text_of(msg(2));
  EXPECT_EQ(text.substr(text.find('\r') + 1), "Line\rMore\r");
  EXPECT_FALSE(testutil::exists(kMsgTextFile));

  // Nothing gathered: no body file.
  keep_netmail_text();
  EXPECT_FALSE(testutil::exists(kMsgTextFile));
}

}  // namespace
