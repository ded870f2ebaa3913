#include "diff/diff.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../faults/fault_plan.h"
#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "diff/crc2.h"
#include "diff/diffmatch.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

using testutil::read_file;
using testutil::write_file;

constexpr size_t kPiece = 511;

// An issue as the compiler writes it: every line with CR LF, then 0x1A.
std::string issue(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    out += l + "\r\n";
  }
  return out + "\x1A";
}

// The same as a difference file: CR LF lines, no end mark.
std::string diff_text(const std::vector<std::string>& lines) {
  std::string out = issue(lines);
  out.pop_back();
  return out;
}

// `bytes` cut into lines the way every reader of the program takes them.
std::vector<std::string> pieces(const std::string& bytes) {
  return testutil::line_pieces(bytes, kPiece);
}

// A test-only applier of difference commands: the previous issue read up to
// its end mark, line 1 of the difference file skipped, then D, C and A
// carried out in order. Nothing when a command runs past the end of either
// file.
std::optional<std::string> apply_commands(const std::string& old_issue, const std::string& diff) {
  std::vector<std::string> old = pieces(old_issue.substr(0, old_issue.find('\x1A')));
  std::vector<std::string> cmds = pieces(diff);
  size_t o = 0;
  std::string out;
  for (size_t i = 1; i < cmds.size(); ++i) {
    char kind = cmds[i][0];
    long n = std::atol(cmds[i].c_str() + 1);
    for (long k = 0; k < n && (kind == 'A' || kind == 'C' || kind == 'D'); ++k) {
      if (kind == 'A') {
        if (++i >= cmds.size()) {
          return std::nullopt;
        }
        out += cmds[i];
      } else if (o >= old.size()) {
        return std::nullopt;
      } else if (kind == 'C') {
        out += old[o++];
      } else {
        ++o;
      }
    }
  }
  return out;
}

bool begins_with_a(const std::string& l) {
  return l.size() >= 2 && l[0] == ';' && (l[1] == 'A' || l[1] == 'a');
}

// The commands as they come from reading the window line by line: an
// independent, literal model of the difference algorithm, so that the
// indexed look-ahead is held to exactly its output.
class ReferenceDiff {
 public:
  ReferenceDiff(const std::string& old_issue, const std::string& new_issue)
      : old_(old_issue), new_(new_issue) {}

  std::string run() {
    out_ += old_.read();
    long del = 1, copy = 0, add = 0;
    while (!old_.exhausted()) {
      size_t at = old_.i;
      if (!begins_with_a(old_.read())) {
        old_.i = at;
        break;
      }
      ++del;
    }
    while (!new_.exhausted() && begins_with_a(new_.read())) {
      ++add;
    }
    new_.i = 0;
    out_ += "D" + std::to_string(del) + "\r\nA" + std::to_string(add) + "\r\n";
    for (long k = 0; k < add && !new_.exhausted(); ++k) {
      out_ += new_.read();
    }
    del = 0;
    do {
      size_t p = old_.i;
      long m = find_match();
      if (m == 0) {
        flush('D', &del);
        if (oldstr_.empty() && newstr_.empty()) {
          break;
        }
        ++copy;
      } else if (m < 0) {
        flush('C', &copy);
        ++del;
      } else {
        flush('C', &copy);
        flush('D', &del);
        out_ += "A" + std::to_string(m) + "\r\n";
        for (long k = 0; k < m; ++k) {
          out_ += new_.read();
        }
        old_.i = p;
      }
    } while (!oldstr_.empty() || !newstr_.empty());
    flush('C', &copy);
    return out_;
  }

 private:
  struct Src {
    explicit Src(const std::string& bytes) : p(pieces(bytes)), eof(long(bytes.size()) - 1) {
      long at = 0;
      for (const std::string& s : p) {
        off.push_back(at);
        at += long(s.size());
      }
    }
    bool exhausted() const { return i >= p.size() || off[i] >= eof; }
    std::string read() { return i < p.size() ? p[i++] : std::string(); }
    std::vector<std::string> p;
    std::vector<long> off;
    long eof;
    size_t i = 0;
  };

  long find_match() {
    oldstr_.clear();
    newstr_.clear();
    if (!old_.exhausted()) {
      oldstr_ = old_.read();
    }
    size_t remembered = new_.i;
    long linecnt = 0;
    for (;;) {
      if (new_.exhausted()) {
        if (!oldstr_.empty()) {
          linecnt = -1;
        }
        break;
      }
      if (!oldstr_.empty() && linecnt == 2500) {
        linecnt = -1;
        break;
      }
      newstr_ = new_.read();
      if (newstr_ == oldstr_) {
        break;
      }
      ++linecnt;
    }
    if (linecnt != 0) {
      new_.i = remembered;
    }
    return linecnt;
  }

