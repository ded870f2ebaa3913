// The Linux side of the directory search: the entries of a directory in the
// order the system lists them, matched against the pattern's name part.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>

#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"

// ---- Directory search ------------------------------------------------------

namespace {

void close_search(find_t* f) {
  if (f->dir != nullptr) {
    ::closedir(static_cast<DIR*>(f->dir));
    f->dir = nullptr;
  }
  f->listing.reset();
  f->next = 0;
}

// Fills `f` for the entry `name` of its directory: size and modification
// day as they are now.
void take_match(find_t* f, const std::string& name) {
  f->name = name;
  // An entry that vanished between the listing and the look-up is still
  // reported, as empty and of day 0, the oldest possible; so is every entry
  // of a search for names only, which looks none up.
  f->size = 0;
  f->wr_date = 0;
  if (f->names_only) {
    return;
  }
  std::string full = f->path == "/" ? "/" + name : f->path + "/" + name;
  struct stat st;
  if (::stat(full.c_str(), &st) == 0) {
    f->size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX
                                                          : static_cast<uint32_t>(st.st_size);
    f->wr_date = st.st_mtime < 0 ? 0 : static_cast<uint32_t>(st.st_mtime / 86400);
  }
}

}  // namespace

bool directory_key(const std::string& dir, std::string* key) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  key->assign(reinterpret_cast<const char*>(&st.st_dev), sizeof st.st_dev);
  key->append(reinterpret_cast<const char*>(&st.st_ino), sizeof st.st_ino);
  return true;
}

int read_directory(const std::string& path, std::vector<std::string>* names) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    return -1;
  }
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    names->emplace_back(entry->d_name);
  }
  bool whole = errno == 0;
  ::closedir(dir);
  return whole ? 0 : 1;
}

// A search abandoned after its first match releases its directory here.
find_t::~find_t() {
  close_search(this);
}

namespace {

// Whether the entry `name` is one the search `f` returns.
bool search_matches(const find_t* f, const std::string& name) {
  return f->any_case ? wildcard_match_any_case(f->fname, name) : wildcard_match(f->fname, name);
}

// Starts the search `f` for `pattern`; `in_order` as for listing_of.
// `names_only`: the matches' sizes and days are not looked up.
int start_search(const std::string& pattern, bool any_case, bool in_order, find_t* f,
                 bool names_only = false) {
  close_search(f);  // a record used again starts a fresh search
  f->any_case = any_case;
  f->names_only = names_only;
  // The directory and name parts are kept whole: cutting a long directory
  // to a fixed width would search a different directory.
  std::string::size_type slash = pattern.rfind('/');
  if (slash == std::string::npos) {
    f->path = ".";
    f->fname = pattern;
  } else {
    f->path = slash == 0 ? "/" : pattern.substr(0, slash);
    f->fname = pattern.substr(slash + 1);
  }
  f->size = 0;
  f->name.clear();
  if (platform_state().listing_scopes > 0) {
    f->listing = listing_of(f->path, in_order);
    if (f->listing == nullptr) {
      return -1;
    }
    return _dos_findnext(f);
  }
  DIR* dir = ::opendir(f->path.c_str());
  if (dir == nullptr) {
    return -1;
  }
  f->dir = dir;
  return _dos_findnext(f);
}

}  // namespace

int _dos_findfirst(const std::string& pattern, unsigned attrib, find_t* f) {
  (void)attrib;
  return start_search(pattern, false, true, f);
}

int find_first_any_case(const std::string& pattern, find_t* f, bool names_only) {
  return start_search(pattern, true, true, f, names_only);
}

int _dos_findnext(find_t* f) {
  if (f->listing != nullptr) {
    const std::vector<std::string>& names = *f->listing;
    while (f->next < names.size()) {
      const std::string& name = names[f->next++];
      if (search_matches(f, name)) {
        take_match(f, name);
        return 0;
      }
    }
    close_search(f);
    return -1;
  }
  if (f->dir == nullptr) {
    return -1;
  }
  DIR* dir = static_cast<DIR*>(f->dir);
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      close_search(f);
      return -1;
    }
    std::string name = entry->d_name;
    if (!search_matches(f, name)) {
      continue;
    }
    take_match(f, name);
    return 0;
  }
}

namespace {

std::vector<std::string> names_matching(const std::string& pattern, bool in_order) {
  find_t f;
  std::vector<std::string> names;
  // Only the names are wanted: no match is looked up.
  if (start_search(pattern, false, in_order, &f, true) != 0) {
    return names;
  }
  names.push_back(f.name);
  if (f.listing != nullptr) {
    for (size_t i = f.next; i < f.listing->size(); ++i) {
      if (search_matches(&f, (*f.listing)[i])) {
        names.push_back((*f.listing)[i]);
      }
    }
    return names;
  }
  DIR* dir = static_cast<DIR*>(f.dir);
  while (struct dirent* entry = ::readdir(dir)) {
    if (search_matches(&f, entry->d_name)) {
      names.emplace_back(entry->d_name);
    }
  }
  return names;
}

}  // namespace

std::vector<std::string> matching_names(const std::string& pattern) {
  return names_matching(pattern, true);
}

std::vector<std::string> matching_names_any_order(const std::string& pattern) {
  return names_matching(pattern, false);
}
