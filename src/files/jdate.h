// Day numbers: the day of the year that names and heads every issue, the
// coming publication day and the weekday test of the PROCESS statement.
#pragma once

#include "platform/doslinux.h"

// A year divisible by 4 is a leap year; no other rule applies.
bool is_leap_year(int year);
// 366 for a leap year, else 365.
int days_in_year(int year);
// Days of `month` (1..12) in `year`; 0 for a month outside 1..12.
int days_in_month(int year, int month);
// The day of the year (1..366) of a date from the month table, the leap
// year judged by `year`; 0 when `month` is outside 1..12.
int day_of_year(int year, int month, int day);

// The weekday number (0 Sunday .. 6 Saturday) of Publish_day, compared with
// the WeekDays names without regard to case; Friday (5) when it names none.
int publish_weekday();

// With `type` 1 the day number of the coming publication day (today when
// today is the publication day), otherwise today's day number.
short getJDate(short type);
// 0 when today's weekday (0 Sunday .. 6 Saturday) equals `file_day`, else 1.
short is_proc_day(int file_day);
// Moves `*date` forward to the coming publication day on or after it;
// `dayofweek` keeps the weekday of the date passed in.
void fix_proc_date(dosdate_t* date);
// The day number of last week's issue: seven days before the coming
// publication day, counted in the year that issue falls in.
short prev_week_number();

// The days from this week's issue `this_week` (the coming publication day,
// which lies in `year`) to the issue numbered `number` (both 1..366):
// positive for a newer issue, negative for an older one. Day numbers start
// again at each new year, so they are read on the circle of the year: a
// number more than half a year (183 days) ahead is last year's, one more
// than half a year back is next year's (005 is 9 days after 362 of 2024).
int issue_offset(int number, int this_week, int year);
// issue_offset of `number` against this week's issue by the clock.
int days_after_this_week(int number);