  void flush(char kind, long* count) {
    if (*count > 0) {
      out_ += kind + std::to_string(*count) + "\r\n";
      *count = 0;
    }
  }

  Src old_;
  Src new_;
  std::string oldstr_, newstr_;
  std::string out_;
};

class DiffTest : public testutil::RunDirTest {
 protected:
  DiffTest() : RunDirTest(testutil::at(2024, 3, 15, 9, 3, 7)) {}
  void SetUp() override {
    RunDirTest::SetUp();
    cfg.Publish_day = "Friday";
    cfg.OutFile = dir_.file("NET5020.052");
    prev_ = dir_.file("NET5020.045");
    odfile_ = dir_.file("NET5020.D52");
  }

  // Writes both issues as given (their CRC fields untouched) and makes the
  // difference file; returns its bytes, or "<failed>".
  std::string make(const std::string& old_issue, const std::string& new_issue) {
    write_file(prev_, old_issue);
    write_file(cfg.OutFile, new_issue);
    if (create_diff(odfile_) != 0) {
      return "<failed>";
    }
    return read_file(odfile_);
  }

  std::string prev_;
  std::string odfile_;
};

TEST_F(DiffTest, WorkedExamples) {
  EXPECT_EQ(make(issue({";A H0", "one", "two", "three"}), issue({";A H1", "one", "new", "three"})),
            diff_text({";A H0", "D1", "A1", ";A H1", "C1", "D1", "A1", "new", "C1"}));
  EXPECT_EQ(make(issue({";A H0", ";A more", "one", "two", "three", "four"}),
                 issue({";A H1", "one", "three", "four", "five"})),
            diff_text({";A H0", "D2", "A1", ";A H1", "C1", "D1", "C2", "A1", "five"}));
}

