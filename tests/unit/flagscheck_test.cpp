// The flag checker against a compiled rule set, its limits, and the indexes
// that stand in for the text searches of the rule lists.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "flags/flagindex.h"
#include "flags/flags.h"
#include "log/logdef.h"

namespace {

using testutil::read_file;
using testutil::write_file;

class FlagsCheckTest : public testutil::RunDirTest {
 protected:
  FlagsCheckTest() : RunDirTest(std::nullopt) {}
  void SetUp() override {
    RunDirTest::SetUp();
    flaglists.flcnt = 0;
    init_flags_lists();
  }
  void TearDown() override {
    free_flags_lists();
    freequicklst();
    RunDirTest::TearDown();
  }

  // Compiles `ctl` and loads the result.
  void rules(const std::string& ctl) {
    write_file("flags.ctl", ctl);
    testing::internal::CaptureStdout();
    // A failed ASSERT leaves only this helper, not the test that called it, which then runs on
    // without its rules.
    ASSERT_EQ(cre_flags_db("flags.ctl"), 0);
    ASSERT_EQ(loadquicklst(), 0);
    console_ = testing::internal::GetCapturedStdout();
  }

  std::string console_;
};

// One field as it stands in a nodelist line and the text each global list must hold afterwards. In
// the tables here result is 1 exactly when one of the lists from bad to redundant has an entry; a
// change that is not reported, such as a dropped lone U, leaves it 0.
struct CheckCase {
  const char* field;
  const char* good;
  const char* bad;
  const char* wrong_case;
  const char* dupe;
  const char* replaced;
  const char* redundant;
  short result;
};

// A flag behind the U marker is looked up and reported with a U in front, so U,QQ is reported as
// UQQ. In U,ABC,DEF,CM the last flag is therefore UCM, which a rule replaces by the standard flag
// CM; in the rebuilt field it moves ahead of the marker. Redundancy does not depend on order: XA
// removes XB from either side.
const CheckCase kTableCases[] = {
    {",CM,XA,V34", ",CM,XA,V34", "", "", "", "", "", 0},
    {",CM,CM", ",CM", "", "", ",CM", "", "", 1},
    {",cm", ",CM", "", ",cm", "", "", "", 1},
    {",XA,XB", ",XA", "", "", "", "", ",XB", 1},
    {",XB,XA", ",XA", "", "", "", "", ",XB", 1},
    {",QQ", "", ",QQ", "", "", "", "", 1},
    {",V32B", ",V32B", "", "", "", "", "", 0},  // V* admits it before the replacement
    {",U,ABC,DEF", ",U,ABC,DEF", "", "", "", "", "", 0},
    {",U,ABC,DEF,CM", ",CM,U,ABC,DEF", "", "", "", ",UCM -> CM", "", 1},
    {",UABC,UDEF", ",UABC,DEF", "", "", "", "", "", 0},
    {",U,CM", ",CM", "", "", "", ",UCM -> CM", "", 1},
    {",ABC", ",U,ABC", "", "", "", ",ABC -> UABC", "", 1},
    {",U,QQ", "", ",UQQ", "", "", "", "", 1},
    {",IBN:24554,TAB,GXY", ",IBN:24554,TAB,GXY", "", "", "", "", "", 0},
    {",TAB,TAB", ",TAB,TAB", "", "", "", "", "", 0},  // written forms are not compared
    {"", "", "", "", "", "", "", 0},
    // Our choices where the rules leave it open:
    {",CM,U", ",CM", "", "", "", "", "", 0},  // a lone U at the end marks nothing
    {",CM\r\n", ",CM", "", "", "", "", "", 0},
    {",U,abc,Q", ",U,ABC", ",UQ", ",Uabc", "", "", "", 1},
    {",#02", "", ",#02", "", "", "", "", 1},
};

void expect_lists(const CheckCase& c) {
  EXPECT_EQ(checkflags(c.field), c.result);
  EXPECT_EQ(flaglists.goodflags, c.good);
  EXPECT_EQ(flaglists.badflags, c.bad);
  EXPECT_EQ(flaglists.caseflags, c.wrong_case);
  EXPECT_EQ(flaglists.dupeflags, c.dupe);
  EXPECT_EQ(flaglists.rplcdflags, c.replaced);
  EXPECT_EQ(flaglists.redunflags, c.redundant);
  for (const GFLAGS& g : flaglists.gflag) {
    EXPECT_TRUE(g.flag.empty());
  }
}

TEST_F(FlagsCheckTest, RuleTable) {
  rules(read_file(TOLVAR_FIXTURES "/flags/table.ctl"));
  // Nothing is cleared between the cases, so checkflags itself has to empty the lists that an
  // earlier case filled.
  for (const CheckCase& c : kTableCases) {
    SCOPED_TRACE(c.field);
    expect_lists(c);
  }
}

TEST_F(FlagsCheckTest, IgnoreCaseKeepsTheCorrectionButReportsNothing) {
  rules(read_file(TOLVAR_FIXTURES "/flags/table.ctl"));
  cfg.IGNORCASE = 'Y';
  expect_lists({",cm", ",CM", "", "", "", "", "", 0});
}

TEST_F(FlagsCheckTest, VerdictsOnAFieldHoldOnlyForTheRulesAndSettingThatGaveThem) {
  // The checker keeps what it found per flags field: a new rule set, or
  // another IGNORCASE setting, must give the field a new verdict.
  char ignorcase = cfg.IGNORCASE;
  cfg.IGNORCASE = 'N';
  rules("FLAGS CM\n");
  expect_lists({",CM", ",CM", "", "", "", "", "", 0});
  expect_lists({",CM,XA", ",CM", ",XA", "", "", "", "", 1});
  expect_lists({",cm", ",CM", "", ",cm", "", "", "", 1});
  cfg.IGNORCASE = 'Y';
  expect_lists({",cm", ",CM", "", "", "", "", "", 0});
  cfg.IGNORCASE = 'N';
  expect_lists({",cm", ",CM", "", ",cm", "", "", "", 1});
  freequicklst();
  rules("FLAGS XA\n");
  expect_lists({",CM", "", ",CM", "", "", "", "", 1});
  expect_lists({",CM,XA", ",XA", ",CM", "", "", "", "", 1});
  // Past the number of fields kept, every field is still judged.
  for (size_t i = 0; i <= kUsualFieldsKept; ++i) {
    ASSERT_EQ(checkflags(strfmt(",XA,Q%zu", i)), 1);
  }
  expect_lists({",XA,QQ", ",XA", ",QQ", "", "", "", "", 1});
  expect_lists({",XA,XA", ",XA", "", "", ",XA", "", "", 1});
  expect_lists({",XA", ",XA", "", "", "", "", "", 0});
  cfg.IGNORCASE = ignorcase;
}

TEST_F(FlagsCheckTest, FiftyFlagsAreKeptTheRestNeitherKeptNorReported) {
  rules(read_file(TOLVAR_FIXTURES "/flags/table.ctl"));
  std::string field;
  std::string first50;
  for (int i = 1; i <= 60; ++i) {
    field += strfmt(",V%d", i);
    if (i == 50) {
      first50 = field;
    }
  }
  EXPECT_EQ(checkflags(field), 0);
  EXPECT_EQ(flaglists.goodflags, first50);
  // A duplicate of a kept flag is still found once the table is full.
  EXPECT_EQ(checkflags(field + ",V7"), 1);
  EXPECT_EQ(flaglists.dupeflags, ",V7");
}

TEST_F(FlagsCheckTest, CorrectionToAUserFlagKeepsItsMarker) {
  // A replacement gives a user flag on a line without user flags: the
  // rebuilt field must write it behind a U, or it would read as the
  // standard flag NEW.
  rules("FLAGS CM\nUFLAGS NEW\nOFLAGS OLD <UNEW>\n");
  expect_lists({",CM,OLD", ",CM,U,NEW", "", "", "", ",OLD -> UNEW", "", 1});
}

TEST_F(FlagsCheckTest, ReplacementWithoutNewFlagDropsTheOldOne) {
  // Fifty characters are too many for a replacement, and the compiled rule keeps an empty one. OLD
  // still matches, is reported with nothing behind the arrow, and is missing from the corrected
  // field.
  rules("FLAGS CM\nOFLAGS OLD <" + std::string(50, 'N') + ">\n");
  expect_lists({",OLD,CM", ",CM", "", "", "", ",OLD -> ", "", 1});
}

TEST_F(FlagsCheckTest, LongRedundancyListIsAppliedWhole) {
  // The list is longer than 78 characters; XB stands at its end.
  std::string list;
  // Twenty entries of four characters put XB at offset 80.
  for (int i = 0; i < 20; ++i) {
    list += strfmt("Y%02d,", i);
  }
  rules("FLAGS XA,XB\nRFLAGS XA <" + list + "XB>\n");
  expect_lists({",XB,XA", ",XA", "", "", "", "", ",XB", 1});
}

TEST_F(FlagsCheckTest, CombinedMailHoursAndRulesOfTheExampleFile) {
  rules(read_file(TOLVAR_FIXTURES "/../../examples/flags.ctl"));
  EXPECT_EQ(console_, "");  // the example has no duplicates
  // Joined mail hours like #02#09 are accepted as one flag, while #99 is refused. In the third
  // case three things happen at once: ISDNA is replaced, cm is corrected to CM, and #99 is
  // rejected, each in its own list.
  const CheckCase cases[] = {
      {",CM,XA,V34,V42B,IBN:24554,INA:node.example.org,#02#09,Tgx,U,ZEC",
       ",CM,XA,V34,V42B,IBN:24554,INA:node.example.org,#02#09,Tgx,U,ZEC", "", "", "", "", "", 0},
      {",XA,XB,V42B,V42,MNP", ",XA,V42B", "", "", "", "", ",XB,V42,MNP", 1},
      {",ISDNA,cm,#99", ",V110L,CM", ",#99", ",cm", "", ",ISDNA -> V110L", "", 1},
      {",ZEC", ",U,ZEC", "", "", "", ",ZEC -> UZEC", "", 1},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.field);
    expect_lists(c);
  }
}

