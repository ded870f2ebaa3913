// The text helpers every module shares.
#include "core/textstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Texts are passed eight bytes at a time up to the first word that may hold
// a control character: every byte value, at every place of a word and of
// the tail after the last whole word, must come out as the byte loop gives.
TEST(TextTest, PrintableReplacesEveryControlCharacterWhereverItStands) {
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    bool control = b < 0x20 || b == 0x7F;
    for (size_t at = 0; at < 19; ++at) {
      std::string text(19, 'a');
      text[at] = c;
      std::string want = text;
      if (control) {
        want[at] = '?';
      }
      SCOPED_TRACE("byte " + std::to_string(b) + " at " + std::to_string(at));
      EXPECT_EQ(printable(text), want);
      make_printable(&text);
      EXPECT_EQ(text, want);
    }
  }
  // Several in one word (a NUL among them), and none at all.
  EXPECT_EQ(printable(std::string("ab\x01\x7F\r\ncdefgh\tij\0", 16)), "ab????cdefgh?ij?");
  EXPECT_EQ(printable("plain text of two words, \x80\xFF kept"),
            "plain text of two words, \x80\xFF kept");
}

// Texts of 16 bytes and more are passed a block of 16 at a time, the last
// bytes by a block that overlaps the one before; shorter ones by words and
// bytes. Every length around those steps, with a control character (or
// none) at every place, and a run of them, must come out as the byte loop
// gives.
TEST(TextTest, PrintableAgreesWithTheByteLoopAtEveryLength) {
  const char kBytes[] = {'\0',   '\x01', '\r',   '\n',   '\x1F', ' ',
                         '\x7E', '\x7F', '\x80', '\xA0', '\xFF'};
  auto by_bytes = [](std::string text) {
    for (char& c : text) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F) {
        c = '?';
      }
    }
    return text;
  };
  for (size_t size = 0; size <= 50; ++size) {
    for (char b : kBytes) {
      for (size_t at = 0; at < size; ++at) {
        std::string text(size, 'a');
        text[at] = b;
        if (at + 3 < size) {
          text[at + 3] = '\x02';
        }
        SCOPED_TRACE(testing::Message()
                     << "size " << size << " byte "
                     << static_cast<int>(static_cast<unsigned char>(b)) << " at " << at);
        std::string want = by_bytes(text);
        make_printable(&text);
        EXPECT_EQ(text, want);
      }
    }
    // Part of a longer text: the bytes around it stay as they are.
    std::string text = "\x01" + std::string(size, '\x1B') + "\x01";
    make_printable(&text[1], size);
    EXPECT_EQ(text, "\x01" + std::string(size, '?') + "\x01");
  }
}

}  // namespace
