// The line splitter: cleaning a nodelist line (kill_spaces) and splitting
// it into its fields (ExtractInfo), which moves the position in the
// hierarchy on and writes the ";" separator lines into the compilation
// output (put_output).
#include <cstring>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/textstr.h"
#include "diff/crc2.h"
#include "segment/segment.h"
#include "segment/segment_internal.h"

namespace {

const char kSeparatorLine[] = ";\r\n";

// The field delimiters ',', LF and CR, by byte value.
struct DelimiterTable {
  bool is[256] = {};
  DelimiterTable() {
    is[static_cast<unsigned char>(',')] = is[static_cast<unsigned char>('\n')] =
        is[static_cast<unsigned char>('\r')] = true;
  }
};
const DelimiterTable kDelimiters;

bool is_delimiter(char c) {
  return kDelimiters.is[static_cast<unsigned char>(c)];
}

// Eight bytes at a time: a word whose bytes are all above ',' holds no
// delimiter, since all three lie at or below it. The usual field is letters,
// digits, '-' and '_', so most of a line is passed a word at a step.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// The top bit of each byte of `w` that is at most ','. A byte b <= 0x2C is
// one for which b + (0x7F - 0x2C) stays below 0x80, taken only over bytes
// below 0x80 (no carry crosses a byte); the bytes of 0x80 and above are no
// delimiters and are masked out.
uint64_t bytes_at_most_comma(uint64_t w) {
  constexpr uint64_t kAdd = (0x7F - 0x2C) * kOnes;
  uint64_t low7 = w & ~kHighs;
  return ~(low7 + kAdd) & ~w & kHighs;
}

// The first delimiter at or after `pos` in `text`, or its size.
size_t next_delimiter(std::string_view text, size_t pos) {
  const char* p = text.data();
  size_t n = text.size();
  while (pos + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + pos, 8);
    uint64_t low = bytes_at_most_comma(w);
    if (low == 0) {
      pos += 8;
      continue;
    }
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The candidates in memory order, the first byte in the lowest bits.
    for (; low != 0; low &= low - 1) {
      size_t at = pos + static_cast<size_t>(__builtin_ctzll(low)) / 8;
      if (is_delimiter(p[at])) {
        return at;
      }
    }
    pos += 8;
#else
    for (size_t end = pos + 8; pos < end; ++pos) {
      if (is_delimiter(p[pos])) {
        return pos;
      }
    }
#endif
  }
  while (pos < n && !is_delimiter(p[pos])) {
    ++pos;
  }
  return pos;
}

// Walks the fields of a line: the runs of characters between the
// delimiters ',', LF and CR, so consecutive commas count as one.
class FieldCursor {
 public:
  explicit FieldCursor(std::string_view text) : text_(text) {}
  // The next field, or an empty view when there is none (a field is never
  // empty).
  std::string_view next() {
    while (pos_ < text_.size() && is_delimiter(text_[pos_])) {
      ++pos_;
    }
    size_t start = pos_;
    pos_ = next_delimiter(text_, pos_);
    return text_.substr(start, pos_ - start);
  }
  // What follows the last field returned.
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

void write_separator() {
  put_output(kSeparatorLine);
}

void remember_phone(std::string& buffer, std::string_view phone) {
  set_text(buffer, phone, kPhoneLen);
}

// Step 4 of the split: what a coordinator or node line does to the
// hierarchy and to the remembered phones.
void track_hierarchy(int kind, short number) {
  switch (kind) {
    case 0:  // a plain node line
      if (lstate.proc_type == 0) {
        write_separator();
      }
      if (lstate.curhost == 0) {
        lstate.curhost = cfg.MAKENET;
      }
      break;
    case 1:  // Hub
      if (cfg.DispPVT == 1) {
        remember_phone(lstate.hub_phone, lstate.phone_number);
      }
      if (lstate.proc_type == 1) {
        write_separator();
      }
      if (lstate.curhost == 0) {
        lstate.curhost = cfg.MAKENET;
      }
      break;
    case 2:    // Host
    case 3:    // Network
    case 4:    // Region
    case 5: {  // Zone
      write_separator();
      static const unsigned char kDisposition[] = {0, 0, 3, 3, 4, 5};
      std::string* phone = kind == 5   ? &lstate.zone_phone
                           : kind == 4 ? &lstate.region_phone
                                       : &lstate.host_phone;
      if (cfg.DispPVT == kDisposition[kind]) {
        remember_phone(*phone, lstate.phone_number);
      }
      lstate.curnode = 0;
      lstate.curhost = number;
      lstate.curhostype = static_cast<short>(kind);
      break;
    }
    default:  // Composite, Unknown, and the lines no row names
      break;
  }
}

}  // namespace

void put_output(std::string_view bytes) {
  CompileOutput& out = lstate.output;
  if (out.outfilep == nullptr) {
    return;
  }
  if (out.before_write) {
    out.before_write();
  }
  std::fwrite(bytes.data(), 1, bytes.size(), out.outfilep);
  carry_output_crc(bytes);
}

