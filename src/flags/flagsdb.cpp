// The flag rule database: "flags.ctl" compiled into "quick.lst".
//
// flags.ctl, read in lines of at most 253 characters (a longer line is read
// in pieces of 253, each a line of its own; every line counts in flcnt):
//   ; comment               a line whose first character is ';'
//   FLAGS f1 f2,f3 ...      valid flags
//   UFLAGS f1 f2 ...        valid user flags, stored as Uf1, Uf2, ...
//   RFLAGS f <g1,g2,...>    f makes the flags g1, g2, ... redundant
//   OFLAGS f <g>            the obsolete flag f is replaced by g
// The statement word is the first token (tokens are cut at spaces, commas,
// CR and LF) and is recognised by its first 5 or 6 characters without regard
// to case, so FLAGSET is a FLAGS statement; any other line is ignored.
//
// quick.lst, exactly 7500 bytes, three blocks of 2500 bytes:
//   offset    0  quicklst:   text, a zero byte, zero filler
//   offset 2500  redunlst:   text, a zero byte, zero filler
//   offset 5000  replacelst: text, a zero byte, zero filler
// A text holds at most 2499 characters; only the bytes before its first zero
// count. The bytes are those of flags.ctl, so every build reads every
// build's file.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/records.h"
#include "core/textstr.h"
#include "files/atomicfile.h"
#include "flags/flagindex.h"
#include "flags/flags.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

FlagLists flaglists;

namespace {

constexpr const char* kQuickLst = "quick.lst";
constexpr const char* kQuickTmp = "quick.tmp";
constexpr const char* kFlagsCtl = "flags.ctl";
constexpr size_t kQuickLstSize = 3 * kFlagListSize;
constexpr size_t kMaxListText = kFlagListSize - 1;

void flag_checking_off() {
  flaglists.checking_lost = true;
  logtext("Flag checking is switched off for this run.", 0, 1);
}

// The duplicate messages go to the console only and end without a line end.
void console(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// A list that is full drops the entry whole and says so: a cut entry would
// be a different flag, and the text must stay within its buffer.
bool fits(const std::string& list, size_t add, size_t limit, std::string_view what) {
  if (list.size() + add <= limit) {
    return true;
  }
  logtext(strfmt("Flag list full: <%.*s> on line %d of flags.ctl left out",
                 static_cast<int>(what.size()), what.data(), flaglists.flcnt),
          1, 1);
  return false;
}

// FLAGS and UFLAGS: `prefix` is "" or "U".
void add_flags(const std::vector<std::string_view>& tokens, std::string_view prefix) {
  for (size_t i = 1; i < tokens.size(); ++i) {
    std::string_view f = tokens[i];
    std::string entry = std::string(prefix) + std::string(f);
    if (flaglists.quicklst.find("," + entry + ",") != std::string::npos) {
      console(strfmt("Ignoring duplicate flag <%.*s> on line %d", static_cast<int>(f.size()),
                     f.data(), flaglists.flcnt));
      continue;
    }
    if (f.size() > kMaxCtlFlag) {
      continue;
    }
    // One character stays free for the "," savequicklst closes the list with.
    if (fits(flaglists.quicklst, entry.size() + 1, kMaxListText - 1, entry)) {
      flaglists.quicklst += entry;
      flaglists.quicklst += ',';
    }
  }
}

// The list of an RFLAGS or OFLAGS line: after the one separator that follows
// the flag, leading '<' and '>' skipped, up to the next '<' or '>' or the end
// of the line (its CR LF not included).
std::string_view rule_list(std::string_view line, std::string_view flag) {
  size_t pos = static_cast<size_t>(flag.data() - line.data()) + flag.size() + 1;
  if (pos >= line.size()) {
    return {};
  }
  std::string_view rest = line.substr(pos);
  size_t start = rest.find_first_not_of("<>");
  if (start == std::string_view::npos) {
    return {};
  }
  rest = rest.substr(start);
  return rest.substr(0, rest.find_first_of("<>\r\n"));
}

// RFLAGS and OFLAGS; `max_list` is the longest list kept (a longer one is
// replaced by an empty text, the rule is still made).
void add_rule(std::string_view line, const std::vector<std::string_view>& tokens, const char* word,
              std::string* list, const char* dupe_fmt, size_t max_list) {
  if (tokens.size() < 2) {
    logtext(strfmt("%s without a flag on line %d of flags.ctl ignored", word, flaglists.flcnt), 1,
            1);
    return;
  }
  std::string_view f = tokens[1];
  std::string key = "," + std::string(f) + ",<";
  if (list->find(key) != std::string::npos) {
    console(strfmt(dupe_fmt, static_cast<int>(f.size()), f.data(), flaglists.flcnt));
    return;
  }
  std::string_view g = rule_list(line, f);
  if (g.empty()) {
    // Without a list there is nothing to apply; an empty rule would only
    // hide the mistake.
    logtext(strfmt("%s %.*s without a list on line %d of flags.ctl ignored", word,
                   static_cast<int>(f.size()), f.data(), flaglists.flcnt),
            1, 1);
    return;
  }
  if (g.size() > max_list) {
    g = {};
  }
  std::string entry = std::string(f) + ",<" + std::string(g) + ">,";
  if (fits(*list, entry.size(), kMaxListText, f)) {
    *list += entry;
  }
}

// Reads the next line piece of the rule file into `piece` (without its line
// feed); false at the end of the file. A line of exactly 253 characters is
// one line, not a piece and an empty rest.
bool read_piece(std::FILE* in, std::string* piece) {
  piece->clear();
  int c = std::fgetc(in);
  if (c == EOF) {
    return false;
  }
  while (c != EOF && c != '\n') {
    piece->push_back(static_cast<char>(c));
    if (piece->size() == kCtlPiece) {
      int next = std::fgetc(in);
      if (next != '\n' && next != EOF) {
        std::ungetc(next, in);
      }
      return true;
    }
    c = std::fgetc(in);
  }
  return true;
}

void write_block(std::string* bytes, size_t offset, const std::string& text) {
  size_t n = text.size() < kMaxListText ? text.size() : kMaxListText;
  std::memcpy(bytes->data() + offset, text.data(), n);
}

std::string read_block(const std::string& bytes, size_t offset) {
  const char* block = bytes.data() + offset;
  const void* zero = std::memchr(block, 0, kFlagListSize);
  size_t n =
      zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - block) : kMaxListText;
  return std::string(block, n);
}

// Reads the packed date and time words of `name`; false when it cannot be
// opened.
bool file_stamp(const char* name, uint16_t* date, uint16_t* time) {
  int handle = -1;
  if (_dos_open(name, 2, &handle) != 0) {
    return false;
  }
  uint16_t d = 0;
  uint16_t t = 0;
  if (_dos_getftime(handle, &d, &t) == 0) {
    *date = d;
    *time = t;
  }
  _dos_close(handle);
  return true;
}

}  // namespace

