// Searches for day-numbered issues and difference files.
#include "files/filefind.h"

#include <cctype>

#include "files/received.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

constexpr int kNumberCap = 100000;
constexpr int kMaxDayNumber = 366;

void cut_to_path_field(std::string& name) {
  if (name.size() > kMaxPathChars) {
    name.resize(kMaxPathChars);
  }
}

void cut_extension(std::string& name) {
  std::string::size_type dot = extchr(name);
  if (dot != std::string::npos) {
    name.resize(dot);
  }
}

}  // namespace

std::string::size_type extchr(const std::string& string, int dot) {
  (void)dot;
  std::string::size_type pos = string.rfind('.');
  if (pos == std::string::npos) {
    return pos;
  }
  std::string::size_type sep = last_path_sep(string);
  if (sep != std::string::npos && sep > pos) {
    return std::string::npos;  // the '.' belongs to a directory name
  }
  return pos;
}

int issue_day_number(std::string_view ext) {
  if (ext.size() != 3) {
    return 0;
  }
  int n = 0;
  for (char c : ext) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return 0;
    }
    n = n * 10 + (c - '0');
  }
  return n <= kMaxDayNumber ? n : 0;
}

int leading_number(const std::string& text) {
  int n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      break;
    }
    n = n * 10 + (c - '0');
    if (n >= kNumberCap) {
      return kNumberCap;
    }
  }
  return n;
}

short FindMostCurr(std::string& FileName) {
  cut_extension(FileName);
  // Only numbered issues (issue_day_number) compete. The latest modification
  // day wins, and on the same day the higher number, so the result does not
  // depend on the order the directory lists its entries in: a newer
  // difference file or archive never hides the issue, and a January issue
  // beats December's.
  int best_number = 0;
  uint32_t best_day = 0;
  find_t f;
  for (int rc = _dos_findfirst(FileName + ".*", 0, &f); rc == 0; rc = _dos_findnext(&f)) {
    std::string::size_type dot = extchr(f.name);
    int n =
        dot == std::string::npos ? 0 : issue_day_number(std::string_view(f.name).substr(dot + 1));
    if (n == 0) {
      continue;
    }
    if (best_number == 0 || f.wr_date > best_day || (f.wr_date == best_day && n > best_number)) {
      best_number = n;
      best_day = f.wr_date;
    }
  }
  FileName += strfmt(".%03d", best_number);
  cut_to_path_field(FileName);
  return 0;
}

short Findiff(std::string& FileName) {
  cut_extension(FileName);
  std::string::size_type sep = last_path_sep(FileName);
  std::string dir = sep == std::string::npos ? "" : FileName.substr(0, sep + 1);
  find_t f;
  for (int rc = find_first_any_case(FileName + ".D*", &f); rc == 0; rc = _dos_findnext(&f)) {
    if (left_this_run(dir + f.name)) {
      continue;
    }
    // The received name itself, which may differ from FileName in case.
    FileName = dir + received_spelling(dir, f.name);
    cut_to_path_field(FileName);
    return 0;
  }
  return 1;
}

std::string own_issue(const std::string& dir, const std::string& name) {
  std::string path = dir + name;
  if (extchr(name) == std::string::npos) {
    FindMostCurr(path);
  }
  return path;
}
