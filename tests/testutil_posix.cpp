// The helpers of testutil.h that differ by platform: Linux.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "testutil.h"

namespace testutil {

std::string make_temp_dir(const std::string& parent, const std::string& prefix) {
  // mkdtemp overwrites the six X's in place, so the template has to be a writable string. A
  // failure comes back as an empty string.
  std::string tmpl = (std::filesystem::path(parent) / (prefix + "XXXXXX")).string();
  char* made = mkdtemp(tmpl.data());
  return made != nullptr ? made : "";
}

void set_tz(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

std::time_t utc_time(std::tm* tm) {
  return timegm(tm);
}

// Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise the
// soft one again without privileges.
FileSizeLimit::FileSizeLimit(unsigned long long limit) {
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  old_cur_ = old.rlim_cur;
  old_max_ = old.rlim_max;
  // By default SIGXFSZ kills the process. Ignored, it lets a write past the limit fail with EFBIG
  // instead.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = old;
  lim.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit old;
  old.rlim_cur = old_cur_;
  old.rlim_max = old_max_;
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler_);
}

bool FileSizeLimit::supported() {
  return true;
}

// Linux has no opening that excludes other programs.
HeldWithoutSharing::HeldWithoutSharing(const std::string& path) {
  (void)path;
}

HeldWithoutSharing::~HeldWithoutSharing() = default;

CommandResult run_command(const std::string& cmd) {
  CommandResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    return r;
  }
  // Read to the end before pclose, or a command with much output could block on a full pipe.
  r.output = read_stream(p);
  int st = pclose(p);
  // A command killed by a signal has no exit code and gives -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace testutil
