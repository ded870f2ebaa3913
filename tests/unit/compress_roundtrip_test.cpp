// Packing and unpacking with the real archivers, defined by the example
// compress.ctl: the archive is made by the named archiver, found again by
// its letter and unpacks to the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "compress/compress.h"
#include "core/records.h"
#include "log/logdef.h"

namespace {

using testutil::exists;
using testutil::read_file;
using testutil::write_file;

class RoundTripTest : public testutil::RunDirTest {
 protected:
  RoundTripTest() : RunDirTest(std::nullopt) {}
  void SetUp() override {
    RunDirTest::SetUp();
    cfg.loglvl = 5;
    std::filesystem::copy_file(testutil::example_file("compress.ctl"), "compress.ctl");
    ASSERT_EQ(init_compressors(), 0);
  }
};

TEST_F(RoundTripTest, ZipAndArjPackAndUnpackTheSameBytes) {
  REQUIRE_TOOL("zip");
  REQUIRE_TOOL("unzip");
  REQUIRE_TOOL("arj");
  const struct {
    short compressor;
    const char* file;
    const char* archive;
    std::string magic;  // the first bytes of that archiver's archives
  } cases[] = {
      {1, "NET5020.045", "NET5020.Z45", "PK\x03\x04"},
      {1, "NET5020.D45", "NET5020.ZD5", "PK\x03\x04"},
      {2, "NET5020.045", "NET5020.J45", "\x60\xEA"},
      {2, "NET5020.D45", "NET5020.JD5", "\x60\xEA"},
  };
  std::string segment =
      ";A Net 5020 segment\r\nHost,5020,Net_5020,Here,Sysop,-Unpublished-,300\r\n";
  for (int i = 0; i < 200; ++i) {
    segment += ",1" + std::to_string(i) + ",Node,Here,Sysop,1-555-0100,9600,CM,XA\r\n";
  }
  segment += '\x1a';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    std::filesystem::remove_all(dir_.file("out"));
    std::filesystem::remove_all(dir_.file("mail"));
    std::filesystem::create_directories(dir_.file("out"));
    std::filesystem::create_directories(dir_.file("mail"));
    std::string out = dir_.file("out") + "/";
    std::string mail = dir_.file("mail") + "/";
    write_file(out + c.file, segment);

    cfg.DefCompressor = c.compressor;
    std::string name = out + c.file;
    ASSERT_EQ(compress(name), 0);
    EXPECT_EQ(name, out + c.archive);
    EXPECT_EQ(read_file(name).substr(0, c.magic.size()), c.magic);

    // The archive arrives by mail and is found and unpacked there.
    std::filesystem::copy_file(name, mail + c.archive);
    std::string received = mail + "NET5020";
    ASSERT_EQ(FindArch(received), 0);
    EXPECT_EQ(received, mail + c.archive);
    EXPECT_EQ(decompress(received), 0);
    ASSERT_TRUE(exists(mail + c.file));
    EXPECT_EQ(read_file(mail + c.file), segment);
  }
}

TEST_F(RoundTripTest, AFailedExtractionReportsTheArchiversStatus) {
  REQUIRE_TOOL("arj");
  write_file("NET5020.J45", "not an archive");
  testing::internal::CaptureStdout();
  short rc = decompress(dir_.file("NET5020.J45"));
  testing::internal::GetCapturedStdout();
  EXPECT_GT(rc, 0);
  EXPECT_EQ(rc % 256, 0);  // an exit code, times 256
  EXPECT_TRUE(exists("NET5020.J45"));
}

}  // namespace
