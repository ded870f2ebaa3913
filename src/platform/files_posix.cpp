// The Linux side of the file services: streams and handles, the file-system
// calls, paths, the run lock and the private unpacking directories, built on
// POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"

bool local_tm(std::time_t t, std::tm* tm) {
  return localtime_r(&t, tm) != nullptr;
}

// ---- Files by stream -------------------------------------------------------

int remove_path(const std::string& name) {
  return std::remove(name.c_str());
}

namespace {

// What is at `name` now, not following a link: -1 nothing, 0 a link, 1 a
// directory, 2 anything else. The caller's errno is left as it was.
int entry_kind(const std::string& name, struct stat* st) {
  int saved = errno;
  int kind = ::lstat(name.c_str(), st) != 0 ? -1
             : S_ISLNK(st->st_mode)         ? 0
             : S_ISDIR(st->st_mode)         ? 1
                                            : 2;
  errno = saved;
  return kind;
}

// entry_kind for a change that follows the kept listings: -1 without a
// look when the kept listing of its directory does not hold the name.
int kind_before_change(const std::string& name, struct stat* st) {
  if (!listings_kept() || listing_holds(name) == 0) {
    return -1;
  }
  return entry_kind(name, st);
}

// Follows a rename or removal of what `kind` says was at the old name: a
// path through a directory or a link may lead elsewhere now. Nothing seen
// there before (another program's doing) leaves nothing certain.
void follow_moved_kind(int kind) {
  if (kind < 0) {
    forget_listings();
  } else if (kind == 0 || kind == 1) {
    forget_directory_keys();
  }
}

// Follows an open for writing of `name` that succeeded or not (`opened`).
void follow_open(const std::string& name, bool opened) {
  // A name its kept listing did not hold was nothing before: the open
  // created a file of that name there. Anything else is looked at, as it
  // may be a link whose target came into being anywhere.
  if (opened && listing_holds(name) == 0) {
    listing_entry_is(name, true);
    return;
  }
  struct stat st;
  int kind = entry_kind(name, &st);
  if (kind == 0) {
    forget_listings();
  } else {
    listing_entry_is(name, kind > 0);
  }
}

}  // namespace

std::FILE* NativeServices::open_file(const std::string& name, const char* mode) {
  std::FILE* f = std::fopen(name.c_str(), mode);
  // "r+" opens only a file that is there: it makes no name to follow.
  if (mode[0] != 'r' && mode_writes(mode) && listings_kept()) {
    int saved = errno;
    follow_open(name, f != nullptr);
    errno = saved;
  }
  return f;
}

int NativeServices::remove_file(const std::string& name) {
  struct stat st;
  int kind = kind_before_change(name, &st);
  if (remove_path(name) != 0) {
    return errno;
  }
  if (kind == 1) {
    forget_listings();  // its own listing would outlive it
    return 0;
  }
  follow_moved_kind(kind);
  listing_entry_gone(name);
  return 0;
}

// ---- Files by handle -------------------------------------------------------

int NativeServices::open_handle(const std::string& name, int mode, int* handle) {
  int flags = O_RDONLY;
  if (mode == 1) {
    flags = O_WRONLY;
  } else if (mode == 2) {
    flags = O_RDWR;
  }
  int fd = ::open(name.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    return fd;
  }
  *handle = fd;
  return 0;
}

int _dos_close(int handle) {
  return ::close(handle);
}

int _dos_getftime(int handle, uint16_t* date, uint16_t* time) {
  *date = 0;
  *time = 0;
  struct stat st;
  if (::fstat(handle, &st) != 0 || !pack_local_time(st.st_mtime, date, time)) {
    return -1;
  }
  return 0;
}

int _dos_setftime(int handle, uint16_t date, uint16_t time) {
  std::time_t t = unpack_dos_time(date, time);
  if (t == static_cast<std::time_t>(-1)) {
    return -1;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time is not the program's business
  times[1].tv_sec = t;
  times[1].tv_nsec = 0;
  return ::futimens(handle, times) == 0 ? 0 : -1;
}

// ---- Further file-system services ------------------------------------------

int NativeServices::make_directory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0750) != 0) {
    return errno;
  }
  listing_entry_came(dir);
  return 0;
}

