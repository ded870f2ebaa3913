#include <cerrno>
#include <cstdarg>
#include <vector>

#include "core/records.h"
#include "core/runend.h"
#include "core/textstr.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

std::FILE* LogFile = nullptr;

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

// "DD-Mon-YYYY HH:MM:SS" of now, as every stamped line carries it.
std::string stamp(int level) {
  dosdate_t d;
  dostime_t t;
  _dos_getdate(&d);
  _dos_gettime(&t);
  return strfmt("%c %.2d-%s-%.2d %.2d:%.2d:%.2d - ", denote[level > 5 ? 5 : level], d.day,
                Months[d.month <= 12 ? d.month : 0].Single, static_cast<int>(d.year), t.hour,
                t.minute, t.second);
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

void to_log(const std::string& s) {
  if (LogFile == nullptr) {
    return;
  }
  errno = 0;
  bool written = std::fputs(s.c_str(), LogFile) != EOF;
  if (std::fflush(LogFile) != 0 || !written) {
    int err = errno;
    std::FILE* f = LogFile;
    LogFile = nullptr;
    std::fclose(f);
    log_write_failed(err);
  }
}

}  // namespace

std::string strfmt(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
    out.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

short openlog() {
  LogFile = open_file("tolvar.log", "a");
  if (LogFile == nullptr) {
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
  if (LogFile == nullptr) {
    return;
  }
  std::FILE* f = LogFile;
  LogFile = nullptr;
  errno = 0;
  // Every line was flushed when written; a close that still fails may have
  // lost some of them all the same.
  if (std::fclose(f) != 0) {
    log_write_failed(errno);
  }
}

void logwrite(int message, int indicator) {
  if (message < 0 || message >= LOGMSGS_END) {
    return;
  }
  const LOGMSGS& row = LogMsgs[message];
  if (row.loglevel > cfg.loglvl) {
    return;
  }
  std::string head = stamp(row.loglevel);
  if (message == SYS_START) {
    to_log("\n");
  }
  switch (row.Type) {
    case 0:
      if (indicator > 0) {
        to_log(head + strfmt("%-45.45s Line #%d\n", row.String, indicator));
        std::printf("%-45.45s Line #%d\n", row.String, indicator);
      } else {
        to_log(head + strfmt("%-45.45s\n", row.String));
        std::printf("%-45.45s \n", row.String);
      }
      std::fflush(stdout);
      break;
    case 1:
      to_log(head + strfmt("%-45.45s\n", row.String));
      break;
    case 2:
      to_log(head + strfmt("%-18.18s", row.String));
      break;
    default:
      break;
  }
}

void logtext(std::string_view string, int indicator, int dateon) {
  if (indicator > cfg.loglvl || indicator > 5) {
    return;
  }
  std::string text(string);
  if (dateon == 1) {
    to_log(stamp(indicator < 0 ? 0 : indicator) + text + "\n");
  } else {
    to_log(text + "\n");
  }
  if (indicator == 0) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
}
