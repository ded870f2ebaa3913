// The difference files members send, on their way through the intake: found
// in MailFiles or Uploads, handed to apply_diff (which only rebuilds), and,
// when they cannot be applied for what the member sent, filed in BadFiles
// and, for a CRC failure, told to the member. What the rebuilt issue then
// goes through is the intake's road for every received issue (intake.cpp).
#include <string>

#include "core/records.h"
#include "core/textstr.h"
#include "diff/apply.h"
#include "files/file.h"
#include "files/filefind.h"
#include "files/received.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/intake.h"

namespace {

// The results of apply_received_diff.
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

void notify_crc_failure(short SFI) {
  if (notify_active(MsgType::kErrorNotice)) {
    discard_netmail_text();
    netmail_text("\rFile not processed! \r\r---\r");
    send_netmail("Apply Diff Failed! CRC invalid!", entry_recipient(cfg.segfile[SFI]),
                 MsgType::kErrorNotice);
  }
}

// Files a difference file that could not be applied for what it holds:
// kNotApplied once it is in BadFiles, kApplyFailed when it stayed where it
// arrived.
short reject_diff(ApplyOutcome outcome, const std::string& diffname, const std::string& filename,
                  short SFI) {
  bool moved = move_to_badfiles(diffname, filename);
  if (outcome == ApplyOutcome::kTruncated) {
    logtext("Apply Diff Failed! ", 1, 1);
  } else if (outcome == ApplyOutcome::kCrcInvalid) {
    logtext("Apply Diff Failed! CRC invalid", 1, 1);
  }
  if (moved && outcome != ApplyOutcome::kNotApplicable) {
    logtext("Moved Diff to BadFiles ", 1, 1);
  }
  if (moved && outcome == ApplyOutcome::kCrcInvalid) {
    // Told once it is filed: one that stayed is tried, and told, again.
    notify_crc_failure(SFI);
  }
  return moved ? kNotApplied : kApplyFailed;
}

}  // namespace

short apply_received_diff(const std::string& filename, short SFI, const std::string& stage,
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
  ApplyRequest req;
  req.diff = &diff;
  req.diffname = diffname;
  req.store = cfg.Master;
  req.segment = filename;
  req.stage = stage;
  std::string rebuilt;
  ApplyOutcome outcome = apply_diff(req, &rebuilt);
  switch (outcome) {
    case ApplyOutcome::kApplied:
      // Neither the difference file nor the notice goes yet: the rebuilt
      // issue is taken in only once it has passed every test a plain issue
      // passes.
      applied->diff = diffname;
      applied->rebuilt = rebuilt;
      return kApplied;
    case ApplyOutcome::kFailed:
      return kApplyFailed;
    default:
      return reject_diff(outcome, diffname, filename, SFI);
  }
}
