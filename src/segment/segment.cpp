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
  std::string& s = lstate.problem;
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
