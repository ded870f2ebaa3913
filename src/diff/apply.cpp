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

#include "core/records.h"
#include "core/textstr.h"
#include "diff/crc2.h"
#include "files/atomicfile.h"
#include "files/file.h"
#include "files/filefind.h"
#include "files/received.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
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

// The results of apply_diff.
constexpr short kApplied = 0;
constexpr short kNotApplied = 1;
constexpr short kApplyFailed = 2;

// kNotRegular: only a link or another kind of file of the name was found;
// kUnreadable: a regular one that cannot be opened.
enum class DiffSearch { kFound, kNone, kNotRegular, kUnreadable };

// Looks for NAME.D?? in MailFiles, then in Uploads, its name matched
// without regard to case (Findiff) and kept as received. Only a regular file is
// taken (a symbolic link planted in a receiving directory is never followed);
// a directory that is not configured is not searched.
DiffSearch open_diff_file(const std::string& filename, std::string* path, TextLines* diff) {
  DiffSearch seen = DiffSearch::kNone;
  for (const std::string* dir : {&cfg.MailFiles, &cfg.Uploads}) {
    if (dir->empty()) {
      continue;
    }
    std::string name = *dir + filename;
    if (Findiff(name) != 0) {
      continue;
    }
    *path = name;
    if (!is_regular_file_nofollow(name)) {
      if (seen == DiffSearch::kNone) {
        seen = DiffSearch::kNotRegular;
      }
      continue;
    }
    if (diff->open(name)) {
      return DiffSearch::kFound;
    }
    seen = DiffSearch::kUnreadable;
  }
  return seen;
}

std::string issue_name(const std::string& dir, const std::string& filename, int day) {
  return strfmt("%s%s.%.3d", dir.c_str(), filename.c_str(), day);
}

// Returns true once the difference file is in BadFiles (or deleted, when
// there is none), under the configured spelling of the segment's name
// `filename` however it arrived; false, logged, when it stayed where it
// arrived.
bool move_to_badfiles(const std::string& diffname, const std::string& filename) {
  if (movefile_as(diffname, cfg.BadFiles, filed_name(diffname, filename)) != 0) {
    logtext(strfmt("Unable to move %s to %s", printable(diffname).c_str(), cfg.BadFiles.c_str()), 0,
            1);
    return false;
  }
  return true;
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

// Files a difference file that cannot be applied away: kNotApplied once it
// is in BadFiles, kApplyFailed when it stayed where it arrived.
short reject_diff(const std::string& diffname, const std::string& filename) {
  return move_to_badfiles(diffname, filename) ? kNotApplied : kApplyFailed;
}

// Reads line 1 to 4 and checks the two day numbers. Returns kApplied with
// `*stored` open, `*newday` set and `diff` positioned on line 2. Otherwise,
// logged: kNotApplied when they do not lead to a stored issue and a new
// name (the difference file is filed away), kApplyFailed when the stored
// issue is there but cannot be read or the difference file stays.
short open_issues(const std::string& filename, const std::string& diffname, TextLines* diff,
                  TextLines* stored, int* newday) {
  static const char* const kNoName = "Can not figure new segment name from diff file";
  std::string line;
  diff->next(&line);
  long line2 = diff->tell();
  int oldday = header_day_number(line);
  if (diff->error()) {
    logtext("Apply Diff Failed! ", 1, 1);
    return kApplyFailed;  // the member's file is not to blame for the disk
  }
  if (oldday < 0) {
    // A first line too short to hold a day number names no issue at all.
    logtext(kNoName, 5, 1);
    diff->close();
    return reject_diff(diffname, filename);
  }
  std::string storedname = issue_name(cfg.Master, filename, oldday);
  if (!stored->open(storedname)) {
    if (file_state(storedname) != FileState::kMissing) {
      // An issue this side cannot read is no fault of the member's: the
      // difference file stays, to be applied once it can be read.
      logtext(strfmt("Can not read segment <%s> to apply diff to", storedname.c_str()), 1, 1);
      return kApplyFailed;
    }
    logtext(strfmt("Can not find segment <%s> to apply diff to", storedname.c_str()), 5, 1);
    diff->close();
    return reject_diff(diffname, filename);
  }
  for (int i = 2; i <= 4; ++i) {
    diff->next(&line);
  }
  // The rebuilt issue must be one the processing run takes from Update.
  *newday = header_day_number(line);
  if (diff->error()) {
    logtext("Apply Diff Failed! ", 1, 1);
    return kApplyFailed;
  }
  if (*newday <= 0 || issue_day_number(strfmt("%.3d", *newday)) == 0) {
    logtext(kNoName, 5, 1);
    diff->close();
    stored->close();
    return reject_diff(diffname, filename);
  }
  diff->seek(line2);
  return kApplied;
}

void notify_crc_failure(short SFI) {
  if (cfg.mnotify[1].active == 'Y') {
    discard_netmail_text();
    netmail_text("\rFile not processed! \r\r---\r");
    send_netmail("Apply Diff Failed! CRC invalid!", SFI, 1);
  }
}

}  // namespace

