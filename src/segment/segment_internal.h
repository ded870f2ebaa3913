// Helpers shared by the files of the segment module only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/records.h"

// True for the entry whose data is the coordinator's own, read from the
// DATA block ("data.tmp") rather than from a file of its own.
inline bool is_data_block(short bcnt) {
  return bcnt == 0 && cfg.expSourceFile.empty();
}

// The value of a decimal number at the start of `text` (leading blanks, an
// optional sign, digits; 0 when there are none), held at the 32-bit limits.
// Numbers of the line state keep the low 16 bits of it.
int32_t decimal_value_read(std::string_view text);

// decimal_value_read, with the usual field (one to nine digits and nothing
// else, which cannot run over) read in place: every line's number and baud
// rate.
inline int32_t decimal_value(std::string_view text) {
  if (!text.empty() && text.size() <= 9) {
    int32_t value = 0;
    for (char c : text) {
      unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
      if (digit > 9) {
        return decimal_value_read(text);
      }
      value = value * 10 + static_cast<int32_t>(digit);
    }
    return value;
  }
  return decimal_value_read(text);
}

// The received line's fields as a notice quotes them, each text ending at a
// NUL as %s reads it and made printable (a control character in them could
// start a control line of the message): into `*out`, the keyword, number,
// name, location and sysop joined by ','; and ",phone,baud" followed by the
// flags field.
void put_first_fields(std::string* out);
void put_last_fields(std::string* out);
// Both texts appended to `*out` with `between` in the middle, each made
// printable as above (`between` is left as it is). Returns the size of the
// first text.
size_t append_quoted_fields(std::string* out, char between);

// The first SegmentType row whose full name begins `line`, without regard to
// case; -1 when none does.
int segment_row_of(std::string_view line);

// `head`, `name` padded with spaces or cut to 13 characters, " Line :",
// `number` and `tail`: what "<head>%-13.13s Line :%d<tail>" gives, put
// together without printf, since a zone's run logs thousands of these.
// The text is valid until the next call.
std::string_view problem_text(const char* head, const char* name, int number, const char* tail);
