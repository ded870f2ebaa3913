#include "diff/crc2.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "core/runend.h"
#include "core/textstr.h"
#include "files/file.h"
#include "files/linereader.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

constexpr int kEofMark = 0x1A;
constexpr size_t kFieldBack = 7;  // the field starts this far before the line's end
constexpr size_t kFieldWidth = 5;
// The header line is all that is read of a file here: a small block will do.
constexpr size_t kHeaderBlock = 2 * kCrcHeaderMax;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The CRC is linear, so sixteen bytes can be taken in one step: table k
// holds the CRC of a byte followed by k zero bytes (table 0 is the bit loop
// of updcrc on each byte value from a zero start). The entries are held in
// 32 bits so that a look-up is xored straight from memory. The results are
// those of the bit loop.
constexpr size_t kSlices = 16;
using CrcTables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr CrcTables make_crc_tables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 8;
    for (int bit = 0; bit < 8; ++bit) {
      r = (r & 0x8000) != 0 ? ((r << 1) ^ kCrcMask) & 0xFFFF : (r << 1) & 0xFFFF;
    }
    t[0][i] = r;
  }
  for (size_t k = 1; k < kSlices; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t prev = t[k - 1][i];
      t[k][i] = ((prev << 8) & 0xFFFF) ^ t[0][prev >> 8];
    }
  }
  return t;
}

constexpr CrcTables kCrcTables = make_crc_tables();

// `crc` carried over the run p[0..n), which holds no end-of-file mark.
uint32_t crc_run(uint32_t crc, const unsigned char* p, size_t n) {
  const CrcTables& t = kCrcTables;
  while (n >= 16) {
    crc = t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^ t[12][p[3]] ^
          t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
          t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
    p += 16;
    n -= 16;
  }
  if (n >= 8) {
    crc = t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    crc = ((crc << 8) & 0xFFFF) ^ t[0][(crc >> 8) ^ *p];
    ++p;
    --n;
  }
  return crc;
}

// The length of the first line of `filename` (at most kCrcHeaderMax), the
// file opened in `mode`. -1 when it cannot be opened that way.
long first_line_length(const std::string& filename, const char* mode) {
  LineReader reader(kCrcHeaderMax, kHeaderBlock);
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

// The file remember_crc was last told of, and the CRC of the issue being
// written.
struct RememberedCrc {
  bool held = false;
  std::string filename;
  long body_offset = 0;
  long size = 0;
  std::time_t mtime = 0;
  unsigned short crc = 0;
  // The CRC of the issue being written (start_output_crc).
  uint16_t output = 0;
};

RememberedCrc remembered;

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

uint16_t crc_update(uint16_t crc, const unsigned char* data, size_t size) {
  const unsigned char* end = data + size;
  uint32_t c = crc;
  while (data < end) {
    const void* mark = std::memchr(data, kEofMark, static_cast<size_t>(end - data));
    const unsigned char* stop = mark != nullptr ? static_cast<const unsigned char*>(mark) : end;
    c = crc_run(c, data, static_cast<size_t>(stop - data));
    data = stop == end ? end : stop + 1;
  }
  return static_cast<uint16_t>(c);
}

unsigned short getcrc(const std::string& filename, long offset) {
  FilePtr in(open_file(filename, "rb"));
  if (!in) {
    cannot_read(filename);
  }
  if (std::fseek(in.get(), offset + 1, SEEK_SET) != 0) {
    cannot_read(filename);
  }
  // Read into, never cleared first: only what fread gives is used.
  constexpr size_t kBlock = 1 << 16;
  std::unique_ptr<unsigned char[]> buf(new unsigned char[kBlock]);
  uint16_t crc = 0;
  size_t got;
  while ((got = std::fread(buf.get(), 1, kBlock, in.get())) > 0) {
    crc = crc_update(crc, buf.get(), got);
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

short crc_header(const std::string& filename, CrcHeader* header) {
  // Opened for update although nothing is written: a file this program may
  // not replace counts as not there.
  LineReader reader(kCrcHeaderMax, kHeaderBlock);
  if (!reader.open(filename, "r+b")) {
    return 2;
  }
  std::string line;
  reader.read(&line);
  reader.close();
  size_t n = line.size();
  header->body_offset = static_cast<long>(n);
  header->has_field = n >= kFieldBack;
  header->listed = header->has_field ? field_value(line.substr(n - kFieldBack, kFieldWidth)) : 0;
  return 0;
}

short crc_verdict(const CrcHeader& header, unsigned short actualcrc, std::string* logline) {
  if (!header.has_field) {
    // No room for a field: reading it would start before the file. Such a
    // file must not pass as one whose test is switched off.
    show_tested_crc(0, actualcrc);
    *logline =
        strfmt("CRC Fail File: %.5hu Actual: %.5hu", static_cast<unsigned short>(0), actualcrc);
    return 1;
  }
  unsigned short listedcrc = header.listed;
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

void crc_read_failed(const std::string& filename) {
  cannot_read(filename);
}

short test_crc(const std::string& filename, std::string* logline) {
  CrcHeader header;
  if (crc_header(filename, &header) != 0) {
    return 2;
  }
  return crc_verdict(header, getcrc(filename, header.body_offset - 1), logline);
}

void remember_crc(const std::string& filename, long body_offset, unsigned short crc) {
  forget_crc();
  long size = readable_size(filename);
  std::time_t mtime = get_file_mtime(filename);
  if (size < 0 || mtime == static_cast<std::time_t>(-1)) {
    return;
  }
  remembered = RememberedCrc{true, filename, body_offset, size, mtime, crc};
}

bool recall_crc(const std::string& filename, long body_offset, unsigned short* crc) {
  if (!remembered.held || filename != remembered.filename ||
      body_offset != remembered.body_offset) {
    return false;
  }
  if (readable_size(filename) != remembered.size || get_file_mtime(filename) != remembered.mtime) {
    return false;
  }
  *crc = remembered.crc;
  return true;
}

void forget_crc() {
  remembered = RememberedCrc{};
}

void start_output_crc() {
  remembered.output = 0;
}

void carry_output_crc(std::string_view bytes) {
  remembered.output = crc_update(
      remembered.output, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

unsigned short output_crc() {
  return remembered.output;
}

void perr(const std::string& s) {
  std::printf("\n%s", s.c_str());
  std::fflush(stdout);
  end_run(1);
}
