// The nodelist line reader and checker shared by the three segment passes
// (compilation, intake, test of all segments).
//
// A nodelist line is
//   keyword,number,name,place,sysop,phone,baud,flag,flag,...
// with an empty keyword for a plain node, or Zone, Region, Host, Hub, Pvt,
// Hold, Down. A Zone, Region or Host line opens a zone, region or net that
// the following lines belong to. Lines beginning with ';' are comments.
//
// Each pass reads its files line by line and, for every line its skip test
// lets through: (compilation only: kill_spaces) ExtractInfo; when that
// found a number field, check_line; then it acts on the verdict.
//
// The line state below is process-wide and serves one pass at a time. The
// position in the hierarchy (curnode, curhost, curhostype, curseg) and the
// remembered coordinator phones carry over from file to file and from pass
// to pass; only the duplicate table and proc_type start afresh per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/linereader.h"
#include "platform/doslinux.h"
#include "segment/nodetable.h"

// Characters read into the line buffer per line (a buffer of 512 bytes).
constexpr size_t kLineLimit = 511;
// Buffer sizes, terminator included: the flags field, the remembered phones
// and the problem text.
constexpr size_t kFlagsLen = 255;
constexpr size_t kPhoneLen = 80;
constexpr size_t kErrorComntLen = 256;
// Slots of the duplicate table.
constexpr int kNodeSlots = kDuplicateKeySlots;
// A compiled line longer than this (line end included) is an error.
constexpr size_t kMaxCompiledLine = 159;

// The issue being compiled as the line splitter and the info files write
// into it (put_output), while the compilation pass has it open.
struct CompileOutput {
  std::FILE* outfilep = nullptr;  // null while no issue is open
  // Writes what the compilation holds back for the same stream; runs
  // before put_output writes, so the bytes reach the file in order.
  std::function<void()> before_write;
};

// The current line, its fields and where it stands.
struct LineState {
  // The line as read, line end included. Splitting leaves it whole.
  std::string str;

  // The fields of the last line split, as views into `str` (a phone the
  // compilation puts in views the remembered phone instead): valid until
  // the next line is read into `str`. An absent field is empty, so a line
  // with fewer than seven fields is checked as if the rest were empty; a
  // line that does not split leaves them all empty.
  std::string_view Fieldone;  // the keyword; empty for a line beginning with ','
  std::string_view Fieldtwo;  // the number
  std::string_view bbs_name;
  std::string_view location;
  std::string_view sysop_name;
  std::string_view phone_number;
  std::string_view baud_rate;
  std::string flags;  // every field after the baud rate, each behind ','

  short curnode = 0;     // number field of the line; 0 after Zone/Region/Host
  short curhost = 0;     // net part of the duplicate key
  short curhostype = 0;  // SegmentType row of the last Hub/Host/Region/Zone line
  short proc_type = 0;   // SegmentType row of the file, from its first data line
  short curseg = 0;      // number of the file, from its first data line

  // Coordinator phones remembered for the private-node replacement; at most
  // 79 characters each.
  std::string zone_phone;
  std::string region_phone;
  std::string host_phone;
  std::string hub_phone;

  // The duplicate table of the current file.
  NodeTable nodes;
  // The control-file line of every line written to "data.tmp", in order.
  std::vector<short> data_lines;
  // Where ExtractInfo writes the separator lines.
  CompileOutput output;
  // Kept from line to line, so that the thousands of lines of a zone's run
  // allocate nothing: the problem text and the line kill_spaces builds.
  std::string problem;
  std::string spaced;
};

// The one line state of the process: everything the line checker and the
// segment passes keep from line to line.
extern LineState lstate;

// Writes `bytes` to lstate.output (after what its before_write holds back)
// and carries the output's CRC over them (carry_output_crc); nothing when
// no output is open.
void put_output(std::string_view bytes);

// The pass a line is checked for.
enum class LinePass { kCompile, kIntake, kTestRun };

// What a line tells about the whole file.
enum class FileVerdict { kNone, kWrongType, kWrongNumber };

// The outcome of check_line for one line.
struct LineCheck {
  std::string errorcomnt;  // the problem texts, at most 255 characters
  short errcnt = 0;        // problems that make the line an error
  short flgerr = 0;        // 1 when the flags check found something
  FileVerdict verdict = FileVerdict::kNone;

