// The stored messages as a real tosser sees them: notices and a submission
// are written into a netmail directory, crashmail packs them into outbound
// packets, and the packets are read back field by field. Skipped when
// crashmail is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../file_formats.h"
#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "netmail/netmail.h"
#include "packet.h"
#include "platform/doslinux.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using scenario::PktMsg;
using scenario::read_packet;

// 5 March 2001 09:07:03 UTC.
constexpr std::time_t kMarch5 = 983783223;

// Each test puts messages into a temporary netmail directory, has toss() run the installed
// crashmail over it, and checks what outbound() decodes from the resulting packets. The three
// steps share only the tree under root_, so every message and attached file must be on disk before
// toss() is called, and outbound() has nothing to read before that.
class TosserTest : public testutil::RunDirTest {
 protected:
  TosserTest() : RunDirTest(kMarch5) {}
  void SetUp() override {
    if (!testutil::have_tool("crashmail")) {
      // The skip returns from SetUp at once, so the base set-up is not run and root_ stays empty;
      // the test body is not run either.
      GTEST_SKIP() << "crashmail is not installed";
    }
    RunDirTest::SetUp();
    // The path is written into the preferences file and shell commands, so it is made absolute and
    // free of symbolic links. canonical() throws when the directory does not exist.
    root_ = fs::canonical(dir_.path()).string();
    for (const char* d : {"netmail", "outbound", "packets", "tmp"}) {
      fs::create_directory(root_ + "/" + d);
    }
    cfg.Messages = root_ + "/netmail/";
    // Together these make 2:5020/17, the default `aka` of toss() and the origin the packets are
    // checked for.
    cfg.MAKEZONE = 2;
    cfg.MAKENET = 5020;
    cfg.MAKENODE = 17;
  }

  // Runs crashmail, as the mail system of `aka`, over the netmail
  // directory; returns its log.
  std::string toss(const std::string& aka = "2:5020/17") {
    // Written afresh on each call, so a test can toss under another address. The route pattern
    // matches every destination.
    testutil::write_file(root_ + "/crashmail.prefs", "LOGFILE \"" + root_ +
                                                         "/crashmail.log\"\n"
                                                         "LOGLEVEL 6\n"
                                                         "STATSFILE \"" +
                                                         root_ +
                                                         "/crashmail.stats\"\n"
                                                         "OUTBOUND \"" +
                                                         root_ +
                                                         "/outbound\"\n"
                                                         "TEMPDIR \"" +
                                                         root_ +
                                                         "/tmp\"\n"
                                                         "CREATEPKTDIR \"" +
                                                         root_ +
                                                         "/tmp\"\n"
                                                         "PACKETDIR \"" +
                                                         root_ +
                                                         "/packets\"\n"
                                                         "AKA " +
                                                         aka +
                                                         "\n"
                                                         "ROUTE \"*:*/*.*\" \"*:*/*.*\" " +
                                                         aka +
                                                         "\n"
                                                         "NETMAIL \"NETMAIL\" " +
                                                         aka + " MSG \"" + root_ + "/netmail\"\n");
    // Standard error follows standard output into crashmail.out, and that text is what the
    // function returns; crashmail.log is a separate file.
    std::string cmd = "crashmail SETTINGS " + scenario::shell_quote(root_ + "/crashmail.prefs") +
                      " SCAN >" + scenario::shell_quote(root_ + "/crashmail.out") + " 2>&1";
    // EXPECT is needed here because the ASSERT forms work only in functions returning void.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return testutil::read_file(root_ + "/crashmail.out");
  }

  // Every message of every outbound packet, by outbound file name.
  std::map<std::string, std::vector<PktMsg>> outbound() {
    std::map<std::string, std::vector<PktMsg>> out;
    for (const auto& e : fs::directory_iterator(root_ + "/outbound")) {
      std::string name = e.path().filename().string();
      // The ending "ut" takes both .out and .cut packets and leaves out other files such as .clo.
      // The length test comes first because size() - 2 would wrap around on a one-letter name and
      // make compare() throw.
      if (name.size() > 3 && name.compare(name.size() - 2, 2, "ut") == 0) {
        out[name] = read_packet(testutil::read_file(e.path().string()));
      }
    }
    return out;
  }

