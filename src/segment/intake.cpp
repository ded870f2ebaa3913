// The intake pass: finding, testing, answering and filing members' new
// issues, and copynew, which hands the accepted ones to the compilation.
//
// The road of a received issue: MailFiles or Uploads (as received; an
// archive is unpacked where it lies and then deleted; a difference file is
// rebuilt into Update by apply_diff), then BadFiles (CRC failure, wrong type,
// wrong number; deleted when no BadFiles is configured) or Update (accepted,
// lines in error included), then Master, moved there by copynew on the next
// processing run. A file that cannot be handled at all stays where it
// arrived, so it is never lost.
#include "segment/intake.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "compress/compress.h"
#include "diff/apply.h"
#include "diff/crc2.h"
#include "core/records.h"
#include "files/file.h"
#include "files/filefind.h"
#include "files/linereader.h"
#include "flags/flags.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/segment.h"
#include "segment/stats.h"

namespace {

constexpr int kMaxDayNumber = 366;

bool has_extension(const std::string& name) {
  return extchr(name) != std::string::npos;
}

// A received file is taken only when it is a regular file itself.
bool is_received_file(const std::string& path) {
  if (is_regular_file_nofollow(path)) {
    return true;
  }
  logtext(strfmt("Skipping %s: not a regular file", path.c_str()), 1, 1);
  return false;
}

// The issue of a configured name in one of the own directories (Master,
// Update): the newest day-numbered one when the name has no extension.
std::string own_issue(const std::string& dir, const std::string& name) {
  std::string path = dir + name;
  if (!has_extension(name)) {
    FindMostCurr(path);
  }
  return path;
}

bool notify_active(int option) {
  return cfg.mnotify[option].active == 'Y';
}

void announce_move(const std::string& path, const std::string& dir) {
  std::printf("Moving %s to %s\n", path.c_str(), dir.c_str());
  std::fflush(stdout);
  logtext(strfmt("Moving %s to %s", path.c_str(), dir.c_str()), 1, 1);
}

// Makes a move announced before. Returns true when the file left `path` for
// `dir` (or was deleted, `dir` being empty).
bool make_move(const std::string& path, const std::string& dir) {
  if (movefile(path, dir) != 0) {
    logtext(strfmt("Unable to move %s to %s", path.c_str(), dir.c_str()), 0, 1);
    return false;
  }
  return true;
}

// Prints and logs a move, then makes it.
bool move_logged(const std::string& path, const std::string& dir) {
  announce_move(path, dir);
  return make_move(path, dir);
}

// ---- Finding a new issue -------------------------------------------------------

// Unpacks an archive of `name` found in `dir`; the archive goes only once
// it was unpacked. What it held is then found like any plain issue.
void unpack_archive(const std::string& dir, const std::string& name) {
  std::string archive = dir + name;
  if (FindArch(archive) != 0) {
    return;
  }
  if (decompress(archive) == 0) {
    deletefile(archive);
  }
}

// The new issue of entry `k` in one receiving directory, or empty.
std::string issue_in(const std::string& dir, const std::string& name) {
  if (dir.empty()) {
    return "";  // not configured: never a search of the working directory
  }
  std::string path;
  if (has_extension(name)) {
    // An explicit name is looked for under that very name only.
    path = dir + name;
    if (is_file_there(path) != 0 || !is_received_file(path)) {
      return "";
    }
    return path;
  }
  unpack_archive(dir, name);
  path = newest_received_issue(dir, name);
  if (path.empty() || is_file_there(path) != 0) {
    return "";
  }
  return path;
}

// ---- Checking a received file ----------------------------------------------------

// What the check of one file has found so far.
struct FileCheck {
  short k = 0;
  std::string path;
  int linecnt = 0;
  int totalerrcnt = 0;
  bool prcssed = true;  // false once the file is rejected for its type or number
  short result = 0;
};

// Reports one line with problems to the log and the netmail body.
void report_line(const FileCheck& fc, const LineCheck& r) {
  bool warn = r.warnings_only();
  const char* name = cfg.segfile[fc.k].FileName.c_str();
  const LineState& l = lstate;
  if (warn) {
    logtext(strfmt("Warning Segment File : %-13.13s Line :%d has errors", name, fc.linecnt), 0, 1);
  } else {
    logtext(
        strfmt("Error   Segment File : %-13.13s Line :%d will be commented out", name, fc.linecnt),
        0, 1);
  }
  logtext(r.errorcomnt, 2, 1);
  netmail_text(strfmt("\r-- %d:%d/%d --", cfg.MAKEZONE, l.curhost, l.curnode));
  netmail_text(strfmt(warn ? "Warning %s" : "Error %s", r.errorcomnt.c_str()));
  netmail_text(strfmt("%s,%s,%s,%s,%s", l.Fieldone.c_str(), l.Fieldtwo.c_str(), l.bbs_name.c_str(),
                      l.location.c_str(), l.sysop_name.c_str()));
  netmail_text(strfmt(",%s,%s%s", l.phone_number.c_str(), l.baud_rate.c_str(), l.flags.c_str()));
  if (r.flgerr == 1) {
    logbadflags(1, 0);
  }
}

enum class ReadEnd { kEndOfFile, kWrongType };

// Puts every data line of the open file through the intake rules.
ReadEnd check_lines(LineReader& in, FileCheck& fc) {
  lstate.proc_type = 0;
  clear_nodes_list();
  while (read_node_line(in)) {
    ++fc.linecnt;
    if (is_skipped_line(LinePass::kIntake) || ExtractInfo() != 0) {
      continue;
    }
    LineCheck r = check_line(LinePass::kIntake, fc.k);
    if (r.verdict == FileVerdict::kWrongType) {
      fc.result = std::max<short>(fc.result, 1);
      fc.prcssed = false;
      return ReadEnd::kWrongType;
    }
    if (r.verdict == FileVerdict::kWrongNumber) {
      // The file is rejected, but every line is still checked and
      // reported; it moves to BadFiles once its reading is done.
      fc.result = std::max<short>(fc.result, 1);
      fc.prcssed = false;
    }
    fc.totalerrcnt += r.errcnt + r.flgerr;
    if (r.errorcomnt.empty()) {
      continue;
    }
    if (r.in_error()) {
      fc.result = std::max<short>(fc.result, 1);
    }
    report_line(fc, r);
  }
  return ReadEnd::kEndOfFile;
}

// The receipt for a file read to its end.
void send_receipt(const FileCheck& fc) {
  if (fc.totalerrcnt > 0) {
    if (notify_active(1)) {
      if (fc.prcssed) {
        netmail_text("\rFile processed! \r\r---\r");
        send_netmail("File Receipt : Errors Found", fc.k, 1);
      } else {
        netmail_text("\rFile not processed! \r\r---\r");
        send_netmail("File Receipt : Critial Errors!", fc.k, 1);
      }
    }
  } else if (notify_active(0)) {
    if (fc.prcssed) {
      netmail_text("\rNo Errors Detected");
      netmail_text("\rFile processed! \r\r---\r");
      send_netmail("File Receipt", fc.k, 0);
    } else {
      netmail_text("\rFile not processed! \r\r---\r");
      send_netmail("File Receipt : Critial Errors", fc.k, 1);
    }
  }
  discard_netmail_text();
}

// Files a file read to its end: accepted into Update (stamped with the
// current time), rejected into BadFiles.
void file_checked(const FileCheck& fc) {
  if (!fc.prcssed) {
    move_logged(fc.path, cfg.BadFiles);
    return;
  }
  // The move is announced before the file is stamped with the time it was
  // taken in, then made.
  announce_move(fc.path, cfg.Update);
  touch_file_date(fc.path);
  if (!make_move(fc.path, cfg.Update)) {
    return;
  }
  const std::string& name = cfg.segfile[fc.k].FileName;
  if (cfg.CLEANUP == 'Y' && !has_extension(name)) {
    clean_dir(cfg.Master + name + ".");
  }
}

// Tests every line of a file whose CRC passed, answers the sender and files
// the file. Returns the file's result.
short check_file(short k, const std::string& path, const std::string& crcline) {
  FileCheck fc;
  fc.k = k;
  fc.path = path;
  LineReader in(kLineLimit);
  if (!in.open(path)) {
    logtext(strfmt("Processing %-8.8s %-5d -- Unable to open file %s", entry_type_name(k),
                   entry_number(k), path.c_str()),
            0, 1);
    return 0;
  }
  std::printf("Processing %-8.8s %-5d -- file %s\n", entry_type_name(k), entry_number(k),
              path.c_str());
  std::fflush(stdout);
  logtext(strfmt("Processing %-8.8s %-5d -- file %s", entry_type_name(k), entry_number(k),
                 path.c_str()),
          1, 1);
  logtext(crcline, 2, 1);
  discard_netmail_text();
  netmail_text(strfmt("Processing %-8.8s %-5d", entry_type_name(k), entry_number(k)));

  ReadEnd end = check_lines(in, fc);
  bool read_failed = in.error();
  in.close();
  if (read_failed) {
    // A file that could not be read to its end has not been checked: it
    // stays where it arrived, to be taken on a later run.
    discard_netmail_text();
    logtext(strfmt("Processing %-8.8s %-5d -- Unable to read file %s", entry_type_name(k),
                   entry_number(k), path.c_str()),
            0, 1);
    return fc.result;
  }
  if (end == ReadEnd::kWrongType) {
    // Rejected unread: no receipt, and what was gathered for it goes.
    discard_netmail_text();
    std::printf("Moving %s to %s\n", path.c_str(), cfg.BadFiles.c_str());
    std::fflush(stdout);
    if (movefile(path, cfg.BadFiles) != 0) {
      logtext(strfmt("Unable to move %s to %s", path.c_str(), cfg.BadFiles.c_str()), 0, 1);
    }
    return fc.result;
  }
  send_receipt(fc);
  file_checked(fc);
  return fc.result;
}

// A file whose CRC does not match its header: not checked, the sender told,
// the file rejected.
void reject_crc(short k, const std::string& path, const std::string& crcline) {
  if (notify_active(1)) {
    discard_netmail_text();
    netmail_text("\rFile not processed! \r\r---\r");
    send_netmail("File Receipt! CRC Errors!", k, 1);
    discard_netmail_text();
  }
  logtext(
      strfmt("Processing %-8.8s %-5d -- %s", entry_type_name(k), entry_number(k), crcline.c_str()),
      0, 1);
  move_logged(path, cfg.BadFiles);
}

// ---- No new issue ------------------------------------------------------------------

// Logs when the stored issue came in and warns of an old one.
void no_new_file(short k) {
  std::string path = own_issue(cfg.Master, cfg.segfile[k].FileName);
  std::string date;
  get_file_date(path, &date);
  if (date.empty()) {
    return;
  }
  logtext(strfmt("%-8.8s %-5d: No New Segment File. Last in: %s", entry_type_name(k),
                 entry_number(k), date.c_str()),
          4, 1);
  if (cfg.MAXAGE == 0) {
    return;
  }
  short age = file_age(path);
  if (age < cfg.MAXAGE) {
    return;
  }
  logtext(strfmt("%-8.8s %-5d: Segment File Age Warning %d days old", entry_type_name(k),
                 entry_number(k), age),
          5, 1);
  if (cfg.ISLATE == 'Y') {
    discard_netmail_text();
    netmail_text(strfmt(
        "Your segment is over %d days old\rPlease Submit a new one as soon as possible.", age));
    netmail_text("\r--End--\r");
    send_netmail("Error Notification", k, 1);
  }
}

// One member entry. Returns its result.
short intake_entry(short k) {
  std::string path = find_received_issue(k);
  if (path.empty()) {
    no_new_file(k);
    return 0;
  }
  std::string crcline;
  short crc = test_crc(path, &crcline);
  if (crc == 2) {
    // Left where it arrived, to be taken on a later run.
    logtext(strfmt("Processing %-8.8s %-5d -- Unable to open file %s", entry_type_name(k),
                   entry_number(k), path.c_str()),
            0, 1);
    no_new_file(k);
    return 0;
  }
  if (crc != 0) {
    reject_crc(k, path, crcline);
    no_new_file(k);
    return 0;
  }
  return check_file(k, path, crcline);
}

}  // namespace

