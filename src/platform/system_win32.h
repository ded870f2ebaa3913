// What the Windows files of the platform share: error numbers, file times
// and the paths the wide calls are given. Included by the *_win32.cpp files
// alone.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <ctime>
#include <string>

// The C run time's error number for a Win32 error code, so that every
// service reports errors the way the POSIX side does; a sharing or lock
// violation (the file held by another program) is EBUSY.
int errno_of(DWORD code);
// errno_of the calling thread's last error.
int last_errno();
// Seconds since 1970 (UTC) of a file time, and back.
long long seconds_of(const FILETIME& ft);
FILETIME filetime_of(std::time_t t);
// `text`, bytes of the system's code page, as a wide string, and back.
std::wstring to_wide(const std::string& text);
std::string to_narrow(const wchar_t* text);
// `name` as the wide calls are given it: as written while its full form
// is short, else that full form behind "\\?\" (past MAX_PATH).
std::wstring system_path(const std::string& name);
// `text` with the letters a..z upper-cased.
std::string upper(std::string text);
// The system's reason for the failed open of a C run-time stream or
// descriptor, set as errno: the run time reports a file held by another
// program as "permission denied"; its own record of the system's code
// tells the two apart.
void reason_of_failed_open();
