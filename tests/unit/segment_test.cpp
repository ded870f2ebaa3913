// Rules of the nodelist line reader and checker: cleaning, splitting, the
// hierarchy, duplicates, phone and baud checks and the per-line rule set.
#include "segment/segment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "core/textstr.h"
#include "log/logdef.h"
#include "segment/segment_internal.h"

namespace {

class SegmentTest : public testutil::RunDirTest {
 protected:
  SegmentTest() : RunDirTest(std::nullopt) {}
  void SetUp() override {
    RunDirTest::SetUp();
    cfg.MAKEZONE = 2;
    cfg.MAKENET = 5020;
    cfg.bauds[0] = 300;
    cfg.bauds[1] = 9600;
    cfg.bauds[2] = 33600;
    cfg.PVTlvl = 3;
  }

  // Splits `line` as the passes do; returns ExtractInfo's result.
  static short split(const std::string& line) {
    lstate.str = line;
    return ExtractInfo();
  }

  // Splits and checks every line in turn (as one file, for entry 1) and
  // returns the check of the last one.
  static LineCheck check_lines(std::initializer_list<const char*> lines,
                               LinePass pass = LinePass::kTestRun) {
    LineCheck r;
    for (const char* line : lines) {
      EXPECT_EQ(split(line), 0) << line;
      r = check_line(pass, 1);
    }
    return r;
  }

  // A member entry 1 of the given type and number.
  static void configure_entry(short type, short number) {
    SEGFILE& s = cfg.segfile[1];
    s.FileName = "SEG.TXT";
    s.SegmentType = type;
    s.Net = type > 1 ? number : cfg.MAKENET;
    s.Node = type > 1 ? 0 : number;
    cfg.sfilecnt = 1;
    lstate.proc_type = 0;
    clear_nodes_list();
  }

  // The log with each line's date and time taken out: "<mark> <text>".
  std::string log() const { return testutil::without_stamps(RunDirTest::log()); }
};

TEST_F(SegmentTest, KillSpacesCleansTheLine) {
  static const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"Host , 5020 ,Central  Net,x\r\n", "Host,5020,Central_Net,x\r\n"},
      {",1,Name,Place \n", ",1,Name,Place_\n"},
      {",1,Caf\xE9,Place\n", ",1,Caf?,Place\n"},
      {" ,1,a", ",1,a"},
      {" x,1", "_x,1"},
      {"a   b", "a_b"},
      {"a ", "a_"},
      {",1,a\tb\r\n", ",1,a\tb\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    lstate.str = c.in;
    kill_spaces();
    EXPECT_EQ(lstate.str, c.out);
  }
}

TEST_F(SegmentTest, SplitsFieldsConsecutiveCommasCountAsOne) {
  ASSERT_EQ(split(",1,,Place,Sysop,2-555-1234567,9600,CM\r\n"), 0);
  EXPECT_EQ(lstate.Fieldone, "");
  EXPECT_EQ(lstate.Fieldtwo, "1");
  EXPECT_EQ(lstate.bbs_name, "Place");
  EXPECT_EQ(lstate.location, "Sysop");
  EXPECT_EQ(lstate.sysop_name, "2-555-1234567");
  EXPECT_EQ(lstate.phone_number, "9600");
  EXPECT_EQ(lstate.baud_rate, "CM");
  EXPECT_EQ(lstate.flags, "");

  ASSERT_EQ(split("Hub,100,Name,Place,Sysop,2-555-1,9600,CM,XA,U,ABC\r\n"), 0);
  EXPECT_EQ(lstate.Fieldone, "Hub");
  EXPECT_EQ(lstate.curnode, 100);
  EXPECT_EQ(lstate.flags, ",CM,XA,U,ABC");
  EXPECT_EQ(line_text(lstate.flags), "Hub,100,Name,Place,Sysop,2-555-1,9600,CM,XA,U,ABC");
}

