// The Windows side of the file services: streams and handles, the
// file-system calls, the run lock and the private unpacking directories,
// built on the Win32 API and the C run time of the system (msvcrt).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"
#include "platform/system_win32.h"

// ---- Files by stream -------------------------------------------------------

namespace {

// Opens `name` with a mode holding 'x': msvcrt ignores the 'x' of fopen and
// truncates an existing file, so the exclusive creation is made here and
// the stream opened on its handle.
std::FILE* create_exclusive(const std::string& name, const char* mode) {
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

}  // namespace

std::FILE* NativeServices::open_file(const std::string& name, const char* mode) {
  if (mode_writes(mode)) {
    forget_listings();  // the file may come into being
  }
  _doserrno = 0;
  std::FILE* f = std::strchr(mode, 'x') == nullptr
                     ? _wfopen(system_path(name).c_str(), to_wide(mode).c_str())
                     : create_exclusive(name, mode);
  if (f == nullptr) {
    reason_of_failed_open();
  }
  return f;
}

int NativeServices::remove_file(const std::string& name) {
  forget_listings();
  return remove_path(name) == 0 ? 0 : errno;
}

// ---- Files by handle -------------------------------------------------------

int NativeServices::open_handle(const std::string& name, int mode, int* handle) {
  int flags = _O_RDONLY;
  if (mode == 1) {
    flags = _O_WRONLY;
  } else if (mode == 2) {
    flags = _O_RDWR;
  }
  _doserrno = 0;
  int fd = _wopen(system_path(name).c_str(), flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    reason_of_failed_open();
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
  if (h == INVALID_HANDLE_VALUE || !GetFileTime(h, nullptr, nullptr, &written) ||
      !pack_local_time(static_cast<std::time_t>(seconds_of(written)), date, time)) {
    return -1;
  }
  return 0;
}

int _dos_setftime(int handle, uint16_t date, uint16_t time) {
  std::time_t t = unpack_dos_time(date, time);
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

// ---- Further file-system services ------------------------------------------

int NativeServices::make_directory(const std::string& dir) {
  forget_listings();
  // Windows gives a new directory the permissions of its parent.
  return CreateDirectoryW(system_path(dir).c_str(), nullptr) ? 0 : last_errno();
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

int NativeServices::replace_file(const std::string& from, const std::string& to) {
  forget_listings();
  // The run time's rename refuses an existing target; MoveFileEx replaces
  // it in one step and returns only once the move is on the disk.
  if (MoveFileExW(system_path(from).c_str(), system_path(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return last_errno();
}

// ---- Run lock and moves that never replace ---------------------------------

int lock_run(const std::string& name) {
  std::intptr_t& lock = platform_state().run_lock;
  if (lock != -1) {
    return 0;
  }
  forget_listings();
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
  lock = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

void unlock_run() {
  std::intptr_t& lock = platform_state().run_lock;
  if (lock != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(lock));  // closing the handle releases its lock
    lock = -1;
  }
}

int NativeServices::move_noreplace(const std::string& from, const std::string& to) {
  forget_listings();
  // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing `to`.
  if (MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return last_errno();
}

// Not offered: a name of a file that a mailer is sending, opened without
// sharing its deletion, cannot be replaced on Windows, and a second name of
// this week's issue would be replaced next week while the mailer may hold
// it. Callers copy instead.
int NativeServices::link_file(const std::string&, const std::string&) {
  return ENOTSUP;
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
  forget_listings();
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
