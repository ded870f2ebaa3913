// Processing runs (-P) of a small net under faketime: the compiled issue
// compared whole with its expected file, missing and rejected segments, the
// previous issue put back, and the publication of a week: unchanged and
// changed lists, -F, the size threshold with real archivers, OUTDIFF, the
// clean-up, the submission through a real tosser and the look-up of every
// node of the issue in a real nodelist index.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../file_formats.h"
#include "../testutil.h"
#include "publication_check.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::word_at;
using testutil::write_file;

// Thursdays: they publish Friday 8 March 2024 (day 068) and Friday 15 March
// 2024 (day 075).
constexpr const char* kWeek1 = "2024-03-07 10:00:00";
constexpr const char* kWeek2 = "2024-03-14 10:00:00";

// Gives every file in `dir` the time week 1 ran (7 March 2024 10:00 UTC),
// as that week would have left them: the program's clock is faked, the
// file system's is not.
void stamp_as_week1(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    struct utimbuf t = {1709805600, 1709805600};
    utime(e.path().c_str(), &t);
  }
}

std::string crc_text(unsigned crc) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%05u", crc);
  return buf;
}

// The five digits just before the header's CR LF.
std::string header_crc_field(const std::string& issue) {
  size_t lf = issue.find('\n');
  return lf != std::string::npos && lf >= 6 ? issue.substr(lf - 6, 5) : "";
}

// Checks what every compiled issue must be: stamped with its own CRC, every
// line ending in CR LF, 0x1A as the last byte and nowhere else.
void expect_sound_issue(const std::string& issue) {
  ASSERT_FALSE(issue.empty());
  EXPECT_EQ(header_crc_field(issue), crc_text(testutil::crc_after_header(issue)));
  EXPECT_EQ(issue.back(), '\x1a');
  EXPECT_EQ(issue.find('\x1a'), issue.size() - 1);
  for (size_t lf = issue.find('\n'); lf != std::string::npos; lf = issue.find('\n', lf + 1)) {
    EXPECT_EQ(issue[lf - 1], '\r') << "LF without CR at offset " << lf;
  }
}

// The standard output of a shell command.
std::string capture(const std::string& cmd) {
  return testutil::run_command(cmd).output;
}

// Runs crashmail over the netmail directory of the coordinator in `root`
// (2:5020/0), sending every message straight to its destination; returns
// what crashmail printed.
std::string toss(const std::string& root) {
  for (const char* d : {"outbound", "packets", "tmp"}) {
    fs::create_directory(root + "/" + d);
  }
  auto quoted = [&root](const char* sub) { return "\"" + root + sub + "\""; };
  write_file(root + "/crashmail.prefs",
             "LOGFILE " + quoted("/crashmail.log") + "\nLOGLEVEL 6\nSTATSFILE " +
                 quoted("/crashmail.stats") + "\nOUTBOUND " + quoted("/outbound") + "\nTEMPDIR " +
                 quoted("/tmp") + "\nCREATEPKTDIR " + quoted("/tmp") + "\nPACKETDIR " +
                 quoted("/packets") +
                 "\nAKA 2:5020/0\nROUTE \"*:*/*.*\" \"*:*/*.*\" 2:5020/0\n"
                 "NETMAIL \"NETMAIL\" 2:5020/0 MSG " +
                 quoted("/netmail") + "\n");
  return capture("cd " + scenario::shell_quote(root) +
                 " && crashmail SETTINGS crashmail.prefs SCAN 2>&1");
}

// One stored message as the submission checks need it.
struct Msg {
  std::string subject;
  unsigned dest_net = 0;
  unsigned dest_node = 0;
  unsigned attribute = 0;
};

