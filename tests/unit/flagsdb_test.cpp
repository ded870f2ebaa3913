// The rule file compile, the quick.lst layout, loading, and the stamp test
// that decides when to compile.
#include <gtest/gtest.h>

#include <string>

#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "flags/flags.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

using testutil::read_file;
using testutil::write_file;

// quick.lst as it must be: each text, then zeros up to its 2500 bytes.
std::string quick_bytes(const std::string& quick, const std::string& redun,
                        const std::string& replace) {
  std::string bytes(7500, '\0');
  bytes.replace(0, quick.size(), quick);
  bytes.replace(2500, redun.size(), redun);
  bytes.replace(5000, replace.size(), replace);
  return bytes;
}

// The three texts of a quick.lst, each up to its first zero byte.
struct Texts {
  std::string quick, redun, replace;
};

Texts texts_of(const std::string& bytes) {
  auto text = [&](size_t off) { return std::string(bytes.c_str() + off); };
  return {text(0), text(2500), text(5000)};
}

class FlagsDbTest : public testutil::RunDirTest {
 protected:
  FlagsDbTest() : RunDirTest(std::nullopt) {}
  void SetUp() override {
    RunDirTest::SetUp();
    flaglists.flcnt = 0;
    freequicklst();
  }
  void TearDown() override {
    freequicklst();
    RunDirTest::TearDown();
  }

