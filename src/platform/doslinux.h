// Every operating-system service the program uses, in the DOS run-time form
// the rest of the program is written against. The *_posix.cpp files
// implement it for Linux, the *_win32.cpp files for the Windows console
// build, doslinux_common.cpp and listings.cpp what both share. The calls
// that open, remove, rename or create files and start programs go through
// the seam of services.h, where tests wrap them. This is the only header
// that knows which platform it is built for.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
// The printf the format attribute checks against: the tool chain's C99 one
// (the system's run time knows no %zu).
#define TOLVAR_PRINTF gnu_printf
#define TOLVAR_SW "/"
#define TOLVAR_HELP_HEAD "-"
constexpr char kPathSep = '\\';
constexpr const char* kVersionText = "Tolvar v1.13cb (WIN)";
// Windows reads '/' as a directory separator too.
constexpr bool kSlashIsSep = true;
// The Windows build shows the CRCs it computes and tests on the console.
constexpr bool kCrcOnConsole = true;
// Text files (the log, the reports) end their lines in CR LF.
constexpr bool kTextCrLf = true;
// The Windows run time has no "block device required": no call gives it.
constexpr int kErrNotBlock = -1000;
#else
// The printf the format attribute checks against.
#define TOLVAR_PRINTF printf
// The character that starts a command-line switch.
#define TOLVAR_SW "-"
// What stands before the two headings of the help text.
#define TOLVAR_HELP_HEAD ""
// The directory separator of configured paths.
constexpr char kPathSep = '/';
// The version line shown first by every run.
constexpr const char* kVersionText = "Tolvar v1.13cb (LNX)";
// Whether '/' separates directories besides kPathSep.
constexpr bool kSlashIsSep = false;
// Whether the computed and tested CRCs are shown on the console.
constexpr bool kCrcOnConsole = false;
// Whether text files (the log, the reports) end their lines in CR LF.
constexpr bool kTextCrLf = false;
// The system's error number for "block device required".
constexpr int kErrNotBlock = ENOTBLK;
#endif

// ---- Limits of the build ---------------------------------------------------

// The 16-bit DOS builds hold less; -DTOLVAR_DOS_LIMITS=ON selects their set,
// so that the tests of these limits run with it too.
#ifdef TOLVAR_DOS_LIMITS
constexpr int kSegmentTableEntries = 35;  // entry 0 the own segment
constexpr int kFilesEntriesLimit = 33;    // FILES entries 1..33
constexpr int kDuplicateKeySlots = 5000;
constexpr unsigned kCopyBufferBytes = 6000;
#else
// The segment table: entry 0 the own segment, FILES entries 1..98 (99 is
// never used).
constexpr int kSegmentTableEntries = 100;
constexpr int kFilesEntriesLimit = 98;
// Slots of the duplicate-key table of one segment pass.
constexpr int kDuplicateKeySlots = 30000;
// The buffer of one file copy.
constexpr unsigned kCopyBufferBytes = 10000;
#endif

