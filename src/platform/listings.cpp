// The directory listings a run keeps while a DirectoryListings lives, the
// same on every system: each directory is read once through the platform's
// read_directory and its names kept until the program changes a directory.
#include "platform/doslinux.h"
#include "platform/doslinux_internal.h"

void forget_listings() {
  platform_state().listings.clear();
}

DirectoryListings::DirectoryListings() {
  ++platform_state().listing_scopes;
}

DirectoryListings::~DirectoryListings() {
  if (--platform_state().listing_scopes == 0) {
    forget_listings();
  }
}

Listing listing_of(const std::string& path) {
  PlatformState& state = platform_state();
  auto at = state.listings.find(path);
  if (at != state.listings.end()) {
    return at->second;
  }
  auto names = std::make_shared<std::vector<std::string>>();
  int rc = read_directory(path, names.get());
  if (rc < 0) {
    return nullptr;
  }
  // A listing read only in part is used for this search but not kept.
  if (rc == 0 && state.listing_scopes > 0) {
    state.listings.emplace(path, names);
  }
  return names;
}
