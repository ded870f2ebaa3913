// Running a program as a child process of the benchmark and measuring it.
//
// POSIX only: the child is started with fork and exec and reaped with
// wait4, which gives its user and system time and its peak resident size.
#pragma once

#include <string>
#include <vector>

// What one finished child cost and how it ended.
struct ChildRun {
  double wall_ms = 0;   // from just before the fork to the return of wait4
  double user_ms = 0;   // ru_utime
  double sys_ms = 0;    // ru_stime
  long maxrss_kib = 0;  // ru_maxrss: the peak resident size, in KiB
  int status = -1;      // the exit status, or 128 + the signal that ended it
};

// The full path of `program` found through PATH, or empty when there is
// none (a name holding '/' is taken as it is when it is executable).
std::string find_program(const std::string& program);

// Runs `argv` (argv[0] a full path) in the directory `cwd`, its standard
// input from /dev/null, its standard output and error into the file
// `console` (created or truncated). A child that cannot be started ends with
// status 127 and says why in `console`. Returns false, with `*why` set, only
// when no child could be made at all.
bool run_child(const std::vector<std::string>& argv, const std::string& cwd,
               const std::string& console, ChildRun* run, std::string* why);

// Copies the directory tree `from` to `to` (which must not exist) with its
// file times kept, through `cp -a`. False, with `*why` set, on failure.
bool copy_tree(const std::string& from, const std::string& to, std::string* why);

// Writes every dirty page of the file system holding `path` to the disk
// (syncfs), so that writing back a fresh copy does not fall into the next
// timed run. False, with `*why` set, on failure.
bool sync_file_system(const std::string& path, std::string* why);
