// The pieces of the compilation and publication with rules of their own:
// the copied text files, the name of the difference file, the submitting
// rule and an output that cannot be created.
#include "segment/compile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/publish.h"
#include "segment/segment.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::write_file;

// 5 March 2001 09:07:03 UTC.
constexpr std::time_t kMarch5 = 983783223;

class CompileTest : public testutil::RunDirTest {
 protected:
  CompileTest() : RunDirTest(kMarch5) {}
  void TearDown() override {
    if (lstate.output.outfilep != nullptr) {
      std::fclose(lstate.output.outfilep);
      lstate.output.outfilep = nullptr;
    }
    RunDirTest::TearDown();
  }

  // What copy_info_files(type) writes for a file holding `text`.
  std::string copied(int type, const std::string& text) {
    write_file(dir_.file("info.txt"), text);
    std::string* fields[] = {&cfg.CopyRight, &cfg.Prolog, &cfg.Epilog};
    *fields[type] = "info.txt";
    lstate.output.outfilep = std::fopen("out.bin", "wb");
    copy_info_files(type);
    std::fclose(lstate.output.outfilep);
    lstate.output.outfilep = nullptr;
    return read_file(dir_.file("out.bin"));
  }
};

TEST_F(CompileTest, InfoFilesGetTheirPrefixAndTheYear) {
  struct Case {
    int type;
    const char* in;
    const char* out;
  };
  static const Case kCases[] = {
      {0, "Issued for the year ####\r\n", ";A Issued for the year 2001\r\n"},
      {1, "Prolog line\r\n;S already a comment\r\n", ";S Prolog line\r\n;S already a comment\r\n"},
      {2, "#### and #### again\r\n", ";A 2001 and #### again\r\n"},
      // Every line ends in CR LF, also one that ends in LF alone or has no
      // line end at all (it would run into the next line of the list).
      {0, "LF only\nno line end", ";A LF only\r\n;A no line end\r\n"},
      {1, "", ""},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.in);
    EXPECT_EQ(copied(k.type, k.in), k.out);
  }
}

TEST_F(CompileTest, InfoFileNoneOrMissingCopiesNothing) {
  write_file(dir_.file("NONE"), "must not be copied\r\n");
  lstate.output.outfilep = std::fopen("out.bin", "wb");
  cfg.CopyRight = "NONE";
  cfg.Prolog = "missing.txt";
  EXPECT_EQ(copy_info_files(0), 1);
  EXPECT_EQ(copy_info_files(1), 1);
  std::fclose(lstate.output.outfilep);
  lstate.output.outfilep = nullptr;
  EXPECT_EQ(read_file(dir_.file("out.bin")), "");
}

TEST_F(CompileTest, DiffFileNameTakesTheExtensionsDot) {
  static const char* const kCases[][2] = {
      {"out/NET5020.045", "out/NET5020.D45"},
      {"/srv/nl.d/out/NET5020.045", "/srv/nl.d/out/NET5020.D45"},
      {"NET5020.", "NET5020.D"},
      {"/srv/nl.d/NET5020", "/srv/nl.d/NET5020.D"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k[0]);
    EXPECT_EQ(diff_file_name(k[0]), k[1]);
  }
}