// Each case: previous issue, new issue, the difference file expected.
TEST_F(DiffTest, CommandRuns) {
  struct Case {
    const char* what;
    std::vector<std::string> old_lines, new_lines, diff;
  };
  static const Case kCases[] = {
      {"identical bodies",
       {";A H0", "a", "b", "c"},
       {";A H1", "a", "b", "c"},
       {";A H0", "D1", "A1", ";A H1", "C3"}},
      {"appended",
       {";A H0", "a", "b"},
       {";A H1", "a", "b", "c", "d"},
       {";A H0", "D1", "A1", ";A H1", "C2", "A2", "c", "d"}},
      {"removed at the end",
       {";A H0", "a", "b", "c", "d"},
       {";A H1", "a", "b"},
       {";A H0", "D1", "A1", ";A H1", "C2", "D2"}},
      {"removed before the last",
       {";A H0", "a", "b", "c", "d"},
       {";A H1", "a", "d"},
       {";A H0", "D1", "A1", ";A H1", "C1", "D2", "C1"}},
      {"no ;A in the new issue",
       {";A H0", "a"},
       {"Zone,2,Europe", "a"},
       {";A H0", "D1", "A0", "A1", "Zone,2,Europe", "C1"}},
      {"header block only",
       {";A H0", ";a low"},
       {";A H1", ";A two", "x", "y"},
       {";A H0", "D2", "A2", ";A H1", ";A two", "A2", "x", "y"}},
      {"nearest equal line wins",
       {";A H0", "a", "b", "c"},
       {";A H1", "b", "c", "a"},
       {";A H0", "D1", "A1", ";A H1", "A2", "b", "c", "C1", "D2"}},
      {"case counts",
       {";A H0", "Host,5020", "x"},
       {";A H1", "HOST,5020", "x"},
       {";A H0", "D1", "A1", ";A H1", "D1", "A1", "HOST,5020", "C1"}},
      {"all changed",
       {";A H0", "a", "b"},
       {";A H1", "c", "d"},
       {";A H0", "D1", "A1", ";A H1", "D2", "A2", "c", "d"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(make(issue(c.old_lines), issue(c.new_lines)), diff_text(c.diff));
  }
}

TEST_F(DiffTest, LineEndCountsAsChange) {
  std::string old_issue = ";A H0\r\nkept\r\nends\r\n\x1A";
  std::string new_issue = ";A H1\r\nkept\r\nends\n\x1A";
  EXPECT_EQ(make(old_issue, new_issue),
            diff_text({";A H0", "D1", "A1", ";A H1", "C1", "D1", "A1"}) + "ends\n");
}

// A line over 511 bytes is two lines here; a change in its tail leaves its
// head a copy.
TEST_F(DiffTest, LongLinesAreReadInPieces) {
  std::string head(kPiece, 'h');
  std::string old_issue = ";A H0\r\n" + head + "old tail\r\nlast\r\n\x1A";
  std::string new_issue = ";A H1\r\n" + head + "new tail\r\nlast\r\n\x1A";
  EXPECT_EQ(make(old_issue, new_issue),
            diff_text({";A H0", "D1", "A1", ";A H1", "C1", "D1", "A1", "new tail", "C1"}));
}

// The look-ahead takes a line found after at most 2499 others; one further
// on counts as removed.
TEST_F(DiffTest, WindowOf2500Lines) {
  for (int gap : {2499, 2500}) {
    SCOPED_TRACE(gap);
    std::vector<std::string> new_lines = {";A H1"};
    for (int i = 0; i < gap; ++i) {
      new_lines.push_back("n" + std::to_string(i));
    }
    new_lines.push_back("x");
    std::string got = make(issue({";A H0", "x"}), issue(new_lines));
    std::string head = diff_text({";A H0", "D1", "A1", ";A H1"});
    ASSERT_EQ(got.compare(0, head.size(), head), 0);
    std::string body = got.substr(head.size());
    if (gap == 2499) {
      EXPECT_EQ(body.substr(0, 7), "A2499\r\n");
      EXPECT_EQ(body.substr(body.size() - 4), "C1\r\n");
    } else {
      EXPECT_EQ(body.substr(0, 11), "D1\r\nA2501\r\n");
      EXPECT_EQ(body.substr(body.size() - 3), "x\r\n");
    }
    EXPECT_EQ(apply_commands(read_file(prev_), got),
              issue(new_lines).substr(0, issue(new_lines).size() - 1));
  }
}

TEST_F(DiffTest, TwoCallsGiveTheSameFile) {
  write_file(prev_, issue({";A H0", "a", "b", "c"}));
  write_file(cfg.OutFile, issue({";A H1", "b", "z", "c"}));
  ASSERT_EQ(create_diff(odfile_), 0);
  ASSERT_EQ(create_diff(dir_.file("NODEDIFF.D52")), 0);
  EXPECT_EQ(read_file(odfile_), read_file(dir_.file("NODEDIFF.D52")));
}

// A realistic week of a net: the stored pair and the difference file that
// rebuilds it (also usable by the applying side).
TEST_F(DiffTest, NetSegmentFixture) {
  const std::string fx = std::string(TOLVAR_FIXTURES) + "/diff/";
  std::string old_issue = read_file(fx + "NET5020.045");
  std::string new_issue = read_file(fx + "NET5020.052");
  std::string want = read_file(fx + "NET5020.D52");
  ASSERT_FALSE(want.empty());
  std::string line;
  ASSERT_EQ(test_crc(fx + "NET5020.045", &line), 0) << line;
  ASSERT_EQ(test_crc(fx + "NET5020.052", &line), 0) << line;
  EXPECT_EQ(make(old_issue, new_issue), want);
  EXPECT_EQ(apply_commands(old_issue, want), new_issue.substr(0, new_issue.size() - 1));
}

// ---- Generated pairs ---------------------------------------------------

// A line as a segment may hold it: repeated texts, blank and comment lines,
// LF-only ends, case variants and lines far past 511 bytes.
std::string random_line(std::mt19937& rng) {
  static const char* kCommon[] = {";", ";S", "", ",1,Node_One,Moscow,Anna,7-495-555-0101,33600,CM",
                                  "Hub,100,Hub_East,Moscow,Pavel,7-495-555-0110,33600,CM"};
  int kind = static_cast<int>(rng() % 20);
  if (kind < 4) {
    return std::string(kCommon[rng() % 5]) + "\r\n";
  }
  if (kind == 4) {
    return std::string(400 + rng() % 900, static_cast<char>('a' + rng() % 3)) + "\r\n";
  }
  std::string text = "," + std::to_string(rng() % 60) + ",Sys" + std::to_string(rng() % 8) +
                     ",Place,Sysop,7-495-555-0100,33600,CM";
  if (kind == 5) {
    text[1] = 'X';
  }
  return text + (kind == 6 ? "\n" : "\r\n");
}

std::string header_line(const char* day) {
  return std::string(";A Net Nodelist for Friday -- Day number ") + day + " : 00000\r\n";
}

std::string a_lines(std::mt19937& rng) {
  std::string out;
  for (unsigned n = rng() % 4; n > 0; --n) {
    out += (rng() % 2 ? ";A " : ";a ") + std::to_string(rng() % 3) + "\r\n";
  }
  return out;
}

// This week's body from last week's: lines kept, dropped, changed, inserted
// and, now and then, a block longer than the look-ahead window.
std::vector<std::string> mutate(const std::vector<std::string>& body, std::mt19937& rng) {
  std::vector<std::string> out;
  unsigned rate = 2 + rng() % 30;
  for (const std::string& line : body) {
    unsigned r = rng() % 100;
    if (r < rate / 2) {
      out.push_back(random_line(rng));
    }
    if (r >= rate / 2 && r < rate) {
      continue;
    }
    if (r % 7 == 0 && r < rate * 2) {
      out.push_back(random_line(rng));
      continue;
    }
    out.push_back(line);
  }
  if (rng() % 40 == 0) {
    size_t at = out.empty() ? 0 : rng() % out.size();
    std::vector<std::string> block;
    for (unsigned i = 2400 + rng() % 300; i > 0; --i) {
      block.push_back("Block," + std::to_string(i) + "\r\n");
    }
    out.insert(out.begin() + static_cast<long>(at), block.begin(), block.end());
  }
  if (rng() % 5 == 0) {
    for (unsigned n = rng() % 5; n > 0; --n) {
      out.push_back(random_line(rng));
    }
  }
  return out;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    out += l;
  }
  return out;
}

// Stamps `name` holding `bytes` + 0x1A with its CRC and returns the file.
std::string stamp(const std::string& name, const std::string& bytes) {
  write_file(name, bytes + "\x1A");
  long offset = static_cast<long>(bytes.find('\n'));
  EXPECT_EQ(add_crc(getcrc(name, offset), name), 0);
  return read_file(name);
}

// Applying the commands to last week's issue gives this week's byte for
// byte, and the commands are exactly those of the line-by-line look-ahead.
TEST_F(DiffTest, GeneratedPairsRebuildExactly) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<std::string> body;
    unsigned size = seed % 50 == 0 ? 2000 + rng() % 1500 : rng() % 80;
    for (unsigned i = 0; i < size; ++i) {
      body.push_back(random_line(rng));
    }
    std::string old_head = header_line("045") + a_lines(rng);
    std::string new_head = rng() % 10 == 0 ? "Zone,2,Europe : 00000\r\n" : header_line("052");
    new_head += a_lines(rng);
    std::string old_issue = stamp(prev_, old_head + join(body));
    std::string new_issue = stamp(cfg.OutFile, new_head + join(mutate(body, rng)));

    ASSERT_EQ(create_diff(odfile_), 0);
    std::string diff = read_file(odfile_);
    ASSERT_EQ(diff, ReferenceDiff(old_issue, new_issue).run());
    std::optional<std::string> rebuilt = apply_commands(old_issue, diff);
    ASSERT_TRUE(rebuilt.has_value());
    ASSERT_EQ(*rebuilt, new_issue.substr(0, new_issue.size() - 1));
  }
}