short apply_diff(const std::string& filename, short SFI, const std::string& stage,
                 AppliedDiff* applied) {
  if (filename.find('.') != std::string::npos) {
    logtext("Can not apply Diff with explicit file name", 5, 1);
    return kNotApplied;
  }
  std::string diffname;
  TextLines diff;
  DiffSearch found = open_diff_file(filename, &diffname, &diff);
  if (found == DiffSearch::kNone) {
    return kNotApplied;
  }
  if (found != DiffSearch::kFound) {
    logtext(strfmt("No Diff to process for %s", printable(diffname).c_str()), 5, 1);
    // A regular file that cannot be opened waits where it arrived; a link
    // is never taken.
    return found == DiffSearch::kUnreadable ? kApplyFailed : kNotApplied;
  }

  TextLines stored;
  int newday = 0;
  short opened = open_issues(filename, diffname, &diff, &stored, &newday);
  if (opened != kApplied) {
    return opened;
  }

  // Declared before the file, so that the temporary file goes before its
  // directory does.
  StagingDir staging;
  AtomicFile file;
  if (!make_staging_dir(diffname, stage, &staging) ||
      !file.create(staging.path + kPathSep + kApplyTemp)) {
    diff.close();
    stored.close();
    logtext("Apply Diff Failed! ", 1, 1);
    return kApplyFailed;
  }
  std::string rebuilt = issue_name(staging.path + kPathSep, filename, newday);
  // On every failure below the temporary file goes with `file`.
  CrlfWriter out(&file);
  RunResult run = run_commands(&diff, &stored, &out);
  bool written = file.close();
  // A read error is the disk's fault, not the member's: the difference file
  // stays to be applied on a later run.
  bool read_ok = !diff.error() && !stored.error();
  diff.close();
  stored.close();
  if (!read_ok) {
    logtext("Apply Diff Failed! ", 1, 1);
    return kApplyFailed;
  }
  if (run == RunResult::kTruncated) {
    bool moved = move_to_badfiles(diffname, filename);
    logtext("Apply Diff Failed! ", 1, 1);
    if (moved) {
      logtext("Moved Diff to BadFiles ", 1, 1);
    }
    return moved ? kNotApplied : kApplyFailed;
  }
  if (!written) {
    // Nor is a full disk.
    logtext("Apply Diff Failed! ", 1, 1);
    return kApplyFailed;
  }

  std::string crcline;
  short crc = test_crc(file.temp_name(), &crcline);
  if (crc == 1) {
    bool moved = move_to_badfiles(diffname, filename);
    logtext("Apply Diff Failed! CRC invalid", 1, 1);
    if (moved) {
      logtext("Moved Diff to BadFiles ", 1, 1);
      // Told once it is filed: one that stayed is tried, and told, again.
      notify_crc_failure(SFI);
    }
    return moved ? kNotApplied : kApplyFailed;
  }
  // A rebuilt issue that cannot be read back or put under its name has not
  // been applied, whatever its CRC: the difference file stays.
  if (crc != 0 || !file.commit(rebuilt)) {
    logtext("Apply Diff Failed! ", 1, 1);
    return kApplyFailed;
  }
  // Neither the difference file nor the notice goes yet: the rebuilt issue
  // is taken in only once it has passed every test a plain issue passes.
  staging.keep = true;
  applied->diff = diffname;
  applied->rebuilt = rebuilt;
  return kApplied;
}
