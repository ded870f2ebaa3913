// The directory listings a run keeps while a DirectoryListings lives, the
// same on every system: each directory is read once through the platform's
// read_directory and its names kept, by what identifies the directory to
// the system, and brought up to date with each change the program makes.
#include <algorithm>
#include <cstddef>

#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"

void forget_listings() {
  platform_state().listings.clear();
  forget_directory_keys();
}

void forget_directory_keys() {
  platform_state().directory_keys.clear();
}

bool listings_kept() {
  const PlatformState& state = platform_state();
  return state.listing_scopes > 0 && (!state.listings.empty() || !state.directory_keys.empty());
}

DirectoryListings::DirectoryListings() {
  ++platform_state().listing_scopes;
}

DirectoryListings::~DirectoryListings() {
  if (--platform_state().listing_scopes == 0) {
    forget_listings();
  }
}

namespace {

// directory_key through the keys looked up before while a DirectoryListings
// lives: a search asks for the same few directories again and again.
bool kept_key(const std::string& dir, std::string* key) {
  PlatformState& state = platform_state();
  if (state.listing_scopes == 0) {
    return directory_key(dir, key);
  }
  auto at = state.directory_keys.find(dir);
  if (at != state.directory_keys.end()) {
    *key = at->second;
    return true;
  }
  if (!directory_key(dir, key)) {
    return false;
  }
  state.directory_keys.emplace(dir, *key);
  return true;
}

// Where the entry `path` stands: its directory's key, its kept listing
// (null when none is kept) and its name there.
struct Place {
  std::string key;
  KeptListing* listing = nullptr;
  std::string name;
};

// Finds the place of `path`; false when it cannot be told for certain (no
// name of its own, a drive prefix, a directory that cannot be looked up).
bool place_of(const std::string& path, Place* place) {
  if (drive_length(path) != 0) {
    return false;
  }
  std::string::size_type sep = last_path_sep(path);
  std::string dir = ".";
  place->name = path;
  if (sep != std::string::npos) {
    dir = sep == 0 ? path.substr(0, 1) : path.substr(0, sep);
    place->name = path.substr(sep + 1);
  }
  if (place->name.empty() || place->name == "." || place->name == ".." ||
      !kept_key(dir, &place->key)) {
    return false;
  }
  auto at = platform_state().listings.find(place->key);
  if (at != platform_state().listings.end()) {
    place->listing = &at->second;
  }
  return true;
}

// The names of `kept` to change: a copy of their own when a search under
// way still reads them.
std::vector<std::string>& writable(KeptListing* kept) {
  if (kept->names.use_count() > 1) {
    kept->names = std::make_shared<std::vector<std::string>>(*kept->names);
  }
  return *kept->names;
}

// The kept listing of the directory `path` is in, and the name's index in
// it (the number of names when it is absent); false when there is nothing
// to follow, after every listing was dropped if the place was uncertain.
bool kept_place(const std::string& path, Place* place, size_t* at) {
  if (!listings_kept()) {
    return false;
  }
  if (!place_of(path, place)) {
    forget_listings();
    return false;
  }
  if (place->listing == nullptr) {
    return false;
  }
  const std::vector<std::string>& names = *place->listing->names;
  *at = static_cast<size_t>(std::find(names.begin(), names.end(), place->name) - names.begin());
  return true;
}

void drop_listing(const Place& place) {
  platform_state().listings.erase(place.key);
}

// Puts the name of `place` in, at the end: its place in the directory's
// order is not known.
void put_in(const Place& place) {
  writable(place.listing).push_back(place.name);
  place.listing->in_order = false;
}

}  // namespace

void listing_entry_gone(const std::string& path) {
  Place place;
  size_t at = 0;
  if (!kept_place(path, &place, &at)) {
    return;
  }
  if (at == place.listing->names->size()) {
    drop_listing(place);  // it did not hold what the directory held
    return;
  }
  std::vector<std::string>& names = writable(place.listing);
  names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
}

void listing_entry_came(const std::string& path) {
  Place place;
  size_t at = 0;
  if (!kept_place(path, &place, &at)) {
    return;
  }
  if (at == place.listing->names->size()) {
    put_in(place);
  }
  place.listing->in_order = false;  // a replaced name may move
}

void listing_entry_is(const std::string& path, bool exists) {
  Place place;
  size_t at = 0;
  if (!kept_place(path, &place, &at)) {
    return;
  }
  bool kept = at != place.listing->names->size();
  if (exists && !kept) {
    put_in(place);
  } else if (!exists && kept) {
    drop_listing(place);
  }
}

int listing_holds(const std::string& path) {
  Place place;
  if (platform_state().listing_scopes == 0 || !place_of(path, &place) || place.listing == nullptr) {
    return -1;
  }
  const std::vector<std::string>& names = *place.listing->names;
  return std::find(names.begin(), names.end(), place.name) == names.end() ? 0 : 1;
}

Listing listing_of(const std::string& path, bool in_order) {
  PlatformState& state = platform_state();
  std::string key;
  bool keyed = state.listing_scopes > 0 && kept_key(path, &key);
  if (keyed) {
    auto at = state.listings.find(key);
    if (at != state.listings.end() && (at->second.in_order || !in_order)) {
      return at->second.names;
    }
  }
  auto names = std::make_shared<std::vector<std::string>>();
  int rc = read_directory(path, names.get());
  // A listing read only in part is used for this search but not kept.
  if (rc == 0 && keyed) {
    state.listings[key] = KeptListing{names, true};
  } else if (keyed) {
    state.listings.erase(key);
  }
  if (rc < 0) {
    return nullptr;
  }
  return names;
}
