#include "files/filefind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "platform/doslinux.h"

namespace {

using testutil::at;

TEST(FilefindTest, Extchr) {
  struct Case {
    const char* text;
    std::string::size_type pos;
  };
  // Only a dot behind the last slash counts, so the one in the directory b.c is ignored. Of
  // several dots in the name the last one is taken, and a dot at the very end still counts.
  static const Case kCases[] = {
      {"/a/b.c/NAME", std::string::npos},
      {"/a/b.c/NAME.075", 11},
      {"NAME", std::string::npos},
      {"a.b.c", 3},
      {"NAME.", 4},
      {"", std::string::npos},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extchr(c.text, '.'), c.pos);
  }
}

TEST(FilefindTest, IssueDayNumber) {
  struct Case {
    const char* ext;
    int day;
  };
  // An issue extension is exactly three digits from 001 to 366. Anything else gives 0, which
  // therefore can serve as the sign for no issue.
  static const Case kCases[] = {
      {"075", 75}, {"001", 1},  {"366", 366}, {"367", 0}, {"000", 0},         {"75", 0},
      {"0075", 0}, {"075x", 0}, {"07x", 0},   {"D75", 0}, {"075;touch x", 0}, {"", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(issue_day_number(c.ext), c.day);
  }
}

TEST(FilefindTest, LeadingNumber) {
  EXPECT_EQ(leading_number("075"), 75);
  EXPECT_EQ(leading_number("D23"), 0);
  EXPECT_EQ(leading_number("12x"), 12);
  EXPECT_EQ(leading_number(""), 0);
  // A number too long for an int stops at 100000 instead of overflowing.
  EXPECT_EQ(leading_number("99999999999999999999"), 100000);
}

struct Issue {
  const char* name;
  int day;  // modification day, counted from 1 March 2024
};

// FindMostCurr on a directory holding `files`, written in the given order
// or in reverse, since directories list entries in an order of their own.
std::string newest(const std::vector<Issue>& files, bool reverse) {
  testutil::ScopedTempDir dir;
  std::vector<Issue> order = files;
  if (reverse) {
    order.assign(files.rbegin(), files.rend());
  }
  for (const Issue& i : order) {
    std::string path = dir.file(i.name);
    testutil::write_file(path, i.name);
    // Files with the same day number get the same stamp to the second, which leaves the choice to
    // the extension.
    set_file_mtime(path, at(2024, 3, 1) + i.day * 86400);
  }
  std::string name = dir.file("NAME");
  FindMostCurr(name);
  return name.substr(dir.path().size() + 1);
}

TEST(FilefindTest, FindMostCurrTakesTheLatestIssueInAnyOrder) {
  SKIP_ON_WINDOWS_BUILD("a Windows search matches names without regard to case");
  struct Case {
    std::vector<Issue> files;
    const char* expect;
  };
  static const Case kCases[] = {
      {{{"NAME.074", 13}, {"NAME.075", 14}}, "NAME.075"},
      {{{"NAME.367", 1}}, "NAME.000"},
      {{{"NAME.400", 1}, {"NAME.000", 2}}, "NAME.000"},
      // A newer difference file or archive does not hide the issue.
      {{{"NAME.D23", 20}, {"NAME.075", 14}, {"NAME.Z75", 21}}, "NAME.075"},
      // January's issue is newer than December's, though lower in number.
      {{{"NAME.360", 0}, {"NAME.005", 7}}, "NAME.005"},
      // Same day: the higher number.
      {{{"NAME.068", 5}, {"NAME.075", 5}}, "NAME.075"},
      // Other names and other cases are not issues of NAME.
      {{{"XNAME.200", 30}, {"name.300", 30}, {"NAME.061", 1}}, "NAME.061"},
      {{{"NAME.99999999999999999999", 40}, {"NAME.012", 2}}, "NAME.012"},
      {{}, "NAME.000"},
  };
  for (const Case& c : kCases) {
    for (bool reverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.expect << (reverse ? " reversed" : ""));
      EXPECT_EQ(newest(c.files, reverse), c.expect);
    }
  }
}

TEST(FilefindTest, FindMostCurrReplacesAnExtensionAndCutsLongNames) {
  testutil::ScopedTempDir dir;
  testutil::write_file(dir.file("NAME.075"), "x");
  // The extension passed in is no wish for that issue: 074 is replaced by the 075 that is found.
  std::string name = dir.file("NAME.074");
  EXPECT_EQ(FindMostCurr(name), 0);
  EXPECT_EQ(name, dir.file("NAME.075"));

  std::string missing = dir.file("nope/NAME");
  FindMostCurr(missing);
  EXPECT_EQ(missing, dir.file("nope/NAME.000"));

  std::string longname(252, 'x');
  FindMostCurr(longname);
  // With .000 the path would have 256 characters; it is cut to 254, which leaves the dot and one
  // zero.
  EXPECT_EQ(longname, std::string(252, 'x') + ".0");
}

TEST(FilefindTest, FindiffTakesTheFirstListed) {
  testutil::ScopedTempDir dir;
  testutil::write_file(dir.file("NAME.D16"), "a");
  testutil::write_file(dir.file("NAME.D23"), "b");
  testutil::write_file(dir.file("NAME.075"), "c");
  find_t f;
  // Which of the two difference files is listed first depends on the file system, so the test asks
  // the same search for its first hit instead of expecting a fixed name.
  ASSERT_EQ(_dos_findfirst(dir.path() + "/NAME.D*", 0, &f), 0);
  std::string first = f.name;

  std::string name = dir.file("NAME.075");
  EXPECT_EQ(Findiff(name), 0);
  EXPECT_EQ(name, dir.file(first));

  std::string other = dir.file("OTHER.075");
  EXPECT_EQ(Findiff(other), 1);
  // Without a match the path is changed all the same: it comes back without its extension.
  EXPECT_EQ(other, dir.file("OTHER"));
}

// Findiff searches the receiving directories, whose mailers keep the
// sender's spelling: the name and the D match in any case, and the file is
// named as it arrived.
TEST(FilefindTest, FindiffMatchesReceivedNamesInAnyCase) {
  testutil::ScopedTempDir dir;
  testutil::write_file(dir.file("name.d16"), "a");
  std::string name = dir.file("NAME");
  EXPECT_EQ(Findiff(name), 0);
  EXPECT_EQ(name, dir.file("name.d16"));
  name = dir.file("Name.075");
  EXPECT_EQ(Findiff(name), 0);
  EXPECT_EQ(name, dir.file("name.d16"));
}

}  // namespace
