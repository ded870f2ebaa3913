// Finding the field delimiters of a nodelist line (',', LF and CR) a block
// of bytes at a time, as bit masks (bit i stands for byte i of the block),
// and the bytes that cleaning a line changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Bytes per block of find_delimiters.
constexpr size_t kDelimiterBlock = 64;

// The delimiters among some bytes of a line.
struct DelimiterBits {
  uint64_t delimiters = 0;  // ',', LF or CR
  uint64_t line_ends = 0;   // LF or CR
};

// The delimiters among the bytes of `text` from `from` (at most its size)
// on, at most kDelimiterBlock of them: bit i for byte from + i, the bits
// past the end of `text` 0. Reads no byte outside `text`. Uses the
// processor's vector instructions where the build has them.
DelimiterBits find_delimiters(std::string_view text, size_t from);

// The same, a byte at a time: the result find_delimiters must give.
DelimiterBits find_delimiters_portable(std::string_view text, size_t from);

// True when one of the `n` bytes at `p` is a space or a byte of 0x80 or
// above: what cleaning a line looks for. Vector instructions where the
// build has them.
bool has_space_or_8bit(const char* p, size_t n);

// The same, a byte at a time.
bool has_space_or_8bit_portable(const char* p, size_t n);

// The index of the lowest set bit of `m`, which is not 0.
inline unsigned lowest_bit(uint64_t m) {
#if defined(__GNUC__)
  return static_cast<unsigned>(__builtin_ctzll(m));
#else
  unsigned n = 0;
  for (; (m & 1) == 0; m >>= 1) {
    ++n;
  }
  return n;
#endif
}
