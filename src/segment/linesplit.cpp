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
#include "segment/fieldscan.h"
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

// Walks the fields of a line: the runs of characters between the
// delimiters ',', LF and CR, so consecutive commas count as one. The
// delimiters are found a block at a time as a bit mask; the bytes that
// begin a field (no delimiter, after one or at the start) and those that
// end one (a delimiter after none) are then masks too, taken in turn.
class FieldCursor {
 public:
  explicit FieldCursor(std::string_view text) : text_(text) { load(0); }
  // The next field, or an empty view when there is none (a field is never
  // empty).
  std::string_view next() {
    while (starts_ == 0) {
      if (!load_next()) {
        pos_ = text_.size();
        return {};
      }
    }
    size_t start = base_ + lowest_bit(starts_);
    starts_ &= starts_ - 1;
    // The first end after a start is the field's: starts and ends
    // alternate, and the ones before were taken with the fields before.
    while (ends_ == 0) {
      if (!load_next()) {
        pos_ = text_.size();
        return text_.substr(start);
      }
    }
    pos_ = base_ + lowest_bit(ends_);
    ends_ &= ends_ - 1;
    return text_.substr(start, pos_ - start);
  }
  // What follows the last field returned.
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  // The masks of the block at `base`.
  void load(size_t base) {
    base_ = base;
    size_t n = text_.size() - base;
    if (n > kDelimiterBlock) {
      n = kDelimiterBlock;
    }
    uint64_t d = find_delimiters(text_, base).delimiters;
    uint64_t after_delimiter = d << 1 | uint64_t{last_was_delimiter_};
    uint64_t in_text = n < kDelimiterBlock ? (uint64_t{1} << n) - 1 : ~uint64_t{0};
    starts_ = ~d & after_delimiter & in_text;
    ends_ = d & ~after_delimiter;
    last_was_delimiter_ = (d >> (kDelimiterBlock - 1)) != 0;
  }
  bool load_next() {
    if (text_.size() - base_ <= kDelimiterBlock) {
      return false;
    }
    load(base_ + kDelimiterBlock);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t base_ = 0;                 // the offset of the block in hand
  uint64_t starts_ = 0;             // its field starts not yet taken
  uint64_t ends_ = 0;               // its field ends not yet taken
  bool last_was_delimiter_ = true;  // the byte before the block; the start counts as one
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
  // The usual line holds neither a space nor an 8-bit byte, and stays as it
  // is; one look over it tells.
  if (!has_space_or_8bit(line.data(), line.size())) {
    return;
  }
  // Bytes outside the 96 allowed characters are looked at only when the line
  // holds one; of those, only the 8-bit ones are replaced. A byte of 0x80 or
  // above is itself outside the set, so replacing every such byte is the
  // same.
  auto replace_8bit = [](std::string& text) {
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

// True when every delimiter of `rest`, a part of `line` that neither begins
// nor ends with one, is a ',' after a byte that is none: the field as the
// flags field writes it.
bool single_commas(std::string_view line, std::string_view rest) {
  size_t from = static_cast<size_t>(rest.data() - line.data());
  size_t to = from + rest.size();
  bool delimiter_before = false;  // the last byte of the block before
  for (size_t at = from; at < to; at += kDelimiterBlock) {
    DelimiterBits bits = find_delimiters(line, at);
    if (to - at < kDelimiterBlock) {
      uint64_t in_rest = (uint64_t{1} << (to - at)) - 1;
      bits.delimiters &= in_rest;
      bits.line_ends &= in_rest;
    }
    uint64_t d = bits.delimiters;
    if (bits.line_ends != 0 || (d & (d << 1 | uint64_t{delimiter_before})) != 0) {
      return false;
    }
    delimiter_before = (d >> (kDelimiterBlock - 1)) != 0;
  }
  return true;
}

// lstate.flags from `rest`, the part of `line` that follows the baud rate:
// every field there with a ',' in front of it. One pass over the bytes,
// into the buffer the flags field keeps from line to line.
void set_flags_field(std::string_view line, std::string_view rest) {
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
  if (single_commas(line, rest)) {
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
  for (char c : rest) {
    take(c);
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
  set_flags_field(line, fields.rest());
  if (lstate.flags.size() > kFlagsLen - 1) {
    lstate.flags.resize(kFlagsLen - 1);
  }
  return 0;
}
