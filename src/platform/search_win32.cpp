// The Windows side of the directory search: every entry of the directory
// listed and matched here, without regard to case, directories passed
// over.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"
#include "platform/system_win32.h"

// ---- Directory search ------------------------------------------------------

namespace {

// The open search: the system's handle and the entry it has read but the
// caller has not yet been given (FindFirstFile reads the first at once).
struct Search {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW pending{};
  bool have_pending = false;
};

void close_search(find_t* f) {
  if (f->dir != nullptr) {
    Search* s = static_cast<Search*>(f->dir);
    if (s->handle != INVALID_HANDLE_VALUE) {
      FindClose(s->handle);
    }
    delete s;
    f->dir = nullptr;
  }
  f->listing.reset();
  f->next = 0;
}

// The pattern that lists every entry of `path`.
std::string every_entry(const std::string& path) {
  std::string all = path;
  if (!all.empty() && !is_path_sep(all.back()) && all.back() != ':') {
    all += '\\';
  }
  return all + '*';
}

// `name` in the directory `f` searches.
std::string entry_path(const find_t* f, const std::string& name) {
  const std::string& dir = f->path;
  bool ends = !dir.empty() && (is_path_sep(dir.back()) || dir.back() == ':');
  return ends ? dir + name : dir + '\\' + name;
}

// Fills `f` for the matched entry: name, size and modification day.
void take_entry(find_t* f, const std::string& name, uint64_t size, const FILETIME& written) {
  f->name = name;
  f->size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  long long secs = seconds_of(written);
  f->wr_date = secs < 0 ? 0 : static_cast<uint32_t>(secs / 86400);
}

// The next match from a kept listing: each matching name is looked up as it
// is now; a directory is passed over, and so is an entry that has vanished
// since the listing was read.
int next_from_listing(find_t* f) {
  const std::vector<std::string>& names = *f->listing;
  while (f->next < names.size()) {
    const std::string& name = names[f->next++];
    if (!wildcard_match_any_case(f->fname, name)) {
      continue;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(system_path(entry_path(f, name)).c_str(), GetFileExInfoStandard,
                              &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    take_entry(f, name, size, data.ftLastWriteTime);
    return 0;
  }
  close_search(f);
  return -1;
}

}  // namespace

find_t::~find_t() {
  close_search(this);
}

// Every change the program makes drops all listings here, so the path as
// written is key enough.
bool directory_key(const std::string& dir, std::string* key) {
  *key = dir;
  return true;
}

int read_directory(const std::string& path, std::vector<std::string>* names) {
  WIN32_FIND_DATAW e;
  HANDLE h = FindFirstFileW(system_path(every_entry(path)).c_str(), &e);
  if (h == INVALID_HANDLE_VALUE) {
    return -1;
  }
  do {
    names->push_back(to_narrow(e.cFileName));
  } while (FindNextFileW(h, &e));
  bool whole = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(h);
  return whole ? 0 : 1;
}

int _dos_findfirst(const std::string& pattern, unsigned attrib, find_t* f) {
  (void)attrib;
  close_search(f);
  // Names match without regard to case in every search here, as the
  // system's own search matches them.
  f->any_case = true;
  std::string::size_type sep = last_path_sep(pattern);
  std::string::size_type drive = drive_length(pattern);
  if (sep == std::string::npos && drive == 0) {
    f->path = ".";
    f->fname = pattern;
  } else if (sep == std::string::npos) {
    f->path = pattern.substr(0, drive);  // "C:NAME.*": the drive's current directory
    f->fname = pattern.substr(drive);
  } else {
    f->path = sep == drive ? pattern.substr(0, sep + 1) : pattern.substr(0, sep);
    f->fname = pattern.substr(sep + 1);
  }
  f->size = 0;
  f->name.clear();
  if (platform_state().listing_scopes > 0) {
    f->listing = listing_of(f->path, true);
    return f->listing == nullptr ? -1 : _dos_findnext(f);
  }
  // Every entry is listed and matched here, so that the program's patterns
  // mean the same as on Linux ("NAME." matches only "NAME.", "*.msg" no
  // longer extension) with only the case of letters set aside.
  auto s = std::make_unique<Search>();
  s->handle = FindFirstFileW(system_path(every_entry(f->path)).c_str(), &s->pending);
  if (s->handle == INVALID_HANDLE_VALUE) {
    return -1;
  }
  s->have_pending = true;
  f->dir = s.release();
  return _dos_findnext(f);
}

int _dos_findnext(find_t* f) {
  if (f->listing != nullptr) {
    return next_from_listing(f);
  }
  if (f->dir == nullptr) {
    return -1;
  }
  Search* s = static_cast<Search*>(f->dir);
  for (;;) {
    if (!s->have_pending && !FindNextFileW(s->handle, &s->pending)) {
      close_search(f);
      return -1;
    }
    s->have_pending = false;
    const WIN32_FIND_DATAW& e = s->pending;
    if ((e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    std::string name = to_narrow(e.cFileName);
    if (!wildcard_match_any_case(f->fname, name)) {
      continue;
    }
    uint64_t size = (static_cast<uint64_t>(e.nFileSizeHigh) << 32) | e.nFileSizeLow;
    take_entry(f, name, size, e.ftLastWriteTime);
    return 0;
  }
}

std::vector<std::string> matching_names(const std::string& pattern) {
  std::vector<std::string> names;
  find_t f;
  for (int rc = _dos_findfirst(pattern, 0, &f); rc == 0; rc = _dos_findnext(&f)) {
    names.push_back(f.name);
  }
  return names;
}

std::vector<std::string> matching_names_any_order(const std::string& pattern) {
  return matching_names(pattern);
}

int find_first_any_case(const std::string& pattern, find_t* f, bool names_only) {
  (void)names_only;  // the system's search gives size and date with the name
  return _dos_findfirst(pattern, 0, f);
}
