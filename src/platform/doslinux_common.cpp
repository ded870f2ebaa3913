// The platform services that are the same on every system: the packed DOS
// date and time words, wildcard matching and the small text helpers.
#include "platform/doslinux.h"

// ---- Packed DOS file date and time words -----------------------------------

uint16_t pack_dos_date(int year, int month, int day) {
  // The year field holds 0..127 (1980..2107); a stamp outside that range is
  // pinned to its nearest end rather than wrapped into a wrong year.
  int y = year - 1980;
  y = y < 0 ? 0 : (y > 127 ? 127 : y);
  return static_cast<uint16_t>((y << 9) | ((month & 0x0F) << 5) | (day & 0x1F));
}

uint16_t pack_dos_time(int hour, int minute, int second) {
  return static_cast<uint16_t>(((hour & 0x1F) << 11) | ((minute & 0x3F) << 5) |
                               ((second / 2) & 0x1F));
}

// ---- Directory search ------------------------------------------------------

bool wildcard_match(const std::string& pattern, const std::string& name) {
  // Greedy scan with one back-tracking point: the last '*' seen takes one
  // more character whenever the rest fails to match.
  std::string::size_type p = 0;
  std::string::size_type n = 0;
  std::string::size_type star = std::string::npos;
  std::string::size_type star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

// ---- Paths and texts -------------------------------------------------------

std::string itoa(int value, int radix) {
  if (radix != 10) {
    return std::string();
  }
  return std::to_string(value);
}

std::string& strupr(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}
