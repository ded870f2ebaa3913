#include "files/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "log/logdef.h"
#include "platform/doslinux.h"
#include "platform/services.h"

namespace {

using testutil::at;
using testutil::exists;
using testutil::FileSizeLimit;
using testutil::read_file;
using testutil::write_file;

// The clock runs unless a test fixes it.
class FileTest : public testutil::RunDirTest {
 protected:
  FileTest() : RunDirTest(std::nullopt) {}
  void SetUp() override {
    RunDirTest::SetUp();
    // The day numbers in the CleanDir tests rest on this. Friday 15 March 2024 is day 31 + 29 + 15
    // = 75, and the issue before it is 068.
    cfg.Publish_day = "Friday";
    cfg.loglvl = 5;
  }
  // Lists what a directory holds, subdirectories included. The iterator gives no fixed order, so
  // the names are sorted by byte value, and expected lists must be written in that order: capitals
  // stand before small letters. The log is left out because the run itself writes it.
  std::vector<std::string> names(const std::string& sub = "") {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() + "/" + sub)) {
      std::string n = e.path().filename().string();
      if (n != "tolvar.log") {
        out.push_back(n);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Since 7 and 256 share no factor, any 256 bytes in a row hold each byte value once, among them
// zero, CR, LF and 0x1a. A copy that treats one of them specially shows up as a difference.
std::string bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += static_cast<char>(i * 7 % 256);
  }
  return s;
}

TEST_F(FileTest, CopyfileCopiesEveryByte) {
  SKIP_ON_WINDOWS_BUILD("a copy of a file onto itself fails there");
  std::string data = bytes(25000) + "\x1a";
  write_file("src", data);
  write_file("dst", std::string(40000, 'o'));
  EXPECT_EQ(copyfile("src", "dst"), 0);
  EXPECT_EQ(read_file("dst"), data);
  EXPECT_EQ(copyfile("src", "src"), 0);
  EXPECT_EQ(read_file("src"), data);

  EXPECT_EQ(copyfile("missing", "dst2"), 1);
  EXPECT_FALSE(exists("dst2"));
  EXPECT_EQ(copyfile("src", "nodir/dst"), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"dst", "src"}));
}

TEST_F(FileTest, CopyfileThatFailsKeepsTheOldTarget) {
  REQUIRE_FILE_SIZE_LIMIT();
  write_file("src", bytes(20000));
  write_file("dst", "last week's good issue");
  {
    // The limit is below the 20000 bytes of the source, so writing breaks off part of the way. The
    // inner block ends the limit's life before the results are checked.
    FileSizeLimit limit(5000);
    EXPECT_EQ(copyfile("src", "dst"), 1);
  }
  EXPECT_EQ(read_file("dst"), "last week's good issue");
  EXPECT_EQ(names(), (std::vector<std::string>{"dst", "src"}));  // no leftover
  // A source that cannot be read fails on its first read.
  subdir("adir");
  EXPECT_EQ(copyfile("adir", "dst"), 1);
  EXPECT_EQ(read_file("dst"), "last week's good issue");
}

// A file system that keeps no second names.
class NoSecondNames : public ServicesWrapper {
 public:
  int link_file(const std::string&, const std::string&) override { return ENOTSUP; }
};

// The record of a file that is only ever replaced: a second name where the
// system gives one (never on Windows), a copy where it does not; either way
// the old target is replaced whole and a leftover temporary name is passed.
TEST_F(FileTest, LinkOrCopyGivesTheSameBytesUnderTheNewName) {
  std::string data = bytes(25000);
  write_file("src", data);
  write_file("dst", "last week's record");
  write_file("tolv0000.cpy", "left by a killed run");
  EXPECT_EQ(link_or_copy("src", "dst"), 0);
  EXPECT_EQ(read_file("dst"), data);
#ifdef _WIN32
  EXPECT_EQ(link_count("dst"), 1);
#else
  EXPECT_EQ(link_count("dst"), 2);
#endif
  EXPECT_EQ(read_file("tolv0000.cpy"), "left by a killed run");
  {
    NoSecondNames fs_without_links;
    EXPECT_EQ(link_or_copy("src", "copy"), 0);
  }
  EXPECT_EQ(read_file("copy"), data);
  EXPECT_EQ(link_count("copy"), 1);

  EXPECT_EQ(link_or_copy("missing", "dst2"), 1);
  subdir("adir");
  EXPECT_EQ(link_or_copy("src", "adir"), 1);  // a directory is not replaced
  EXPECT_EQ(names(), (std::vector<std::string>{"adir", "copy", "dst", "src", "tolv0000.cpy"}));
}

