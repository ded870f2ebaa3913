// Difference application: rebuilds a member's new issue from the issue
// stored in Master and the difference file the member sent.
//
// The difference file, as read here (lines end with LF or CR LF):
//   line 1   the header line of the issue it applies to
//   line 2   "D<n>"  drop the header block of that issue (its first line and
//                    the ";A" lines right after it)
//   line 3   "A<m>"  add the next m lines: the new issue's ";A" block
//   line 4   the first of them, the new issue's header line
//   ...      body commands, each on its own line:
//            "A<n>" add the n lines that follow in the difference file
//            "C<n>" copy the next n lines of the stored issue
//            "D<n>" skip the next n lines of the stored issue
//            a line that begins with any other character is ignored
// A header line ends with the three-digit day number, " : " and the five-
// digit CRC, so its day number begins 11 characters before the end of its
// text. Carried out in order from line 2 on, against the stored issue from its
// first line on, the commands give the new issue without its 0x1A mark.
#include "diff/apply.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "core/textstr.h"
#include "diff/crc2.h"
#include "files/atomicfile.h"
#include "files/file.h"
#include "files/filefind.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

// ---- Text lines ----------------------------------------------------------------

bool TextLines::open(const std::string& name) {
  ended_ = false;
  return in_.open(name);
}

bool TextLines::next(std::string* line) {
  if (ended_ || !in_.read(line)) {
    line->clear();
    return false;
  }
  std::string::size_type mark = line->find('\x1a');
  if (mark != std::string::npos) {
    ended_ = true;
    line->erase(mark);
  }
  return !line->empty();
}

bool TextLines::seek(long pos) {
  if (!in_.seek(pos)) {
    return false;
  }
  ended_ = false;
  return true;
}

void CrlfWriter::write(std::string_view text) {
  std::string buf;
  buf.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\n' && last_ != '\r') {
      buf.push_back('\r');
    }
    buf.push_back(c);
    last_ = c;
  }
  file_->write(buf);
}

std::string_view line_text(std::string_view line) {
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
  }
  return line;
}

int header_day_number(std::string_view line) {
  std::string_view text = line_text(line);
  if (text.size() < 11) {
    return -1;
  }
  return leading_number(std::string(text.substr(text.size() - 11)));
}

DiffCommand parse_diff_command(std::string_view line) {
  DiffCommand cmd;
  if (line.empty() || (line[0] != 'A' && line[0] != 'C' && line[0] != 'D')) {
    return cmd;
  }
  cmd.op = line[0];
  // The count is read the way a C-library number conversion reads it: blanks,
  // an optional sign, digits. A negative count covers no line, and a count
  // past the 32-bit range is held at its top (it then runs into the end of
  // one of the files, which fails the application).
  size_t i = 1;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
    ++i;
  }
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  int64_t n = 0;
  constexpr int64_t kTop = std::numeric_limits<int32_t>::max();
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
    n = n * 10 + (line[i] - '0');
    if (n > kTop) {
      n = kTop;
    }
    ++i;
  }
  cmd.count = negative ? 0 : static_cast<int32_t>(n);
  return cmd;
}

// ---- apply_diff ------------------------------------------------------------