  bool in_error() const { return errcnt > 0; }
  bool warnings_only() const { return errcnt == 0 && !errorcomnt.empty(); }
};

// Puts the line state (the duplicate table, the DATA line numbers and the
// compilation output included) back to its program-start value.
void reset_line_state();

// Reads the next line of `in` (a LineReader made with kLineLimit, so the rest
// of a longer line is read as the next line) into lstate.str. A line is taken
// up to its first NUL byte, as a text buffer holds it. Returns false at end
// of file.
bool read_node_line(LineReader& in);

// True when the pass's skip test drops lstate.str before any check: a first
// character ';', NUL (nothing read) or 0x1A, and for the compilation pass
// also LF.
bool is_skipped_line(LinePass pass);

// Cleans lstate.str in place (compilation pass only): a space next to a
// comma or before another space goes, any other space becomes '_', and a
// byte of 0x80 or above becomes '?'.
void kill_spaces();

// Splits lstate.str into the fields, updates the hierarchy state and the
// remembered phones, and writes the ";" separator line into lstate.output where
// one belongs. Returns 0 when the line has a number field; 1 when it has none
// (a bare line end, a line of commas, a lone keyword): such a line is to be
// skipped like a blank one, and nothing of the state has changed.
short ExtractInfo();

// Marks every slot of the duplicate table free.
void clear_nodes_list();

// 1 when node `current` of the current net (own zone MAKEZONE, curhost) is in
// the duplicate table already, 0 otherwise (it is then recorded, while the
// table has free slots). The first call after clear_nodes_list also fixes
// proc_type and curseg from the current line.
short is_node_there(short current);

// The number of dash-separated parts of the phone field (a '-' in the first
// position does not count); MinPhone for an exempt Pvt, Down or Hold line
// with "-Unpublished-"; 0 when the line has no phone field.
short checkphone();

// 0 when the baud field's value is in the bauds list, 1 otherwise.
short checkbaud();

// The per-line rule set, for the line ExtractInfo has just split, in the
// given pass and for segfile entry `entry`. Logs the two lines of a wrong
// type or wrong number itself (level 0). In the compilation pass it may
// replace phone_number and Fieldone of an allowed private node.
LineCheck check_line(LinePass pass, short entry);

// Logs the verdict wrong type (level 0, with the date): "Error Segment file
// not correct type", then `detail`, the line that tells why.
void log_wrong_type(const std::string& detail);

// "%s,%s,%s,%s,%s,%s,%s%s": the seven fields joined by ',' and then
// `flagfield` (lstate.flags, or the corrected flags).
std::string line_text(const std::string& flagfield);
// The same text appended to `*s`.
void append_line_text(std::string* s, const std::string& flagfield);
// The size of that text, and the text itself written at `out` (which has
// room for line_text_size bytes); returns the end of what was written.
size_t line_text_size(const std::string& flagfield);
char* put_line_text(char* out, const std::string& flagfield);
// lstate.str when it is that text followed by CR LF, as the compilation
// writes the line (the fields standing in it in order, `flagfield` as it
// follows them); empty otherwise.
std::string_view line_as_read(const std::string& flagfield);

// The full name of a SegmentType row; "Unknown" outside the table.
const char* segment_type_name(int type);

// The full type name of a segfile entry's level ("Hub", "Network", ...).
const char* entry_type_name(short entry);

// The number a segfile entry is known by: its Net for the levels above Hub,
// its Node for Node and Hub.
short entry_number(short entry);

// ---- Control-file lines of "data.tmp" ---------------------------------------
//
// The control-file reader writes the DATA block into "data.tmp", behind a
// ";" head line, skipping comment and blank lines. It calls note_data_line
// once for every line it writes there, the head line included (with 0), so
// that a problem in the coordinator's own data is reported with the
// control-file line it really stands on.

// Forgets the recorded lines (at the start of the control-file reading).
void clear_data_lines();
// Records that the next line of "data.tmp" came from control-file line
// `ctl_line` (0 for the head line).
void note_data_line(short ctl_line);
// The control-file line of line `data_line` (1-based) of "data.tmp". When
// that line was not recorded: `data_line` + Dlineoff.
short data_line_number(short data_line);
