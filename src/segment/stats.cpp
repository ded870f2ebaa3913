// The test of all segments, its notices, the statistics file and the flag
// report.
//
// The statistics file "<control file>.err" is plain text, every line ending
// in the platform's line end (LF, on Windows CR LF). Per segment it holds:
//   Processing <type> <number> last received on <date>
//   per line with problems: an empty line, "-- zone:net/node --",
//     "Warning <problems>" or "Error <problems>", the first five fields,
//     ",phone,baud,flags", then the flag report lines
//   "No Errors Detected" after an empty line, when the segment had none
//   an empty line, "--End--", an empty line
// A missing segment gets "Error Segment file not found" and the end lines, one
// that cannot be read to its end "Error Segment file can not be read".
#include "segment/stats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/textstr.h"
#include "files/atomicfile.h"
#include "files/file.h"
#include "files/filefind.h"
#include "flags/flags.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/segment.h"
#include "segment/segment_internal.h"

namespace {

// The test pass's process-wide state.
struct StatsState {
  // The statistics file being written, under a temporary name until
  // close_stat_file puts it in place of the old one.
  std::unique_ptr<AtomicFile> statptr;
  std::string statname;
  // Where logbadflags builds a report, kept from call to call: a zone's
  // test run reports thousands of lines.
  std::string flag_text;
};
StatsState stats_state;

// Drops an unfinished statistics file however the run leaves the test; the
// old one stays.
struct StatFileGuard {
  ~StatFileGuard() { stats_state.statptr.reset(); }
};

// A statistics file that cannot be written stops the test: the report
// asked for would be missing or cut.
short stat_file_failed() {
  logtext("Could not write stats file !", 0, 1);
  stats_state.statptr.reset();
  return 254;
}

bool is_yes(int sw) {
  return sw == 1 || sw == 'Y';
}

// The file tested for an entry: a new issue waiting in Update before the
// stored one in Master.
std::string segment_path(short bcnt) {
  const std::string& name = cfg.segfile[bcnt].FileName;
  if (is_data_block(bcnt)) {
    return name;
  }
  std::string path = own_issue(cfg.Update, name);
  if (is_file_there(path) != 0) {
    path = own_issue(cfg.Master, name);
  }
  return path;
}

short shown_number(short bcnt) {
  return bcnt == 0 ? cfg.MAKENUMBER : entry_number(bcnt);
}

void announce(short bcnt, const std::string& path) {
  if (bcnt == 0) {
    std::printf("Testing    %-8.8s %-5d \n", entry_type_name(0), cfg.MAKENUMBER);
    logtext(strfmt("Testing    %-8.8s %-5d ", entry_type_name(0), cfg.MAKENUMBER), 1, 1);
  } else {
    std::printf("Testing    %-8.8s %-5d -- file %s\n", entry_type_name(bcnt), shown_number(bcnt),
                path.c_str());
    logtext(strfmt("Testing    %-8.8s %-5d -- file %s", entry_type_name(bcnt), shown_number(bcnt),
                   path.c_str()),
            1, 1);
  }
  std::fflush(stdout);
}

// Sends `text` wherever this run gathers its reports.
void report_text(const std::string& text) {
  if (cfg.STATS == 'Y') {
    stat_text(text);
  }
  if (cfg.NOTIFY == 'Y') {
    netmail_text(text);
  }
}

void arrival_line(short bcnt, const std::string& path) {
  if (cfg.STATS != 'Y' && cfg.NOTIFY != 'Y') {
    return;
  }
  std::string date;
  get_file_date(path, &date);
  report_text(strfmt("Processing %-8.8s %-5d last received on %s", entry_type_name(bcnt),
                     shown_number(bcnt), date.c_str()));
}

void missing_segment(const std::string& path) {
  logtext("Error Segment file not found", 0, 1);
  logtext(path, 0, 0);
  report_text("Error Segment file not found");
  report_text("\n--End--\n");
}

// The log line of a line with problems (`warn`: warnings only).
std::string problem_log_line(short bcnt, int linecnt, bool warn) {
  if (is_data_block(bcnt)) {
    short ctl_line = data_line_number(static_cast<short>(linecnt));
    return warn ? strfmt("Warning Segment DATA in File : %-13.13s Line :%d has errors",
                         cfg.ControlFile.c_str(), ctl_line)
                : strfmt("Error   Segment DATA in File : %-13.13s Line :%d will be commented out",
                         cfg.ControlFile.c_str(), ctl_line);
  }
  const char* name = cfg.segfile[bcnt].FileName.c_str();
  return warn ? strfmt("Warning Segment File : %-13.13s Line :%d has errors", name, linecnt)
              : strfmt("Error   Segment File : %-13.13s Line :%d will be commented out", name,
                       linecnt);
}

// Reports a line with problems. Returns true for a line in error.
bool report_line(short bcnt, int linecnt, const LineCheck& r) {
  bool warn = r.warnings_only();
  std::string logline = problem_log_line(bcnt, linecnt, warn);
  const LineState& l = lstate;

  if (bcnt == 0 && cfg.NOTIFY != 'Y') {
    // The texts of the report on the coordinator's own data.
    netmail_text(logline);
    netmail_text(warn ? line_text(l.flags) : line_text(l.flags) + "\n");
    if (warn) {
      netmail_text(r.errorcomnt);
    } else if (r.flgerr == 1) {
      logbadflags(1, cfg.STATS);
    }
  }
  logtext(logline, 0, 1);
  logtext(r.errorcomnt, 2, 1);

  std::string where = strfmt("-- %d:%d/%d --", cfg.MAKEZONE, l.curhost, l.curnode);
  std::string problems = strfmt(warn ? "Warning %s" : "Error %s", r.errorcomnt.c_str());
  std::string first_fields;
  std::string last_fields;
  put_first_fields(&first_fields);
  put_last_fields(&last_fields);
  if (cfg.STATS == 'Y') {
    stat_text("\n" + where);
    stat_text(problems);
    stat_text(first_fields);
    stat_text(last_fields);
  }
  // The notice's lines about this line go into the body in one piece, each
  // ending in its CR as if added one by one.
  std::string body;
  if (cfg.NOTIFY == 'Y') {
    body = (warn ? "\r" : "\n") + where;
    for (const std::string* piece : {&problems, &first_fields, &last_fields}) {
      body += '\r';
      body += *piece;
    }
  }
  if (r.flgerr == 1) {
    logbadflags(cfg.NOTIFY, cfg.STATS, &body);
  }
  if (cfg.NOTIFY == 'Y') {
    netmail_text(body);
  }
  return !warn;
}

// The end of a segment read to its end: the report on the coordinator's own
// data, the statistics end lines and the member's notice.
void end_of_segment(short bcnt, int totalerrcnt) {
  if (bcnt == 0 && notify_active(MsgType::kReport)) {
    if (totalerrcnt == 0) {
      netmail_text("\rNo Errors Detected");
    }
    send_netmail("Local Data Segment", entry_recipient(cfg.segfile[0]), MsgType::kReport);
  }
  if (cfg.STATS == 'Y') {
    if (totalerrcnt == 0) {
      stat_text("\nNo Errors Detected");
    }
    stat_text("\n--End--\n");
  }
  if (bcnt > 0 && cfg.NOTIFY == 'Y') {
    if (totalerrcnt > 0) {
      netmail_text("\rErrors Detected");
      netmail_text("\r--End--\r");
      send_netmail("Error Notification", entry_recipient(cfg.segfile[bcnt]), MsgType::kErrorNotice);
    } else {
      netmail_text("\rNo Errors Detected");
      netmail_text("\r--End--\r");
      send_netmail("Notification", entry_recipient(cfg.segfile[bcnt]), MsgType::kReceipt);
    }
  }
}

// Tests one entry. Returns its result: 0, 1 or 2.
short test_entry(short bcnt) {
  // Whatever an earlier entry gathered and did not send goes now, so that
  // no notice carries lines about another segment.
  discard_netmail_text();
  // The report on the coordinator's own data goes out only when asked for.
  NetmailTextMuted muted(bcnt == 0 && !notify_active(MsgType::kReport));

  std::string path = segment_path(bcnt);
  announce(bcnt, path);
  arrival_line(bcnt, path);

  LineReader in(kLineLimit);
  if (!in.open(path)) {
    missing_segment(path);
    return 2;
  }

  short result = 0;
  int linecnt = 0;
  int totalerrcnt = 0;
  lstate.proc_type = 0;
  clear_nodes_list();
  while (read_node_line(in)) {
    ++linecnt;
    if (is_skipped_line(LinePass::kTestRun) || ExtractInfo() != 0) {
      continue;
    }
    LineCheck r = check_line(LinePass::kTestRun, bcnt);
    if (r.verdict != FileVerdict::kNone) {
      return 2;
    }
    totalerrcnt += r.errcnt + r.flgerr;
    if (!r.errorcomnt.empty() && report_line(bcnt, linecnt, r)) {
      result = 1;
    }
  }
  if (in.error()) {
    // A segment read only in part is not reported to its sender as checked.
    logtext("Error Segment file can not be read", 0, 1);
    logtext(path, 0, 0);
    report_text("Error Segment file can not be read");
    report_text("\n--End--\n");
    return 2;
  }
  end_of_segment(bcnt, totalerrcnt);
  return result;
}

}  // namespace