// A coordinator directory made from tests/fixtures/compile, with the
// archivers of examples/compress.ctl and a netmail directory holding a
// 1.msg the way a tosser keeps it (it never sends 1.msg), so the run's
// messages start at 2.msg.
class Coordinator {
 public:
  Coordinator() {
    fs::copy(std::string(TOLVAR_FIXTURES) + "/compile", dir_.path(), fs::copy_options::recursive);
    fs::remove_all(dir_.file("expected"));
    fs::copy(std::string(TOLVAR_EXAMPLES) + "/compress.ctl", dir_.file("compress.ctl"));
    fs::create_directory(dir_.file("netmail"));
    write_file(dir_.file("netmail/1.msg"), std::string(190, '\0'));
    control();
  }

  // Writes tolvar.ctl: the fixture's, then further FILES `entries` and then
  // further `statements` (each line ending in '\n').
  void control(const std::string& entries = "", const std::string& statements = "") {
    write_file(
        dir_.file("tolvar.ctl"),
        read_file(std::string(TOLVAR_FIXTURES) + "/compile/tolvar.ctl") + entries + statements);
  }

  scenario::RunResult run(const char* when, const std::vector<std::string>& args = {"-P"}) {
    return scenario::run_tolvar(dir_.path(), args, when);
  }

  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string read(const std::string& name) const { return read_file(dir_.file(name)); }
  std::string log() const { return scenario::log_without_stamps(read("tolvar.log")); }

  // A new issue of node 17's segment, with another phone number: the list
  // of day 075 then differs from that of day 068.
  void change_node17() {
    write_file(dir_.file("master/NODE17.075"),
               ";A Node 17 segment\r\n,17,Node_17,Moscow,Pavel_Orlov,7-095-555-0177,9600,CM\r\n");
  }

  // The messages the runs wrote (2.msg on), in the order of their numbers.
  std::vector<Msg> messages() const {
    std::vector<Msg> out;
    for (int n = 2; fs::exists(file("netmail/" + std::to_string(n) + ".msg")); ++n) {
      std::string b = read("netmail/" + std::to_string(n) + ".msg");
      Msg m;
      m.subject = b.substr(72, 72).c_str();
      m.dest_node = word_at(b, 166);
      m.dest_net = word_at(b, 174);
      m.attribute = word_at(b, 186);
      out.push_back(m);
    }
    return out;
  }

  std::set<std::string> out_files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(file("out"))) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

 private:
  testutil::ScopedTempDir dir_;
};

