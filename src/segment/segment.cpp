// The line state, the line reader, cleaning and splitting of a nodelist line,
// the duplicate table and the DATA line numbers. The per-line rule set is in
// checkline.cpp.
#include "segment/segment.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "core/textstr.h"
#include "diff/crc2.h"
#include "files/linereader.h"
#include "segment/segment_internal.h"

LineState lstate;
std::FILE* outfilep = nullptr;
uint16_t output_crc = 0;

namespace {

// The duplicate table. It holds at most kNodeSlots keys and gives the same
// answers as a scan of that many slots filled from the first: a key already
// held is a duplicate; once the table is full, new keys are neither stored
// nor reported.
//
// A key is the own zone, the current net and the node, each kept as its own
// 16 bits of a 64-bit number, so every zone/net/node triple has a key of its
// own. (Packing them in decimal into one 32-bit number would make net 1
// node 10000 equal to net 2 node 0, and overflow from zone 22 on.)
//
// The keys sit in a flat open-addressing table at least twice the size of
// what it holds, so a look-up is a multiply and a probe or two. It starts
// small and doubles as it fills: a segment's few thousand keys then stay in
// the processor's cache, where a table sized for the most it may ever hold
// would cost a memory access per look-up. The slots taken are listed so
// that emptying it for the next file touches only those.
class NodeTable {
 public:
  bool contains(uint64_t key) const {
    if (slots_.empty()) {
      return false;
    }
    for (size_t at = home(key);; at = (at + 1) & mask_) {
      if (slots_[at] == 0) {
        return false;
      }
      if (slots_[at] == (key | kTaken)) {
        return true;
      }
    }
  }
  // Adds a key not held yet.
  void insert(uint64_t key) {
    if ((taken_.size() + 1) * 2 > slots_.size()) {
      grow();
    }
    taken_.push_back(static_cast<uint32_t>(place(key | kTaken)));
  }
  size_t size() const { return taken_.size(); }
  bool empty() const { return taken_.empty(); }
  void clear() {
    for (uint32_t at : taken_) {
      slots_[at] = 0;
    }
    taken_.clear();
  }

 private:
  // Keys use 48 bits; the top bit marks a slot in use, so key 0 can be held.
  static constexpr uint64_t kTaken = uint64_t{1} << 63;
  static constexpr size_t kFirstSlots = 4096;  // a power of two

  size_t home(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
  }
  // Puts a marked key into its first free slot and returns that slot.
  size_t place(uint64_t marked) {
    size_t at = home(marked & ~kTaken);
    while (slots_[at] != 0) {
      at = (at + 1) & mask_;
    }
    slots_[at] = marked;
    return at;
  }
  void grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, 0);
    mask_ = slots_.size() - 1;
    for (uint32_t& at : taken_) {
      at = static_cast<uint32_t>(place(old[at]));
    }
  }

  std::vector<uint64_t> slots_;
  std::vector<uint32_t> taken_;
  size_t mask_ = 0;
};
NodeTable nodes;

// Control-file line of every line written to "data.tmp", in order.
std::vector<short> data_lines;

const char kSeparatorLine[] = ";\r\n";

uint64_t node_key(short zone, short net, short node) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(zone)) << 32) |
         (static_cast<uint64_t>(static_cast<uint16_t>(net)) << 16) |
         static_cast<uint64_t>(static_cast<uint16_t>(node));
}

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

// The first SegmentType row whose full name begins `line`, without regard to
// case; -1 when none does.
int segment_row_of(std::string_view line) {
  for (int i = 0; SegmentType[i].String != nullptr; ++i) {
    if (prefix_matches(line, SegmentType[i].String)) {
      return i;
    }
  }
  return -1;
}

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

namespace {

// A text as %s reads it: up to its first NUL.
std::string_view up_to_nul(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

}  // namespace

void put_first_fields(std::string* out) {
  const LineState& l = lstate;
  out->assign(up_to_nul(l.Fieldone));
  for (std::string_view f : {l.Fieldtwo, l.bbs_name, l.location, l.sysop_name}) {
    out->append(",").append(up_to_nul(f));
  }
  make_printable(out);
}

void put_last_fields(std::string* out) {
  const LineState& l = lstate;
  out->assign(",").append(up_to_nul(l.phone_number)).append(",").append(up_to_nul(l.baud_rate));
  out->append(up_to_nul(l.flags));
  make_printable(out);
}

std::string_view problem_text(const char* head, const char* name, int number, const char* tail) {
  constexpr size_t kNameWidth = 13;
  std::string_view shown = std::string_view(name).substr(0, kNameWidth);
  // Kept from call to call, so that the thousands of these lines a zone's
  // run logs allocate nothing.
  static std::string s;
  s.clear();
  s.append(head);
  s.append(shown);
  s.append(kNameWidth - shown.size(), ' ');
  s.append(" Line :");
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  s.append(digits, static_cast<size_t>(end - digits));
  s.append(tail);
  return s;
}

int32_t decimal_value(std::string_view text) {
  // The program runs in the "C" locale, whose white space is these six.
  auto is_blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // The usual field: up to nine digits and nothing else, which cannot run
  // over.
  if (!text.empty() && text.size() <= 9) {
    int32_t value = 0;
    size_t i = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      value = value * 10 + (text[i] - '0');
    }
    if (i == text.size()) {
      return value;
    }
  }
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Held at the 32-bit limit instead of running over.
  long long value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) {
      value = INT_MAX;
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}

