// What the platform files share among themselves; the rest of the program
// never includes this header.
#pragma once

#include <ctime>
#include <string>

// The local calendar time of `t` (each system has its own thread-safe
// call). False when the system cannot give it; `*tm` is then unchanged.
bool local_tm(std::time_t t, std::tm* tm);

// True when a stream opened with the fopen `mode` may write.
bool mode_writes(const char* mode);

// Drops the directory listings DirectoryListings keeps: called by every
// service that changes a directory.
void forget_listings();

// True while a failure plan of the tests is active.
bool fault_plan_active();

// Counts one call of the failure plan: true, with errno set to `err`, when
// it is the call to fail, which is then remembered as "<what> <name>" for
// fault_plan_failed_call(). False, counting nothing, without a plan.
bool injected_failure(int err, const char* what, const std::string& name);

// Removes the file `name` the system's way: the C run time's remove on
// Linux, the wide call with a long path's full form on Windows. 0, or -1
// with errno set.
int remove_path(const std::string& name);
