// A submission survives a kill at any instant: the coordinator above gets
// the week exactly once. Three files in the working directory carry it:
//
//   lastsub.lst  the full list last submitted; the new issue is compared
//                with it (not with the issue just before it, which a killed
//                run may already have replaced by this week's)
//   lastsub.new  the issue being submitted, to become lastsub.lst
//   submit.jnl   the names of the submission's prepared messages, one a
//                line; written under "submit.tmp" and renamed into place
//
// A submission goes in this order:
//   1. the message is written whole under a temporary name in Messages
//   2. OutFile is recorded as lastsub.new (a second name of it, or a copy,
//      through a temporary name)
//   3. submit.jnl is committed: from here on the submission is done
//   4. the message is moved to its number, never replacing a message
//   5. lastsub.new is renamed to lastsub.lst
//   6. submit.jnl is deleted
//
// At start-up, with the run lock held, recover_submission looks at what is
// there. No journal: nothing was sent; lastsub.new goes and the temporary
// message is swept with the other leftovers, so the week is still changed
// against lastsub.lst and the next processing run submits it. A journal:
// each message it names that is still under its temporary name is moved to
// its number (one the move had already given a number keeps it: its
// temporary name then has a second link, or is gone), lastsub.new becomes
// lastsub.lst, and the journal goes. Each step of either path can be
// repeated after another kill with the same end.
#include "segment/submission.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/runend.h"
#include "files/atomicfile.h"
#include "files/file.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/compile.h"

namespace {

constexpr const char* kPendingIssue = "lastsub.new";
constexpr const char* kJournal = "submit.jnl";

bool journal_write(const std::vector<std::string>& temps) {
  AtomicFile out;
  if (!out.create(kJournalTemp)) {
    return false;
  }
  for (const std::string& temp : temps) {
    out.write(temp + "\n");
  }
  return out.commit(kJournal, AtomicFile::Sync::kYes);
}

std::vector<std::string> journal_read() {
  std::vector<std::string> temps;
  std::FILE* f = open_file(kJournal, "rb");
  if (f == nullptr) {
    return temps;
  }
  std::string line;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') {
      if (!line.empty()) {
        temps.push_back(line);
      }
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  std::fclose(f);
  return temps;
}

// Posts the prepared messages that still wait under their temporary names.
// False when one of them cannot be posted.
bool post_waiting(const std::vector<std::string>& temps) {
  bool ok = true;
  for (const std::string& temp : temps) {
    if (!is_regular_file_nofollow(temp)) {
      continue;  // posted before the run was killed
    }
    if (link_count(temp) > 1) {
      // Posted by a second link whose old name the kill left behind.
      remove_file(temp);
      continue;
    }
    if (post_netmail(temp) != 0) {
      ok = false;
    }
  }
  return ok;
}

// A submission whose message is posted but whose issue cannot become the
// last submitted one: compared with the older issue, the week would be
// submitted again. The journal stays, so the next run completes the record
// before it compares anything, and this run stops critically, before it
// can put the previous issue back over the file just attached.
[[noreturn]] void record_stop() {
  logtext(strfmt("Can not record the submission in %s", kLastSubmittedFile), 0, 1);
  print_critical_stop(254);
  logwrite(SYS_STOP, 0);
  closelog();
  end_run(254);
}

// Steps 4 to 6, also the completion of a recorded submission. False when a
// message cannot be posted: the submission is undone then. A record that
// cannot be completed is a critical stop (record_stop).
bool finish_submission(const std::vector<std::string>& temps) {
  if (!post_waiting(temps)) {
    drop_netmail(temps);
    deletefile(kPendingIssue);
    deletefile(kJournal);
    return false;
  }
  // Gone only when step 5 was done before a kill: one that cannot be read
  // is still there to be renamed.
  if (file_state(kPendingIssue) != FileState::kMissing &&
      replace_file(kPendingIssue, kLastSubmittedFile) != 0) {
    record_stop();
  }
  deletefile(kJournal);
  return true;
}

// Step 2. OutFile is only ever replaced under its name, never written
// where it lies, so the record can be a second name of it rather than a
// copy of its bytes. Not when lastsub.lst is that very file already (a
// week forced out again): renaming one name of a file over another of the
// same file does nothing, and lastsub.new would stay.
bool record_pending_issue() {
  if (same_file(cfg.OutFile, kLastSubmittedFile)) {
    return copyfile(cfg.OutFile, kPendingIssue) == 0;
  }
  return link_or_copy(cfg.OutFile, kPendingIssue) == 0;
}

}  // namespace

std::string submission_base() {
  return is_file_there(kLastSubmittedFile) == 0 ? kLastSubmittedFile : kPreviousIssueFile;
}

bool seed_last_submitted() {
  if (cfg.SubAddress.empty() || is_file_there(kLastSubmittedFile) == 0) {
    return true;
  }
  // Not the previous issue of outfile.tmp: that is this week's own issue
  // when a run of this week already put it in place.
  std::string before = issue_before_this_week(cfg.OutFile);
  if (!before.empty()) {
    return copyfile(before, kLastSubmittedFile) == 0;
  }
  // Written under the name of the issue being submitted, which no
  // submission holds at this point and the next start-up removes.
  AtomicFile record;
  if (!record.create(kPendingIssue)) {
    return false;
  }
  record.write(kNothingSubmitted);
  return record.commit(kLastSubmittedFile, AtomicFile::Sync::kYes);
}

bool submit_issue(const std::string& path) {
  std::vector<std::string> temps;
  if (!prepare_netmail(path, submission_recipient(), MsgType::kSubmission, &temps)) {
    logtext("Message path not found ", 1, 1);
    return false;
  }
  bool recorded = record_pending_issue();
  if (recorded) {
    recorded = journal_write(temps);
  }
  if (!recorded) {
    drop_netmail(temps);
    deletefile(kPendingIssue);
    logtext(strfmt("Can not record the submission in %s", kJournal), 1, 1);
    return false;
  }
  if (!finish_submission(temps)) {
    logtext("Message path not found ", 1, 1);
    return false;
  }
  discard_netmail_text();
  return true;
}

void recover_submission() {
  if (is_file_there(kJournal) != 0) {
    deletefile(kPendingIssue);
    return;
  }
  if (finish_submission(journal_read())) {
    logtext("Interrupted submission completed", 1, 1);
  } else {
    logtext("Interrupted submission dropped - message not written", 1, 1);
  }
}
