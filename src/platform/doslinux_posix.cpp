// The Linux side of the platform services: the DOS run-time calls the rest
// of the program is written against, built on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"

extern char** environ;

// ---- Clock -----------------------------------------------------------------

bool local_tm(std::time_t t, std::tm* tm) {
  return localtime_r(&t, tm) != nullptr;
}

// ---- Injected failures -------------------------------------------------------

namespace {

// A stream opened for writing under a plan is a cookie stream in front of
// the real one, which is unbuffered so that every write the outer stream
// hands on reaches the file at once, as it would without the wrapper.
struct CountedStream {
  std::FILE* inner;
  std::string name;
};

// The wrappers of the streams still open. A stream the run leaves open (the
// log of a critical stop) is flushed and dropped by the exit; its wrapper
// stays reachable from here until then.
std::set<CountedStream*>& open_counted_streams() {
  static auto* streams = new std::set<CountedStream*>;  // outlives the exit's flush
  return *streams;
}

ssize_t counted_read(void* cookie, char* buf, size_t size) {
  std::FILE* inner = static_cast<CountedStream*>(cookie)->inner;
  size_t got = std::fread(buf, 1, size, inner);
  return got == 0 && std::ferror(inner) != 0 ? -1 : static_cast<ssize_t>(got);
}

ssize_t counted_write(void* cookie, const char* buf, size_t size) {
  CountedStream* s = static_cast<CountedStream*>(cookie);
  if (injected_failure(ENOSPC, "write", s->name)) {
    return -1;
  }
  size_t put = std::fwrite(buf, 1, size, s->inner);
  return put == 0 && size > 0 ? -1 : static_cast<ssize_t>(put);
}

int counted_seek(void* cookie, off64_t* offset, int whence) {
  std::FILE* inner = static_cast<CountedStream*>(cookie)->inner;
  if (::fseeko(inner, *offset, whence) != 0) {
    return -1;
  }
  off_t at = ::ftello(inner);
  if (at < 0) {
    return -1;
  }
  *offset = at;
  return 0;
}

int counted_close(void* cookie) {
  // The real stream is closed in any case: a failed close frees it too.
  std::unique_ptr<CountedStream> s(static_cast<CountedStream*>(cookie));
  open_counted_streams().erase(s.get());
  bool fail = injected_failure(ENOSPC, "close", s->name);
  int rc = std::fclose(s->inner);
  if (fail) {
    errno = ENOSPC;
    return -1;
  }
  return rc;
}

std::FILE* counted_stream(std::FILE* inner, const std::string& name, const char* mode) {
  std::setvbuf(inner, nullptr, _IONBF, 0);
  cookie_io_functions_t io{counted_read, counted_write, counted_seek, counted_close};
  // The real stream already carries the mode's effects (creation,
  // truncation, appending); the wrapper only needs to allow what it allows.
  const char* outer = std::strchr(mode, '+') != nullptr ? "r+" : (mode[0] == 'r' ? "r" : "w");
  auto cookie = std::make_unique<CountedStream>(CountedStream{inner, name});
  std::FILE* f = ::fopencookie(cookie.get(), outer, io);
  if (f == nullptr) {
    int err = errno;
    std::fclose(inner);
    errno = err;
    return nullptr;
  }
  open_counted_streams().insert(cookie.release());  // counted_close frees it
  return f;
}

}  // namespace

// ---- Files by stream -------------------------------------------------------

int remove_path(const std::string& name) {
  return std::remove(name.c_str());
}

std::FILE* open_file(const std::string& name, const char* mode) {
  bool writes = mode_writes(mode);
  if (injected_failure(writes ? EACCES : EIO, "open", name)) {
    return nullptr;
  }
  if (writes) {
    forget_listings();  // the file may come into being
  }
  std::FILE* f = std::fopen(name.c_str(), mode);
  if (f == nullptr || !fault_plan_active() || !writes) {
    return f;
  }
  return counted_stream(f, name, mode);
}

// ---- Files by handle -------------------------------------------------------

