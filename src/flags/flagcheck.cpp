// The flag checker: sorts the flags of one nodelist line into the six
// result lists and rebuilds a corrected flags field.
//
// Every text here has a fixed size: the field read (254 characters), the
// look-up name (58 before normalising), a table entry (49), the result lists
// (255, rplcdflags 511), the table (50 flags). Longer input is cut to those
// sizes; an entry that would not fit its result list is left out whole, so
// that every list stays a list of whole, comma-framed flags.
//
// This runs for every line of every segment, so the work per flag stays in
// fixed buffers: the tokens are views into the field, the look-up name and
// the table entries hold their text in place, and a result list is written
// once per line.
#include <cstring>

#include "core/records.h"
#include "flags/flagindex.h"
#include "flags/flags.h"


namespace {

constexpr const char* kTyzLetters = "abcdefghijklmnopqrstuvwxABCDEFGHIJKLMNOPQRSTUVWX";

bool begins_with_u(std::string_view s) {
  return !s.empty() && s[0] == 'U';
}

char upper_char(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper_char(a[i]) != upper_char(b[i])) {
      return false;
    }
  }
  return true;
}

// True when `s` begins with "UPN" in any case.
bool begins_with_upn(std::string_view s) {
  return s.size() >= 3 && equal_nocase(s.substr(0, 3), "UPN");
}

bool is_field_delim(char c) {
  // All three lie at or below ',', which most bytes of a flag do not.
  return static_cast<unsigned char>(c) <= ',' && (c == ',' || c == '\r' || c == '\n');
}

// Appends the parts of one entry when they fit the list (`size` includes the
// terminator of the fixed buffer); returns whether they did.
bool append_entry(std::string* list, size_t size, std::initializer_list<std::string_view> parts) {
  size_t add = 0;
  for (std::string_view p : parts) {
    add += p.size();
  }
  if (list->size() + add > size - 1) {
    return false;
  }
  for (std::string_view p : parts) {
    list->append(p);
  }
  return true;
}

// Entries of goodflags or redunflags gathered for one line and appended to
// the list in one piece by commit, with the same rule as append_entry: an
// entry that would not fit is left out. The texts come from table entries
// and are moved by words, so the buffer has a word of room past the list's
// size.
class PendingList {
 public:
  explicit PendingList(std::string* list) : list_(list), base_(list->size()) {}
  PendingList(const PendingList&) = delete;
  PendingList& operator=(const PendingList&) = delete;

  // Adds `lead` and the text of `entry` from its character `skip` on.
  bool add(std::string_view lead, const FixedText<kTableFlagLen>& entry, size_t skip) {
    size_t len = entry.size() - skip;
    if (base_ + used_ + lead.size() + len > kResultListSize - 1) {
      return false;
    }
    for (char c : lead) {
      buf_[used_++] = c;
    }
    const char* from = entry.data() + skip;
    for (size_t at = 0; at < len; at += 8) {
      std::memcpy(buf_ + used_ + at, from + at, 8);
    }
    used_ += len;
    return true;
  }

  void commit() {
    if (used_ != 0) {
      list_->append(buf_, used_);
    }
    used_ = 0;
    base_ = list_->size();
  }

 private:
  std::string* list_;
  size_t base_;
  size_t used_ = 0;
  char buf_[kResultListSize + 8];
};

// A report entry for the flag as written; after the U marker a flag written
// without its U is shown with it.
void report(std::string* list, std::string_view fptr, int umode) {
  if (umode != 0 && !begins_with_u(fptr)) {
    append_entry(list, kResultListSize, {",U", fptr});
  } else {
    append_entry(list, kResultListSize, {",", fptr});
  }
}

void report_replaced(std::string_view old_flag, std::string_view new_flag) {
  append_entry(&flaglists.rplcdflags, kReplacedListSize, {",", old_flag, " -> ", new_flag});
}

// What a table entry stores for a flag looked up as `current` and written as
// `fptr`: flags that carry a value (G, #, T, I with a port, UPN) keep it.
// Put into `*out`, cut to the table's width.
void store_written_form(FixedText<kTableFlagLen>* out, std::string_view current,
                        std::string_view fptr) {
  char first = current.empty() ? '\0' : current[0];
  if (first == 'G' || first == '#' || (first == 'T' && fptr.size() == 3)) {
    out->assign(fptr);
  } else if (first == 'I' && fptr.size() > 3 && fptr.size() >= current.size()) {
    out->assign(current, fptr.substr(current.size()));
  } else if (begins_with_upn(current)) {
    out->assign(begins_with_u(fptr) ? std::string_view() : std::string_view("U"), fptr);
  } else if (current.data() == flaglists.look_for_flag.data()) {
    out->copy_from(flaglists.look_for_flag);  // the usual case, moved by words
  } else {
    out->assign(current);
  }
}

