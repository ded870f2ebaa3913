// File operations shared by every pass.
#include "files/file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <string_view>
#include <vector>

#include "core/runend.h"
#include "files/atomicfile.h"
#include "files/filefind.h"
#include "files/jdate.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

constexpr size_t kStreamBuffer = 64 * 1024;
// A copy's pieces fill the streams' buffers whole: the C library then reads
// and writes them straight between the file and the piece, with no copy
// through its own buffers.
constexpr size_t kCopyBufferSize =
    kCopyBufferBytes > kStreamBuffer ? size_t{kCopyBufferBytes} : kStreamBuffer;
constexpr size_t kLinePiece = 254;  // the most one line read takes

// Closes the stream when it goes out of use.
struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f != nullptr) {
      std::fclose(f);
    }
  }
};

std::string directory_of(const std::string& name) {
  std::string drive;
  std::string dir;
  _splitpath(name, &drive, &dir, nullptr, nullptr);
  return drive + dir;
}

// Writes the bytes of `in` into `out`; false on any read or write error.
bool copy_stream(std::FILE* in, AtomicFile& out, std::vector<char>& buffer) {
  for (;;) {
    size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got > 0) {
      out.write(std::string_view(buffer.data(), got));
      if (out.failed()) {
        return false;
      }
    }
    if (got < buffer.size()) {
      return std::ferror(in) == 0;
    }
  }
}

// The copy behind copyfile and movefile. The target is written under a
// temporary name "tolvNNNN.cpy" beside it, a name no issue, segment or
// message of the program can take, and put in place only once every byte is
// written and the file closed without error, so a failed copy never replaces
// a good target with a truncated one. With `keep_time` the copy gets the
// source's modification time.
short copy_file_safely(const std::string& source, const std::string& dest, bool keep_time) {
  // Read through a buffer of its own: the default of one disk block turns
  // a segment's copy into a read call for every few lines.
  std::vector<char> in_buffer(kStreamBuffer);
  std::FILE* in = open_file(source, "rb");
  if (in == nullptr) {
    return 1;
  }
  FileCloser in_closer{in};
  std::setvbuf(in, in_buffer.data(), _IOFBF, in_buffer.size());
  long size = filesize(in);
  std::vector<char> buffer;
  try {
    buffer.resize(kCopyBufferSize);
  } catch (const std::bad_alloc&) {
    std::fclose(in);
    in_closer.f = nullptr;
    std::printf("insufficent memory to copy <%ld>\n", size);
    end_run(254);
  }
  AtomicFile out;
  if (!out.create_unique(dest, "tolv", ".cpy")) {
    return 1;
  }
  out.set_buffer(kStreamBuffer);  // a failed write still fails the close
  if (!copy_stream(in, out, buffer) || !out.close()) {
    return 1;
  }
  if (keep_time) {
    std::time_t mtime = get_file_mtime(source);
    if (mtime == -1 || set_file_mtime(out.temp_name(), mtime) != 0) {
      return 1;
    }
  }
  return out.commit(dest) ? 0 : 1;
}

// One read of at most kLinePiece characters, ending after a '\n'; a longer
// line comes in several pieces. Empty at the end of the file.
std::string read_piece(std::FILE* f) {
  std::string piece;
  int c;
  while (piece.size() < kLinePiece && (c = std::fgetc(f)) != EOF) {
    piece += static_cast<char>(c);
    if (c == '\n') {
      break;
    }
  }
  return piece;
}

// What clean_dir does with one match; `ext` is the text after its '.'.
bool keep_in_clean(const std::string& ext, int this_week, int last_week, const std::string& tail) {
  int n = leading_number(ext);
  if (n == this_week || n == last_week) {
    return true;
  }
  if (!ext.empty() && std::isalpha(static_cast<unsigned char>(ext[0]))) {
    return ext.size() >= 3 && ext.compare(1, 2, tail) == 0;
  }
  return false;
}

// What clean_dir would do with the files of `name`'s stem: those it
// deletes and those it must leave because they show the clock is behind
// (see ahead_of_clock; without `cleaning` only the newer numbered issues).
struct CleanPlan {
  std::vector<std::string> doomed;
  std::vector<std::string> spared;
};

CleanPlan plan_clean(const std::string& name, bool cleaning) {
  CleanPlan plan;
  std::string::size_type dot = extchr(name);
  if (dot == std::string::npos) {
    return plan;
  }
  std::string stem = name.substr(0, dot);
  int this_week = getJDate(1);
  int last_week = prev_week_number();
  std::string digits = strfmt("%.3d", this_week);
  std::string tail = digits.substr(digits.size() - 2);

  // The matches are deleted from the directory they were found in. Going by
  // whether the name begins with Master would pick the wrong directory when
  // one configured directory lies inside the other.
  std::string dir = directory_of(stem);
  find_t f;
  for (int rc = _dos_findfirst(stem + ".*", 0, &f); rc == 0; rc = _dos_findnext(&f)) {
    std::string::size_type mdot = extchr(f.name);
    if (mdot == std::string::npos) {
      continue;
    }
    std::string ext = f.name.substr(mdot + 1);
    std::string path = dir + f.name;
    int number = issue_day_number(ext);
    if (number != 0 && days_after_this_week(number) > 0) {
      plan.spared.push_back(path);
    } else if (cleaning && !keep_in_clean(ext, this_week, last_week, tail)) {
      (stamped_after_clock(path) ? plan.spared : plan.doomed).push_back(path);
    }
  }
  std::sort(plan.spared.begin(), plan.spared.end());
  return plan;
}

}  // namespace