void splitflags(std::string_view flagstr) {
  std::vector<std::string_view> tokens = split_flag_tokens(flagstr, " ,\r\n");
  if (tokens.empty()) {
    return;
  }
  std::string_view word = tokens[0];
  if (prefix_matches(word, "FLAGS")) {
    add_flags(tokens, "");
  } else if (prefix_matches(word, "UFLAGS")) {
    add_flags(tokens, "U");
  } else if (prefix_matches(word, "RFLAGS")) {
    add_rule(flagstr, tokens, "RFLAGS", &flaglists.redunlst,
             "Ignoring duplicate redundant flag <%.*s> on line %d", kMaxListText);
  } else if (prefix_matches(word, "OFLAGS")) {
    add_rule(flagstr, tokens, "OFLAGS", &flaglists.replacelst,
             "Ignoring duplicate replacement flag <%.*s> on line %d", kMaxCtlReplacement);
  }
}

short cre_flags_db(const std::string& filename) {
  std::FILE* in = open_file(filename, "r");
  if (in == nullptr) {
    logtext(strfmt("Unable to open %s %s", filename.c_str(), error_in_brackets(errno).c_str()), 0, 1);
    return 1;
  }
  freequicklst();
  flaglists.quicklst = ",";
  flaglists.redunlst = ",";
  flaglists.replacelst = ",";
  std::string piece;
  while (read_piece(in, &piece)) {
    ++flaglists.flcnt;
    if (piece.empty() || piece[0] == ';') {
      continue;
    }
    splitflags(piece);
  }
  std::fclose(in);
  return savequicklst();
}

short savequicklst() {
  flaglists.quicklst += ',';
  std::string bytes(kQuickLstSize, '\0');
  write_block(&bytes, 0, flaglists.quicklst);
  write_block(&bytes, kFlagListSize, flaglists.redunlst);
  write_block(&bytes, 2 * kFlagListSize, flaglists.replacelst);
  freequicklst();

  // Written under a temporary name and renamed, so that quick.lst is always
  // either the old file or a complete new one.
  AtomicFile out;
  bool ok = out.create(kQuickTmp);
  if (ok) {
    out.write(bytes);
    ok = out.commit(kQuickLst);
  } else {
    // A leftover quick.tmp that cannot be opened is cleared, so that the
    // next compile can write.
    remove_file(kQuickTmp);
  }
  if (!ok) {
    logtext(strfmt("Unable to write quick.lst %s", error_in_brackets(out.error()).c_str()), 0, 1);
    return 1;
  }
  return 0;
}

