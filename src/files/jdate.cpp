// Day numbers and the coming publication day.
//
// Year end: an issue's number is always the day of the year of its own
// publication day. A run in the last days of December for a publication day
// in January numbers the issue with the January day (Tuesday 30 December
// 2025 for Friday 2 January 2026 gives 002), and last week's number, when
// seven back goes below 1, wraps by the length of the year last week's
// issue falls in (the year before the coming publication day's year). This
// keeps every number within 1..366, which is all the issue search accepts,
// and gives the look-back the issue that was really published seven days
// before. getJDate, fix_proc_date and prev_week_number all follow it.
#include "files/jdate.h"

#include <cctype>
#include <string>

#include "core/records.h"
#include "core/textstr.h"

namespace {

// Days before each month, ordinary year; a leap year adds one from March.
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kFriday = 5;

bool same_text_nocase(const std::string& a, const char* b) {
  std::string::size_type i = 0;
  for (; b[i] != '\0'; ++i) {
    if (i >= a.size() || std::toupper(static_cast<unsigned char>(a[i])) !=
                             std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return i == a.size();
}

// Days from a date of weekday `dayofweek` forward to the publication day.
int offset_to_publish(int dayofweek) {
  int d = publish_weekday() - dayofweek;
  return d < 0 ? d + 7 : d;
}

}  // namespace

bool is_leap_year(int year) {
  return year % 4 == 0;
}

int days_in_year(int year) {
  return is_leap_year(year) ? 366 : 365;
}

int days_in_month(int year, int month) {
  if (month < 1 || month > 12) {
    return 0;
  }
  return month == 2 && is_leap_year(year) ? 29 : kDaysIn[month - 1];
}

int day_of_year(int year, int month, int day) {
  if (month < 1 || month > 12) {
    return 0;
  }
  int before = kDaysBefore[month - 1];
  if (month > 2 && is_leap_year(year)) {
    ++before;
  }
  return before + day;
}

int publish_weekday() {
  for (int i = 0; WeekDays[i].String != nullptr; ++i) {
    if (same_text_nocase(cfg.Publish_day, WeekDays[i].String)) {
      return WeekDays[i].Type;
    }
  }
  // The checks default PUBLISH to Friday; an unset day here means the same.
  return kFriday;
}

short getJDate(short type) {
  dosdate_t today;
  _dos_getdate(&today);
  if (type != 1) {
    return static_cast<short>(day_of_year(today.year, today.month, today.day));
  }
  // The publication day's own date, so a January day gets its January
  // number (see the year-end note at the top).
  fix_proc_date(&today);
  return static_cast<short>(day_of_year(today.year, today.month, today.day));
}

short is_proc_day(int file_day) {
  dosdate_t today;
  _dos_getdate(&today);
  return today.dayofweek == file_day ? 0 : 1;
}

void fix_proc_date(dosdate_t* date) {
  int n = date->day + offset_to_publish(date->dayofweek);
  if (n > 28) {
    int length = days_in_month(date->year, date->month);
    if (n > length) {
      n -= length;
      if (date->month >= 12) {
        date->month = 1;
        ++date->year;
      } else {
        ++date->month;
      }
    }
  }
  date->day = static_cast<unsigned char>(n);
}

short prev_week_number() {
  dosdate_t publish;
  _dos_getdate(&publish);
  fix_proc_date(&publish);
  int v = day_of_year(publish.year, publish.month, publish.day) - 7;
  if (v <= 0) {
    v += days_in_year(static_cast<int>(publish.year) - 1);
  }
  return static_cast<short>(v);
}

int issue_offset(int number, int this_week, int year) {
  constexpr int kHalfYear = 183;
  int d = number - this_week;
  if (d > kHalfYear) {
    d -= days_in_year(year - 1);
  } else if (d < -kHalfYear) {
    d += days_in_year(year);
  }
  return d;
}

int days_after_this_week(int number) {
  dosdate_t publish;
  _dos_getdate(&publish);
  fix_proc_date(&publish);
  int this_week = day_of_year(publish.year, publish.month, publish.day);
  return issue_offset(number, this_week, static_cast<int>(publish.year));
}
