#include "driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "core/records.h"
#include "core/runend.h"
#include "core/tempfiles.h"
#include "core/textstr.h"
#include "diff/apply.h"
#include "diff/crc2.h"
#include "diff/diff.h"
#include "driver/cmdline.h"
#include "driver/ctlfile.h"
#include "files/atomicfile.h"
#include "files/file.h"
#include "files/filefind.h"
#include "files/lastin.h"
#include "flags/flags.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/compile.h"
#include "segment/intake.h"
#include "segment/publish.h"
#include "segment/segment.h"
#include "segment/stats.h"
#include "segment/submission.h"

namespace {

// The control file's DATA block, in the working directory; the run's other
// temporary files there are the previous issue (kPreviousIssueFile) and
// the netmail body (kMsgTextFile).
constexpr const char* kDataTmp = "data.tmp";

// The lock file of the working directory: one run at a time works there.
constexpr const char* kLockFile = "tolvar.lck";

void delete_temp_files(bool with_msgtext) {
  deletefile(kDataTmp);
  deletefile(kPreviousIssueFile);
  if (with_msgtext) {
    deletefile(kMsgTextFile);
  }
}

// Two runs in one working directory would share its temporary files and
// each other's half-written issues, so a run holds the lock of the directory
// from before it touches anything until it ends. A run that finds it taken
// adds one line to the log, which is opened in append mode and shared, and
// stops without touching any other file.
void take_run_lock() {
  int rc = lock_run(kLockFile);
  if (rc == 0) {
    return;
  }
  if (rc == kLockBusy) {
    logtext(strfmt("Another run holds %s - run stopped", kLockFile), 0, 1);
  } else {
    logtext(strfmt("Can not lock %s - run stopped", kLockFile), 0, 1);
  }
  closelog();
  critical_stop(254);
}

// True when `dir` is one of the directories outside input arrives in: what
// is there is received data, never a leftover of this program.
bool is_inbound(const std::string& dir) {
  return !dir.empty() && (dir == cfg.MailFiles || dir == cfg.Uploads);
}

// The directory part of `path`, drive kept.
std::string dir_of(const std::string& path) {
  return temp_beside(path, "");
}

// The temporary names of every module that writes files under one.
struct TempTable {
  const TempFile* rows;
  size_t count;
};
template <size_t N>
constexpr TempTable table(const TempFile (&rows)[N]) {
  return {rows, N};
}
constexpr TempTable kTempTables[] = {
    table(kCopyTempFiles),  table(kDiffTempFiles), table(kIssueTempFiles),
    table(kMergeTempFiles), table(kMsgTempFiles),  table(kSubmissionTempFiles),
};

// The configured path a place stands for ("" for the working directory);
// false when it is not configured.
bool place_path(TempPlace place, std::string* path) {
  switch (place) {
    case TempPlace::kWorkDir:
      path->clear();
      return true;
    case TempPlace::kOutFileDir:
    case TempPlace::kOutFile:
      *path = cfg.OutFile;
      break;
    case TempPlace::kOutDiffDir:
      *path = cfg.OutDiff;
      break;
    case TempPlace::kMaster:
      *path = cfg.Master;
      break;
    case TempPlace::kUpdate:
      *path = cfg.Update;
      break;
    case TempPlace::kBadFiles:
      *path = cfg.BadFiles;
      break;
    case TempPlace::kMessages:
      *path = cfg.Messages;
      break;
    case TempPlace::kMergeDir:
      *path = cfg.MergePath;
      break;
  }
  return !path->empty();
}

// Removes what a killed run can have left under the temporary name `temp`.
// What is in a receiving directory is received data, never a leftover.
void remove_leftover(const TempFile& temp) {
  std::string path;
  if (!place_path(temp.place, &path)) {
    return;
  }
  if (temp.place == TempPlace::kOutFile) {
    std::string dir = dir_of(path);
    if (!is_inbound(dir)) {
      std::string::size_type dot = extchr(path);
      deletefile((dot == std::string::npos ? path : path.substr(0, dot)) + temp.name);
    }
    return;
  }
  bool is_file = temp.place == TempPlace::kOutFileDir || temp.place == TempPlace::kOutDiffDir ||
                 temp.place == TempPlace::kMergeDir;
  std::string dir = is_file ? dir_of(path) : path;
  if (is_inbound(dir)) {
    return;
  }
  if (std::strchr(temp.name, '*') != nullptr) {
    delete_matching(dir, temp.name);
  } else {
    deletefile(dir + temp.name);
  }
}

// The temporary files a killed run can leave beside the files it writes:
// copies, the issue being compiled, difference files, the merged nodelist,
// messages not yet numbered and the submission journal, as each module's
// table names them. Runs after the interrupted submission was recovered,
// whose prepared message is among them.
void remove_leftovers() {
  for (const TempTable& table : kTempTables) {
    for (size_t i = 0; i < table.count; ++i) {
      remove_leftover(table.rows[i]);
    }
  }
}

// Steps 7 and 8: settle the control file name; a run without one ends here.
void find_control_file() {
  if (cfg.ControlFile.empty()) {
    logtext("Config file not found: assuming tolvar.ctl", 0, 1);
    cfg.ControlFile = "tolvar.ctl";
  }
  if (is_file_there(cfg.ControlFile) != 0) {
    logtext("tolvar.ctl config file not found", 0, 1);
    logwrite(SYS_COMMAND_ABORT, 0);
    logwrite(SYS_STOP, 0);
    closelog();
    end_run(255);
  }
  logwrite(SYS_CF_PROC, 0);
  logtext(cfg.ControlFile, 5, 0);
}

// Steps 10 to 15: the control file, the archivers, the checks and defaults,
// the flag database and the display.
void load_configuration() {
  short level = proctrlfile();
  if (level > 0) {
    critical_stop(level);
  }
  --cfg.sfilecnt;  // from here on the index of the last segfile entry
  if (init_compressors() == 1) {
    logtext("compress.ctl archiver config file not found", 0, 1);
    std::printf("compress.ctl archiver config file not found\n");
    logwrite(CFE_ABORT, 0);
    logwrite(SYS_STOP, 0);
    closelog();
    end_run(255);
  }
  logtext("compress.ctl sucessful load.", 5, 1);
  testctrlinfo();
  update_flags_db();  // only when FLAGS or AUTO-FLAG asks for flag checking
  if (cfg.DISP == 'Y') {
    printctrlinfo();
  }
}

// Step 21: a failed processing run leaves the previous issue in place. It is
// done before the merge, so that a failed compilation is never merged into
// the full nodelist.
void restore_previous_issue(short level) {
  if (level > 1) {
    put_back_previous_issue();
  }
}

// Step 22: the temporary files go and the log is closed.
void finish_run() {
  delete_temp_files(false);
  logwrite(SYS_STOP, 0);
  closelog();
}

// A clock behind the one that made the output's issues would make last
// week's issue again over this week's work: the newer issue cleaned away,
// the older one submitted as new. The run finds that out before it touches
// anything: an issue of the output newer than the one it is to make, or
// (when old issues are cleaned up) any file the clean-up would delete that
// is stamped after the clock. Nothing is compiled then, and the previous
// issue is not even saved, so nothing is put back over it either.
bool output_in_step_with_clock() {
  std::vector<std::string> ahead = ahead_of_clock(cfg.OutFile, cfg.CLEANUPOUT == 'Y');
  if (ahead.empty()) {
    return true;
  }
  logtext(strfmt("%s is newer than the clock %s - nothing compiled", ahead.front().c_str(),
                 clock_text().c_str()),
          0, 1);
  return false;
}

// Step 16: the processing run, returning its level. New segments are taken
// in first, and what waits in Update goes to Master before the compilation
// reads it.
short processing_run() {
  short level = process_new();
  if (level > 1) {
    // A received issue left where it arrived for a fault of this side would
    // be left out the same way: nothing is compiled until it is taken in.
    logtext("Segment files not taken in - nothing compiled", 0, 1);
    return level;
  }
  if (flag_checking_lost()) {
    // Compiled without the rules asked for, the issue would keep flags they
    // correct or comment out.
    logtext("Flag checking off - nothing compiled", 0, 1);
    return 2;
  }
  if (!output_in_step_with_clock()) {
    return 2;
  }
  save_previous_issue();
  if (!seed_last_submitted()) {
    // Without the record a rerun of this week would compare with the issue
    // this run is about to publish and never submit it.
    logtext(strfmt("Can not record the submission in %s - nothing compiled", kLastSubmittedFile), 0,
            1);
    return 2;
  }
  if (copynew() != 0) {
    // An accepted issue still in Update would be left out: the compilation
    // would publish last week's segment as this week's. The previous issue
    // stays (step 21).
    logtext("Segment files not moved to Master - nothing compiled", 0, 1);
    return 2;
  }
  return process_segment();
}

// The level a segment pass after the processing run leaves: its own, but
// never below a fatal level of the processing run, so that the exit line
// and the restore of the previous issue still see that failure.
short after_processing(short level, short process_level) {
  return process_level > 1 ? std::max(level, process_level) : level;
}

// Steps 16 to 21: the passes, in their fixed order, each selected by the run
// switches. Each segment pass returns its level; the last one that ran
// decides the level the run ends with, which is returned.
short run_passes() {
  short level = 0;
  short process_level = 0;
  if (cfg.PROCESS == 'Y') {
    level = processing_run();
    process_level = level;
  }
  if (cfg.TEST == 'Y') {
    level = after_processing(process_new(), process_level);
  }
  if (cfg.TESTALL == 'Y') {
    level = after_processing(test_segment(), process_level);
  }
  if (flag_checking_lost()) {
    // The passes ran without the flag checks asked for.
    level = std::max<short>(level, 2);
  }
  if (cfg.LASTDATES == 'Y' && list_file_dates("lastin.txt") != 0) {
    level = 254;  // the report asked for is missing
  }
  restore_previous_issue(level);
  // A composite segment has no place in the nodelist and is never merged;
  // for any other, a merged nodelist asked for and not written is a fatal
  // error of the run (the old one is gone by then).
  if (!cfg.MergePath.empty() && merge_list(cfg.MergePath) != 0 && cfg.MAKETYPE < 6) {
    logtext("Merged nodelist not written", 0, 1);
    level = std::max<short>(level, 2);
  }
  return level;
}

void print_banner() {
  std::printf("%s\n", cfg.Version.c_str());
  std::printf("Nodelist segment maker for zone:net/node networks\n");
  std::printf("Checks, compiles and publishes the coordinator's segment\n");
  std::fflush(stdout);
}

// "--help" and "--version", which every tool of the system answers: they
// print and end the program before anything else happens, so asking a tool
// what it is never writes a log into the directory it is asked in. The
// first of them on the command line wins; the program's own switches are
// single dashes and never begin with "--".
bool answer_gnu_option(const std::vector<std::string>& args, int* status) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help") {
      print_banner();
      print_help();
      *status = 0;
      return true;
    }
    if (args[i] == "--version") {
      std::printf("%s\n", cfg.Version.c_str());
      *status = 0;
      return true;
    }
  }
  return false;
}

