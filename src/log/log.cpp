#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <ctime>
#include <vector>

#include "core/records.h"
#include "core/runend.h"
#include "core/textstr.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

RunLog runlog;

const LOGMSGS LogMsgs[] = {
    {"INFO MAKE  ", 5, 2},
    {"INFO NAME  ", 5, 2},
    {"INFO PUBLISH  ", 5, 2},
    {"INFO PROCESS  ", 5, 2},
    {"INFO MERGE  ", 5, 2},
    {"INFO PRIVATE  ", 5, 2},
    {"INFO MINPHONE  ", 5, 2},
    {"INFO BAUDRATE  ", 5, 2},
    {"INFO MASTER  ", 5, 2},
    {"INFO UPLOADS  ", 5, 2},
    {"INFO MAILFILES  ", 5, 2},
    {"INFO UPDATE  ", 5, 2},
    {"INFO BADFILES  ", 5, 2},
    {"INFO OUTFILE  ", 5, 2},
    {"INFO OUTPATH  ", 5, 2},
    {"INFO THRESHOLD  ", 5, 2},
    {"INFO ARC  ", 5, 2},
    {"INFO OUTDIFF  ", 5, 2},
    {"INFO CLEANUP  ", 5, 2},
    {"INFO NETADDRESS  ", 5, 2},
    {"INFO MESSAGES  ", 5, 2},
    {"INFO SUBMIT  ", 5, 2},
    {"INFO NOTIFY  ", 5, 2},
    {"INFO COPYRIGHT  ", 5, 2},
    {"INFO PROLOG  ", 5, 2},
    {"INFO EPILOG  ", 5, 2},
    {"INFO COMMENTS  ", 5, 2},
    {"INFO DATA  ", 5, 2},
    {"INFO FILES  ", 5, 2},
    {"INFO FLAGS  ", 5, 2},
    {"INFO PVTlevel  ", 5, 2},
    {"ABORT -- Errors in configuration file", 0, 0},
    {"MAKE control statement error ", 0, 0},
    {"NAME control statement error ", 0, 0},
    {"PUBLISH control statement error ", 0, 0},
    {"PROCESS control statement error ", 0, 0},
    {"MERGE control statement error ", 0, 0},
    {"PRIVATE control statement error ", 0, 0},
    {"MINPHONE control statement error ", 0, 0},
    {"BAUDRATE control statement error ", 0, 0},
    {"MASTER control statement error ", 0, 0},
    {"UPLOADS control statement error ", 0, 0},
    {"MAILFILES control statement error ", 0, 0},
    {"UPDATE control statement error ", 0, 0},
    {"BADFILES control statement error ", 0, 0},
    {"OUTFILE control statement error ", 0, 0},
    {"OUTPATH control statement error ", 0, 0},
    {"THRESHOLD control statement error ", 0, 0},
    {"ARC control statement error ", 0, 0},
    {"OUTDIFF control statement error ", 0, 0},
    {"CLEANUP control statement error ", 0, 0},
    {"NETADDRESS control statement error ", 0, 0},
    {"NETADDRESS Invalid net address ", 0, 0},
    {"MESSAGES control statement error ", 0, 0},
    {"SUBMIT control statement error ", 0, 0},
    {"NOTIFY control statement error ", 0, 0},
    {"COPYRIGHT control statement error ", 0, 0},
    {"PROLOG control statement error ", 0, 0},
    {"EPILOG control statement error ", 0, 0},
    {"COMMENTS control statement error ", 0, 0},
    {"DATA control statement error ", 0, 0},
    {"DATA Comment Line Ignored ", 5, 2},
    {"FILES control statement error ", 0, 0},
    {"FILES error invalid segment type ", 0, 0},
    {"FILES error invalid file name ", 0, 0},
    {"Loglevel Control Line error ", 0, 0},
    {"Compress Control Line error ", 0, 0},
    {"PVTlevel Control Line error ", 0, 0},
    {"Unknown control statement ", 0, 0},
    {"SYSTEM Start-up", 0, 1},
    {"SYSTEM Finish ", 0, 1},
    {"SYSTEM Control File Processing ", 4, 1},
    {"SYSTEM Command Line ", 5, 1},
    {"ABORT -- Errors in Command line", 0, 0},
    {"MAXAGE control statement error", 0, 0},
    {"Error - Max submission FILES reached.", 0, 0},
    {nullptr, 99, 0},
};

static_assert(sizeof(LogMsgs) / sizeof(LogMsgs[0]) == 77, "76 messages and the end row");

