// The Windows side of signals and external programs: archivers started
// through CreateProcess with each argument quoted, never through cmd.exe.
#include <io.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"
#include "platform/system_win32.h"

// ---- Signals ---------------------------------------------------------------

namespace {

// What ends a console program on Windows: Ctrl-C, Ctrl-Break and a
// termination request.
const int kEndingSignals[] = {SIGINT, SIGBREAK, SIGTERM};

}  // namespace

bool stdout_is_terminal() {
  return _isatty(_fileno(stdout)) != 0;
}

void on_ending_signals(void (*handler)(int)) {
  for (int sig : kEndingSignals) {
    void (*old)(int) = std::signal(sig, handler);
    if (old == SIG_IGN) {
      std::signal(sig, SIG_IGN);  // a signal ignored when the program started stays ignored
    }
  }
}

void end_by_signal(int sig) {
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  _exit(128 + sig);  // not reached when the default action ends the program
}

// ---- External programs -----------------------------------------------------

namespace {

// `arg` written so that the C run time's splitting of a command line gives
// it back as one argument: quoted when it is empty or holds a blank or a
// quote; inside the quotes a run of backslashes is doubled where a quote
// follows it, and each quote is escaped.
std::string quote_argument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    return arg;
  }
  std::string out = "\"";
  for (std::string::size_type i = 0;; ++i) {
    std::string::size_type slashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++slashes;
      ++i;
    }
    if (i == arg.size()) {
      out.append(slashes * 2, '\\');
      break;
    }
    if (arg[i] == '"') {
      out.append(slashes * 2 + 1, '\\');
    } else {
      out.append(slashes, '\\');
    }
    out += arg[i];
  }
  return out + "\"";
}

bool ends_with_nocase(const std::string& text, const char* tail) {
  std::string::size_type n = std::strlen(tail);
  return text.size() >= n && upper(text.substr(text.size() - n)) == upper(tail);
}

// The file that starts `program`: a name with a directory or a drive is
// taken as it stands, any other is looked for along the PATH alone (never
// in the current directory first, where received files could lie). ".exe"
// is tried when the name has no extension. Empty when none is found.
std::string find_program(const std::string& program) {
  bool has_dir = last_path_sep(program) != std::string::npos || drive_length(program) != 0;
  std::string ext;
  _splitpath(program, nullptr, nullptr, nullptr, &ext);
  if (has_dir) {
    if (is_regular_file_nofollow(program)) {
      return program;
    }
    if (ext.empty() && is_regular_file_nofollow(program + ".exe")) {
      return program + ".exe";
    }
    return std::string();
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) {
    return std::string();
  }
  std::string rest = path;
  std::string::size_type start = 0;
  while (start <= rest.size()) {
    std::string::size_type end = rest.find(';', start);
    if (end == std::string::npos) {
      end = rest.size();
    }
    std::string dir = rest.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) {
      continue;
    }
    if (!is_path_sep(dir.back())) {
      dir += '\\';
    }
    if (is_regular_file_nofollow(dir + program)) {
      return dir + program;
    }
    if (ext.empty() && is_regular_file_nofollow(dir + program + ".exe")) {
      return dir + program + ".exe";
    }
  }
  return std::string();
}

}  // namespace

int NativeServices::spawn_wait(const std::vector<std::string>& argv, int* start_error) {
  forget_listings();  // the program may create, rename or remove anything
  int unused = 0;
  int& error = start_error != nullptr ? *start_error : unused;
  error = 0;
  if (argv.empty() || argv[0].empty()) {
    error = ENOENT;
    return -1;
  }
  std::string program = find_program(argv[0]);
  // A batch file is run by the command interpreter, which would read the
  // arguments as commands: neither it nor the interpreter itself is an
  // archiver this program starts.
  std::string base;
  std::string ext;
  _splitpath(program, nullptr, nullptr, &base, &ext);
  std::string file = upper(base + ext);
  if (program.empty() || ends_with_nocase(program, ".bat") || ends_with_nocase(program, ".cmd") ||
      file == "CMD.EXE" || file == "COMMAND.COM") {
    error = ENOENT;
    return -1;
  }
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) {
      line += ' ';
    }
    line += quote_argument(a);
  }
  if (line.size() >= 32767) {
    error = E2BIG;
    return -1;
  }
  std::fflush(nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring wide_line = to_wide(line);
  std::vector<wchar_t> cmdline(wide_line.begin(), wide_line.end());
  cmdline.push_back(L'\0');
  if (!CreateProcessW(system_path(program).c_str(), cmdline.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &si, &pi)) {
    DWORD code = GetLastError();
    error = code == ERROR_FILENAME_EXCED_RANGE ? E2BIG : errno_of(code);
    return -1;
  }
  CloseHandle(pi.hThread);
  DWORD exit_code = 0;
  bool waited = WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(pi.hProcess, &exit_code);
  int e = waited ? 0 : last_errno();
  CloseHandle(pi.hProcess);
  if (!waited) {
    error = e;
    return -1;
  }
  // Reported in the form of a POSIX wait status, so callers read both alike.
  return static_cast<int>(exit_code > 255 ? 255 : exit_code) * 256;
}