// Issues many windows long, changed all through: the lines ahead are
// indexed again and again as the new issue is read, and lines long passed
// still stand in the index beside the ones looked for.
TEST_F(DiffTest, LongGeneratedPairsRebuildExactly) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(1000 + seed);
    std::vector<std::string> body;
    for (unsigned i = 9000 + rng() % 6000; i > 0; --i) {
      body.push_back(random_line(rng));
    }
    std::string old_issue = stamp(prev_, header_line("045") + join(body));
    std::string new_issue = stamp(cfg.OutFile, header_line("052") + join(mutate(body, rng)));

    ASSERT_EQ(create_diff(odfile_), 0);
    std::string diff = read_file(odfile_);
    ASSERT_EQ(diff, ReferenceDiff(old_issue, new_issue).run());
    ASSERT_EQ(apply_commands(old_issue, diff), new_issue.substr(0, new_issue.size() - 1));
  }
}

// The previous issue's CRC is carried while the commands are made from it,
// through every step back to an old line looked for again; a previous issue
// whose field is wrong is reported with the very line test_crc gives, and
// nothing else: also when the new issue is wrong too.
TEST_F(DiffTest, PreviousIssueCrcIsCarriedThroughStepsBack) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<std::string> body;
    for (unsigned i = rng() % 300; i > 0; --i) {
      body.push_back(random_line(rng));
    }
    std::string old_issue = stamp(prev_, header_line("045") + a_lines(rng) + join(body));
    std::string new_issue = stamp(cfg.OutFile, header_line("052") + join(mutate(body, rng)));
    // A field one off from the true value.
    size_t field = old_issue.find('\n') - 6;
    unsigned listed = static_cast<unsigned>(std::stoul(old_issue.substr(field, 5)));
    old_issue.replace(field, 5, strfmt("%.5u", listed == 65535 ? 1u : listed + 1));
    if (seed % 4 == 0) {
      old_issue += "behind the mark";  // covered too, though no line reads it
    }
    write_file(prev_, old_issue);
    if (seed % 3 == 0) {
      new_issue.replace(new_issue.find('\n') - 6, 5, "00001");
      write_file(cfg.OutFile, new_issue);
    }
    write_file(odfile_, "kept");
    std::string line;
    ASSERT_EQ(test_crc(prev_, &line), 1);
    std::string before = log();
    ASSERT_EQ(create_diff(odfile_), 1);
    EXPECT_EQ(log().substr(before.size()),
              "* 15-Mar-2024 09:03:07 - Can not produce diff file \n"
              "* 15-Mar-2024 09:03:07 - CRC error file " +
                  prev_ + "\n* 15-Mar-2024 09:03:07 - " + line + "\n");
    EXPECT_EQ(read_file(odfile_), "kept");
  }
}

