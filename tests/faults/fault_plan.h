// The failure plan of the tests: a wrapper of the platform's file services
// (platform/services.h) that counts the program's file calls and fails a
// chosen one with the error a real failure gives, so that a test can sweep
// every call of a run. The program itself knows nothing of it.
#pragma once

#include <cstdio>
#include <string>

// While a plan is active, one counter runs over every open_file and
// _dos_open, every write and close of a stream opened for writing, every
// replace_file and every make_directory, and call number `fail_at` (1 the
// first) fails with the error a real failure gives: EIO for an open for
// reading or by handle, EACCES for one that writes, ENOSPC for a write or a
// close, EIO for a rename or a directory creation. `fail_at` 0 only counts.
// Without a plan, streams are plain and nothing is counted. A plan set
// while one is active starts again from its first call.
void fault_plan_set(long fail_at);
// Ends the plan; streams opened under it go on working, uncounted.
void fault_plan_clear();
// The number of countable calls made since the plan was set.
long fault_plan_calls();
// The call that failed, as "open NAME", "write NAME", "close NAME",
// "rename FROM TO" or "mkdir DIR"; empty when none has.
const std::string& fault_plan_failed_call();

namespace fault_plan {

// Counts one call: true, with errno set to `err`, when it is the call to
// fail, which is then remembered as "<what> <name>". False, counting
// nothing, without a plan.
bool injected_failure(int err, const char* what, const std::string& name);

// The stream `inner`, just opened for writing as `name` with the fopen
// `mode`, made one whose writes and closes are counted (each platform has
// its own way to see them). Null, with `inner` closed and errno set, when
// that cannot be done.
std::FILE* counted_stream(std::FILE* inner, const std::string& name, const char* mode);

}  // namespace fault_plan