namespace {

// The level marks; level 5 and above is a space.
const char denote[] = "!*+:#        ";

// "M DD-Mon-YYYY HH:MM:SS - " of now, M the level's mark, as every stamped
// line begins, appended to `out`. The clock is read once for the line, and a
// new second's stamp is formatted from that same reading: the date and the
// time of a stamp always belong to one second. (The reading is the system's
// coarse seconds clock, no system call; skipping it for some lines would
// let a line that comes after a second ends carry the second before.)
void append_stamp(std::string* out, int level) {
  std::time_t now = clock_seconds();
  if (!runlog.stamp_cache.valid || runlog.stamp_cache.second != now) {
    dosdate_t d;
    dostime_t t;
    local_date_time(now, &d, &t);
    int n = std::snprintf(runlog.stamp_cache.text, sizeof runlog.stamp_cache.text,
                          "  %.2d-%s-%.2d %.2d:%.2d:%.2d - ", d.day,
                          Months[d.month <= 12 ? d.month : 0].Single, static_cast<int>(d.year),
                          t.hour, t.minute, t.second);
    runlog.stamp_cache.size =
        n > 0 ? std::min(static_cast<size_t>(n), sizeof runlog.stamp_cache.text - 1) : 0;
    runlog.stamp_cache.second = now;
    runlog.stamp_cache.valid = true;
  }
  char mark = denote[level > 5 ? 5 : level];
  if (runlog.stamp_cache.size == 0) {
    out->push_back(mark);  // no date could be formatted
    out->append("  - ");
    return;
  }
  size_t at = out->size();
  out->append(runlog.stamp_cache.text, runlog.stamp_cache.size);
  (*out)[at] = mark;
}

// A run whose log cannot be written stops at once: what it did from here on
// would be on record nowhere. The console gets why, and the stop line.
[[noreturn]] void log_write_failed(int err) {
  int e = errno_index(err);
  std::string why = e <= 39 ? strfmt("Critial Error - Can not write tolvar.log <%s>", errno_text(e))
                            : strfmt("Critial Error - Can not write tolvar.log %s", errno_text(e));
  std::printf("%s\n", why.c_str());
  critical_stop(254);
}

[[noreturn]] void drop_log(int err) {
  std::FILE* f = runlog.LogFile;
  runlog.LogFile = nullptr;
  std::fclose(f);
  log_write_failed(err);
}

// A signal that ends the run: what the log holds goes to the file first,
// then the signal ends the program as it would have without this handler.
void end_signal_handler(int sig) {
  if (runlog.in_log_write != 0) {
    runlog.pending_signal = sig;
    return;
  }
  if (runlog.LogFile != nullptr) {
    std::fflush(runlog.LogFile);
  }
  std::fflush(stdout);
  end_by_signal(sig);
}

// A text ends at its first NUL byte, as a C string does.
std::string_view c_text(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

// Runs `step` on the log stream with an ending signal held off until it is
// done. Returns what `step` returned.
template <typename Step>
bool guarded(Step step) {
  runlog.in_log_write = 1;
  bool ok = step();
  runlog.in_log_write = 0;
  if (runlog.pending_signal != 0) {
    end_signal_handler(runlog.pending_signal);
  }
  return ok;
}

// Writes `s` to the log file as it stands.
void write_log(std::string_view s) {
  errno = 0;
  int err = 0;
  if (!guarded([&] {
        bool ok = std::fwrite(s.data(), 1, s.size(), runlog.LogFile) == s.size();
        err = errno;
        return ok;
      })) {
    drop_log(err);
  }
}

void to_log(std::string_view s) {
  if (runlog.LogFile == nullptr) {
    return;
  }
  s = c_text(s);
  if (runlog.holding) {
    runlog.held_log.append(s);
    return;
  }
  write_log(s);
}

// Writes `s` to the console, or holds it back with the log's lines.
void to_console(std::string_view s) {
  if (runlog.holding) {
    runlog.held_console.append(s);
    return;
  }
  std::fwrite(s.data(), 1, s.size(), stdout);
}

// The line being built; kept so that its storage is reused.
std::string& line_buffer() {
  runlog.line.clear();
  return runlog.line;
}

}  // namespace

std::string strfmt(const char* fmt, ...) {
  // Most texts fit the stack buffer and are formatted once; a longer one is
  // formatted again at its full size.
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
    out.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

short openlog() {
  runlog.stamp_cache = LogStamp{};  // the time zone may have changed since
  runlog.LogFile = open_file("tolvar.log", "a");
  if (runlog.LogFile != nullptr) {
    std::setvbuf(runlog.LogFile, runlog.log_buffer, _IOFBF, sizeof runlog.log_buffer);
  }
  if (runlog.LogFile == nullptr) {
    // errno_text gives "<???>" past 39, brackets included.
    int e = errno_index(errno);
    logtext(e <= 39 ? strfmt("Critial Error - Can not open tolvar.log <%s>", errno_text(e))
                    : strfmt("Critial Error - Can not open tolvar.log %s", errno_text(e)),
            0, 1);
    return 254;
  }
  return 0;
}

void closelog() {
  if (runlog.LogFile == nullptr) {
    return;
  }
  // The close writes what the buffer still holds; when it fails, some lines
  // are lost.
  int err = 0;
  if (!guarded([&] {
        std::FILE* f = runlog.LogFile;
        runlog.LogFile = nullptr;
        errno = 0;
        bool ok = std::fclose(f) == 0;
        err = errno;
        return ok;
      })) {
    log_write_failed(err);
  }
}

void logflush() {
  std::fflush(stdout);
  if (runlog.LogFile == nullptr) {
    return;
  }
  errno = 0;
  int err = 0;
  if (!guarded([&] {
        bool ok = std::fflush(runlog.LogFile) == 0;
        err = errno;
        return ok;
      })) {
    drop_log(err);
  }
}

void reset_log() {
  if (runlog.LogFile != nullptr) {
    std::fclose(runlog.LogFile);
  }
  runlog.LogFile = nullptr;
  runlog.in_log_write = 0;
  runlog.pending_signal = 0;
  runlog.stamp_cache = LogStamp{};
  runlog.line.clear();
  drop_held_lines();
}

void log_on_ending_signals() {
  on_ending_signals(end_signal_handler);
}

void logwrite(int message, int indicator) {
  if (message < 0 || message >= LOGMSGS_END) {
    return;
  }
  const LOGMSGS& row = LogMsgs[message];
  if (row.loglevel > cfg.loglvl) {
    return;
  }
  if (message == SYS_START) {
    to_log("\n");
  }
  std::string& line = line_buffer();
  append_stamp(&line, row.loglevel);
  switch (row.Type) {
    case 0:
      if (indicator > 0) {
        std::string text = strfmt("%-45.45s Line #%d\n", row.String, indicator);
        line += text;
        to_log(line);
        to_console(text);
      } else {
        line += strfmt("%-45.45s\n", row.String);
        to_log(line);
        to_console(strfmt("%-45.45s \n", row.String));
      }
      break;
    case 1:
      line += strfmt("%-45.45s\n", row.String);
      to_log(line);
      break;
    case 2:
      line += strfmt("%-18.18s", row.String);
      to_log(line);
      break;
    default:
      break;
  }
}

void logtext(std::string_view string, int indicator, int dateon) {
  if (indicator > cfg.loglvl || indicator > 5) {
    return;
  }
  // The text ends at its first NUL, and so does the log line, whose line
  // end then goes too (the stamp holds none); the console gets the line end
  // all the same.
  std::string_view text = c_text(string);
  bool whole = text.size() == string.size();
  // The console's line, when the log line just written ends in it.
  std::string_view console_line;
  if (runlog.LogFile != nullptr) {
    // Held lines are put together where they are held, without a copy.
    std::string& line = runlog.holding ? runlog.held_log : line_buffer();
    if (dateon == 1) {
      append_stamp(&line, indicator < 0 ? 0 : indicator);
    }
    size_t text_at = line.size();
    line.append(text);
    if (whole) {
      line.push_back('\n');
    }
    if (!runlog.holding) {
      write_log(line);
      if (whole) {
        console_line = std::string_view(line).substr(text_at);
      }
    }
  }
  if (indicator != 0) {
    return;
  }
  // While lines are held there is no console line: to_console holds both
  // pieces.
  if (!console_line.empty()) {
    to_console(console_line);
  } else {
    to_console(text);
    to_console("\n");
  }
}

void hold_log_lines() {
  runlog.holding = true;
  runlog.held_log.clear();
  runlog.held_console.clear();
  runlog.released = LogMark{};
}

LogMark held_log_mark() {
  return LogMark{runlog.held_log.size(), runlog.held_console.size()};
}

void stop_holding_log_lines() {
  runlog.holding = false;
}

void release_held_lines(LogMark upto) {
  LogMark& done = runlog.released;
  if (upto.log > done.log && runlog.LogFile != nullptr) {
    write_log(std::string_view(runlog.held_log).substr(done.log, upto.log - done.log));
  }
  if (upto.console > done.console) {
    std::fwrite(runlog.held_console.data() + done.console, 1, upto.console - done.console, stdout);
  }
  done.log = std::max(done.log, upto.log);
  done.console = std::max(done.console, upto.console);
}

void release_all_held_lines() {
  release_held_lines(held_log_mark());
  drop_held_lines();
}

void drop_held_lines() {
  runlog.holding = false;
  runlog.held_log.clear();
  runlog.held_console.clear();
  runlog.released = LogMark{};
}