TEST_F(FlagsCheckTest, LongFlagsAreCutToTheTableField) {
  rules(read_file(TOLVAR_FIXTURES "/flags/table.ctl"));
  EXPECT_EQ(checkflags(",V" + std::string(100, 'x')), 0);
  EXPECT_EQ(flaglists.goodflags, ",V" + std::string(48, 'x'));
}

TEST_F(FlagsCheckTest, ReportListsAreCutToWholeEntries) {
  rules(read_file(TOLVAR_FIXTURES "/flags/table.ctl"));
  // Each flag after the U marker is reported with its U, so the reports
  // outgrow the 254-character field.
  std::string field = ",U";
  while (field.size() < 300) {
    field += ",Q";
  }
  EXPECT_EQ(checkflags(field), 1);
  EXPECT_EQ(flaglists.badflags.size(), 255u);  // 85 entries ",UQ"
  EXPECT_EQ(flaglists.badflags.substr(0, 6), ",UQ,UQ");

  field = ",U";
  while (field.size() < 254) {
    field += ",CM";
  }
  EXPECT_EQ(checkflags(field), 1);
  EXPECT_EQ(flaglists.goodflags, ",CM");
  EXPECT_LE(flaglists.rplcdflags.size(), 511u);
  EXPECT_EQ(flaglists.rplcdflags.size() % 10, 0u);  // whole ",UCM -> CM" entries
  EXPECT_LE(flaglists.dupeflags.size(), 255u);
}

