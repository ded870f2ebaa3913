// The constant keyword tables and texts shared by the modules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/records.h"

extern const LINEPRMS SegmentType[];
extern const LINEPRMS FieldOneType[];
extern const LINEPRMS PVTDisposition[];
extern const LINEPRMS NotifyType[];
extern const LINEPRMS MFlagstype[];
extern const LINEPRMS WeekDays[];
extern const LINEPRMS Months[];  // indexed by month number 1..12; row 0 repeats January
// What a command-line switch does (the Type of its LinePrms row).
enum SwitchType : short {
  kSwitchProcess = 1,
  kSwitchTest = 2,
  kSwitchMerge = 3,
  kSwitchName = 4,
  kSwitchDisplay = 5,
  kSwitchForce = 6,
  kSwitchHelp = 7,
  kSwitchCompile = 8,
  kSwitchTestAll = 9,
  kSwitchStats = 10,
  kSwitchLast = 11,
  kSwitchErrors = 12,
  kSwitchLate = 13,
};
// The command-line switches; Type is a SwitchType.
extern const LINEPRMS LinePrms[];
extern const LINEPRMS CfilePrms[];  // the control-file statements; Type is the statement code

// Archiver names, ending with a null entry; the index is the archiver's slot.
extern const char* const compressor_name[];

// Texts of the exit levels 0 to 2.
extern const char* const errorlevelstr[];

// The program's own texts for system errors, numbered 0 to 41.
extern const char* const errnostr[];
constexpr int kErrnoStrCount = 42;

// Searches a keyword table: the first row whose Single equals the first
// characters of `input`, compared without regard to case over the length of
// Single. Returns that row's index, or the index of the end row (Type 99)
// when no row matches.
int find_lineprm(const LINEPRMS* table, std::string_view input);

// Compares the first strlen(word) characters of `input` with `word` without
// regard to case; true when they are equal (input must be at least as long).
bool prefix_matches(std::string_view input, std::string_view word);

// `text` with every control character (0x00 to 0x1F, line ends included,
// and 0x7F) replaced by '?'. Text taken from received files or received
// file names passes through it before it enters a log line or a message
// body, where a line end would split the line and a 0x01 would start a
// control line; callers quoting a received line leave its line end out.
std::string printable(std::string_view text);
// The same replacement made in place, in a string or in the `size` bytes
// at `text`.
void make_printable(std::string* text);
void make_printable(char* text, size_t size);

// The errnostr number of a system error number (errno); 41 ("Unknown") for
// an error that names none of the program's texts.
int errno_index(int sys_errno);

// The text shown for an errnostr number: the entry for 0..39, "<???>" for
// anything else.
const char* errno_text(int index);
// The text of the system error `sys_errno` in angle brackets, as the
// program's messages show it; "<???>" for one without a text of its own.
std::string error_in_brackets(int sys_errno);

// The help text of this build, line by line; an empty entry is an empty
// line. Ends with a null entry.
extern const char* const HelpText[];
