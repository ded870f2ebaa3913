// Received names: matching without regard to case, the choice between
// spellings and the spelling a received file is filed under.
#include "files/received.h"

#include <ctime>
#include <set>

#include "core/textstr.h"
#include "files/file.h"
#include "files/filefind.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

// What this run remembers of received files: those left where they
// arrived, and those logged as not taken.
struct ReceivedFiles {
  std::set<std::string> left_paths;
  std::set<std::string> logged_paths;
};
ReceivedFiles received;

std::string base_name(const std::string& path) {
  std::string::size_type sep = last_path_sep(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// One regular file of the name, as found.
struct Spelling {
  std::string name;
  std::time_t mtime;
};

// True when `a` is taken before `b`.
bool newer(const Spelling& a, const Spelling& b) {
  return a.mtime != b.mtime ? a.mtime > b.mtime : a.name < b.name;
}

}  // namespace

std::string filed_name(const std::string& received, const std::string& configured) {
  if (extchr(configured) != std::string::npos) {
    return configured;
  }
  std::string name = base_name(received);
  std::string::size_type dot = extchr(name);
  if (dot == std::string::npos) {
    return configured;
  }
  std::string ext = name.substr(dot);
  return configured + strupr(ext);
}

std::vector<std::string> spellings_in(const std::string& dir, const std::string& name) {
  // The whole listing, compared name by name: a received name is data, and
  // a '*' in it must not act as a wildcard.
  // Only the names are wanted: no entry's size or date is looked up.
  std::vector<std::string> names;
  for (const std::string& entry : matching_names(dir + "*")) {
    if (same_name_any_case(entry, name)) {
      names.push_back(entry);
    }
  }
  return names;
}

std::string received_spelling(const std::string& dir, const std::string& name) {
  std::vector<std::string> names = spellings_in(dir, name);
  if (names.size() == 1) {
    // The one spelling is the answer whatever it is: nothing to compare.
    return left_this_run(dir + names[0]) ? std::string() : names[0];
  }
  std::vector<Spelling> regular;
  std::string first;
  for (const std::string& n : names) {
    if (left_this_run(dir + n)) {
      continue;
    }
    if (first.empty()) {
      first = n;
    }
    if (is_regular_file_nofollow(dir + n)) {
      regular.push_back({n, 0});
    }
  }
  if (regular.empty()) {
    return first;
  }
  if (regular.size() == 1) {
    return regular[0].name;  // no other regular spelling: no time to compare
  }
  for (Spelling& s : regular) {
    s.mtime = get_file_mtime(dir + s.name);
  }
  const Spelling* taken = &regular[0];
  for (const Spelling& s : regular) {
    if (newer(s, *taken)) {
      taken = &s;
    }
  }
  for (const Spelling& s : regular) {
    if (&s != taken) {
      received.left_paths.insert(dir + s.name);
      log_left_once(dir + s.name,
                    "its name differs only in case from the newer " + printable(dir + taken->name));
    }
  }
  return taken->name;
}

bool left_this_run(const std::string& path) {
  return received.left_paths.count(path) != 0;
}

void log_left_once(const std::string& path, const std::string& why) {
  if (received.logged_paths.insert(path).second) {
    logtext(strfmt("Skipping %s: %s", printable(path).c_str(), why.c_str()), 1, 1);
  }
}

void reset_received() {
  received = ReceivedFiles{};
}
