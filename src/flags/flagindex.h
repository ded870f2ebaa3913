// Inside the flags module: the indexes built over the loaded rule lists, and
// the tokenizer the rule file and the checker share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One bit that a flag name sets whatever its case, from its length and its
// first and last letters: two names equal without regard to case set the
// same bit, so a rule whose flags set none of the bits of a table entry
// cannot name that entry.
inline uint64_t name_signature(std::string_view name) {
  if (name.empty()) {
    return 1;
  }
  auto up = [](char c) {
    return static_cast<unsigned>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c) & 0xFF;
  };
  unsigned mix = static_cast<unsigned>(name.size()) * 7 + up(name[0]) * 3 + up(name.back());
  return uint64_t{1} << (mix & 63);
}

// A redundancy rule of the loaded list: the text after ",key,<" up to '>',
// the flags of that text split once (on ',', CR and LF), and the
// name_signature bits of those flags.
struct RedunRule {
  std::string text;
  std::vector<std::string> flags;
  uint64_t names = 0;
};

// What one look-up of a comma-free flag name gives: whether ",name," occurs
// in quicklst (without wildcards) and its redundancy rule, or null.
struct ValidFacts {
  bool exact;
  const RedunRule* redun;
};
// Requires a name without a comma.
ValidFacts valid_facts(std::string_view flag);
// The rule redun_find gives the text of, or null. A key with a comma gets a
// rule that stays valid until the next such call.
const RedunRule* redun_rule(std::string_view key);
// The wildcard part of quick_wild_find alone: an entry holding '*' matches a
// comma-free `flag`.
bool quick_wild_only(std::string_view flag);

// The verdicts of check_usual_line kept per flags field, dropped with the
// indexes. How many fields are kept at most.
constexpr size_t kUsualFieldsKept = 4096;
// Whether `field` was judged (*known), and its corrected field when it was
// judged usual, else null. The text stays valid until the indexes go.
const std::string* remembered_usual_field(std::string_view field, bool* known);
// Keeps the verdict on `field`: usual with `goodflags`, or not usual when
// `goodflags` is null. Nothing is kept once kUsualFieldsKept fields are.
void remember_usual_field(std::string_view field, const std::string* goodflags);

// The result lists of check_any_line, with its result, kept per flags field
// and IGNORCASE setting (the only setting it reads), dropped with the
// indexes.
constexpr size_t kResultLists = 6;
// Those six lists of flaglists, for what is done to each of them alike.
extern std::string* const kResultListsOf[kResultLists];
// Puts the lists kept for `field` under `ignorcase` into the result lists
// and *result, and returns true; false when none are kept.
bool recall_field_lists(std::string_view field, char ignorcase, short* result);
// Keeps the present result lists and `result` for `field` under
// `ignorcase`. Nothing new is kept once kUsualFieldsKept fields are.
void remember_field_lists(std::string_view field, char ignorcase, short result);

// Builds the look-up indexes from quicklst, redunlst and replacelst and marks
// the rules as loaded.
void build_flag_index();
// Drops the indexes; the rules count as not loaded.
void clear_flag_index();
// True between build_flag_index and clear_flag_index.
bool flag_rules_loaded();

// The tokens of `text` between runs of characters of `delims`, as strtok
// gives them: no empty token, views into `text`.
std::vector<std::string_view> split_flag_tokens(std::string_view text, std::string_view delims);
// The same into `tokens` (emptied first), whose storage a caller can reuse.
void split_flag_tokens(std::string_view text, std::string_view delims,
                       std::vector<std::string_view>* tokens);

// Exact equality of two short texts, lengths compared first; flags are a
// few bytes long, so a plain loop beats a library call.
inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

// `text` with the letters a..z in upper case (what strupr does).
std::string upper_ascii(std::string_view text);

// Pieces of the checker shared by its two ways (flagname.cpp).
// True when `s` begins with "UPN" in any case.
bool begins_with_upn(std::string_view s);
// True for the field delimiters ',', CR and LF.
bool is_field_delim(char c);
// Step 4 of a look-up: makes look_for_flag (at most 58 characters) the name
// the flag is looked up under.
void normalise_look_for_flag();
// Empties the six result lists.
void clear_result_lists();

// The two ways checkflags works, open to a test that holds them against each
// other. Both require loaded rules and start by emptying the result lists.
//
// The usual line: every flag valid by an exact entry, no U marker or user
// flag, no duplicate, no redundancy rule that names a flag of the line, at
// most 50 flags. For such a line it fills the lists as checkflags does
// (goodflags the flags as written, the others empty, result 0) and returns
// true, leaving the table empty; for any other line it returns false.
bool check_usual_line(std::string_view allflags);
// Every line: fills the lists and returns checkflags' result.
short check_any_line(std::string_view allflags);