std::string newest_received_issue(const std::string& dir, const std::string& name) {
  // The same choice as FindMostCurr: the latest modification day wins, on
  // the same day the higher number; only ".001" to ".366" compete.
  std::string best;
  int best_number = 0;
  uint32_t best_day = 0;
  find_t f;
  for (int rc = _dos_findfirst(dir + name + ".*", 0, &f); rc == 0; rc = _dos_findnext(&f)) {
    std::string::size_type dot = extchr(f.name);
    if (dot == std::string::npos || dot + 1 >= f.name.size() ||
        !std::isdigit(static_cast<unsigned char>(f.name[dot + 1]))) {
      continue;
    }
    int n = leading_number(f.name.substr(dot + 1));
    if (n < 1 || n > kMaxDayNumber || !is_received_file(dir + f.name)) {
      continue;
    }
    if (best_number == 0 || f.wr_date > best_day || (f.wr_date == best_day && n > best_number)) {
      best_number = n;
      best_day = f.wr_date;
      best = dir + f.name;
    }
  }
  return best;
}

std::string find_received_issue(short k) {
  const std::string& name = cfg.segfile[k].FileName;
  for (const std::string* dir : {&cfg.MailFiles, &cfg.Uploads}) {
    std::string path = issue_in(*dir, name);
    if (!path.empty()) {
      return path;
    }
  }
  if (!has_extension(name)) {
    // A rebuilt issue lands in Update untested; the entry goes on as one
    // without a new file. It is stamped with the time it was taken in, like
    // every issue accepted into Update.
    if (apply_diff(name, k) == 0) {
      touch_file_date(own_issue(cfg.Update, name));
    }
  }
  return "";
}

