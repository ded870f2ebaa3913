// The failure plan's counter and the wrapper of the file services that
// counts opens, renames and directory creations; the streams' writes and
// closes are counted by the platform's counted_stream.
#include "fault_plan.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/services.h"

namespace {

// A plus sign anywhere makes the mode a writing one, so "r+b" counts as writing and "rb" does not.
bool writes(const char* mode) {
  return mode[0] == 'w' || mode[0] == 'a' || std::strchr(mode, '+') != nullptr;
}

class FaultPlanServices : public ServicesWrapper {
 public:
  std::FILE* open_file(const std::string& name, const char* mode) override {
    bool w = writes(mode);
    // Asked before the real open, so a refused "w" open neither creates nor truncates the file.
    if (fault_plan::injected_failure(w ? EACCES : EIO, "open", name)) {
      return nullptr;
    }
    std::FILE* f = target().open_file(name, mode);
    // Streams opened only for reading are handed back as they are, so their reads and closes stay
    // uncounted.
    return f == nullptr || !w ? f : fault_plan::counted_stream(f, name, mode);
  }
  int open_handle(const std::string& name, int mode, int* handle) override {
    if (fault_plan::injected_failure(EIO, "open", name)) {
      return -1;
    }
    return target().open_handle(name, mode, handle);
  }
  int replace_file(const std::string& from, const std::string& to) override {
    if (fault_plan::injected_failure(EIO, "rename", from + " " + to)) {
      // The error is the return value here as well as in errno, unlike open_handle, which returns
      // -1.
      return EIO;
    }
    return target().replace_file(from, to);
  }
  int link_file(const std::string& from, const std::string& to) override {
    if (fault_plan::injected_failure(EIO, "link", from + " " + to)) {
      return EIO;
    }
    return target().link_file(from, to);
  }
  int make_directory(const std::string& dir) override {
    if (fault_plan::injected_failure(EIO, "mkdir", dir)) {
      return EIO;
    }
    return target().make_directory(dir);
  }
};

struct Plan {
  std::unique_ptr<FaultPlanServices> services;  // installed while active
  long fail_at = 0;
  long calls = 0;
  std::string failed;
};

Plan& plan() {
  static Plan p;
  return p;
}

}  // namespace

namespace fault_plan {

bool injected_failure(int err, const char* what, const std::string& name) {
  Plan& p = plan();
  // The null test comes first, so calls without a plan leave the counter alone. With fail_at 3,
  // calls 1 and 2 pass, the third fails and the fourth passes again; fail_at 0 never matches, as
  // the count is already 1 at the first comparison.
  if (p.services == nullptr || ++p.calls != p.fail_at) {
    return false;
  }
  p.failed = std::string(what) + " " + name;
  // Set last, since building the string above may allocate and change errno.
  errno = err;
  return true;
}

}  // namespace fault_plan

void fault_plan_set(long fail_at) {
  Plan& p = plan();
  // An active plan keeps its wrapper and only restarts the count, so wrappers do not stack.
  if (p.services == nullptr) {
    p.services = std::make_unique<FaultPlanServices>();
  }
  p.fail_at = fail_at;
  p.calls = 0;
  p.failed.clear();
}

// The count and the failed call are kept, so a test can still read them after the plan ends.
void fault_plan_clear() {
  plan().services.reset();
  plan().fail_at = 0;
}

long fault_plan_calls() {
  return plan().calls;
}

const std::string& fault_plan_failed_call() {
  return plan().failed;
}