  // Has no trailing slash, so every use adds its own.
  std::string root_;
};

TEST_F(TosserTest, NoticesAndSubmissionArriveIntact) {
  // The tosser keeps 1.msg for itself and never sends it, as in a
  // coordinator's usual netmail directory.
  testutil::write_file(root_ + "/netmail/1.msg", std::string(kMsgHeaderSize, '\0'));

  SEGFILE& member = cfg.segfile[3];
  member.Zone = 2;
  member.Net = 5020;
  member.Node = 12;
  member.NameNotify = "Ivan Petrov";
  netmail_text("\rProcessing NODE 12 last received on 05-Mar-2001");
  netmail_text("\rNo Errors Detected");
  // Carries the lines given to netmail_text() before it; the next notice is expected to hold only
  // its own line.
  send_netmail("Notification", entry_recipient(cfg.segfile[3]), MsgType::kReceipt);

  SEGFILE& other = cfg.segfile[4];
  other.Zone = 2;
  other.Net = 5021;
  other.Node = 3;
  // Lies in another net than the entry's own 2:5021/3, so a packet named 139c0063 rather than
  // 139d0003 shows which address was used.
  other.AltNotify = "2:5020/99";
  cfg.mnotify[1] = MSG{'Y', 'N', 'N', 'Y', 'N'};
  netmail_text("\rErrors Detected");
  send_netmail("Error Notification", entry_recipient(cfg.segfile[4]), MsgType::kErrorNotice);

  testutil::write_file(root_ + "/NET5020.065", "the segment\r\n");
  cfg.SubAddress = "2:5020/1";
  cfg.SubNameNotify = "Region Coordinator";
  cfg.mnotify[3] = MSG{'N', 'Y', 'N', 'Y', 'N'};
  // The full path goes in as the subject, while the packed message is expected to carry only
  // NET5020.065.
  send_netmail(root_ + "/NET5020.065", submission_recipient(), MsgType::kSubmission);

  std::string console = toss();
  EXPECT_NE(console.find("3 messages exported"), std::string::npos) << console;

  auto out = outbound();
  // Lists the whole directory, including files outbound() filters out, to explain a failed lookup
  // below.
  std::string names;
  for (const auto& e : fs::directory_iterator(root_ + "/outbound")) {
    names += e.path().filename().string() + " ";
  }
  SCOPED_TRACE("outbound: " + names);
  // The name is the net and node in four hexadecimal digits each: 5020 is 139c and 12 is 000c.
  // These checks must stop the test, since out[...] on an absent name would insert an empty list
  // and [0] would then read past its end.
  ASSERT_EQ(out.count("139c000c.out"), 1u) << console;  // 5020/12, normal
  ASSERT_EQ(out.count("139c0063.out"), 1u) << console;  // 5020/99, normal
  ASSERT_EQ(out.count("139c0001.cut"), 1u) << console;  // 5020/1, crash
  for (auto& [name, msgs] : out) {
    SCOPED_TRACE(name);
    // Also guarantees the [0] used on each packet after the loop.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].from, kVersionText);  // run in-process: the library's own
    EXPECT_EQ(msgs[0].date, "05 Mar 01  09:07:03");
    EXPECT_EQ(msgs[0].onet, 5020u);
    EXPECT_EQ(msgs[0].onode, 17u);
    // rfind() with position 0 can match only at the start, so the MSGID line must come first.
    EXPECT_EQ(msgs[0].text.rfind("\x01MSGID: 2:5020/17 ", 0), 0u) << msgs[0].text;
  }

  const PktMsg& receipt = out["139c000c.out"][0];
  EXPECT_EQ(receipt.to, "Ivan Petrov");
  EXPECT_EQ(receipt.subject, "Notification");
  EXPECT_EQ(receipt.dnet, 5020u);
  EXPECT_EQ(receipt.dnode, 12u);
  // Each text passed in begins with its own carriage return and gets another at its end, hence the
  // doubled ones between lines.
  EXPECT_NE(receipt.text.find("\r\rProcessing NODE 12 last received on 05-Mar-2001\r"
                              "\rNo Errors Detected\r"),
            std::string::npos)
      << receipt.text;

  // The INTL line and the header agree, so the notice goes to AltNotify.
  const PktMsg& notice = out["139c0063.out"][0];
  EXPECT_EQ(notice.to, "Coordinator");
  EXPECT_EQ(notice.subject, "Error Notification");
  EXPECT_EQ(notice.dnet, 5020u);
  EXPECT_EQ(notice.dnode, 99u);
  // INTL names the destination first, then the origin.
  EXPECT_NE(notice.text.find("\x01INTL 2:5020/99 2:5020/17\r\rErrors Detected\r"),
            std::string::npos)
      << notice.text;

  const PktMsg& submission = out["139c0001.cut"][0];
  EXPECT_EQ(submission.to, "Region Coordinator");
  EXPECT_EQ(submission.subject, "NET5020.065");
  EXPECT_EQ(submission.dnet, 5020u);
  EXPECT_EQ(submission.dnode, 1u);
  // 0x0002 is crash and 0x0010 is file attached; the mask ignores other bits but requires both of
  // these.
  EXPECT_EQ(submission.attr & 0x0012u, 0x0012u);  // crash, file attached
  EXPECT_NE(submission.text.find("\x01INTL 2:5020/1 2:5020/17\r\rSegment update\r\r---\r"),
            std::string::npos)
      << submission.text;
  EXPECT_EQ(testutil::read_file(root_ + "/packets/NET5020.065"), "the segment\r\n");
  // The .clo file beside the crash packet lists the attachment to send with it.
  EXPECT_NE(testutil::read_file(root_ + "/outbound/139c0001.clo").find("NET5020.065"),
            std::string::npos);
}