// The splitter passes eight bytes at a step where none can be a delimiter.
// Lines of bytes around ',' in value ('+', '-', ' ', '#', CR and LF in the
// middle, bytes with the top bit set, among them 0xAC, which is ',' with
// that bit) must split exactly as a plain byte-by-byte reading does.
TEST_F(SegmentTest, SplittingEightBytesAtAStepFindsEveryDelimiter) {
  auto is_delim = [](char c) { return c == ',' || c == '\r' || c == '\n'; };
  // The fields byte by byte: runs of delimiters count as one.
  auto fields_of = [&](const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : line) {
      if (is_delim(c)) {
        if (!field.empty()) {
          fields.push_back(field);
        }
        field.clear();
      } else {
        field += c;
      }
    }
    if (!field.empty()) {
      fields.push_back(field);
    }
    return fields;
  };
  const std::string alphabet = std::string("AZaz09_-+,,,  #.:") + "\r\n\x80\xAC\xFF\x2B\x2D";
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string line = ",";
    size_t length = next() % 120;
    for (size_t i = 0; i < length; ++i) {
      // Mostly letters, so that whole words without a delimiter occur.
      line += next() % 3 == 0 ? alphabet[next() % alphabet.size()]
                              : static_cast<char>('a' + next() % 26);
    }
    line += "\r\n";
    SCOPED_TRACE(testing::PrintToString(line));
    std::vector<std::string> f = fields_of(line);
    if (f.empty()) {
      EXPECT_EQ(split(line), 1);
      continue;
    }
    ASSERT_EQ(split(line), 0);
    f.resize(std::max<size_t>(f.size(), 7));
    EXPECT_EQ(lstate.Fieldone, "");
    EXPECT_EQ(lstate.Fieldtwo, f[0]);
    EXPECT_EQ(lstate.bbs_name, f[1]);
    EXPECT_EQ(lstate.location, f[2]);
    EXPECT_EQ(lstate.sysop_name, f[3]);
    EXPECT_EQ(lstate.phone_number, f[4]);
    EXPECT_EQ(lstate.baud_rate, f[5]);
    std::string flags;
    for (size_t i = 6; i < f.size(); ++i) {
      if (!f[i].empty()) {
        flags += "," + f[i];
      }
    }
    EXPECT_EQ(lstate.flags, flags.substr(0, kFlagsLen - 1));
  }
}

// Numbers are read as the C conversion reads them: leading blanks, a sign,
// the digits up to the first other character, held at the 32-bit limit. A
// field of up to nine digits alone is read without those steps.
TEST_F(SegmentTest, NumberFieldsReadAsTheCConversionReadsThem) {
  static const struct {
    const char* text;
    int32_t value;
  } kCases[] = {
      {"", 0},
      {"0", 0},
      {"7", 7},
      {"33600", 33600},
      {"000000009", 9},
      {"999999999", 999999999},
      {"1234567890", 1234567890},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999", 2147483647},
      {" 12", 12},
      {"\t\n12", 12},
      {"+5", 5},
      {"-7", -7},
      {"12ab", 12},
      {"ab", 0},
      {"1 2", 1},
      {"-", 0},
      {"9600,", 9600},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decimal_value(c.text), c.value);
  }
}