short copyfile(const std::string& source, const std::string& dest) {
  return copy_file_safely(source, dest, false);
}

short link_or_copy(const std::string& source, const std::string& dest) {
  std::string temp;
  if (take_unique_name(
          dest, "tolv", ".cpy",
          [&source](const std::string& candidate) { return link_file(source, candidate); },
          &temp) != 0) {
    return copyfile(source, dest);  // no second names here: the bytes are copied
  }
  if (replace_file(temp, dest) == 0) {
    return 0;
  }
  remove_file(temp);
  return 1;
}

namespace {

// The move into `dest` of a source that can be read.
short move_known_readable(const std::string& source, const std::string& dest,
                          const std::string& name) {
  std::string drive;
  std::string dir;
  _splitpath(dest, &drive, &dir, nullptr, nullptr);
  std::string target;
  _makepath(&target, drive, dir, name, "");
  // Within one file system a rename moves the file whole in one step.
  // Across file systems the copy must be complete before the source goes.
  if (replace_file(source, target) == 0) {
    return 0;
  }
  if (copy_file_safely(source, target, true) != 0) {
    return 1;
  }
  return remove_file(source) == 0 ? 0 : 1;
}

std::string own_name(const std::string& source) {
  std::string name;
  std::string ext;
  _splitpath(source, nullptr, nullptr, &name, &ext);
  return name + ext;
}

}  // namespace

short movefile(const std::string& source, const std::string& dest) {
  return movefile_as(source, dest, own_name(source));
}

short move_readable_file(const std::string& source, const std::string& dest) {
  return move_readable_file_as(source, dest, own_name(source));
}

short move_readable_file_as(const std::string& source, const std::string& dest,
                            const std::string& name) {
  if (dest.empty()) {
    return remove_file(source) == 0 ? 0 : 1;
  }
  return move_known_readable(source, dest, name);
}

short movefile_as(const std::string& source, const std::string& dest, const std::string& name) {
  std::FILE* in = open_file(source, "rb");
  if (in == nullptr) {
    return 1;
  }
  std::fclose(in);
  return move_readable_file_as(source, dest, name);
}

void deletefile(const std::string& name) {
  remove_file(name);
  remove_file("NULL");
}

void delete_matching(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> names;
  find_t f;
  for (int rc = _dos_findfirst(dir + pattern, 0, &f); rc == 0; rc = _dos_findnext(&f)) {
    names.push_back(dir + f.name);
  }
  for (const std::string& name : names) {
    if (is_regular_file_nofollow(name)) {
      remove_file(name);
    }
  }
}

bool stamped_after_clock(const std::string& name) {
  std::time_t stamp = get_file_mtime(name);
  return stamp != -1 && stamp > clock_seconds() + kClockMarginSeconds;
}

std::string clock_text() {
  // One reading of the clock, so that the date and the time name the same
  // second.
  dosdate_t date;
  dostime_t time;
  local_date_time(clock_seconds(), &date, &time);
  return strfmt("%.2d/%.2d/%d @ %.2d:%.2d:%.2d", date.month, date.day, static_cast<int>(date.year),
                time.hour, time.minute, time.second);
}

std::vector<std::string> ahead_of_clock(const std::string& name, bool cleaning) {
  CleanPlan plan = plan_clean(name, cleaning);
  return plan.spared;
}

std::string issue_before_this_week(const std::string& name) {
  std::string::size_type dot = extchr(name);
  if (dot == std::string::npos) {
    return "";
  }
  std::string stem = name.substr(0, dot);
  std::string dir = directory_of(stem);
  std::string best;
  int best_offset = 0;
  find_t f;
  for (int rc = _dos_findfirst(stem + ".*", 0, &f); rc == 0; rc = _dos_findnext(&f)) {
    std::string::size_type mdot = extchr(f.name);
    int number = mdot == std::string::npos ? 0 : issue_day_number(f.name.substr(mdot + 1));
    int offset = number == 0 ? 0 : days_after_this_week(number);
    if (offset < 0 && (best.empty() || offset > best_offset)) {
      best = dir + f.name;
      best_offset = offset;
    }
  }
  return best;
}

void clean_dir(const std::string& name) {
  CleanPlan plan = plan_clean(name, true);
  if (!plan.spared.empty()) {
    std::string now = clock_text();
    for (const std::string& kept : plan.spared) {
      logtext(strfmt("%s is newer than the clock %s - not deleted", kept.c_str(), now.c_str()), 0,
              1);
    }
  }
  for (const std::string& victim : plan.doomed) {
    deletefile(victim);
  }
}

