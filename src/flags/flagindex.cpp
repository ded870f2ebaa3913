// Hash indexes over the loaded rule lists.
//
// The checker asks the same few questions of every flag of every line: is
// ",f," in quicklst (with or without the '*' wildcards), where is ",F," in
// caselst, what follows ",f,<" in redunlst or replacelst. The lists are
// comma-framed, so each answer is decided by the pieces between commas:
// the indexes below hold those pieces and give exactly what the text search
// gives, for any list text, in constant time per flag. A key that holds a
// comma itself could match across pieces; those few fall back to the text
// search.
#include "flags/flagindex.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "flags/flags.h"

namespace {

// A hash table from texts to values with open addressing over a flat slot
// array: a look-up hashes the key where it stands, builds no string and
// follows no node pointers. The first value added for a key stays, as
// std::unordered_map::emplace keeps it.
template <typename Value>
class TextTable {
 public:
  void emplace(std::string key, Value value) {
    Value* held = slot(std::move(key));
    if (held != nullptr) {
      *held = std::move(value);
    }
  }

  // The value of `key`, added as Value() when the key is new, or null when
  // the key is held already.
  Value* slot(std::string key) {
    if ((items_.size() + 1) * 2 > slots_.size()) {
      grow();
    }
    uint64_t h = hash(key);
    size_t at = slot_of(key, h);
    if (slots_[at] != 0) {
      return nullptr;
    }
    items_.push_back(Item{std::move(key), Value(), static_cast<uint32_t>(h)});
    slots_[at] = static_cast<uint32_t>(items_.size());
    return &items_.back().value;
  }

  size_t size() const { return items_.size(); }

  // The value held for `key`, or null.
  Value* find(std::string_view key) {
    return const_cast<Value*>(static_cast<const TextTable*>(this)->find(key));
  }
  const Value* find(std::string_view key) const {
    if (slots_.empty()) {
      return nullptr;
    }
    uint32_t item = slots_[slot_of(key, hash(key))];
    return item == 0 ? nullptr : &items_[item - 1].value;
  }

 private:
  struct Item {
    std::string key;
    Value value;
    uint32_t tag;  // the low half of the key's hash, compared before the bytes
  };

  // Eight bytes at a step: a flags field is hashed whole on every line.
  static uint64_t hash(std::string_view text) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    uint64_t h = 14695981039346656037ULL ^ text.size();
    const char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * kMul;
      h ^= h >> 29;
    }
    if (n > 0) {
      uint64_t w = 0;
      std::memcpy(&w, p, n);
      h = (h ^ w) * kMul;
      h ^= h >> 29;
    }
    return h ^ (h >> 32);
  }

  // The slot holding `key` (whose hash is `h`), or the empty slot where it
  // would go.
  size_t slot_of(std::string_view key, uint64_t h) const {
    size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>(h) & mask;
    uint32_t tag = static_cast<uint32_t>(h);
    while (slots_[at] != 0) {
      const Item& item = items_[slots_[at] - 1];
      if (item.tag == tag && item.key.size() == key.size() &&
          (key.empty() || std::memcmp(item.key.data(), key.data(), key.size()) == 0)) {
        break;
      }
      at = (at + 1) & mask;
    }
    return at;
  }

  void grow() {
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
    for (size_t i = 0; i < items_.size(); ++i) {
      slots_[slot_of(items_[i].key, hash(items_[i].key))] = static_cast<uint32_t>(i + 1);
    }
  }

  std::vector<Item> items_;
  std::vector<uint32_t> slots_;  // item number + 1; 0 empty; a power of two long
};

// What check_usual_line found for one flags field: whether the line is
// usual and, when it is, its corrected field.
struct UsualVerdict {
  bool usual = false;
  std::string goodflags;
};

// What check_any_line gave for one flags field under one IGNORCASE setting.
struct FieldLists {
  char ignorcase = 0;
  short result = 0;
  std::string lists[kResultLists];
};