const char kSubmissionLog[] = "! DATE TIME - Segment file sent\n";
TEST(ProcessRun, CompiledIssueIsTheExpectedFile) {
  REQUIRE_TOOL("faketime");
  Coordinator c;
  scenario::RunResult r = c.run(kWeek2);
  EXPECT_EQ(r.status, 1) << r.console;
  EXPECT_NE(r.console.find("Make       Network  5020  \n"
                           "Processing Hub      100   -- file master/HUB100.068\n"
                           "Processing Node     17    -- file master/NODE17.068\n"
                           "Segment file sent\n"
                           "ERRORLEVEL 1 Process mode - no fatal errors encuntered\n"),
            std::string::npos)
      << r.console;

  // The header of Friday 15 March 2024, the texts with the year, the own
  // data, the hub and the node, each data line in error as a ";E" pair, a
  // ";" line before the Host line and before each line of the node's file.
  std::string issue = c.read("out/NET5020.075");
  EXPECT_EQ(issue, read_file(std::string(TOLVAR_FIXTURES) + "/compile/expected/NET5020.075"));
  expect_sound_issue(issue);
  EXPECT_EQ(header_crc_field(issue), "00865");
  // The headings name the files with the separator of the build; its lines
  // end in the build's line end.
  EXPECT_EQ(scenario::as_linux(c.read("comments.txt"), true, false),
            scenario::with_platform_eols(
                read_file(std::string(TOLVAR_FIXTURES) + "/compile/expected/comments.txt")));
  EXPECT_EQ(c.out_files(), (std::set<std::string>{"NET5020.075"}));

  // The DATA line in error is reported with the control-file line it stands
  // on, past the comment line inside the block.
  std::string log = c.log();
  EXPECT_NE(log.find("* DATE TIME - Make Network  5020 \n"
                     "* DATE TIME - Error   Segment DATA in File : tolvar.ctl    Line :24 "
                     "commented out\n"
                     "+ DATE TIME - <Phone Number too few parts> \n"
                     "* DATE TIME - Processing Hub      100   -- file master/HUB100.068\n"
                     "* DATE TIME - Error   Segment File : HUB100        Line :6 commented out\n"
                     "+ DATE TIME - <Invalid Baud Rate> \n"
                     "* DATE TIME - Processing Node     17    -- file master/NODE17.068\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(c.file("outfile.tmp")));
  EXPECT_FALSE(fs::exists(c.file("data.tmp")));
}

// A segment that is missing or shows another number than configured makes
// the run fatal: the epilog is left out and nothing is submitted.
TEST(ProcessRun, MissingOrRejectedSegment) {
  REQUIRE_TOOL("faketime");
  struct Case {
    const char* entry;
    const char* log;
    const char* absent;  // a line of the segment that must not be compiled
  };
  static const Case kCases[] = {
      {"Node 18 NODE18\n",
       "! DATE TIME - Error Segment file not found\n"
       "master/NODE18.000\n",
       nullptr},
      {"Hub 200 HUB200\n",
       "! DATE TIME - Error Segment file not correct number\n"
       "! DATE TIME - HUB200 is configured as Hub 200 but is Hub 300\n",
       ",301,"},
  };
  std::string expected = read_file(std::string(TOLVAR_FIXTURES) + "/compile/expected/NET5020.075");
  std::string body = expected.substr(expected.find('\n') + 1);
  body = body.substr(0, body.find(";A End of the net 5020 segment."));
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.entry);
    Coordinator c;
    c.control(k.entry);
    scenario::RunResult r = c.run(kWeek2);
    EXPECT_EQ(r.status, 2) << r.console;
    EXPECT_NE(r.console.find("ERRORLEVEL 2 Process mode - one or more fatal errors encountered"),
              std::string::npos);
    std::string log = c.log();
    EXPECT_NE(log.find(k.log), std::string::npos) << log;
    EXPECT_EQ(log.find("sent"), std::string::npos) << log;
    EXPECT_TRUE(c.messages().empty());

    // No previous issue was saved, so the compiled one stays: whole and
    // stamped, without the epilog.
    std::string issue = c.read("out/NET5020.075");
    expect_sound_issue(issue);
    EXPECT_NE(issue.find(body), std::string::npos) << issue;
    EXPECT_EQ(issue.find(";A End of"), std::string::npos);
    if (k.absent != nullptr) {
      EXPECT_EQ(issue.find(k.absent), std::string::npos);
    }
  }
}