int _dos_open(const std::string& name, int mode, int* handle) {
  int flags = O_RDONLY;
  if (mode == 1) {
    flags = O_WRONLY;
  } else if (mode == 2) {
    flags = O_RDWR;
  }
  if (injected_failure(EIO, "open", name)) {
    return -1;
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
  if (::fstat(handle, &st) != 0) {
    return -1;
  }
  std::tm tm{};
  if (localtime_r(&st.st_mtime, &tm) == nullptr) {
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
  tm.tm_isdst = -1;  // let the zone rules say whether summer time applies
  std::time_t t = std::mktime(&tm);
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

// ---- Directory search ------------------------------------------------------

namespace {

void close_search(find_t* f) {
  if (f->dir != nullptr) {
    ::closedir(static_cast<DIR*>(f->dir));
    f->dir = nullptr;
  }
  f->listing.reset();
  f->next = 0;
}

// The listings kept while a DirectoryListings lives, by the directory part
// of the patterns searched. A search in progress holds its own reference,
// so dropping them never cuts one short.
int g_listing_scopes = 0;
std::map<std::string, std::shared_ptr<const std::vector<std::string>>>& kept_listings() {
  static std::map<std::string, std::shared_ptr<const std::vector<std::string>>> listings;
  return listings;
}

// The names of `path` in directory order, read now or kept from before;
// null when the directory cannot be read.
std::shared_ptr<const std::vector<std::string>> listing_of(const std::string& path) {
  auto& kept = kept_listings();
  auto at = kept.find(path);
  if (at != kept.end()) {
    return at->second;
  }
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    return nullptr;
  }
  auto names = std::make_shared<std::vector<std::string>>();
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    names->emplace_back(entry->d_name);
  }
  bool whole = errno == 0;
  ::closedir(dir);
  if (whole) {
    kept.emplace(path, names);
  }
  return names;
}

// Fills `f` for the entry `name` of its directory: size and modification
// day as they are now.
void take_match(find_t* f, const std::string& name) {
  f->name = name;
  // An entry that vanished between the listing and the look-up is still
  // reported, as empty and of day 0, the oldest possible.
  f->size = 0;
  f->wr_date = 0;
  std::string full = f->path == "/" ? "/" + name : f->path + "/" + name;
  struct stat st;
  if (::stat(full.c_str(), &st) == 0) {
    f->size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX
                                                          : static_cast<uint32_t>(st.st_size);
    f->wr_date = st.st_mtime < 0 ? 0 : static_cast<uint32_t>(st.st_mtime / 86400);
  }
}

}  // namespace

void forget_listings() {
  kept_listings().clear();
}

DirectoryListings::DirectoryListings() {
  ++g_listing_scopes;
}

DirectoryListings::~DirectoryListings() {
  if (--g_listing_scopes == 0) {
    forget_listings();
  }
}

// A search abandoned after its first match releases its directory here.
find_t::~find_t() {
  close_search(this);
}

namespace {

// Whether the entry `name` is one the search `f` returns.
bool search_matches(const find_t* f, const std::string& name) {
  return f->any_case ? wildcard_match_any_case(f->fname, name) : wildcard_match(f->fname, name);
}

int start_search(const std::string& pattern, bool any_case, find_t* f) {
  close_search(f);  // a record used again starts a fresh search
  f->any_case = any_case;
  // The directory and name parts are kept whole: cutting a long directory
  // to a fixed width would search a different directory.
  std::string::size_type slash = pattern.rfind('/');
  if (slash == std::string::npos) {
    f->path = ".";
    f->fname = pattern;
  } else {
    f->path = slash == 0 ? "/" : pattern.substr(0, slash);
    f->fname = pattern.substr(slash + 1);
  }
  f->size = 0;
  f->name.clear();
  if (g_listing_scopes > 0) {
    f->listing = listing_of(f->path);
    if (f->listing == nullptr) {
      return -1;
    }
    return _dos_findnext(f);
  }
  DIR* dir = ::opendir(f->path.c_str());
  if (dir == nullptr) {
    return -1;
  }
  f->dir = dir;
  return _dos_findnext(f);
}

}  // namespace

int _dos_findfirst(const std::string& pattern, unsigned attrib, find_t* f) {
  (void)attrib;
  return start_search(pattern, false, f);
}

int find_first_any_case(const std::string& pattern, find_t* f) {
  return start_search(pattern, true, f);
}

int _dos_findnext(find_t* f) {
  if (f->listing != nullptr) {
    const std::vector<std::string>& names = *f->listing;
    while (f->next < names.size()) {
      const std::string& name = names[f->next++];
      if (search_matches(f, name)) {
        take_match(f, name);
        return 0;
      }
    }
    close_search(f);
    return -1;
  }
  if (f->dir == nullptr) {
    return -1;
  }
  DIR* dir = static_cast<DIR*>(f->dir);
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      close_search(f);
      return -1;
    }
    std::string name = entry->d_name;
    if (!search_matches(f, name)) {
      continue;
    }
    take_match(f, name);
    return 0;
  }
}

