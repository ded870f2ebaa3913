#include "diff/crc2.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/runend.h"
#include "core/textstr.h"
#include "files/linereader.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

constexpr int kEofMark = 0x1A;
constexpr size_t kFieldBack = 7;  // the field starts this far before the line's end
constexpr size_t kFieldWidth = 5;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// updcrc for every byte value from a zero start, so a whole file costs one
// look-up per byte; the results are those of the bit loop.
const std::array<unsigned short, 256>& crc_table() {
  static const std::array<unsigned short, 256> table = [] {
    std::array<unsigned short, 256> t{};
    for (int i = 0; i < 256; ++i) {
      t[i] = updcrc(0, i, kCrcMask);
    }
    return t;
  }();
  return table;
}

// The length of the first line of `filename` (at most kCrcHeaderMax), the
// file opened in `mode`. -1 when it cannot be opened that way.
long first_line_length(const std::string& filename, const char* mode) {
  LineReader reader(kCrcHeaderMax);
  if (!reader.open(filename, mode)) {
    return -1;
  }
  std::string line;
  reader.read(&line);
  return static_cast<long>(line.size());
}

// The field's value as the C conversion reads it (leading blanks, a sign,
// then digits; 0 when no digit comes), kept to 16 bits like the value it is
// compared with.
unsigned short field_value(const std::string& field) {
  long v = std::strtol(field.c_str(), nullptr, 10);
  return static_cast<unsigned short>(static_cast<unsigned long>(v) & 0xFFFF);
}

// A file this run has just written or tested that cannot be read back is a
// fault of the disk, not of the file: the run stops critically, the way a
// log that cannot be written stops it, before anything relies on a wrong
// check value.
[[noreturn]] void cannot_read(const std::string& filename) {
  logtext(strfmt("Can't open file %s", printable(filename).c_str()), 0, 1);
  print_critical_stop(254);
  logwrite(SYS_STOP, 0);
  closelog();
  end_run(254);
}

// The console line of a tested CRC, on the platforms that show it.
void show_tested_crc(unsigned short listedcrc, unsigned short actualcrc) {
  if (kCrcOnConsole) {
    std::printf("CRC L:%.5hu A:%.5hu\n", listedcrc, actualcrc);
  }
}

}  // namespace

unsigned short updcrc(unsigned short crc, int c, unsigned short mask) {
  unsigned int cc = static_cast<unsigned int>(c & 0xFF) << 8;
  unsigned int r = crc;
  for (int i = 0; i < 8; ++i) {
    if (((r ^ cc) & 0x8000) != 0) {
      r = ((r << 1) ^ mask) & 0xFFFF;
    } else {
      r = (r << 1) & 0xFFFF;
    }
    cc <<= 1;
  }
  return static_cast<unsigned short>(r);
}

unsigned short getcrc(const std::string& filename, long offset) {
  FilePtr in(open_file(filename, "rb"));
  if (!in) {
    cannot_read(filename);
  }
  if (std::fseek(in.get(), offset + 1, SEEK_SET) != 0) {
    cannot_read(filename);
  }
  const std::array<unsigned short, 256>& table = crc_table();
  std::vector<unsigned char> buf(1 << 16);
  unsigned int crc = 0;
  size_t got;
  while ((got = std::fread(buf.data(), 1, buf.size(), in.get())) > 0) {
    for (size_t i = 0; i < got; ++i) {
      if (buf[i] == kEofMark) {
        continue;
      }
      crc = ((crc << 8) ^ table[((crc >> 8) ^ buf[i]) & 0xFF]) & 0xFFFF;
    }
  }
  if (std::ferror(in.get()) != 0) {
    cannot_read(filename);
  }
  return static_cast<unsigned short>(crc);
}

short add_crc(unsigned short crctt, const std::string& filename) {
  long n = first_line_length(filename, "r+b");
  if (n < static_cast<long>(kFieldBack)) {
    logtext(strfmt("Can not write CRC into %s", filename.c_str()), 0, 1);
    return 1;
  }
  FilePtr out(open_file(filename, "r+b"));
  std::string digits = strfmt("%.5hu", crctt);
  bool ok = out && std::fseek(out.get(), n - static_cast<long>(kFieldBack), SEEK_SET) == 0 &&
            std::fwrite(digits.data(), 1, kFieldWidth, out.get()) == kFieldWidth;
  if (out && std::fclose(out.release()) != 0) {
    ok = false;
  }
  if (!ok) {
    logtext(strfmt("Can not write CRC into %s", filename.c_str()), 0, 1);
    return 1;
  }
  if (kCrcOnConsole) {
    std::printf("CRC : %.5u\n", static_cast<unsigned>(crctt));
  }
  return 0;
}

short test_crc(const std::string& filename, std::string* logline) {
  // Opened for update although nothing is written: a file this program may
  // not replace counts as not there.
  LineReader reader(kCrcHeaderMax);
  if (!reader.open(filename, "r+b")) {
    return 2;
  }
  std::string line;
  reader.read(&line);
  reader.close();
  size_t n = line.size();
  if (n < kFieldBack) {
    // No room for a field: reading it would start before the file. Such a
    // file must not pass as one whose test is switched off.
    unsigned short actual = getcrc(filename, static_cast<long>(n) - 1);
    show_tested_crc(0, actual);
    *logline = strfmt("CRC Fail File: %.5hu Actual: %.5hu", static_cast<unsigned short>(0), actual);
    return 1;
  }
  unsigned short listedcrc = field_value(line.substr(n - kFieldBack, kFieldWidth));
  unsigned short actualcrc = getcrc(filename, static_cast<long>(n) - 1);
  show_tested_crc(listedcrc, actualcrc);
  if (listedcrc == 0) {
    *logline = "CRC Disabled!";
    return 0;
  }
  if (listedcrc != actualcrc) {
    *logline = strfmt("CRC Fail File: %.5hu Actual: %.5hu", listedcrc, actualcrc);
    return 1;
  }
  *logline = strfmt("CRC Check File: %.5hu Actual: %.5hu", listedcrc, actualcrc);
  return 0;
}

void perr(const std::string& s) {
  std::printf("\n%s", s.c_str());
  std::fflush(stdout);
  end_run(1);
}