// With AUTO-FLAG the lines that pass are written with their corrected flags
// and a warning, while a line in error keeps its flags as read in the second
// ";E" line. An empty segment file adds nothing and is no error.
TEST(ProcessRun, AutoFlagCorrectsOnlyTheLinesThatPass) {
  REQUIRE_TOOL("faketime");
  Coordinator c;
  write_file(c.file("flags.ctl"), "FLAGS CM,XA,V32B\nOFLAGS V32T <V32B>\n");
  c.control("Node 18 NODE18\n", "AUTO-FLAG\n");
  write_file(c.file("master/NODE18.075"), "");
  write_file(c.file("master/HUB100.075"),
             "Hub,100,Hub_One,Moscow,Sergei_Smirnov,7-095-555-1000,33600,cm,XA\r\n"
             ",101,Node_101,Moscow,Anna_Ivanova,7-095-555-1010,2000,cm,V32T\r\n"
             ",102,Node_102,Moscow,Boris_Popov,7-095-555-1020,9600,CM,V32T\r\n\x1a");
  scenario::RunResult r = c.run(kWeek2);
  EXPECT_EQ(r.status, 1) << r.console;

  std::string issue = c.read("out/NET5020.075");
  expect_sound_issue(issue);
  EXPECT_NE(issue.find(";E ,2,Short_Phone,Moscow,Ivan_Petrov,7-095-0102,33600,CM\r\n"
                       "Hub,100,Hub_One,Moscow,Sergei_Smirnov,7-095-555-1000,33600,CM,XA\r\n"
                       ";E <Invalid Baud Rate> <Flags Error> \r\n"
                       ";E ,101,Node_101,Moscow,Anna_Ivanova,7-095-555-1010,2000,cm,V32T\r\n"
                       ",102,Node_102,Moscow,Boris_Popov,7-095-555-1020,9600,CM,V32B\r\n"
                       ";\r\n"
                       ",17,Node_17,Moscow,Pavel_Orlov,7-095-555-0170,9600,CM\r\n"
                       ";A End of the net 5020 segment.\r\n\x1a"),
            std::string::npos)
      << issue;
  EXPECT_NE(
      c.log().find("* DATE TIME - Processing Hub      100   -- file master/HUB100.075\n"
                   "* DATE TIME - Warning Segment File : HUB100        Line :1 has errors\n"
                   "+ DATE TIME - <Flags Error> \n"
                   "* DATE TIME - Error   Segment File : HUB100        Line :2 commented out\n"
                   "+ DATE TIME - <Invalid Baud Rate> <Flags Error> \n"
                   "* DATE TIME - Warning Segment File : HUB100        Line :3 has errors\n"
                   "+ DATE TIME - <Flags Error> \n"
                   "* DATE TIME - Processing Node     17    -- file master/NODE17.068\n"
                   "* DATE TIME - Processing Node     18    -- file master/NODE18.075\n"
                   "! DATE TIME - Segment file sent\n"),
      std::string::npos)
      << c.log();
}

TEST(ProcessRun, FatalResultPutsThePreviousIssueBack) {
  REQUIRE_TOOL("faketime");
  Coordinator c;
  ASSERT_EQ(c.run(kWeek1).status, 1);
  std::string last_week = c.read("out/NET5020.068");
  expect_sound_issue(last_week);

  c.control("Node 18 NODE18\n");
  c.change_node17();
  EXPECT_EQ(c.run(kWeek2).status, 2);
  EXPECT_EQ(c.read("out/NET5020.075"), last_week);
  EXPECT_EQ(c.read("out/NET5020.068"), last_week);
  EXPECT_FALSE(fs::exists(c.file("outfile.tmp")));
}

// A run whose writes are cut short (the file size limit stands for a full
// disk; without the signal ignored it kills the run part-way) never leaves
// a truncated issue under this week's name: the issue compiled earlier the
// same day stays whole.
TEST(ProcessRun, IssueCutShortNeverReplacesOutFile) {
  REQUIRE_TOOL("faketime");
  REQUIRE_TOOL("prlimit");
  // A hub of 600 nodes makes the new issue about 40 KB; the first one stays
  // below the 16 KB limit, so it can still be saved and put back.
  std::string big = "Hub,100,Hub_One,Moscow,Sergei_Smirnov,7-095-555-1000,33600,CM\r\n";
  for (int n = 101; n <= 700; ++n) {
    big += "," + std::to_string(n) + ",Node_" + std::to_string(n) +
           ",Moscow,Some_Sysop,7-095-555-" + std::to_string(1000 + n) + ",9600,CM\r\n";
  }
  struct Case {
    const char* name;
    const char* trap;
  };
  static const Case kCases[] = {{"write fails", "trap '' XFSZ; "}, {"run killed", ""}};
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    Coordinator c;
    ASSERT_EQ(c.run(kWeek2).status, 1);
    std::string first = c.read("out/NET5020.075");

    write_file(c.file("master/HUB100.075"), big + "\x1a");
    std::string cmd = "cd " + scenario::shell_quote(c.file("")) + " && " + k.trap +
                      "NO_FAKE_STAT=1 ASAN_OPTIONS=verify_asan_link_order=0 TZ=UTC faketime " +
                      scenario::shell_quote(kWeek2) + " prlimit --fsize=16384 " +
                      scenario::shell_quote(TOLVAR_EXE) + " -P >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    EXPECT_NE(st, 0);
    EXPECT_EQ(c.read("out/NET5020.075"), first);
    if (*k.trap != '\0') {
      EXPECT_EQ(WEXITSTATUS(st), 254);
      EXPECT_NE(
          c.log().find("! DATE TIME - Critial Error - Can not write OUTFILE <File too large>"),
          std::string::npos)
          << c.log();
      EXPECT_FALSE(fs::exists(c.file("out/NET5020.$$$")));
    }
  }
}

