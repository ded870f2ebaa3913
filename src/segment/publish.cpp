// The publication of the compiled list: what is sent (the full list or a
// difference file, archived or not), whether it is sent at all, the extra
// difference file OutDiff and the clean-up of old issues.
#include <string>

#include "compress/compress.h"
#include "core/records.h"
#include "diff/diff.h"
#include "files/file.h"
#include "files/filefind.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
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

// Step 3: the extra difference file, never submitted. After a fatal result
// no new one is made, but one already there is still archived by its size,
// as it is after a failed difference file.
bool publish_outdiff(short result) {
  bool made = result <= 1 && create_diff(cfg.OutDiff) == 0;
  bool ok = result > 1 || made;
  short t = fcn_threshold(cfg.OutDiff);
  if (t < 0 && made) {
    // The file just made cannot be read back: whether it is to be archived
    // is not known.
    log_text(strfmt("Can not read file %s", cfg.OutDiff.c_str()));
    ok = false;
  }
  if (t == 1 || t == 3) {
    std::string archived = cfg.OutDiff;
    ok = archive(&archived) && ok;
  }
  return ok;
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
