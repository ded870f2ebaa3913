// The command line: the run switches, the control file name and the help.
#include "driver/cmdline.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/runend.h"
#include "core/textstr.h"
#include "files/file.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

// The command-line buffer holds 512 bytes, terminator included.
constexpr size_t kCmdlineLen = 512;

// The text after the first '=' of a switch, or false when there is none.
bool value_after_equals(const std::string& arg, std::string* value) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) {
    return false;
  }
  *value = arg.substr(eq + 1);
  return true;
}

// A file-name argument: the first one that names a readable file becomes
// the control file; ".ctl" is added to a name without a dot.
void take_control_file(const std::string& arg) {
  if (!cfg.ControlFile.empty()) {
    std::printf("Ignoring bad command in connand line <%s>\n", arg.c_str());
    return;
  }
  set_text(cfg.ControlFile, arg, kControlFileLen);
  if (cfg.ControlFile.find('.') == std::string::npos) {
    set_text(cfg.ControlFile, cfg.ControlFile + ".ctl", kControlFileLen);
  }
  if (is_file_there(cfg.ControlFile) != 0) {
    cfg.ControlFile.clear();
  }
}

[[noreturn]] void help_and_stop() {
  print_help();
  logtext("User requested command line help", 4, 1);
  logwrite(SYS_STOP, 0);
  closelog();
  end_run(0);
}

void apply_switch(short type, const std::string& arg) {
  std::string value;
  switch (type) {
    case kSwitchProcess:
      cfg.PROCESS = 'Y';
      break;
    case kSwitchTest:
      cfg.TEST = 'Y';
      break;
    case kSwitchMerge:
      // The path keeps its case: upper-casing it would make every
      // lower-case path on this system unusable.
      if (value_after_equals(arg, &value)) {
        set_text(cfg.MergePath, value, kPathLen);
      }
      break;
    case kSwitchName:
      if (value_after_equals(arg, &value)) {
        set_text(cfg.NetWorkName, value, kNetWorkNameLen);
      }
      break;
    case kSwitchDisplay:
      cfg.DISP = 'Y';
      break;
    case kSwitchForce:
      cfg.FORCE = 'Y';
      break;
    case kSwitchHelp:
      help_and_stop();
    case kSwitchCompile:
      // Rebuilt later in the run when flag checking is on.
      deletefile("quick.lst");
      break;
    case kSwitchTestAll:
      cfg.TESTALL = 'Y';
      break;
    case kSwitchStats:
      cfg.STATS = 'Y';
      cfg.TESTALL = 'Y';
      break;
    case kSwitchLast:
      cfg.LASTDATES = 'Y';
      break;
    case kSwitchErrors:
      cfg.NOTIFY = 'Y';
      cfg.TESTALL = 'Y';
      break;
    case kSwitchLate:
      cfg.ISLATE = 'Y';
      cfg.TEST = 'Y';
      break;
    default:
      take_control_file(arg);
      break;
  }
}

}  // namespace

void print_help() {
  for (int i = 0; HelpText[i] != nullptr; ++i) {
    std::printf("%s\n", HelpText[i]);
  }
  std::fflush(stdout);
}

namespace {

// Appends a word and a space to the command-line buffer, cut to its size.
void collect(std::string* cmdline, const std::string& word) {
  cmdline->append(word).append(" ");
  if (cmdline->size() > kCmdlineLen - 1) {
    cmdline->resize(kCmdlineLen - 1);
  }
}

}  // namespace

void parse_command_line(const std::vector<std::string>& args, std::string* cmdline) {
  if (!args.empty()) {
    collect(cmdline, args[0]);
  }
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    collect(cmdline, arg);
    int row = find_lineprm(LinePrms, arg);
    apply_switch(LinePrms[row].Type, arg);
  }
}