// The new issue's CRC is taken from its writing only while the file is the
// one written: a remembered value is used as it stands (a wrong one fails),
// and a file whose size or time has changed since is read again, so a
// tampered issue fails its test and an untouched one passes.
TEST_F(DiffTest, RememberedCrcOfTheNewIssue) {
  std::string old_issue = stamp(prev_, header_line("045") + "a\r\nb\r\nc\r\n");
  std::string new_issue = stamp(cfg.OutFile, header_line("052") + "a\r\nx\r\nc\r\n");
  const long body = static_cast<long>(new_issue.find('\n')) + 1;
  unsigned short good = getcrc(cfg.OutFile, body - 1);
  unsigned short wrong = static_cast<unsigned short>(good ^ 0x0101);
  std::time_t written = get_file_mtime(cfg.OutFile);
  auto fail_line = [&](unsigned short actual) {
    return "* 15-Mar-2024 09:03:07 - Can not produce diff file \n"
           "* 15-Mar-2024 09:03:07 - CRC error file " +
           cfg.OutFile + "\n* 15-Mar-2024 09:03:07 - " +
           strfmt("CRC Fail File: %.5hu Actual: %.5hu", good, actual) + "\n";
  };
  auto run = [&]() {
    std::string before = log();
    short result = create_diff(odfile_);
    return std::to_string(result) + log().substr(before.size());
  };

  remember_crc(cfg.OutFile, body, wrong);
  EXPECT_EQ(run(), "1" + fail_line(wrong));
  remember_crc(cfg.OutFile, body + 1, wrong);  // not the bytes the field covers
  EXPECT_EQ(run(), "0");
  remember_crc(cfg.OutFile, body, wrong);
  ASSERT_EQ(set_file_mtime(cfg.OutFile, written - 10), 0);
  EXPECT_EQ(run(), "0");

  // Tampered after the writing: one byte changed, the size kept.
  remember_crc(cfg.OutFile, body, good);
  std::string tampered = new_issue;
  tampered[static_cast<size_t>(body) + 3] = 'y';
  write_file(cfg.OutFile, tampered);
  ASSERT_EQ(set_file_mtime(cfg.OutFile, written + 10), 0);
  EXPECT_EQ(run(), "1" + fail_line(getcrc(cfg.OutFile, body - 1)));
  // ... and a byte added behind the end-of-file mark, the time kept.
  remember_crc(cfg.OutFile, body, good);
  write_file(cfg.OutFile, new_issue + "z");
  ASSERT_EQ(set_file_mtime(cfg.OutFile, written + 10), 0);
  EXPECT_EQ(run(), "1" + fail_line(getcrc(cfg.OutFile, body - 1)));
  forget_crc();
}

