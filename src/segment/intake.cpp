// The intake pass: testing, answering and filing members' new issues. The
// search of the receiving directories is in intakefind.cpp, the check of a
// file's lines in intakelines.cpp, the difference files' part of the road
// in receiveddiff.cpp, and copynew, which hands the accepted issues to the
// compilation, in copynew.cpp.
//
// The road of a received issue: MailFiles or Uploads (as received; an
// archive is unpacked in a private directory, its own issue put beside it
// and the archive deleted; a difference file is rebuilt by
// apply_received_diff into the private directory and the issue it gives is
// tested and filed exactly as one received plain), then BadFiles (CRC failure, wrong type,
// wrong number; deleted when no BadFiles is configured) or Update (accepted,
// lines in error included), then Master, moved there by copynew on the next
// processing run. A file that cannot be handled at all stays where it
// arrived, so it is never lost.
#include "segment/intake.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "core/records.h"
#include "core/textstr.h"
#include "diff/crc2.h"
#include "files/atomicfile.h"
#include "files/file.h"
#include "files/filefind.h"
#include "files/linereader.h"
#include "files/received.h"
#include "flags/flags.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/intake_internal.h"
#include "segment/segment.h"

namespace {

void announce_move(const std::string& path, const std::string& dir) {
  std::string shown = printable(path);
  std::printf("Moving %s to %s\n", shown.c_str(), dir.c_str());
  std::fflush(stdout);
  logtext(strfmt("Moving %s to %s", shown.c_str(), dir.c_str()), 1, 1);
}

// Files a received file of entry `k` into `dir` under the configured
// spelling of its name, however the sender spelled it: the processing run
// looks for it there under that spelling. `read_here`: the intake has just
// read the file, so it is not opened once more to see that it can be.
// Returns movefile's result.
short file_into(const std::string& path, const std::string& dir, short k, bool read_here) {
  std::string name = filed_name(path, cfg.segfile[k].FileName);
  return read_here ? move_readable_file_as(path, dir, name) : movefile_as(path, dir, name);
}

// Makes a move announced before; `read_here` as for file_into (the received
// file itself, not its difference file). Returns true when the file left
// `path` for `dir` (or was deleted, `dir` being empty).
bool make_move(const std::string& path, const std::string& dir, short k, bool read_here = true) {
  if (file_into(path, dir, k, read_here) != 0) {
    logtext(strfmt("Unable to move %s to %s", printable(path).c_str(), dir.c_str()), 0, 1);
    return false;
  }
  return true;
}

// Prints and logs a move, then makes it.
bool move_logged(const std::string& path, const std::string& dir, short k) {
  announce_move(path, dir);
  return make_move(path, dir, k);
}

// ---- Checking a received file ----------------------------------------------------

// The receipt for a file read to its end.
void send_receipt(const FileCheck& fc) {
  if (fc.totalerrcnt > 0) {
    if (notify_active(MsgType::kErrorNotice)) {
      if (fc.prcssed) {
        netmail_text("\rFile processed! \r\r---\r");
        send_netmail("File Receipt : Errors Found", entry_recipient(cfg.segfile[fc.k]),
                     MsgType::kErrorNotice);
      } else {
        netmail_text("\rFile not processed! \r\r---\r");
        send_netmail("File Receipt : Critial Errors!", entry_recipient(cfg.segfile[fc.k]),
                     MsgType::kErrorNotice);
      }
    }
  } else if (notify_active(MsgType::kReceipt)) {
    if (fc.prcssed) {
      netmail_text("\rNo Errors Detected");
      netmail_text("\rFile processed! \r\r---\r");
      send_netmail("File Receipt", entry_recipient(cfg.segfile[fc.k]), MsgType::kReceipt);
    } else {
      netmail_text("\rFile not processed! \r\r---\r");
      send_netmail("File Receipt : Critial Errors", entry_recipient(cfg.segfile[fc.k]),
                   MsgType::kErrorNotice);
    }
  }
  discard_netmail_text();
}

// Consumes the difference file an issue filed in `filed_in` was rebuilt
// from: deleted once the issue is accepted into Update, moved into BadFiles
// beside it when the issue was rejected, so that the coordinator sees what
// the member sent. It must leave the receiving directory, or the next run
// would apply it again: when it cannot, the filed issue is taken back
// (logged) and false returned, so that the next run starts from the same
// state as this one. True at once for an issue received as it is.
bool consume_diff(const FileCheck& fc, const std::string& filed_in) {
  if (fc.diff.empty()) {
    return true;
  }
  bool gone = false;
  if (filed_in == cfg.Update) {
    deletefile(fc.diff);
    gone = file_state(fc.diff) == FileState::kMissing;
    if (!gone) {
      logtext(strfmt("Unable to delete %s", printable(fc.diff).c_str()), 0, 1);
    }
  } else {
    gone = make_move(fc.diff, cfg.BadFiles, fc.k, false);
    if (gone) {
      logtext("Moved Diff to BadFiles ", 1, 1);
    }
  }
  if (!gone && !filed_in.empty()) {
    deletefile(filed_in + filed_name(fc.path, cfg.segfile[fc.k].FileName));
  }
  return gone;
}

// Files a file read to its end: accepted into Update (stamped with the
// current time), rejected into BadFiles. Returns true once it is there;
// false when it stayed where it arrived.
bool file_checked(const FileCheck& fc) {
  if (!fc.prcssed) {
    return move_logged(fc.path, cfg.BadFiles, fc.k) && consume_diff(fc, cfg.BadFiles);
  }
  // The move is announced before the file is stamped with the time it was
  // taken in, then made. The stamp matters: the newest issue of a segment
  // is the one modified last, and the arrival report and the age warning go
  // by it, so one that cannot be stamped is not filed.
  announce_move(fc.path, cfg.Update);
  if (touch_file_date(fc.path) != 0) {
    logtext(strfmt("Unable to move %s to %s", printable(fc.path).c_str(), cfg.Update.c_str()), 0,
            1);
    return false;
  }
  // The old issues go from Master only once the difference file is
  // consumed: an issue taken back leaves the stored one in use.
  if (!make_move(fc.path, cfg.Update, fc.k) || !consume_diff(fc, cfg.Update)) {
    return false;
  }
  const std::string& name = cfg.segfile[fc.k].FileName;
  if (cfg.CLEANUP == 'Y' && !has_extension(name)) {
    clean_dir(cfg.Master + name + ".");
  }
  return true;
}

// Rejects a file unread (wrong type, or no data line): no receipt, and what
// was gathered for it goes. The move is printed, not logged. Returns false
// when the file stayed where it arrived.
bool reject_unread(FileCheck& fc) {
  fc.result = std::max<short>(fc.result, 1);
  fc.prcssed = false;
  discard_netmail_text();
  std::printf("Moving %s to %s\n", printable(fc.path).c_str(), cfg.BadFiles.c_str());
  std::fflush(stdout);
  return make_move(fc.path, cfg.BadFiles, fc.k) && consume_diff(fc, cfg.BadFiles);
}

// What reading a file's lines changes in the line state that a later file
// starts from, named once: saved before a file is read, whose CRC is not
// known yet, and put back when the CRC fails, as if the file had not been
// read.
auto position_of(LineState& l) {
  return std::tie(l.str, l.curnode, l.curhost, l.curhostype, l.proc_type, l.curseg, l.zone_phone,
                  l.region_phone, l.host_phone, l.hub_phone);
}

// The tuple of values that a tuple of references refers to.
template <typename... T>
std::tuple<T...> values_of(const std::tuple<T&...>&);

struct SavedLines {
  // The values of position_of, copied.
  decltype(values_of(position_of(lstate))) position;
  NodeTable nodes;
};

void save_lines(SavedLines* s) {
  s->position = position_of(lstate);
  std::swap(s->nodes, lstate.nodes);  // the file's reading starts with none
}

void restore_lines(SavedLines* s) {
  position_of(lstate) = s->position;
  std::swap(s->nodes, lstate.nodes);
}

// A received file read once for its lines and its CRC together: what the
// line pass found, its log and console lines held back (hold_log_lines)
// and its receipt's pieces kept, and the CRC's verdict.
struct FirstRead {
  FileCheck fc;
  ReadEnd end = ReadEnd::kEndOfFile;
  std::vector<HeldReport> reports;
  short crc = 0;  // as test_crc gives it: 0 passed, 1 failed
  std::string crcline;
};

// Reads the received file `first->fc.path`, whose first line is `header`,
// through the intake rules while its CRC is carried over the same reads.
// A file that cannot be opened or read here stops the run, as the CRC's
// own reading of it would (crc_read_failed).
void read_with_crc(const CrcHeader& header, FirstRead* first) {
  const std::string& path = first->fc.path;
  LineReader in(kLineLimit);
  if (!in.open(path)) {
    crc_read_failed(path);
  }
  uint16_t crc = 0;
  in.pass_blocks(header.body_offset, [&crc](const unsigned char* data, size_t size) {
    crc = crc_update(crc, data, size);
  });
  hold_log_lines();
  first->end = check_lines(in, first->fc, &first->reports);
  stop_holding_log_lines();
  // The CRC covers the whole file: a file left at a line of the wrong type
  // is read to its end for it.
  if (in.error() || !in.drain()) {
    drop_held_lines();
    crc_read_failed(path);
  }
  bool whole = in.sink_whole();
  in.close();
  if (!whole) {
    crc = getcrc(path, header.body_offset - 1);
  }
  first->crc = crc_verdict(header, crc, &first->crcline);
}

// Reports the lines of a file whose CRC passed, answers the sender and
// files the file. Returns the file's result; `*accepted` is set once it is
// in Update.
short check_file(FirstRead& first, bool* accepted) {
  // With neither receipts nor error notices on, nothing gathered here is sent.
  NetmailTextMuted muted(!notify_active(MsgType::kReceipt) &&
                         !notify_active(MsgType::kErrorNotice));
  FileCheck& fc = first.fc;
  short k = fc.k;
  std::string shown = printable(fc.path);
  std::printf("Processing %-8.8s %-5d -- file %s\n", entry_type_name(k), entry_number(k),
              shown.c_str());
  std::fflush(stdout);
  logtext(strfmt("Processing %-8.8s %-5d -- file %s", entry_type_name(k), entry_number(k),
                 shown.c_str()),
          1, 1);
  logtext(first.crcline, 2, 1);
  discard_netmail_text();
  netmail_text(strfmt("Processing %-8.8s %-5d", entry_type_name(k), entry_number(k)));
  // The lines' reports and the receipt's pieces in the order they came.
  for (const HeldReport& piece : first.reports) {
    release_held_lines(piece.at);
    netmail_text(piece.text);
  }
  release_all_held_lines();

  ReadEnd end = first.end;
  if (end == ReadEnd::kNoDataLine) {
    // Nothing in it could replace the stored issue, and its type cannot be
    // told: it is rejected as a file of the wrong type is.
    log_wrong_type(strfmt("%s holds no nodelist line", cfg.segfile[k].FileName.c_str()));
    end = ReadEnd::kWrongType;
  }
  if (end == ReadEnd::kWrongType) {
    return reject_unread(fc) ? fc.result : 2;
  }
  // The receipt goes out only once the file is where it says: a file that
  // could not be filed stays where it arrived and is taken again later.
  if (!file_checked(fc)) {
    discard_netmail_text();
    return 2;
  }
  *accepted = fc.prcssed;
  send_receipt(fc);
  return fc.result;
}

// A file whose CRC does not match its header: not checked, the file
// rejected, and the sender told once it is in BadFiles. Returns false when
// it stayed where it arrived.
bool reject_crc(const FileCheck& fc, const std::string& crcline) {
  short k = fc.k;
  logtext(
      strfmt("Processing %-8.8s %-5d -- %s", entry_type_name(k), entry_number(k), crcline.c_str()),
      0, 1);
  if (!move_logged(fc.path, cfg.BadFiles, k) || !consume_diff(fc, cfg.BadFiles)) {
    return false;
  }
  if (notify_active(MsgType::kErrorNotice)) {
    discard_netmail_text();
    netmail_text("\rFile not processed! \r\r---\r");
    send_netmail("File Receipt! CRC Errors!", entry_recipient(cfg.segfile[k]),
                 MsgType::kErrorNotice);
    discard_netmail_text();
  }
  return true;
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
    send_netmail("Error Notification", entry_recipient(cfg.segfile[k]), MsgType::kErrorNotice);
  }
}