// Step 4 of a look-up: the name a flag is looked up under (look_for_flag
// already holds at most 58 characters).
void normalise_look_for_flag() {
  FixedText<kLookupLen>& f = flaglists.look_for_flag;
  if (f.empty()) {
    return;
  }
  if (f[0] == 'I') {
    if (f.size() >= 4 && f[3] == ':') {
      f.cut(3);
    }
  } else if (f[0] == '#') {
    poundflag_test();
  } else if (f[0] == 'T') {
    if (f.size() == 3) {
      tflag_test();
    }
  } else if (f[0] == 'G') {
    f.assign((f.size() > 1 && f[1] == '*') ? "G" : "G*");
  } else if (begins_with_upn(f)) {
    f.cut(3);
    f.push_back('*');
  }
}

// Stores `current` (or its written form `fptr`) in the first free table entry
// with `dependnc`, as is_used does, and names that entry in `*stored`
// (null when nothing was stored).
short store_flag(std::string_view current, std::string_view fptr, short dependnc, GFLAGS** stored) {
  *stored = nullptr;
  // The table holds 49 characters of a flag; a longer one is compared as
  // the table holds it.
  std::string_view held = current.substr(0, kTableFlagLen);
  for (GFLAGS& g : flaglists.gflag) {
    if (g.flag.empty()) {
      // A replacement rule without a new flag leaves nothing to store; an
      // empty entry would read as the end of the table.
      if (held.empty()) {
        return 0;
      }
      g.ok = 0;
      g.dependnc = dependnc;
      g.rule = nullptr;
      g.rule_known = false;
      store_written_form(&g.flag, current, fptr);
      g.sig = name_signature(g.flag);
      *stored = &g;
      return 0;
    }
    if (same_text(g.flag, held)) {
      return 1;
    }
  }
  return 0;  // table full: the flag is neither kept nor reported
}

// set_redundant(",name,<", fptr, umode) for a valid flag whose name has no
// comma: the name is a rule key, and `rule` is its rule (or null), found by
// the same look-up that found the name valid.
void record_valid(std::string_view name, std::string_view fptr, int umode, const RedunRule* rule) {
  GFLAGS* stored = nullptr;
  if (store_flag(name, fptr, rule != nullptr ? 1 : 0, &stored) == 1) {
    report(&flaglists.dupeflags, fptr, umode);
    return;
  }
  // The rules are applied by the text the entry holds; when that is the
  // name, its rule is the one at hand.
  if (stored != nullptr && same_text(stored->flag, name)) {
    stored->rule = rule;
    stored->rule_known = true;
  }
}

// Marks every table entry named in `flags` as redundant.
template <typename Flags>
void delete_flags(const Flags& flags) {
  for (std::string_view flag : flags) {
    for (GFLAGS& g : flaglists.gflag) {
      if (g.flag.empty()) {
        break;
      }
      if (equal_nocase(g.flag, flag)) {
        g.ok = 1;
      }
    }
  }
}

// delete_flags(rule.flags), asking only of the entries whose signature the
// rule's flags carry whether the rule names them.
void apply_rule(const RedunRule& rule) {
  for (GFLAGS& g : flaglists.gflag) {
    if (g.flag.empty()) {
      break;
    }
    if ((g.sig & rule.names) == 0 || g.ok != 0) {
      continue;
    }
    for (const std::string& flag : rule.flags) {
      if (equal_nocase(g.flag, flag)) {
        g.ok = 1;
        break;
      }
    }
  }
}

// Steps 5 to 9 for one flag: valid, wrong case, replaced, user/standard
// mix-up, unknown. The name holds no comma: the field is cut at commas, and
// neither the U in front nor the normalising brings one in, so every
// look-up is one of the index's.
void check_one(std::string_view fptr, int& umode) {
  std::string_view name = flaglists.look_for_flag.view();
  ValidFacts facts = valid_facts(name);
  if (facts.exact || quick_wild_only(name)) {
    record_valid(name, fptr, umode, facts.redun);
    return;
  }
  // The corrections below are texts held by the index, which stay put
  // while the rules are loaded.
  if (const std::string* entry = case_find(name)) {
    report(&flaglists.caseflags, fptr, umode);
    set_redundant(*entry, *entry, umode);
    return;
  }
  if (const std::string* rule = replace_find(name)) {
    report_replaced(name, *rule);
    set_redundant(*rule, *rule, umode);
    return;
  }
  if (Ushift_bad(name, umode) == 1) {
    return;
  }
  report(&flaglists.badflags, fptr, umode);
}

}  // namespace

