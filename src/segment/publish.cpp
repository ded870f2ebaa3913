// The publication of the compiled list: what is sent (the full list or a
// difference file, archived or not), whether it is sent at all, the extra
// difference file OutDiff and the clean-up of old issues.
#include "segment/publish.h"

#include <cstdio>
#include <string>

#include "compress/compress.h"
#include "core/records.h"
#include "diff/diff.h"
#include "files/file.h"
#include "files/filefind.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/compile.h"
#include "segment/submission.h"

namespace {

constexpr const char* kFullSent = "Segment file sent";
constexpr const char* kFullUnchanged = "No Changes Segment file not sent";
constexpr const char* kDiffSent = "Segment Diff file sent";
constexpr const char* kDiffUnchanged = "No Changes Segment Diff not sent";
constexpr const char* kNotSent = "Submission failure - message not written";

void log_text(const std::string& text) {
  logtext(text, 0, 1);
}

// Archives `*path` (which then names the archive). False after logging the
// failure.
bool archive(std::string* path) {
  if (compress(*path) != 0) {
    log_text("Compressor failure - Check compress.ctl");
    return false;
  }
  return true;
}

// Step 2: makes and submits what the threshold `t` asks for. Returns false
// when an archiver, the difference file or the submission failed.
bool publish_issue(short t) {
  std::string working = cfg.OutFile;
  switch (t) {
    case 0:
      return submit_file(working, kFullSent, kFullUnchanged);
    case 1:
      if (!archive(&working)) {
        return false;
      }
      return submit_file(working, kFullSent, kFullUnchanged);
    default:  // 2 and 3: a difference file against last week's issue
      working = diff_file_name(working);
      if (create_diff(working) != 0) {
        return false;  // the difference writer has logged why
      }
      if (t == 3 && !archive(&working)) {
        return false;
      }
      return submit_file(working, kDiffSent, kDiffUnchanged);
  }
}

// Removes the archives of `path` under every archiver's letter.
void remove_archives(const std::string& path) {
  for (const COMPRESSTYPE& arc : archivers.CompressType) {
    if (arc.ext != 0) {
      deletefile(archive_name(path, arc.ext));
    }
  }
}

// Step 3: the extra difference file, never submitted. One that cannot be
// made this run (after a fatal result, or when the difference writer
// fails) is not left from an earlier run, nor archived: made from another
// issue, it would disagree with the one beside it.
bool publish_outdiff(short result) {
  if (result > 1 || create_diff(cfg.OutDiff) != 0) {
    deletefile(cfg.OutDiff);
    remove_archives(cfg.OutDiff);
    return result > 1;
  }
  short t = fcn_threshold(cfg.OutDiff);
  if (t < 0) {
    // The file just made cannot be read back: whether it is to be archived
    // is not known.
    log_text(strfmt("Can not read file %s", cfg.OutDiff.c_str()));
    return false;
  }
  if (t == 1 || t == 3) {
    std::string archived = cfg.OutDiff;
    return archive(&archived);
  }
  return true;
}

}  // namespace

std::string diff_file_name(const std::string& path) {
  // The dot of the file name's extension, not the first dot of the path: a
  // directory such as /srv/nl.d/ must keep its name.
  std::string::size_type dot = extchr(path);
  if (dot == std::string::npos) {
    return path + ".D";
  }
  std::string name = path;
  if (dot + 1 < name.size()) {
    name[dot + 1] = 'D';
  } else {
    name += 'D';
  }
  return name;
}

bool submit_file(const std::string& path, const char* sent, const char* unchanged) {
  if (cfg.SubAddress.empty()) {
    return true;
  }
  if (filecomp(cfg.OutFile, submission_base()) != 1 && cfg.FORCE != 'Y') {
    log_text(unchanged);
    return true;
  }
  // An address that names neither a zone nor a net would leave the
  // message addressed to whoever the previous message went to.
  if (subbreakaddress(cfg.SubAddress) != 0) {
    log_text(strfmt("Invalid submit address <%s> - file not sent", cfg.SubAddress.c_str()));
    return true;
  }
  // The body is the submission's own: lines gathered for a notice that
  // was not sent must not reach the coordinator above.
  discard_netmail_text();
  if (!submit_issue(path)) {
    log_text(kNotSent);
    return false;
  }
  log_text(sent);
  return true;
}

short publish_segment(short result) {
  // Old issues go before this week's files are made: the clean-up keeps a
  // lettered file only when its last two characters are this week's, which
  // an archived difference file (NET5020.ZD5 for day 075) never has, so
  // cleaning afterwards would delete the very file just attached. Nothing
  // the clean-up removes is used below; last week's issue is kept.
  if (cfg.CLEANUPOUT == 'Y') {
    clean_dir(cfg.OutFile);
  }
  short t = fcn_threshold(cfg.OutFile);
  if (result <= 1 && t < 0) {
    // The issue just written cannot be read back: what its size asks to
    // send is not known, and nothing is sent.
    log_text(strfmt("Can not read file %s", cfg.OutFile.c_str()));
    result = 2;
  }
  if (result <= 1 && !publish_issue(t)) {
    result = 2;
  }
  if (!cfg.OutDiff.empty() && !publish_outdiff(result)) {
    result = 2;
  }
  return result;
}

namespace {

// True when both files can be read and hold the same bytes.
bool same_bytes(const std::string& first, const std::string& second) {
  std::FILE* a = open_file(first, "rb");
  std::FILE* b = a == nullptr ? nullptr : open_file(second, "rb");
  bool same = a != nullptr && b != nullptr;
  while (same) {
    int ca = std::fgetc(a);
    int cb = std::fgetc(b);
    same = ca == cb && !std::ferror(a) && !std::ferror(b);
    if (ca == EOF) {
      break;
    }
  }
  for (std::FILE* f : {a, b}) {
    if (f != nullptr) {
      std::fclose(f);
    }
  }
  return same;
}

}  // namespace

void put_back_previous_issue() {
  if (is_file_there(kPreviousIssueFile) != 0 || same_bytes(kPreviousIssueFile, cfg.OutFile)) {
    return;  // nothing saved, or nothing to put back
  }
  if (same_bytes(cfg.OutFile, kLastSubmittedFile)) {
    // The issue in place is the one the coordinator above was sent: taking
    // it back would leave the message pointing at a file that is gone, and
    // the week would count as submitted with last week's issue in place.
    return;
  }
  // This week's difference files and archives were made from the issue
  // being replaced; beside last week's issue they would tell another week.
  // They go first, so that a run stopped in between leaves no file beside
  // the issue that disagrees with it.
  remove_archives(cfg.OutFile);
  std::string diff = diff_file_name(cfg.OutFile);
  deletefile(diff);
  remove_archives(diff);
  if (!cfg.OutDiff.empty()) {
    deletefile(cfg.OutDiff);
    remove_archives(cfg.OutDiff);
  }
  copyfile(kPreviousIssueFile, cfg.OutFile);
}
