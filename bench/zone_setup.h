// The set-up of a zone coordinator that the zone benchmark runs tolvar on.
//
// Zone 2 is made of Region segments 20, 21, ... (files REG20, REG21, ...),
// each a header line and then the Region line followed by nets of 32 lines:
// a Host line, three Hub lines (nodes 100, 200, 300) and the nodes below
// them. Every line has several flags; one line in five also has one flag
// that the rules of examples/flags.ctl warn about (a wrong case, an obsolete
// or unknown flag, a redundant or repeated one). The second week changes
// about one line in fifty (phone and flags). Every segment is stamped with
// its CRC and ends in CR LF lines and the byte 0x1A, as members send them.
#pragma once

#include <string>

// The size of one generated zone.
struct ZoneSize {
  const char* label;      // the name of its folder, e.g. "zone-41k"
  int segments;           // Region segments
  int lines_per_segment;  // lines of each segment file, its header included
  long lines() const { return static_cast<long>(segments) * lines_per_segment; }
};

// The day numbers the generated issues carry: this week's is the coming
// publication day's, last week's the one the program diffs against.
struct IssueDays {
  int now = 0;
  int last = 0;
};

// The day numbers, from the program's own day-number functions for the
// publication day the control file names.
IssueDays issue_days();

// What the generator wrote.
struct ZoneCounts {
  long lines = 0;         // lines of this week's segments, headers included
  long changed = 0;       // lines that differ from last week's
  long warned_lines = 0;  // lines of this week's that carry a warned flag
};

// The name of segment `i` (0-based) without extension, e.g. "REG20".
std::string segment_name(int i);

// The control file of the zone coordinator for `size`; with `outdiff` it
// also asks for the difference file ZDIFF2.
std::string zone_control_file(const ZoneSize& size, bool outdiff);

// Writes the coordinator's directory `base`: tolvar.ctl, compress.ctl and
// flags.ctl copied from `examples`, the texts and last week's issues in
// master/ (dated eight days ago) and the empty working directories; and
// this week's issues into the directory `fresh`. Both must exist. Returns
// false, with `*why` set, when a file cannot be written.
bool write_zone(const std::string& base, const std::string& fresh, const std::string& examples,
                const ZoneSize& size, const IssueDays& days, ZoneCounts* counts, std::string* why);

// Writes `issue` (a compiled issue of this week) as `last`, last week's
// issue: its header names the publication day seven days before and its
// day number; the rest, and so its CRC, stays as it is.
bool write_last_week_issue(const std::string& issue, const std::string& last, const IssueDays& days,
                           std::string* why);

// Sets the modification time of `path` to `days_ago` days before now.
bool set_age(const std::string& path, double days_ago);
