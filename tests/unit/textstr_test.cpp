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
  EXPECT_EQ(printable("plain text of two words, \x80\xFF kept"), "plain text of two words, \x80\xFF kept");
}

}  // namespace
