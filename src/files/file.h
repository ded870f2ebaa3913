// The file operations every pass shares: copy, move, delete, clean-up of old
// issues, comparison of two issues, sizes, the end-of-file mark and the file
// date services.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/tempfiles.h"

// Copies `source` over `dest`. The bytes go to a temporary file in dest's
// directory that replaces dest only when complete, so a failed copy leaves
// the old dest. Returns 0 done, 1 failed (also when source cannot be opened).
// No memory for the copy buffer ends the run with 254.
short copyfile(const std::string& source, const std::string& dest);

// What copyfile gives, for a `source` that is never changed where it lies
// (it is only ever replaced under its name): where the system allows it,
// `dest` becomes a second name of the same file instead of a copy of its
// bytes, put in place by one rename through a temporary name beside it;
// otherwise (no second names there, another file system) the copy is made.
// Returns 0 done, 1 failed.
short link_or_copy(const std::string& source, const std::string& dest);

// Moves `source` into the directory `dest` (ends with the separator; a name
// part of it is ignored) under its own name, keeping its modification time;
// an empty `dest` only deletes `source`. The source goes only once the
// target is complete. Returns 0 moved (or deleted), 1 not (source kept).
short movefile(const std::string& source, const std::string& dest);

// The same, the file ending in `dest` under the name `name` instead of its
// own (a received file filed under the configured spelling): only that
// name in `dest` is replaced, nothing where the source lies, and the source
// goes only once the target is complete. Returns 0 moved (or deleted), 1
// not (source kept).
short movefile_as(const std::string& source, const std::string& dest, const std::string& name);

// movefile for a `source` the caller has just opened for reading (as
// file_state does): the same move, without opening it once more to see that
// it can be read.
short move_readable_file(const std::string& source, const std::string& dest);
// movefile_as for such a `source`.
short move_readable_file_as(const std::string& source, const std::string& dest,
                            const std::string& name);

// Removes `name` if it exists, then a file "NULL" in the current directory.
void deletefile(const std::string& name);

// The pattern of the temporary names ("tolvNNNN.cpy") copyfile and movefile
// write beside the target until the copy is complete.
constexpr const char* kCopyTempPattern = "tolv*.cpy";
// Everywhere copies are made to.
constexpr TempFile kCopyTempFiles[] = {
    {TempPlace::kWorkDir, kCopyTempPattern},  {TempPlace::kOutFileDir, kCopyTempPattern},
    {TempPlace::kMaster, kCopyTempPattern},   {TempPlace::kUpdate, kCopyTempPattern},
    {TempPlace::kBadFiles, kCopyTempPattern}, {TempPlace::kMessages, kCopyTempPattern},
};

// Removes every regular file in the directory `dir` (ending with the
// separator; empty for the current directory) whose name matches `pattern`
// ('*' for any run of characters). Links and directories are left.
void delete_matching(const std::string& dir, const std::string& pattern);

// How far a file's stamp may lie after the run's clock before the file
// counts as written after it: two hours. Every file a run keeps is stamped
// by the clock of the run that wrote it, so a stamp after the clock says the
// clock has gone back. Clocks are put right by minutes (a time server's
// step, a file server whose clock runs a little ahead), and a FAT disk keeps
// local times that move by an hour when summer time begins or ends; none of
// that may stop a normal week. A clock put back further than that, a day or
// a week, is the fault this guards against.
constexpr long kClockMarginSeconds = 2L * 60 * 60;

// True when the modification time of `name` lies more than
// kClockMarginSeconds after the clock.
bool stamped_after_clock(const std::string& name);

// The clock as "MM/DD/YYYY @ HH:MM:SS", the form file stamps are shown in.
std::string clock_text();

// The files of the name of this week's issue `name` (or of its stem ending
// in '.') that show the clock is behind and that no run may delete or
// overwrite: its numbered issues newer than this week's (days_after_this_week
// above 0) and, with `cleaning`, every other file clean_dir would delete
// that is stamped after the clock. Full paths, sorted; empty when `name` has
// no extension.
std::vector<std::string> ahead_of_clock(const std::string& name, bool cleaning);

// The path of the latest numbered issue of `name`'s stem (`name` being this
// week's issue) that is older than this week's, judged by the numbers
// (days_after_this_week below 0); empty when there is none.
std::string issue_before_this_week(const std::string& name);

// Deletes from the directory of `name` (this week's issue, or its stem
// ending in '.') every file of that name except this week's and last week's
// numbered issues and this week's lettered files, and except the files
// ahead_of_clock(name, true) lists: each of those stays and is logged
// "<path> is newer than the clock <clock> - not deleted" (level 0). Nothing
// when `name` has no extension.
void clean_dir(const std::string& name);

// 0 when both files are equal from their second line on, 1 when they differ
// or either cannot be opened.
short filecomp(const std::string& first, const std::string& second);

// The size in bytes of the open stream, which is left at its start.
long filesize(std::FILE* stream);

// 0 when `name` can be opened for reading, 1 when not.
short is_file_there(const std::string& name);

// Whether `name` can be read: kReadable when it can be opened for reading,
// kMissing when there is no such file, kUnreadable when it is there but
// cannot be opened (an I/O error, no permission), which a caller must not
// take for "not there".
enum class FileState { kReadable, kMissing, kUnreadable };
FileState file_state(const std::string& name);

// The size in bytes of `name`, 0 when it cannot be opened.
long calc_eof(const std::string& name);
// The same, but -1 when it cannot be opened: a reader that stops at the
// size must not take an unreadable file for an empty one.
long readable_size(const std::string& name);

// Appends the byte 0x1A to `name` if it can be opened for update. Returns 0,
// 1 when it could not be opened or written.
short add_eof(const std::string& name);

// Sets the modification time of `name` to the current date and time (two-
// second steps). Returns 0, or 1 after logging "Unable to set file time
// stamp" when it cannot be opened for writing or its time cannot be set.
short touch_file_date(const std::string& name);

// Sets `*date_stamp` to the modification stamp of `name` as
// "MM/DD/YYYY @ HH:MM:SS", or empty when it cannot be opened for writing.
void get_file_date(const std::string& name, std::string* date_stamp);
// The same, returning false when the stamp stays empty for another reason
// than that the file may not be written (an I/O error): a report must not
// print that as the file's stamp.
bool read_file_date(const std::string& name, std::string* date_stamp);

// The age of `name` in whole days, 0 to 365; 365 when it cannot be opened,
// is dated in the future or more than a year back.
short file_age(const std::string& name);