short loadquicklst() {
  freequicklst();
  std::FILE* in = open_file(kQuickLst, "rb");
  if (in == nullptr) {
    logtext(strfmt("Unable to read quick.lst %s", error_in_brackets(errno).c_str()), 0, 1);
    flag_checking_off();
    return 1;
  }
  std::string bytes(kQuickLstSize, '\0');
  size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
  std::fclose(in);
  if (got != kQuickLstSize) {
    logtext(strfmt("Unable to read quick.lst <only %zu of 7500 bytes>", got), 0, 1);
    flag_checking_off();
    return 1;
  }
  flaglists.quicklst = read_block(bytes, 0);
  flaglists.redunlst = read_block(bytes, kFlagListSize);
  flaglists.replacelst = read_block(bytes, 2 * kFlagListSize);
  flaglists.caselst = flaglists.quicklst;
  strupr(flaglists.caselst);
  build_flag_index();
  return 0;
}

void freequicklst() {
  clear_flag_index();
  for (std::string* list :
       {&flaglists.quicklst, &flaglists.redunlst, &flaglists.replacelst, &flaglists.caselst}) {
    std::string().swap(*list);
  }
}

short comp_compile_date() {
  // Different start values, so that a file that cannot be read makes the
  // stamps differ.
  uint16_t ctl_date = 1;
  uint16_t ctl_time = 1;
  uint16_t lst_date = 0;
  uint16_t lst_time = 0;
  int handle = -1;
  if (_dos_open(kFlagsCtl, 2, &handle) != 0) {
    logtext("Unable to read flags.ctl date", 2, 1);
  } else {
    logtext("Checking for update of FLAGS lists.", 5, 1);
    uint16_t d = 0;
    uint16_t t = 0;
    if (_dos_getftime(handle, &d, &t) == 0) {
      ctl_date = d;
      ctl_time = t;
    }
    _dos_close(handle);
  }
  if (!file_stamp(kQuickLst, &lst_date, &lst_time)) {
    logtext("Unable to read quick.lst date", 2, 1);
  }
  if (ctl_date == lst_date && ctl_time == lst_time) {
    logtext("Compile of flags.ctl is not required (same dates).", 5, 1);
    return 0;
  }
  logtext("Compile of flags.ctl is required.", 5, 1);
  return 1;
}

void fix_compile_date() {
  uint16_t date = 0;
  uint16_t time = 0;
  if (!file_stamp(kFlagsCtl, &date, &time)) {
    logtext("Unable to get file time stamp", 2, 1);
    return;
  }
  int handle = -1;
  if (_dos_open(kQuickLst, 2, &handle) != 0) {
    logtext("Unable to set file time stamp", 2, 1);
    return;
  }
  logtext("Reset file time stamp", 5, 1);
  _dos_setftime(handle, date, time);
  _dos_close(handle);
}

bool flag_checking_lost() {
  return flaglists.checking_lost;
}

bool flag_checking_on() {
  return (cfg.FLAGCHK == 'Y' || cfg.FLAGCHKAUTO == 'Y') && !flaglists.checking_lost;
}

bool flag_correcting_on() {
  return cfg.FLAGCHK == 'Y' && !flaglists.checking_lost;
}

void reset_flags_db() {
  flaglists = FlagLists{};  // a fresh, empty look-up index with it
}

void update_flags_db() {
  if (!flag_checking_on()) {
    return;
  }
  std::FILE* probe = open_file(kQuickLst, "rb");
  bool have_lst = probe != nullptr;
  if (probe != nullptr) {
    std::fclose(probe);
  }
  if (!have_lst || comp_compile_date() == 1) {
    logtext("Compiling flag lookup file from flags.ctl.", 0, 1);
    if (cre_flags_db(kFlagsCtl) != 0) {
      // Checking against an old or empty rule set would report or drop
      // flags that the coordinator's rules allow.
      flag_checking_off();
      return;
    }
    logtext("Compile completed.", 0, 1);
    fix_compile_date();
  }
  // The passes load quick.lst again; a file that cannot be read back is
  // better found once here than at every pass.
  if (loadquicklst() == 0) {
    freequicklst();
  }
}
