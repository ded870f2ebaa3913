// What the platform files share among themselves; the rest of the program
// never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"

// True when standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// The system's own file services (services.h), one implementation per
// platform.
class NativeServices final : public SystemServices {
 public:
  std::FILE* open_file(const std::string& name, const char* mode) override;
  int open_handle(const std::string& name, int mode, int* handle) override;
  int remove_file(const std::string& name) override;
  int replace_file(const std::string& from, const std::string& to) override;
  int move_noreplace(const std::string& from, const std::string& to) override;
  int link_file(const std::string& from, const std::string& to) override;
  int make_directory(const std::string& dir) override;
  int spawn_wait(const std::vector<std::string>& argv, int* start_error) override;
};

// The names of one directory in directory order, as a listing keeps them.
using Listing = std::shared_ptr<const std::vector<std::string>>;

// One directory's kept listing. The names are shared with the searches
// under way, so a change copies them first. `in_order` holds while every
// change since the reading took a name away: the others keep their places
// then. A name put in has no known place, and may even have moved the rest
// (a directory that outgrows its first block is indexed anew).
struct KeptListing {
  std::shared_ptr<std::vector<std::string>> names;
  bool in_order = true;
};

// The last conversion unpack_dos_time made: the words, the zone setting it
// was made under and its result. A run stamps every file it takes with the
// same few words, and each conversion by the library looks at the zone file
// again.
struct UnpackedWords {
  bool valid = false;
  uint16_t date = 0;
  uint16_t time = 0;
  bool zone_set = false;
  std::string zone;
  std::time_t result = 0;
};

// The platform's process-wide state, in one place; reset_platform puts it
// back to program-start values, apart from what a test set itself (the
// fixed clock, the installed services).
struct PlatformState {
  bool clock_fixed = false;  // clock_fix: the clock stands at clock_value
  std::time_t clock_value = 0;
  int listing_scopes = 0;  // DirectoryListings alive
  // The listings kept while one lives, by directory_key. A search in
  // progress holds its own reference, so neither a change nor dropping
  // them cuts one short.
  std::map<std::string, KeptListing> listings;
  // The directory_key of each directory path looked up while one lives,
  // good until the program renames or removes a directory or a link (a
  // name made anew never changes where a path that resolved leads).
  std::map<std::string, std::string> directory_keys;
  // The run lock's descriptor (a HANDLE on Windows); -1 when none is held.
  std::intptr_t run_lock = -1;
  SystemServices* installed = nullptr;  // null: the system's own services
  UnpackedWords last_unpacked;
  // The console's buffer when it is not a terminal (buffer_console_output):
  // given none, the C library takes the mode but keeps its own size.
  char console_buffer[size_t{64} << 10];
};

// The one PlatformState of the process.
PlatformState& platform_state();

// The local calendar time of `t` (each system has its own thread-safe
// call). False when the system cannot give it; `*tm` is then unchanged.
bool local_tm(std::time_t t, std::tm* tm);

// The packed local date and time words of `t` (see pack_dos_date); false
// when the system cannot convert it.
bool pack_local_time(std::time_t t, uint16_t* date, uint16_t* time);
// The moment packed local date and time words stand for (summer time as
// the zone rules say); -1 when it cannot be had.
std::time_t unpack_dos_time(uint16_t date, uint16_t time);

// True when a stream opened with the fopen `mode` may write.
bool mode_writes(const char* mode);

// Drops the directory listings DirectoryListings keeps: called by every
// service whose change cannot be followed name by name (an archiver
// started, a directory removed or replaced, a name that cannot be placed).
void forget_listings();
// Drops the directory keys looked up by path, after a directory or a link
// was renamed or removed: a path may lead elsewhere now.
void forget_directory_keys();
// True while a DirectoryListings lives and keeps a listing or a key: a
// change then has them to bring up to date.
bool listings_kept();

// What identifies the directory `dir` to the system, the key of its kept
// listing: on Linux its device and inode numbers, the same for every
// spelling of it (relative, absolute, through a link); on Windows the path
// as written, where every change drops all listings. False when `dir`
// cannot be looked up. Implemented per platform.
bool directory_key(const std::string& dir, std::string* key);

// The kept listings brought up to date with one change the program made,
// each after the change succeeded. The name gone from its directory's
// listing, the other names staying in their order.
void listing_entry_gone(const std::string& path);
// The name written anew into its directory (a rename's target, a link, a
// new directory): put in, or left where it is when it was there already
// (replaced); its place in the order is not known.
void listing_entry_came(const std::string& path);
// The entry `path` as it is now after an open that may have created it:
// `exists` tells whether the system has it now. A name that was not kept
// and exists is put in; a kept one that does not exist drops the listing.
void listing_entry_is(const std::string& path, bool exists);
// 1 when the kept listing of the directory of `path` holds its name, 0 when
// it does not, -1 when none is kept or the place cannot be told.
int listing_holds(const std::string& path);

// The names of directory `path` from a listing kept while a
// DirectoryListings lives or read now (and then kept while one lives);
// null when the directory cannot be read. With `in_order` they are in the
// order the directory lists them (a kept listing the program has put names
// into is read again); without it in any order.
Listing listing_of(const std::string& path, bool in_order);
// Reads the names of directory `path` in directory order into `names`:
// 0 when every one was read, -1 when the directory cannot be opened, 1
// when the reading stopped part-way (what was read is in `names`).
// Implemented per platform.
int read_directory(const std::string& path, std::vector<std::string>* names);

// Removes the file `name` the system's way: the C run time's remove on
// Linux, the wide call with a long path's full form on Windows. 0, or -1
// with errno set.
int remove_path(const std::string& name);
