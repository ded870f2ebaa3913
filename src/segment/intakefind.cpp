// The intake's search of the receiving directories: the newest issue of a
// member's segment in MailFiles or Uploads, unpacked first when it came as
// an archive, or rebuilt from a difference file (receiveddiff.cpp).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

#include "compress/compress.h"
#include "core/records.h"
#include "core/textstr.h"
#include "files/file.h"
#include "files/filefind.h"
#include "files/received.h"
#include "log/logdef.h"
#include "platform/doslinux.h"
#include "segment/intake.h"
#include "segment/intake_internal.h"

namespace {

// A received file is taken only when it is a regular file itself.
bool is_received_file(const std::string& path) {
  if (is_regular_file_nofollow(path)) {
    return true;
  }
  logtext(strfmt("Skipping %s: not a regular file", printable(path).c_str()), 1, 1);
  return false;
}

// ---- Finding a new issue -------------------------------------------------------

// The name of the one file of an archive that is taken, with '?' standing
// for a digit. An archive is named after the file it holds with the
// archiver's letter put before the last two characters of the extension
// (NAME.075 gives NAME.Z75, NAME.D75 gives NAME.ZD5), so the archive
// NAME.Xnn holds the issue NAME.?nn and NAME.XDn the difference file
// NAME.D?n. Empty when the archive's extension has neither form. Letters
// count without regard to case, as in every received name.
std::string archive_member_pattern(const std::string& name, const std::string& ext) {
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  if (ext.size() != 3) {
    return "";
  }
  if (digit(ext[1]) && digit(ext[2])) {
    return name + ".?" + ext.substr(1);
  }
  if ((ext[1] == 'D' || ext[1] == 'd') && digit(ext[2])) {
    return name + ".D?" + ext.substr(2);
  }
  return "";
}

// True when `file` is what `pattern` names: the same characters without
// regard to case, a digit for each '?', and for an issue a day number an
// issue can have.
bool is_archive_member(const std::string& pattern, const std::string& file) {
  if (file.size() != pattern.size()) {
    return false;
  }
  std::string want = pattern;
  for (size_t i = 0; i < file.size(); ++i) {
    if (want[i] == '?') {
      if (!std::isdigit(static_cast<unsigned char>(file[i]))) {
        return false;
      }
      want[i] = file[i];
    }
  }
  if (!same_name_any_case(want, file)) {
    return false;
  }
  std::string::size_type dot = extchr(file);
  return file[dot + 1] == 'D' || file[dot + 1] == 'd' ||
         issue_day_number(std::string_view(file).substr(dot + 1)) != 0;
}

// Unpacks `archive` into the empty directory `work` and names the one file
// of it that is taken (pattern: archive_member_pattern). Empty, logged,
// when the archiver failed or the archive holds no such file or more than
// one: the archive then stays as it arrived, and `*level` is 2 when the
// archiver could not be started at all (this side's fault), else 1.
std::string unpack_member(const std::string& archive, const std::string& work,
                          const std::string& pattern, short* level) {
  std::string shown = printable(archive);
  short rc = decompress(archive, work + kPathSep);
  if (rc != 0) {
    logtext(strfmt("Unable to unpack %s", shown.c_str()), 0, 1);
    *level = rc == kNotStarted ? 2 : 1;
    return "";
  }
  std::vector<std::string> found;
  for (const std::string& name : matching_names(work + kPathSep + "*")) {
    if (is_archive_member(pattern, name) && is_regular_file_nofollow(work + kPathSep + name)) {
      found.push_back(name);
    }
  }
  if (found.size() != 1) {
    logtext(strfmt("Unable to unpack %s: it holds %s file %s", shown.c_str(),
                   found.empty() ? "no" : "more than one", printable(pattern).c_str()),
            0, 1);
    *level = 1;
    return "";
  }
  return found[0];
}

// Unpacks an archive of `name` found in `dir`. The archiver works in a
// private directory of its own, so whatever else the archive holds can
// neither plant nor overwrite a file of the receiving directory (another
// member's segment, or the archive itself). Only the entry's own file is
// taken from it, and put beside the archive only when no file of its name
// is there; then the archive goes, and what it held is found like any plain
// issue or difference file. Returns 0 when there is none or it was taken;
// 2 when an archive of the name stays as it arrived for a fault of this
// side (logged): its directory could not be made, the archiver could not be
// started, its file not moved beside it, or it could not be deleted; 1 when
// it stays for what its sender controls (an archive the archiver refuses,
// one that holds no such file or more than one, or a file already there),
// logged: the run has left something it was sent, but a member must not
// be able to hold up every processing run. A file whose name is no
// archive's of an issue is passed by, as any other such name is.
short unpack_archive(const std::string& dir, const std::string& name) {
  std::string archive = dir + name;
  if (FindArch(archive) != 0) {
    return 0;
  }
  std::string pattern = archive_member_pattern(name, archive.substr(extchr(archive) + 1));
  if (pattern.empty()) {
    log_left_once(archive, "not an archive of an issue or difference file");
    return 0;
  }
  std::string shown = printable(archive);
  std::string work = dir + kUnpackDir;
  if (is_directory_nofollow(work)) {
    remove_tree(work);  // an earlier archive's, which could not be removed then
  }
  if (make_directory(work) != 0) {
    logtext(strfmt("Unable to unpack %s", shown.c_str()), 0, 1);
    return 2;
  }
  short level = 0;
  std::string member = unpack_member(archive, work, pattern, &level);
  if (!member.empty()) {
    // The file keeps the spelling it has in the archive; one of its name
    // already there, in any spelling, is neither replaced nor shadowed.
    std::vector<std::string> there = spellings_in(dir, member);
    int rc = there.empty() ? move_noreplace(work + kPathSep + member, dir + member) : EEXIST;
    if (rc == 0) {
      deletefile(archive);
      if (file_state(archive) != FileState::kMissing) {
        // An archive that stays would give its file again on every run. The
        // file goes back instead; the next run starts from the same state.
        deletefile(dir + member);
        logtext(strfmt("Unable to delete %s", shown.c_str()), 0, 1);
        level = 2;
      }
    } else if (rc == EEXIST) {
      logtext(strfmt("Unable to unpack %s: %s is already there", shown.c_str(),
                     printable(dir + (there.empty() ? member : there[0])).c_str()),
              0, 1);
      level = 1;
    } else {
      logtext(strfmt("Unable to unpack %s", shown.c_str()), 0, 1);
      level = 2;
    }
  }
  remove_tree(work);
  return level;
}

// The new issue of entry `k` in one receiving directory, or empty. One that
// is there but cannot be opened is still named: the CRC test then reports
// it. `*level` is raised to unpack_archive's result for an archive of the
// name.
std::string issue_in(const std::string& dir, const std::string& name, short* level) {
  if (dir.empty()) {
    return "";  // not configured: never a search of the working directory
  }
  std::string path;
  if (has_extension(name)) {
    // An explicit name is looked for under that very name only (its
    // letters in any case).
    std::string received = received_spelling(dir, name);
    if (received.empty()) {
      return "";
    }
    path = dir + received;
    if (file_state(path) == FileState::kMissing || !is_received_file(path)) {
      return "";
    }
    return path;
  }
  *level = std::max(*level, unpack_archive(dir, name));
  path = newest_received_issue(dir, name);
  if (path.empty() || file_state(path) == FileState::kMissing) {
    return "";
  }
  return path;
}

}  // namespace

