// Writing a difference file.
//
// A difference file is binary and holds, in order:
//   1. the first line of the previous issue, byte for byte with its line end
//      (it names the issue the file applies to);
//   2. "D<n>\r\n", n the lines of the previous issue's header block: its
//      first line and the lines right after it that begin with ";A" (either
//      case); then "A<m>\r\n", m the lines at the start of the new issue that
//      begin with ";A" (0 when it begins with none), and those m lines;
//   3. body commands, each on a line of its own ending in CR LF:
//        "D<n>"  skip the next n lines of the previous issue
//        "C<n>"  copy the next n lines of the previous issue
//        "A<n>"  add the n lines that follow the command, byte for byte as in
//                the new issue.
//      Runs are written whole: no two body commands of one kind follow each
//      other, and each count is the true number of lines.
// A line is a piece of at most 511 bytes (diffmatch.h). Applied in order from
// the start of the previous issue, the commands after the first line rebuild
// the new issue up to, not including, its end-of-file mark. The file itself
// has no end-of-file mark and no trailer.
#include "diff/diff.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "core/records.h"
#include "core/textstr.h"
#include "diff/crc2.h"
#include "diff/diffmatch.h"
#include "files/atomicfile.h"
#include "files/file.h"
#include "files/jdate.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

void log_line(const std::string& text) {
  logtext(text, 1, 1);
}

void log_failure(const std::string& why) {
  log_line("Can not produce diff file ");
  log_line(why);
}

bool begins_with_a(std::string_view line) {
  return line.size() >= 2 && line[0] == ';' && (line[1] == 'A' || line[1] == 'a');
}

// The outcome of the CRC test of one issue, logged when it cannot be used.
bool usable_by_result(const std::string& path, short result, const std::string& crcline) {
  if (result == 1) {
    log_failure(strfmt("CRC error file %s", path.c_str()));
    log_line(crcline);
    return false;
  }
  if (result == 2) {
    // errno still holds the failed open's reason: a file that is there but
    // cannot be opened (held by another program, not permitted) says why.
    int err = errno;
    if (err != 0 && err != ENOENT && path_exists(path)) {
      log_failure(strfmt("Can not read file %s %s", path.c_str(), error_in_brackets(err).c_str()));
    } else {
      log_failure(strfmt("file %s not found", path.c_str()));
    }
    return false;
  }
  return true;
}

// Runs the CRC test of one issue and logs why it cannot be used.
bool issue_usable(const std::string& path) {
  std::string crcline;
  errno = 0;
  short result = test_crc(path, &crcline);
  return usable_by_result(path, result, crcline);
}

// Opens both issues, the new one tested against its CRC first. False when a
// log line says why no difference file is made.
bool open_issues(DiffIssues& issues, const std::string& prev, long prev_size, long new_size) {
  if (!issue_usable(cfg.OutFile)) {
    return false;
  }
  if (!issues.open_old(prev, prev_size)) {
    log_line("Can not produce diff file - Days > 7");
    return false;
  }
  if (!issues.open_new(cfg.OutFile, new_size)) {
    log_failure(issues.error() ? strfmt("Can not read file %s", cfg.OutFile.c_str())
                               : strfmt("file %s not found", cfg.OutFile.c_str()));
    return false;
  }
  return true;
}

// "<kind><count>\r\n", the count in decimal as "%d" writes it.
void put_command(AtomicFile* out, char kind, int32_t count) {
  char text[16];
  char* end = text + sizeof text;
  char* p = end;
  *--p = '\n';
  *--p = '\r';
  // Counted as unsigned so that the most negative count has its digits too.
  uint32_t v = count < 0 ? 0u - static_cast<uint32_t>(count) : static_cast<uint32_t>(count);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (count < 0) {
    *--p = '-';
  }
  *--p = kind;
  out->write(std::string_view(p, static_cast<size_t>(end - p)));
}

// The run counters and the commands they turn into.
struct Runs {
  int32_t del = 0;
  int32_t copy = 0;
  int32_t add = 0;
  AtomicFile* out = nullptr;

  void flush_del() {
    if (del > 0) {
      put_command(out, 'D', del);
      del = 0;
    }
  }
  void flush_copy() {
    if (copy > 0) {
      put_command(out, 'C', copy);
      copy = 0;
    }
  }
};

// The previous issue's first line and header block, and the new issue's ";A"
// block. Leaves the previous issue on its first line after the block and the
// new issue on its first line after its ";A" lines.
void write_header_block(DiffIssues& issues, Runs& runs) {
  runs.out->write(issues.old_line());
  runs.del = 1;
  while (!issues.old_exhausted()) {
    long at = issues.old_tell();
    if (!begins_with_a(issues.old_line())) {
      issues.old_seek(at);
      break;
    }
    ++runs.del;
  }
  issues.new_mark();
  while (!issues.new_exhausted() && begins_with_a(issues.new_line())) {
    ++runs.add;
  }
  issues.new_back_to_mark();
  put_command(runs.out, 'D', runs.del);
  put_command(runs.out, 'A', runs.add);
  for (int32_t i = 0; i < runs.add && !issues.new_exhausted(); ++i) {
    runs.out->write(issues.new_line());
  }
  runs.del = 0;
  runs.add = 0;
}

// The body commands. The loop ends when both issues are exhausted, the one
// case in which find_match gives 0 with both lines empty.
void write_body(DiffIssues& issues, Runs& runs) {
  for (;;) {
    long p = issues.old_tell();
    long m = issues.find_match();
    if (issues.error()) {
      return;
    }
    if (m == 0) {
      runs.flush_del();
      if (issues.oldstr.empty() && issues.newstr.empty()) {
        break;
      }
      ++runs.copy;
    } else if (m < 0) {
      runs.flush_copy();
      ++runs.del;
    } else {
      runs.flush_copy();
      runs.flush_del();
      put_command(runs.out, 'A', static_cast<int32_t>(m));
      for (long i = 0; i < m; ++i) {
        runs.out->write(issues.new_line());
      }
      // The same old line is looked for again; it now matches at once.
      issues.old_seek(p);
    }
  }
  runs.flush_copy();
}

