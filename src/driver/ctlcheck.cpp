// The checks and defaults that complete the configuration once the control
// file has been read.
#include <cerrno>
#include <string>
#include <string_view>

#include "driver/ctlfile.h"
#include "diff/apply.h"
#include "core/records.h"
#include "core/runend.h"
#include "core/textstr.h"
#include "files/file.h"
#include "files/filefind.h"
#include "files/jdate.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

// A configuration the run cannot work with.
[[noreturn]] void fatal(const char* message) {
  logtext(message, 0, 1);
  logwrite(CFE_ABORT, 0);
  logwrite(SYS_STOP, 0);
  closelog();
  end_run(255);
}

// Creates a configured directory that does not exist yet; the field ends
// with one separator afterwards. An existing directory makes the creation
// fail with an error that makedirerror lets pass. What is left must be a
// directory: every file the run moves there would fail to arrive.
void directory_step(std::string& field, const char* creating) {
  // A lone separator (the root, or a drive's root on Windows) stays: taking it
  // away would leave no name. Either separator a coordinator wrote counts.
  if (field.size() > drive_length(field) + 1 && is_path_sep(field.back())) {
    field.pop_back();
  }
  int rc = make_directory(field);
  if (rc == 0) {
    logtext(creating, 1, 1);
  } else {
    errno = rc;
    makedirerror();
    if (!is_directory(field)) {
      if (!path_exists(field)) {
        fatal("Critcal error can not create requested directory");
      }
      // The field's name is the first word of its creating line.
      std::string what(creating, std::string_view(creating).find(' '));
      fatal(strfmt("%s is not a directory: %s", what.c_str(), field.c_str()).c_str());
    }
  }
  if (field.empty() || !is_path_sep(field.back())) {
    set_text(field, field + kPathSep, kPathLen);
  }
}

// The directory fields: the directory step when set, otherwise the
// default. Returns false when the field is not set.
bool directory_or(std::string& field, const char* creating) {
  if (field.empty()) {
    return false;
  }
  directory_step(field, creating);
  return true;
}

std::string day_numbered(const std::string& name) {
  std::string full = strfmt("%s%s.%.3d", cfg.OutPath.c_str(), name.c_str(), getJDate(1));
  std::string cut;
  set_text(cut, full, kPathLen);
  return cut;
}

void check_merge() {
  if (cfg.MergePath.empty()) {
    logtext("No Merge statement - Merging not done", 4, 1);
    return;
  }
  // NODELIST.TXT stays as given; a bare or day-numbered name becomes its
  // newest issue.
  resolve_merge_path(cfg.MergePath);
  // A nodelist that is there but cannot be read is kept: the merge then
  // fails where the run can report it, instead of being left out unsaid.
  if (file_state(cfg.MergePath) == FileState::kMissing) {
    logtext("Merge File not found - Merging not done", 2, 1);
    cfg.MergePath.clear();
  }
}

void check_directories(const std::string& cwd) {
  if (!directory_or(cfg.Master, "Master Directory not found - Creating")) {
    logtext("No Master statement Assuming Current Directory", 3, 1);
    set_text(cfg.Master, cwd, kPathLen);
  }
  if (!directory_or(cfg.Uploads, "Uploads Directory not found - Creating")) {
    logtext("No Uploads statement NotScanned", 3, 1);
  }
  if (!directory_or(cfg.MailFiles, "MailFiles Directory not found - Creating")) {
    logtext("No MailFiles statement Can not receive segments", 1, 1);
  }
  if (!directory_or(cfg.Update, "Update Directory not found - Creating")) {
    logtext("No Update statement Assuming Current Directory", 2, 1);
    set_text(cfg.Update, cwd, kPathLen);
  }
  if (!directory_or(cfg.BadFiles, "BadFiles Directory not found - Creating")) {
    logtext("No BadFiles statement - Files will be deleted", 2, 1);
  }
  if (!directory_or(cfg.OutPath, "OutPath Directory not found - Creating")) {
    logtext("No OutPath statement Assuming Master Directory", 4, 1);
    cfg.OutPath = cfg.Master;
  }
}