std::string current_directory() {
  std::string buf(PATH_MAX, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) {
    return "./";
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  if (buf.empty() || buf.back() != '/') {
    buf += '/';
  }
  return buf;
}

bool is_directory(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool is_regular_file_nofollow(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int NativeServices::replace_file(const std::string& from, const std::string& to) {
  bool kept = listings_kept();
  struct stat from_st;
  struct stat to_st;
  int from_kind = kept ? entry_kind(from, &from_st) : -1;
  int to_kind = kind_before_change(to, &to_st);
  // POSIX rename replaces an existing target in one step.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return errno;
  }
  if (to_kind == 1) {
    forget_listings();  // a directory replaced: its own listing would outlive it
  } else if (from_kind >= 0 && to_kind >= 0 && from_st.st_dev == to_st.st_dev &&
             from_st.st_ino == to_st.st_ino) {
    // Two names of one file: the system leaves both as they are.
  } else {
    follow_moved_kind(from_kind);
    if (to_kind >= 0) {
      follow_moved_kind(to_kind);
    }
    listing_entry_gone(from);
    listing_entry_came(to);
  }
  return 0;
}

// ---- Run lock and moves that never replace ---------------------------------

int lock_run(const std::string& name) {
  std::intptr_t& lock = platform_state().run_lock;
  if (lock >= 0) {
    return 0;
  }
  // Close-on-exec: an archiver the run starts must not hold the lock on
  // after the run has died.
  forget_listings();
  // A link is never followed (a run as root would create its target
  // wherever it points), and the open must not wait on a FIFO; what is
  // there must be a regular file of its own.
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0640);
  if (fd < 0) {
    return errno;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return err;
  }
  // flock belongs to the open file, not to the process, so a lock taken
  // twice in one process (the tests) conflicts like two runs do.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? kLockBusy : err;
  }
  lock = fd;
  return 0;
}

void unlock_run() {
  std::intptr_t& lock = platform_state().run_lock;
  if (lock >= 0) {
    ::close(static_cast<int>(lock));
    lock = -1;
  }
}

int NativeServices::move_noreplace(const std::string& from, const std::string& to) {
  struct stat st;
  int from_kind = listings_kept() ? entry_kind(from, &st) : -1;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    follow_moved_kind(from_kind);
    listing_entry_gone(from);
    listing_entry_came(to);
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    return errno;
  }
  // A file system without the no-replace rename: a second name, which the
  // system refuses when `to` exists, then the first name goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    return errno;
  }
  listing_entry_came(to);
  if (::unlink(from.c_str()) != 0) {
    return errno;
  }
  follow_moved_kind(from_kind);
  listing_entry_gone(from);
  return 0;
}

int NativeServices::link_file(const std::string& from, const std::string& to) {
  forget_listings();
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int link_count(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 ? static_cast<int>(st.st_nlink) : 0;
}

int sync_file(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

int set_file_mtime(const std::string& name, std::time_t mtime) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = mtime;
  times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, name.c_str(), times, 0) == 0 ? 0 : errno;
}

std::time_t get_file_mtime(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    return -1;
  }
  return st.st_mtime;
}

// ---- Private unpacking directories -----------------------------------------

bool is_directory_nofollow(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int remove_tree(const std::string& dir) {
  forget_listings();
  // An archive may store a directory without read or search permission.
  ::chmod(dir.c_str(), 0700);
  int first_error = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      std::string path = dir + "/" + name;
      int rc = is_directory_nofollow(path) ? remove_tree(path)
                                           : (::unlink(path.c_str()) == 0 ? 0 : errno);
      if (rc != 0 && first_error == 0) {
        first_error = rc;
      }
    }
    ::closedir(d);
  }
  if (::rmdir(dir.c_str()) != 0 && first_error == 0) {
    first_error = errno;
  }
  return first_error;
}
