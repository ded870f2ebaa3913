// The line state and its reset, the line reader, the fields as notices
// quote them, the duplicate table's look-up and the DATA line numbers. The
// splitter is in linesplit.cpp, the per-line rule set in checkline.cpp.
#include "segment/segment.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "core/textstr.h"
#include "files/linereader.h"
#include "segment/segment_internal.h"

LineState lstate;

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

namespace {

// A text as %s reads it: up to its first NUL.
std::string_view up_to_nul(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

// The seven fields joined by ',' as the slice of lstate.str that holds
// them, when they stand there in order, each behind a single ',' (the
// usual line: one copy instead of one per field); empty when they do not:
// a doubled comma, a field the compilation put in, a line split before.
// Never empty otherwise, since the text holds six commas.
std::string_view fields_as_read() {
  const LineState& l = lstate;
  const char* const base = l.str.data();
  const char* const end = base + l.str.size();
  const char* at = base;
  // True when `f` stands at `at` behind a ','; moves `at` past it.
  auto follows = [&at, end](std::string_view f) {
    if (at == end || *at != ',') {
      return false;
    }
    ++at;
    if (f.empty()) {
      return true;
    }
    if (f.data() != at || f.size() > static_cast<size_t>(end - at)) {
      return false;
    }
    at += f.size();
    return true;
  };
  if (!l.Fieldone.empty()) {
    if (l.Fieldone.data() != base || l.Fieldone.size() > l.str.size()) {
      return {};
    }
    at += l.Fieldone.size();
  }
  if (follows(l.Fieldtwo) && follows(l.bbs_name) && follows(l.location) && follows(l.sysop_name) &&
      follows(l.phone_number) && follows(l.baud_rate)) {
    return std::string_view(base, static_cast<size_t>(at - base));
  }
  return {};
}

// The size of the keyword, number, name, location and sysop joined by ','.
size_t first_fields_size() {
  const LineState& l = lstate;
  return l.Fieldone.size() + l.Fieldtwo.size() + l.bbs_name.size() + l.location.size() +
         l.sysop_name.size() + 4;
}

}  // namespace

size_t append_quoted_fields(std::string* out, char between) {
  const LineState& l = lstate;
  const size_t at = out->size();
  size_t first = 0;
  std::string_view line = fields_as_read();
  std::string_view flags = up_to_nul(l.flags);
  if (!line.empty() && std::memchr(line.data(), '\0', line.size()) == nullptr) {
    // Sized once and copied into.
    first = first_fields_size();
    out->resize(at + line.size() + 1 + flags.size());
    char* to = &(*out)[at];
    std::memcpy(to, line.data(), first);
    to[first] = between;
    std::memcpy(to + first + 1, line.data() + first, line.size() - first);
    std::memcpy(to + line.size() + 1, flags.data(), flags.size());
  } else {
    // Field by field, each ending at a NUL.
    out->append(up_to_nul(l.Fieldone));
    for (std::string_view f : {l.Fieldtwo, l.bbs_name, l.location, l.sysop_name}) {
      out->push_back(',');
      out->append(up_to_nul(f));
    }
    first = out->size() - at;
    out->push_back(between);
    out->push_back(',');
    out->append(up_to_nul(l.phone_number));
    out->push_back(',');
    out->append(up_to_nul(l.baud_rate));
    out->append(flags);
  }
  char* text = &(*out)[at];
  make_printable(text, first);
  make_printable(text + first + 1, out->size() - at - first - 1);
  return first;
}

void put_first_fields(std::string* out) {
  out->clear();
  out->resize(append_quoted_fields(out, '\r'));
}

void put_last_fields(std::string* out) {
  out->clear();
  size_t first = append_quoted_fields(out, '\r');
  out->erase(0, first + 1);
}

std::string_view problem_text(const char* head, const char* name, int number, const char* tail) {
  constexpr size_t kNameWidth = 13;
  const size_t head_size = std::strlen(head);
  const size_t tail_size = std::strlen(tail);
  // memchr stops at the first match, so a name shorter than the width is
  // not read past its end.
  const void* nul = std::memchr(name, '\0', kNameWidth);
  const size_t shown =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - name) : kNameWidth;
  constexpr std::string_view kLine = " Line :";
  constexpr size_t kDigits = 11;  // an int, its sign included
  // Kept from call to call, so that the thousands of these lines a zone's
  // run logs allocate nothing. It only grows; the text is its first bytes.
  std::string& s = lstate.problem;
  const size_t room = head_size + kNameWidth + kLine.size() + kDigits + tail_size;
  if (s.size() < room) {
    s.resize(room);
  }
  char* const begin = &s[0];
  char* at = begin;
  std::memcpy(at, head, head_size);
  at += head_size;
  std::memcpy(at, name, shown);
  at += shown;
  std::memset(at, ' ', kNameWidth - shown);
  at += kNameWidth - shown;
  std::memcpy(at, kLine.data(), kLine.size());
  at += kLine.size();
  at = std::to_chars(at, at + kDigits, number).ptr;
  std::memcpy(at, tail, tail_size);
  at += tail_size;
  return std::string_view(begin, static_cast<size_t>(at - begin));
}

int32_t decimal_value_read(std::string_view text) {
  // The program runs in the "C" locale, whose white space is these six.
  auto is_blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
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

void reset_line_state() {
  lstate = LineState{};
}

bool read_node_line(LineReader& in) {
  std::string_view piece;
  if (!in.read_view(&piece)) {
    lstate.str.clear();
    return false;
  }
  // Cut at a NUL before the copy, so the line is copied once.
  const void* nul = std::memchr(piece.data(), '\0', piece.size());
  if (nul != nullptr) {
    piece = piece.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - piece.data()));
  }
  lstate.str.assign(piece.data(), piece.size());
  return true;
}

bool is_skipped_line(LinePass pass) {
  if (lstate.str.empty()) {
    return true;
  }
  char c = lstate.str[0];
  return c == ';' || c == '\x1a' || (pass == LinePass::kCompile && c == '\n');
}

void clear_nodes_list() {
  lstate.nodes.clear();
}

short is_node_there(short current) {
  if (lstate.nodes.empty()) {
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
  if (lstate.nodes.contains(key)) {
    return 1;
  }
  if (lstate.nodes.size() < static_cast<size_t>(kNodeSlots)) {
    lstate.nodes.insert(key);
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
  std::string_view line = fields_as_read();
  if (!line.empty()) {
    std::memcpy(out, line.data(), line.size());
    out += line.size();
  } else {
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
  }
  std::memcpy(out, flagfield.data(), flagfield.size());
  return out + flagfield.size();
}

std::string_view line_as_read(const std::string& flagfield) {
  const std::string& s = lstate.str;
  std::string_view fields = fields_as_read();
  if (fields.empty() || s.size() - fields.size() != flagfield.size() + 2) {
    return {};
  }
  const char* after = s.data() + fields.size();
  if (std::memcmp(after, flagfield.data(), flagfield.size()) != 0 ||
      after[flagfield.size()] != '\r' || after[flagfield.size() + 1] != '\n') {
    return {};
  }
  return s;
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
  lstate.data_lines.clear();
}

void note_data_line(short ctl_line) {
  lstate.data_lines.push_back(ctl_line);
}

short data_line_number(short data_line) {
  if (data_line >= 1 && static_cast<size_t>(data_line) <= lstate.data_lines.size()) {
    return lstate.data_lines[static_cast<size_t>(data_line) - 1];
  }
  return static_cast<short>(data_line + cfg.Dlineoff);
}