// One role a directory plays in a received file's road.
struct Role {
  const char* statement;
  const std::string& dir;
  bool defaulted;  // no statement: the current directory
};

// The directory without its trailing separator, a root kept whole.
std::string without_separator(const std::string& dir) {
  if (dir.size() > drive_length(dir) + 1 && is_path_sep(dir.back())) {
    return dir.substr(0, dir.size() - 1);
  }
  return dir;
}

// True when the two set directories are one: the same directory on the
// disk, however each is written ("./in/" and "in", an absolute path, a
// link to it); when one cannot be looked up, the same text.
bool same_directory(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) {
    return false;
  }
  return same_file(without_separator(a), without_separator(b)) || a == b;
}

std::string role_text(const Role& r) {
  return strfmt("%s %s%s", r.statement, r.dir.c_str(), r.defaulted ? " (default)" : "");
}

// Each directory of a received file's road must be its own: an inbound
// directory that is also Update, BadFiles or Master takes in again, every
// run, what the run filed there, and an Update that is also Master or
// BadFiles mixes accepted issues with stored or rejected ones. MailFiles
// and Uploads may share one directory: both are only read.
void check_directory_roles(bool master_given, bool update_given) {
  const Role mail{"MAILFILES", cfg.MailFiles, false};
  const Role uploads{"UPLOADS", cfg.Uploads, false};
  const Role update{"UPDATE", cfg.Update, !update_given};
  const Role bad{"BADFILES", cfg.BadFiles, false};
  const Role master{"MASTER", cfg.Master, !master_given};
  const Role* const pairs[][2] = {
      {&mail, &update}, {&mail, &bad},       {&mail, &master},   {&uploads, &update},
      {&uploads, &bad}, {&uploads, &master}, {&update, &master}, {&update, &bad},
  };
  for (const auto& p : pairs) {
    if (same_directory(p[0]->dir, p[1]->dir)) {
      fatal(strfmt("%s and %s name the same directory", role_text(*p[0]).c_str(),
                   role_text(*p[1]).c_str())
                .c_str());
    }
  }
}

void check_outputs() {
  if (cfg.OutFile.empty()) {
    fatal("No OutFile statement critical error");
  }
  cfg.CLEANUPOUT = 'N';
  std::string name = cfg.OutFile;
  if (name.find('.') != std::string::npos) {
    set_text(cfg.OutFile, cfg.OutPath + name, kPathLen);
    if (cfg.threshold.diff_size >= 0) {
      logwrite(CFE_THRESHOLD, 0);
      fatal("Can not create Diff - Outfile has an Explicit extension");
    }
  } else {
    cfg.OutFile = day_numbered(name);
    if (cfg.CLEANUP == 'Y') {
      cfg.CLEANUPOUT = 'Y';
    }
  }

  if (cfg.OutDiff.empty()) {
    logtext("No OutDiff statement - Diff not produced", 4, 1);
  } else if (cfg.OutDiff.find('.') != std::string::npos) {
    logtext("OutDiff statement critical error", 0, 1);
    fatal("OutDiff can not have an extension");
  } else {
    cfg.OutDiff = day_numbered(cfg.OutDiff);
  }
}

// CopyRight, Prolog and Epilog: "NONE" switches the text off; a bare name
// is looked for in Master. A missing file is only reported: the compiler
// skips what it cannot open.
void check_info_file(std::string& field, const char* none, const char* missing) {
  if (field == "NONE") {
    logtext(none, 5, 1);
    return;
  }
  if (last_path_sep(field) == std::string::npos && drive_length(field) == 0) {
    set_text(field, cfg.Master + field, kPathLen);
  }
  if (is_file_there(field) != 0) {
    logtext(missing, 4, 1);
  }
}