// The submitting rule against "outfile.tmp"; the log lines without their
// stamps.
TEST_F(CompileTest, SubmitOnlyChangedListsToAValidAddress) {
  fs::create_directory(dir_.file("msgs"));
  cfg.Messages = dir_.file("msgs") + "/";
  cfg.MAKEZONE = 2;
  cfg.OutFile = "NET5020.075";
  write_file(dir_.file("NET5020.075"), ";A header 075\r\n,1,Node\r\n\x1a");
  const char* same = ";A header 068\r\n,1,Node\r\n\x1a";
  const char* other = ";A header 068\r\n,2,Node\r\n\x1a";
  struct Case {
    const char* address;
    const char* previous;   // null: no outfile.tmp
    const char* submitted;  // null: no lastsub.lst
    char force;
    const char* log;  // the text logged, null for none
    bool sent;
  };
  const Case kCases[] = {
      {"", nullptr, nullptr, 'N', nullptr, false},
      {"2:50/0", nullptr, nullptr, 'N', "sent", true},
      {"2:50/0", same, nullptr, 'N', "unchanged", false},
      {"2:50/0", same, nullptr, 'Y', "sent", true},
      {"50/0", other, nullptr, 'N', "sent", true},
      {"Region50", nullptr, nullptr, 'N', "Invalid submit address <Region50> - file not sent",
       false},
      // The last submitted issue decides, not the issue before this one: a
      // run killed after publishing left this week's issue as the previous.
      {"2:50/0", same, other, 'N', "sent", true},
      {"2:50/0", other, same, 'N', "unchanged", false},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(std::string(k.address) + (k.previous != nullptr ? " previous" : "") +
                 (k.submitted != nullptr ? " submitted" : "") + k.force);
    fs::remove_all(dir_.file("msgs"));
    fs::create_directory(dir_.file("msgs"));
    fs::remove(dir_.file("outfile.tmp"));
    fs::remove(dir_.file("lastsub.lst"));
    if (k.previous != nullptr) {
      write_file(dir_.file("outfile.tmp"), k.previous);
    }
    if (k.submitted != nullptr) {
      write_file(dir_.file("lastsub.lst"), k.submitted);
    }
    write_file(dir_.file("tolvar.log"), "");
    cfg.SubAddress = k.address;
    cfg.FORCE = k.force;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(submit_file("NET5020.D75", "sent", "unchanged"));
    std::string console = testing::internal::GetCapturedStdout();
    std::string logged = log();
    if (k.log == nullptr) {
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_EQ(logged.substr(logged.find(" - ") + 3), std::string(k.log) + "\n");
      EXPECT_EQ(console, std::string(k.log) + "\n");  // level 0 shows on the console
    }
    EXPECT_EQ(fs::exists(dir_.file("msgs/2.msg")), k.sent);
    if (k.sent) {
      std::string msg = read_file(dir_.file("msgs/2.msg"));
      EXPECT_EQ(msg.substr(72, 12), std::string("NET5020.D75\0", 12));
      EXPECT_EQ(static_cast<unsigned char>(msg[174]), 50);  // destination net
      // What was sent is now the last submitted issue, and nothing of the
      // submission's own files is left.
      EXPECT_EQ(read_file(dir_.file("lastsub.lst")), read_file(dir_.file("NET5020.075")));
      EXPECT_FALSE(fs::exists(dir_.file("lastsub.new")));
      EXPECT_FALSE(fs::exists(dir_.file("submit.jnl")));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.file("msgs")), fs::directory_iterator()),
              k.sent ? 1 : 0);
  }
}

// A submission never carries lines gathered for another message.
TEST_F(CompileTest, SubmissionBodyIsItsOwn) {
  fs::create_directory(dir_.file("msgs"));
  cfg.Messages = dir_.file("msgs") + "/";
  cfg.OutFile = "NET5020.075";
  cfg.SubAddress = "2:50/0";
  write_file(dir_.file("NET5020.075"), ";A header\r\n\x1a");
  netmail_text("Error Notification for hub 100");
  testing::internal::CaptureStdout();
  submit_file("NET5020.075", "sent", "unchanged");
  testing::internal::GetCapturedStdout();
  std::string msg = read_file(dir_.file("msgs/2.msg"));
  EXPECT_EQ(msg.find("hub 100"), std::string::npos);
  EXPECT_NE(msg.find("\rSegment update\r\r---\r"), std::string::npos);
}

// A missing directory, or a directory standing where the issue belongs: the
// output cannot be created, and the console shows the open failure alone.
TEST_F(CompileTest, OutputThatCannotBeCreated) {
  SKIP_ON_WINDOWS_BUILD("a file where a directory stands fails with another error text there");
  fs::create_directory(dir_.file("NET5020.075"));
  const struct {
    std::string outfile;
    const char* error;
  } cases[] = {
      {dir_.file("no-such-dir/NET5020.075"), "No such file or directory"},
      {dir_.file("NET5020.075"), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outfile);
    cfg.OutFile = c.outfile;
    testing::internal::CaptureStdout();
    EXPECT_EQ(process_segment(), 254);
    std::string console = testing::internal::GetCapturedStdout();
    std::string expected = std::string("Critial Error - Can not open OUTFILE <") + c.error + ">\n";
    EXPECT_EQ(console.substr(console.size() - std::min(console.size(), expected.size())), expected)
        << console;
    EXPECT_EQ(console.find(c.outfile), std::string::npos) << console;
    EXPECT_EQ(console.find("Can not write"), std::string::npos) << console;
    std::string logged = log();
    EXPECT_NE(logged.find(std::string(" - ") + expected), std::string::npos) << logged;
    EXPECT_EQ(lstate.output.outfilep, nullptr);
    EXPECT_FALSE(fs::exists(dir_.file("NET5020.$$$")));
  }
}

}  // namespace
