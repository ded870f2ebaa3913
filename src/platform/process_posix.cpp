// The Linux side of signals and external programs.
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"

extern char** environ;

// ---- Signals ---------------------------------------------------------------

namespace {

// The signals whose default action ends the program without a core dump,
// the ones a scheduler, a terminal or a pipe send.
const int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

}  // namespace

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) != 0;
}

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

int NativeServices::spawn_wait(const std::vector<std::string>& argv, int* start_error) {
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
