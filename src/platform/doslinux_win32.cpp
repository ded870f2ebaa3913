// The Windows side of the platform services: the DOS run-time calls the rest
// of the program is written against, built on the Win32 API and the C run
// time of the system (msvcrt). One section per service, in the order of
// doslinux.h.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"

// ---- System error numbers --------------------------------------------------

namespace {

// The C run time's error number for a Win32 error code, so that every
// service reports errors the way the POSIX side does.
int errno_of(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
      return ENOEXEC;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

int last_errno() {
  return errno_of(GetLastError());
}

// Seconds since 1970 (UTC) of a file time, and back.
constexpr long long kFileTimeUnitsPerSecond = 10000000LL;
constexpr long long kFileTimeAt1970 = 116444736000000000LL;

long long seconds_of(const FILETIME& ft) {
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  return (static_cast<long long>(u.QuadPart) - kFileTimeAt1970) / kFileTimeUnitsPerSecond;
}

FILETIME filetime_of(std::time_t t) {
  ULARGE_INTEGER u;
  u.QuadPart =
      static_cast<ULONGLONG>(static_cast<long long>(t) * kFileTimeUnitsPerSecond + kFileTimeAt1970);
  FILETIME ft;
  ft.dwLowDateTime = u.LowPart;
  ft.dwHighDateTime = u.HighPart;
  return ft;
}

// ---- Paths the system is given ---------------------------------------------

// The program's texts are bytes of the system's code page, as the "A" calls
// read them; the files are reached through the wide calls, which alone
// take paths past MAX_PATH on every Windows.
std::wstring to_wide(const std::string& text) {
  if (text.empty()) {
    return std::wstring();
  }
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  }
  return out;
}

std::string to_narrow(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) {
    return std::string();
  }
  std::string out(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(n - 1);
  return out;
}

// The longest full path the classic calls take: MAX_PATH with its
// terminator, less the 8.3 name a directory must leave room for.
constexpr size_t kClassicPathMax = MAX_PATH - 12;

// `name` as the wide calls are given it. A path whose full form is short
// stays as it is written (relative, '/' and all). A longer one is given in
// its full form behind "\\?\" ("\\?\UNC\" for a share), which lifts
// the MAX_PATH limit whatever the system's long-path setting; the manifest
// linked into tolvar32.exe declares it long-path aware as well.
std::wstring system_path(const std::string& name) {
  std::wstring wide = to_wide(name);
  if (wide.rfind(L"\\\\?\\", 0) == 0) {
    return wide;
  }
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0 || n <= kClassicPathMax) {
    return wide;
  }
  std::wstring full(n, L'\0');
  DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) {
    return wide;
  }
  full.resize(got);
  for (wchar_t& c : full) {
    c = c == L'/' ? L'\\' : c;
  }
  if (full.rfind(L"\\\\", 0) == 0) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

}  // namespace

int remove_path(const std::string& name) {
  return _wremove(system_path(name).c_str());
}

// ---- Clock -----------------------------------------------------------------

bool local_tm(std::time_t t, std::tm* tm) {
  __time64_t t64 = t;
  return _localtime64_s(tm, &t64) == 0;
}

// The failure plan (doslinux_common.cpp): the system's streams have no hook
// for their writes and closes, so only the calls made through this file are
// counted here: opens, renames and directory creations.

// ---- Files by stream -------------------------------------------------------

std::FILE* open_file(const std::string& name, const char* mode) {
  if (injected_failure(mode_writes(mode) ? EACCES : EIO, "open", name)) {
    return nullptr;
  }
  if (std::strchr(mode, 'x') == nullptr) {
    return _wfopen(system_path(name).c_str(), to_wide(mode).c_str());
  }
  // msvcrt ignores the 'x' of fopen and truncates an existing file: the
  // exclusive creation is made here and the stream opened on its handle.
  std::string rest;
  for (const char* m = mode; *m != '\0'; ++m) {
    if (*m != 'x') {
      rest += *m;
    }
  }
  int flags = _O_CREAT | _O_EXCL | _O_NOINHERIT;
  flags |= std::strchr(mode, '+') != nullptr ? _O_RDWR : _O_WRONLY;
  flags |= std::strchr(mode, 'b') != nullptr ? _O_BINARY : _O_TEXT;
  if (mode[0] == 'a') {
    flags |= _O_APPEND;
  }
  int fd = _wopen(system_path(name).c_str(), flags, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, rest.c_str());
  if (f == nullptr) {
    int e = errno;
    _close(fd);
    _wunlink(system_path(name).c_str());
    errno = e;
  }
  return f;
}

