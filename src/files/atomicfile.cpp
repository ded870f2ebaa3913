// Files written whole or not at all.
#include "files/atomicfile.h"

#include <cerrno>

#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

constexpr int kUniqueAttempts = 1000;

}  // namespace

std::string temp_beside(const std::string& target, std::string_view name) {
  std::string drive;
  std::string dir;
  _splitpath(target, &drive, &dir, nullptr, nullptr);
  return drive + dir + std::string(name);
}

AtomicFile::~AtomicFile() {
  if (out_ != nullptr) {
    std::fclose(out_);
  }
  discard();
}

bool AtomicFile::create(const std::string& temp) {
  errno = 0;
  std::FILE* f = open_file(temp, "wb");
  if (f == nullptr) {
    note_failure(errno);
    return false;
  }
  out_ = f;
  temp_ = temp;
  return true;
}

int take_unique_name(const std::string& target, std::string_view prefix, std::string_view ext,
                     const std::function<int(const std::string&)>& take, std::string* name) {
  const std::string stem = temp_beside(target, prefix);
  int err = 0;
  for (int i = 0; i < kUniqueAttempts; ++i) {
    std::string candidate = stem + strfmt("%04d", i) + std::string(ext);
    err = take(candidate);
    if (err == 0) {
      *name = candidate;
      return 0;
    }
    if (err != EEXIST) {
      break;  // a missing or closed directory fails for every name alike
    }
  }
  return err;
}

bool AtomicFile::create_unique(const std::string& target, std::string_view prefix,
                               std::string_view ext) {
  int err = take_unique_name(
      target, prefix, ext,
      [this](const std::string& candidate) {
        errno = 0;
        // "x": an existing file, whoever left it, is never truncated.
        out_ = open_file(candidate, "wbx");
        return out_ != nullptr ? 0 : errno;
      },
      &temp_);
  if (err != 0) {
    note_failure(err);
    return false;
  }
  return true;
}

void AtomicFile::set_buffer(size_t size) {
  if (out_ == nullptr) {
    return;
  }
  // Only before the first write: the stream's buffer cannot change later.
  // Not cleared: the stream writes out only the bytes put into it.
  buffer_.reset(new char[size > 0 ? size : 1]);
  std::setvbuf(out_, buffer_.get(), _IOFBF, size > 0 ? size : 1);
}

void AtomicFile::write(std::string_view bytes) {
  if (failed_) {
    return;
  }
  if (out_ == nullptr) {
    note_failure(EBADF);
    return;
  }
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
    note_failure(errno);
  }
}

bool AtomicFile::close() {
  if (out_ == nullptr) {
    return !failed_ && !temp_.empty();
  }
  if (std::fflush(out_) != 0) {
    note_failure(errno);
  }
  if (std::ferror(out_) != 0) {
    // A write made straight to the stream failed; errno, which nothing
    // has cleared since, is the best guess of why.
    note_failure(errno);
  }
  if (std::fclose(out_) != 0) {
    note_failure(errno);
  }
  out_ = nullptr;
  return !failed_;
}

bool AtomicFile::commit(const std::string& target, Sync sync) {
  if (!close()) {
    discard();
    return false;
  }
  int rc = sync == Sync::kYes ? sync_file(temp_) : 0;
  if (rc == 0) {
    rc = replace_file(temp_, target);
    rename_failed_ = rc != 0;
  }
  if (rc != 0) {
    note_failure(rc);
    discard();
    return false;
  }
  temp_.clear();
  return true;
}

std::string AtomicFile::release() {
  if (out_ != nullptr || failed_) {
    return "";
  }
  std::string name = temp_;
  temp_.clear();
  return name;
}

void AtomicFile::note_failure(int err) {
  if (!failed_) {
    failed_ = true;
    error_ = err;
  }
}

void AtomicFile::discard() {
  if (!temp_.empty()) {
    remove_file(temp_);
    temp_.clear();
  }
}
