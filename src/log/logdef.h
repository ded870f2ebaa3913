// The run log "tolvar.log": message ids, the message table and the two
// writers every module reports through.
//
// Line formats (date as 05-Mar-2024, time as 09:03:07):
//   "<mark> DD-Mon-YYYY HH:MM:SS - <text>"
// where the mark is "!*+:#" indexed by level 0..4 and a space from 5 on.
// Level 0 lines are always written and also shown on the console; lines of a
// level above loglvl are dropped.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/doslinux.h"

// One row of the message table.
struct LOGMSGS {
  const char* String;
  short loglevel;  // 0..5
  short Type;      // 0 error (log and console), 1 system event, 2 head of an info line
};

enum logtxt {
  CF_MAKE, CF_NAME, CF_PUBLISH, CF_PROCESS, CF_MERGE, CF_PRIVATE, CF_MINPHONE, CF_BAUDRATE,
  CF_MASTER, CF_UPLOADS, CF_MAILFILES, CF_UPDATE, CF_BADFILES, CF_OUTFILE, CF_OUTPATH,
  CF_THRESHOLD, CF_ARC, CF_OUTDIFF, CF_CLEANUP, CF_NETADDRESS, CF_MESSAGES, CF_SUBMIT,
  CF_NOTIFY, CF_COPYRIGHT, CF_PROLOG, CF_EPILOG, CF_COMMENTS, CF_DATA, CF_FILES, CF_FLAGS,
  CF_PVTLEVEL,
  CFE_ABORT, CFE_MAKE, CFE_NAME, CFE_PUBLISH, CFE_PROCESS, CFE_MERGE, CFE_PRIVATE,
  CFE_MINPHONE, CFE_BAUDRATE, CFE_MASTER, CFE_UPLOADS, CFE_MAILFILES, CFE_UPDATE,
  CFE_BADFILES, CFE_OUTFILE, CFE_OUTPATH, CFE_THRESHOLD, CFE_ARC, CFE_OUTDIFF, CFE_CLEANUP,
  CFE_NETADDRESS, CFE_NETADDRESS_INV, CFE_MESSAGES, CFE_SUBMIT, CFE_NOTIFY, CFE_COPYRIGHT,
  CFE_PROLOG, CFE_EPILOG, CFE_COMMENTS, CFE_DATA, CFE_DATA_COM, CFE_FILES, CFE_FILES_STYPE,
  CFE_FILES_NAME, CFE_LOGLEVEL, CFE_COMPRESS, CFE_PVTLEVEL, CFE_ERR_BAD,
  SYS_START, SYS_STOP, SYS_CF_PROC, SYS_COMMAND, SYS_COMMAND_ABORT, CFE_MAXAGE, CFE_MAXFILES,
  LOGMSGS_END
};

// 76 messages and the end row (Type 99 level, null text).
extern const LOGMSGS LogMsgs[];

// The log is written through a buffer of this size and flushed by
// logflush() at the points a crash must not reach past: before an archiver
// starts, after each segment, at every end of the run. A full buffer is
// flushed when the next line comes. The console lines logged with it are
// flushed at the same points, so an archiver's own output still comes
// after them.
constexpr size_t kLogBuffer = 64 * 1024;

// "  DD-Mon-YYYY HH:MM:SS - " of the second `clock_seconds` last gave, the
// level's mark still to be put in front, formatted only when that second
// changes.
struct LogStamp {
  bool valid = false;
  std::time_t second = 0;
  char text[32] = {};
  size_t size = 0;
};

// A point in the lines held back (hold_log_lines): how many bytes of the
// log and of the console had been held by then.
struct LogMark {
  size_t log = 0;
  size_t console = 0;
};

// The run log's process-wide state.
struct RunLog {
  // The open run log; null while none is open.
  std::FILE* LogFile = nullptr;
  // The stream's buffer, given to it outright: asked only for a size, the C
  // library keeps its default of one disk block.
  char log_buffer[kLogBuffer];
  // Set while a line is being added to the buffer: a signal that arrives
  // then leaves the flush to the line's end, where the buffer is whole.
  volatile std::sig_atomic_t in_log_write = 0;
  volatile std::sig_atomic_t pending_signal = 0;
  LogStamp stamp_cache;
  // The line being built; kept so that its storage is reused.
  std::string line;
  // While set, the log's and the console's lines are held here, and
  // `released` tells how much of them has been written.
  bool holding = false;
  std::string held_log;
  std::string held_console;
  LogMark released;
};

// The one run log of the process.
extern RunLog runlog;

// Opens "tolvar.log" in the current directory for appending. Returns 0, or
// 254 after logging why it could not be opened.
short openlog();
// Closes the run log (nothing when none is open).
void closelog();
// Puts the log back to its program-start state: one still open is closed
// without a word (what it buffers is written by the close).
void reset_log();
// Writes every line logged so far to the file, and what the console holds
// to standard output. Lines are buffered in between: call it before a step
// a crash could end (an archiver start, the next segment) and at every end
// of the run. A failed write is a critical stop, as below.
void logflush();
// Makes a signal that ends the program write the log's buffered lines to the
// file first; the signal then ends the program as before. For the program's
// run only: tests that drive pieces of it in-process leave signals alone.
void log_on_ending_signals();
// Writes the row `message` of LogMsgs; `indicator` is a control-file line
// number, 0 or less for none.
void logwrite(int message, int indicator);
// Writes `string` at level `indicator`; `dateon` 1 for a full stamped line,
// anything else for the bare text.
void logtext(std::string_view string, int indicator, int dateon);

// Holding lines back, for a step whose lines stand only once a later test
// has passed. From hold_log_lines on, what logwrite and logtext would write
// to the log and the console is held in memory, each line as it would have
// been written (its stamp that of the moment it was logged).
void hold_log_lines();
// The point the held lines have reached.
LogMark held_log_mark();
// Lines logged from now on are written at once again; the lines held so
// far stay held, to be released or dropped.
void stop_holding_log_lines();
// Writes the held lines up to `upto` (a mark taken since hold_log_lines)
// that are not written yet, the log's and the console's, as they would
// have been written then. Call it once the holding has stopped. A failed
// log write is a critical stop, as above.
void release_held_lines(LogMark upto);
// Writes every held line not written yet and forgets them.
void release_all_held_lines();
// Forgets the held lines not written yet and stops holding.
void drop_held_lines();
// A line that cannot be written (found when the buffer is flushed), or a
// close that fails, ends the run at once
// with a critical stop (254): the console gets "Critial Error - Can not
// write tolvar.log <reason>" and the ERRORLEVEL line; the log is closed.

// printf into a std::string; the format is part of the output.
std::string strfmt(const char* fmt, ...) __attribute__((format(TOLVAR_PRINTF, 1, 2)));