TEST_F(FlagsCheckTest, CorrectedFieldIsCutToWholeFlags) {
  std::string ctl = "FLAGS V*\n";
  std::string field;
  std::string expect;
  for (int i = 0; i < 10; ++i) {
    std::string to = strfmt("V%d", i) + std::string(40, 'x');
    ctl += strfmt("OFLAGS O%d <%s>\n", i, to.c_str());
    field += strfmt(",O%d", i);
    if (i < 5) {
      expect += "," + to;
    }
  }
  rules(ctl);
  EXPECT_EQ(checkflags(field), 1);
  EXPECT_EQ(flaglists.goodflags, expect);  // 5 x 43 characters; a sixth would pass 255
  EXPECT_EQ(flaglists.rplcdflags.size(), 10u * 49u);
}

TEST_F(FlagsCheckTest, NoInputWritesPastAListOrTheTable) {
  rules(read_file(TOLVAR_FIXTURES "/flags/table.ctl") + "OFLAGS Q <" + std::string(49, 'U') +
        ">\nFLAGS #01,#02\n");
  std::mt19937 rng(7);
  const std::string alphabet = "UuCMXABV*#?:TGIBNP0129,,,,\r";
  for (int round = 0; round < 3000; ++round) {
    std::string field;
    size_t len = rng() % 700;
    for (size_t i = 0; i < len; ++i) {
      field += alphabet[rng() % alphabet.size()];
    }
    SCOPED_TRACE(field);
    short result = checkflags(field);
    ASSERT_TRUE(result == 0 || result == 1);
    ASSERT_LE(flaglists.goodflags.size(), 255u);
    ASSERT_LE(flaglists.badflags.size(), 255u);
    ASSERT_LE(flaglists.caseflags.size(), 255u);
    ASSERT_LE(flaglists.dupeflags.size(), 255u);
    ASSERT_LE(flaglists.redunflags.size(), 255u);
    ASSERT_LE(flaglists.rplcdflags.size(), 511u);
    for (const GFLAGS& g : flaglists.gflag) {
      ASSERT_TRUE(g.flag.empty());
    }
  }
}