// What the index knows of one comma-free name: both questions the checker
// asks of a valid flag answered by one look-up.
struct NameFacts {
  bool exact = false;  // ",name," occurs in quicklst
  int redun = -1;      // the first redundancy rule keyed by the name, or -1
};

}  // namespace

struct FlagIndex {
  bool loaded = false;
  // Framed pieces of quicklst and redundancy rule keys.
  TextTable<NameFacts> names;
  // The redundancy rules, in the order their keys first occur.
  std::vector<RedunRule> redun;
  // Pieces holding '*' that a wildcard search can reach: the framed ones and
  // the piece after the last comma (the search needs no comma behind the
  // '*').
  std::vector<std::string> wild;
  // Upper-cased framed piece -> the first piece of quicklst with that form.
  TextTable<std::string> upper_first;
  // Rule key -> the text after the first ",key,<" up to '>'.
  TextTable<std::string> replace;
  // What a search of the list text found for a key holding a comma, which
  // no table holds: kept until the next such search.
  RedunRule redun_found;
  std::string case_found;
  std::string replace_found;
  // Flags fields check_usual_line has judged: the verdict is the field's
  // alone while these rules hold, and nodelists repeat the same few
  // combinations of flags on line after line.
  TextTable<UsualVerdict> usual_fields;
  // The same for the general way, for the lines that are not usual.
  TextTable<FieldLists> any_fields;
};

FlagLists::FlagLists() : index(std::make_unique<FlagIndex>()) {}
FlagLists::~FlagLists() = default;
FlagLists::FlagLists(FlagLists&&) noexcept = default;
FlagLists& FlagLists::operator=(FlagLists&&) noexcept = default;