// Where the look-ahead holds little of the new issue: a ";A" block longer
// than the window and than the bytes held for a step back, and a new issue
// that goes on for megabytes after the previous one is done; also runs of
// equal lines that fill the window. The commands are those of reading line
// by line.
TEST_F(DiffTest, LongBlocksAndTailsGiveTheLineByLineCommands) {
  auto lines = [](const std::string& prefix, size_t n, size_t kinds) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
      out += prefix + std::to_string(kinds == 0 ? i : i % kinds) + std::string(60, '.') + "\r\n";
    }
    return out;
  };
  struct Case {
    const char* what;
    std::string old_issue, new_issue;
  };
  const Case kCases[] = {
      {"a block of ;A lines longer than the window", header_line("045") + lines("x", 10, 0),
       header_line("052") + lines(";A ", 3000, 0) + lines("x", 12, 0)},
      {"a block of ;A lines of megabytes", header_line("045") + lines("x", 10, 0),
       header_line("052") + lines(";a ", 40000, 0) + lines("x", 10, 0)},
      {"megabytes after the previous issue is done", header_line("045") + lines("x", 10, 0),
       header_line("052") + lines("x", 10, 0) + lines("new ", 40000, 0)},
      {"the previous issue its header only", header_line("045"),
       header_line("052") + lines("new ", 40000, 0)},
      {"equal lines over the window", header_line("045") + lines("r", 6000, 3),
       header_line("052") + lines("r", 2000, 4) + lines("r", 5000, 3)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string old_issue = stamp(prev_, c.old_issue);
    std::string new_issue = stamp(cfg.OutFile, c.new_issue);
    ASSERT_EQ(create_diff(odfile_), 0);
    std::string diff = read_file(odfile_);
    EXPECT_EQ(diff, ReferenceDiff(old_issue, new_issue).run());
    EXPECT_EQ(apply_commands(old_issue, diff), new_issue.substr(0, new_issue.size() - 1));
  }
}

}  // namespace

#ifndef _WIN32
// The new issue is read once, straight on: fed through a pipe, which cannot
// be read again, it gives the same look-ahead results and CRC as the file.
TEST(DiffIssuesTest, NewIssueIsReadOnceStraightOn) {
  testutil::ScopedTempDir dir;
  std::mt19937 rng(23);
  std::vector<std::string> body;
  for (int i = 0; i < 20000; ++i) {
    body.push_back(random_line(rng));
  }
  std::string old_bytes = header_line("045") + join(body) + "\x1A";
  std::string new_bytes = header_line("052") + join(mutate(body, rng)) + "tail\r\n\x1A";
  const std::string old_name = dir.file("old");
  const std::string new_name = dir.file("new");
  const std::string pipe_name = dir.file("pipe");
  write_file(old_name, old_bytes);
  write_file(new_name, new_bytes);
  ASSERT_EQ(mkfifo(pipe_name.c_str(), 0600), 0);
  const long body_at = static_cast<long>(new_bytes.find('\n')) + 1;

  auto trace = [&](const std::string& name, unsigned short* crc) {
    DiffIssues d;
    std::string out;
    if (!d.open_old(old_name, static_cast<long>(old_bytes.size())) ||
        !d.open_new(name, static_cast<long>(new_bytes.size()), body_at)) {
      return std::string("<not opened>");
    }
    for (;;) {
      long p = d.old_tell();
      long m = d.find_match();
      out += std::to_string(m) + "|" + std::string(d.oldstr) + "|" + std::string(d.newstr);
      if (d.error()) {
        return out + "<error>";
      }
      if (m == 0 && d.oldstr.empty() && d.newstr.empty()) {
        break;
      }
      for (long k = 0; k < m; ++k) {
        out += d.new_line();
      }
      if (m > 0) {
        d.old_seek(p);
      }
    }
    if (!d.finish_new_crc(crc)) {
      out += "<no crc>";
    }
    return out;
  };
  signal(SIGPIPE, SIG_IGN);
  std::thread writer([&]() {
    std::FILE* f = std::fopen(pipe_name.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(new_bytes.data(), 1, new_bytes.size(), f);
      std::fclose(f);
    }
  });
  unsigned short from_pipe = 0;
  unsigned short from_file = 0;
  std::string piped = trace(pipe_name, &from_pipe);
  writer.join();
  std::string filed = trace(new_name, &from_file);
  EXPECT_EQ(piped, filed);
  EXPECT_EQ(from_pipe, getcrc(new_name, body_at - 1));
  EXPECT_EQ(from_file, from_pipe);
}
#endif

