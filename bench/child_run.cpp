/*
 * Starts programs with fork and execv, waits for them and reports their cost. run_child prepares
 * the argument array in the parent, the child redirects its streams, changes directory and execs,
 * and wait4 then gives the parent both exit status and resource usage. copy_tree is built on the
 * same path, running the cp that find_program locates. Failures in the parent come back as false
 * with a text in `*why`, while a child that fails before exec can only report through its console
 * and status 127.
 */
#include "child_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

double now_ms() {
  // The monotonic clock keeps a change of the system date during a run out of the difference of
  // two readings.
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double timeval_ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

bool is_executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(char* const* argv, const char* cwd, const char* console) {
  int out = open(console, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int in = open("/dev/null", O_RDONLY);
  if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
    _exit(127);
  }
  // A descriptor of 2 or below is itself a standard stream by now and must stay open.
  if (out > 2) {
    close(out);
  }
  if (in > 2) {
    close(in);
  }
  // Comes after the redirection, so a failure message reaches the console file and a relative
  // console path is resolved in the parent's directory.
  if (chdir(cwd) != 0) {
    static const char kNoDir[] = "zone_bench: cannot enter the run directory\n";
    ssize_t ignored = write(2, kNoDir, sizeof kNoDir - 1);
    (void)ignored;
    _exit(127);
  }
  execv(argv[0], argv);
  static const char kNoExec[] = "zone_bench: cannot start the program\n";
  ssize_t ignored = write(2, kNoExec, sizeof kNoExec - 1);
  (void)ignored;
  _exit(127);
}

}  // namespace

std::string find_program(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return is_executable(program) ? program : std::string();
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // `<=` lets a trailing colon count as an empty entry, meaning the current directory: for "/bin:"
  // the second pass starts at 5, equal to the size, and tries "./" plus the name.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) {
      end = dirs.size();
    }
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (is_executable(candidate)) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

bool run_child(const std::vector<std::string>& argv, const std::string& cwd,
               const std::string& console, ChildRun* run, std::string* why) {
  // The argument vector is built before the fork: the child may not allocate.
  std::vector<char*> args;
  // The pointers borrow the strings of `argv`, which outlive the call; execv needs the closing
  // null.
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);

  double start = now_ms();
  pid_t pid = fork();
  if (pid < 0) {
    *why = std::string("fork failed: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    exec_child(args.data(), cwd.c_str(), console.c_str());
  }
  int status = 0;
  rusage usage;
  pid_t done;
  // A signal can interrupt the wait before the child ends, so it is repeated.
  do {
    done = wait4(pid, &status, 0, &usage);
  } while (done < 0 && errno == EINTR);
  double end = now_ms();
  if (done != pid) {
    *why = std::string("wait4 failed: ") + std::strerror(errno);
    return false;
  }
  run->wall_ms = end - start;
  run->user_ms = timeval_ms(usage.ru_utime);
  run->sys_ms = timeval_ms(usage.ru_stime);
  run->maxrss_kib = usage.ru_maxrss;
  // A child killed by signal 9 gives 137.
  run->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool copy_tree(const std::string& from, const std::string& to, std::string* why) {
  // Looked up once per process, on the first call.
  static const std::string cp = find_program("cp");
  if (cp.empty()) {
    *why = "cp not found on PATH (Debian package coreutils)";
    return false;
  }
  ChildRun run;
  // An existing directory `to` would make cp nest the copy inside it.
  if (!run_child({cp, "-a", from, to}, ".", "/dev/null", &run, why)) {
    return false;
  }
  if (run.status != 0) {
    *why = "cp -a " + from + " " + to + " failed (status " + std::to_string(run.status) + ")";
    return false;
  }
  return true;
}

bool sync_file_system(const std::string& path, std::string* why) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0) {
    *why = "cannot sync the file system of " + path + ": " + std::strerror(errno);
    // `*why` is built first because close may change errno.
    if (fd >= 0) {
      close(fd);
    }
    return false;
  }
  close(fd);
  return true;
}