namespace {

// The rebuilt issue is written under this name in the staging directory and
// renamed to its own name only once it is complete and has passed its CRC
// test. The name matches no segment's NAME.* search.
constexpr const char* kApplyTemp = "tvapply.tmp";

// The staging directory of one application, removed again unless the
// rebuilt issue was left in it for the caller.
struct StagingDir {
  std::string path;
  bool keep = false;
  ~StagingDir() {
    if (!path.empty() && !keep) {
      remove_tree(path);
    }
  }
};

// Makes the staging directory `name` afresh beside `diffname` (one an
// earlier, killed run left is removed first). False when it cannot be made.
bool make_staging_dir(const std::string& diffname, const std::string& name, StagingDir* dir) {
  std::string path = temp_beside(diffname, name);
  if (is_directory_nofollow(path)) {
    remove_tree(path);
  }
  if (make_directory(path) != 0) {
    return false;
  }
  dir->path = path;
  return true;
}

std::string issue_name(const std::string& dir, const std::string& filename, int day) {
  return strfmt("%s%s.%.3d", dir.c_str(), filename.c_str(), day);
}

enum class RunResult { kDone, kTruncated };

// Carries out the commands of `diff` (positioned on line 2) against `stored`
// (positioned on its first line) into `out`. kTruncated when the difference
// file ends inside an A run or the stored issue inside a C or D run.
RunResult run_commands(TextLines* diff, TextLines* stored, CrlfWriter* out) {
  std::string line;
  std::string piece;
  while (diff->next(&line)) {
    DiffCommand cmd = parse_diff_command(line);
    for (int32_t k = 0; k < cmd.count; ++k) {
      if (cmd.op == 'A') {
        if (!diff->next(&piece)) {
          return RunResult::kTruncated;
        }
        out->write(piece);
      } else {
        if (!stored->next(&piece)) {
          return RunResult::kTruncated;
        }
        if (cmd.op == 'C') {
          out->write(piece);
        }
      }
    }
  }
  return RunResult::kDone;
}

// Reads line 1 to 4 and checks the two day numbers. Returns kApplied with
// `*stored` open, `*newday` set and `diff` positioned on line 2. Otherwise,
// logged: kNotApplicable when they do not lead to a stored issue and a new
// name (both files are closed then), kFailed when the stored issue is there
// but cannot be read or the difference file cannot be read.
ApplyOutcome open_issues(const std::string& store, const std::string& filename, TextLines* diff,
                         TextLines* stored, int* newday) {
  static const char* const kNoName = "Can not figure new segment name from diff file";
  std::string line;
  diff->next(&line);
  long line2 = diff->tell();
  int oldday = header_day_number(line);
  if (diff->error()) {
    logtext("Apply Diff Failed! ", 1, 1);
    return ApplyOutcome::kFailed;  // the member's file is not to blame for the disk
  }
  if (oldday < 0) {
    // A first line too short to hold a day number names no issue at all.
    logtext(kNoName, 5, 1);
    diff->close();
    return ApplyOutcome::kNotApplicable;
  }
  std::string storedname = issue_name(store, filename, oldday);
  if (!stored->open(storedname)) {
    if (file_state(storedname) != FileState::kMissing) {
      // An issue this side cannot read is no fault of the member's: the
      // difference file stays, to be applied once it can be read.
      logtext(strfmt("Can not read segment <%s> to apply diff to", storedname.c_str()), 1, 1);
      return ApplyOutcome::kFailed;
    }
    logtext(strfmt("Can not find segment <%s> to apply diff to", storedname.c_str()), 5, 1);
    diff->close();
    return ApplyOutcome::kNotApplicable;
  }
  for (int i = 2; i <= 4; ++i) {
    diff->next(&line);
  }
  // The rebuilt issue must be one the processing run takes from Update.
  *newday = header_day_number(line);
  if (diff->error()) {
    logtext("Apply Diff Failed! ", 1, 1);
    return ApplyOutcome::kFailed;
  }
  if (*newday <= 0 || issue_day_number(strfmt("%.3d", *newday)) == 0) {
    logtext(kNoName, 5, 1);
    diff->close();
    stored->close();
    return ApplyOutcome::kNotApplicable;
  }
  diff->seek(line2);
  return ApplyOutcome::kApplied;
}

// Carries out the commands into `file`, a new file in the staging
// directory, and tests what they give. Closes both inputs.
ApplyOutcome rebuild(TextLines* diff, TextLines* stored, AtomicFile* file) {
  CrlfWriter out(file);
  RunResult run = run_commands(diff, stored, &out);
  bool written = file->close();
  // A read error is the disk's fault, not the member's: the difference file
  // stays to be applied on a later run.
  bool read_ok = !diff->error() && !stored->error();
  diff->close();
  stored->close();
  if (!read_ok) {
    logtext("Apply Diff Failed! ", 1, 1);
    return ApplyOutcome::kFailed;
  }
  if (run == RunResult::kTruncated) {
    return ApplyOutcome::kTruncated;
  }
  if (!written) {
    // Nor is a full disk.
    logtext("Apply Diff Failed! ", 1, 1);
    return ApplyOutcome::kFailed;
  }
  std::string crcline;
  short crc = test_crc(file->temp_name(), &crcline);
  if (crc == 1) {
    return ApplyOutcome::kCrcInvalid;
  }
  if (crc != 0) {
    logtext("Apply Diff Failed! ", 1, 1);
    return ApplyOutcome::kFailed;
  }
  return ApplyOutcome::kApplied;
}

}  // namespace

ApplyOutcome apply_diff(const ApplyRequest& req, std::string* rebuilt) {
  TextLines* diff = req.diff;
  TextLines stored;
  int newday = 0;
  ApplyOutcome opened = open_issues(req.store, req.segment, diff, &stored, &newday);
  if (opened != ApplyOutcome::kApplied) {
    return opened;
  }
  // Declared before the file, so that the temporary file goes before its
  // directory does.
  StagingDir staging;
  AtomicFile file;
  if (!make_staging_dir(req.diffname, req.stage, &staging) ||
      !file.create(staging.path + kPathSep + kApplyTemp)) {
    diff->close();
    stored.close();
    logtext("Apply Diff Failed! ", 1, 1);
    return ApplyOutcome::kFailed;
  }
  // On every failure below the temporary file goes with `file`.
  ApplyOutcome result = rebuild(diff, &stored, &file);
  if (result != ApplyOutcome::kApplied) {
    return result;
  }
  // A rebuilt issue that cannot be put under its name has not been applied,
  // whatever its CRC: the difference file stays.
  std::string name = issue_name(staging.path + kPathSep, req.segment, newday);
  if (!file.commit(name)) {
    logtext("Apply Diff Failed! ", 1, 1);
    return ApplyOutcome::kFailed;
  }
  staging.keep = true;
  *rebuilt = name;
  return ApplyOutcome::kApplied;
}
