/*
 * Checks that data written under a temporary name reaches its target only through a successful
 * commit, and that an abandoned or failed file leaves neither a changed target nor a leftover. The
 * order of calls is create or create_unique, then writes through write() or stream(), an optional
 * close, and commit. The fixture gives each of its tests a temporary directory of its own, whose
 * listing reveals stray files.
 */
#include "files/atomicfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "../testutil.h"

namespace {

using testutil::exists;
using testutil::FileSizeLimit;
using testutil::read_file;
using testutil::write_file;

class AtomicFileTest : public ::testing::Test {
 protected:
  std::vector<std::string> names() const { return testutil::names_in(dir_.path()); }

  testutil::ScopedTempDir dir_;
};

TEST_F(AtomicFileTest, CommitPutsTheWholeFileInPlace) {
  const std::string target = dir_.file("NET5020.075");
  // Both modes must give the same visible result. The target is rewritten in each round, so the
  // commit always has an existing file to replace.
  for (AtomicFile::Sync sync : {AtomicFile::Sync::kNo, AtomicFile::Sync::kYes}) {
    SCOPED_TRACE(sync == AtomicFile::Sync::kYes ? "synced" : "not synced");
    write_file(target, "last week");
    AtomicFile f;
    ASSERT_TRUE(f.create(dir_.file("NET5020.$$$")));
    EXPECT_EQ(f.temp_name(), dir_.file("NET5020.$$$"));
    f.write("line one\r\n");
    std::fputs("straight to the stream\r\n", f.stream());
    EXPECT_EQ(read_file(target), "last week");  // nothing shows before the commit
    ASSERT_TRUE(f.close());
    // Closed, the file can still be worked on under its temporary name.
    write_file(f.temp_name(), read_file(f.temp_name()) + "\x1a");
    ASSERT_TRUE(f.commit(target, sync));
    EXPECT_EQ(f.error(), 0);
    EXPECT_TRUE(f.temp_name().empty());
    EXPECT_EQ(read_file(target), "line one\r\nstraight to the stream\r\n\x1a");
    EXPECT_EQ(names(), std::vector<std::string>{"NET5020.075"});
  }
}

TEST_F(AtomicFileTest, UnfinishedFileIsRemovedAndTargetKept) {
  REQUIRE_FILE_SIZE_LIMIT();
  const std::string target = dir_.file("quick.lst");
  write_file(target, "old");
  {
    // Leaving this block without a commit makes the destructor responsible for removing quick.tmp.
    AtomicFile f;
    ASSERT_TRUE(f.create(dir_.file("quick.tmp")));
    f.write("half");
  }
  EXPECT_EQ(names(), std::vector<std::string>{"quick.lst"});

  // A write that fails part-way (the size limit stands for a full disk) is
  // remembered with its error, and the commit then removes the file.
  struct Case {
    const char* name;
    bool straight;  // written to stream() rather than through write()
  };
  static const Case kCases[] = {{"write", false}, {"stream", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AtomicFile f;
    ASSERT_TRUE(f.create(dir_.file("quick.tmp")));
    {
      // 20000 bytes against a limit of 4000 fail part-way. The commit stays inside this block
      // because bytes still buffered may be written only then, and they must meet the limit too.
      FileSizeLimit limit(4000);
      std::string big(20000, 'x');
      if (c.straight) {
        std::fwrite(big.data(), 1, big.size(), f.stream());
      } else {
        f.write(big);
        // Checked for write() alone: bytes sent straight to the stream bypass it, so there the
        // commit has to notice the failure.
        EXPECT_TRUE(f.failed());
      }
      EXPECT_FALSE(f.commit(target));
    }
    // The write's error has to survive the removal of the temporary file.
    EXPECT_EQ(f.error(), EFBIG);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"quick.lst"});
  }
}

TEST_F(AtomicFileTest, FailedCreateOrRenameLeavesNothing) {
  SKIP_ON_WINDOWS_BUILD("a rename onto a directory fails with EACCES there, not EISDIR");
  AtomicFile missing;
  EXPECT_FALSE(missing.create(dir_.file("no-such-dir/x.tmp")));
  EXPECT_EQ(missing.error(), ENOENT);
  // After a failed create, close and commit must simply return false.
  EXPECT_FALSE(missing.close());
  EXPECT_FALSE(missing.commit(dir_.file("x")));

  // The target is a directory: the rename fails and the file goes.
  std::filesystem::create_directory(dir_.file("quick.lst"));
  AtomicFile f;
  ASSERT_TRUE(f.create(dir_.file("quick.tmp")));
  f.write("data");
  EXPECT_FALSE(f.commit(dir_.file("quick.lst")));
  EXPECT_EQ(f.error(), EISDIR);
  EXPECT_EQ(names(), std::vector<std::string>{"quick.lst"});
}

TEST_F(AtomicFileTest, UniqueNameNeverTakesAnExistingFile) {
  // Occupies the first candidate name, so the search has to move on from 0000 to 0001.
  write_file(dir_.file("tolv0000.dif"), "someone else's");
  const std::string target = dir_.file("NET5020.D75");
  AtomicFile f;
  ASSERT_TRUE(f.create_unique(target, "tolv", ".dif"));
  EXPECT_EQ(f.temp_name(), dir_.file("tolv0001.dif"));
  f.write("D1\r\n");
  ASSERT_TRUE(f.commit(target));
  EXPECT_EQ(read_file(target), "D1\r\n");
  EXPECT_EQ(read_file(dir_.file("tolv0000.dif")), "someone else's");

  AtomicFile nowhere;
  // A missing directory must end the search with its error, not count as one more name in use.
  EXPECT_FALSE(nowhere.create_unique(dir_.file("no-such-dir/NET5020.D75"), "tolv", ".dif"));
  EXPECT_EQ(nowhere.error(), ENOENT);
}

TEST(TempBesideTest, KeepsTheTargetsDirectory) {
  EXPECT_EQ(temp_beside("/srv/out/NODELIST.999", "tvmerge.tmp"), "/srv/out/tvmerge.tmp");
  // A target without a directory part gives the bare name, which keeps both files in the working
  // directory.
  EXPECT_EQ(temp_beside("NODELIST.999", "tvmerge.tmp"), "tvmerge.tmp");
}

}  // namespace
