/*
 * Turns words, system error numbers and raw text into the forms the program works with.
 * find_lineprm walks a keyword table and lets prefix_matches test each row's Single, so a table's
 * row order and its null end row are part of how it works. System errors pass through errno_index
 * into the program's own numbering and from there to a text. Text to be shown goes through
 * make_printable, which works in blocks where it can. The data here is constant; the functions
 * share no changing state.
 */
#include "core/textstr.h"

#include "platform/doslinux.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The last two keyword rows share the Single "COM", so a search for it stops at Composite, row 6.
// Row 7, Unknown, can be reached by its index but not by find_lineprm.
const LINEPRMS SegmentType[] = {
    {"Node", "NOD", 0},      {"Hub", "HUB", 1},       {"Host", "HOS", 2},
    {"Network", "NET", 3},   {"Region", "REG", 4},    {"Zone", "ZON", 5},
    {"Composite", "COM", 6}, {"Unknown", "COM", 7},   {nullptr, nullptr, 99},
};

// Index and Type part ways here: Down is row 2 with Type 3, and Host and Region both carry Type 6.
// Take the Type from the row found, not its index. The Single "," matches a line whose first field
// is empty.
const LINEPRMS FieldOneType[] = {
    {"Node", ",", 0},     {"Private", "PVT", 1}, {"Down", "DOW", 3},
    {"Hold", "HOL", 4},   {"Hub", "HUB", 5},     {"Host", "HOS", 6},
    {"Region", "REG", 6}, {"Zone", "ZON", 7},    {nullptr, nullptr, 99},
};

// HOST stands twice so that from row 3 on the index equals the Type: the start value 6 of DispPVT
// is row 6, OK. A search for HOST stops at row 2, whose Type is 3 as well.
const LINEPRMS PVTDisposition[] = {
    {"NONE", "NON", 0},   {"HUB", "HUB", 1},  {"HOST", "HOS", 3}, {"HOST", "HOS", 3},
    {"REGION", "REG", 4}, {"ZONE", "ZON", 5}, {"OK", "OK", 6},    {nullptr, nullptr, 99},
};

// The Types count from 1 but MsgType counts from 0: ERRORS is Type 2 at row 1, and kErrorNotice is
// 1. The row index, not the Type, agrees with MsgType.
const LINEPRMS NotifyType[] = {
    {"RECEIPT", "REC", 1},
    {"ERRORS", "ERR", 2},
    {"SELF", "SEL", 3},
    {nullptr, nullptr, 99},
};

const LINEPRMS MFlagstype[] = {
    {"CRASH", "CRA", 1}, {"HOLD", "HOL", 2},     {"INTL", "INT", 3},
    {"NORMAL", "NOR", 4}, {nullptr, nullptr, 99},
};

const LINEPRMS WeekDays[] = {
    {"Sunday", "SUN", 0},   {"Monday", "MON", 1}, {"Tuesday", "TUE", 2},
    {"Wednesday", "WED", 3}, {"Thursday", "THU", 4}, {"Friday", "FRI", 5},
    {"Saturday", "SAT", 6}, {nullptr, nullptr, 99},
};

// Row 0 makes the index equal the month number, so row 12 is December. It also means that a search
// for "JAN" stops at row 0 and gives Type 0, while "FEB" gives 2.
const LINEPRMS Months[] = {
    {"January", "Jan", 0},   {"January", "Jan", 1},  {"February", "Feb", 2},
    {"March", "Mar", 3},     {"April", "Apr", 4},    {"May", "May", 5},
    {"June", "Jun", 6},      {"July", "Jul", 7},     {"August", "Aug", 8},
    {"September", "Sep", 9}, {"October", "Oct", 10}, {"November", "Nov", 11},
    {"December", "Dec", 12}, {nullptr, nullptr, 99},
};

const char* const compressor_name[] = {"ARC", "ZIP", "ARJ", "RAR", "OTHER1", "OTHER2", nullptr};

// There is no null entry at the end, so an index must be checked to lie in 0 to 2 before it is
// used.
const char* const errorlevelstr[] = {
    "no errors encountered",
    "no fatal errors encuntered",
    "one or more fatal errors encountered",
};