int run(const std::vector<std::string>& args) {
  int status = 0;
  if (answer_gnu_option(args, &status)) {
    return status;
  }
  print_banner();

  std::string cmdline;
  short log_level = openlog();
  if (log_level > 0) {
    critical_stop(log_level);
  }
  take_run_lock();
  // From here on the directories are the run's own: what they list is
  // read once for the many searches that follow, until the run changes
  // one of them.
  DirectoryListings listings;
  logwrite(SYS_START, 0);
  delete_temp_files(true);
  initglobals();

  logwrite(SYS_COMMAND, 0);
  parse_command_line(args, &cmdline);
  logtext(cmdline, 5, 1);

  find_control_file();
  load_configuration();
  recover_submission();
  remove_leftovers();

  short level = run_passes();
  finish_run();
  return exit_status(level);
}

}  // namespace

void reset_process_state() {
  reset_log();
  reset_config();
  reset_netmail();
  reset_compressors();
  reset_line_state();
  reset_intake();
  reset_stats();
  reset_flags_db();
  forget_crc();
  // The platform's: the listings kept and the run lock let go, the clock
  // running again.
  reset_platform();
  clock_release();
}

int exit_status(short level) {
  if (level > 5) {
    print_critical_stop(level);
    return level;
  }
  const char* text = errorlevelstr[level >= 0 && level <= 2 ? level : 2];
  if (cfg.PROCESS == 'Y') {
    std::printf("ERRORLEVEL %d Process mode - %s\n", level, text);
    return level;
  }
  if (cfg.TEST == 'Y') {
    std::printf("ERRORLEVEL %d Test mode - %s\n", level + 3, text);
    return level + 3;
  }
  return 0;
}

int tolvar_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  reset_process_state();
  int status;
  log_on_ending_signals();
  try {
    status = run(args);
  } catch (const RunEnd& end) {
    status = end.status;
  }
  // A body gathered but not sent stays in the body file, which the next
  // run deletes; the run lock is still held.
  keep_netmail_text();
  // A critical stop leaves the log open; what it still buffers is written
  // here, and a failure to write it is a critical stop of its own.
  try {
    logflush();
  } catch (const RunEnd& end) {
    status = end.status;
  }
  unlock_run();
  std::fflush(stdout);
  return status;
}