size_t estrstr(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) {
    return 0;
  }
  for (size_t i = 0; i < haystack.size(); ++i) {
    if (haystack[i] != needle[0]) {
      continue;
    }
    size_t j = 0;
    while (j < needle.size() && i + j < haystack.size() && haystack[i + j] == needle[j]) {
      ++j;
    }
    if (j == needle.size() || (i + j < haystack.size() && haystack[i + j] == '*')) {
      return i;
    }
  }
  return std::string_view::npos;
}

void init_flags_lists() {
  for (std::string* list :
       {&flaglists.badflags, &flaglists.caseflags, &flaglists.goodflags, &flaglists.dupeflags, &flaglists.rplcdflags, &flaglists.redunflags}) {
    list->clear();
    list->reserve(list == &flaglists.rplcdflags ? kReplacedListSize : kResultListSize);
  }
}

void free_flags_lists() {
  for (std::string* list :
       {&flaglists.badflags, &flaglists.caseflags, &flaglists.goodflags, &flaglists.dupeflags, &flaglists.rplcdflags, &flaglists.redunflags}) {
    std::string().swap(*list);
  }
}

namespace {

void clear_result_lists() {
  flaglists.badflags.clear();
  flaglists.caseflags.clear();
  flaglists.goodflags.clear();
  flaglists.dupeflags.clear();
  flaglists.rplcdflags.clear();
  flaglists.redunflags.clear();
}

// True when the rule names one of the line's flags.
bool rule_hits(const RedunRule& rule, const UsualFlag* flags, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    if ((flags[k].sig & rule.names) == 0) {
      continue;
    }
    for (const std::string& flag : rule.flags) {
      if (equal_nocase(flags[k].text, flag)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool check_usual_line(std::string_view allflags) {
  clear_result_lists();
  std::string_view field = allflags.substr(0, kMaxFlagsField);
  size_t count = 0;
  bool any_rule = false;
  // Whether the field is written as goodflags would be: one comma in front
  // of every flag and nothing else between them, no flag longer than a
  // table entry.
  bool canonical = true;
  const size_t n = field.size();
  size_t i = 0;
  for (;;) {
    size_t run = i;
    while (i < n && is_field_delim(field[i])) {
      ++i;
    }
    if (i == n) {
      canonical = canonical && run == n;  // no delimiter after the last flag
      break;
    }
    canonical = canonical && i == run + 1 && field[run] == ',';
    size_t start = i;
    // The U marker, a user flag and the flags after them: not usual.
    if (field[i] == 'U' || field[i] == 'u') {
      return false;
    }
    flaglists.look_for_flag.clear();
    do {
      flaglists.look_for_flag.push_back(field[i]);
      ++i;
    } while (i < n && !is_field_delim(field[i]));
    std::string_view fptr = field.substr(start, i - start);
    normalise_look_for_flag();
    std::string_view name = flaglists.look_for_flag.view();
    ValidFacts facts = valid_facts(name);
    // Not valid by an exact entry, a duplicate, or past the table's room:
    // not usual.
    if (!facts.exact || count == kMaxLineFlags) {
      return false;
    }
    // Without a U in front, a valid flag is stored as written: a G, # or
    // three-letter T flag by rule, an I flag because its look-up name is
    // the part before the ':', any other because normalising leaves it as
    // it is (only a UPN flag would change, and it begins with U).
    std::string_view held = name.substr(0, kTableFlagLen);
    std::string_view text = fptr.substr(0, kTableFlagLen);
    canonical = canonical && text.size() == fptr.size();
    for (size_t k = 0; k < count; ++k) {
      if (same_text(flaglists.usual_flags[k].text, held)) {
        return false;
      }
    }
    UsualFlag& flag = flaglists.usual_flags[count++];
    flag.text = text;
    flag.rule = nullptr;
    if (facts.redun != nullptr) {
      // The rules are applied by the text the table holds.
      flag.rule = same_text(text, name) ? facts.redun : redun_rule(text);
      any_rule = any_rule || flag.rule != nullptr;
    }
  }
  if (any_rule) {
    uint64_t line_sigs = 0;
    for (size_t k = 0; k < count; ++k) {
      flaglists.usual_flags[k].sig = name_signature(flaglists.usual_flags[k].text);
      line_sigs |= flaglists.usual_flags[k].sig;
    }
    for (size_t k = 0; k < count; ++k) {
      const RedunRule* rule = flaglists.usual_flags[k].rule;
      if (rule != nullptr && (rule->names & line_sigs) != 0 &&
          rule_hits(*rule, flaglists.usual_flags, count)) {
        return false;
      }
    }
  }
  // Every flag is kept, in the order of the line: the corrected field is
  // the field itself when it is written that way. It always fits: the
  // field has at most 254 characters and one comma per flag.
  if (canonical) {
    flaglists.goodflags.assign(field.data(), field.size());
  } else {
    char buf[kResultListSize + 1];
    size_t used = 0;
    for (size_t k = 0; k < count; ++k) {
      buf[used++] = ',';
      std::memcpy(buf + used, flaglists.usual_flags[k].text.data(), flaglists.usual_flags[k].text.size());
      used += flaglists.usual_flags[k].text.size();
    }
    flaglists.goodflags.assign(buf, used);
  }
  return true;
}

short checkflags(std::string_view allflags) {
  clear_result_lists();
  // The tokens are views into the caller's field, which no result list
  // shares.
  std::string_view field = allflags.substr(0, kMaxFlagsField);
  if (!flag_rules_loaded()) {
    // No rules (quick.lst could not be read): nothing can be judged, and
    // the field must pass unchanged.
    flaglists.goodflags.assign(field.data(), field.size());
    return 0;
  }
  if (check_usual_line(field)) {
    return 0;
  }
  return check_any_line(field);
}

short check_any_line(std::string_view allflags) {
  clear_result_lists();
  std::string_view field = allflags.substr(0, kMaxFlagsField);
  char hue = 0;
  int umode = 0;
  // Set by a lone U: the next token is the flag it marks. A lone U at the
  // end of the field marks no flag and is dropped.
  bool after_lone_u = false;
  const size_t n = field.size();
  size_t i = 0;
  for (;;) {
    // The field is cut into tokens at commas, carriage returns and line
    // feeds (as split_flag_tokens cuts it); each token is copied into the
    // look-up name while it is scanned, behind a U when it stands after the
    // U marker.
    while (i < n && is_field_delim(field[i])) {
      ++i;
    }
    if (i == n) {
      break;
    }
    size_t start = i;
    bool u_token = !after_lone_u && (field[i] == 'U' || field[i] == 'u');
    flaglists.look_for_flag.clear();
    if (after_lone_u || (!u_token && hue != 0)) {
      flaglists.look_for_flag.push_back('U');
    }
    do {
      flaglists.look_for_flag.push_back(field[i]);
      ++i;
    } while (i < n && !is_field_delim(field[i]));
    std::string_view fptr = field.substr(start, i - start);
    if (after_lone_u) {
      after_lone_u = false;
      if (umode == 0) {
        umode = 2;
      }
    } else if (u_token) {
      hue = 'U';
      if (fptr.size() == 1) {
        after_lone_u = true;
        continue;
      }
      if (umode == 0) {
        umode = 1;
      }
    }
    normalise_look_for_flag();
    check_one(fptr, umode);
  }
  is_redundant();
  build_flags(umode);
  if (cfg.IGNORCASE == 'Y') {
    flaglists.caseflags.clear();
  }
  bool any = !flaglists.badflags.empty() || !flaglists.caseflags.empty() || !flaglists.dupeflags.empty() || !flaglists.redunflags.empty() ||
             !flaglists.rplcdflags.empty();
  return any ? 1 : 0;
}

void tflag_test() {
  FixedText<kLookupLen>& f = flaglists.look_for_flag;
  if (f.size() != 3 || f[0] != 'T') {
    return;
  }
  if (f[1] == '*') {
    f.cut(1);
    return;
  }
  for (char c : f.view()) {
    if (c == '\0' || std::strchr(kTyzLetters, c) == nullptr) {
      return;
    }
  }
  f.assign("Tyz");
}

void poundflag_test() {
  FixedText<kLookupLen>& f = flaglists.look_for_flag;
  if (f.empty() || f[0] != '#' || f.size() == 3) {
    return;
  }
  if (f.size() > 1 && f[1] == '?') {
    f.cut(1);
    return;
  }
  // A combined mail-hour flag such as #02#09 is valid when each part is.
  std::string_view text = f.view();
  for (size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at + 1)) {
    if (!quick_exact_find(text.substr(at, 3))) {
      return;
    }
  }
  f.assign("#?");
}

void set_redundant(std::string_view quickchk, std::string_view fptr, int umode) {
  std::string_view name = quickchk;
  if (!name.empty() && name[0] == ',') {
    name.remove_prefix(1);
  }
  name = name.substr(0, name.find(','));
  bool is_rule_key = quickchk.size() == name.size() + 3 && quickchk[0] == ',' &&
                     quickchk.substr(name.size() + 1) == ",<";
  bool may_have_rule =
      is_rule_key ? redun_find(name) != nullptr : flaglists.redunlst.find(quickchk) != std::string::npos;
  if (is_used(name, fptr, may_have_rule ? "!" : "*") == 1) {
    report(&flaglists.dupeflags, fptr, umode);
  }
}

short is_used(std::string_view current, std::string_view fptr, std::string_view field) {
  GFLAGS* stored = nullptr;
  return store_flag(current, fptr, (!field.empty() && field[0] == '*') ? 0 : 1, &stored);
}

void is_redundant() {
  // What the line's entries can be named by: a rule none of whose flags
  // carries one of these bits names no entry and is passed over.
  uint64_t line_sigs = 0;
  for (const GFLAGS& g : flaglists.gflag) {
    if (g.flag.empty()) {
      break;
    }
    line_sigs |= g.sig;
  }
  for (const GFLAGS& g : flaglists.gflag) {
    if (g.flag.empty()) {
      break;
    }
    if (g.dependnc != 1) {
      continue;
    }
    // The whole list of the rule is applied: cutting it to a fixed width
    // could cut a flag and drop a different one.
    const RedunRule* rule = g.rule_known ? g.rule : redun_rule(g.flag);
    if (rule != nullptr && (rule->names & line_sigs) != 0) {
      apply_rule(*rule);
    }
  }
}

void delete_redundant(std::string_view field) {
  split_flag_tokens(field, ",\r\n", &flaglists.rule_tokens);
  delete_flags(flaglists.rule_tokens);
}

short Ushift_bad(std::string_view quickchk, int& umode) {
  // The name with a U in front: quickchk is a look-up name of at most 58
  // characters, so the buffer takes every one whole.
  FixedText<kLookupLen + 1> user;
  std::string corrected_long;
  std::string_view corrected;
  if (begins_with_u(quickchk)) {
    corrected = quickchk.substr(1);
    if (corrected.empty() || !quick_exact_find(corrected)) {
      return 0;
    }
  } else {
    if (quickchk.size() <= kLookupLen) {
      user.assign("U", quickchk);
      corrected = user.view();
    } else {
      corrected_long = "U" + std::string(quickchk);
      corrected = corrected_long;
    }
    if (!quick_exact_find(corrected)) {
      return 0;
    }
  }
  report_replaced(quickchk, corrected);
  if (begins_with_u(corrected)) {
    umode = 2;
  }
  set_redundant(corrected, corrected, umode);
  return 1;
}

void build_flags(int umode) {
  PendingList good(&flaglists.goodflags);
  PendingList redun(&flaglists.redunflags);
  for (const GFLAGS& g : flaglists.gflag) {
    if (g.flag.empty()) {
      break;
    }
    if (!begins_with_u(g.flag)) {
      (g.ok == 0 ? good : redun).add(",", g.flag, 0);
    }
  }
  // The U marker goes once in front of the first user flag kept, in the
  // style the line used. A line whose only user flags came from
  // corrections has no style of its own and gets the lone U, as a
  // correction to a user flag gives.
  bool marker_due = true;
  for (const GFLAGS& g : flaglists.gflag) {
    if (g.flag.empty()) {
      break;
    }
    if (!begins_with_u(g.flag)) {
      continue;
    }
    if (g.ok != 0) {
      redun.add(",", g.flag, 0);
      continue;
    }
    std::string_view lead = marker_due ? (umode == 1 ? ",U" : ",U,") : ",";
    if (good.add(lead, g.flag, 1)) {
      marker_due = false;
    }
  }
  good.commit();
  redun.commit();
  // The table is filled from the front, so the first free entry ends it.
  for (GFLAGS& g : flaglists.gflag) {
    if (g.flag.empty()) {
      break;
    }
    g.flag.clear();
    g.ok = 0;
    g.dependnc = 0;
    g.rule = nullptr;
    g.rule_known = false;
  }
}

FlagListsGuard::FlagListsGuard() : on_(flag_checking_on()) {
  if (on_) {
    loadquicklst();
    init_flags_lists();
  }
}

FlagListsGuard::~FlagListsGuard() {
  if (on_) {
    freequicklst();
    free_flags_lists();
  }
}
