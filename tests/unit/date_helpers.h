// Fixed dates for the unit tests of the clock, day numbers and file times.
// The tests run with TZ=UTC, so a local date and its UTC form agree.
#pragma once

#include <cstdlib>
#include <ctime>

namespace datehelp {

inline std::time_t at(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

inline void use_utc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

}  // namespace datehelp
