#include "diff/crc2.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif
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

// `crc` carried over the run p[0..n), which holds no end-of-file mark,
// through the table alone.
uint32_t crc_by_table(uint32_t crc, const unsigned char* p, size_t n) {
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

// The check value is the remainder of the bytes, taken as one polynomial
// over GF(2) most significant bit first, times x^16, modulo P = x^16 + x^12
// + x^5 + 1. Any 128-bit piece R of a run may be replaced by anything that
// is congruent to R * x^k modulo P when k bits follow it; so the run is
// folded sixteen bytes at a time into four accumulators, each advanced by
// 512 bits a step with two carry-less products by x^(512+64) and x^512
// modulo P, the four are folded into one the same way by 128 bits, and the
// last 128 bits, congruent to the whole run, give the check value through
// the table. A start value c is the same as c added into the first two
// bytes. Four accumulators keep the multiplier busy: each product depends
// only on the accumulator's own last step.
#if defined(__GNUC__) && defined(__x86_64__)

// x^s modulo P, as the 16 bits of the remainder.
constexpr uint64_t x_pow_mod(int s) {
  uint32_t r = 1;
  for (int i = 0; i < s; ++i) {
    r <<= 1;
    if ((r & 0x10000) != 0) {
      r ^= 0x10000 | kCrcMask;
    }
  }
  return r;
}

constexpr size_t kStep = 64;

// Sixteen bytes as a 128-bit polynomial: bit i the coefficient of x^i, so
// the first byte's top bit is that of x^127.
__attribute__((target("pclmul,sse4.1"))) __m128i load_piece(const unsigned char* p) {
  uint64_t hi;
  uint64_t lo;
  std::memcpy(&hi, p, 8);
  std::memcpy(&lo, p + 8, 8);
  return _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(hi)),
                        static_cast<long long>(__builtin_bswap64(lo)));
}

// `r` times x^s modulo P, as a 128-bit polynomial congruent to it, for the
// multipliers `k` = (x^(s+64), x^s) modulo P in its high and low halves.
__attribute__((target("pclmul,sse4.1"))) __m128i advance(__m128i r, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(r, k, 0x11), _mm_clmulepi64_si128(r, k, 0x00));
}

__attribute__((target("pclmul,sse4.1"))) uint16_t fold_steps(uint16_t crc, const unsigned char* p,
                                                              size_t steps) {
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(x_pow_mod(512 + 64)),
                                       static_cast<long long>(x_pow_mod(512)));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(x_pow_mod(128 + 64)),
                                       static_cast<long long>(x_pow_mod(128)));
  __m128i r[4];
  for (int i = 0; i < 4; ++i) {
    r[i] = load_piece(p + 16 * i);
  }
  r[0] = _mm_xor_si128(r[0], _mm_set_epi64x(static_cast<long long>(uint64_t{crc} << 48), 0));
  for (size_t s = 1; s < steps; ++s) {
    p += kStep;
    for (int i = 0; i < 4; ++i) {
      r[i] = _mm_xor_si128(advance(r[i], by512), load_piece(p + 16 * i));
    }
  }
  __m128i all = r[0];
  for (int i = 1; i < 4; ++i) {
    all = _mm_xor_si128(advance(all, by128), r[i]);
  }
  // The last 128 bits back as sixteen bytes in their order, through the
  // table from a zero start.
  uint64_t hi = __builtin_bswap64(static_cast<uint64_t>(_mm_extract_epi64(all, 1)));
  uint64_t lo = __builtin_bswap64(static_cast<uint64_t>(_mm_cvtsi128_si64(all)));
  unsigned char tail[16];
  std::memcpy(tail, &hi, 8);
  std::memcpy(tail + 8, &lo, 8);
  return static_cast<uint16_t>(crc_by_table(0, tail, sizeof tail));
}

bool has_carryless_multiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

// Carries `*crc` over the longest prefix of p[0..n) that is a whole
// number of 64-byte steps, no end-of-file mark skipped. Returns the bytes
// taken: 0 when n is below 64 or the processor lacks the instructions.
size_t crc_fold(uint32_t* crc, const unsigned char* p, size_t n) {
  if (n < kStep || !has_carryless_multiply()) {
    return 0;
  }
  size_t steps = n / kStep;
  *crc = fold_steps(static_cast<uint16_t>(*crc), p, steps);
  return steps * kStep;
}

#else

size_t crc_fold(uint32_t*, const unsigned char*, size_t) {
  return 0;  // no carry-less multiply on this target: the table does it all
}

#endif

// `crc` carried over the run p[0..n), which holds no end-of-file mark.
uint32_t crc_run(uint32_t crc, const unsigned char* p, size_t n) {
  size_t taken = crc_fold(&crc, p, n);
  return crc_by_table(crc, p + taken, n - taken);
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
