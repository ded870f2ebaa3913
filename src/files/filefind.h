// Finding day-numbered files: the newest issue of a name, the first
// difference file of a name, and the extension of a file name.
#pragma once

#include <string>
#include <string_view>

// The longest path a caller's name buffer holds (255 bytes with its
// terminator); the searches cut their result to it.
constexpr std::string::size_type kMaxPathChars = 254;

// The position of the '.' that starts the extension of `string` (its last
// '.'), or npos when there is none or a directory separator follows it.
// `dot` is not used; callers pass '.'.
std::string::size_type extchr(const std::string& string, int dot = '.');

// The decimal value of the leading digits of `text` (0 when it does not
// begin with a digit); values past 99999 are held at 100000.
int leading_number(const std::string& text);

// The day number of a day-numbered issue's extension (the text after the
// '.'): 1 to 366 when `ext` is exactly three digits of such a value, 0 for
// anything else ("75", "0075", "075x", "400"). The one rule of what is an
// issue: intake takes in only names it accepts, and FindMostCurr, with which
// the processing run finds them again, looks at no other name.
int issue_day_number(std::string_view ext);

// Replaces the extension of `FileName` with that of its newest day-numbered
// issue (issue_day_number), or ".000" when there is none. Returns 0.
short FindMostCurr(std::string& FileName);

// The issue of a configured name in one of the own directories (Master,
// Update): `dir` + `name`, the newest day-numbered one (FindMostCurr) when
// the name has no extension.
std::string own_issue(const std::string& dir, const std::string& name);

// The search for a received difference file (MailFiles, Uploads): makes
// `FileName` the path of the first NAME.D* file the directory lists, its
// name matched without regard to case and kept as received (of several
// spellings of that name the newest, see received_spelling; one left where
// it arrived this run is passed by). Returns 0 when one was found, 1 when
// none was (the name is then left without an extension).
short Findiff(std::string& FileName);