TEST_F(FileTest, MovefileKeepsNameAndTime) {
  std::string in = subdir("in");
  std::string update = subdir("update");
  write_file(in + "NODES.075", "segment");
  // An old stamp makes the difference visible: a move that wrote a new file without restoring the
  // time would show the present.
  set_file_mtime(in + "NODES.075", at(2024, 3, 14, 8, 0, 0));
  // The destination is a directory path ending in a slash, and the file name comes from the
  // source.
  EXPECT_EQ(movefile(in + "NODES.075", update), 0);
  EXPECT_FALSE(exists(in + "NODES.075"));
  EXPECT_EQ(read_file(update + "NODES.075"), "segment");
  EXPECT_EQ(get_file_mtime(update + "NODES.075"), at(2024, 3, 14, 8, 0, 0));

  // A name part of the destination is ignored.
  write_file(in + "NODES.D75", "diff");
  EXPECT_EQ(movefile(in + "NODES.D75", update + "IGNORED.TXT"), 0);
  EXPECT_EQ(read_file(update + "NODES.D75"), "diff");

  // An empty destination only deletes.
  write_file(in + "NODES.082", "x");
  EXPECT_EQ(movefile(in + "NODES.082", ""), 0);
  EXPECT_FALSE(exists(in + "NODES.082"));
  // The file went with the call before, so there is nothing left to delete and the result is 1.
  EXPECT_EQ(movefile(in + "NODES.082", ""), 1);
}

// A received file is filed under the configured spelling of its name: the
// target of that name is replaced, nothing else, and a failed move keeps
// the source.
TEST_F(FileTest, MovefileAsFilesUnderTheGivenName) {
  SKIP_ON_WINDOWS_BUILD(
      "names that differ only in case cannot stand side by side in a Windows directory");
  std::string in = subdir("in");
  std::string update = subdir("update");
  write_file(in + "hub100.075", "new");
  write_file(in + "HUB100.075", "other spelling");
  write_file(update + "HUB100.075", "waiting");
  set_file_mtime(in + "hub100.075", at(2024, 3, 14, 8, 0, 0));
  EXPECT_EQ(movefile_as(in + "hub100.075", update, "HUB100.075"), 0);
  EXPECT_EQ(names("update"), std::vector<std::string>{"HUB100.075"});
  EXPECT_EQ(read_file(update + "HUB100.075"), "new");
  EXPECT_EQ(get_file_mtime(update + "HUB100.075"), at(2024, 3, 14, 8, 0, 0));
  EXPECT_EQ(names("in"), std::vector<std::string>{"HUB100.075"});
  EXPECT_EQ(read_file(in + "HUB100.075"), "other spelling");

  EXPECT_EQ(movefile_as(in + "HUB100.075", dir_.file("nodir") + "/", "X.075"), 1);
  EXPECT_EQ(read_file(in + "HUB100.075"), "other spelling");
  EXPECT_EQ(movefile_as(in + "HUB100.075", "", "X.075"), 0);
  EXPECT_TRUE(names("in").empty());
}

TEST_F(FileTest, MovefileNeverLosesTheSource) {
  std::string in = subdir("in");
  write_file(in + "NODES.075", "segment");
  EXPECT_EQ(movefile(in + "NODES.075", dir_.file("nodir") + "/"), 1);
  EXPECT_EQ(read_file(in + "NODES.075"), "segment");
  // subdir creates the directory in the middle of the call, so the listing below has something to
  // open; it must find no file there.
  EXPECT_EQ(movefile(in + "MISSING.075", subdir("update")), 1);
  EXPECT_EQ(names("update"), std::vector<std::string>{});
}