// The member is told that his difference file was applied only once the
// issue it gives has been accepted like one received plain; the notice
// goes whatever the NOTIFY options.
void notify_applied(short k) {
  logtext("Applied Diff sucessful!", 1, 1);
  discard_netmail_text();
  netmail_text("\rApplied Diff sucessful! \r\r---\r");
  send_netmail("Info", entry_recipient(cfg.segfile[k]), MsgType::kErrorNotice);
}

// Tests and files the received file `fc.path`. Returns its result.
short take_in(const FileCheck& fc, short level) {
  short k = fc.k;
  CrcHeader header;
  if (crc_header(fc.path, &header) != 0) {
    // Left where it arrived, to be taken on a later run; this run has not
    // done its work.
    logtext(strfmt("Processing %-8.8s %-5d -- Unable to open file %s", entry_type_name(k),
                   entry_number(k), printable(fc.path).c_str()),
            0, 1);
    no_new_file(k);
    return 2;
  }
  FirstRead first;
  first.fc = fc;
  SavedLines saved;
  save_lines(&saved);
  read_with_crc(header, &first);
  if (first.crc != 0) {
    // A file that fails its CRC is not checked: nothing of its reading
    // stands.
    drop_held_lines();
    restore_lines(&saved);
    level = reject_crc(fc, first.crcline) ? level : 2;
    no_new_file(k);
    return level;
  }
  bool accepted = false;
  level = std::max(level, check_file(first, &accepted));
  if (accepted && !fc.diff.empty()) {
    notify_applied(k);
  }
  return level;
}

// One member entry. Returns its result.
short intake_entry(short k) {
  short level = 0;
  FileCheck fc;
  fc.k = k;
  fc.path = find_received_issue(k, &level, &fc.diff);
  if (fc.path.empty()) {
    no_new_file(k);
    return level;
  }
  level = take_in(fc, level);
  if (!fc.diff.empty()) {
    // The rebuilt issue has been filed, or it goes with its directory and
    // the difference file, which stayed, is applied again on a later run.
    remove_tree(temp_beside(fc.diff, kUnpackDir));
  }
  return level;
}

}  // namespace

void reset_intake() {
  reset_received();
}

short process_new() {
  remove_stale_unpack_dirs();
  FlagListsGuard flags;
  short result = 0;
  for (short k = 1; k <= cfg.sfilecnt && k < kMaxSegFiles; ++k) {
    result = std::max(result, intake_entry(k));
    logflush();
  }
  return result;
}
