// The test of all segments (-ALL, -STA, -ERR) with its notices, the
// statistics file, and the flag report every segment pass writes.
#pragma once

#include <string>
#include <string_view>

// Tests the coordinator's own data (entry 0) and every member segment, the
// issue waiting in Update in place of the stored one, without changing any
// file. Logs every problem; with STATS 'Y' writes the statistics file
// "<control file>.err"; with NOTIFY 'Y' sends every member a notice; with
// SELF active sends the coordinator the report on his own data. Returns 0
// no problem, 1 a line in error, 2 a segment missing, unreadable, or of the
// wrong type or number, 254 (a critical stop) when the statistics file
// asked for cannot be created or written; the old one is then kept.
short test_segment();

// Drops a statistics file being written (the old one stays) and forgets its
// name (program start).
void reset_stats();

// Writes the flag report of the line just checked (the result lists of
// checkflags) to the log at level 3, to the netmail body when `email` is 1
// or 'Y', and to the statistics file when `stats` is 'Y'. With `mail` set,
// the body lines are appended to it instead, each after a CR, for the
// caller to add to the body in one piece.
void logbadflags(int email, int stats, std::string* mail = nullptr);

// The statistics file of the control file `control_file`: its extension
// (from the last '.' of the name on) replaced by ".err", or ".err" added.
std::string stat_file_name(const std::string& control_file);

// Starts the statistics file `filename`: it is written under a temporary
// name beside it and replaces the old file only at close_stat_file. Returns
// 0, or 1 after logging "Could not open stats file !" at level 1.
short open_stat_file(const std::string& filename);

// Writes `info` and LF to the statistics file (nothing when none is open).
void stat_text(std::string_view info);

// Puts the complete statistics file in place. Returns 0 (also when none is
// open), 1 when any write or the replacing failed; the old file then stays.
short close_stat_file();
