// The platform services that are the same on every system: the clock, file
// removal, the packed DOS date and time words, wildcard matching and the
// small text helpers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"

// ---- Console ---------------------------------------------------------------

void buffer_console_output() {
  if (!stdout_is_terminal()) {
    char* buffer = platform_state().console_buffer;
    std::setvbuf(stdout, buffer, _IOFBF, sizeof platform_state().console_buffer);
  }
}

// ---- Clock -----------------------------------------------------------------

namespace {

std::tm local_at(std::time_t t) {
  std::tm tm{};
  local_tm(t, &tm);
  return tm;
}

void fill_date(const std::tm& tm, dosdate_t* date) {
  date->day = static_cast<unsigned char>(tm.tm_mday);
  date->month = static_cast<unsigned char>(tm.tm_mon + 1);
  date->year = static_cast<uint32_t>(tm.tm_year + 1900);
  date->dayofweek = static_cast<unsigned char>(tm.tm_wday);
}

void fill_time(const std::tm& tm, dostime_t* time) {
  time->hour = static_cast<unsigned char>(tm.tm_hour);
  time->minute = static_cast<unsigned char>(tm.tm_min);
  time->second = static_cast<unsigned char>(tm.tm_sec);
  time->hsecond = 0;
}

}  // namespace

void _dos_getdate(dosdate_t* date) {
  fill_date(local_at(clock_seconds()), date);
}

void _dos_gettime(dostime_t* time) {
  fill_time(local_at(clock_seconds()), time);
}

void local_date_time(std::time_t t, dosdate_t* date, dostime_t* time) {
  std::tm tm = local_at(t);
  fill_date(tm, date);
  fill_time(tm, time);
}

std::time_t clock_seconds() {
  const PlatformState& state = platform_state();
  return state.clock_fixed ? state.clock_value : std::time(nullptr);
}

void clock_fix(std::time_t t) {
  platform_state().clock_fixed = true;
  platform_state().clock_value = t;
}

void clock_release() {
  platform_state().clock_fixed = false;
}

// ---- Files by stream -------------------------------------------------------

bool mode_writes(const char* mode) {
  return mode[0] == 'w' || mode[0] == 'a' || std::strchr(mode, '+') != nullptr;
}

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

bool pack_local_time(std::time_t t, uint16_t* date, uint16_t* time) {
  std::tm tm{};
  if (!local_tm(t, &tm)) {
    return false;
  }
  *date = pack_dos_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  *time = pack_dos_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
  return true;
}

namespace {

std::time_t convert_dos_time(uint16_t date, uint16_t time) {
  std::tm tm{};
  tm.tm_year = ((date >> 9) & 0x7F) + 1980 - 1900;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = (time >> 11) & 0x1F;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_isdst = -1;  // let the zone rules say whether summer time applies
  return std::mktime(&tm);
}

}  // namespace

std::time_t unpack_dos_time(uint16_t date, uint16_t time) {
  // Taken again only for other words or another TZ setting: the same ones
  // give the same moment.
  const char* tz = std::getenv("TZ");
  UnpackedWords& last = platform_state().last_unpacked;
  bool same_zone = (tz != nullptr) == last.zone_set && (tz == nullptr || last.zone == tz);
  if (last.valid && last.date == date && last.time == time && same_zone) {
    return last.result;
  }
  std::time_t result = convert_dos_time(date, time);
  last.valid = result != static_cast<std::time_t>(-1);
  last.date = date;
  last.time = time;
  last.zone_set = tz != nullptr;
  last.zone = tz != nullptr ? tz : "";
  last.result = result;
  return result;
}

// ---- Directory search ------------------------------------------------------

char fold_case(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_name_any_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::string_view::size_type i = 0; i < a.size(); ++i) {
    if (fold_case(a[i]) != fold_case(b[i])) {
      return false;
    }
  }
  return true;
}

namespace {

// The wildcard match behind both forms; `same` tells whether a pattern
// character and a name character are equal.
template <typename Same>
bool match_with(const std::string& pattern, const std::string& name, Same same) {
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
    } else if (p < pattern.size() && same(pattern[p], name[n])) {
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

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& name) {
  return match_with(pattern, name, [](char a, char b) { return a == b; });
}

bool wildcard_match_any_case(const std::string& pattern, const std::string& name) {
  return match_with(pattern, name, [](char a, char b) { return fold_case(a) == fold_case(b); });
}

// ---- Paths and texts -------------------------------------------------------

void _splitpath(const std::string& path, std::string* drive, std::string* dir, std::string* name,
                std::string* ext) {
  std::string::size_type d = drive_length(path);
  std::string::size_type sep = last_path_sep(path);
  std::string::size_type base = sep == std::string::npos ? d : sep + 1;
  std::string::size_type dot = path.rfind('.');
  if (dot != std::string::npos && dot < base) {
    dot = std::string::npos;  // the '.' belongs to a directory name
  }
  if (drive != nullptr) {
    *drive = path.substr(0, d);
  }
  if (dir != nullptr) {
    *dir = path.substr(d, base - d);
  }
  if (name != nullptr) {
    *name = dot == std::string::npos ? path.substr(base) : path.substr(base, dot - base);
  }
  if (ext != nullptr) {
    *ext = dot == std::string::npos ? std::string() : path.substr(dot);
  }
}

void _makepath(std::string* path, const std::string& drive, const std::string& dir,
               const std::string& name, const std::string& ext) {
  // A drive is written only where paths have one.
  std::string out = (kSlashIsSep ? drive : std::string()) + dir;
  if (!dir.empty() && !is_path_sep(dir.back())) {
    out += kPathSep;
  }
  out += name;
  if (!ext.empty()) {
    if (ext.front() != '.') {
      out += '.';
    }
    out += ext;
  }
  *path = out;
}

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

std::string text_line_ends(std::string_view text) {
  if (!kTextCrLf) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      out += '\r';
    }
    out += text[i];
  }
  return out;
}
