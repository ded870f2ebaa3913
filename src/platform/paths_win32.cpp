// The Windows side of paths and error numbers: the system's error codes as
// error numbers, file times, the wide paths the system is given, the split
// and join of paths, the current directory.
#include <direct.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"
#include "platform/system_win32.h"

// ---- System error numbers --------------------------------------------------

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
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;  // held by another program: a reason of its own
    case ERROR_ACCESS_DENIED:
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

int remove_path(const std::string& name) {
  return _wremove(system_path(name).c_str());
}

// ---- Clock -----------------------------------------------------------------

bool local_tm(std::time_t t, std::tm* tm) {
  __time64_t t64 = t;
  return _localtime64_s(tm, &t64) == 0;
}

std::string upper(std::string text) {
  return strupr(text);
}

void reason_of_failed_open() {
  unsigned long code = _doserrno;
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
    errno = EBUSY;
  }
}

// ---- Current directory -----------------------------------------------------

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
