// Rebuilding nodelist files from parts: a member's new issue from the issue
// stored in Master and a received difference file (apply_diff), and a copy of
// the full nodelist with the coordinator's own part replaced by the newly
// compiled segment (merge_list).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/tempfiles.h"
#include "files/atomicfile.h"
#include "files/linereader.h"

// ---- The two operations ------------------------------------------------------

class TextLines;

// What an application gave. Every outcome but kApplied leaves the
// difference file where it is and the staging directory gone.
enum class ApplyOutcome {
  kApplied,        // the new issue was rebuilt and passed its CRC test
  kNotApplicable,  // logged: its header names no stored issue or no new day
  kTruncated,      // the difference file or the stored issue ended too soon
  kCrcInvalid,     // the rebuilt issue failed its CRC test
  kFailed,         // logged: a fault of this side (a file could not be read
                   // or written); the difference file is not to blame
};

// What one application works on.
struct ApplyRequest {
  TextLines* diff = nullptr;  // the difference file, open on its first line
  std::string diffname;       // its path
  std::string store;          // the directory of the stored issues (Master)
  std::string segment;        // the segment's base name, without extension
  std::string stage;          // the staging directory's name, made beside diffname
};

// Rebuilds the new issue of `req.segment` from the difference file and the
// issue in `req.store` its header names. The rebuilt issue is put under its
// own name (NAME.nnn) into the directory `req.stage`, made afresh beside the
// difference file, and `*rebuilt` names it, when it passes its CRC test
// (kApplied). It only rebuilds: filing the difference file and telling the
// member are the caller's. Closes the difference file.
ApplyOutcome apply_diff(const ApplyRequest& req, std::string* rebuilt);

// Writes the merged nodelist: a copy of the nodelist `filename` whose part for
// the own segment (MAKETYPE, MAKENUMBER, MAKENET, MAKENODE) is replaced by
// the lines of OutFile, stamped with its CRC and ended with 0x1A. `filename`
// becomes the merged nodelist's name (its extension's first three characters
// made "999"). Returns 0 when it was written, 1 when nothing was.
short merge_list(std::string& filename);

// Turns the configured merge nodelist into the file to merge: a name without
// extension, or with one that begins with a digit (a day number), becomes its
// newest issue (FindMostCurr); a name with any other extension (NODELIST.TXT)
// is the file itself and stays as given.
void resolve_merge_path(std::string& path);

// The name the merged nodelist is written under, in its directory, until it
// is complete; one left there by a killed run is a leftover.
constexpr const char* kMergeTemp = "tvmerge.tmp";
constexpr TempFile kMergeTempFiles[] = {{TempPlace::kMergeDir, kMergeTemp}};

// ---- Pieces shared by the two operations and their tests --------------------

// The longest line piece the readers hand out: a longer line is read as
// several lines, as a 512-byte line buffer would.
constexpr size_t kTextLineLimit = 511;

// A nodelist file read as text, line by line (pieces of the shared line
// reader): a line ends with LF (and a CR just before it) and keeps its line
// end; reading ends at the end-of-file byte 0x1A or at the physical end of
// the file.
class TextLines {
 public:
  TextLines() : in_(kTextLineLimit) {}

  // Opens `name` for reading; false when it cannot be opened.
  bool open(const std::string& name);
  void close() { in_.close(); }
  bool is_open() const { return in_.is_open(); }
  // The next line into `*line`; false, with `*line` empty, at the end.
  bool next(std::string* line);
  // The read position, and a return to one taken before.
  long tell() const { return in_.tell(); }
  bool seek(long pos);
  // True once reading the file failed: its end was then not its real end.
  bool error() const { return in_.error(); }

 private:
  LineReader in_;
  bool ended_ = false;  // the 0x1A mark was met
};

// Writes the lines of a nodelist into `file` with every line end as CR LF,
// the line end of nodelist files whatever the line ends of the lines given.
// Failures are remembered by `file`, which must outlive the writer.
class CrlfWriter {
 public:
  explicit CrlfWriter(AtomicFile* file) : file_(file) {}

  // Writes `text`, turning each LF not preceded by CR into CR LF.
  void write(std::string_view text);

 private:
  AtomicFile* file_;
  char last_ = 0;  // the last byte written, so a CR LF split across two writes stays one
};

// `line` without its line end (LF, or CR LF).
std::string_view line_text(std::string_view line);

// The day number of a header line: the decimal number that begins 11
// characters before the end of the line's text (" nnn : ccccc" ends every
// header), 0 when no digit stands there, -1 when the text is too short to
// hold it. Values past 99999 read as 100000.
int header_day_number(std::string_view line);

// One line of a difference file taken as a command.
struct DiffCommand {
  char op = 0;        // 'A', 'C', 'D', or 0 for a line that is no command
  int32_t count = 0;  // the number after the letter; 0 when none or negative
};
DiffCommand parse_diff_command(std::string_view line);

// True when `line` begins with `key`, compared without regard to case, and,
// when the key ends in a digit, the line does not go on with another digit
// there: "Host,50" finds the line of net 50, never that of net 501 or 5020.
bool merge_key_matches(std::string_view line, std::string_view key);

// The merged nodelist's name for `nodelist`: the first three characters of
// its extension replaced by "999" (NODELIST.045 gives NODELIST.999). Empty
// when `nodelist` has no extension.
std::string merged_list_name(const std::string& nodelist);
