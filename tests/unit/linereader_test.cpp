#include "files/linereader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../run_dir_fixture.h"
#include "../testutil.h"

namespace {

using testutil::write_file;

constexpr size_t kPiece = 511;

// `bytes` cut the way the reader must cut them.
std::vector<std::string> pieces_of(const std::string& bytes) {
  return testutil::line_pieces(bytes, kPiece);
}

// Some hundred kilobytes, so that pieces straddle the reader's blocks: short
// and long lines, LF alone, and no line end after the last one.
std::string random_file(std::mt19937& rng) {
  std::string out;
  while (out.size() < 200000) {
    size_t len = rng() % 10 == 0 ? 300 + rng() % 900 : rng() % 90;
    for (size_t i = 0; i < len; ++i) {
      out += static_cast<char>(rng() % 5 == 0 ? '\x1A' : 'a' + rng() % 26);
    }
    out += rng() % 7 == 0 ? "\n" : "\r\n";
  }
  return out + "tail";
}

class LineReaderTest : public testutil::RunDirTest {
 protected:
  LineReaderTest() : RunDirTest(std::nullopt) {}
};

// read and read_view give the same pieces, and after each one a step back to
// its start and reading it again (as the difference maker does) gives it
// again; the blocks handed on cover the file from the offset asked for, once
// and in order, with the end drained.
TEST_F(LineReaderTest, PiecesStepsBackAndBlocks) {
  std::mt19937 rng(7);
  const std::string bytes = random_file(rng);
  write_file("f.txt", bytes);
  const std::vector<std::string> want = pieces_of(bytes);
  for (long from : {0L, 1L, 70000L}) {
    SCOPED_TRACE(from);
    LineReader copy(kPiece);
    LineReader view(kPiece);
    ASSERT_TRUE(copy.open("f.txt"));
    ASSERT_TRUE(view.open("f.txt"));
    std::string seen;
    view.pass_blocks(from, [&](const unsigned char* data, size_t size) {
      seen.append(reinterpret_cast<const char*>(data), size);
    });
    std::string piece;
    std::string_view v;
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_TRUE(copy.read(&piece));
      ASSERT_EQ(piece, want[i]) << i;
      long at = view.tell();
      ASSERT_TRUE(view.read_view(&v));
      ASSERT_EQ(v, want[i]) << i;
      if (i % 3 == 0) {
        ASSERT_TRUE(view.seek(at));
        ASSERT_TRUE(view.next_is(want[i], &v)) << i;
        ASSERT_EQ(v, want[i]);
      }
    }
    EXPECT_FALSE(copy.read(&piece));
    EXPECT_FALSE(view.read_view(&v));
    EXPECT_TRUE(view.drain());
    EXPECT_TRUE(view.sink_whole());
    EXPECT_EQ(seen, bytes.substr(static_cast<size_t>(from)));

    // Drained after a few pieces: the rest comes all the same.
    LineReader part(kPiece);
    ASSERT_TRUE(part.open("f.txt"));
    std::string rest;
    part.pass_blocks(from, [&](const unsigned char* data, size_t size) {
      rest.append(reinterpret_cast<const char*>(data), size);
    });
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(part.read_view(&v));
    }
    EXPECT_TRUE(part.drain());
    EXPECT_EQ(rest, bytes.substr(static_cast<size_t>(from)));
  }
}

// next_is matches only the very bytes next, leaves the position where it was
// otherwise, and stops at the end of the file; view_at takes bytes anywhere.
// A seek away from the buffer makes the handed-on blocks incomplete.
TEST_F(LineReaderTest, MatchesViewsAndSeeks) {
  std::string bytes;
  for (int i = 0; i < 20000; ++i) {
    bytes += "line " + std::to_string(i) + "\r\n";
  }
  write_file("f.txt", bytes);
  LineReader in(kPiece);
  ASSERT_TRUE(in.open("f.txt"));
  in.pass_blocks(0, [](const unsigned char*, size_t) {});
  std::string_view v;
  EXPECT_FALSE(in.next_is("line 1\r\n", &v));
  EXPECT_EQ(in.tell(), 0);
  EXPECT_TRUE(in.next_is("line 0\r\n", &v));
  EXPECT_EQ(v, "line 0\r\n");
  EXPECT_EQ(in.tell(), 8);
  long far = static_cast<long>(bytes.find("line 14321\r\n"));
  EXPECT_TRUE(in.view_at(far, 12, &v));
  EXPECT_EQ(v, "line 14321\r\n");
  EXPECT_FALSE(in.sink_whole());
  EXPECT_TRUE(in.view_at(8, 8, &v));
  EXPECT_EQ(v, "line 1\r\n");
  long end = static_cast<long>(bytes.size());
  EXPECT_TRUE(in.seek(end - 12));
  EXPECT_FALSE(in.next_is("line 19999\r\nX", &v));
  EXPECT_EQ(in.tell(), end - 12);
  EXPECT_FALSE(in.view_at(end - 2, 3, &v));

  // Read to the end, a seek back out of the buffer reads the file again.
  while (in.read_view(&v)) {
  }
  EXPECT_FALSE(in.view_at(end - 2, 3, &v));
  EXPECT_TRUE(in.seek(0));
  std::string again;
  while (in.read_view(&v)) {
    again.append(v);
  }
  EXPECT_EQ(again, bytes);
  EXPECT_FALSE(in.error());
}

}  // namespace