short process_new() {
  FlagListsGuard flags;
  short result = 0;
  for (short k = 1; k <= cfg.sfilecnt && k < kMaxSegFiles; ++k) {
    result = std::max(result, intake_entry(k));
  }
  return result;
}

short copynew() {
  discard_netmail_text();
  netmail_text("\rFiles received since last process run:\r");
  int moved = 0;
  short result = 0;
  for (short k = 1; k <= cfg.sfilecnt && k < kMaxSegFiles; ++k) {
    std::string path = own_issue(cfg.Update, cfg.segfile[k].FileName);
    FileState state = file_state(path);
    if (state == FileState::kMissing) {
      continue;
    }
    // An issue waiting that cannot be read or moved is not taken for one
    // that is not there: compiling without it would publish last week's.
    if (state == FileState::kUnreadable || movefile(path, cfg.Master) != 0) {
      logtext(strfmt("Unable to move %s to %s", path.c_str(), cfg.Master.c_str()), 0, 1);
      result = 1;
      continue;
    }
    netmail_text(strfmt("%s\r", path.c_str()));
    ++moved;
  }
  if (notify_active(2)) {
    if (moved == 0) {
      netmail_text("\rNONE\r");
    }
    netmail_text("\r--End--\r");
    send_netmail("Segment Receive Notification", 0, 2);
  } else {
    discard_netmail_text();
  }
  return result;
}