// ---- Files by handle -------------------------------------------------------

int _dos_open(const std::string& name, int mode, int* handle) {
  int flags = _O_RDONLY;
  if (mode == 1) {
    flags = _O_WRONLY;
  } else if (mode == 2) {
    flags = _O_RDWR;
  }
  if (injected_failure(EIO, "open", name)) {
    return -1;
  }
  int fd = _wopen(system_path(name).c_str(), flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    return -1;
  }
  *handle = fd;
  return 0;
}

int _dos_close(int handle) {
  return _close(handle);
}

int _dos_getftime(int handle, uint16_t* date, uint16_t* time) {
  *date = 0;
  *time = 0;
  FILETIME written;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  if (h == INVALID_HANDLE_VALUE || !GetFileTime(h, nullptr, nullptr, &written)) {
    return -1;
  }
  std::tm tm{};
  if (!local_tm(static_cast<std::time_t>(seconds_of(written)), &tm)) {
    return -1;
  }
  *date = pack_dos_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  *time = pack_dos_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
  return 0;
}

int _dos_setftime(int handle, uint16_t date, uint16_t time) {
  std::tm tm{};
  tm.tm_year = ((date >> 9) & 0x7F) + 1980 - 1900;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = (time >> 11) & 0x1F;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) {
    return -1;
  }
  // Only the time of the last write is set; the others are left alone.
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  FILETIME ft = filetime_of(t);
  if (h == INVALID_HANDLE_VALUE || !SetFileTime(h, nullptr, nullptr, &ft)) {
    return -1;
  }
  return 0;
}

// ---- Directory search ------------------------------------------------------

namespace {

// The open search: the system's handle and the entry it has read but the
// caller has not yet been given (FindFirstFile reads the first at once).
struct Search {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW pending{};
  bool have_pending = false;
};

void close_search(find_t* f) {
  if (f->dir != nullptr) {
    Search* s = static_cast<Search*>(f->dir);
    if (s->handle != INVALID_HANDLE_VALUE) {
      FindClose(s->handle);
    }
    delete s;
    f->dir = nullptr;
  }
}

std::string upper(std::string text) {
  return strupr(text);
}

}  // namespace

find_t::~find_t() {
  close_search(this);
}

int _dos_findfirst(const std::string& pattern, unsigned attrib, find_t* f) {
  (void)attrib;
  close_search(f);
  // Names match without regard to case in every search here, as the
  // system's own search matches them.
  f->any_case = true;
  std::string::size_type sep = last_path_sep(pattern);
  std::string::size_type drive = drive_length(pattern);
  if (sep == std::string::npos && drive == 0) {
    f->path = ".";
    f->fname = pattern;
  } else if (sep == std::string::npos) {
    f->path = pattern.substr(0, drive);  // "C:NAME.*": the drive's current directory
    f->fname = pattern.substr(drive);
  } else {
    f->path = sep == drive ? pattern.substr(0, sep + 1) : pattern.substr(0, sep);
    f->fname = pattern.substr(sep + 1);
  }
  // Every entry is listed and matched here, so that the program's patterns
  // mean the same as on Linux ("NAME." matches only "NAME.", "*.msg" no
  // longer extension) with only the case of letters set aside.
  std::string all = f->path;
  if (!all.empty() && !is_path_sep(all.back()) && all.back() != ':') {
    all += '\\';
  }
  all += '*';
  auto s = std::make_unique<Search>();
  s->handle = FindFirstFileW(system_path(all).c_str(), &s->pending);
  if (s->handle == INVALID_HANDLE_VALUE) {
    return -1;
  }
  s->have_pending = true;
  f->dir = s.release();
  f->size = 0;
  f->name.clear();
  return _dos_findnext(f);
}