void check_own_segment() {
  SEGFILE& own = cfg.segfile[0];
  if (!cfg.expSourceFile.empty()) {
    logtext("Using Make Directive source file", 5, 1);
    if (cfg.expSourceFile.size() > kFileNameLen) {
      logtext(strfmt("Make Directive source file name longer than %d characters - cut",
                     static_cast<int>(kFileNameLen)),
              1, 1);
    }
    set_text(own.FileName, cfg.expSourceFile, kFileNameLen + 1);
  } else {
    logtext("Make Directive does not contain a source file", 5, 1);
    own.FileName = "data.tmp";
  }
  if (cfg.MAKETYPE <= 1) {
    own.Net = cfg.MAKENET;
    own.Node = cfg.MAKENUMBER;
  } else {
    own.Net = cfg.MAKENUMBER;
    own.Node = 0;
  }
  own.Zone = cfg.MAKEZONE;
  own.SegmentType = cfg.MAKETYPE;
  set_text(own.AltNotify, cfg.NetAddress, kAltNotifyLen);
}

void check_private_level() {
  switch (cfg.PVTlvl) {
    case 0:
      logtext("Default - Private nodes are restricted to NETWORK/HUB level.", 5, 1);
      cfg.PVTlvl = 3;
      break;
    case 1:
      logtext("Private nodes are restricted to HUB level.", 5, 1);
      break;
    case 4:
      logtext("Private nodes are restricted to REGION/NETWORK/HUB level.", 5, 1);
      break;
    case 5:
      logtext("Private nodes are not restricted.", 5, 1);
      break;
    default:  // Host, Network, Composite, Unknown
      logtext("Private nodes are restricted to NETWORK/HUB level.", 5, 1);
      cfg.PVTlvl = 3;
      break;
  }
}

}  // namespace

void makedirerror() {
  switch (errno_index(errno)) {
    case 1:
      fatal("Critcal error can not create requested directory");
    case 12:
      fatal("No Space left on DISK.");
    default:
      break;
  }
}

void testctrlinfo() {
  std::string cwd = current_directory();
  if (cfg.MAKETYPE != 6 && cfg.MAKENUMBER == 0) {
    fatal("Make Directive does not indicate a number ");
  }
  if (cfg.NetWorkName.empty() && cfg.MAKETYPE != 5) {
    set_text(cfg.NetWorkName, SegmentType[cfg.MAKETYPE].String, kNetWorkNameLen);
  }
  if (cfg.Publish_day.empty()) {
    logtext("No Publish statement - Publish default : Friday", 4, 1);
    cfg.Publish_day = "Friday";
  }
  if (cfg.Process_day.empty()) {
    logtext("No Process statement - Processing day not set", 4, 1);
  }
  check_merge();
  if (cfg.BaudRates.empty()) {
    logtext("No BaudRates statement - Def 300,1200,2400,4800,9600", 4, 1);
    cfg.BaudRates = ",300,1200,2400,4800,9600";
    breakbaud();
  }
  bool master_given = !cfg.Master.empty();
  bool update_given = !cfg.Update.empty();
  check_directories(cwd);
  check_directory_roles(master_given, update_given);
  check_outputs();
  if (!directory_or(cfg.Messages, "Messages Directory not found - Creating")) {
    logtext("No Messages will be send including Attached segments", 1, 1);
  }
  check_info_file(cfg.CopyRight, "No CopyRight statement - None appended",
                  "CopyRight File not found - None appended");
  check_info_file(cfg.Prolog, "No Prolog statement - None appended",
                  "Prolog File not found - None appended");
  check_info_file(cfg.Epilog, "No Epilog statement - None appended",
                  "Epilog File not found - None appended");
  if (cfg.Comments.empty() || cfg.Comments == "NONE") {
    logtext("No Comments statement - Nothing done.", 5, 1);
  }
  check_own_segment();
  check_private_level();
}