// ---- Publication ------------------------------------------------------------

// Week 1 publishes day 068; week 2 compiles day 075 from the same segments
// or with node 17 changed, with or without -F.
TEST(Publication, SubmittedOnlyWhenChangedOrForced) {
  REQUIRE_TOOL("faketime");
  struct Case {
    const char* name;
    bool change;
    const char* sw;
    const char* log;
    bool sent;
  };
  static const Case kCases[] = {
      {"unchanged", false, "-P", "! DATE TIME - No Changes Segment file not sent\n", false},
      {"changed", true, "-P", kSubmissionLog, true},
      {"forced", false, "-F", kSubmissionLog, true},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    Coordinator c;
    ASSERT_EQ(c.run(kWeek1).status, 1);
    ASSERT_EQ(c.messages().size(), 1u);
    if (k.change) {
      c.change_node17();
    }
    write_file(c.file("tolvar.log"), "");
    scenario::RunResult r = c.run(kWeek2, {"-P", k.sw});
    EXPECT_EQ(r.status, 1) << r.console;
    EXPECT_NE(c.log().find(k.log), std::string::npos) << c.log();
    std::vector<Msg> msgs = c.messages();
    ASSERT_EQ(msgs.size(), k.sent ? 2u : 1u);
    for (const Msg& m : msgs) {
      EXPECT_EQ(m.dest_net, 50u);
      EXPECT_EQ(m.dest_node, 0u);
      EXPECT_EQ(m.attribute, 0x0193u);  // private, crash, file attached, kill sent, local
    }
    EXPECT_EQ(scenario::as_linux(msgs.front().subject), "out/NET5020.068");
    EXPECT_EQ(scenario::as_linux(msgs.back().subject),
              k.sent ? "out/NET5020.075" : "out/NET5020.068");
  }
}

