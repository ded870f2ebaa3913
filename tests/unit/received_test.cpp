// Received names: matching in any case, the spelling a received file is
// filed under, and the choice between names that differ only in case.
#include "files/received.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "platform/doslinux.h"

namespace {

using testutil::at;
using testutil::write_file;

TEST(ReceivedTest, NamesCompareWithoutRegardToCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The pairs '[' and '{', '@' and '`', and the bytes C4 and E4 each differ only in bit 0x20, just
  // as 'A' and 'a' do. They must still compare unequal, so the folding may touch only ASCII
  // letters and not simply mask that bit.
  static const Case kCases[] = {
      {"HUB100.075", "hub100.075", true},
      {"Hub100.D75", "HUB100.d75", true},
      {"HUB100.075", "HUB100.076", false},
      {"HUB100.075", "HUB100.075x", false},
      {"[", "{", false},
      {"@", "`", false},
      {"\xc4", "\xe4", false},
      {"", "", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(same_name_any_case(c.a, c.b), c.same);
  }
}

TEST(ReceivedTest, FiledNameKeepsTheConfiguredSpelling) {
  struct Case {
    const char* received;
    const char* configured;
    const char* filed;
  };
  // The directory is dropped, the configured spelling replaces the part it matches, and what
  // follows is put in upper case: "uploads/hub100.d75" with "Hub100" would give "Hub100.D75". A
  // configured name that covers the extension too replaces the whole name.
  static const Case kCases[] = {
      {"inbound/hub100.075", "HUB100", "HUB100.075"},
      {"inbound/HUB100.075", "HUB100", "HUB100.075"},
      {"uploads/hub100.d75", "HUB100", "HUB100.D75"},
      {"hub100.d75", "Hub100", "Hub100.D75"},
      {"uploads/node17.lst", "NODE17.LST", "NODE17.LST"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.received);
    EXPECT_EQ(filed_name(c.received, c.configured), c.filed);
  }
}

class ReceivedSpellingTest : public testutil::RunDirTest {
 protected:
  ReceivedSpellingTest() : RunDirTest(std::nullopt) {}
  // The time is set after the write, because writing would reset it to the present.
  void put(const std::string& name, std::time_t when) {
    write_file(name, name);
    set_file_mtime(name, when);
  }
  size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character past the start of each match, so overlapping matches count
    // too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  }
};

TEST_F(ReceivedSpellingTest, NewestOfTheSpellingsIsTakenAndTheOthersLeftForTheRun) {
  SKIP_ON_WINDOWS_BUILD(
      "names that differ only in case cannot stand side by side in a Windows directory");
  std::string in = subdir("in");
  put(in + "HUB100.075", at(2024, 3, 12, 8));
  put(in + "hub100.075", at(2024, 3, 12, 9));
  put(in + "Hub100.075", at(2024, 3, 11, 9));
  EXPECT_EQ(received_spelling(in, "HUB100.075"), "hub100.075");
  // The answer does not depend on the spelling asked for. This second call also repeats the choice
  // without logging the skipped names again, which the count of one below checks.
  EXPECT_EQ(received_spelling(in, "hub100.075"), "hub100.075");
  EXPECT_TRUE(left_this_run(in + "HUB100.075"));
  EXPECT_TRUE(left_this_run(in + "Hub100.075"));
  EXPECT_FALSE(left_this_run(in + "hub100.075"));
  std::string skipped = "Skipping " + in +
                        "HUB100.075: its name differs only in case from the newer " + in +
                        "hub100.075\n";
  EXPECT_EQ(count(log(), skipped), 1u) << log();

  // Once the newest is gone, the ones left are still not taken this run,
  // but a name that arrives meanwhile is.
  std::filesystem::remove(in + "hub100.075");
  // Two spellings are still on disk, but both were marked as left, so neither moves up to replace
  // the removed one.
  EXPECT_EQ(received_spelling(in, "HUB100.075"), "");
  // This file is older than both marked ones and is taken all the same, since marked names no
  // longer compete.
  put(in + "hUB100.075", at(2024, 3, 10, 9));
  EXPECT_EQ(received_spelling(in, "HUB100.075"), "hUB100.075");
  EXPECT_EQ(count(log(), skipped), 1u) << log();
}

TEST_F(ReceivedSpellingTest, SameSecondGoesByByteOrderAndOnlyRegularFilesCompete) {
  SKIP_ON_WINDOWS_BUILD(
      "names that differ only in case cannot stand side by side in a Windows directory");
  std::string in = subdir("in");
  put(in + "ab.075", at(2024, 3, 12, 9));
  put(in + "AB.075", at(2024, 3, 12, 9));
  // With equal times the lower byte value wins: 'A' (0x41) comes before 'a' (0x61).
  EXPECT_EQ(received_spelling(in, "ab.075"), "AB.075");

  std::filesystem::create_directory(in + "cd.075");
  put(in + "CD.075", at(2024, 3, 1, 9));
  // The directory was made just now and is newer than the file, but a regular file goes first
  // whatever the times.
  EXPECT_EQ(received_spelling(in, "cd.075"), "CD.075");
  EXPECT_FALSE(left_this_run(in + "cd.075"));
  // With no regular file of the name, the caller is given what is there.
  std::filesystem::create_directory(in + "ef.075");
  EXPECT_EQ(received_spelling(in, "EF.075"), "ef.075");
  EXPECT_EQ(received_spelling(in, "GH.075"), "");
  // A '*' in a name is a character like any other.
  put(in + "x*.075", at(2024, 3, 12, 9));
  EXPECT_EQ(received_spelling(in, "X*.075"), "x*.075");
  // The "x*.075" on disk would match here if its '*' were read as a wildcard.
  EXPECT_EQ(received_spelling(in, "XY.075"), "");
}

}  // namespace
