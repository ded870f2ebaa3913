#include "segment/fieldscan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// 1 for ',', 2 for LF and CR, by byte value.
struct DelimiterClasses {
  unsigned char of[256] = {};
  constexpr DelimiterClasses() {
    of[static_cast<unsigned char>(',')] = 1;
    of[static_cast<unsigned char>('\n')] = of[static_cast<unsigned char>('\r')] = 2;
  }
};
constexpr DelimiterClasses kClasses;

#if defined(__SSE2__)

// Bit i of each mask for byte i of the 16 bytes at `p`.
void add_block16(const char* p, unsigned shift, DelimiterBits* bits) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i ends =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
  const __m128i all = _mm_or_si128(ends, _mm_cmpeq_epi8(v, _mm_set1_epi8(',')));
  bits->delimiters |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(all))) << shift;
  bits->line_ends |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(ends))) << shift;
}

// The top bit of each byte of the 16 at `p` that is a space or 0x80 or
// above.
unsigned space_or_8bit16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))));
}

#endif

}  // namespace

DelimiterBits find_delimiters_portable(std::string_view text, size_t from) {
  DelimiterBits bits;
  for (size_t i = 0; i < kDelimiterBlock && from + i < text.size(); ++i) {
    unsigned char c = kClasses.of[static_cast<unsigned char>(text[from + i])];
    bits.delimiters |= static_cast<uint64_t>(c != 0) << i;
    bits.line_ends |= static_cast<uint64_t>(c >> 1) << i;
  }
  return bits;
}

bool has_space_or_8bit_portable(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == ' ' || c >= 0x80) {
      return true;
    }
  }
  return false;
}

#if defined(__SSE2__)

// The bytes after the last whole vector are taken by one more load that
// ends with the last byte of the text, overlapping the bytes before (which
// give the same bits again, or are shifted out). Only a text shorter than
// one vector is taken a byte at a time.

DelimiterBits find_delimiters(std::string_view text, size_t from) {
  if (text.size() < 16) {
    return find_delimiters_portable(text, from);
  }
  size_t n = text.size() - from;
  if (n > kDelimiterBlock) {
    n = kDelimiterBlock;
  }
  const char* p = text.data() + from;
  DelimiterBits bits;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    add_block16(p + i, static_cast<unsigned>(i), &bits);
  }
  if (i < n) {
    // The last 16 bytes of the text, which end at p + n.
    DelimiterBits last;
    add_block16(p + n - 16, 0, &last);
    if (n >= 16) {
      bits.delimiters |= last.delimiters << (n - 16);
      bits.line_ends |= last.line_ends << (n - 16);
    } else {
      bits.delimiters |= last.delimiters >> (16 - n);
      bits.line_ends |= last.line_ends >> (16 - n);
    }
  }
  return bits;
}

bool has_space_or_8bit(const char* p, size_t n) {
  if (n < 16) {
    return has_space_or_8bit_portable(p, n);
  }
  unsigned any = space_or_8bit16(p + n - 16);
  for (size_t i = 0; i + 16 < n; i += 16) {
    any |= space_or_8bit16(p + i);
  }
  return any != 0;
}

#else

DelimiterBits find_delimiters(std::string_view text, size_t from) {
  return find_delimiters_portable(text, from);
}

bool has_space_or_8bit(const char* p, size_t n) {
  return has_space_or_8bit_portable(p, n);
}

#endif