// The example week of examples/ writes its messages into an empty netmail
// directory: the tosser exports every one of them, none numbered 1.msg.
TEST_F(TosserTest, EveryMessageOfTheExampleWeekIsExported) {
  for (const char* tool : {"faketime", "zip", "unzip"}) {
    if (!testutil::have_tool(tool)) {
      GTEST_SKIP() << tool << " is not installed";
    }
  }
  // Kept apart from root_/netmail, so the messages can be counted before they are copied there.
  const std::string week = root_ + "/week";
  testutil::CommandResult ran = testutil::run_command(
      "ASAN_OPTIONS=verify_asan_link_order=0 " +
      scenario::shell_quote(std::string(TOLVAR_EXAMPLES) + "/run-week.sh") + " " +
      scenario::shell_quote(TOLVAR_EXE) + " " + scenario::shell_quote(week) + " 2>&1");
  ASSERT_EQ(ran.status, 0) << ran.output;
  std::vector<std::string> subjects;
  for (const auto& e : fs::directory_iterator(week + "/netmail")) {
    std::string bytes = testutil::read_file(e.path().string());
    // The subject field takes bytes 72 to 143 of the header; c_str() cuts it at the first NUL.
    subjects.push_back(bytes.substr(72, 72).c_str());
    fs::copy(e.path(), root_ + "/netmail/" + e.path().filename().string());
  }
  ASSERT_EQ(subjects.size(), 6u);

  // The coordinator's mail system, on an address none of the week's
  // messages goes to, so that each one leaves through the outbound.
  std::string console = toss("2:5020/1");
  EXPECT_NE(console.find("6 messages exported"), std::string::npos) << console;
  std::vector<std::string> exported;
  for (auto& [name, msgs] : outbound()) {
    for (const PktMsg& m : msgs) {
      exported.push_back(m.subject);
    }
  }
  // The packed subject of a file attach is the bare file name.
  for (std::string& s : subjects) {
    // For example, out/NET5020.Z75 becomes NET5020.Z75. Without a slash rfind() gives npos, and
    // npos + 1 is 0, so the subject stays whole.
    s = s.substr(s.rfind('/') + 1);
  }
  // Directory order is unspecified and packets come by file name, so both lists are sorted.
  // Repeated subjects still count, unlike in a set.
  std::sort(subjects.begin(), subjects.end());
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, subjects) << console;
}

}  // namespace