namespace {

// ---- Failures -------------------------------------------------------------

TEST_F(DiffTest, PreviousIssueWithBadCrc) {
  write_file(odfile_, "last week's difference file");
  std::string bad = ";A H0 : 12345\r\na\r\n\x1A";
  EXPECT_EQ(make(bad, issue({";A H1", "a"})), "<failed>");
  EXPECT_EQ(read_file(odfile_), "last week's difference file");
  std::string line;
  test_crc(prev_, &line);
  EXPECT_EQ(log(),
            "* 15-Mar-2024 09:03:07 - Can not produce diff file \n"
            "* 15-Mar-2024 09:03:07 - CRC error file " +
                prev_ +
                "\n"
                "* 15-Mar-2024 09:03:07 - " +
                line + "\n");
}

// The new issue's CRC is tested while its lines are read for the index;
// result and log lines are those of test_crc, whatever the file holds after
// its first line: marks amid the lines, bytes behind the last one, a header
// too short for a field, a field switched off.
TEST_F(DiffTest, NewIssueIsTestedWhileItIsRead) {
  const std::string body =
      "a\r\n\x1A"
      "b\r\n" +
      std::string(600, 'c') + "\r\n";
  const std::string kNew[] = {
      ";A H1 : 12345\r\n" + body + "\x1A",
      ";A H1 : 00000\r\n" + body + "\x1A",
      ";A\r\n" + body + "\x1A",
      ";A H1 : 12345\r\n" + body + "\x1Atail",
      ";A H1 : 12345\r\n" + body + "d",
      ";A H1 : 12345",
      // A first line longer than the 254 characters read for the field.
      std::string(247, 'h') + "12345" + std::string(60, 'h') + "\r\n" + body + "\x1A",
  };
  write_file(prev_, issue({";A H0 : 00000", "a"}));
  for (const std::string& new_issue : kNew) {
    SCOPED_TRACE(new_issue.substr(0, 20));
    for (bool stamp_it : {false, true}) {
      write_file(cfg.OutFile, new_issue);
      if (stamp_it && new_issue.find("12345") != std::string::npos) {
        CrcHeader header;
        ASSERT_EQ(crc_header(cfg.OutFile, &header), 0);
        add_crc(getcrc(cfg.OutFile, header.body_offset - 1), cfg.OutFile);
      }
      std::string line;
      short expected = test_crc(cfg.OutFile, &line);
      std::string before = log();
      short result = create_diff(odfile_);
      std::string logged = log().substr(before.size());
      if (expected == 0) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(logged, "");
      } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(logged,
                  "* 15-Mar-2024 09:03:07 - Can not produce diff file \n"
                  "* 15-Mar-2024 09:03:07 - CRC error file " +
                      cfg.OutFile + "\n* 15-Mar-2024 09:03:07 - " + line + "\n");
      }
    }
  }
}

TEST_F(DiffTest, MissingIssues) {
  write_file(cfg.OutFile, issue({";A H1", "a"}));
  EXPECT_EQ(create_diff(odfile_), 1);
  EXPECT_FALSE(testutil::exists(odfile_));
  EXPECT_EQ(log(),
            "* 15-Mar-2024 09:03:07 - Can not produce diff file \n"
            "* 15-Mar-2024 09:03:07 - file " +
                prev_ + " not found\n");

  std::remove(cfg.OutFile.c_str());
  write_file(prev_, issue({";A H0", "a"}));
  std::string before = log();
  EXPECT_EQ(create_diff(odfile_), 1);
  EXPECT_EQ(log().substr(before.size()),
            "* 15-Mar-2024 09:03:07 - Can not produce diff file \n"
            "* 15-Mar-2024 09:03:07 - file " +
                cfg.OutFile + " not found\n");
}

// Last week's issue is there but cannot be opened: held open by another
// program without sharing (on Windows), or refused by the system (the
// failure plan on Linux, where root may open any file). The log gives the
// system's reason instead of "not found".
TEST_F(DiffTest, PreviousIssueThatCannotBeOpenedSaysWhy) {
  write_file(prev_, issue({";A H0", "a"}));
  write_file(cfg.OutFile, issue({";A H1", "a"}));
#ifdef _WIN32
  auto held = std::make_unique<testutil::HeldWithoutSharing>(prev_);
  ASSERT_TRUE(held->held());
  const std::string reason = "<Device or resource busy>";
#else
  fault_plan_set(1);  // the first open of the run: last week's issue
  const std::string reason = "<Permission denied>";
#endif
  short result = create_diff(odfile_);
#ifdef _WIN32
  held.reset();
#else
  EXPECT_EQ(fault_plan_failed_call(), "open " + prev_);
  fault_plan_clear();
#endif
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(testutil::exists(odfile_));
  EXPECT_EQ(log(),
            "* 15-Mar-2024 09:03:07 - Can not produce diff file \n"
            "* 15-Mar-2024 09:03:07 - Can not read file " +
                prev_ + " " + reason + "\n");
}

TEST_F(DiffTest, DifferenceFileThatCannotBeCreated) {
  odfile_ = dir_.file("no-such-dir/NET5020.D52");
  EXPECT_EQ(make(issue({";A H0", "a"}), issue({";A H1", "a"})), "<failed>");
  EXPECT_EQ(log(),
            "* 15-Mar-2024 09:03:07 - Can not produce diff file \n"
            "* 15-Mar-2024 09:03:07 - Can not create file " +
                odfile_ + "\n");
}