// The position of a text is its number, and kErrnoMap refers to it by that number; inserting or
// removing an entry shifts the meaning of the rows after it.
const char* const errnostr[kErrnoStrCount] = {
    "No error",
    "No such file or directory",
    "Arg list too big",
    "Exec format error",
    "Bad file number",
    "Not enough memory",
    "Permission denied",
    "File exists",
    "Cross-device link",
    "Invalid argument",
    "File table overflow",
    "Too many open files",
    "No space left on device",
    "Argument too large",
    "Result too large",
    "Resource deadlock would occur",
    "Unknown",
    "Resource deadlock would occur",
    "Child does not exist",
    "Resource unavailable, try again",
    "Device or resource busy",
    "File too large",
    "I/O error",
    "Is a directory",
    "Not a directory",
    "Too many links",
    "Block device required",
    "Not a character device",
    "No such device or address",
    "Not owner",
    "Broken pipe",
    "Read-only file system",
    "Illegal seek",
    "No such process",
    "Text file busy",
    "Bad address",
    "Name too long",
    "No such device",
    "No locks available in system",
    "Unknown system call",
    "Directory not empty",
    "Unknown",
};

namespace {

// Each byte in upper case as the "C" locale's toupper gives it, the program's
// locale: a to z become A to Z, every other byte stays. A table, since the
// keyword tables are searched for every nodelist line.
struct UpperCase {
  unsigned char of[256] = {};
  constexpr UpperCase() {
    for (int c = 0; c < 256; ++c) {
      of[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
};
// Built at compile time, so it is ready even for code that runs during static initialisation.
constexpr UpperCase kUpper;

}  // namespace

bool prefix_matches(std::string_view input, std::string_view word) {
  if (input.size() < word.size()) {
    return false;
  }
  for (size_t i = 0; i < word.size(); ++i) {
    // The casts matter where char is signed: a byte such as 0xE4 would otherwise become a negative
    // index and read before the table.
    if (kUpper.of[static_cast<unsigned char>(input[i])] !=
        kUpper.of[static_cast<unsigned char>(word[i])]) {
      return false;
    }
  }
  return true;
}

namespace {

bool is_control(unsigned char u) {
  return u < 0x20 || u == 0x7f;
}

#if defined(__SSE2__)

// The control characters of the 16 bytes at `p` replaced by '?'. Running it
// again over bytes already done changes nothing.
void make_printable16(char* p) {
  // The unaligned load and store allow any address, but 16 bytes from it must belong to the text.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Below 0x20 as unsigned bytes: below 0xA0 once the top bit is flipped,
  // compared as signed.
  const __m128i low = _mm_cmplt_epi8(_mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80))),
                                     _mm_set1_epi8(static_cast<char>(0xA0)));
  // The signed compare works out as follows: 0x1F becomes 0x9F (-97), below 0xA0 (-96), and is
  // marked; 0x20 becomes 0xA0 and is not; 0x80 becomes 0 and stays too. 0x7F lies outside that
  // range and needs its own compare.
  const __m128i bad = _mm_or_si128(low, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f)));
  if (_mm_movemask_epi8(bad) != 0) {
    // A marked byte is all ones in the mask and takes '?'; the others are all zeros there and keep
    // their value from v.
    const __m128i fixed =
        _mm_or_si128(_mm_and_si128(bad, _mm_set1_epi8('?')), _mm_andnot_si128(bad, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), fixed);
  }
}

#endif

}  // namespace

void make_printable(char* p, size_t n) {
#if defined(__SSE2__)
  // Shorter texts must go to the code below, since a block ending at the text's end would start
  // before p.
  if (n >= 16) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      make_printable16(p + i);
    }
    if (i < n) {
      // For n = 35 the loop covers bytes 0 to 31 and this block bytes 19 to 34. Bytes 19 to 31 are
      // done twice, which is harmless because '?' is not a control character.
      make_printable16(p + n - 16);  // the last bytes by one overlapping block
    }
    return;
  }
