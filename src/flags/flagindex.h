// Inside the flags module: the indexes built over the loaded rule lists, and
// the tokenizer the rule file and the checker share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// `text` with the letters a..z in upper case (what strupr does).
std::string upper_ascii(std::string_view text);