short filecomp(const std::string& first, const std::string& second) {
  std::FILE* a = open_file(first, "rb");
  FileCloser a_closer{a};
  std::FILE* b = open_file(second, "rb");
  FileCloser b_closer{b};
  if (a == nullptr || b == nullptr) {
    return 1;
  }
  // The header lines carry the date and CRC and always differ.
  read_piece(a);
  read_piece(b);
  for (;;) {
    std::string line_a = read_piece(a);
    std::string line_b = read_piece(b);
    if (line_a != line_b) {
      return 1;
    }
    if (line_a.empty()) {
      return 0;
    }
  }
}

long filesize(std::FILE* stream) {
  if (std::fseek(stream, 0, SEEK_END) != 0) {
    std::rewind(stream);
    return 0;
  }
  long size = std::ftell(stream);
  std::rewind(stream);
  return size < 0 ? 0 : size;
}

short is_file_there(const std::string& name) {
  std::FILE* f = open_file(name, "r");
  if (f == nullptr) {
    return 1;
  }
  std::fclose(f);
  return 0;
}

FileState file_state(const std::string& name) {
  std::FILE* f = open_file(name, "rb");
  if (f != nullptr) {
    std::fclose(f);
    return FileState::kReadable;
  }
  return path_exists(name) ? FileState::kUnreadable : FileState::kMissing;
}

long calc_eof(const std::string& name) {
  std::FILE* f = open_file(name, "rb");
  if (f == nullptr) {
    return 0;
  }
  FileCloser closer{f};
  return filesize(f);
}

long readable_size(const std::string& name) {
  std::FILE* f = open_file(name, "rb");
  if (f == nullptr) {
    return -1;
  }
  FileCloser closer{f};
  return filesize(f);
}

short add_eof(const std::string& name) {
  std::FILE* f = open_file(name, "r+b");
  if (f == nullptr) {
    return 1;
  }
  bool ok = std::fseek(f, 0, SEEK_END) == 0 && std::fputc(0x1A, f) != EOF;
  ok = std::fclose(f) == 0 && ok;
  return ok ? 0 : 1;
}

short touch_file_date(const std::string& name) {
  dosdate_t date;
  dostime_t time;
  _dos_getdate(&date);
  _dos_gettime(&time);
  int handle = -1;
  if (_dos_open(name, 2, &handle) != 0) {
    logtext("Unable to set file time stamp", 2, 1);
    return 1;
  }
  logtext("Reset file time stamp", 5, 1);
  int rc = _dos_setftime(handle, pack_dos_date(static_cast<int>(date.year), date.month, date.day),
                         pack_dos_time(time.hour, time.minute, time.second));
  _dos_close(handle);
  if (rc != 0) {
    logtext("Unable to set file time stamp", 2, 1);
    return 1;
  }
  return 0;
}

void get_file_date(const std::string& name, std::string* date_stamp) {
  read_file_date(name, date_stamp);
}

bool read_file_date(const std::string& name, std::string* date_stamp) {
  date_stamp->clear();
  int handle = -1;
  errno = 0;
  if (_dos_open(name, 2, &handle) != 0) {
    int err = errno;
    logtext("Unable to get file time stamp", 2, 1);
    // A file that may not be written, is held by another program, or is
    // not there, has no stamp to show; any other failure is one of the disk.
    return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY || err == EBUSY ||
           err == ENOENT;
  }
  logtext("Retrieved file time stamp", 6, 1);
  uint16_t date = 0;
  uint16_t time = 0;
  bool read = _dos_getftime(handle, &date, &time) == 0;
  if (read) {
    *date_stamp = strfmt("%.2d/%.2d/%d @ %.2d:%.2d:%.2d", (date >> 5) & 0x0F, date & 0x1F,
                         ((date >> 9) & 0x7F) + 1980, (time >> 11) & 0x1F, (time >> 5) & 0x3F,
                         (time & 0x1F) * 2);
  }
  _dos_close(handle);
  return read;
}

short file_age(const std::string& name) {
  int age = 367;
  dosdate_t today;
  _dos_getdate(&today);
  int handle = -1;
  if (_dos_open(name, 2, &handle) != 0) {
    logtext("Unable to get file time stamp", 2, 1);
  } else {
    logtext("Retrieved file time stamp", 6, 1);
    uint16_t date = 0;
    uint16_t time = 0;
    if (_dos_getftime(handle, &date, &time) == 0) {
      int year = ((date >> 9) & 0x7F) + 1980;
      int f = day_of_year(year, (date >> 5) & 0x0F, date & 0x1F);
      int t = getJDate(0);
      int this_year = static_cast<int>(today.year);
      if (this_year == year) {
        age = t - f;
      } else if (this_year == year + 1) {
        age = t + days_in_year(year) - f;
      }
    }
    _dos_close(handle);
  }
  return static_cast<short>(age > 365 || age < 0 ? 365 : age);
}
