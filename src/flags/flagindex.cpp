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

#include <unordered_map>
#include <unordered_set>

#include "flags/flags.h"

namespace {

struct FlagIndex {
  bool loaded = false;
  // Pieces of quicklst with a comma on both sides (",piece," occurs).
  std::unordered_set<std::string> exact;
  // Pieces holding '*' that a wildcard search can reach: the framed ones and
  // the piece after the last comma (the search needs no comma behind the
  // '*').
  std::vector<std::string> wild;
  // Upper-cased framed piece -> the first piece of quicklst with that form.
  std::unordered_map<std::string, std::string> upper_first;
  // Rule key -> the text after the first ",key,<" up to '>'.
  std::unordered_map<std::string, std::string> redun;
  std::unordered_map<std::string, std::string> replace;
};

FlagIndex idx;

bool has_comma(std::string_view s) {
  return s.find(',') != std::string_view::npos;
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
  size_t comma = quicklst.find(',');
  while (comma != std::string::npos) {
    size_t next = quicklst.find(',', comma + 1);
    std::string piece = quicklst.substr(
        comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    bool is_framed = next != std::string::npos;
    if (is_framed) {
      idx.exact.insert(piece);
      idx.upper_first.emplace(upper_ascii(piece), piece);
    }
    if (piece.find('*') != std::string::npos) {
      idx.wild.push_back(piece);
    }
    comma = next;
  }
}

// Every ",key,<" of `list`: the key is the comma-free run before a ",<"
// that has a comma in front of it. The leftmost occurrence of a key is the
// one a text search finds, so the first one stays.
void index_rules(const std::string& list, std::unordered_map<std::string, std::string>* rules) {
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
    rules->emplace(list.substr(p + 1, q - p - 1),
                   list.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
}

const std::string* rule_find(const std::string& list,
                             const std::unordered_map<std::string, std::string>& rules,
                             std::string_view key, std::string* fallback) {
  if (!has_comma(key)) {
    auto it = rules.find(std::string(key));
    return it == rules.end() ? nullptr : &it->second;
  }
  std::string needle = framed(key) + '<';
  size_t at = list.find(needle);
  if (at == std::string::npos) {
    return nullptr;
  }
  size_t start = at + needle.size();
  size_t end = list.find('>', start);
  *fallback = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return fallback;
}

}  // namespace

void split_flag_tokens(std::string_view text, std::string_view delims,
                       std::vector<std::string_view>* tokens) {
  tokens->clear();
  auto is_delim = [&](char c) {
    for (char d : delims) {
      if (c == d) {
        return true;
      }
    }
    return false;
  };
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
  index_rules(redunlst, &idx.redun);
  index_rules(replacelst, &idx.replace);
  idx.loaded = true;
}

void clear_flag_index() {
  idx = FlagIndex{};
}

bool flag_rules_loaded() {
  return idx.loaded;
}

bool quick_wild_find(std::string_view flag) {
  if (has_comma(flag)) {
    return estrstr(quicklst, framed(flag)) != std::string_view::npos;
  }
  if (idx.exact.count(std::string(flag)) != 0) {
    return true;
  }
  for (const std::string& entry : idx.wild) {
    if (wild_hit(entry, flag)) {
      return true;
    }
  }
  return false;
}

bool quick_exact_find(std::string_view flag) {
  if (has_comma(flag)) {
    return quicklst.find(framed(flag)) != std::string::npos;
  }
  return idx.exact.count(std::string(flag)) != 0;
}

const std::string* case_find(std::string_view flag) {
  std::string up = upper_ascii(flag);
  if (!has_comma(up)) {
    auto it = idx.upper_first.find(up);
    return it == idx.upper_first.end() ? nullptr : &it->second;
  }
  // caselst has quicklst's commas at the same places, so a match position
  // in one names the entry in the other.
  static std::string fallback;
  size_t at = caselst.find(framed(up));
  if (at == std::string::npos || at >= quicklst.size()) {
    return nullptr;
  }
  size_t end = quicklst.find(',', at + 1);
  fallback = quicklst.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  return &fallback;
}

const std::string* redun_find(std::string_view key) {
  static std::string fallback;
  return rule_find(redunlst, idx.redun, key, &fallback);
}

const std::string* replace_find(std::string_view key) {
  static std::string fallback;
  return rule_find(replacelst, idx.replace, key, &fallback);
}