TEST_F(SegmentTest, ShortLinesAreEmptyFieldsAndLinesWithoutNumberAreSkipped) {
  ASSERT_EQ(split("Host,5020,Net,Place,Sysop,2-555-1,9600,CM,XA\r\n"), 0);
  // Fewer than seven fields: the rest is empty, nothing of the line before.
  ASSERT_EQ(split(",7\r\n"), 0);
  EXPECT_EQ(lstate.curnode, 7);
  EXPECT_EQ(lstate.bbs_name, "");
  EXPECT_EQ(lstate.phone_number, "");
  EXPECT_EQ(lstate.baud_rate, "");
  EXPECT_EQ(lstate.flags, "");

  // No number field: skipped, and the hierarchy is left alone.
  for (const char* line : {"\n", "\r\n", ",,,,\r\n", "Zone\r\n", "Region,\r\n"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(split(line), 1);
    EXPECT_EQ(lstate.curhost, 5020);
    EXPECT_EQ(lstate.curhostype, 2);
  }
}

TEST_F(SegmentTest, HierarchyAndRememberedPhones) {
  cfg.DispPVT = 1;  // HUB: Hub lines remember their phone
  ASSERT_EQ(split(",1,Node,Place,Sysop,2-555-1,9600\r\n"), 0);
  EXPECT_EQ(lstate.curhost, 5020);  // a node line before any Host takes MAKENET

  ASSERT_EQ(split("Region,24,Reg,Place,Sysop,2-555-9,9600\r\n"), 0);
  EXPECT_EQ(lstate.curhost, 24);
  EXPECT_EQ(lstate.curnode, 0);
  EXPECT_EQ(lstate.curhostype, 4);
  EXPECT_EQ(lstate.region_phone, "");  // only with the REGION disposition

  ASSERT_EQ(split("Hub,100,Hub,Place,Sysop,2-555-111-2222,9600\r\n"), 0);
  EXPECT_EQ(lstate.curhost, 24);
  EXPECT_EQ(lstate.curnode, 100);
  EXPECT_EQ(lstate.curhostype, 1);
  EXPECT_EQ(lstate.hub_phone, "2-555-111-2222");

  // Zonk is no Zone line for the hierarchy.
  ASSERT_EQ(split("Zonk,3,Z,Place,Sysop,2-555-9,9600\r\n"), 0);
  EXPECT_EQ(lstate.curhost, 24);
  EXPECT_EQ(lstate.curhostype, 1);

  cfg.DispPVT = 5;
  std::string long_phone(100, '7');
  ASSERT_EQ(split("Zone,2,Z,Place,Sysop," + long_phone + ",9600\r\n"), 0);
  EXPECT_EQ(lstate.zone_phone, std::string(79, '7'));
  EXPECT_EQ(lstate.curhostype, 5);
}

TEST_F(SegmentTest, SeparatorLinesWhileTheOutputIsOpen) {
  struct Case {
    std::initializer_list<const char*> lines;
    const char* expected;
  };
  static const Case kCases[] = {
      // A Node file: before every node line, the first included.
      {{",1,a,b,c,d,9600\r\n", ",2,a,b,c,d,9600\r\n"}, ";\r\n;\r\n"},
      // A Hub file: not before its first Hub line, before every later one.
      {{"Hub,100,a,b,c,d,9600\r\n", ",101,a,b,c,d,9600\r\n", "Hub,200,a,b,c,d,9600\r\n"}, ";\r\n"},
      // A Network file: before every Host line, not before its nodes.
      {{"Host,5020,a,b,c,d,9600\r\n", ",1,a,b,c,d,9600\r\n", "Hub,100,a,b,c,d,9600\r\n"}, ";\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(*c.lines.begin());
    configure_entry(0, 1);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    lstate.output.outfilep = out;
    for (const char* line : c.lines) {
      ASSERT_EQ(split(line), 0);
      check_line(LinePass::kCompile, 1);
    }
    lstate.output.outfilep = nullptr;
    std::rewind(out);
    std::string written;
    for (int ch; (ch = std::fgetc(out)) != EOF;) {
      written.push_back(static_cast<char>(ch));
    }
    std::fclose(out);
    EXPECT_EQ(written, c.expected);
  }
}

TEST_F(SegmentTest, DuplicateNodeNumbers) {
  configure_entry(3, 5020);
  LineCheck r = check_lines(
      {"Host,5020,N,P,S,1-2-3,9600\r\n", ",5,N,P,S,1-2-3,9600\r\n", ",5,N,P,S,1-2-3,9600\r\n"});
  EXPECT_EQ(r.errorcomnt, "<Duplicate NodeNumber> ");
  EXPECT_EQ(r.errcnt, 1);

  // The same number under another Host line is another node.
  r = check_lines({"Host,5030,N,P,S,1-2-3,9600\r\n", ",5,N,P,S,1-2-3,9600\r\n"});
  EXPECT_EQ(r.errorcomnt, "");

  // Keys that a decimal packing would confuse: net 1 node 10000 and net 2
  // node 0.
  clear_nodes_list();
  lstate.curhost = 1;
  EXPECT_EQ(is_node_there(10000), 0);
  lstate.curhost = 2;
  EXPECT_EQ(is_node_there(0), 0);
  EXPECT_EQ(is_node_there(0), 1);
  // A zone that overflows a decimal 32-bit key.
  cfg.MAKEZONE = 22;
  EXPECT_EQ(is_node_there(0), 0);
}

TEST_F(SegmentTest, DuplicateTableFullRecordsNothingMore) {
  lstate.str = ",1";
  lstate.Fieldtwo = "1";
  clear_nodes_list();
  for (int i = 0; i < kNodeSlots; ++i) {
    lstate.curhost = static_cast<short>(i / 10000);
    ASSERT_EQ(is_node_there(static_cast<short>(i % 10000)), 0);
  }
  lstate.curhost = 0;
  EXPECT_EQ(is_node_there(1), 1);  // still found
  lstate.curhost = 9;
  EXPECT_EQ(is_node_there(1), 0);  // not stored ...
  EXPECT_EQ(is_node_there(1), 0);  // ... so never a duplicate

  // The next file starts with an empty table, whatever the last one held.
  clear_nodes_list();
  for (short net : {0, 2, 9}) {
    lstate.curhost = net;
    EXPECT_EQ(is_node_there(1), 0) << "net " << net;
    EXPECT_EQ(is_node_there(1), 1) << "net " << net;
  }
}

TEST_F(SegmentTest, FirstDataLineFixesTypeAndNumber) {
  static const struct {
    const char* line;
    short proc_type;
    short curseg;
  } kCases[] = {
      {"Zone,2,Z,P,S,1-2-3,9600\r\n", 5, 2},          {"REGION,24,R,P,S,1-2-3,9600\r\n", 4, 24},
      {"Host,5020,N,P,S,1-2-3,9600\r\n", 3, 5020},    {"hub,200,H,P,S,1-2-3,9600\r\n", 1, 200},
      {"Pvt,12,N,P,S,-Unpublished-,9600\r\n", 0, 12}, {",12,N,P,S,1-2-3,9600\r\n", 0, 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    lstate.proc_type = 0;
    clear_nodes_list();
    ASSERT_EQ(split(c.line), 0);
    is_node_there(lstate.curnode);
    EXPECT_EQ(lstate.proc_type, c.proc_type);
    EXPECT_EQ(lstate.curseg, c.curseg);
    // Only the first line of a file counts.
    ASSERT_EQ(split("Zone,9,Z,P,S,1-2-3,9600\r\n"), 0);
    is_node_there(lstate.curnode);
    EXPECT_EQ(lstate.proc_type, c.proc_type);
  }
}

TEST_F(SegmentTest, PhoneParts) {
  cfg.MinPhone = 3;
  static const struct {
    const char* keyword;
    const char* phone;
    short parts;
  } kCases[] = {
      {"", "2-555-123-4567", 4},
      {"", "-Unpublished-", 2},
      {"", "", 0},
      {"", "555", 1},
      {"Pvt", "-Unpublished-", 3},
      {"PVT", "-UNPUBLISHED-", 3},
      {"Down", "-Unpublished-", 3},
      {"hold", "-unpublished-", 3},
      {"Dow", "-Unpublished-", 2},
      {"Hub", "-Unpublished-", 2},
      {"Pvt", "1-2", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.keyword) + " " + c.phone);
    lstate.Fieldone = c.keyword;
    lstate.phone_number = c.phone;
    EXPECT_EQ(checkphone(), c.parts);
  }
}

TEST_F(SegmentTest, BaudRateList) {
  static const struct {
    const char* baud;
    short result;
  } kCases[] = {{"9600", 0}, {"300", 0}, {"2400", 1}, {"CM", 1}, {"", 1}, {"33600x", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.baud);
    lstate.baud_rate = c.baud;
    EXPECT_EQ(checkbaud(), c.result);
  }
  // The list ends at its first 0 entry; an empty list rejects everything.
  cfg.bauds[1] = 0;
  lstate.baud_rate = "33600";
  EXPECT_EQ(checkbaud(), 1);
  cfg.bauds[0] = 0;
  lstate.baud_rate = "300";
  EXPECT_EQ(checkbaud(), 1);
}

TEST_F(SegmentTest, KeywordsAndPhoneAndBaudProblems) {
  static const struct {
    short min_phone;
    char warnings;
    const char* line;
    const char* errorcomnt;
    short errcnt;
  } kCases[] = {
      {0, 'N', ",1,N,P,S,1-2,9600\r\n", "", 0},
      {0, 'N', "Boss,1,N,P,S,1-2,9600\r\n", "<Unknown Type> ", 1},
      {0, 'N', "hub,1,N,P,S,1-2,9600\r\n", "", 0},
      {0, 'N', "HUB,1,N,P,S,1-2,9600\r\n", "", 0},
      {0, 'N', "Zonk,1,N,P,S,1-2,9600\r\n", "", 0},
      {0, 'N', "Down,1,N,P,S,1-2,9600\r\n", "", 0},
      {4, 'N', ",1,N,P,S,1-2-3,9600\r\n", "<Phone Number too few parts> ", 1},
      {4, 'Y', ",1,N,P,S,1-2-3,9600\r\n", "<Phone Number too few parts> ", 0},
      {4, 'N', ",1,N,P,S,1-2-3-4,9600\r\n", "", 0},
      {4, 'N', ",1,N,P,S,1-2-3-4-5,9600\r\n", "", 0},  // more than MinPhone passes
      {4, 'N', ",1,N,P,S,-Unpublished-,9600\r\n", "<Phone Number too few parts> ", 1},
      {4, 'N', "Pvt,1,N,P,S,-Unpublished-,9600\r\n", "", 0},
      {4, 'N', ",1,N,P,S,,\r\n", "<Phone Number too few parts> <Invalid Baud Rate> ", 2},
      {0, 'N', ",1,N,P,S,1-2,2400\r\n", "<Invalid Baud Rate> ", 1},
      {0, 'Y', ",1,N,P,S,1-2,2400\r\n", "<Invalid Baud Rate> ", 0},
      {4, 'Y', "Boss,1,N,P,S,1,2400\r\n",
       "<Unknown Type> <Phone Number too few parts> <Invalid Baud Rate> ", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    cfg.MinPhone = c.min_phone;
    cfg.WARNINGS = c.warnings;
    configure_entry(0, 99);
    // A plain node first makes the file a Node file whatever the line is.
    LineCheck r = check_lines({",99,N,P,S,1-2-3-4,9600\r\n", c.line});
    EXPECT_EQ(r.verdict, FileVerdict::kNone);
    EXPECT_EQ(r.errorcomnt, c.errorcomnt);
    EXPECT_EQ(r.errcnt, c.errcnt);
    EXPECT_EQ(r.in_error(), c.errcnt > 0);
    EXPECT_EQ(r.warnings_only(), c.errcnt == 0 && *c.errorcomnt != '\0');
  }
}

TEST_F(SegmentTest, TooManyPhoneParts) {
  cfg.MinPhone = 4;
  configure_entry(0, 1);
  std::string phone = "1";
  for (int i = 0; i < 99; ++i) {
    phone += "-1";
  }
  lstate.str = ",1,N,P,S," + phone + ",9600\r\n";
  ASSERT_EQ(ExtractInfo(), 0);
  EXPECT_EQ(check_line(LinePass::kTestRun, 1).errorcomnt, "<Phone Number too many parts> ");
}

TEST_F(SegmentTest, PrivateNodesByDispositionAndLevel) {
  // Under a Hub, a Host and a Region line, with PVTlvl Network.
  static const struct {
    unsigned char disp;
    const char* parent;
    const char* errorcomnt;
  } kCases[] = {
      {0, "Hub,100", "<PVT not allowed at any time> "},
      {0, "Host,5020", "<PVT not allowed at any time> "},
      {6, "Hub,100", ""},
      {6, "Host,5020", ""},
      {6, "Region,24", "<PVT not allowed above the Network level> "},
      {1, "Region,24", "<PVT not allowed above the Network level> "},
      {3, "Host,5020", ""},
      {4, "Hub,100", ""},
      {5, "Host,5020", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.parent) + " disposition " + std::to_string(c.disp));
    cfg.DispPVT = c.disp;
    configure_entry(4, 24);
    LineCheck r = check_lines({"Region,24,R,P,S,1-2,9600\r\n",
                               (std::string(c.parent) + ",N,P,S,1-2,9600\r\n").c_str(),
                               "Pvt,101,N,P,S,-Unpublished-,9600\r\n"});
    EXPECT_EQ(r.errorcomnt, c.errorcomnt);
    EXPECT_EQ(r.errcnt, *c.errorcomnt ? 1 : 0);
  }
  // With PVTlvl Region the same line below the Region is allowed.
  cfg.PVTlvl = 4;
  cfg.DispPVT = 6;
  configure_entry(4, 24);
  EXPECT_EQ(check_lines({"Region,24,R,P,S,1-2,9600\r\n", "Pvt,101,N,P,S,-Unpublished-,9600\r\n"})
                .errorcomnt,
            "");
  cfg.PVTlvl = 1;
  configure_entry(4, 24);
  EXPECT_EQ(check_lines({"Region,24,R,P,S,1-2,9600\r\n", "Host,5020,N,P,S,1-2,9600\r\n",
                         "Pvt,101,N,P,S,-Unpublished-,9600\r\n"})
                .errorcomnt,
            "<PVT not allowed above the Hub level> ");
}

TEST_F(SegmentTest, AllowedPrivateNodeTakesHubPhoneInCompilationOnly) {
  cfg.DispPVT = 1;
  for (LinePass pass : {LinePass::kCompile, LinePass::kIntake, LinePass::kTestRun}) {
    SCOPED_TRACE(static_cast<int>(pass));
    configure_entry(1, 100);
    LineCheck r = check_lines(
        {"Hub,100,H,P,S,2-555-111-2222,9600\r\n", "Pvt,101,N,Pl,Sy,-Unpublished-,9600,CM\r\n"},
        pass);
    EXPECT_EQ(r.errorcomnt, "");
    if (pass == LinePass::kCompile) {
      EXPECT_EQ(line_text(lstate.flags), ",101,N,Pl,Sy,2-555-111-2222,9600,CM");
      EXPECT_EQ(line_as_read(lstate.flags), "");  // not the line as read
    } else {
      EXPECT_EQ(line_text(lstate.flags), "Pvt,101,N,Pl,Sy,-Unpublished-,9600,CM");
    }
  }
  // OK changes nothing.
  cfg.DispPVT = 6;
  configure_entry(1, 100);
  check_lines({"Hub,100,H,P,S,2-555-111-2222,9600\r\n", "Pvt,101,N,P,S,-Unpublished-,9600\r\n"},
              LinePass::kCompile);
  EXPECT_EQ(lstate.Fieldone, "Pvt");
  EXPECT_EQ(lstate.phone_number, "-Unpublished-");
}

// The texts made from a line's fields are taken in one piece from the line
// where the fields stand in it in order; they must come out as joined field
// by field. The same fields moved into another buffer are always joined
// one by one.
TEST_F(SegmentTest, FieldsTakenFromTheLineAsJoinedOneByOne) {
  static const struct {
    std::string_view line;
    bool as_read;  // written unchanged by the compilation
  } kCases[] = {
      {",1,Name,Place,Sysop,1-2-3,9600,CM,XA\r\n", true},
      {"Hub,100,Name,Place,Sysop,1-2-3,9600,CM\r\n", true},
      {",1,Name,Place,Sysop,1-2-3,9600\r\n", true},
      {",1,Caf\xE9,K\xF6ln,S\x80,1-2,9600,\xFFX\r\n", true},  // '?' once cleaned
      {",1,Na\x01me,Pl\x7F,Sy\tsop,1-2,9600,CM\x02\r\n", true},
      {std::string_view(",1,Na\0me,Pl,Sy,1-2,9600,C\0M\r\n", 29), true},
      {",1,,Place,Sysop,1-2,9600,CM\r\n", false},
      {",1,Name\r\n", false},
      {",1,Name,,,,,\r\n", false},
      {",1,Name,Place,Sysop,1-2,9600,CM,,XA,\r\n", false},
      {",1,Name,Place,Sysop,1-2,9600,CM\n", false},
      {",1,Name,Pl\rce,Sysop,1-2,9600,CM\r\n", false},
      {",1,Name,Place,Sysop,1-2,9600,CM\r\n\r\n", false},
      {"Host , 5020 ,Central  Net,x ,y,1-2,300,  CM\r\n", true},
      {" ,1,a,b,c,d,e\r\n", true},
      {"\r,1,a,b,c,d,e,f\r\n", false},
  };
  std::string long_name = ",1," + std::string(300, 'N') + ",P,S,1-2,9600,CM\r\n";
  std::string long_flags = ",1,N,P,S,1-2,9600," + std::string(300, 'F') + "\r\n";
  std::vector<std::pair<std::string, bool>> lines;
  for (const auto& c : kCases) {
    lines.emplace_back(std::string(c.line), c.as_read);
  }
  lines.emplace_back(long_name, true);
  lines.emplace_back(long_flags, false);  // the flags field is cut
  for (const auto& [line, as_read] : lines) {
    for (bool cleaned : {false, true}) {
      SCOPED_TRACE(testing::Message() << printable(line) << (cleaned ? " cleaned" : ""));
      lstate.str = line;
      if (cleaned) {
        kill_spaces();
      }
      ASSERT_EQ(ExtractInfo(), 0);
      std::string first;
      std::string last;
      std::string both = "head\r";
      put_first_fields(&first);
      put_last_fields(&last);
      size_t first_size = append_quoted_fields(&both, '\r');
      std::string text = line_text(lstate.flags);
      std::string_view whole = line_as_read(lstate.flags);
      if (cleaned) {
        EXPECT_EQ(whole.empty(), !as_read);
      }
      if (!whole.empty()) {
        EXPECT_EQ(whole, text + "\r\n");
      }

      // The same fields in a buffer of their own.
      std::string moved = lstate.str;
      for (std::string_view* f :
           {&lstate.Fieldone, &lstate.Fieldtwo, &lstate.bbs_name, &lstate.location,
            &lstate.sysop_name, &lstate.phone_number, &lstate.baud_rate}) {
        if (!f->empty()) {
          *f = std::string_view(moved).substr(static_cast<size_t>(f->data() - lstate.str.data()),
                                              f->size());
        }
      }
      lstate.str.assign(moved.size(), ',');  // what is no longer read
      std::string want_first;
      std::string want_last;
      std::string want_both = "head\r";
      put_first_fields(&want_first);
      put_last_fields(&want_last);
      EXPECT_EQ(append_quoted_fields(&want_both, '\r'), first_size);
      EXPECT_EQ(first, want_first);
      EXPECT_EQ(last, want_last);
      EXPECT_EQ(both, want_both);
      EXPECT_EQ(both, "head\r" + want_first + "\r" + want_last);
      EXPECT_EQ(text, line_text(lstate.flags));
      EXPECT_EQ(line_as_read(lstate.flags), "");
      EXPECT_EQ(want_first.find_first_of(std::string("\0\r\n\x01\x7F", 5)), std::string::npos);
      EXPECT_EQ(want_last.find_first_of(std::string("\0\r\n\x01\x7F", 5)), std::string::npos);
    }
  }
}

TEST_F(SegmentTest, LineLengthOnlyInCompilation) {
  std::string line = ",1,N,P,S,1-2,9600," + std::string(150, 'X') + "\r\n";
  configure_entry(0, 1);
  EXPECT_EQ(check_lines({line.c_str()}, LinePass::kCompile).errorcomnt, "<Line too long>");
  configure_entry(0, 1);
  EXPECT_EQ(check_lines({line.c_str()}, LinePass::kTestRun).errorcomnt, "");
  // 159 characters with the line end are allowed.
  std::string fits = ",1,N,P,S,1-2,9600," + std::string(139, 'X') + "\r\n";
  ASSERT_EQ(fits.size(), 159u);
  configure_entry(0, 1);
  EXPECT_EQ(check_lines({fits.c_str()}, LinePass::kCompile).errorcomnt, "");
}

TEST_F(SegmentTest, FileOfWrongType) {
  configure_entry(2, 5020);  // configured as Host; a Host file is a Network
  LineCheck r = check_lines({"Host,5020,N,P,S,1-2,9600\r\n"});
  EXPECT_EQ(r.verdict, FileVerdict::kWrongType);
  EXPECT_EQ(log(),
            "! Error Segment file not correct type\n"
            "! SEG.TXT is configured as Host but is Network\n");
}

TEST_F(SegmentTest, FileOfWrongNumber) {
  configure_entry(1, 200);
  EXPECT_EQ(check_lines({"Hub,200,N,P,S,1-2,9600\r\n"}).verdict, FileVerdict::kNone);

  configure_entry(1, 300);
  LineCheck r = check_lines({"Hub,200,N,P,S,1-2,9600\r\n"});
  EXPECT_EQ(r.verdict, FileVerdict::kWrongNumber);
  EXPECT_EQ(log(),
            "! Error Segment file not correct number\n"
            "! SEG.TXT is configured as Hub 300 but is Hub 200\n");

  // The rule set stops there, except in the intake pass.
  configure_entry(1, 300);
  EXPECT_EQ(check_lines({"Hub,200,N,P,S,1-2,2400\r\n"}).errorcomnt, "");
  configure_entry(1, 300);
  r = check_lines({"Hub,200,N,P,S,1-2,2400\r\n"}, LinePass::kIntake);
  EXPECT_EQ(r.verdict, FileVerdict::kWrongNumber);
  EXPECT_EQ(r.errorcomnt, "<Invalid Baud Rate> ");
}

// A later line of the file's own level with another number opens another
// coordinator's block: the file is of the wrong number from that line on.
// Lines of a lower level, and the own first line again, are the file's own.
TEST_F(SegmentTest, BlockOfAnotherNumberIsOfWrongNumber) {
  struct Case {
    short type;
    short number;
    std::initializer_list<const char*> lines;  // the last one decides
    FileVerdict verdict;
    const char* logged;
  };
  const Case cases[] = {
      {1,
       100,
       {"Hub,100,H,P,S,1-2,9600\r\n", ",101,N,P,S,1-2,9600\r\n", "Hub,200,F,P,S,1-2,9600\r\n"},
       FileVerdict::kWrongNumber,
       "! Error Segment file not correct number\n"
       "! SEG.TXT is configured as Hub 100 but is Hub 200\n"},
      {3,
       5020,
       {"Host,5020,H,P,S,1-2,9600\r\n", ",1,N,P,S,1-2,9600\r\n", "host,5030,F,P,S,1-2,9600\r\n"},
       FileVerdict::kWrongNumber,
       "! Error Segment file not correct number\n"
       "! SEG.TXT is configured as Network 5020 but is Network 5030\n"},
      {3,
       5020,
       {"Host,5020,H,P,S,1-2,9600\r\n", "Hub,100,N,P,S,1-2,9600\r\n", ",101,N,P,S,1-2,9600\r\n"},
       FileVerdict::kNone,
       ""},
      {4,
       50,
       {"Region,50,R,P,S,1-2,9600\r\n", "Host,5020,H,P,S,1-2,9600\r\n", ",1,N,P,S,1-2,9600\r\n"},
       FileVerdict::kNone,
       ""},
      {1,
       100,
       {"Hub,100,H,P,S,1-2,9600\r\n", ",101,N,P,S,1-2,9600\r\n", "Hub,100,H,P,S,1-2,9600\r\n"},
       FileVerdict::kNone,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*(c.lines.end() - 1));
    std::string before = log();
    configure_entry(c.type, c.number);
    EXPECT_EQ(check_lines(c.lines).verdict, c.verdict);
    EXPECT_EQ(log().substr(before.size()), c.logged);
  }
}

TEST_F(SegmentTest, LineReaderAndSkipTests) {
  testutil::write_file("seg.txt", std::string(";comment\r\n\x1a\n") + std::string(600, 'A') + "\n" +
                                      std::string(",1\0zz\n", 6) + "\nlast");
  LineReader in(kLineLimit);
  ASSERT_TRUE(in.open("seg.txt"));
  std::vector<std::string> lines;
  while (read_node_line(in)) {
    lines.push_back(lstate.str);
  }
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], ";comment\r\n");
  EXPECT_EQ(lines[1], "\x1a\n");
  EXPECT_EQ(lines[2], std::string(511, 'A'));  // read in pieces of 511
  EXPECT_EQ(lines[3], std::string(89, 'A') + "\n");
  EXPECT_EQ(lines[4], ",1");  // up to the NUL
  EXPECT_EQ(lines[5], "\n");
  EXPECT_EQ(lines[6], "last");

  static const struct {
    const char* line;
    bool compile;
    bool other;
  } kSkips[] = {{";x\n", true, true}, {"", true, true},         {"\x1a", true, true},
                {"\n", true, false},  {",1,a\n", false, false}, {"\r\n", false, false}};
  for (const auto& c : kSkips) {
    SCOPED_TRACE(c.line);
    lstate.str = c.line;
    EXPECT_EQ(is_skipped_line(LinePass::kCompile), c.compile);
    EXPECT_EQ(is_skipped_line(LinePass::kIntake), c.other);
    EXPECT_EQ(is_skipped_line(LinePass::kTestRun), c.other);
  }
}

TEST_F(SegmentTest, DataLineNumbersComeFromTheReader) {
  cfg.Dlineoff = 40;
  EXPECT_EQ(data_line_number(3), 43);  // nothing recorded
  note_data_line(0);                   // the ";" head line
  note_data_line(41);
  note_data_line(44);  // comment lines 42 and 43 were skipped
  EXPECT_EQ(data_line_number(2), 41);
  EXPECT_EQ(data_line_number(3), 44);
  EXPECT_EQ(data_line_number(5), 45);  // beyond the record: the old sum
  clear_data_lines();
  EXPECT_EQ(data_line_number(3), 43);
}

}  // namespace