void kill_spaces() {
  std::string& line = lstate.str;
  // Bytes outside the 96 allowed characters are looked at only when the line
  // holds one; of those, only the 8-bit ones are replaced. A byte of 0x80 or
  // above is itself outside the set, so replacing every such byte is the
  // same.
  auto replace_8bit = [](std::string& text) {
    // The top bits of all bytes gathered eight at a time.
    const char* p = text.data();
    size_t n = text.size();
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      any |= w;
    }
    for (; i < n; ++i) {
      any |= static_cast<unsigned char>(p[i]);
    }
    if ((any & kHighs) == 0) {
      return;  // the usual line: nothing to replace
    }
    for (char& c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        c = '?';
      }
    }
  };
  if (line.find(' ') == std::string::npos) {
    replace_8bit(line);
    return;
  }
  // The first space of the line is taken each time: it goes when a comma
  // stands before it or a comma or space after it, otherwise it becomes '_'.
  // Everything before it is already settled, so one pass from the left gives
  // the same line. The result is built in a buffer kept from line to line.
  std::string& out = lstate.spaced;
  out.clear();
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c != ' ') {
      out.push_back(c);
      continue;
    }
    char next = i + 1 < line.size() ? line[i + 1] : '\0';
    bool after_comma = !out.empty() && out.back() == ',';
    if (!after_comma && next != ',' && next != ' ') {
      out.push_back('_');
    }
  }
  replace_8bit(out);
  line.swap(out);
}

namespace {

// True when every delimiter of `rest`, which neither begins nor ends with
// one, is a ',' after a byte that is none: the field as the flags field
// writes it.
bool single_commas(std::string_view rest) {
  const char* p = rest.data();
  size_t n = rest.size();
  auto lone_comma = [p](size_t at) {
    return !is_delimiter(p[at]) || (p[at] == ',' && !is_delimiter(p[at - 1]));
  };
  size_t i = 0;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    for (uint64_t low = bytes_at_most_comma(w); low != 0; low &= low - 1) {
      if (!lone_comma(i + static_cast<size_t>(__builtin_ctzll(low)) / 8)) {
        return false;
      }
    }
  }
#endif
  for (; i < n; ++i) {
    if (!lone_comma(i)) {
      return false;
    }
  }
  return true;
}

// lstate.flags from what follows the baud rate: every field there with a
// ',' in front of it. One pass over the bytes, into the buffer the flags
// field keeps from line to line.
void set_flags_field(std::string_view rest) {
  while (!rest.empty() && is_delimiter(rest.back())) {
    rest.remove_suffix(1);
  }
  while (!rest.empty() && is_delimiter(rest.front())) {
    rest.remove_prefix(1);
  }
  std::string& flags = lstate.flags;
  if (rest.empty()) {
    flags.clear();
    return;
  }
  flags.resize(rest.size() + 1);
  char* out = &flags[0];
  *out++ = ',';
  if (single_commas(rest)) {
    // The usual field: copied as it stands.
    std::memcpy(out, rest.data(), rest.size());
    return;
  }
  bool in_delimiters = false;
  auto take = [&](char c) {
    if (is_delimiter(c)) {
      in_delimiters = true;
      return;
    }
    if (in_delimiters) {
      *out++ = ',';
      in_delimiters = false;
    }
    *out++ = c;
  };
  const char* p = rest.data();
  size_t n = rest.size();
  size_t i = 0;
  // A word without a delimiter is copied whole, after the ',' a run of
  // delimiters before it leaves; the rest byte by byte.
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (bytes_at_most_comma(w) == 0) {
      if (in_delimiters) {
        *out++ = ',';
        in_delimiters = false;
      }
      std::memcpy(out, p + i, 8);
      out += 8;
      i += 8;
      continue;
    }
    for (size_t end = i + 8; i < end; ++i) {
      take(p[i]);
    }
  }
  for (; i < n; ++i) {
    take(p[i]);
  }
  flags.resize(static_cast<size_t>(out - &flags[0]));
}

}  // namespace

short ExtractInfo() {
  const std::string& line = lstate.str;
  bool comma_first = !line.empty() && line[0] == ',';
  int kind = comma_first ? 0 : segment_row_of(line);
  if (kind < 0) {
    kind = 8;
  }

  FieldCursor fields(line);
  std::string_view keyword = comma_first ? std::string_view() : fields.next();
  std::string_view number = fields.next();
  LineState& l = lstate;
  if (number.empty()) {
    // Nothing of an earlier line may be read through views into a line
    // that is gone.
    l.Fieldone = l.Fieldtwo = l.bbs_name = l.location = l.sysop_name = l.phone_number =
        l.baud_rate = {};
    return 1;
  }
  if (!comma_first && kind != 8) {
    lstate.curhostype = static_cast<short>(kind);
  }

  l.Fieldone = keyword;
  l.Fieldtwo = number;
  l.bbs_name = fields.next();
  l.location = fields.next();
  l.sysop_name = fields.next();
  l.phone_number = fields.next();
  lstate.curnode = static_cast<short>(decimal_value(number));

  track_hierarchy(kind, lstate.curnode);

  l.baud_rate = fields.next();
  set_flags_field(fields.rest());
  if (lstate.flags.size() > kFlagsLen - 1) {
    lstate.flags.resize(kFlagsLen - 1);
  }
  return 0;
}