// The size threshold with the real archivers: the full list archived by ZIP
// (t = 1), a difference file (t = 2), a difference file archived by ARJ
// (t = 3), a difference file without last week's issue, and an archiver that
// cannot be started.
TEST(Publication, ThresholdChoosesWhatIsSent) {
  REQUIRE_TOOL("faketime");
  REQUIRE_TOOL("zip");
  REQUIRE_TOOL("unzip");
  REQUIRE_TOOL("arj");
  struct Case {
    const char* statements;
    bool last_week;
    int status;
    const char* sent;  // the attached file, or null for no submission
    const char* log;
  };
  static const Case kCases[] = {
      {"THRESHOLD 100 100000\nCOMPRESS ZIP\n", false, 1, "out/NET5020.Z75",
       "* DATE TIME - Creating Archive out/NET5020.Z75\n"
       "* DATE TIME - Containing out/NET5020.075\n"},
      {"THRESHOLD 100000 200000\n", true, 1, "out/NET5020.D75",
       "! DATE TIME - Segment Diff file sent\n"},
      {"THRESHOLD 0\nCOMPRESS ARJ\n", true, 1, "out/NET5020.JD5",
       "! DATE TIME - Segment Diff file sent\n"},
      {"THRESHOLD 100000 200000\n", false, 2, nullptr,
       "* DATE TIME - Can not produce diff file \n"
       "* DATE TIME - file out/NET5020.068 not found\n"},
      {"THRESHOLD 100 100000\nCOMPRESS OTHER1\n", true, 2, nullptr,
       "! DATE TIME - Archiver not found - Check PATH.\n"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.statements);
    // A Windows program cannot start the Linux zip or arj.
    if (scenario::platform().windows && std::strstr(k.statements, "COMPRESS Z") != nullptr) {
      continue;
    }
    if (scenario::platform().windows && std::strstr(k.statements, "COMPRESS A") != nullptr) {
      continue;
    }
    Coordinator c;
    write_file(c.file("compress.ctl"),
               c.read("compress.ctl") +
                   "ARCHIVER OTHER1\nEXTENSION Q??\nADD tolvar-no-such-packer %a %f\n"
                   "EXTRACT tolvar-no-such-packer %a %f\nIDENT 0,QQ\nEND\n");
    if (k.last_week) {
      ASSERT_EQ(c.run(kWeek1).status, 1);
      c.change_node17();
    }
    c.control("", k.statements);
    write_file(c.file("tolvar.log"), "");
    scenario::RunResult r = c.run(kWeek2);
    EXPECT_EQ(r.status, k.status) << r.console;
    std::string log = c.log();
    EXPECT_NE(log.find(k.log), std::string::npos) << log;
    std::vector<Msg> msgs = c.messages();
    if (k.sent == nullptr) {
      EXPECT_EQ(msgs.size(), k.last_week ? 1u : 0u);
      if (k.last_week) {
        // The failed archiver makes the run fatal: last week's issue is put
        // back under this week's name.
        EXPECT_NE(log.find("! DATE TIME - Compressor failure - Check compress.ctl\n"),
                  std::string::npos);
        EXPECT_EQ(c.read("out/NET5020.075"), c.read("out/NET5020.068"));
      }
      continue;
    }
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(scenario::as_linux(msgs.back().subject), k.sent);
    EXPECT_EQ(msgs.back().attribute & 0x0010u, 0x0010u);
    EXPECT_TRUE(fs::exists(c.file(k.sent))) << "the attached file is gone";

    // What was sent rebuilds this week's issue.
    std::string issue = c.read("out/NET5020.075");
    std::string sent = k.sent;
    std::string content;
    if (sent.back() == '5' && sent[sent.size() - 3] == 'Z') {
      content = capture("unzip -p " + scenario::shell_quote(c.file(sent)));
      EXPECT_EQ(content, issue);
      continue;
    }
    if (sent.compare(sent.size() - 3, 3, "JD5") == 0) {
      fs::create_directory(c.file("unpacked"));
      capture("cd " + scenario::shell_quote(c.file("")) + " && arj e -y " + sent +
              " unpacked/ >/dev/null 2>&1");
      content = c.read("unpacked/NET5020.D75");
      EXPECT_EQ(content, c.read("out/NET5020.D75"));
    } else {
      content = c.read(sent);
    }
    EXPECT_EQ(publication::applied(c.read("out/NET5020.068"), content),
              issue.substr(0, issue.size() - 1));
  }
}

TEST(Publication, OutDiffAndCleanUp) {
  REQUIRE_TOOL("faketime");
  Coordinator c;
  c.control("", "OUTDIFF NETDIFF\n");
  ASSERT_EQ(c.run(kWeek1).status, 2);  // no issue of a week before: no OUTDIFF
  ASSERT_TRUE(fs::exists(c.file("out/NET5020.068")));

  // Old issues, difference files, archives and other files of the name.
  for (const char* old : {"NET5020.054", "NET5020.061", "NET5020.D61", "NET5020.D68", "NET5020.Z68",
                          "NET5020.BAK", "NET5020.$$$"}) {
    write_file(c.file(std::string("out/") + old), "old\r\n");
  }
  stamp_as_week1(c.file("out"));
  c.change_node17();
  EXPECT_EQ(c.run(kWeek2).status, 1);
  std::string issue = c.read("out/NET5020.075");
  EXPECT_EQ(publication::applied(c.read("out/NET5020.068"), c.read("out/NETDIFF.075")),
            issue.substr(0, issue.size() - 1));
  EXPECT_EQ(scenario::as_linux(c.messages().back().subject),
            "out/NET5020.075");  // OUTDIFF is never sent
  EXPECT_EQ(c.out_files(), (std::set<std::string>{"NET5020.068", "NET5020.075", "NETDIFF.075"}))
      << "NETDIFF is not the output's name: its files are not cleaned up";
}

