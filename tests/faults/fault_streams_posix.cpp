// The failure plan's streams on Linux: a stream opened for writing under a
// plan is a cookie stream in front of the real one, which is unbuffered so
// that every write the outer stream hands on reaches the file at once, as
// it would without the wrapper.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "fault_plan.h"

namespace {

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
  if (fault_plan::injected_failure(ENOSPC, "write", s->name)) {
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
  bool fail = fault_plan::injected_failure(ENOSPC, "close", s->name);
  int rc = std::fclose(s->inner);
  if (fail) {
    errno = ENOSPC;
    return -1;
  }
  return rc;
}

}  // namespace

namespace fault_plan {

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

}  // namespace fault_plan