void remove_stale_unpack_dirs() {
  for (const std::string* dir : {&cfg.MailFiles, &cfg.Uploads}) {
    if (!dir->empty() && is_directory_nofollow(*dir + kUnpackDir)) {
      remove_tree(*dir + kUnpackDir);
    }
  }
}

std::string newest_received_issue(const std::string& dir, const std::string& name) {
  // The same choice as FindMostCurr: the latest modification day wins, on
  // the same day the higher number; only ".001" to ".366" compete.
  std::string best;
  int best_number = 0;
  uint32_t best_day = 0;
  find_t f;
  for (int rc = find_first_any_case(dir + name + ".*", &f); rc == 0; rc = _dos_findnext(&f)) {
    if (left_this_run(dir + f.name)) {
      continue;
    }
    std::string::size_type dot = extchr(f.name);
    if (dot == std::string::npos || dot + 1 >= f.name.size() ||
        !std::isdigit(static_cast<unsigned char>(f.name[dot + 1]))) {
      continue;  // difference files and archives are taken by their own searches
    }
    // A name that only looks like an issue (NAME.75, NAME.0075, NAME.075x)
    // would be taken into Update and never found there by the processing
    // run: it stays where it arrived.
    int n = issue_day_number(std::string_view(f.name).substr(dot + 1));
    if (n == 0) {
      log_left_once(dir + f.name, "not a day-numbered issue");
      continue;
    }
    if (!is_received_file(dir + f.name)) {
      continue;
    }
    if (best_number == 0 || f.wr_date > best_day || (f.wr_date == best_day && n > best_number)) {
      best_number = n;
      best_day = f.wr_date;
      best = f.name;
    }
  }
  // Of the spellings of that name, the newest.
  return best.empty() ? best : dir + received_spelling(dir, best);
}

std::string find_received_issue(short k, short* level, std::string* diff) {
  const std::string& name = cfg.segfile[k].FileName;
  short found_level = 0;
  std::string found;
  for (const std::string* dir : {&cfg.MailFiles, &cfg.Uploads}) {
    found = issue_in(*dir, name, &found_level);
    if (!found.empty()) {
      break;
    }
  }
  if (found.empty() && diff != nullptr && !has_extension(name)) {
    // The issue a difference file gives waits in the private directory
    // beside it, to be taken in as if it had been received as it is.
    AppliedDiff applied;
    short rc = apply_received_diff(name, k, kUnpackDir, &applied);
    if (rc == 0) {
      found = applied.rebuilt;
      *diff = applied.diff;
    } else if (rc == 2) {
      found_level = 2;
    }
  }
  if (level != nullptr) {
    *level = std::max(*level, found_level);
  }
  return found;
}