namespace {

// Flag names are a few bytes long: a plain loop beats a library search.
bool has_comma(std::string_view s) {
  for (char c : s) {
    if (c == ',') {
      return true;
    }
  }
  return false;
}

std::string framed(std::string_view s) {
  std::string f;
  f.reserve(s.size() + 2);
  f += ',';
  f += s;
  f += ',';
  return f;
}

// The piece `entry` satisfies the wildcard search for `flag`: walking both
// while equal, the first character of the entry that differs (or that
// stands where the flag has ended) is a '*'.
bool wild_hit(std::string_view entry, std::string_view flag) {
  size_t j = 0;
  while (j < entry.size() && j < flag.size() && entry[j] == flag[j]) {
    ++j;
  }
  return j < entry.size() && entry[j] == '*';
}

void index_quicklst() {
  size_t comma = flaglists.quicklst.find(',');
  while (comma != std::string::npos) {
    size_t next = flaglists.quicklst.find(',', comma + 1);
    std::string piece = flaglists.quicklst.substr(
        comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    bool is_framed = next != std::string::npos;
    if (is_framed) {
      NameFacts* facts = flaglists.index->names.find(piece);
      if (facts == nullptr) {
        facts = flaglists.index->names.slot(piece);
      }
      facts->exact = true;
      flaglists.index->upper_first.emplace(upper_ascii(piece), piece);
    }
    if (piece.find('*') != std::string::npos) {
      flaglists.index->wild.push_back(piece);
    }
    comma = next;
  }
}

// Calls `add(key, text)` for every ",key,<" of `list`, left to right: the
// key is the comma-free run before a ",<" that has a comma in front of it,
// the text runs up to the next '>'. The leftmost occurrence of a key is the
// one a text search finds, so callers keep the first one.
template <typename Add>
void each_rule(const std::string& list, Add add) {
  for (size_t q = list.find(",<"); q != std::string::npos; q = list.find(",<", q + 1)) {
    if (q == 0) {
      continue;
    }
    size_t p = list.rfind(',', q - 1);
    if (p == std::string::npos) {
      continue;
    }
    size_t start = q + 2;
    size_t end = list.find('>', start);
    add(list.substr(p + 1, q - p - 1),
        list.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
}

void set_rule(RedunRule* rule, std::string text) {
  rule->text = std::move(text);
  rule->flags.clear();
  rule->names = 0;
  for (std::string_view flag : split_flag_tokens(rule->text, ",\r\n")) {
    rule->flags.emplace_back(flag);
    rule->names |= name_signature(flag);
  }
}

void index_redun() {
  each_rule(flaglists.redunlst, [](std::string key, std::string text) {
    NameFacts* facts = flaglists.index->names.find(key);
    if (facts == nullptr) {
      facts = flaglists.index->names.slot(std::move(key));
    }
    if (facts->redun >= 0) {
      return;
    }
    facts->redun = static_cast<int>(flaglists.index->redun.size());
    flaglists.index->redun.emplace_back();
    set_rule(&flaglists.index->redun.back(), std::move(text));
  });
}

// The text after the first ",key,<" of `list` up to the next '>' (or the
// end) into `*out`, for a key that holds a comma; false when there is none.
bool rule_search(const std::string& list, std::string_view key, std::string* out) {
  std::string needle = framed(key) + '<';
  size_t at = list.find(needle);
  if (at == std::string::npos) {
    return false;
  }
  size_t start = at + needle.size();
  size_t end = list.find('>', start);
  *out = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

}  // namespace

namespace {

// The runs of `text` between bytes for which `is_delim` holds.
template <typename IsDelim>
void split_by(std::string_view text, IsDelim is_delim, std::vector<std::string_view>* tokens) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && is_delim(text[i])) {
      ++i;
    }
    size_t start = i;
    while (i < n && !is_delim(text[i])) {
      ++i;
    }
    if (i > start) {
      tokens->push_back(text.substr(start, i - start));
    }
  }
}

}  // namespace

void split_flag_tokens(std::string_view text, std::string_view delims,
                       std::vector<std::string_view>* tokens) {
  tokens->clear();
  if (delims == ",\r\n") {
    // The flags field's own delimiters, every line: all three lie at or
    // below ',', which most bytes of a flag do not.
    split_by(
        text,
        [](char c) {
          return static_cast<unsigned char>(c) <= ',' && (c == ',' || c == '\r' || c == '\n');
        },
        tokens);
    return;
  }
  // The delimiters as a 256-bit set, so each byte is one test.
  uint64_t set[4] = {0, 0, 0, 0};
  for (char d : delims) {
    unsigned char b = static_cast<unsigned char>(d);
    set[b >> 6] |= uint64_t{1} << (b & 63);
  }
  split_by(
      text,
      [&set](char c) {
        unsigned char b = static_cast<unsigned char>(c);
        return ((set[b >> 6] >> (b & 63)) & 1) != 0;
      },
      tokens);
}

std::vector<std::string_view> split_flag_tokens(std::string_view text, std::string_view delims) {
  std::vector<std::string_view> tokens;
  split_flag_tokens(text, delims, &tokens);
  return tokens;
}

std::string upper_ascii(std::string_view text) {
  std::string up(text);
  for (char& c : up) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return up;
}

void build_flag_index() {
  clear_flag_index();
  index_quicklst();
  index_redun();
  each_rule(flaglists.replacelst, [](std::string key, std::string text) {
    flaglists.index->replace.emplace(std::move(key), text);
  });
  flaglists.index->loaded = true;
}

void clear_flag_index() {
  *flaglists.index = FlagIndex{};
}

bool flag_rules_loaded() {
  return flaglists.index->loaded;
}

bool quick_wild_find(std::string_view flag) {
  if (has_comma(flag)) {
    return estrstr(flaglists.quicklst, framed(flag)) != std::string_view::npos;
  }
  const NameFacts* facts = flaglists.index->names.find(flag);
  if (facts != nullptr && facts->exact) {
    return true;
  }
  return quick_wild_only(flag);
}

bool quick_wild_only(std::string_view flag) {
  for (const std::string& entry : flaglists.index->wild) {
    if (wild_hit(entry, flag)) {
      return true;
    }
  }
  return false;
}

bool quick_exact_find(std::string_view flag) {
  if (has_comma(flag)) {
    return flaglists.quicklst.find(framed(flag)) != std::string::npos;
  }
  const NameFacts* facts = flaglists.index->names.find(flag);
  return facts != nullptr && facts->exact;
}

ValidFacts valid_facts(std::string_view flag) {
  const NameFacts* facts = flaglists.index->names.find(flag);
  if (facts == nullptr) {
    return {false, nullptr};
  }
  return {facts->exact, facts->redun < 0 ? nullptr : &flaglists.index->redun[facts->redun]};
}

const RedunRule* redun_rule(std::string_view key) {
  if (!has_comma(key)) {
    const NameFacts* facts = flaglists.index->names.find(key);
    return facts == nullptr || facts->redun < 0 ? nullptr : &flaglists.index->redun[facts->redun];
  }
  std::string text;
  if (!rule_search(flaglists.redunlst, key, &text)) {
    return nullptr;
  }
  set_rule(&flaglists.index->redun_found, std::move(text));
  return &flaglists.index->redun_found;
}

const std::string* case_find(std::string_view flag) {
  std::string up = upper_ascii(flag);
  if (!has_comma(up)) {
    return flaglists.index->upper_first.find(up);
  }
  // caselst has quicklst's commas at the same places, so a match position
  // in one names the entry in the other.
  std::string& fallback = flaglists.index->case_found;
  size_t at = flaglists.caselst.find(framed(up));
  if (at == std::string::npos || at >= flaglists.quicklst.size()) {
    return nullptr;
  }
  size_t end = flaglists.quicklst.find(',', at + 1);
  fallback = flaglists.quicklst.substr(at + 1,
                                       end == std::string::npos ? std::string::npos : end - at - 1);
  return &fallback;
}

const std::string* redun_find(std::string_view key) {
  const RedunRule* rule = redun_rule(key);
  return rule == nullptr ? nullptr : &rule->text;
}

const std::string* replace_find(std::string_view key) {
  if (!has_comma(key)) {
    return flaglists.index->replace.find(key);
  }
  return rule_search(flaglists.replacelst, key, &flaglists.index->replace_found)
             ? &flaglists.index->replace_found
             : nullptr;
}

const std::string* remembered_usual_field(std::string_view field, bool* known) {
  const UsualVerdict* verdict = flaglists.index->usual_fields.find(field);
  *known = verdict != nullptr;
  return verdict != nullptr && verdict->usual ? &verdict->goodflags : nullptr;
}

void remember_usual_field(std::string_view field, const std::string* goodflags) {
  TextTable<UsualVerdict>& fields = flaglists.index->usual_fields;
  // Bounded: a list of unusual variety stops being remembered, not checked.
  if (fields.size() >= kUsualFieldsKept) {
    return;
  }
  UsualVerdict* verdict = fields.slot(std::string(field));
  if (verdict != nullptr && goodflags != nullptr) {
    verdict->usual = true;
    verdict->goodflags = *goodflags;
  }
}

std::string* const kResultListsOf[kResultLists] = {&flaglists.goodflags,  &flaglists.badflags,
                                                   &flaglists.caseflags,  &flaglists.dupeflags,
                                                   &flaglists.rplcdflags, &flaglists.redunflags};

bool recall_field_lists(std::string_view field, char ignorcase, short* result) {
  const FieldLists* held = flaglists.index->any_fields.find(field);
  if (held == nullptr || held->ignorcase != ignorcase) {
    return false;
  }
  for (size_t k = 0; k < kResultLists; ++k) {
    kResultListsOf[k]->assign(held->lists[k]);
  }
  *result = held->result;
  return true;
}

void remember_field_lists(std::string_view field, char ignorcase, short result) {
  TextTable<FieldLists>& fields = flaglists.index->any_fields;
  FieldLists* held = fields.find(field);
  if (held == nullptr) {
    if (fields.size() >= kUsualFieldsKept) {
      return;
    }
    held = fields.slot(std::string(field));
  }
  held->ignorcase = ignorcase;
  held->result = result;
  for (size_t k = 0; k < kResultLists; ++k) {
    held->lists[k] = *kResultListsOf[k];
  }
}
