// The helpers of testutil.h that differ by platform: Windows, where the
// unit tests run under wine.
#include <stdlib.h>
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

#include "testutil.h"

namespace testutil {

std::string make_temp_dir(const std::string& parent, const std::string& prefix) {
  std::random_device rd;
  std::mt19937 gen(rd());
  const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // create_directory gives false for a name already taken, so a collision just draws another name.
  // A missing parent fails all 100 attempts and ends in the empty string.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) {
      // sizeof counts the closing NUL too: 37 - 1 leaves 36 characters, indexes 0 to 35.
      name += kChars[gen() % (sizeof kChars - 1)];
    }
    std::filesystem::path dir = std::filesystem::path(parent) / name;
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) {
      return dir.string();
    }
  }
  return "";
}

void set_tz(const char* tz) {
  _putenv_s("TZ", tz);
  _tzset();
}

std::time_t utc_time(std::tm* tm) {
  return _mkgmtime(tm);
}

// Windows has no limit of a process's file size.
FileSizeLimit::FileSizeLimit(unsigned long long limit) {
  (void)limit;
}

FileSizeLimit::~FileSizeLimit() = default;

bool FileSizeLimit::supported() {
  return false;
}

HeldWithoutSharing::HeldWithoutSharing(const std::string& path) {
  // Share mode 0 makes other attempts to open the file fail until the handle is closed.
  // OPEN_EXISTING never creates a missing file.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null; mapping it to null lets the
  // destructor test for one value.
  handle_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
}

HeldWithoutSharing::~HeldWithoutSharing() {
  if (handle_ != nullptr) {
    CloseHandle(handle_);
  }
}

CommandResult run_command(const std::string& cmd) {
  CommandResult r;
  // Binary mode keeps the CR LF of the output as the command wrote it.
  FILE* p = _popen(cmd.c_str(), "rb");
  if (p == nullptr) {
    return r;
  }
  r.output = read_stream(p);
  r.status = _pclose(p);
  return r;
}

}  // namespace testutil
