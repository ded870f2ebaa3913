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
#include "platform/doslinux.h"

namespace {

bool begins_with_u(std::string_view s) {
  return !s.empty() && s[0] == 'U';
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
      if (same_name_any_case(g.flag, flag)) {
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
      if (same_name_any_case(g.flag, flag)) {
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

void clear_result_lists() {
  for (std::string* list : kResultListsOf) {
    list->clear();
  }
}

void init_flags_lists() {
  for (std::string* list : kResultListsOf) {
    list->clear();
    list->reserve(list == &flaglists.rplcdflags ? kReplacedListSize : kResultListSize);
  }
}

void free_flags_lists() {
  for (std::string* list : kResultListsOf) {
    std::string().swap(*list);
  }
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
  // The lists depend on the field, the rules and IGNORCASE alone, and a
  // nodelist repeats its lines' combinations of flags.
  short result = 0;
  if (recall_field_lists(field, cfg.IGNORCASE, &result)) {
    return result;
  }
  result = check_any_line(field);
  remember_field_lists(field, cfg.IGNORCASE, result);
  return result;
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
  bool any = !flaglists.badflags.empty() || !flaglists.caseflags.empty() ||
             !flaglists.dupeflags.empty() || !flaglists.redunflags.empty() ||
             !flaglists.rplcdflags.empty();
  return any ? 1 : 0;
}

void set_redundant(std::string_view quickchk, std::string_view fptr, int umode) {
  std::string_view name = quickchk;
  if (!name.empty() && name[0] == ',') {
    name.remove_prefix(1);
  }
  name = name.substr(0, name.find(','));
  bool is_rule_key = quickchk.size() == name.size() + 3 && quickchk[0] == ',' &&
                     quickchk.substr(name.size() + 1) == ",<";
  bool may_have_rule = is_rule_key ? redun_find(name) != nullptr
                                   : flaglists.redunlst.find(quickchk) != std::string::npos;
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
