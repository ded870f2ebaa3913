/*
 * Checks the platform layer that gives DOS-style calls on a modern system: clock and packed file
 * times, path splitting, wildcard searches, kept directory listings, file changes and starting
 * programs. Tests run in a temporary directory with the zone set to UTC, and most of them compare
 * results with worked values in small tables. Searches are instead held against a plain readdir
 * pass over the same directory, so order counts as well as content. In the tests of kept listings,
 * a DirectoryListings object turns keeping on for as long as it is in scope. Files made by other
 * means before or during that scope decide what a search may or may not show.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "platform/doslinux.h"

namespace {

using testutil::at;

// The clock and the time zone belong to the whole process, so they are put right around each test:
// UTC before it, and the clock released afterwards so that a moment fixed here does not reach the
// next test.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { testutil::use_utc(); }
  void TearDown() override { clock_release(); }
  testutil::ScopedTempDir dir_;
};

// The entries of `dir` matching `pattern`, in the order readdir lists them.
std::vector<std::string> listed(const std::string& dir, const std::string& pattern) {
  // Goes straight to readdir, so the expected order does not come from the code being tested. The
  // directory must exist, because the handle is used at once. The names "." and ".." are listed
  // too when the pattern lets them through, as "*" does.
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  while (struct dirent* e = readdir(d)) {
    if (wildcard_match(pattern, e->d_name)) {
      out.push_back(e->d_name);
    }
  }
  closedir(d);
  return out;
}

// Runs a search to its end the way callers do: one first call, then next calls on the same find_t
// until a result other than 0. The check on f.dir shows that the search has closed its directory
// by itself, leaving the caller nothing to release.
std::vector<std::string> found(const std::string& pattern) {
  std::vector<std::string> out;
  find_t f;
  for (int rc = _dos_findfirst(pattern, 0, &f); rc == 0; rc = _dos_findnext(&f)) {
    out.push_back(f.name);
  }
  EXPECT_EQ(f.dir, nullptr) << "an ended search keeps its directory open";
  return out;
}

TEST_F(PlatformTest, ClockGivesLocalDateAndTime) {
  clock_fix(at(2024, 3, 15, 13, 45, 31));
  dosdate_t d;
  dostime_t t;
  _dos_getdate(&d);
  _dos_gettime(&t);
  EXPECT_EQ(d.day, 15);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.year, 2024u);
  // Days count from Sunday as 0, and 15 March 2024 was a Friday.
  EXPECT_EQ(d.dayofweek, 5);
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 45);
  EXPECT_EQ(t.second, 31);
  // The clock is fixed to a whole second, so there are no hundredths to report.
  EXPECT_EQ(t.hsecond, 0);
}

TEST_F(PlatformTest, DateAndTimeOfOneReading) {
  // The last second of a year, whatever the clock reads now: date and time
  // both come from the second given.
  clock_fix(at(2024, 3, 15, 13, 45, 31));
  dosdate_t d;
  dostime_t t;
  local_date_time(at(2024, 12, 31, 23, 59, 59), &d, &t);
  EXPECT_EQ(d.day, 31);
  EXPECT_EQ(d.month, 12);
  EXPECT_EQ(d.year, 2024u);
  EXPECT_EQ(d.dayofweek, 2);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 59);
  EXPECT_EQ(t.hsecond, 0);
}

// The offset in a POSIX zone rule is what must be added to local time to reach UTC, so the minus
// sign puts the zone east. A date taken from UTC would give the 14th and weekday 4 here.
TEST_F(PlatformTest, ClockDateIsTheLocalDay) {
  SKIP_ON_WINDOWS_BUILD("the POSIX time zone rule it sets is not read there");
  // 22:30 UTC on the 14th is 01:30 on the 15th three hours east.
  testutil::set_tz("EAST-3");
  clock_fix(at(2024, 3, 14, 22, 30, 0));
  dosdate_t d;
  _dos_getdate(&d);
  testutil::use_utc();
  EXPECT_EQ(d.day, 15);
  EXPECT_EQ(d.dayofweek, 5);
}

// The date word is (year - 1980) << 9 | month << 5 | day: for 15 March 2024, 44 * 512 + 3 * 32 +
// 15 = 22639. The time word is hour << 11 | minute << 5 | second / 2: for 13:45:31, 13 * 2048 + 45
// * 32 + 15 = 28079. Seconds are kept in steps of two, so 31 is stored as 15 and a time of
// 00:00:01 becomes 0.
TEST_F(PlatformTest, PackedWords) {
  struct Case {
    int y, mo, d, h, mi, s;
    uint16_t date, time;
  };
  static const Case kCases[] = {
      {2024, 3, 15, 13, 45, 31, 22639, 28079},
      {2023, 12, 31, 0, 0, 1, 22431, 0},
      {1980, 1, 1, 0, 0, 0, 33, 0},
      {2024, 2, 29, 23, 59, 59, (44 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d);
    EXPECT_EQ(pack_dos_date(c.y, c.mo, c.d), c.date);
    EXPECT_EQ(pack_dos_time(c.h, c.mi, c.s), c.time);
  }
}

TEST_F(PlatformTest, FileTimeWordsReadAndSet) {
  std::string name = dir_.file("NODES.075");
  testutil::write_file(name, "x");
  ASSERT_EQ(set_file_mtime(name, at(2024, 3, 15, 13, 45, 31)), 0);
  int h = -1;
  // Mode 2 is read and write in the DOS open call; the same handle serves to read the time words
  // and then to set them.
  ASSERT_EQ(_dos_open(name, 2, &h), 0);
  uint16_t date = 0;
  uint16_t time = 0;
  ASSERT_EQ(_dos_getftime(h, &date, &time), 0);
  EXPECT_EQ(date, 22639);
  EXPECT_EQ(time, 28079);
  // 22431 is the word for 31 December 2023. The second is even, so packing loses nothing and the
  // file time can be compared exactly.
  ASSERT_EQ(_dos_setftime(h, 22431, pack_dos_time(10, 20, 30)), 0);
  _dos_close(h);
  EXPECT_EQ(get_file_mtime(name), at(2023, 12, 31, 10, 20, 30));

  EXPECT_NE(_dos_open(dir_.file("missing"), 2, &h), 0);
}

// The words of one moment are converted once for many files, but again for
// other words or once the zone has changed.
TEST_F(PlatformTest, FileTimeWordsSetAgainFollowTheZone) {
  std::string name = dir_.file("NODES.076");
  testutil::write_file(name, "x");
  // Opens the file anew for each setting, so whatever is remembered between two calls cannot hang
  // on the handle. A failed ASSERT leaves just this lambda, not the test.
  auto set_words = [&name](uint16_t date, uint16_t time) {
    int h = -1;
    ASSERT_EQ(_dos_open(name, 2, &h), 0);
    ASSERT_EQ(_dos_setftime(h, date, time), 0);
    _dos_close(h);
  };
  uint16_t date = pack_dos_date(2024, 3, 15);
  set_words(date, pack_dos_time(10, 20, 30));
  set_words(date, pack_dos_time(10, 20, 30));
  EXPECT_EQ(get_file_mtime(name), at(2024, 3, 15, 10, 20, 30));
  // Two seconds later is the smallest change the time word can show, so this is the closest pair
  // of moments that must not be taken for one another.
  set_words(date, pack_dos_time(10, 20, 32));
  EXPECT_EQ(get_file_mtime(name), at(2024, 3, 15, 10, 20, 32));
  // EST5 is five hours west and has no summer time rule. The same two words now mean 10:20:32
  // there, which is 15:20:32 UTC; a conversion remembered from before would still give 10:20:32
  // UTC.
  testutil::set_tz("EST5");
  set_words(date, pack_dos_time(10, 20, 32));
  EXPECT_EQ(get_file_mtime(name), at(2024, 3, 15, 15, 20, 32));
  testutil::set_tz_utc();
  set_words(date, pack_dos_time(10, 20, 32));
  EXPECT_EQ(get_file_mtime(name), at(2024, 3, 15, 10, 20, 32));
}

// The directory keeps its closing slash and the extension its dot, so joining the parts gives back
// the exact path. The last dot after the last slash starts the extension: "x/a.b.c" gives "a.b"
// and ".c", while the dot in "/a/b.c/NAME" belongs to the directory.
TEST_F(PlatformTest, SplitAndJoin) {
  SKIP_ON_WINDOWS_BUILD("Windows joins paths with '\\' (WindowsPlatformTest holds its forms)");
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  };
  static const Case kCases[] = {
      {"/a/b/NAME.123", "/a/b/", "NAME", ".123"},
      {"/a/b.c/NAME", "/a/b.c/", "NAME", ""},
      {"x/a.b.c", "x/", "a.b", ".c"},
      {"NAME.123", "", "NAME", ".123"},
      {"/var/nl/master/NODES.D23", "/var/nl/master/", "NODES", ".D23"},
      {"/var/nl/update/", "/var/nl/update/", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    // Filled beforehand to show that splitting clears the drive rather than leaving it alone.
    std::string drive = "junk";
    std::string dir;
    std::string name;
    std::string ext;
    _splitpath(c.path, &drive, &dir, &name, &ext);
    EXPECT_EQ(drive, "");
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(ext, c.ext);
    std::string joined;
    _makepath(&joined, drive, dir, name, ext);
    EXPECT_EQ(joined, c.path);
  }
  std::string p;
  // A directory without its slash and an extension without its dot get them added; empty parts, as
  // in the next call, add neither.
  _makepath(&p, "", "/x", "N", "123");
  EXPECT_EQ(p, "/x/N.123");
  _makepath(&p, "", "", "N", "");
  EXPECT_EQ(p, "N");
}

// Patterns cover the whole name and the dot is an ordinary character, so "NAME.*" does not match
// "NAME" as it would under DOS. A star may take nothing, or run past an early candidate: in
// "aXbYbZc" the second star takes "YbZ" so that the final c ends both pattern and name.
TEST_F(PlatformTest, WildcardMatch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  static const Case kCases[] = {
      {"NAME.*", "NAME.123", true},  {"NAME.*", "NAME.", true},
      {"NAME.*", "name.124", false}, {"NAME.*", "XNAME.100", false},
      {"NAME.D*", "NAME.D23", true}, {"NAME.D*", "NAME.123", false},
      {"NAME.", "NAME.", true},      {"NAME.", "NAME.123", false},
      {"*.msg", "12.msg", true},     {"*.msg", "12.msg.bak", false},
      {"*.msg", ".msg", true},       {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},    {"*", "", true},
      {"NAME.Z*", "NAME.ZD5", true}, {"NAME.*", "NAME", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match);
  }
}

TEST_F(PlatformTest, SearchFollowsDirectoryOrderAndCase) {
  SKIP_ON_WINDOWS_BUILD(
      "a Windows directory lists in its own order and matches names without regard to case");
  for (const char* n : {"NAME.123", "XNAME.100", "name.124", "NAME.D23"}) {
    testutil::write_file(dir_.file(n), n);
  }
  std::filesystem::create_directory(dir_.file("NAME.SUB").c_str());  // entries of every kind count
  std::vector<std::string> got = found(dir_.path() + "/NAME.*");
  // Order is compared first, against readdir. The sorted copy then checks the content, because the
  // directory's own order is not known in advance: "name.124" is left out by its case and
  // "XNAME.100" because the pattern starts at the first letter.
  EXPECT_EQ(got, listed(dir_.path(), "NAME.*"));
  std::vector<std::string> sorted = got;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"NAME.123", "NAME.D23", "NAME.SUB"}));

  EXPECT_TRUE(found(dir_.path() + "/NAME.").empty());
  EXPECT_EQ(found(dir_.path() + "/*.124"), std::vector<std::string>{"name.124"});

  // The names alone come in the same order, with listings kept or not.
  EXPECT_EQ(matching_names(dir_.path() + "/NAME.*"), got);
  EXPECT_TRUE(matching_names(dir_.path() + "/NAME.").empty());
  // From here on listings are kept. The search is made twice because the first one finds nothing
  // kept yet, while the second comes after a reading; both must agree with the search made without
  // keeping.
  DirectoryListings kept;
  EXPECT_EQ(matching_names(dir_.path() + "/NAME.*"), got);
  EXPECT_EQ(matching_names(dir_.path() + "/NAME.*"), got);
  EXPECT_TRUE(matching_names(dir_.path() + "/nope/NAME.*").empty());
}

// Only the ASCII letters are folded. The pairs "[" and "{", "@" and "`", and the bytes C4 and E4
// differ by 0x20 just as "A" and "a" do, so folding by that bit alone would match them wrongly. A
// byte outside ASCII still matches itself.
TEST_F(PlatformTest, WildcardMatchAnyCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  static const Case kCases[] = {
      {"NAME.*", "name.124", true},      {"NAME.D*", "Name.d23", true},
      {"name.z*", "NAME.ZD5", true},     {"NAME.*", "XNAME.100", false},
      {"NAME.", "name.123", false},      {"*.MSG", "12.msg", true},
      {"NAME[.*", "name{.1", false},     {"NAME@.*", "name`.1", false},
      {"N\xc4ME.*", "n\xe4me.1", false}, {"N\xc4ME.*", "n\xc4me.1", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(wildcard_match_any_case(c.pattern, c.name), c.match);
  }
}

// The search of the receiving directories: the same entries in the same
// order as any search, names matched in any case, with listings kept or not.
TEST_F(PlatformTest, SearchInAnyCase) {
  for (const char* n : {"NAME.123", "XNAME.100", "name.124", "Name.D23"}) {
    testutil::write_file(dir_.file(n), n);
  }
  // Only the first call differs from an ordinary search. The next calls are the usual ones, so the
  // find_t has to carry the any-case matching along.
  auto any_case = [](const std::string& pattern) {
    std::vector<std::string> out;
    find_t f;
    for (int rc = find_first_any_case(pattern, &f); rc == 0; rc = _dos_findnext(&f)) {
      out.push_back(f.name);
    }
    return out;
  };
  std::vector<std::string> got = any_case(dir_.path() + "/name.*");
  std::vector<std::string> sorted = got;
  std::sort(sorted.begin(), sorted.end());
  // Sorting is by byte value, where capitals come before small letters, hence "Name.D23" ahead of
  // "name.124".
  EXPECT_EQ(sorted, (std::vector<std::string>{"NAME.123", "Name.D23", "name.124"}));
  EXPECT_EQ(any_case(dir_.path() + "/NAME.d*"), std::vector<std::string>{"Name.D23"});
  DirectoryListings kept;
  EXPECT_EQ(any_case(dir_.path() + "/name.*"), got);
  EXPECT_TRUE(any_case(dir_.path() + "/nope/NAME.*").empty());
}

TEST_F(PlatformTest, SearchWithoutDirectoryUsesCurrentOne) {
  testutil::write_file(dir_.file("NAME.123"), "x");
  testutil::ScopedChdir cd(dir_.path());
  EXPECT_EQ(found("NAME.*"), std::vector<std::string>{"NAME.123"});
}

TEST_F(PlatformTest, SearchReportsSizeAndDay) {
  testutil::write_file(dir_.file("NAME.075"), "12345");
  // The last second of the day shows that wr_date is a whole day number: 23:59:59 must give the
  // same value as midnight of 15 March 2024, which is day 19797 since 1970.
  set_file_mtime(dir_.file("NAME.075"), at(2024, 3, 15, 23, 59, 59));
  find_t f;
  ASSERT_EQ(_dos_findfirst(dir_.path() + "/NAME.*", 0, &f), 0);
  EXPECT_EQ(f.name, "NAME.075");
  EXPECT_EQ(f.size, 5u);
  EXPECT_EQ(f.wr_date, static_cast<uint32_t>(at(2024, 3, 15) / 86400));
  EXPECT_EQ(_dos_findnext(&f), -1);
  EXPECT_EQ(f.dir, nullptr);
}

// A directory that is missing and one with no match end alike: -1 and no open directory, so a
// caller need not close anything after a failed first call.
TEST_F(PlatformTest, SearchOfMissingDirectoryOpensNothing) {
  find_t f;
  EXPECT_EQ(_dos_findfirst(dir_.path() + "/nope/NAME.*", 0, &f), -1);
  EXPECT_EQ(f.dir, nullptr);
  EXPECT_EQ(_dos_findfirst(dir_.path() + "/NAME.*", 0, &f), -1);  // empty directory
  EXPECT_EQ(f.dir, nullptr);
}

// While a run keeps the listings, every change it makes itself shows in
// the next search; only the names are kept, so a match's size is today's.
TEST_F(PlatformTest, KeptListingsFollowEveryChangeTheProgramMakes) {
  SKIP_ON_WINDOWS_BUILD("it starts the Linux touch command, and Windows keeps no listings");
  const std::string p = dir_.path() + "/";
  // Sorted, since the place a new name takes in the directory is up to the file system.
  auto names = [&] {
    std::vector<std::string> got = found(p + "NAME.*");
    std::sort(got.begin(), got.end());
    return got;
  };
  using Names = std::vector<std::string>;
  testutil::write_file(p + "NAME.001", "1");
  {
    DirectoryListings kept;
    EXPECT_EQ(names(), Names{"NAME.001"});
    // Creating must go through open_file for the kept listing to learn of the new name; closing
    // the stream adds nothing to it.
    std::FILE* created = open_file(p + "NAME.002", "wb");
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    EXPECT_EQ(names(), (Names{"NAME.001", "NAME.002"}));
    EXPECT_EQ(replace_file(p + "NAME.002", p + "NAME.003"), 0);
    EXPECT_EQ(names(), (Names{"NAME.001", "NAME.003"}));
    EXPECT_EQ(move_noreplace(p + "NAME.003", p + "NAME.004"), 0);
    EXPECT_EQ(names(), (Names{"NAME.001", "NAME.004"}));
    EXPECT_EQ(remove_file(p + "NAME.001"), 0);
    EXPECT_EQ(names(), Names{"NAME.004"});
    EXPECT_EQ(make_directory(p + "NAME.DIR"), 0);
    EXPECT_EQ(names(), (Names{"NAME.004", "NAME.DIR"}));
    EXPECT_EQ(remove_tree(p + "NAME.DIR"), 0);
    EXPECT_EQ(names(), Names{"NAME.004"});
    // The new file is made by a child process, so no platform call here reports its name. The
    // search can show it only if starting a program makes the kept names go.
    EXPECT_EQ(spawn_wait({"touch", p + "NAME.005"}, nullptr), 0);
    EXPECT_EQ(names(), (Names{"NAME.004", "NAME.005"}));

    testutil::write_file(p + "NAME.004", "12345");  // rewritten: the name stays
    find_t f;
    ASSERT_EQ(_dos_findfirst(p + "NAME.004", 0, &f), 0);
    EXPECT_EQ(f.size, 5u);

    // A search under way runs to its end over the names it began with when
    // a change drops the kept ones midway.
    ASSERT_EQ(_dos_findfirst(p + "NAME.*", 0, &f), 0);
    std::string first = f.name;
    EXPECT_EQ(remove_file(p + first), 0);
    ASSERT_EQ(_dos_findnext(&f), 0);
    EXPECT_NE(f.name, first);
    EXPECT_EQ(_dos_findnext(&f), -1);
  }
  // Without kept listings a search reads the directory as it is.
  testutil::write_file(p + "NAME.006", "6");
  EXPECT_EQ(names().back(), "NAME.006");
}

// The run's own changes, each followed in the kept listings rather than
// dropping them: after every one a search from what is kept gives what a
// fresh reading gives, in the same order, in every directory touched and
// through every spelling of it (relative, absolute, "./", doubled
// separators, a symbolic link).
TEST_F(PlatformTest, KeptListingsAgreeWithAFreshReadingAfterEachChange) {
  // The steps build on one another and must stay in this order: NAME.004 made in a is later
  // renamed into b through the alias, and from there moved back to a as NAME.007.
  SKIP_ON_WINDOWS_BUILD("symbolic links and hard links of Linux");
  const std::string p = dir_.path() + "/";
  for (const char* d : {"a", "b", "e"}) {
    std::filesystem::create_directory(p + d);
  }
  for (const char* n : {"a/NAME.001", "a/NAME.002", "a/NAME.003", "b/NAME.001", "b/OTHER"}) {
    testutil::write_file(p + n, n);
  }
  // Two names of one file. On Linux a rename from one to the other succeeds and leaves both, so
  // the later step must not take NAME.001 out of the listing although the call returns 0.
  std::filesystem::create_hard_link(p + "a/NAME.001", p + "a/NAME.HL");
  std::filesystem::create_symlink(p + "b", p + "alias");
  // Opening a/LINK for writing creates b/LINKED, so a change asked for in one directory has to
  // show in the listing of another.
  std::filesystem::create_symlink(p + "b/LINKED", p + "a/LINK");  // dangling till created
  testutil::ScopedChdir cd(dir_.path());
  auto create = [](const std::string& name, const char* mode) {
    std::FILE* f = open_file(name, mode);
    ASSERT_NE(f, nullptr) << name;
    std::fclose(f);
  };
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step kSteps[] = {
      {"nothing yet", [] {}},
      {"created", [&] { create("a/NAME.004", "wb"); }},
      {"rewritten", [&] { create("a/NAME.001", "wb"); }},
      {"appended to", [&] { create("./a/NAME.005", "ab"); }},
      {"removed", [] { EXPECT_EQ(remove_file("a/NAME.002"), 0); }},
      {"renamed within", [] { EXPECT_EQ(replace_file("a/NAME.003", "a//NAME.006"), 0); }},
      {"renamed across", [&] { EXPECT_EQ(replace_file(p + "a/NAME.004", "alias/NAME.004"), 0); }},
      {"renamed over", [] { EXPECT_EQ(replace_file("b/OTHER", "./b/NAME.001"), 0); }},
      {"moved", [] { EXPECT_EQ(move_noreplace("b/NAME.004", "a/NAME.007"), 0); }},
      {"move refused", [] { EXPECT_NE(move_noreplace("a/NAME.007", "a/NAME.001"), 0); }},
      {"renamed onto its own other name",
       [] { EXPECT_EQ(replace_file("a/NAME.001", "a/NAME.HL"), 0); }},
      {"created through a link", [&] { create("a/LINK", "wb"); }},
      {"directory made", [] { EXPECT_EQ(make_directory("b/NAME.DIR"), 0); }},
      {"directory removed and made anew",
       [&] {
         // The directory is empty, so remove_file can take it away. The new one has the same name
         // but is another directory, and what was kept for the old one must not answer for it.
         EXPECT_EQ(remove_file("e"), 0);
         EXPECT_EQ(make_directory("e"), 0);
         create("e/NAME.008", "wb");
       }},
      {"removal refused", [] { EXPECT_NE(remove_file("a/NOPE"), 0); }},
      {"tree removed", [] { EXPECT_EQ(remove_tree("b/NAME.DIR"), 0); }},
      {"directory renamed and another put under its name",
       [] {
         // After both renames "c" holds what b held, and "b" holds NAME.008 from e. The link alias
         // names b by path, so it now leads to the former e as well; listings have to follow the
         // directory and not the old spelling.
         EXPECT_EQ(replace_file("b", "c"), 0);
         EXPECT_EQ(move_noreplace("e", "b"), 0);
       }},
  };
  const std::string spellings[] = {"a", p + "a", "./a", "b", "alias", p + "alias/.", "e", "c"};
  // Keeping starts after the set-up, because the files and links above are made by calls that do
  // not report to the listings.
  DirectoryListings kept;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.what);
    step.act();
    for (const std::string& dir : spellings) {
      SCOPED_TRACE(dir);
      // "c" does not exist before the last step and "e" is gone after it. Such a directory must
      // give no names, and it must not reach listed(), which needs one it can open.
      if (!is_directory(dir)) {
        EXPECT_TRUE(matching_names_any_order(dir + "/*").empty());
        continue;
      }
      // The search that takes what is kept as it is comes first: one in
      // order may read the directory again.
      std::vector<std::string> any = matching_names_any_order(dir + "/*");
      std::vector<std::string> fresh = listed(dir, "*");
      EXPECT_EQ(found(dir + "/*"), fresh);
      EXPECT_EQ(matching_names(dir + "/*"), fresh);
      // The order has been compared by now, so both can be sorted: the any-order search promises
      // the same names, not their sequence.
      std::sort(any.begin(), any.end());
      std::sort(fresh.begin(), fresh.end());
      EXPECT_EQ(any, fresh);
    }
  }
}

// What is kept is not read again for a change the run makes elsewhere, nor
// for one it makes in that directory; an archiver started drops it all, as
// it may change anything.
TEST_F(PlatformTest, KeptListingsAreReadAgainOnlyAfterAProgramRan) {
  SKIP_ON_WINDOWS_BUILD("it starts the Linux true command, and Windows drops all at each change");
  const std::string p = dir_.path() + "/";
  std::filesystem::create_directory(p + "a");
  std::filesystem::create_directory(p + "b");
  testutil::write_file(p + "a/NAME.001", "1");
  testutil::write_file(p + "b/NAME.001", "1");
  using Names = std::vector<std::string>;
  auto names = [](const std::string& pattern) {
    Names got = matching_names_any_order(pattern);
    // The pattern "*" also matches "." and "..", which would otherwise appear in each expected
    // list.
    got.erase(
        std::remove_if(got.begin(), got.end(), [](const std::string& n) { return n[0] == '.'; }),
        got.end());
    std::sort(got.begin(), got.end());
    return got;
  };
  DirectoryListings kept;
  // These two searches fill the kept listings; without them the later ones would read the
  // directories afresh and show THEIRS too early.
  EXPECT_EQ(names(p + "a/*"), Names{"NAME.001"});
  EXPECT_EQ(names(p + "b/*"), Names{"NAME.001"});
  // Another program's files, which only a fresh reading shows.
  testutil::write_file(p + "a/THEIRS", "x");
  testutil::write_file(p + "b/THEIRS", "x");
  EXPECT_EQ(replace_file(p + "b/NAME.001", p + "b/NAME.002"), 0);
  EXPECT_EQ(remove_file(p + "a/NAME.001"), 0);
  // The directory still holds THEIRS, so an empty answer proves that the removal was applied to
  // the kept names without another reading.
  EXPECT_EQ(names(p + "a/*"), Names{});
  EXPECT_EQ(names(p + "b/*"), Names{"NAME.002"});
  // The program changes nothing itself. Having started it is enough for both listings to be
  // dropped, which is why THEIRS shows in the next two searches.
  EXPECT_EQ(spawn_wait({"true"}, nullptr), 0);
  EXPECT_EQ(names(p + "a/*"), Names{"THEIRS"});
  EXPECT_EQ(names(p + "b/*"), (Names{"NAME.002", "THEIRS"}));
}

TEST_F(PlatformTest, TextHelpers) {
  EXPECT_EQ(itoa(7, 10), "7");
  EXPECT_EQ(itoa(12345, 10), "12345");
  EXPECT_EQ(itoa(0, 10), "0");
  // Base 10 is the one converted here; asking for 16 gives an empty string.
  EXPECT_EQ(itoa(7, 16), "");
  std::string s = "abc-XyZ.075z";
  // The string is changed in place as well as returned, and characters other than letters stay as
  // they are.
  EXPECT_EQ(strupr(s), "ABC-XYZ.075Z");
  EXPECT_EQ(s, "ABC-XYZ.075Z");
}

TEST_F(PlatformTest, DirectoriesAndReplacing) {
  SKIP_ON_WINDOWS_BUILD("Linux permissions and symbolic links");
  // A fixed umask makes the mode checked below independent of the caller's. With 022 a request for
  // 0777 would come out as 0755, so 0750 shows that others are refused access by make_directory
  // itself.
  mode_t old = umask(022);
  std::string d = dir_.file("master");
  EXPECT_EQ(make_directory(d), 0);
  struct stat st;
  ASSERT_EQ(stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_NE(make_directory(d), 0);
  umask(old);

  testutil::write_file(dir_.file("a"), "new");
  testutil::write_file(dir_.file("b"), "old");
  EXPECT_EQ(replace_file(dir_.file("a"), dir_.file("b")), 0);
  EXPECT_EQ(testutil::read_file(dir_.file("b")), "new");
  EXPECT_FALSE(testutil::exists(dir_.file("a")));
  // The source went away with the first call, so the repeat fails.
  EXPECT_NE(replace_file(dir_.file("a"), dir_.file("b")), 0);

  EXPECT_TRUE(is_regular_file_nofollow(dir_.file("b")));
  std::filesystem::create_symlink(dir_.file("b"), dir_.file("link"));
  // The link leads to a regular file, but the question is about the name itself and the link is
  // not followed.
  EXPECT_FALSE(is_regular_file_nofollow(dir_.file("link")));
  EXPECT_FALSE(is_regular_file_nofollow(d));
  EXPECT_EQ(get_file_mtime(dir_.file("missing")), -1);

  testutil::ScopedChdir cd(d);
  // The closing slash lets a file name be appended directly.
  EXPECT_EQ(current_directory().back(), '/');
}

// A program that ran gives its wait status, with the exit code in the high byte: exit 3 comes back
// as 3 * 256 = 768. One that could not be started gives -1 with the reason in error. In the
// quoted-name case the word after the script fills $0, so the name under test arrives as $1.
TEST_F(PlatformTest, SpawnPassesArgumentsWithoutShell) {
  SKIP_ON_WINDOWS_BUILD("it starts sh");
  int error = -1;
  EXPECT_EQ(spawn_wait({"true"}, &error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(spawn_wait({"sh", "-c", "exit 3"}, &error), 3 * 256);
  // A name with shell characters arrives as one untouched argument.
  EXPECT_EQ(spawn_wait({"sh", "-c", "test \"$1\" = 'a b;$(x)'", "sh", "a b;$(x)"}, &error), 0);
  EXPECT_EQ(spawn_wait({"no-such-program-tolvar"}, &error), -1);
  EXPECT_EQ(error, ENOENT);
  // An empty argument list names no program and is reported like one that was not found.
  EXPECT_EQ(spawn_wait({}, &error), -1);
  EXPECT_EQ(error, ENOENT);
  // A program that is there but may not be run is not "not found".
  testutil::write_file(dir_.file("noexec"), "#!/bin/sh\n");
  EXPECT_EQ(spawn_wait({dir_.file("noexec")}, &error), -1);
  EXPECT_EQ(error, EACCES);
}

}  // namespace
