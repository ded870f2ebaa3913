// The look-up name of a flag (normalise_look_for_flag with the T and #
// tests) and the text tests the checker's two ways share.
#include <cstring>

#include "flags/flagindex.h"
#include "flags/flags.h"
#include "platform/doslinux.h"

namespace {

constexpr const char* kTyzLetters = "abcdefghijklmnopqrstuvwxABCDEFGHIJKLMNOPQRSTUVWX";

}  // namespace

bool begins_with_upn(std::string_view s) {
  return s.size() >= 3 && same_name_any_case(s.substr(0, 3), "UPN");
}

bool is_field_delim(char c) {
  // All three lie at or below ',', which most bytes of a flag do not.
  return static_cast<unsigned char>(c) <= ',' && (c == ',' || c == '\r' || c == '\n');
}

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