#endif
  // Eight bytes at a time up to the first word that may hold a control
  // character; the usual text holds none and is passed at that speed. The
  // test of a word never misses such a byte (it may take a word for one
  // that holds none, which the byte loop then leaves as it is).
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Copying into w avoids an unaligned or wrongly typed read through p.
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    // The XOR turns a 0x7F byte into 0, so the search for it becomes a test for a zero byte. In
    // both tests a subtraction that borrows sets the byte's top bit, and the ANDed complement
    // drops bytes whose top bit was set already, so 0x80 and above do not count.
    uint64_t del = w ^ (0x7F * kOnes);
    if (((((w - 0x20 * kOnes) & ~w) | ((del - kOnes) & ~del)) & kHighs) != 0) {
      break;
    }
  }
  // Starts at the word that stopped the loop, or at the last n % 8 bytes when none did.
  for (size_t j = i; j < n; ++j) {
    if (is_control(static_cast<unsigned char>(p[j]))) {
      p[j] = '?';
    }
  }
}

void make_printable(std::string* text) {
  if (!text->empty()) {
    make_printable(&(*text)[0], text->size());
  }
}

std::string printable(std::string_view text) {
  std::string out(text);
  make_printable(&out);
  return out;
}

int find_lineprm(const LINEPRMS* table, std::string_view input) {
  int i = 0;
  // The null Single is what ends the walk, so a table without its end row would be read past its
  // end. Callers must expect the end row's index, where String is null too.
  for (; table[i].Single != nullptr; ++i) {
    // The first match wins and extra input is ignored: "PROCESSING" matches "PROC", while "PRO" is
    // too short for it.
    if (prefix_matches(input, table[i].Single)) {
      break;
    }
  }
  return i;
}

namespace {

// The platform's error numbers mapped once onto the program's numbering.
struct ErrnoRow {
  int sys;
  int index;
};

// Numbers 16 and 17 have no row here, and 41 is reached through the fallback in errno_index.
const ErrnoRow kErrnoMap[] = {
    {0, 0},           {ENOENT, 1},   {E2BIG, 2},       {ENOEXEC, 3},   {EBADF, 4},
    {ENOMEM, 5},      {EACCES, 6},   {EEXIST, 7},      {EXDEV, 8},     {EINVAL, 9},
    {ENFILE, 10},     {EMFILE, 11},  {ENOSPC, 12},     {EDOM, 13},     {ERANGE, 14},
    {EDEADLK, 15},    {ECHILD, 18},  {EAGAIN, 19},     {EBUSY, 20},    {EFBIG, 21},
    {EIO, 22},        {EISDIR, 23},  {ENOTDIR, 24},    {EMLINK, 25},   {kErrNotBlock, 26},
    {ENOTTY, 27},     {ENXIO, 28},   {EPERM, 29},      {EPIPE, 30},    {EROFS, 31},
    {ESPIPE, 32},     {ESRCH, 33},   {ETXTBSY, 34},    {EFAULT, 35},   {ENAMETOOLONG, 36},
    {ENODEV, 37},     {ENOLCK, 38},  {ENOSYS, 39},     {ENOTEMPTY, 40},
};

}  // namespace

int errno_index(int sys_errno) {
  for (const ErrnoRow& row : kErrnoMap) {
    if (row.sys == sys_errno) {
      return row.index;
    }
  }
  return 41;
}

const char* errno_text(int index) {
  if (index >= 0 && index <= 39) {
    return errnostr[index];
  }
  return "<?\?\?>";  // the escapes keep it from reading as a trigraph
}

std::string error_in_brackets(int sys_errno) {
  int e = errno_index(sys_errno);
  return e <= 39 ? "<" + std::string(errnostr[e]) + ">" : std::string(errno_text(e));
}

// The two HELP rows share one Type, so index and Type keep no fixed distance; use the Type. A
// switch spelled TESTALL stops at the "T" row and counts as TEST, since the TESTALL row is matched
// by "ALL".
const LINEPRMS LinePrms[] = {
    {"PROCESS", TOLVAR_SW "P", kSwitchProcess},   {"TEST", TOLVAR_SW "T", kSwitchTest},
    {"MERGE", TOLVAR_SW "M", kSwitchMerge},       {"NAME", TOLVAR_SW "N", kSwitchName},
    {"DISPLAY", TOLVAR_SW "D", kSwitchDisplay},   {"FORCE", TOLVAR_SW "F", kSwitchForce},
    {"HELP", TOLVAR_SW "?", kSwitchHelp},         {"HELP", TOLVAR_SW "H", kSwitchHelp},
    {"COMPILE", TOLVAR_SW "COM", kSwitchCompile}, {"TESTALL", TOLVAR_SW "ALL", kSwitchTestAll},
    {"STATS", TOLVAR_SW "STA", kSwitchStats},     {"LAST", TOLVAR_SW "LAS", kSwitchLast},
    {"ERRORS", TOLVAR_SW "ERR", kSwitchErrors},   {"LATE", TOLVAR_SW "LAT", kSwitchLate},
    {nullptr, nullptr, 99},
};

