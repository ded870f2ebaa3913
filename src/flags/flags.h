// Flag checking: the rule database compiled from "flags.ctl" into
// "quick.lst" (flagsdb.cpp), the indexes over the loaded rules (flagindex.cpp)
// and the checker of one line's flags field (flagcheck.cpp, its fast way for
// the usual line in flagusual.cpp, the look-up name in flagname.cpp).
//
// The rule lists are comma-framed texts: a flag f is valid exactly when
// ",f," occurs in quicklst, and a rule for f exists exactly when ",f,<"
// occurs in redunlst or replacelst. Each holds at most 2499 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---- Rule database -----------------------------------------------------------

// Size of one rule list buffer and of one block of quick.lst; a list holds at
// most kFlagListSize - 1 characters.
constexpr size_t kFlagListSize = 2500;
// Longest flag a FLAGS or UFLAGS statement keeps (without the U).
constexpr size_t kMaxCtlFlag = 48;
// Longest replacement an OFLAGS statement keeps.
constexpr size_t kMaxCtlReplacement = 49;
// Longest line piece read from flags.ctl; longer lines are read in pieces.
constexpr size_t kCtlPiece = 253;

// Compiles the rule file `filename` into quick.lst and frees the lists.
// Returns 0, or 1 after a level-0 log line when the file cannot be opened
// (quick.lst is then left as it was) or quick.lst cannot be written.
short cre_flags_db(const std::string& filename);

// Handles one line of the rule file (no comment, not empty): FLAGS, UFLAGS,
// RFLAGS and OFLAGS statements, recognised by prefix without regard to case.
// Requires the lists set up by cre_flags_db.
void splitflags(std::string_view flagstr);

// Appends the closing "," to quicklst, writes quick.lst (three zero-filled
// 2500-byte blocks) and frees the lists. Returns 0, or 1 after a level-0 log
// line when the file cannot be written (an old quick.lst stays untouched).
short savequicklst();

// Loads the three lists from quick.lst, makes caselst and the look-up
// indexes. Returns 0, or 1 when quick.lst cannot be read or is not 7500
// bytes: that is logged at level 0, the lists stay empty and flag checking
// is switched off for the run (flag_checking_on() false from then on).
short loadquicklst();

// Frees the four lists and their indexes.
void freequicklst();

// 1 when a compile is needed (either file unreadable or their packed date
// and time words differ), 0 when quick.lst carries flags.ctl's stamp.
short comp_compile_date();

// Gives quick.lst the packed date and time of flags.ctl; logs at level 2
// when either file cannot be opened.
void fix_compile_date();

// The run's start-up step for the flag database, done only when FLAGCHK or
// FLAGCHKAUTO is 'Y': compiles flags.ctl when quick.lst is missing or its
// stamp differs, with the two level-0 log lines, and stamps quick.lst. When
// flags.ctl cannot be read or quick.lst cannot be written or read back, it
// logs at level 0 and switches flag checking off for the run.
void update_flags_db();

// True once flag checking asked for was switched off because quick.lst
// could not be compiled or loaded (at start-up or by a pass): the run's
// checks are incomplete.
bool flag_checking_lost();
// True while lines are to be flag-checked: FLAGCHK or FLAGCHKAUTO asks for
// it and it was not switched off for the run.
bool flag_checking_on();
// True while flags are to be corrected (FLAGCHK) and checking was not
// switched off for the run.
bool flag_correcting_on();
// Puts the flag lists and the look-up indexes back to their program-start
// values (empty, flag checking not lost).
void reset_flags_db();

// ---- Look-ups over the loaded lists (hash indexes) --------------------------
//
// Each gives exactly the answer of the text search it names, for any list
// text, without scanning the list.

// True when estrstr(quicklst, "," + flag + ",") finds a position: an exact
// entry, or an entry holding '*' whose text before the '*' matches.
bool quick_wild_find(std::string_view flag);
// True when "," + flag + "," occurs in quicklst (no wildcards).
bool quick_exact_find(std::string_view flag);
// The entry of quicklst at the first position where "," + upper(flag) + ","
// occurs in caselst, or null.
const std::string* case_find(std::string_view flag);
// The text after the first ",key,<" of redunlst up to the next '>' (or the
// end), or null when there is none.
const std::string* redun_find(std::string_view key);
// The same for replacelst.
const std::string* replace_find(std::string_view key);

