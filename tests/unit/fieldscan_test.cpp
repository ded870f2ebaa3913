// The block-at-a-time delimiter search against its byte-by-byte form: both
// must give the same masks for every piece of every line.
#include "segment/fieldscan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

const std::string kLines[] = {
    "",
    ",1",                       // shorter than one vector
    ",1,N,P,S,1-2-3,9600\r\n",  // the end in the second vector
    "Host,5020,,,Net\r\n",      // consecutive commas
    ",1,Caf\xE9,Pl\xAC"
    "ce,S\x80,\xFF\n",        // 8-bit bytes, 0xAC among them
    ",1,a\rb\nc,,\r\r\n\n,",  // CR and LF inside the line
    "Hub,100,Name_of_the_hub,Some_Place,Sysop_Name,2-555-111-2222,33600,CM,XA,V34,"
    "IBN:24554,U,ABC,DEF\r\n",  // longer than a block
    std::string(64, ',') + std::string(64, 'x') + ",\r\n",
    std::string("a b\t\x7f\x80 ,") + std::string(70, ' '),
    std::string(16, '\0') + ",\r\n",
};

std::string printable(const std::string& s) {
  return testing::PrintToString(s);
}

TEST(FieldScan, BlocksAndBytesFindTheSameDelimiters) {
  for (const std::string& line : kLines) {
    // Every length of every line from every start, so that each byte falls
    // in every lane and the last load overlaps by every amount.
    for (size_t size = 0; size <= line.size(); ++size) {
      std::string_view text(line.data(), size);
      for (size_t from = 0; from <= size; ++from) {
        SCOPED_TRACE(printable(std::string(text)) + " from " + std::to_string(from));
        DelimiterBits fast = find_delimiters(text, from);
        DelimiterBits slow = find_delimiters_portable(text, from);
        ASSERT_EQ(fast.delimiters, slow.delimiters);
        ASSERT_EQ(fast.line_ends, slow.line_ends);
        ASSERT_EQ(has_space_or_8bit(text.data() + from, size - from),
                  has_space_or_8bit_portable(text.data() + from, size - from));
      }
    }
  }
}

TEST(FieldScan, BytesGiveTheMasksOfTheLine) {
  const std::string line = ",1,a\rb\n\xAC ,";
  DelimiterBits bits = find_delimiters_portable(line, 0);
  // Bytes 0, 2, 4, 6 and 9 are delimiters; 4 and 6 are line ends.
  EXPECT_EQ(bits.delimiters, 0b1001010101u);
  EXPECT_EQ(bits.line_ends, 0b1010000u);
  EXPECT_TRUE(has_space_or_8bit_portable(line.data(), line.size()));
  EXPECT_TRUE(has_space_or_8bit_portable("\x80", 1));
  EXPECT_FALSE(has_space_or_8bit_portable(",1,a\rb\n\x7f", 8));
  EXPECT_EQ(lowest_bit(1), 0u);
  EXPECT_EQ(lowest_bit(uint64_t{1} << 63), 63u);
}

}  // namespace