// Neighbouring literals without a comma join into one entry, as in the first usage line; a comma
// lost between two entries would merge them without an error.
const char* const HelpText[] = {
    "-Standard Functions:",
    "tolvar [tolvar.ctl] " TOLVAR_SW "P " TOLVAR_SW "F " TOLVAR_SW "T " TOLVAR_SW
    "M=[Nodelist] " TOLVAR_SW "N=[NetWork]",
    "",
    TOLVAR_SW "Process - Processes all segment files and submits changes, if needed.",
    TOLVAR_SW "Force   - During a production run, Forces submission to submit address",
    TOLVAR_SW "Test    - Tests & accepts new inbound segments. (default)",
    TOLVAR_SW "Merge=  - Creates a merged nodelist. [Nodelist + Segment]",
    TOLVAR_SW "Name=   - Network Name.",
    TOLVAR_HELP_HEAD "Statistic Files and Netmail:",
    "tolvar [tolvar.ctl] " TOLVAR_SW "ALL " TOLVAR_SW "ERR " TOLVAR_SW "STA " TOLVAR_SW "LAS",
    "",
    TOLVAR_SW "ALL     - Tests All & accepts new inbound segments.",
    TOLVAR_SW "ERRors  - NetMail Notify all (current errors).",
    TOLVAR_SW "STAts   - Saves stats to [tolvar].ERR.",
    TOLVAR_SW "LASt    - Last segment receive dates output to lastin.txt",
    TOLVAR_SW "LATe    - NetMail Notify all who's segments are older than MAXAGE.",
    TOLVAR_HELP_HEAD "Debugging and Flags:",
    "tolvar [tolvar.ctl] " TOLVAR_SW "D " TOLVAR_SW "COM",
    "",
    TOLVAR_SW "Display - Displays what is read from the *.ctl file. (debug)",
    TOLVAR_SW "COMpile - Refresh Database with flags.ctl.",
    nullptr,
};

// Each Single must be long enough to tell its word from the others: "COM" would fit both COMMENTS
// and COMPRESS, so they use "COMM" and "COMP". A new Single that begins another one must stand
// after it, or the longer one is not reached.
const LINEPRMS CfilePrms[] = {
    {"MAKE", "MAK", 1},       {"NAME", "NAM", 2},         {"PUBLISH", "PUB", 3},
    {"PROCESS", "PROC", 4},   {"MERGE", "MER", 5},        {"PRIVATE", "PRI", 6},
    {"MINPHONE", "MIN", 7},   {"BAUDRATE", "BAU", 8},     {"MASTER", "MAS", 9},
    {"UPLOADS", "UPL", 10},   {"MAILFILES", "MAI", 11},   {"UPDATE", "UPD", 12},
    {"BADFILES", "BAD", 13},  {"OUTFILE", "OUTF", 14},    {"OUTPATH", "OUTP", 15},
    {"THRESHOLD", "THR", 16}, {"ARC", "ARC", 17},         {"OUTDIFF", "OUTD", 18},
    {"CLEANUP", "CLE", 19},   {"NETADDRESS", "NETA", 20}, {"MESSAGES", "MES", 21},
    {"SUBMIT", "SUB", 22},    {"NOTIFY", "NOT", 23},      {"COPYRIGHT", "COP", 24},
    {"PROLOG", "PROL", 25},   {"EPILOG", "EPI", 26},      {"COMMENTS", "COMM", 27},
    {"DATA", "DAT", 28},      {"FILES", "FIL", 29},       {"LOGLEVEL", "LOG", 30},
    {"COMPRESS", "COMP", 31}, {"FLAGS", "FLAGS", 32},     {"AUTO-FLAG", "AUTO-FLAG", 33},
    {"WARNINGS", "WARN", 34}, {"PVTLEVEL", "PVTL", 35},   {"MAXAGE", "MAX", 36},
    {nullptr, nullptr, 99},
};