// The submission as the tosser packs it: addressed to 2:50/0 crash, the file
// attached and copied, the subject the bare file name.
TEST(Publication, SubmissionTossedByCrashmail) {
  REQUIRE_TOOL("faketime");
  REQUIRE_TOOL("crashmail");
  Coordinator c;
  ASSERT_EQ(c.run(kWeek2).status, 1);
  std::string root = fs::canonical(c.file("")).string();
  std::string out = toss(root);
  EXPECT_NE(out.find("1 message exported"), std::string::npos) << out;

  std::string pkt = read_file(root + "/outbound/00320000.cut");  // 50/0, crash
  ASSERT_GT(pkt.size(), 60u) << out;
  size_t at = 58;
  EXPECT_EQ(word_at(pkt, at), 2u);
  EXPECT_EQ(word_at(pkt, at + 8), 50u);       // destination net
  EXPECT_EQ(word_at(pkt, at + 4), 0u);        // destination node
  EXPECT_EQ(word_at(pkt, at + 10), 0x0013u);  // private, crash, file attached
  at += 34;
  std::vector<std::string> texts;
  for (int i = 0; i < 3; ++i) {
    size_t end = pkt.find('\0', at);
    texts.push_back(pkt.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(texts[0], "Region Coordinator");
  EXPECT_EQ(texts[1], scenario::platform().version);
  EXPECT_EQ(texts[2], "NET5020.075");
  EXPECT_EQ(read_file(root + "/packets/NET5020.075"), c.read("out/NET5020.075"));
  EXPECT_NE(read_file(root + "/outbound/00320000.clo").find(root + "/packets/NET5020.075"),
            std::string::npos);
}

// Every node line of a processing run's output is found by the tosser's
// nodelist index under its own address and keyword; the lines commented out
// are not.
TEST(Publication, EveryNodeOfTheIssueIsLookedUp) {
  REQUIRE_TOOL("faketime");
  REQUIRE_TOOL("crashlist");
  REQUIRE_TOOL("crashgetnode");
  Coordinator c;
  ASSERT_EQ(c.run(kWeek2).status, 1);
  std::string nl = fs::canonical(c.file("")).string() + "/nodelist";
  fs::create_directory(nl);
  fs::copy(c.file("out/NET5020.075"), nl + "/NET5020.075");
  write_file(nl + "/cmnodelist.prefs", "NET5020.075 2\n");
  capture("crashlist " + scenario::shell_quote(nl) + " >/dev/null 2>&1");

  struct Node {
    const char* addr;
    const char* kind;  // null: must not be found
  };
  static const Node kNodes[] = {
      {"2:5020/0", "Host"},   {"2:5020/1", "Node"},  {"2:5020/100", "Hub"}, {"2:5020/101", "Node"},
      {"2:5020/103", "Node"}, {"2:5020/17", "Node"}, {"2:5020/2", nullptr}, {"2:5020/102", nullptr},
  };
  int lines = 0;
  for (const std::string& line : publication::crlf_lines(c.read("out/NET5020.075"))) {
    lines += line[0] == ',' || line.compare(0, 4, "Host") == 0 || line.compare(0, 3, "Hub") == 0;
  }
  EXPECT_EQ(lines, 6);  // every data line of the issue is in the table
  for (const Node& n : kNodes) {
    SCOPED_TRACE(n.addr);
    std::string got =
        capture("crashgetnode " + std::string(n.addr) + " " + scenario::shell_quote(nl) + " 2>&1");
    if (n.kind == nullptr) {
      EXPECT_EQ(got.find("Node is listed as a"), std::string::npos) << got;
    } else {
      EXPECT_NE(got.find(std::string("Node is listed as a ") + n.kind + "\n"), std::string::npos)
          << got;
    }
  }
}

// The bundled example set-up through two Thursdays (its processing day, so a
// plain run processes), with segments for its three FILES entries: the
// first week has no issue to make OUTDIFF against and ends fatal; the
// second publishes the changed issue of 40 to 60 KB archived by ZIP, sends
// it in a message the tosser exports, and the clean-up leaves exactly this
// and last week's issues and this week's files.
TEST(Publication, ExampleSetUpPublishesAWeek) {
  SKIP_ON_WINDOWS("it publishes through zip; the week under wine goes through cabarc");
  REQUIRE_TOOL("faketime");
  REQUIRE_TOOL("zip");
  REQUIRE_TOOL("unzip");
  REQUIRE_TOOL("crashmail");
  testutil::ScopedTempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  // The set-up's configuration and texts; the segments are the test's own.
  const std::string examples = TOLVAR_EXAMPLES;
  fs::create_directory(root + "/master");
  for (const char* f : {"tolvar.ctl", "compress.ctl", "flags.ctl", "master/cpyright.txt",
                        "master/prolog.txt", "master/epilog.txt"}) {
    fs::copy(examples + "/" + f, root + "/" + f);
  }
  fs::create_directory(root + "/netmail");
  write_file(root + "/netmail/1.msg", std::string(190, '\0'));
  std::string hub =
      ";A Hub 100\r\nHub,100,North_Hub,Moscow,Sergei_Smirnov,7-095-555-1000,33600,CM,V34\r\n";
  for (int n = 101; n <= 850; ++n) {
    hub += "," + std::to_string(n) + ",Node_" + std::to_string(n) + ",Moscow,Sysop_" +
           std::to_string(n) + ",7-095-555-" + std::to_string(1000 + n) + ",9600,CM,V32B\r\n";
  }
  write_file(root + "/master/HUB100.068", hub + "\x1a");
  write_file(root + "/master/HUB200.068",
             "Hub,200,South_Hub,Moscow,Maria_Kuznetsova,7-095-555-2000,33600,CM,XA\r\n\x1a");
  write_file(root + "/master/NODE17.068",
             ",17,Pavel_Node,Moscow,Pavel_Orlov,7-095-555-0170,9600,CM\r\n\x1a");

  EXPECT_EQ(scenario::run_tolvar(root, {}, kWeek1).status, 2);
  ASSERT_TRUE(fs::exists(root + "/out/NET5020.068"));
  write_file(root + "/master/NODE17.075",
             ",17,Pavel_Node,Moscow,Pavel_Orlov,7-095-555-0177,9600,CM\r\n\x1a");
  write_file(root + "/out/NET5020.061", "old\r\n");
  write_file(root + "/out/NET5020.Z68", "old\r\n");
  stamp_as_week1(root + "/out");
  write_file(root + "/tolvar.log", "");
  scenario::RunResult r = scenario::run_tolvar(root, {}, kWeek2);
  EXPECT_EQ(r.status, 0) << r.console;

  std::string issue = read_file(root + "/out/NET5020.075");
  expect_sound_issue(issue);
  EXPECT_GE(issue.size(), 40000u);
  EXPECT_LE(issue.size(), 60000u);
  EXPECT_EQ(capture("unzip -p " + scenario::shell_quote(root + "/out/NET5020.Z75")), issue);
  EXPECT_EQ(publication::applied(read_file(root + "/out/NET5020.068"),
                                 read_file(root + "/out/NETDIFF5.075")),
            issue.substr(0, issue.size() - 1));
  std::string log = scenario::log_without_stamps(read_file(root + "/tolvar.log"));
  EXPECT_NE(log.find(kSubmissionLog), std::string::npos) << log;

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(root + "/out")) {
    left.insert(e.path().filename().string());
  }
  EXPECT_EQ(left,
            (std::set<std::string>{"NET5020.068", "NET5020.075", "NET5020.Z75", "NETDIFF5.075"}));

  std::string out = toss(root);
  EXPECT_NE(out.find("Netmail is fileattach\nRouting file NET5020.Z75 to 2:50/0.0\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(read_file(root + "/packets/NET5020.Z75"), read_file(root + "/out/NET5020.Z75"));
}

}  // namespace