// ---- The indexes give what the text searches give ----------------------------

TEST(FlagsEstrstrTest, WildcardSearch) {
  struct Case {
    const char* haystack;
    const char* needle;
    size_t at;
  };
  const size_t npos = std::string_view::npos;
  // The star counts only in the haystack, where it ends the comparison: V* admits V34 and plain V,
  // even with no comma behind it. A star in the needle is an ordinary character. The position
  // returned is that of the comma before the entry, 3 for V* in the second case.
  const Case cases[] = {
      {"abc", "", 0},          {",CM,V*,", ",V34,", 3}, {",CM,V*,", ",V,", 3},
      {",CM,", ",C,", npos},   {",V*,", ",W,", npos},   {"x,V*", ",V32,", 1},
      {",V*,", ",V*X,", npos}, {",V", ",V,", npos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.haystack) + " / " + c.needle);
    EXPECT_EQ(estrstr(c.haystack, c.needle), c.at);
  }
}

// Every text of up to four characters over `alphabet`.
std::vector<std::string> all_words(const std::string& alphabet) {
  // Built by length: begin to end spans the words of the last length, and each is extended by
  // every letter. For five letters that makes 1 + 5 + 25 + 125 + 625 = 781 words.
  std::vector<std::string> words = {""};
  for (size_t begin = 0, len = 0; len < 4; ++len) {
    // The end is taken before the loop, because the loop appends to the same vector and would
    // otherwise run into its own new words.
    size_t end = words.size();
    for (size_t i = begin; i < end; ++i) {
      for (char c : alphabet) {
        words.push_back(words[i] + c);
      }
    }
    begin = end;
  }
  return words;
}

TEST(FlagsIndexTest, QuickListLookUpsMatchTheTextSearch) {
  const char* lists[] = {",AB,A*,B*x,*,,", "A*B,AB,",       ",A,,B*",  "", ",",
                         ",AB*",           ",a*,A,ab,AB,,", ",A**,*B,"};
  std::vector<std::string> words = all_words("AaB*x");
  words.push_back("A,B");
  words.push_back("AB,A*");
  for (const char* list : lists) {
    flaglists.quicklst = list;
    flaglists.caselst = upper_ascii(flaglists.quicklst);
    build_flag_index();
    for (const std::string& w : words) {
      SCOPED_TRACE(std::string(list) + " / " + w);
      std::string f = "," + w + ",";
      ASSERT_EQ(quick_wild_find(w), estrstr(flaglists.quicklst, f) != std::string_view::npos);
      ASSERT_EQ(quick_exact_find(w), flaglists.quicklst.find(f) != std::string::npos);
      size_t at = flaglists.caselst.find(upper_ascii(f));
      const std::string* entry = case_find(w);
      ASSERT_EQ(entry != nullptr, at != std::string::npos);
      if (entry != nullptr) {
        size_t end = flaglists.quicklst.find(',', at + 1);
        ASSERT_EQ(*entry, flaglists.quicklst.substr(at + 1, end - at - 1));
      }
    }
  }
  freequicklst();
}

TEST(FlagsIndexTest, RuleLookUpsMatchTheTextSearch) {
  const char* lists[] = {",XA,<XB>,", ",A,<B,C>,A,<D>,", ",<,A,<,<>",
                         "X,<Y>,",    ",K,<open",        ",A,<B>,,<E>,"};
  std::vector<std::string> words = all_words("AB<X");
  words.push_back("B,C");
  for (const char* list : lists) {
    flaglists.redunlst = list;
    flaglists.replacelst = list;
    build_flag_index();
    for (const std::string& w : words) {
      SCOPED_TRACE(std::string(list) + " / " + w);
      std::string needle = "," + w + ",<";
      size_t at = flaglists.redunlst.find(needle);
      const std::string* rule = redun_find(w);
      ASSERT_EQ(rule != nullptr, at != std::string::npos);
      ASSERT_EQ(replace_find(w) != nullptr, at != std::string::npos);
      if (rule != nullptr) {
        size_t start = at + needle.size();
        size_t end = flaglists.redunlst.find('>', start);
        ASSERT_EQ(*rule,
                  flaglists.redunlst.substr(start, end == std::string::npos ? end : end - start));
      }
    }
  }
  freequicklst();
}

}  // namespace

// ---- The usual-line shortcut gives what the general path gives ---------------

