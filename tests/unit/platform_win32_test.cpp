// The platform services in the forms only the Windows build has: drives and
// both separators, the case-blind directory search without directories,
// exclusive creation that really is exclusive, and renames that replace or
// never replace. On Linux these tests skip; the Windows unit tests run them
// under wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../run_dir_fixture.h"
#include "platform/doslinux.h"

namespace {

using testutil::read_file;
using testutil::write_file;

class WindowsPlatformTest : public testutil::RunDirTest {
 protected:
  WindowsPlatformTest() : RunDirTest(std::nullopt) {}
  void SetUp() override {
    if (!kSlashIsSep) {
      GTEST_SKIP() << "the Windows forms of the platform services";
    }
    RunDirTest::SetUp();
  }
};

TEST_F(WindowsPlatformTest, SplitAndJoinWithDriveAndBothSeparators) {
  const struct {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\nl\\master\\NODES.D23", "C:", "\\nl\\master\\", "NODES", ".D23"},
      {"c:/nl/b.c/NAME", "c:", "/nl/b.c/", "NAME", ""},
      {"master/sub\\x.y.z", "", "master/sub\\", "x.y", ".z"},
      {"D:NAME.123", "D:", "", "NAME", ".123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string drive, dir, name, ext, joined;
    _splitpath(c.path, &drive, &dir, &name, &ext);
    EXPECT_EQ(drive, c.drive);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(ext, c.ext);
    _makepath(&joined, drive, dir, name, ext);
    EXPECT_EQ(joined, c.path);
  }
  std::string joined;
  _makepath(&joined, "", "out", "N", "123");
  EXPECT_EQ(joined, "out\\N.123");
}

TEST_F(WindowsPlatformTest, SearchIgnoresCaseAndPassesDirectories) {
  std::filesystem::create_directory("dir");
  write_file("dir/node.123", "a");
  write_file("dir/NODE.D23", "bb");
  write_file("dir/XNODE.100", "c");
  std::filesystem::create_directory("dir/NODE.SUB");
  std::vector<std::string> found;
  find_t f;
  for (int rc = _dos_findfirst("dir\\NODE.*", 0, &f); rc == 0; rc = _dos_findnext(&f)) {
    found.push_back(f.name);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"NODE.D23", "node.123"}));
  // "NAME." matches only a name ending in the dot, as on Linux.
  find_t g;
  EXPECT_EQ(_dos_findfirst("dir/NODE.", 0, &g), -1);
}

TEST_F(WindowsPlatformTest, ExclusiveCreationNeverTruncates) {
  write_file("1.msg", "another program's message");
  errno = 0;
  EXPECT_EQ(open_file("1.msg", "wbx"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file("1.msg"), "another program's message");
  std::FILE* f = open_file("2.msg", "wbx");
  ASSERT_NE(f, nullptr);
  std::fputs("a\nb", f);
  std::fclose(f);
  EXPECT_EQ(read_file("2.msg"), "a\nb");  // binary: no CR added
}

TEST_F(WindowsPlatformTest, RenamesThatReplaceAndThatNever) {
  write_file("new", "new");
  write_file("old", "old");
  EXPECT_EQ(replace_file("new", "old"), 0);
  EXPECT_EQ(read_file("old"), "new");
  EXPECT_FALSE(testutil::exists("new"));

  write_file("a", "a");
  EXPECT_EQ(move_noreplace("a", "old"), EEXIST);
  EXPECT_EQ(read_file("a"), "a");
  EXPECT_EQ(read_file("old"), "new");
  EXPECT_EQ(move_noreplace("a", "b"), 0);
  EXPECT_EQ(read_file("b"), "a");
}

TEST_F(WindowsPlatformTest, DirectoryOfAnyDepthIsRemovedWhole) {
  std::filesystem::create_directories("work/sub/deeper");
  write_file("work/sub/deeper/x", "x");
  write_file("work/y", "y");
  EXPECT_EQ(remove_tree("work"), 0);
  EXPECT_FALSE(testutil::exists("work"));
}

// Nor the command interpreter, which would read a received name as commands.
TEST_F(WindowsPlatformTest, BatchFilesAreNotStarted) {
  write_file("pack.bat", "@echo off\r\n");
  write_file("pack.cmd", "@echo off\r\n");
  for (const char* program :
       {".\\pack.bat", ".\\pack.cmd", "cmd", "CMD.EXE", "tolvar-no-such-packer"}) {
    SCOPED_TRACE(program);
    int error = 0;
    EXPECT_EQ(spawn_wait({program, "x"}, &error), -1);
    EXPECT_EQ(error, ENOENT);
  }
}

// Each argument reaches the program whole, as the C run time splits the
// command line: blanks, '&', '%' and '^' stay in their argument, and a
// directory ending in a backslash is not taken for an escaped quote.
TEST_F(WindowsPlatformTest, ArgumentsReachTheProgramWhole) {
  write_file("in put & x %PATH% ^.txt", "payload\r\n");
  int error = 0;
  ASSERT_EQ(spawn_wait({"cabarc", "N", "out & y.cab", "in put & x %PATH% ^.txt"}, &error), 0)
      << error;
  ASSERT_TRUE(testutil::exists("out & y.cab"));
  std::filesystem::create_directory("dest dir");
  ASSERT_EQ(spawn_wait({"cabarc", "X", "out & y.cab", "dest dir\\"}, &error), 0) << error;
  EXPECT_EQ(read_file("dest dir/in put & x %PATH% ^.txt"), "payload\r\n");
}

}  // namespace