int _dos_findnext(find_t* f) {
  if (f->dir == nullptr) {
    return -1;
  }
  Search* s = static_cast<Search*>(f->dir);
  for (;;) {
    if (!s->have_pending && !FindNextFileW(s->handle, &s->pending)) {
      close_search(f);
      return -1;
    }
    s->have_pending = false;
    const WIN32_FIND_DATAW& e = s->pending;
    if ((e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    std::string name = to_narrow(e.cFileName);
    if (!wildcard_match_any_case(f->fname, name)) {
      continue;
    }
    f->name = name;
    ULARGE_INTEGER size;
    size.LowPart = e.nFileSizeLow;
    size.HighPart = e.nFileSizeHigh;
    f->size = size.QuadPart > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size.QuadPart);
    long long secs = seconds_of(e.ftLastWriteTime);
    f->wr_date = secs < 0 ? 0 : static_cast<uint32_t>(secs / 86400);
    return 0;
  }
}

// The system's search gives size and date with each name at no cost.
std::vector<std::string> matching_names(const std::string& pattern) {
  std::vector<std::string> names;
  find_t f;
  for (int rc = _dos_findfirst(pattern, 0, &f); rc == 0; rc = _dos_findnext(&f)) {
    names.push_back(f.name);
  }
  return names;
}

// Every search reads its directory: nothing is kept here.
void forget_listings() {}
DirectoryListings::DirectoryListings() = default;
DirectoryListings::~DirectoryListings() = default;

int find_first_any_case(const std::string& pattern, find_t* f) {
  return _dos_findfirst(pattern, 0, f);
}

// ---- Paths and texts -------------------------------------------------------

void _splitpath(const std::string& path, std::string* drive, std::string* dir, std::string* name,
                std::string* ext) {
  std::string::size_type d = drive_length(path);
  std::string::size_type sep = last_path_sep(path);
  std::string::size_type base = sep == std::string::npos ? d : sep + 1;
  std::string::size_type dot = path.rfind('.');
  if (dot != std::string::npos && dot < base) {
    dot = std::string::npos;  // the '.' belongs to a directory name
  }
  if (drive != nullptr) {
    *drive = path.substr(0, d);
  }
  if (dir != nullptr) {
    *dir = path.substr(d, base - d);
  }
  if (name != nullptr) {
    *name = dot == std::string::npos ? path.substr(base) : path.substr(base, dot - base);
  }
  if (ext != nullptr) {
    *ext = dot == std::string::npos ? std::string() : path.substr(dot);
  }
}

void _makepath(std::string* path, const std::string& drive, const std::string& dir,
               const std::string& name, const std::string& ext) {
  std::string out = drive + dir;
  if (!dir.empty() && !is_path_sep(dir.back())) {
    out += kPathSep;
  }
  out += name;
  if (!ext.empty()) {
    if (ext.front() != '.') {
      out += '.';
    }
    out += ext;
  }
  *path = out;
}

// ---- Further file-system services ------------------------------------------

int make_directory(const std::string& dir) {
  if (injected_failure(EIO, "mkdir", dir)) {
    return EIO;
  }
  // Windows gives a new directory the permissions of its parent.
  return CreateDirectoryW(system_path(dir).c_str(), nullptr) ? 0 : last_errno();
}

std::string current_directory() {
  DWORD n = GetCurrentDirectoryA(0, nullptr);
  std::string buf(n == 0 ? 1 : n, '\0');
  DWORD got = n == 0 ? 0 : GetCurrentDirectoryA(n, buf.data());
  if (got == 0 || got >= n) {
    return ".\\";
  }
  buf.resize(got);
  if (!is_path_sep(buf.back())) {
    buf += kPathSep;
  }
  return buf;
}

bool is_directory(const std::string& name) {
  DWORD attrs = GetFileAttributesW(system_path(name).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool path_exists(const std::string& name) {
  return GetFileAttributesW(system_path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The volume and file number of `name` (a directory too, a link followed).
bool file_id(const std::string& name, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE h = CreateFileW(system_path(name).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia;
  BY_HANDLE_FILE_INFORMATION ib;
  return file_id(a, &ia) && file_id(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool is_regular_file_nofollow(const std::string& name) {
  DWORD attrs = GetFileAttributesW(system_path(name).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  // A link (reparse point) is never followed; a device is no file either.
  return (attrs &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

int replace_file(const std::string& from, const std::string& to) {
  if (injected_failure(EIO, "rename", from + " " + to)) {
    return EIO;
  }
  // The run time's rename refuses an existing target; MoveFileEx replaces
  // it in one step and returns only once the move is on the disk.
  if (MoveFileExW(system_path(from).c_str(), system_path(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return last_errno();
}

// ---- Run lock and moves that never replace ---------------------------------

namespace {

HANDLE g_lock = INVALID_HANDLE_VALUE;

}  // namespace

int lock_run(const std::string& name) {
  if (g_lock != INVALID_HANDLE_VALUE) {
    return 0;
  }
  // Not inherited by the archivers (no security attributes), so the lock
  // goes with this process, however it ends.
  // A reparse point (a symbolic link or junction) is opened itself, never
  // followed, so that its target is not created; it, and anything that is
  // not a plain file on a disk (a directory, a pipe, a device), is refused.
  HANDLE h =
      CreateFileW(system_path(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return last_errno();
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    CloseHandle(h);
    return EINVAL;
  }
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD code = GetLastError();
    CloseHandle(h);
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? kLockBusy : errno_of(code);
  }
  g_lock = h;
  return 0;
}

void unlock_run() {
  if (g_lock != INVALID_HANDLE_VALUE) {
    CloseHandle(g_lock);  // closing the handle releases its lock
    g_lock = INVALID_HANDLE_VALUE;
  }
}

int move_noreplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing `to`.
  if (MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return last_errno();
}

int link_count(const std::string& name) {
  HANDLE h = CreateFileW(system_path(name).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  int n = GetFileInformationByHandle(h, &info) ? static_cast<int>(info.nNumberOfLinks) : 0;
  CloseHandle(h);
  return n;
}

int sync_file(const std::string& name) {
  HANDLE h =
      CreateFileW(system_path(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return last_errno();
  }
  int rc = FlushFileBuffers(h) ? 0 : last_errno();
  CloseHandle(h);
  return rc;
}

int set_file_mtime(const std::string& name, std::time_t mtime) {
  HANDLE h = CreateFileW(system_path(name).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return last_errno();
  }
  FILETIME ft = filetime_of(mtime);
  int rc = SetFileTime(h, nullptr, nullptr, &ft) ? 0 : last_errno();
  CloseHandle(h);
  return rc;
}

std::time_t get_file_mtime(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(system_path(name).c_str(), GetFileExInfoStandard, &data)) {
    return -1;
  }
  return static_cast<std::time_t>(seconds_of(data.ftLastWriteTime));
}

// ---- Private unpacking directories -----------------------------------------

bool is_directory_nofollow(const std::string& name) {
  DWORD attrs = GetFileAttributesW(system_path(name).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

int remove_tree(const std::string& dir) {
  int first_error = 0;
  auto note = [&first_error](int rc) {
    if (rc != 0 && first_error == 0) {
      first_error = rc;
    }
  };
  WIN32_FIND_DATAW e;
  HANDLE h = FindFirstFileW(system_path(dir + "\\*").c_str(), &e);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = to_narrow(e.cFileName);
      if (name == "." || name == "..") {
        continue;
      }
      std::string path = dir + "\\" + name;
      bool is_link = (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      bool is_dir = (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // A read-only entry (an archive may store one) is opened up first.
      if ((e.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(system_path(path).c_str(),
                           e.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
      }
      if (is_dir && !is_link) {
        note(remove_tree(path));
      } else if (is_dir) {
        note(RemoveDirectoryW(system_path(path).c_str())
                 ? 0
                 : last_errno());  // the link, not its target
      } else {
        note(DeleteFileW(system_path(path).c_str()) ? 0 : last_errno());
      }
    } while (FindNextFileW(h, &e));
    FindClose(h);
  }
  note(RemoveDirectoryW(system_path(dir).c_str()) ? 0 : last_errno());
  return first_error;
}

// ---- Signals ---------------------------------------------------------------

namespace {

// What ends a console program on Windows: Ctrl-C, Ctrl-Break and a
// termination request.
const int kEndingSignals[] = {SIGINT, SIGBREAK, SIGTERM};

}  // namespace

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

int spawn_wait(const std::vector<std::string>& argv, int* start_error) {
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