namespace {

struct Lists {
  short result;
  std::string good, bad, wrong_case, dupe, replaced, redundant;
  bool operator==(const Lists& o) const {
    return result == o.result && good == o.good && bad == o.bad && wrong_case == o.wrong_case &&
           dupe == o.dupe && replaced == o.replaced && redundant == o.redundant;
  }
};

Lists current_lists(short result) {
  return {result,
          flaglists.goodflags,
          flaglists.badflags,
          flaglists.caseflags,
          flaglists.dupeflags,
          flaglists.rplcdflags,
          flaglists.redunflags};
}

bool table_empty() {
  for (const GFLAGS& g : flaglists.gflag) {
    if (!g.flag.empty()) {
      return false;
    }
  }
  return true;
}

// Fields built from flags of every kind the rules know: valid, wrong case,
// user, replaced, unknown, redundant, wildcard, mail hours, T, G, I with a
// port, UPN, U markers, repeats, delimiters other than a single comma, and
// flags longer than a table entry.
std::vector<std::string> generated_fields(unsigned seed, size_t count) {
  const char* const kFlags =
      "CM cm MO XA xa XB XC XX V34 V32 V32B V32T V42 V42B MNP H14 H16 HST IBN IBN:24554 ibn:1 "
      "INA:node.example.org ITN IFC I IBNX #09 #02 #02#09 #99 #? # ## T TAB Tgx T*x Tyz T12 G "
      "GXY G* g U u UABC ABC abc DEF ZEC UZEC zec UPN upn UPNx ISDNA ISDNC QQ V32X ping PING "
      "V90C X75 *";
  std::vector<std::string> flags;
  for (std::string_view flag : split_flag_tokens(kFlags, " ")) {
    flags.emplace_back(flag);
  }
  for (const char* head : {"V", "I", "G", "#", "XA"}) {
    flags.push_back(head + std::string(60, 'x'));  // longer than a table entry
  }
  const char* const seps[] = {",", ",", ",", ",", ",", ",", ",,", ",\r", "\r\n"};
  std::mt19937 rng(seed);
  std::vector<std::string> fields;
  for (size_t i = 0; i < count; ++i) {
    size_t n = rng() % 9;
    if (rng() % 20 == 0) {
      n = 45 + rng() % 15;  // around the table's 50 entries
    }
    std::string field;
    for (size_t k = 0; k < n; ++k) {
      field += seps[rng() % std::size(seps)];
      field += flags[rng() % flags.size()];
    }
    if (rng() % 20 == 0 && !field.empty()) {
      field.erase(0, 1);  // no comma in front
    }
    fields.push_back(field);
  }
  return fields;
}

}  // namespace

TEST_F(FlagsCheckTest, UsualLineShortcutMatchesTheGeneralPath) {
  const std::string rule_sets[] = {
      read_file(TOLVAR_FIXTURES "/../../examples/flags.ctl"),
      read_file(TOLVAR_FIXTURES "/flags/table.ctl"),
      // Rules keyed by written forms and by flags the wildcards admit.
      "FLAGS CM,XA,XB,V*,G*,Tyz,IBN,#01,#02,#?,ITN\nUFLAGS ABC\n"
      "RFLAGS XA <xb,CM>\nRFLAGS IBN <XB>\nRFLAGS IBN:24554 <CM>\nRFLAGS G* <XA>\n"
      "RFLAGS #? <XB>\n"
      "RFLAGS ITN <ITN>\nOFLAGS OLD <XA>\n",
  };
  for (const std::string& ctl : rule_sets) {
    SCOPED_TRACE(ctl.substr(0, 40));
    flaglists.flcnt = 0;
    rules(ctl);
    std::vector<std::string> fields = generated_fields(11, 3000);
    for (const CheckCase& c : kTableCases) {
      fields.push_back(c.field);
    }
    fields.push_back(",CM,XA,V34");
    fields.push_back(",IBN:24554,TAB,GXY,#02#09");
    fields.push_back(",IBN:24554,CM");  // the rule of the written form applies
    fields.push_back(",IBN:1,XB,GXY,XA");
    size_t usual = 0;
    for (const std::string& field : fields) {
      SCOPED_TRACE(field);
      Lists general = current_lists(check_any_line(field));
      ASSERT_TRUE(table_empty());
      ASSERT_TRUE(current_lists(checkflags(field)) == general);
      if (check_usual_line(field)) {
        ++usual;
        ASSERT_TRUE(current_lists(0) == general);
        ASSERT_TRUE(table_empty());
      }
    }
    // Both paths must have been taken often enough to compare anything.
    EXPECT_GT(usual, fields.size() / 20);
    EXPECT_LT(usual, fields.size());
  }
}