  // Compiles `ctl` as flags.ctl and returns what went to the console.
  std::string compile(const std::string& ctl) {
    write_file("flags.ctl", ctl);
    testing::internal::CaptureStdout();
    EXPECT_EQ(cre_flags_db("flags.ctl"), 0);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(FlagsDbTest, FourStatementExampleGivesTheThreeBlocksByteForByte) {
  EXPECT_EQ(compile("FLAGS CM,MO,XA,XB\nUFLAGS ABC\nRFLAGS XA <XB>\nOFLAGS V32B <V32T>\n"), "");
  std::string bytes = read_file("quick.lst");
  EXPECT_EQ(bytes, quick_bytes(",CM,MO,XA,XB,UABC,,", ",XA,<XB>,", ",V32B,<V32T>,"));
}

struct CompileCase {
  const char* ctl;
  const char* console;
  const char* quick;
  const char* redun;
  const char* replace;
};

const CompileCase kCompileCases[] = {
    // Comments only: the lists stay at their start and quicklst is closed.
    {"; one\n;two\n\n", "", ",,", ",", ","},
    // The statement word is a prefix match, so FLAGSET is FLAGS; a shorter
    // or unknown word is ignored without a message.
    {"flagset CM\nFLAG XX\nBOGUS YY\n", "", ",CM,,", ",", ","},
    // A duplicate names the line of the second occurrence, comments counted.
    {"; head\nFLAGS CM,MO\n;\nFLAGS XA CM\n", "Ignoring duplicate flag <CM> on line 4",
     ",CM,MO,XA,,", ",", ","},
    {"FLAGS CM CM CM\n",
     "Ignoring duplicate flag <CM> on line 1Ignoring duplicate flag <CM> on line 1", ",CM,,", ",",
     ","},
    // User flags carry their U: XA and UA differ, UA and U-flag A do not.
    {"FLAGS XA\nUFLAGS A\n", "", ",XA,UA,,", ",", ","},
    {"FLAGS UA\nUFLAGS A\n", "Ignoring duplicate flag <A> on line 2", ",UA,,", ",", ","},
    // Case counts in the lists.
    {"flags cm\nFLAGS CM\n", "", ",cm,CM,,", ",", ","},
    // Rule lists are kept as written, commas included.
    {"RFLAGS XA <XB,XC>\nRFLAGS XA <XD>\nOFLAGS A <B>\nOFLAGS A,<C>\n",
     "Ignoring duplicate redundant flag <XA> on line 2"
     "Ignoring duplicate replacement flag <A> on line 4",
     ",,", ",XA,<XB,XC>,", ",A,<B>,"},
    // Exactly one separator is skipped before the list.
    {"RFLAGS XA  <XB>\n", "", ",,", ",XA,< >,", ","},
    // Without a list no rule is made.
    {"RFLAGS XA\nOFLAGS V32B <>\nRFLAGS\n", "", ",,", ",", ","},
    // CR LF line ends are not part of a list; a list may lack its '>'.
    {"FLAGS CM\r\nOFLAGS A <B\r\nRFLAGS X <Y\r\n", "", ",CM,,", ",X,<Y>,", ",A,<B>,"},
    // 48 characters are kept, 49 dropped silently; a replacement of 50
    // characters leaves the rule with an empty one.
    {"FLAGS AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
     " BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\n"
     "OFLAGS OLD <CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC>\n",
     "", ",AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA,,", ",", ",OLD,<>,"},
};

TEST_F(FlagsDbTest, CompileCases) {
  for (const CompileCase& c : kCompileCases) {
    SCOPED_TRACE(c.ctl);
    flaglists.flcnt = 0;
    EXPECT_EQ(compile(c.ctl), c.console);
    std::string bytes = read_file("quick.lst");
    EXPECT_EQ(bytes, quick_bytes(c.quick, c.redun, c.replace));
  }
}

TEST_F(FlagsDbTest, RuleLineWithoutListIsLoggedWithItsNumber) {
  compile("FLAGS CM\nRFLAGS XA\nOFLAGS V32B <>\n");
  EXPECT_NE(log().find("RFLAGS XA without a list on line 2 of flags.ctl ignored"),
            std::string::npos);
  EXPECT_NE(log().find("OFLAGS V32B without a list on line 3 of flags.ctl ignored"),
            std::string::npos);
}

TEST_F(FlagsDbTest, LongLinesAreReadInPiecesOf253Characters) {
  // 300 characters: a comment piece of 253 and a piece of 47 that is a line
  // of its own (an unknown statement, ignored) -- so the duplicate below is
  // on line 3.
  std::string ctl = ";" + std::string(299, 'x') + "\nFLAGS CM CM\n";
  EXPECT_EQ(compile(ctl), "Ignoring duplicate flag <CM> on line 3");
  // A line of exactly 253 characters is one line.
  flaglists.flcnt = 0;
  ctl = ";" + std::string(252, 'x') + "\nFLAGS CM CM\n";
  EXPECT_EQ(compile(ctl), "Ignoring duplicate flag <CM> on line 2");
  // The second piece of a long FLAGS line is no FLAGS statement.
  flaglists.flcnt = 0;
  ctl = "FLAGS " + std::string(246, 'A') + " XA XB\n";
  compile(ctl);
  EXPECT_EQ(texts_of(read_file("quick.lst")).quick, ",,");
}

TEST_F(FlagsDbTest, FullListsDropWholeEntriesAndStayWithinTheirBlocks) {
  std::string ctl;
  for (int i = 0; i < 300; ++i) {
    ctl += strfmt("FLAGS F%07d\nRFLAGS R%07d <A%07d>\n", i, i, i);
  }
  compile(ctl);
  std::string bytes = read_file("quick.lst");
  ASSERT_EQ(bytes.size(), 7500u);
  Texts t = texts_of(bytes);
  EXPECT_LE(t.quick.size(), 2499u);
  EXPECT_GE(t.quick.size(), 2490u);
  EXPECT_EQ(t.quick.substr(t.quick.size() - 11), ",F0000276,,");  // whole entries, closed
  EXPECT_LE(t.redun.size(), 2499u);
  EXPECT_EQ(t.redun.substr(t.redun.size() - 2), ">,");
  EXPECT_NE(log().find("Flag list full: <F0000277> on line 555 of flags.ctl left out"),
            std::string::npos);
}

TEST_F(FlagsDbTest, LoadMakesCaselstAndRestoresTheTexts) {
  compile("FLAGS CM,xa\nUFLAGS abc\nRFLAGS XA <XB>\nOFLAGS V32B <V32T>\n");
  ASSERT_EQ(loadquicklst(), 0);
  EXPECT_EQ(flaglists.quicklst, ",CM,xa,Uabc,,");
  EXPECT_EQ(flaglists.caselst, ",CM,XA,UABC,,");
  EXPECT_EQ(flaglists.redunlst, ",XA,<XB>,");
  EXPECT_EQ(flaglists.replacelst, ",V32B,<V32T>,");
  freequicklst();
  EXPECT_TRUE(flaglists.quicklst.empty());
  EXPECT_TRUE(flaglists.caselst.empty());
}

TEST_F(FlagsDbTest, UnreadableRuleFileLeavesQuickLstAndSwitchesCheckingOff) {
  cfg.FLAGCHK = 'Y';
  testing::internal::CaptureStdout();
  EXPECT_EQ(cre_flags_db("flags.ctl"), 1);
  update_flags_db();
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(testutil::exists("quick.lst"));
  EXPECT_FALSE(flag_checking_on());
  EXPECT_EQ(cfg.FLAGCHK, 'Y');  // the configuration stays as it was read
  EXPECT_NE(console.find("Unable to open flags.ctl <No such file or directory>"),
            std::string::npos);
  EXPECT_NE(log().find("Flag checking is switched off for this run."), std::string::npos);
  EXPECT_EQ(log().find("Compile completed."), std::string::npos);
}

TEST_F(FlagsDbTest, QuickLstThatCannotBeWrittenIsReportedNotCrashed) {
  write_file("flags.ctl", "FLAGS CM\n");
  std::filesystem::create_directory("quick.lst");
  testing::internal::CaptureStdout();
  EXPECT_EQ(cre_flags_db("flags.ctl"), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(testutil::exists("quick.tmp"));
  EXPECT_NE(log().find("Unable to write quick.lst"), std::string::npos);
}

TEST_F(FlagsDbTest, DamagedQuickLstSwitchesCheckingOffAndTheCheckerPassesFlagsThrough) {
  cfg.FLAGCHKAUTO = 'Y';
  write_file("quick.lst", ",CM,,");
  testing::internal::CaptureStdout();
  EXPECT_EQ(loadquicklst(), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(flag_checking_on());
  init_flags_lists();
  EXPECT_EQ(checkflags(",CM,QQ"), 0);
  EXPECT_EQ(flaglists.goodflags, ",CM,QQ");
  EXPECT_TRUE(flaglists.badflags.empty());
  free_flags_lists();
}

TEST_F(FlagsDbTest, StampDecidesWhenToCompile) {
  cfg.FLAGCHK = 'Y';
  write_file("flags.ctl", "FLAGS CM\n");
  ASSERT_EQ(set_file_mtime("flags.ctl", 1700000000), 0);

  EXPECT_EQ(comp_compile_date(), 1);  // no quick.lst yet
  testing::internal::CaptureStdout();
  update_flags_db();
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("Compiling flag lookup file from flags.ctl.\nCompile completed.\n"),
            std::string::npos);
  EXPECT_EQ(comp_compile_date(), 0);
  EXPECT_TRUE(flag_checking_on());

  // Unchanged: no compile, nothing on the console.
  testing::internal::CaptureStdout();
  update_flags_db();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // A compile without fix_compile_date leaves quick.lst with its own stamp.
  testing::internal::CaptureStdout();
  ASSERT_EQ(cre_flags_db("flags.ctl"), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(comp_compile_date(), 1);
  fix_compile_date();
  EXPECT_EQ(comp_compile_date(), 0);

  // flags.ctl saved again: compile again, with the new rules.
  write_file("flags.ctl", "FLAGS CM,MO\n");
  ASSERT_EQ(set_file_mtime("flags.ctl", 1700000600), 0);
  EXPECT_EQ(comp_compile_date(), 1);
  testing::internal::CaptureStdout();
  update_flags_db();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Compile completed."), std::string::npos);
  EXPECT_EQ(texts_of(read_file("quick.lst")).quick, ",CM,MO,,");
  EXPECT_EQ(comp_compile_date(), 0);
}

TEST_F(FlagsDbTest, MissingQuickLstIsCompiledEvenWithMatchingStamps) {
  cfg.FLAGCHKAUTO = 'Y';
  write_file("flags.ctl", "FLAGS CM\n");
  testing::internal::CaptureStdout();
  update_flags_db();
  std::remove("quick.lst");  // what the -COM switch does
  update_flags_db();
  std::string console = testing::internal::GetCapturedStdout();
  size_t first = console.find("Compile completed.");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(console.find("Compile completed.", first + 1), std::string::npos);
  EXPECT_TRUE(testutil::exists("quick.lst"));
}

TEST_F(FlagsDbTest, NothingHappensWithoutFlagChecking) {
  write_file("flags.ctl", "FLAGS CM\n");
  update_flags_db();
  EXPECT_FALSE(testutil::exists("quick.lst"));
}

}  // namespace