// ---- Flag checker ------------------------------------------------------------

constexpr size_t kResultListSize = 256;    // goodflags, badflags, caseflags, dupeflags, redunflags
constexpr size_t kReplacedListSize = 512;  // rplcdflags
constexpr int kMaxLineFlags = 50;          // entries of gflag
constexpr size_t kTableFlagLen = 49;       // characters of GFLAGS.flag
constexpr size_t kLookupLen = 58;          // characters of look_for_flag before normalising
constexpr size_t kMaxFlagsField = 254;     // characters of the field checkflags reads

struct RedunRule;

// A text of at most N characters held in the object itself: the look-up
// name and the table entries are filled anew for every flag of every line,
// and a fixed buffer does that without touching the heap. Setting it cuts
// to N characters. The buffer is a whole number of 8-byte words, so that
// copy_from can move a short text in one or two word moves.
template <size_t N>
class FixedText {
 public:
  static constexpr size_t kRoom = (N + 7) / 8 * 8;

  bool empty() const { return len_ == 0; }
  size_t size() const { return len_; }
  const char* data() const { return buf_; }
  char operator[](size_t i) const { return buf_[i]; }
  std::string_view view() const { return std::string_view(buf_, len_); }
  operator std::string_view() const { return view(); }
  bool operator==(std::string_view s) const { return view() == s; }

  void clear() { len_ = 0; }
  // The text becomes `a` followed by `b`, cut to N characters.
  void assign(std::string_view a, std::string_view b = {}) {
    size_t na = a.size() < N ? a.size() : N;
    size_t nb = b.size() < N - na ? b.size() : N - na;
    if (na != 0) {
      std::memcpy(buf_, a.data(), na);
    }
    if (nb != 0) {
      std::memcpy(buf_ + na, b.data(), nb);
    }
    len_ = na + nb;
  }
  // The text becomes that of `other`, cut to N characters; whole words are
  // moved, the bytes past the end of the text being of no account.
  template <size_t M>
  void copy_from(const FixedText<M>& other) {
    size_t n = other.size() < N ? other.size() : N;
    for (size_t at = 0; at < n; at += 8) {
      std::memcpy(buf_ + at, other.data() + at, 8);
    }
    len_ = n;
  }
  // Cuts the text to `n` characters when it is longer.
  void cut(size_t n) {
    if (n < len_) {
      len_ = n;
    }
  }
  // Appends `c` when there is room.
  void push_back(char c) {
    if (len_ < N) {
      buf_[len_++] = c;
    }
  }

 private:
  char buf_[kRoom] = {};
  size_t len_ = 0;
};

// One flag of the line being checked.
struct GFLAGS {
  FixedText<kTableFlagLen> flag;  // text as it will be written; empty: free
  short ok = 0;                   // 0 keep, 1 redundant
  short dependnc = 0;             // 1 when the flag may be the key of a redundancy rule
  // When rule_known, `rule` is redun_rule(flag), found when the flag was
  // looked up; otherwise it is looked up when the rules are applied.
  const RedunRule* rule = nullptr;
  bool rule_known = false;
  uint64_t sig = 0;  // name_signature(flag), set when the entry is stored
};

// A flag of a usual line: its text as written (which is what the table
// would hold) and what the redundancy rules need of it.
struct UsualFlag {
  std::string_view text;
  uint64_t sig = 0;                 // name_signature(text), set when a rule is to be applied
  const RedunRule* rule = nullptr;  // the rule applied for it, or null
};

// The look-up indexes over the loaded rule lists (flagindex.cpp).
struct FlagIndex;

// The flag module's process-wide state: the rule lists loaded from
// quick.lst with their look-up indexes, the result lists of the last
// checkflags call and the line's flag table.
struct FlagLists {
  FlagLists();
  ~FlagLists();
  FlagLists(FlagLists&&) noexcept;
  FlagLists& operator=(FlagLists&&) noexcept;