// ---- Last week's name -------------------------------------------------------

TEST_F(DiffTest, PreviousIssueName) {
  struct Case {
    int y, m, d;  // the day of the run (Friday publishes)
    const char* outfile;
    const char* prev;
  };
  static const Case kCases[] = {
      {2024, 3, 15, "/o/NET5020.075", "/o/NET5020.068"},
      {2024, 3, 15, "/o/NET5020.010", "/o/NET5020.003"},
      {2024, 3, 15, "/o/NET5020.008", "/o/NET5020.001"},
      {2020, 1, 3, "/o/NET5020.003", "/o/NET5020.361"},    // 2019 has 365 days
      {2025, 1, 3, "/o/NET5020.003", "/o/NET5020.362"},    // 2024 has 366
      {2024, 1, 3, "/o/NET5020.005", "/o/NET5020.363"},    // Wednesday before Friday 5th
      {2024, 12, 30, "/o/NET5020.003", "/o/NET5020.362"},  // publishes Friday 3 January 2025
      {2024, 12, 30, "/o.d/NODE.003", "/o.d/NODE.362"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d << " " << c.outfile);
    clock_fix(testutil::at(c.y, c.m, c.d));
    EXPECT_EQ(prev_issue_name(c.outfile), c.prev);
  }
}

TEST_F(DiffTest, FirstDaysOfYearFindLastYearsIssue) {
  clock_fix(testutil::at(2024, 12, 30));
  cfg.OutFile = dir_.file("NET5020.003");
  prev_ = dir_.file("NET5020.362");
  EXPECT_EQ(make(issue({";A H0", "a"}), issue({";A H1", "a"})),
            diff_text({";A H0", "D1", "A1", ";A H1", "C1"}));
}

}  // namespace

// The line index keeps every hash apart however they crowd one slot, past
// the room it was made with, and a chain whose head has run out stays held.
TEST(LineIndexTest, HashesStayApartThroughCollisionsAndGrowth) {
  LineIndex index;
  index.reset(8);
  constexpr uint32_t kLines = 2000;
  // Equal low bits: every hash starts at the same slot.
  auto hash_of = [](uint32_t i) { return static_cast<uint64_t>(i) << 40; };
  for (uint32_t i = 0; i < kLines; ++i) {
    bool fresh = false;
    LineIndex::Chain& c = index.add(hash_of(i), i, &fresh);
    ASSERT_TRUE(fresh) << i;
    EXPECT_EQ(c.head, i);
    EXPECT_EQ(c.tail, i);
  }
  EXPECT_EQ(index.size(), kLines);
  bool fresh = true;
  index.add(hash_of(7), 9000, &fresh).head = LineIndex::kNoLine;
  EXPECT_FALSE(fresh);
  for (uint32_t i = 0; i < kLines; ++i) {
    LineIndex::Chain* c = index.find(hash_of(i));
    ASSERT_NE(c, nullptr) << i;
    EXPECT_EQ(c->tail, i) << i;
  }
  EXPECT_EQ(index.find(hash_of(7))->head, LineIndex::kNoLine);
  EXPECT_EQ(index.find(hash_of(kLines)), nullptr);
  index.reset(8);
  EXPECT_EQ(index.find(hash_of(1)), nullptr);
  EXPECT_EQ(index.size(), 0u);
}

// Chains taken out of the index leave the others where find() finds them,
// however they crowd one slot and wrap round the end of the table.
TEST(LineIndexTest, ErasedChainsLeaveTheOthersFound) {
  LineIndex index;
  index.reset(64);
  // Four home slots, the last at the end of the table, so runs wrap round.
  auto hash_of = [](uint32_t i) { return (static_cast<uint64_t>(i % 4) * 42 + 85) << 7 | i << 20; };
  std::vector<bool> held(60, true);
  for (uint32_t i = 0; i < 60; ++i) {
    bool fresh = false;
    index.add(hash_of(i), i, &fresh);
  }
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    uint32_t i = rng() % 60;
    if (held[i]) {
      index.erase(hash_of(i));
    } else {
      bool fresh = false;
      index.add(hash_of(i), i, &fresh);
      ASSERT_TRUE(fresh);
    }
    held[i] = !held[i];
    for (uint32_t j = 0; j < 60; ++j) {
      LineIndex::Chain* c = index.find(hash_of(j));
      ASSERT_EQ(c != nullptr, held[j]) << round << " " << j;
      if (c != nullptr) {
        ASSERT_EQ(c->head, j);
      }
    }
  }
}
