// What the platform files share among themselves; the rest of the program
// never includes this header.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"

// The system's own file services (services.h), one implementation per
// platform; NativeServices::remove_file is shared.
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

// The platform's process-wide state, in one place; reset_platform puts it
// back to program-start values, apart from what a test set itself (the
// fixed clock, the installed services).
struct PlatformState {
  bool clock_fixed = false;  // clock_fix: the clock stands at clock_value
  std::time_t clock_value = 0;
  int listing_scopes = 0;  // DirectoryListings alive
  // The listings kept while one lives, by the directory part of the
  // patterns searched. A search in progress holds its own reference, so
  // dropping them never cuts one short.
  std::map<std::string, Listing> listings;
  // The run lock's descriptor (a HANDLE on Windows); -1 when none is held.
  std::intptr_t run_lock = -1;
  SystemServices* installed = nullptr;  // null: the system's own services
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
// service that changes a directory.
void forget_listings();

// The names of directory `path` in directory order, from a listing kept
// while a DirectoryListings lives or read now (and then kept while one
// lives); null when the directory cannot be read.
Listing listing_of(const std::string& path);
// Reads the names of directory `path` in directory order into `names`:
// 0 when every one was read, -1 when the directory cannot be opened, 1
// when the reading stopped part-way (what was read is in `names`).
// Implemented per platform.
int read_directory(const std::string& path, std::vector<std::string>* names);

// Removes the file `name` the system's way: the C run time's remove on
// Linux, the wide call with a long path's full form on Windows. 0, or -1
// with errno set.
int remove_path(const std::string& name);
