// The usual line of the flag checker: every flag valid by an exact entry and
// none a rule applies to. Most lines of a nodelist are such lines, and for
// them the checker's general way (flagcheck.cpp) would only copy the field:
// here they are recognised in one pass over the field and copied at once.
#include <cstring>

#include "flags/flagindex.h"
#include "flags/flags.h"
#include "platform/doslinux.h"

namespace {

// What the scan of a line has found so far.
struct UsualScan {
  size_t count = 0;       // flags in flaglists.usual_flags
  bool any_rule = false;  // one of them is the key of a redundancy rule
  // Whether the field is written as goodflags would be: one comma in front
  // of every flag and nothing else between them, no flag longer than a
  // table entry.
  bool canonical = true;
};

// Takes the flag that begins at field[*i] (no delimiter) into usual_flags
// and moves *i past it. False when the flag makes the line not usual.
bool take_usual_flag(std::string_view field, size_t* i, UsualScan* scan) {
  const size_t n = field.size();
  size_t start = *i;
  // The U marker, a user flag and the flags after them: not usual.
  if (field[start] == 'U' || field[start] == 'u') {
    return false;
  }
  FixedText<kLookupLen>& look = flaglists.look_for_flag;
  look.clear();
  do {
    look.push_back(field[*i]);
    ++*i;
  } while (*i < n && !is_field_delim(field[*i]));
  std::string_view fptr = field.substr(start, *i - start);
  normalise_look_for_flag();
  std::string_view name = look.view();
  ValidFacts facts = valid_facts(name);
  // Not valid by an exact entry, a duplicate, or past the table's room:
  // not usual.
  if (!facts.exact || scan->count == kMaxLineFlags) {
    return false;
  }
  // Without a U in front, a valid flag is stored as written: a G, # or
  // three-letter T flag by rule, an I flag because its look-up name is
  // the part before the ':', any other because normalising leaves it as
  // it is (only a UPN flag would change, and it begins with U).
  std::string_view held = name.substr(0, kTableFlagLen);
  std::string_view text = fptr.substr(0, kTableFlagLen);
  scan->canonical = scan->canonical && text.size() == fptr.size();
  for (size_t k = 0; k < scan->count; ++k) {
    if (same_text(flaglists.usual_flags[k].text, held)) {
      return false;
    }
  }
  UsualFlag& flag = flaglists.usual_flags[scan->count++];
  flag.text = text;
  flag.rule = nullptr;
  if (facts.redun != nullptr) {
    // The rules are applied by the text the table holds.
    flag.rule = same_text(text, name) ? facts.redun : redun_rule(text);
    scan->any_rule = scan->any_rule || flag.rule != nullptr;
  }
  return true;
}

// Reads every flag of `field` into usual_flags. False as soon as one makes
// the line not usual.
bool scan_usual_flags(std::string_view field, UsualScan* scan) {
  const size_t n = field.size();
  size_t i = 0;
  for (;;) {
    size_t run = i;
    while (i < n && is_field_delim(field[i])) {
      ++i;
    }
    if (i == n) {
      scan->canonical = scan->canonical && run == n;  // no delimiter after the last flag
      return true;
    }
    scan->canonical = scan->canonical && i == run + 1 && field[run] == ',';
    if (!take_usual_flag(field, &i, scan)) {
      return false;
    }
  }
}

// True when the rule names one of the line's flags.
bool rule_hits(const RedunRule& rule, const UsualFlag* flags, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    if ((flags[k].sig & rule.names) == 0) {
      continue;
    }
    for (const std::string& flag : rule.flags) {
      if (same_name_any_case(flags[k].text, flag)) {
        return true;
      }
    }
  }
  return false;
}

// True when a redundancy rule of one of the `count` flags names another
// flag of the line.
bool any_rule_applies(size_t count) {
  UsualFlag* flags = flaglists.usual_flags;
  uint64_t line_sigs = 0;
  for (size_t k = 0; k < count; ++k) {
    flags[k].sig = name_signature(flags[k].text);
    line_sigs |= flags[k].sig;
  }
  for (size_t k = 0; k < count; ++k) {
    const RedunRule* rule = flags[k].rule;
    if (rule != nullptr && (rule->names & line_sigs) != 0 && rule_hits(*rule, flags, count)) {
      return true;
    }
  }
  return false;
}

// The verdict of the scan itself, for a field not judged before.
bool judge_usual_line(std::string_view field) {
  UsualScan scan;
  if (!scan_usual_flags(field, &scan) || (scan.any_rule && any_rule_applies(scan.count))) {
    return false;
  }
  // Every flag is kept, in the order of the line: the corrected field is
  // the field itself when it is written that way. It always fits: the
  // field has at most 254 characters and one comma per flag.
  if (scan.canonical) {
    flaglists.goodflags.assign(field.data(), field.size());
    return true;
  }
  char buf[kResultListSize + 1];
  size_t used = 0;
  for (size_t k = 0; k < scan.count; ++k) {
    const std::string_view text = flaglists.usual_flags[k].text;
    buf[used++] = ',';
    std::memcpy(buf + used, text.data(), text.size());
    used += text.size();
  }
  flaglists.goodflags.assign(buf, used);
  return true;
}

}  // namespace

bool check_usual_line(std::string_view allflags) {
  clear_result_lists();
  std::string_view field = allflags.substr(0, kMaxFlagsField);
  bool known = false;
  const std::string* good = remembered_usual_field(field, &known);
  if (known) {
    if (good != nullptr) {
      flaglists.goodflags.assign(*good);
    }
    return good != nullptr;
  }
  bool usual = judge_usual_line(field);
  remember_usual_field(field, usual ? &flaglists.goodflags : nullptr);
  return usual;
}