// True when `c` separates directories in a path the program reads: the
// written separator, and on Windows also '/'.
constexpr bool is_path_sep(char c) {
  return c == kPathSep || (kSlashIsSep && c == '/');
}
// The position of the last separator in `path`, npos when it has none.
inline std::string::size_type last_path_sep(const std::string& path) {
  for (std::string::size_type i = path.size(); i > 0; --i) {
    if (is_path_sep(path[i - 1])) {
      return i - 1;
    }
  }
  return std::string::npos;
}
// The length of the drive ("C:") that begins `path`: 2, or 0 when it has
// none; always 0 on Linux, where a colon is part of a name.
inline std::string::size_type drive_length(const std::string& path) {
  if (!kSlashIsSep || path.size() < 2 || path[1] != ':') {
    return 0;
  }
  char c = path[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 2 : 0;
}

// ---- Clock -----------------------------------------------------------------

// A calendar date in local time.
struct dosdate_t {
  unsigned char day = 0;        // 1..31
  unsigned char month = 0;      // 1..12
  uint32_t year = 0;            // full year, e.g. 2024
  unsigned char dayofweek = 0;  // 0 Sunday .. 6 Saturday
};

// A time of day in local time; hsecond is always 0.
struct dostime_t {
  unsigned char hour = 0;
  unsigned char minute = 0;
  unsigned char second = 0;
  unsigned char hsecond = 0;
};

// Fills `date` with today's local date.
void _dos_getdate(dosdate_t* date);
// Fills `time` with the current local time.
void _dos_gettime(dostime_t* time);

// The current second (seconds since 1970) of the clock _dos_getdate and
// _dos_gettime read, without converting it: a cheap test of whether the
// second has changed.
std::time_t clock_seconds();

// The local date and time of the second `t` (what clock_seconds gave), both
// from that one reading, so that they cannot fall on two sides of a second.
// A time the system cannot convert gives what _dos_getdate and _dos_gettime
// give for it.
void local_date_time(std::time_t t, dosdate_t* date, dostime_t* time);

// Fixes the clock that _dos_getdate and _dos_gettime read at `t` (seconds
// since 1970, UTC) for unit tests; clock_release() returns to the system
// clock.
void clock_fix(std::time_t t);
void clock_release();

// ---- Packed DOS file date and time words -----------------------------------

// Date word: bits 15..9 year - 1980, 8..5 month, 4..0 day.
// Time word: bits 15..11 hour, 10..5 minute, 4..0 second / 2.
// A year outside 1980..2107 is held at the nearer end of that range.
uint16_t pack_dos_date(int year, int month, int day);
uint16_t pack_dos_time(int hour, int minute, int second);

// ---- Files by stream -------------------------------------------------------

// Opens `name` with the fopen `mode`. Every stream of the program is opened
// here. A mode holding 'x' creates the file exclusively on every platform
// (EEXIST when it exists; the Windows run time would truncate it). A mode
// holding 'b' reads and writes the bytes as they are; without it Windows
// turns LF into CR LF and back. Returns nullptr with errno set when it
// cannot be opened.
std::FILE* open_file(const std::string& name, const char* mode);
// Removes the file `name`. Returns 0, or the system's error number.
int remove_file(const std::string& name);

// Puts the platform's process-wide state back to program-start values: no
// directory listing kept, no run lock held. A clock fixed by clock_fix and
// services a test installed (services.h) stay: they are the test's to undo.
void reset_platform();

// ---- Files by handle -------------------------------------------------------

// Opens `name` (mode 2: reading and writing) and stores the handle. Returns
// 0, or a non-zero value when the file cannot be opened that way.
int _dos_open(const std::string& name, int mode, int* handle);
// Closes a handle; returns the system's result.
int _dos_close(int handle);
// The packed local date and time of the open file's last modification.
// Returns 0, non-zero on failure (the words are then 0).
int _dos_getftime(int handle, uint16_t* date, uint16_t* time);
// Sets the open file's last-modification time from packed local words.
// Returns 0, non-zero on failure.
int _dos_setftime(int handle, uint16_t date, uint16_t time);

// ---- Directory search ------------------------------------------------------

// The state of one directory search. The directory is released when the
// search ends or when the record goes out of use, whichever comes first.
struct find_t {
  void* dir = nullptr;  // the open search (a DIR* on Linux)
  // A search answered from a kept listing (see DirectoryListings): the
  // names, and the next one to look at.
  std::shared_ptr<const std::vector<std::string>> listing;
  size_t next = 0;
  uint32_t size = 0;      // size in bytes of the matched file
  uint32_t wr_date = 0;   // modification day: whole days since 1 January 1970 (UTC)
  std::string name;       // matched entry, without directory
  std::string path;       // directory part of the pattern ("." when it has none)
  std::string fname;      // name part of the pattern
  bool any_case = false;  // names match without regard to case (find_first_any_case)
  bool names_only = false;  // size and wr_date are not looked up (names_matching)

  find_t() = default;
  find_t(const find_t&) = delete;
  find_t& operator=(const find_t&) = delete;
  ~find_t();
};

// Starts a search for `pattern` (DIR/NAME with '*' wildcards; a pattern
// without a separator searches "."). Returns 0 with the first match in `f`,
// -1 when the directory cannot be opened or nothing matches. `attrib` is
// ignored. On Windows names match without regard to case and directories
// are never returned, as the system's own search does there.
int _dos_findfirst(const std::string& pattern, unsigned attrib, find_t* f);
// The next match in directory order: 0 with it in `f`, -1 when none is left.
int _dos_findnext(find_t* f);
// Starts a search like _dos_findfirst whose name pattern, in this call and
// the _dos_findnext calls after it, matches names without regard to the case
// of the letters a to z (wildcard_match_any_case), on Linux too: the search
// of the directories that members' files arrive in, whose mailers keep the
// sender's spelling. On Windows every search already matches so.
// `names_only`: the caller wants the names alone; Linux then looks no match
// up, and size and wr_date stay 0 there.
int find_first_any_case(const std::string& pattern, find_t* f, bool names_only = false);
// The names a search for `pattern` returns, in the same order, for callers
// that want neither size nor date (which then are not looked up).
std::vector<std::string> matching_names(const std::string& pattern);
// The same names in an order of no meaning, for callers that take them as
// a set: a kept listing the run has put names into serves them as it is.
std::vector<std::string> matching_names_any_order(const std::string& pattern);

// While one lives, the names a directory lists are read once and kept for
// the searches that follow, instead of being read again for each of them:
// a run looks for every segment's files in the same few directories. On
// Linux each change the program makes itself is followed in what is kept (a
// file created, removed or renamed, a directory made, in the listings of
// the directories it touches), and an archiver started or a directory
// removed drops all of it; on Windows every change drops all of it. So a
// search never misses what the run itself did; what another program
// changes meanwhile is seen once what is kept is dropped, or by the next
// run. Only the names are kept: each match's size and date are read when
// it is returned. Searches outside its life read the directory each time.
class DirectoryListings {
 public:
  DirectoryListings();
  ~DirectoryListings();
  DirectoryListings(const DirectoryListings&) = delete;
  DirectoryListings& operator=(const DirectoryListings&) = delete;
};

// True when `name` matches `pattern`, where each '*' stands for any run of
// characters (also none) and every other character must be equal, case
// counting.
bool wildcard_match(const std::string& pattern, const std::string& name);
// The same with the letters a to z and A to Z taken as equal; every other
// byte must be equal as it is.
bool wildcard_match_any_case(const std::string& pattern, const std::string& name);
// `c` with the letters a to z made A to Z, every other byte as it is.
char fold_case(char c);
// True when `a` and `b` are equal with the letters a to z taken as A to Z;
// every other byte must be equal as it is.
bool same_name_any_case(std::string_view a, std::string_view b);

// ---- Paths and texts -------------------------------------------------------

// Splits `path` into drive ("C:" on Windows, always empty on Linux),
// directory (up to and including the last separator), name and extension
// (the last '.' of the last component and what follows it).
void _splitpath(const std::string& path, std::string* drive, std::string* dir, std::string* name,
                std::string* ext);
// Joins directory, name and extension; a separator is added after a
// directory that lacks one and a '.' before an extension that lacks one.
void _makepath(std::string* path, const std::string& drive, const std::string& dir,
               const std::string& name, const std::string& ext);

// The decimal digits of `value` for radix 10; an empty text for any other
// radix.
std::string itoa(int value, int radix);
// Upper-cases the letters a..z of `text` in place and returns it.
std::string& strupr(std::string& text);
// `text` with the platform's line ends of a text file (kTextCrLf): on
// Windows every LF that no CR stands before becomes CR LF; on Linux the
// text as it is. For the text files written in binary mode (whole under a
// temporary name, or copied line by line), which the system does not
// convert.
std::string text_line_ends(std::string_view text);

// ---- Further file-system services ------------------------------------------

// Creates a directory with permissions owner all, group read and search,
// others none. Returns 0, or the system's error number.
int make_directory(const std::string& dir);
// The current directory with a trailing separator.
std::string current_directory();
// True when `name` is a directory (a link to one counts).
bool is_directory(const std::string& name);
// True when something of the name `name` exists (a dangling link counts).
bool path_exists(const std::string& name);
// True when `a` and `b` both exist and are one and the same file or
// directory, however each is written (links followed, so an alias counts:
// the same device and file number). False when either cannot be looked up.
bool same_file(const std::string& a, const std::string& b);
// True when `name` is a regular file itself (a symbolic link is never
// followed, so a link to a file is not one).
bool is_regular_file_nofollow(const std::string& name);
// Renames `from` to `to`, replacing an existing `to`. Returns 0, or the
// system's error number (EXDEV when the two are on different file systems).
int replace_file(const std::string& from, const std::string& to);
// Writes what the system still holds of `name` to the disk and waits for it,
// so a file renamed into place afterwards survives a power loss whole.
// Returns 0, or the system's error number.
int sync_file(const std::string& name);
// Sets the modification time of `name` to `mtime` (seconds since 1970).
// Returns 0, or the system's error number.
int set_file_mtime(const std::string& name, std::time_t mtime);
// The modification time of `name`, or -1 when it cannot be read.
std::time_t get_file_mtime(const std::string& name);

// ---- Private unpacking directories -----------------------------------------

// True when `name` is a directory itself (a symbolic link is never followed).
bool is_directory_nofollow(const std::string& name);
// Removes the directory `dir` with everything in it, whatever an archiver
// made there: a symbolic link is removed, never followed, and a directory
// without permissions is opened up first. Returns 0, or the system's error
// number of the first entry that could not be removed (the rest is still
// tried).
int remove_tree(const std::string& dir);

// ---- Run lock and moves that never replace ---------------------------------

// What lock_run returns when another process holds the lock.
constexpr int kLockBusy = -1;
// Takes the exclusive lock of the file `name` (created when missing) and
// holds it until unlock_run or the end of the process; the system releases
// it when the process dies, however it dies. Returns 0, kLockBusy when
// another process holds it, or the system's error number when the file
// cannot be created or locked. A symbolic link (a reparse point on
// Windows) of that name is never followed, so its target is not created;
// it, a directory, a FIFO or anything else that is not a regular file is
// refused with an error number.
int lock_run(const std::string& name);
// Releases the lock lock_run took; nothing when none is held. The lock file
// stays.
void unlock_run();
// Moves `from` to the new name `to` in one step, never replacing a file
// that is there. Returns 0, EEXIST when `to` exists (`from` is kept), or
// the system's error number.
int move_noreplace(const std::string& from, const std::string& to);
// Gives the file `from` the second name `to`, never replacing a file that
// is there: both names are then one file, whose bytes change for both. 0,
// EEXIST when `to` exists, or the system's error number (ENOTSUP where the
// system or its file system keeps no second names).
int link_file(const std::string& from, const std::string& to);
// The number of names the file `name` has, 0 when it cannot be read.
int link_count(const std::string& name);

// ---- Console ---------------------------------------------------------------

// Gives standard output a buffer of 64 KiB when it is not a terminal (a
// file or a pipe, as under a scheduler), so the thousands of lines a zone's
// test run prints go out in a few writes; a terminal keeps the system's
// buffering, so a person watching sees each line as it comes. Call it
// before anything is printed.
void buffer_console_output();

// ---- Signals ---------------------------------------------------------------

// Installs `handler` for every signal whose default action ends the program
// (hang-up, interrupt, quit, termination, a broken pipe and the like), so
// that it can save what must not be lost; it ends with end_by_signal.
void on_ending_signals(void (*handler)(int));
// Puts the default action of `sig` back and raises it: the program ends as
// the signal would have ended it without a handler.
[[noreturn]] void end_by_signal(int sig);

// ---- External programs -----------------------------------------------------

// Starts argv[0] (found through PATH) with the argument vector `argv`, no
// shell involved, and waits for it. Returns the wait status: 0 success, an
// exit code e gives e * 256. Returns -1 with the system's error number in
// *start_error (ENOENT when the program is not found) when it cannot be
// started or waited for; *start_error is 0 otherwise. On Windows the
// program is started directly with a command line that the C run time
// splits back into exactly `argv`; a batch file (.bat, .cmd), which the
// command interpreter would read, and the interpreter itself (cmd.exe,
// command.com) are refused as not found, and an exit
// code e is reported as e * 256 too (codes above 255 as 255 * 256).
int spawn_wait(const std::vector<std::string>& argv, int* start_error);