// Every command of the difference file, written into `out`.
void write_commands(DiffIssues& issues, AtomicFile* out) {
  Runs runs;
  runs.out = out;
  write_header_block(issues, runs);
  write_body(issues, runs);
}

}  // namespace

std::string prev_issue_name(const std::string& outfile) {
  std::string drive, dir, name, ext;
  _splitpath(outfile, &drive, &dir, &name, &ext);
  int d = 0;
  for (size_t i = 1; i < ext.size() && ext[i] >= '0' && ext[i] <= '9' && d < 10000; ++i) {
    d = d * 10 + (ext[i] - '0');
  }
  // This week's number is its own day of the year, so one of 7 or less means
  // last week's issue came out in the year before; prev_week_number counts it
  // by the length of that year.
  int prev = d > 7 ? d - 7 : prev_week_number();
  std::string path;
  _makepath(&path, drive, dir, name, strfmt(".%.3d", prev));
  return path;
}

namespace {

// The difference file made step by step: both issues tested first, then
// read for the commands.
short diff_step_by_step(const std::string& ODFile, const std::string& prev) {
  if (!issue_usable(prev)) {
    return 1;
  }
  // A size that cannot be taken would end the reading at once and give a
  // difference file of nothing. A new issue that is not there at all is
  // reported by its CRC test below, as "not found".
  long prev_size = readable_size(prev);
  long new_size = readable_size(cfg.OutFile);
  if (prev_size < 0 || (new_size < 0 && file_state(cfg.OutFile) != FileState::kMissing)) {
    log_failure(strfmt("Can not read file %s", (prev_size < 0 ? prev : cfg.OutFile).c_str()));
    return 1;
  }
  DiffIssues issues;
  if (!open_issues(issues, prev, prev_size, new_size)) {
    return 1;
  }
  // Written as "tolvNNNN.dif" beside ODFile and renamed over it only once
  // whole, so a failure part-way leaves an earlier file of that name as it
  // was.
  AtomicFile out;
  if (!out.create_unique(ODFile, "tolv", ".dif")) {
    log_failure(strfmt("Can not create file %s", ODFile.c_str()));
    return 1;
  }
  write_commands(issues, &out);
  if (issues.error()) {
    const std::string& bad = issues.old_failed() ? prev : cfg.OutFile;
    log_failure(strfmt("Can not read file %s", bad.c_str()));
    return 1;
  }
  if (!out.commit(ODFile)) {
    log_failure(strfmt("Can not write file %s", ODFile.c_str()));
    return 1;
  }
  return 0;
}

// The difference file made in one reading of each issue: the previous issue's
// CRC carried as the commands are made from it, the new issue's remembered
// from its writing or carried as it is read; the file is committed only
// when both pass. The log lines and the result are those of testing the
// previous issue, then the new one, before anything else. Nothing when the
// issues cannot be read that way (nothing has been logged then, and the
// temporary file is gone): the caller makes the file step by step.
std::optional<short> diff_in_one_pass(const std::string& ODFile, const std::string& prev,
                                      const CrcHeader& prev_header) {
  long prev_size = readable_size(prev);
  long new_size = readable_size(cfg.OutFile);
  CrcHeader new_header;
  if (prev_size < 0 || new_size < 0 || crc_header(cfg.OutFile, &new_header) != 0) {
    return std::nullopt;
  }
  unsigned short new_crc = 0;
  bool recalled = recall_crc(cfg.OutFile, new_header.body_offset, &new_crc);
  DiffIssues issues;
  if (!issues.open_old(prev, prev_size, prev_header.body_offset) ||
      !issues.open_new(cfg.OutFile, new_size, recalled ? -1 : new_header.body_offset)) {
    return std::nullopt;
  }
  AtomicFile out;
  if (!out.create_unique(ODFile, "tolv", ".dif")) {
    // Reported after the tests of both issues, where it comes in the
    // step-by-step order; the creation is not tried again.
    if (issue_usable(prev) && issue_usable(cfg.OutFile)) {
      log_failure(strfmt("Can not create file %s", ODFile.c_str()));
    }
    return 1;
  }
  write_commands(issues, &out);
  unsigned short prev_crc = 0;
  if (issues.error() || !issues.finish_old_crc(&prev_crc) ||
      (!recalled && !issues.finish_new_crc(&new_crc))) {
    return std::nullopt;
  }
  std::string crcline;
  if (!usable_by_result(prev, crc_verdict(prev_header, prev_crc, &crcline), crcline)) {
    return 1;
  }
  if (!usable_by_result(cfg.OutFile, crc_verdict(new_header, new_crc, &crcline), crcline)) {
    return 1;
  }
  if (!out.commit(ODFile)) {
    log_failure(strfmt("Can not write file %s", ODFile.c_str()));
    return 1;
  }
  return 0;
}

}  // namespace

short create_diff(const std::string& ODFile) {
  const std::string prev = prev_issue_name(cfg.OutFile);
  CrcHeader prev_header;
  errno = 0;
  if (crc_header(prev, &prev_header) != 0) {
    usable_by_result(prev, 2, "");
    return 1;
  }
  std::optional<short> result = diff_in_one_pass(ODFile, prev, prev_header);
  return result ? *result : diff_step_by_step(ODFile, prev);
}