// Across file systems the file is copied; that needs a second file system.
TEST_F(FileTest, MovefileAcrossFileSystems) {
  struct stat here;
  struct stat shm;
  // Different st_dev values mean different file systems, between which a plain rename cannot work.
  // If both paths lie on the same one, the copying branch would not be reached and the test would
  // prove nothing.
  if (stat(dir_.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  std::string made = testutil::make_temp_dir("/dev/shm", "tolvar-");
  ASSERT_FALSE(made.empty());
  std::string other = made + "/";
  std::string data = bytes(30000);
  write_file("NODES.075", data);
  set_file_mtime("NODES.075", at(2024, 3, 14, 8, 0, 0));
  EXPECT_EQ(movefile(dir_.file("NODES.075"), other), 0);
  EXPECT_FALSE(exists("NODES.075"));
  EXPECT_EQ(read_file(other + "NODES.075"), data);
  EXPECT_EQ(get_file_mtime(other + "NODES.075"), at(2024, 3, 14, 8, 0, 0));

  // A copy that fails half-way leaves the source and no target.
  write_file(other + "NODES.082", data);
  {
    FileSizeLimit limit(5000);
    // This move goes the other way, from /dev/shm into the run directory. The limit of 5000 stops
    // the 30000 byte copy, and the source may be deleted only after a complete copy.
    EXPECT_EQ(movefile(other + "NODES.082", dir_.path() + "/"), 1);
  }
  EXPECT_EQ(read_file(other + "NODES.082"), data);
  EXPECT_FALSE(exists("NODES.082"));
  // This directory lies outside the run directory, so the test removes it itself.
  std::filesystem::remove_all(made);
}

TEST_F(FileTest, DeletefileAlsoRemovesNull) {
  write_file("NODES.075", "x");
  write_file("NULL", "x");
  deletefile("NODES.075");
  EXPECT_FALSE(exists("NODES.075"));
  EXPECT_FALSE(exists("NULL"));
  // A fresh NULL for the second call shows that it is removed even when the named file does not
  // exist.
  write_file("NULL", "x");
  deletefile("missing");
  EXPECT_FALSE(exists("NULL"));
}

TEST_F(FileTest, CleanDir) {
  SKIP_ON_WINDOWS_BUILD(
      "names that differ only in case cannot stand side by side in a Windows directory");
  struct Case {
    std::time_t today;
    const char* arg;  // relative to the directory; "." stands for the stem form
    std::vector<std::string> files;
    std::vector<std::string> kept;
  };
  static const Case kCases[] = {
      {at(2024, 3, 15),
       "NAME.075",
       {"NAME.061", "NAME.068", "NAME.075", "NAME.D68", "NAME.D75", "NAME.A75", "NAME.BAK", "NAME.",
        "XNAME.061", "name.061"},
       {"NAME.068", "NAME.075", "NAME.A75", "NAME.D75", "XNAME.061", "name.061"}},
      // Friday 3 January 2025, after leap 2024: last week was 362.
      {at(2025, 1, 1),
       "NAME.",
       {"NAME.003", "NAME.362", "NAME.361", "NAME.D62", "NAME.D03"},
       {"NAME.003", "NAME.362", "NAME.D03"}},
      // Friday 3 January 2020, after ordinary 2019: last week was 361.
      {at(2020, 1, 1), "NAME.", {"NAME.003", "NAME.362", "NAME.361"}, {"NAME.003", "NAME.361"}},
      // Friday 5 January 2024: this week's tail is the 05 of 005.
      {at(2024, 1, 5),
       "NAME.005",
       {"NAME.005", "NAME.363", "NAME.A05", "NAME.A06", "NAME.D04"},
       {"NAME.005", "NAME.363", "NAME.A05"}},
      // Tuesday 30 December 2025 for Friday 2 January 2026: this week is 002,
      // last week 360.
      {at(2025, 12, 30),
       "NAME.002",
       {"NAME.002", "NAME.360", "NAME.364", "NAME.367", "NAME.Z02", "NAME.D67"},
       {"NAME.002", "NAME.360", "NAME.Z02"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arg);
    std::filesystem::remove_all(dir_.file("m"));
    std::string m = subdir("m");
    cfg.Master = m;
    cfg.OutPath = m;
    for (const std::string& f : c.files) {
      write_file(m + f, f);
      set_file_mtime(m + f, c.today - 86400);  // written before the run
    }
    clock_fix(c.today);
    clean_dir(m + c.arg);
    EXPECT_EQ(names("m"), c.kept);
  }
}

// A clock behind the one that wrote the files: what it would clean up is
// newer than its own week (by number, or by a stamp after its clock beyond
// the margin). Those files stay, each with a line in the log, and
// ahead_of_clock names them (without cleaning, only the newer numbered
// issues); a stamp a minute ahead is no such sign.
TEST_F(FileTest, CleanDirLeavesWhatIsNewerThanTheClock) {
  constexpr std::time_t kHour = 3600;
  struct File {
    const char* name;
    std::time_t stamp;  // against the clock
  };
  struct Case {
    std::time_t today;
    std::vector<File> files;
    std::vector<std::string> kept;
    std::vector<std::string> ahead;  // when cleaning
    std::vector<std::string> newer;  // numbered issues only
    const char* clock;
  };
  const Case kCases[] = {
      // Wednesday 6 March 2024 makes 068 (last week 061): 075 is newer.
      {at(2024, 3, 6),
       {{"NAME.054", -kHour},
        {"NAME.061", -kHour},
        {"NAME.068", -kHour},
        {"NAME.075", -kHour},
        {"NAME.Z75", 24 * kHour},
        {"NAME.D61", 60},
        {"NAME.D54", 3 * kHour},
        {"NAME.BAK", kClockMarginSeconds - 60}},
       {"NAME.061", "NAME.068", "NAME.075", "NAME.D54", "NAME.Z75"},
       {"NAME.075", "NAME.D54", "NAME.Z75"},
       {"NAME.075"},
       "03/06/2024 @ 12:00:00"},
      // Wednesday 25 December 2024 makes 362: next year's 005 is newer.
      {at(2024, 12, 25),
       {{"NAME.348", -kHour}, {"NAME.355", -kHour}, {"NAME.362", -kHour}, {"NAME.005", -kHour}},
       {"NAME.005", "NAME.355", "NAME.362"},
       {"NAME.005"},
       {"NAME.005"},
       "12/25/2024 @ 12:00:00"},
      // Wednesday 1 January 2025 makes 003 (last week 362 of 2024): 010 is
      // newer, last year's 190 and 360 are older.
      {at(2025, 1, 1),
       {{"NAME.190", -kHour}, {"NAME.360", -kHour}, {"NAME.362", -kHour}, {"NAME.010", -kHour}},
       {"NAME.010", "NAME.362"},
       {"NAME.010"},
       {"NAME.010"},
       "01/01/2025 @ 12:00:00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.clock);
    std::filesystem::remove_all(dir_.file("m"));
    std::string m = subdir("m");
    cfg.Master = m;
    for (const File& f : c.files) {
      write_file(m + f.name, f.name);
      set_file_mtime(m + f.name, c.today + f.stamp);
    }
    clock_fix(c.today);
    auto paths = [&m](const std::vector<std::string>& names) {
      std::vector<std::string> out;
      for (const std::string& n : names) {
        out.push_back(m + n);
      }
      return out;
    };
    EXPECT_EQ(ahead_of_clock(m + "NAME.", true), paths(c.ahead));
    EXPECT_EQ(ahead_of_clock(m + "NAME.", false), paths(c.newer));
    std::string before = log();
    clean_dir(m + "NAME.");
    EXPECT_EQ(names("m"), c.kept);
    std::string logged = log().substr(before.size());
    for (const std::string& path : paths(c.ahead)) {
      EXPECT_NE(logged.find(path + " is newer than the clock " + c.clock + " - not deleted\n"),
                std::string::npos)
          << logged;
    }
  }
}

TEST_F(FileTest, CleanDirWorksInTheDirectoryOfTheName) {
  std::string master = subdir("m");
  std::string out = subdir("m/out");
  cfg.Master = master;
  cfg.OutPath = out;
  write_file(master + "NAME.061", "segment issue");
  write_file(out + "NAME.061", "old output");
  write_file(out + "NAME.075", "new output");
  for (const std::string& f : {master + "NAME.061", out + "NAME.061", out + "NAME.075"}) {
    set_file_mtime(f, at(2024, 3, 14));  // written before the run
  }
  clock_fix(at(2024, 3, 15));
  clean_dir(out + "NAME.075");
  EXPECT_EQ(names("m/out"), std::vector<std::string>{"NAME.075"});
  EXPECT_TRUE(exists(master + "NAME.061"));
  clean_dir(master + "NAME");  // no extension: nothing
  EXPECT_TRUE(exists(master + "NAME.061"));
}

// The first line of each file is left out of the comparison, so a and b are equal in spite of
// their headers. The result is 0 for equal and 1 for a difference or a file that is missing.
TEST_F(FileTest, Filecomp) {
  std::string body = "line one\r\nline two\r\n\x1a";
  std::string longline(600, 'x');
  write_file("a", "header A\r\n" + body);
  write_file("b", "header B, longer\r\n" + body);
  // The additional line stands behind the 0x1a, so the end mark must not stop the comparison. The
  // table tries the pair in both orders, since either file may be the longer one.
  write_file("c", "header A\r\n" + body + "extra\r\n");
  write_file("l1", "h\r\n" + longline + "\r\n");
  write_file("l2", "h\r\n" + longline + "\r\n");
  // The changed character lies deep in a 600 character line, where comparing only the start of a
  // long line would miss it.
  longline[400] = 'y';
  write_file("l3", "h\r\n" + longline + "\r\n");
  write_file("e1", "");
  write_file("e2", "");
  struct Case {
    const char* a;
    const char* b;
    short expect;
  };
  static const Case kCases[] = {
      {"a", "b", 0},   {"a", "c", 1},   {"c", "a", 1},       {"l1", "l2", 0},
      {"l1", "l3", 1}, {"e1", "e2", 0}, {"a", "missing", 1}, {"missing", "a", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(filecomp(c.a, c.b), c.expect);
  }
}

TEST_F(FileTest, SizesAndEndMark) {
  write_file("f", "12345");
  EXPECT_EQ(calc_eof("f"), 5);
  // A missing file has size 0 here, the same as an empty one; is_file_there tells them apart, with
  // 0 meaning that the file exists.
  EXPECT_EQ(calc_eof("missing"), 0);
  EXPECT_EQ(is_file_there("f"), 0);
  EXPECT_EQ(is_file_there("missing"), 1);
  std::FILE* s = std::fopen("f", "rb");
  std::fgetc(s);
  EXPECT_EQ(filesize(s), 5);
  // filesize does not put the stream back where it was but at its start: the '1' read above comes
  // again. A caller in the middle of a file has to seek back itself.
  EXPECT_EQ(std::fgetc(s), '1');
  std::fclose(s);
  EXPECT_EQ(add_eof("f"), 0);
  EXPECT_EQ(read_file("f"), "12345\x1a");
  // Adding the end mark must not create a file that was not there.
  EXPECT_EQ(add_eof("missing"), 1);
  EXPECT_FALSE(exists("missing"));
}

TEST_F(FileTest, TouchAndGetFileDate) {
  write_file("f", "x");
  set_file_mtime("f", at(2020, 1, 1));
  clock_fix(at(2024, 3, 15, 13, 45, 31));
  EXPECT_EQ(touch_file_date("f"), 0);
  // The 31 seconds become 30, since DOS file times count in steps of two seconds.
  EXPECT_EQ(get_file_mtime("f"), at(2024, 3, 15, 13, 45, 30));
  // The old text shows that the stamp is replaced, not appended to; a failed call further down has
  // to clear it.
  std::string stamp = "junk";
  get_file_date("f", &stamp);
  EXPECT_EQ(stamp, "03/15/2024 @ 13:45:30");
  EXPECT_NE(log().find("Reset file time stamp"), std::string::npos);

  EXPECT_EQ(touch_file_date("missing"), 1);
  EXPECT_NE(log().find("Unable to set file time stamp"), std::string::npos);
  get_file_date("missing", &stamp);
  EXPECT_EQ(stamp, "");
  EXPECT_NE(log().find("Unable to get file time stamp"), std::string::npos);
  EXPECT_FALSE(exists("missing"));
}

TEST_F(FileTest, FileAge) {
  struct Case {
    std::time_t today;
    std::time_t file;
    short age;
  };
  // Age counts calendar days, so 17 hours within one day give 0. Over New Year the rest of the old
  // year is added: 10 December is day 344 in 2023 and 345 in 2024, and both 365 - 344 + 5 and 366
  // - 345 + 5 give 26. The value 365 also stands for a file two years old, dated ahead of today,
  // or missing.
  static const Case kCases[] = {
      {at(2024, 3, 15, 18), at(2024, 3, 15, 1), 0},
      {at(2024, 1, 5), at(2023, 12, 10), 26},
      {at(2025, 1, 5), at(2024, 12, 10), 26},  // the file's year was a leap year
      {at(2024, 3, 15), at(2022, 3, 15), 365},
      {at(2024, 3, 15), at(2024, 3, 16), 365},  // dated tomorrow
      {at(2024, 3, 15), at(2024, 1, 1), 74},
  };
  write_file("f", "x");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    clock_fix(c.today);
    set_file_mtime("f", c.file);
    EXPECT_EQ(file_age("f"), c.age);
  }
  EXPECT_EQ(file_age("missing"), 365);
}

}  // namespace
