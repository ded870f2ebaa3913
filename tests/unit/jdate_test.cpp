#include "files/jdate.h"

#include <gtest/gtest.h>

#include <string>

#include "../run_dir_fixture.h"
#include "core/records.h"
#include "platform/doslinux.h"

namespace {

using testutil::at;

class JdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::use_utc();
    reset_config();
    cfg.Publish_day = "Friday";
  }
  void TearDown() override { clock_release(); }
};

TEST_F(JdateTest, DayOfYear) {
  struct Case {
    int y, m, d, expect;
  };
  static const Case kCases[] = {
      {2024, 1, 1, 1},     {2024, 2, 29, 60},   {2024, 3, 1, 61},  {2023, 3, 1, 60},
      {2024, 12, 31, 366}, {2023, 12, 31, 365}, {2024, 3, 15, 75}, {2100, 3, 1, 61},
      {2024, 0, 5, 0},     {2024, 13, 5, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_EQ(day_of_year(c.y, c.m, c.d), c.expect);
  }
}

// Today's number, the coming publication day's and last week's, Friday
// publishing, over ordinary weeks and the turn of the year.
TEST_F(JdateTest, DayNumbers) {
  struct Case {
    int y, m, d;
    short today, coming, last_week;
  };
  static const Case kCases[] = {
      {2024, 3, 13, 73, 75, 68},    // Wednesday
      {2024, 3, 15, 75, 75, 68},    // Friday itself
      {2024, 3, 16, 76, 82, 75},    // Saturday: six days ahead
      {2025, 12, 30, 364, 2, 360},  // Tuesday: Friday 2 January 2026
      {2025, 12, 31, 365, 2, 360},
      {2024, 12, 28, 363, 3, 362},  // Saturday in a leap year: Friday 3 January 2025
      {2025, 1, 1, 1, 3, 362},      // last week's issue lies in leap 2024
      {2020, 1, 1, 1, 3, 361},      // ... in ordinary 2019
      {2024, 1, 2, 2, 5, 363},      // Friday 29 December 2023
      {2026, 1, 2, 2, 2, 360},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    clock_fix(at(c.y, c.m, c.d));
    EXPECT_EQ(getJDate(0), c.today);
    EXPECT_EQ(getJDate(1), c.coming);
    EXPECT_EQ(prev_week_number(), c.last_week);
  }
}

// Every day of four years: the coming number is the day of the year of the
// date fix_proc_date gives, and last week's is the number of the day seven
// before it, as the calendar counts.
TEST_F(JdateTest, NumbersAgreeWithTheCalendarEveryDay) {
  for (std::time_t t = at(2023, 1, 1); t < at(2027, 1, 1); t += 86400) {
    clock_fix(t);
    dosdate_t d;
    _dos_getdate(&d);
    SCOPED_TRACE(testing::Message() << d.year << "-" << int(d.month) << "-" << int(d.day));
    int offset = (5 - d.dayofweek + 7) % 7;
    std::tm pub{};
    std::time_t pt = t + offset * 86400;
    pub = *std::gmtime(&pt);
    std::tm prev{};
    std::time_t vt = pt - 7 * 86400;
    prev = *std::gmtime(&vt);
    EXPECT_EQ(getJDate(1), pub.tm_yday + 1);
    EXPECT_EQ(prev_week_number(), prev.tm_yday + 1);
    dosdate_t fixed = d;
    fix_proc_date(&fixed);
    EXPECT_EQ(fixed.day, pub.tm_mday);
    EXPECT_EQ(fixed.month, pub.tm_mon + 1);
    EXPECT_EQ(fixed.year, static_cast<uint32_t>(pub.tm_year + 1900));
  }
}

TEST_F(JdateTest, FixProcDate) {
  struct Case {
    int y, m, d, dow;
    int ey, em, ed;
  };
  static const Case kCases[] = {
      {2024, 2, 28, 3, 2024, 3, 1},  {2023, 2, 28, 2, 2023, 3, 3}, {2025, 12, 31, 3, 2026, 1, 2},
      {2024, 3, 15, 5, 2024, 3, 15}, {2024, 2, 26, 1, 2024, 3, 1}, {2023, 2, 26, 1, 2023, 3, 2},
      {2024, 3, 16, 6, 2024, 3, 22}, {2024, 4, 27, 6, 2024, 5, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    dosdate_t d;
    d.year = c.y;
    d.month = c.m;
    d.day = c.d;
    d.dayofweek = c.dow;
    fix_proc_date(&d);
    EXPECT_EQ(d.year, static_cast<uint32_t>(c.ey));
    EXPECT_EQ(d.month, c.em);
    EXPECT_EQ(d.day, c.ed);
    EXPECT_EQ(d.dayofweek, c.dow);
  }
}

TEST_F(JdateTest, PublishDayFromConfiguration) {
  clock_fix(at(2024, 3, 13));  // Wednesday
  cfg.Publish_day = "monday";
  EXPECT_EQ(publish_weekday(), 1);
  EXPECT_EQ(getJDate(1), 78);
  cfg.Publish_day = "Wednesday";
  EXPECT_EQ(getJDate(1), 73);
  cfg.Publish_day = "";
  EXPECT_EQ(publish_weekday(), 5);
}

TEST_F(JdateTest, IsProcDay) {
  clock_fix(at(2024, 3, 15));  // Friday
  for (int day = 0; day < 7; ++day) {
    SCOPED_TRACE(day);
    EXPECT_EQ(is_proc_day(day), day == 5 ? 0 : 1);
  }
}

// Which of two issues is the newer one, on the circle of the year's day
// numbers.
TEST_F(JdateTest, IssueOffset) {
  struct Case {
    int number, this_week, year;
    int offset;
  };
  static const Case kCases[] = {
      {75, 68, 2024, 7},   {68, 75, 2024, -7},    {75, 75, 2024, 0},      {5, 362, 2024, 9},
      {362, 5, 2025, -9},  {5, 361, 2023, 9},     {1, 366, 2024, 1},      {366, 1, 2025, -1},
      {365, 1, 2024, -1},  {251, 68, 2024, 183},  {252, 68, 2024, -181},  {190, 3, 2025, -179},
      {186, 3, 2025, 183}, {300, 120, 2024, 180}, {120, 300, 2024, -180},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.number << " against " << c.this_week << " of " << c.year);
    EXPECT_EQ(issue_offset(c.number, c.this_week, c.year), c.offset);
  }
  // By the clock: Wednesday 25 December 2024 makes issue 362 (Friday 27
  // December); next year's 005 is newer, this year's 348 older.
  clock_fix(at(2024, 12, 25));
  EXPECT_EQ(days_after_this_week(5), 9);
  EXPECT_EQ(days_after_this_week(348), -14);
  // Tuesday 30 December 2025 makes 002 of 2026: 2025's 360 is a week older.
  clock_fix(at(2025, 12, 30));
  EXPECT_EQ(days_after_this_week(360), -7);
  EXPECT_EQ(days_after_this_week(9), 7);
}

}  // namespace