void (*output_before_write)() = nullptr;

void put_output(std::string_view bytes) {
  if (outfilep == nullptr) {
    return;
  }
  if (output_before_write != nullptr) {
    output_before_write();
  }
  std::fwrite(bytes.data(), 1, bytes.size(), outfilep);
  output_crc =
      crc_update(output_crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void reset_line_state() {
  lstate = LineState{};
  outfilep = nullptr;
  nodes.clear();
  data_lines.clear();
}

bool read_node_line(LineReader& in) {
  if (!in.read(&lstate.str)) {
    return false;
  }
  size_t nul = lstate.str.find('\0');
  if (nul != std::string::npos) {
    lstate.str.resize(nul);
  }
  return true;
}

bool is_skipped_line(LinePass pass) {
  if (lstate.str.empty()) {
    return true;
  }
  char c = lstate.str[0];
  return c == ';' || c == '\x1a' || (pass == LinePass::kCompile && c == '\n');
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
  static std::string out;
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

void clear_nodes_list() {
  nodes.clear();
}

short is_node_there(short current) {
  if (nodes.empty()) {
    // The first data line of the file names its type and number.
    if (lstate.str.empty() || lstate.str[0] != ',') {
      int row = segment_row_of(lstate.str);
      if (row >= 0) {
        lstate.proc_type = static_cast<short>(row);
      }
    }
    if (lstate.proc_type == 2) {
      lstate.proc_type = 3;  // a file that begins with a Host line is a Network
    }
    lstate.curseg = static_cast<short>(decimal_value(lstate.Fieldtwo));
  }
  uint64_t key = node_key(cfg.MAKEZONE, lstate.curhost, current);
  if (nodes.contains(key)) {
    return 1;
  }
  if (nodes.size() < static_cast<size_t>(kNodeSlots)) {
    nodes.insert(key);
  }
  return 0;
}

size_t line_text_size(const std::string& flagfield) {
  const LineState& l = lstate;
  return l.Fieldone.size() + l.Fieldtwo.size() + l.bbs_name.size() + l.location.size() +
         l.sysop_name.size() + l.phone_number.size() + l.baud_rate.size() + 6 + flagfield.size();
}

char* put_line_text(char* out, const std::string& flagfield) {
  const LineState& l = lstate;
  const std::string_view fields[] = {l.Fieldone,   l.Fieldtwo,     l.bbs_name, l.location,
                                     l.sysop_name, l.phone_number, l.baud_rate};
  for (size_t i = 0; i < 7; ++i) {
    if (!fields[i].empty()) {  // an empty view may have no storage at all
      std::memcpy(out, fields[i].data(), fields[i].size());
      out += fields[i].size();
    }
    if (i < 6) {
      *out++ = ',';
    }
  }
  std::memcpy(out, flagfield.data(), flagfield.size());
  return out + flagfield.size();
}

void append_line_text(std::string* s, const std::string& flagfield) {
  // Sized once and copied into, instead of growing append by append.
  size_t at = s->size();
  s->resize(at + line_text_size(flagfield));
  put_line_text(&(*s)[at], flagfield);
}

std::string line_text(const std::string& flagfield) {
  std::string s;
  append_line_text(&s, flagfield);
  return s;
}

const char* segment_type_name(int type) {
  if (type < 0 || type > 7) {
    type = 7;
  }
  return SegmentType[type].String;
}

const char* entry_type_name(short entry) {
  return segment_type_name(cfg.segfile[entry].SegmentType);
}

short entry_number(short entry) {
  const SEGFILE& s = cfg.segfile[entry];
  return s.SegmentType > 1 ? s.Net : s.Node;
}

void clear_data_lines() {
  data_lines.clear();
}

void note_data_line(short ctl_line) {
  data_lines.push_back(ctl_line);
}

short data_line_number(short data_line) {
  if (data_line >= 1 && static_cast<size_t>(data_line) <= data_lines.size()) {
    return data_lines[static_cast<size_t>(data_line) - 1];
  }
  return static_cast<short>(data_line + cfg.Dlineoff);
}