std::string stat_file_name(const std::string& control_file) {
  std::string name = control_file;
  std::string::size_type dot = extchr(name);
  if (dot != std::string::npos) {
    name.resize(dot);
  }
  return name + ".err";
}

short open_stat_file(const std::string& filename) {
  stats_state.statptr = std::make_unique<AtomicFile>();
  if (!stats_state.statptr->create_unique(filename, "tolv", ".err")) {
    stats_state.statptr.reset();
    logtext("Could not open stats file !", 1, 1);
    return 1;
  }
  stats_state.statname = filename;
  return 0;
}

void stat_text(std::string_view info) {
  if (stats_state.statptr) {
    // Written in binary mode: the line ends are made the platform's here.
    std::string line(info);
    line += '\n';
    stats_state.statptr->write(text_line_ends(line));
  }
}

short close_stat_file() {
  if (!stats_state.statptr) {
    return 0;
  }
  bool ok = stats_state.statptr->commit(stats_state.statname);
  stats_state.statptr.reset();
  return ok ? 0 : 1;
}

namespace {

// One line of the flag report: its label, the list it shows and when.
struct FlagReport {
  std::string_view label;
  const std::string FlagLists::*list;
  enum When { kAlways, kCorrecting, kAutoCorrecting } when;
};

// The labels are padded so that every ':' stands in the same column.
constexpr FlagReport kFlagReports[] = {
    {"Unknown Flags                : ", &FlagLists::badflags, FlagReport::kAlways},
    {"Warning, Case error          : ", &FlagLists::caseflags, FlagReport::kAlways},
    {"Duplicate Flags              : ", &FlagLists::dupeflags, FlagReport::kAlways},
    {"Redundant Flags              : ", &FlagLists::redunflags, FlagReport::kAlways},
    {"Change Requested (old -> new): ", &FlagLists::rplcdflags, FlagReport::kCorrecting},
    {"Replaced(Current -> Correct) : ", &FlagLists::rplcdflags, FlagReport::kAutoCorrecting},
    {"Auto Corrected Flags         : ", &FlagLists::goodflags, FlagReport::kAutoCorrecting},
    {"Suggested Flags              : ", &FlagLists::goodflags, FlagReport::kCorrecting},
};

bool is_shown(FlagReport::When when) {
  switch (when) {
    case FlagReport::kCorrecting:
      return flag_correcting_on();
    case FlagReport::kAutoCorrecting:
      return cfg.FLAGCHKAUTO == 'Y';
    default:
      return true;
  }
}

// Appends "<label><list>" to `*out`, the list (the sender's text) ending
// at a NUL, as %s reads it, and made printable. Returns where it begins.
size_t append_flag_report(std::string* out, const FlagReport& rep) {
  const std::string& list = flaglists.*rep.list;
  size_t at = out->size();
  out->append(rep.label);
  size_t from = out->size();
  out->append(list.data(), std::min(list.size(), std::strlen(list.c_str())));
  make_printable(&(*out)[0] + from, out->size() - from);
  return at;
}

}  // namespace