std::vector<std::string> matching_names(const std::string& pattern) {
  find_t f;
  std::vector<std::string> names;
  if (_dos_findfirst(pattern, 0, &f) != 0) {
    return names;
  }
  // The first match is looked up like any; the rest are taken by name.
  names.push_back(f.name);
  if (f.listing != nullptr) {
    for (size_t i = f.next; i < f.listing->size(); ++i) {
      if (search_matches(&f, (*f.listing)[i])) {
        names.push_back((*f.listing)[i]);
      }
    }
    return names;
  }
  DIR* dir = static_cast<DIR*>(f.dir);
  while (struct dirent* entry = ::readdir(dir)) {
    if (search_matches(&f, entry->d_name)) {
      names.emplace_back(entry->d_name);
    }
  }
  return names;
}

// ---- Paths and texts -------------------------------------------------------

void _splitpath(const std::string& path, std::string* drive, std::string* dir, std::string* name,
                std::string* ext) {
  std::string::size_type slash = path.rfind('/');
  std::string::size_type base = slash == std::string::npos ? 0 : slash + 1;
  std::string::size_type dot = path.rfind('.');
  if (dot != std::string::npos && dot < base) {
    dot = std::string::npos;  // the '.' belongs to a directory name
  }
  if (drive != nullptr) {
    drive->clear();
  }
  if (dir != nullptr) {
    *dir = path.substr(0, base);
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
  (void)drive;
  std::string out = dir;
  if (!out.empty() && out.back() != '/') {
    out += '/';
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
  forget_listings();
  return ::mkdir(dir.c_str(), 0750) == 0 ? 0 : errno;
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

int replace_file(const std::string& from, const std::string& to) {
  if (injected_failure(EIO, "rename", from + " " + to)) {
    return EIO;
  }
  forget_listings();
  // POSIX rename replaces an existing target in one step.
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// ---- Run lock and moves that never replace ---------------------------------

namespace {

int g_lock_fd = -1;

}  // namespace

int lock_run(const std::string& name) {
  if (g_lock_fd >= 0) {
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
  g_lock_fd = fd;
  return 0;
}

void unlock_run() {
  if (g_lock_fd >= 0) {
    ::close(g_lock_fd);
    g_lock_fd = -1;
  }
}

int move_noreplace(const std::string& from, const std::string& to) {
  forget_listings();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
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
  return ::unlink(from.c_str()) == 0 ? 0 : errno;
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

// ---- Signals ---------------------------------------------------------------

namespace {

// The signals whose default action ends the program without a core dump,
// the ones a scheduler, a terminal or a pipe send.
const int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

}  // namespace

void on_ending_signals(void (*handler)(int)) {
  for (int sig : kEndingSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
      continue;  // a signal ignored when the program started stays ignored
    }
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int other : kEndingSignals) {
      sigaddset(&sa.sa_mask, other);
    }
    sigaction(sig, &sa, nullptr);
  }
}

void end_by_signal(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: the default action ends the program
}

// ---- External programs -----------------------------------------------------

int spawn_wait(const std::vector<std::string>& argv, int* start_error) {
  forget_listings();  // the program may create, rename or remove anything
  int unused = 0;
  int& error = start_error != nullptr ? *start_error : unused;
  error = 0;
  if (argv.empty() || argv[0].empty()) {
    error = ENOENT;
    return -1;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  // Output written before the start must not be written twice by the child.
  std::fflush(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    error = rc;
    return -1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
  return status;
}