  // The valid flags: "," then every flag and "," (user flags with a
  // leading U).
  std::string quicklst;
  // The redundancy rules: "," then per rule f ",<" list ">,".
  std::string redunlst;
  // The replacement rules: "," then per rule old ",<" new ">,".
  std::string replacelst;
  // quicklst in upper case, made by loadquicklst.
  std::string caselst;
  // Lines read from flags.ctl so far; numbers the lines of the duplicate
  // messages. 0 at program start.
  short flcnt = 0;
  // Set once the rules asked for could not be had: the run's checks are
  // then incomplete, which its level must say.
  bool checking_lost = false;

  // The result lists of the last checkflags call; every entry starts
  // with ','.
  std::string goodflags;   // the corrected field: standard flags, then user flags
  std::string badflags;    // flags found nowhere, as written
  std::string caseflags;   // flags valid but for upper/lower case, as written
  std::string dupeflags;   // flags met a second time
  std::string rplcdflags;  // replacements "old -> new"
  std::string redunflags;  // flags dropped as redundant

  // The line's flag table, filled in order and empty between calls.
  GFLAGS gflag[kMaxLineFlags];
  // The name the current flag is looked up under.
  FixedText<kLookupLen> look_for_flag;
  // Kept so that their storage is reused: the tokens of a redundancy list
  // given to delete_redundant, and the flags of a usual line.
  std::vector<std::string_view> rule_tokens;
  UsualFlag usual_flags[kMaxLineFlags];
  // The indexes over quicklst, redunlst and replacelst (flagindex.cpp);
  // never null.
  std::unique_ptr<FlagIndex> index;
};

// The one set of flag lists of the process.
extern FlagLists flaglists;

// Empties the six result lists (the segment passes call these around their
// line loops).
void init_flags_lists();
void free_flags_lists();

// Loads the flag rules and empties the result lists for one segment pass
// when flag checking is on, and frees both when the pass ends, however it
// ends.
class FlagListsGuard {
 public:
  FlagListsGuard();
  ~FlagListsGuard();
  FlagListsGuard(const FlagListsGuard&) = delete;
  FlagListsGuard& operator=(const FlagListsGuard&) = delete;

 private:
  bool on_;
};

// Checks one flags field (",CM,XA,U,ABC"; cut to 254 characters) against the
// loaded rules and fills the six result lists. Returns 1 when any list but
// goodflags is non-empty, else 0. Without loaded rules it changes nothing:
// goodflags is the field as read and the result is 0.
short checkflags(std::string_view allflags);

// Helpers of checkflags.

// Position in `haystack` of `needle`, where a '*' in the haystack at the
// first unequal character ends the match successfully; npos when none. An
// empty needle gives 0.
size_t estrstr(std::string_view haystack, std::string_view needle);
// Records a valid or corrected flag in the table and reports a duplicate in
// dupeflags. `quickchk` is ",flag,<" for a valid flag, the bare flag for a
// corrected one.
void set_redundant(std::string_view quickchk, std::string_view fptr, int umode);
// Stores `current` (or its written form `fptr`) in the first free table entry;
// returns 1 when an entry equals `current` already (nothing stored), else 0.
// `field` "*" marks a flag that can have no redundancy rule.
short is_used(std::string_view current, std::string_view fptr, std::string_view field);
// Applies the redundancy rules of the table's flags.
void is_redundant();
// Marks every table entry named in the comma-separated `field` as redundant.
void delete_redundant(std::string_view field);
// Normalise look_for_flag when it is a T flag of three characters or a
// flag beginning with #; other names are left alone.
void tflag_test();
void poundflag_test();
// Corrects look_for_flag written as user flag but valid as standard flag, or
// the other way round. Returns 1 when it did (umode becomes 2 for a user
// flag), else 0.
short Ushift_bad(std::string_view quickchk, int& umode);
// Writes goodflags and redunflags from the table and empties it.
void build_flags(int umode);
