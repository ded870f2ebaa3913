// Helpers shared by the unit and scenario tests: a fresh temporary
// directory per test, whole-file reads and writes, a scoped change of the
// current directory, logs without their stamps and the output of a shell
// command.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

// What differs by platform, in testutil_posix.cpp and testutil_win32.cpp.

// Makes a new directory "<prefix>XXXXXX" in `parent` and returns its path;
// empty when it cannot be made.
std::string make_temp_dir(const std::string& parent, const std::string& prefix);
// Sets the time zone of this process to UTC.
void set_tz_utc();
// Sets the time zone of this process to `tz` (a TZ text such as "EAST-3").
void set_tz(const char* tz);
// The moment of a broken-down UTC time.
std::time_t utc_time(std::tm* tm);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScopedTempDir {
 public:
  ScopedTempDir()
      : path_(make_temp_dir(std::filesystem::temp_directory_path().string(), "tolvar-")) {}
  ~ScopedTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with `name`.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes `dir` the current directory until the object goes.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedChdir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }

 private:
  std::filesystem::path old_;
};

inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// `bytes` cut into lines the way every reader of the program takes them: up
// to and including LF, at most `max_len` bytes each.
inline std::vector<std::string> line_pieces(const std::string& bytes, size_t max_len) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t lf = bytes.find('\n', at);
    size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
    if (end - at > max_len) {
      end = at + max_len;
    }
    out.push_back(bytes.substr(at, end - at));
    at = end;
  }
  return out;
}

// `text` with each CR LF turned into LF: a text file the program wrote, in
// the form the tests expect on every platform.
inline std::string text_with_lf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      out += text[i];
    }
  }
  return out;
}

inline bool exists(const std::string& name) {
  return std::filesystem::exists(name);
}

// Creates the directory `name` in the current directory (when missing) and
// sets `*field`, a directory of the configuration, to it with its trailing
// '/', as the checks leave a configured directory.
inline void make_configured_dir(std::string* field, const std::string& name) {
  std::filesystem::create_directories(name);
  *field = name + "/";
}

// The names of what the directory `dir` holds, sorted.
inline std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The file `name` of the example set-up in examples/, beside tests/ in the
// source tree (found from TOLVAR_FIXTURES, which both test binaries define).
inline std::string example_file(const std::string& name) {
  return (std::filesystem::path(TOLVAR_FIXTURES).parent_path().parent_path() / "examples" / name)
      .string();
}

// A log with the date and time of each stamped line ("<mark> DD-Mon-YYYY
// HH:MM:SS - ") replaced by "<mark> " and then `with`.
inline std::string replace_stamps(const std::string& log, const std::string& with) {
  static const std::regex stamp(R"(^(.) \d\d-[A-Z][a-z][a-z]-\d{4} \d\d:\d\d:\d\d - )",
                                std::regex::multiline);
  return std::regex_replace(log, stamp, "$1 " + with);
}

// The log with each stamped line cut to "<mark> <text>".
inline std::string without_stamps(const std::string& log) {
  return replace_stamps(log, "");
}

// The log with each stamp replaced by "DATE TIME", so that expectations
// need no clock.
inline std::string log_without_stamps(const std::string& log) {
  return replace_stamps(log, "DATE TIME - ");
}

// Lets no file of this process grow past `limit` bytes while it lives; a
// write past it fails (EFBIG) instead of raising a signal, as on a full disk.
// Where the system has no such limit (Windows) it does nothing: tests
// that need it skip when supported() is false.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long limit);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  static bool supported();

 private:
  unsigned long long old_cur_ = 0;
  unsigned long long old_max_ = 0;
  void (*old_handler_)(int) = nullptr;
};

// Holds the existing file `path` open without sharing it while it lives,
// as another program may on Windows: every open of it by the program fails
// with a sharing violation. held() is false where the system has no such
// opening (Linux) or the file cannot be opened.
class HeldWithoutSharing {
 public:
  explicit HeldWithoutSharing(const std::string& path);
  ~HeldWithoutSharing();
  HeldWithoutSharing(const HeldWithoutSharing&) = delete;
  HeldWithoutSharing& operator=(const HeldWithoutSharing&) = delete;
  bool held() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// Reads what the stream `p` gives up to its end.
std::string read_stream(FILE* p);

// Makes `path` immutable (chattr +i) while the object lives: not even root
// can then delete, rename or write it, nor add or remove entries when it is
// a directory. ok() is false when the system refuses (no chattr, no right
// to it, a file system without the attribute); skip the test then.
class ScopedImmutable {
 public:
  explicit ScopedImmutable(const std::string& path) : path_(path) {
    ok_ = std::system(("chattr +i '" + path_ + "' >/dev/null 2>&1").c_str()) == 0;
  }
  ~ScopedImmutable() {
    if (ok_) {
      int rc = std::system(("chattr -i '" + path_ + "' >/dev/null 2>&1").c_str());
      (void)rc;
    }
  }
  ScopedImmutable(const ScopedImmutable&) = delete;
  ScopedImmutable& operator=(const ScopedImmutable&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// True when the shell finds the program `name` (tests that need one that
// is missing are skipped).
inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Skips the current test where a process's file size cannot be limited.
#define REQUIRE_FILE_SIZE_LIMIT()                                    \
  do {                                                               \
    if (!testutil::FileSizeLimit::supported()) {                     \
      GTEST_SKIP() << "this system cannot limit the size of a file"; \
    }                                                                \
  } while (0)

// Skips the current unit test in the Windows build, saying why: what it
// checks is the Linux form of the behaviour, or needs what only Linux has
// (symbolic links, shell-script archivers, names that differ only in case).
#ifdef _WIN32
#define SKIP_ON_WINDOWS_BUILD(reason)                         \
  do {                                                        \
    GTEST_SKIP() << "not on the Windows build: " << (reason); \
  } while (0)
#else
#define SKIP_ON_WINDOWS_BUILD(reason) \
  do {                                \
  } while (0)
#endif

// Skips the current test, naming the program, when `tool` is not installed.
#define REQUIRE_TOOL(tool)                         \
  do {                                             \
    if (!testutil::have_tool(tool)) {              \
      GTEST_SKIP() << tool << " is not installed"; \
    }                                              \
  } while (0)

// What a shell command wrote on its standard output, and how it ended.
struct CommandResult {
  int status = -1;  // its exit status; -1 when it did not exit normally
  std::string output;
};

// Runs `cmd` through the system's shell and reads its standard output.
CommandResult run_command(const std::string& cmd);

}  // namespace testutil