void logbadflags(int email, int stats, std::string* mail) {
  // Nothing is built when no report would reach the log, a notice or the
  // statistics file.
  bool logged = cfg.loglvl >= 3;
  bool mailed = is_yes(email);
  if (!logged && !mailed && stats != 'Y') {
    return;
  }
  for (const FlagReport& rep : kFlagReports) {
    if ((flaglists.*rep.list).empty() || !is_shown(rep.when)) {
      continue;
    }
    // Built where the body gathers it when there is one, and read from
    // there by the log and the statistics file.
    std::string_view text;
    if (mailed && mail != nullptr) {
      mail->push_back('\r');
      size_t at = append_flag_report(mail, rep);
      text = std::string_view(*mail).substr(at);
    } else {
      std::string& own = stats_state.flag_text;
      own.clear();
      append_flag_report(&own, rep);
      text = own;
    }
    logtext(text, 3, 1);
    if (mailed && mail == nullptr) {
      netmail_text(text);
    }
    if (stats == 'Y') {
      stat_text(text);
    }
  }
}

short test_segment() {
  StatFileGuard stat_guard;
  if (cfg.STATS == 'Y' && open_stat_file(stat_file_name(cfg.ControlFile)) != 0) {
    return 254;
  }
  FlagListsGuard flag_guard;

  short result = 0;
  for (short bcnt = 0; bcnt <= cfg.sfilecnt && bcnt < kMaxSegFiles; ++bcnt) {
    result = std::max(result, test_entry(bcnt));
    logflush();
    if (stats_state.statptr && stats_state.statptr->failed()) {
      discard_netmail_text();
      return stat_file_failed();
    }
  }
  discard_netmail_text();
  if (cfg.STATS == 'Y' && close_stat_file() != 0) {
    return stat_file_failed();
  }
  return result;
}

void reset_stats() {
  stats_state = StatsState{};
}
