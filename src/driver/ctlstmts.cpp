// The control-file statements that set plain values, and the table that
// hands each statement code to its handler.
#include "driver/ctlstmts.h"

#include <string>

#include "driver/ctlfile.h"
#include "core/records.h"
#include "core/textstr.h"
#include "files/jdate.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace ctl {

namespace {

// The longest OUTFILE and OUTDIFF name.
constexpr size_t kOutNameLen = 15;  // 14 characters

// What a text statement does when its field ends up empty.
enum class OnEmpty {
  kLogOnly,  // log the error with the line number and an empty value, go on
  kFatal,    // the abort sequence
  kAccept,   // log it as accepted all the same
};

// Stores the word `w` of a text statement: an empty word leaves the field
// as it was; then the field is logged as accepted or handled as `on_empty`.
void store_word(const std::string& w, std::string& field, size_t size, int cf, int cfe,
                OnEmpty on_empty) {
  if (!w.empty()) {
    set_text(field, w, size);
  }
  if (!field.empty() || on_empty == OnEmpty::kAccept) {
    accepted(cf, field);
    return;
  }
  if (on_empty == OnEmpty::kFatal) {
    abort_statement(cfe);
  }
  logwrite(cfe, cfg.linecnt);
  logtext("", 5, 0);
}

// The path of a directory statement: its first word, or, for a path that
// holds blanks, the text between a pair of double quotes (the quotes
// removed, everything else kept as written). Anything but blanks or control
// characters after it, a path that the line limit cut, or one that leaves
// no room in its field for the separator the checks put after it, ends the
// run with the statement's error: taking the first word alone would make
// the run work in another directory than the one meant.
std::string directory_path(const Stmt& s, int cfe) {
  if (s.cut) {
    abort_statement(cfe);
  }
  std::string_view arg = s.arg;
  std::string path;
  size_t rest = 0;
  if (!arg.empty() && arg[0] == '"') {
    size_t close = arg.find('"', 1);
    if (close == std::string_view::npos) {
      abort_statement(cfe);
    }
    path = std::string(arg.substr(1, close - 1));
    rest = close + 1;
  } else {
    path = s.word();
    rest = path.size();
  }
  for (size_t i = rest; i < arg.size(); ++i) {
    if (static_cast<unsigned char>(arg[i]) > ' ') {
      abort_statement(cfe);
    }
  }
  size_t with_sep = path.size() + (path.empty() || is_path_sep(path.back()) ? 0 : 1);
  if (with_sep > kPathLen - 1) {
    abort_statement(cfe);
  }
  return path;
}

// The common form of the statements that store their first word in a text
// field: no argument is fatal.
void text_statement(const Stmt& s, std::string& field, size_t size, int cf, int cfe,
                    OnEmpty on_empty) {
  if (!s.has_arg) {
    abort_statement(cfe);
  }
  store_word(s.word(), field, size, cf, cfe, on_empty);
}

// The same for a directory statement, with the path of directory_path.
void directory_statement(const Stmt& s, std::string& field, int cf, int cfe, OnEmpty on_empty) {
  if (!s.has_arg) {
    abort_statement(cfe);
  }
  store_word(directory_path(s, cfe), field, kPathLen, cf, cfe, on_empty);
}

void stmt_name(const Stmt& s, ReaderState&) {
  if (!s.has_arg) {
    abort_statement(CFE_NAME);
  }
  std::string w = s.word();
  if (!w.empty()) {
    set_text(cfg.NetWorkName, w, kNetWorkNameLen);
  }
  accepted(CF_NAME, cfg.NetWorkName);
}

// The WeekDays row named by the argument; the statement's error when none.
int weekday_row(const Stmt& s, int cfe) {
  if (!s.has_arg) {
    abort_statement(cfe);
  }
  int row = find_lineprm(WeekDays, s.arg);
  if (WeekDays[row].Type == 99) {
    abort_statement(cfe);
  }
  return row;
}

void stmt_publish(const Stmt& s, ReaderState&) {
  int row = weekday_row(s, CFE_PUBLISH);
  set_text(cfg.Publish_day, WeekDays[row].String, kDayNameLen);
  accepted(CF_PUBLISH, cfg.Publish_day);
}

// On the processing day a run becomes a processing run unless the test
// switch asks for a test; on other days it becomes a test run unless the
// processing switch asks for processing.
void stmt_process(const Stmt& s, ReaderState&) {
  int row = weekday_row(s, CFE_PROCESS);
  set_text(cfg.Process_day, WeekDays[row].String, kDayNameLen);
  if (is_proc_day(WeekDays[row].Type) == 0) {
    cfg.PROCESS = cfg.TEST == 'N' ? 'Y' : 'N';
  } else {
    cfg.TEST = cfg.PROCESS == 'Y' ? 'N' : 'Y';
  }
  accepted(CF_PROCESS, cfg.Process_day);
}

// A merge switch on the command line wins over the statement.
void stmt_merge(const Stmt& s, ReaderState&) {
  if (cfg.MergePath.empty()) {
    if (!s.has_arg) {
      abort_statement(CFE_MERGE);
    }
    set_text(cfg.MergePath, s.word(), kPathLen);
  }
  if (cfg.MergePath.empty()) {
    logwrite(CFE_MERGE, cfg.linecnt);
    logtext("", 5, 0);
    return;
  }
  accepted(CF_MERGE, cfg.MergePath);
}

void stmt_private(const Stmt& s, ReaderState&) {
  if (!s.has_arg) {
    abort_statement(CFE_PRIVATE);
  }
  int row = find_lineprm(PVTDisposition, s.arg);
  if (PVTDisposition[row].Type == 99) {
    abort_statement(CFE_PRIVATE);
  }
  cfg.DispPVT = static_cast<unsigned char>(PVTDisposition[row].Type);
  accepted(CF_PRIVATE, PVTDisposition[row].String);
}

void stmt_minphone(const Stmt& s, ReaderState&) {
  // An empty argument is a last line that ends in spaces.
  if (!s.has_arg || s.arg.empty()) {
    abort_statement(CFE_MINPHONE);
  }
  long value = read_number(s.arg);
  if (value > 29) {
    abort_statement(CFE_MINPHONE);
  }
  cfg.MinPhone = static_cast<short>(value);
  accepted(CF_MINPHONE, strfmt("%d", cfg.MinPhone));
}

// A second statement replaces the list: breakbaud sets every entry.
void stmt_baudrate(const Stmt& s, ReaderState&) {
  if (!s.has_arg) {
    abort_statement(CFE_BAUDRATE);
  }
  set_text(cfg.BaudRates, "," + s.word(), kBaudRatesLen);
  breakbaud();
}

void stmt_master(const Stmt& s, ReaderState&) {
  directory_statement(s, cfg.Master, CF_MASTER, CFE_MASTER, OnEmpty::kLogOnly);
}
void stmt_uploads(const Stmt& s, ReaderState&) {
  directory_statement(s, cfg.Uploads, CF_UPLOADS, CFE_UPLOADS, OnEmpty::kLogOnly);
}
void stmt_mailfiles(const Stmt& s, ReaderState&) {
  directory_statement(s, cfg.MailFiles, CF_MAILFILES, CFE_MAILFILES, OnEmpty::kFatal);
}
void stmt_update(const Stmt& s, ReaderState&) {
  directory_statement(s, cfg.Update, CF_UPDATE, CFE_UPDATE, OnEmpty::kFatal);
}
void stmt_badfiles(const Stmt& s, ReaderState&) {
  directory_statement(s, cfg.BadFiles, CF_BADFILES, CFE_BADFILES, OnEmpty::kFatal);
}
void stmt_outfile(const Stmt& s, ReaderState&) {
  text_statement(s, cfg.OutFile, kOutNameLen, CF_OUTFILE, CFE_OUTFILE, OnEmpty::kFatal);
}
void stmt_outpath(const Stmt& s, ReaderState&) {
  directory_statement(s, cfg.OutPath, CF_OUTPATH, CFE_OUTPATH, OnEmpty::kFatal);
}
void stmt_outdiff(const Stmt& s, ReaderState&) {
  text_statement(s, cfg.OutDiff, kOutNameLen, CF_OUTDIFF, CFE_OUTDIFF, OnEmpty::kAccept);
}
void stmt_messages(const Stmt& s, ReaderState&) {
  directory_statement(s, cfg.Messages, CF_MESSAGES, CFE_MESSAGES, OnEmpty::kFatal);
}

void stmt_threshold(const Stmt& s, ReaderState&) {
  if (!s.has_arg) {
    abort_statement(CFE_THRESHOLD);
  }
  cfg.threshold.arc_size = static_cast<int32_t>(read_number(s.arg));
  size_t space = s.arg.find(' ');
  cfg.threshold.diff_size = space == std::string::npos
                                ? 0
                                : static_cast<int32_t>(read_number(after_spaces(s.arg, space)));
}

void stmt_arc(const Stmt& s, ReaderState&) {
  if (!s.has_arg) {
    abort_statement(CFE_ARC);
  }
  cfg.ARC = static_cast<unsigned char>(read_number(s.arg) & 0xFF);
}

void stmt_cleanup(const Stmt&, ReaderState&) {
  cfg.CLEANUP = 'Y';
}

void stmt_loglevel(const Stmt& s, ReaderState&) {
  if (!s.has_arg) {
    abort_statement(CFE_LOGLEVEL);
  }
  long value = read_number(s.arg);
  cfg.loglvl = static_cast<short>(value < 1 ? 0 : value > 4 ? 5 : value);
}

void stmt_maxage(const Stmt& s, ReaderState&) {
  if (!s.has_arg) {
    abort_statement(CFE_MAXAGE);
  }
  long value = read_number(s.arg);
  cfg.MAXAGE = static_cast<short>(value < 1 ? 0 : value > 364 ? 365 : value);
}

void stmt_compress(const Stmt& s, ReaderState&) {
  if (!s.has_arg) {
    abort_statement(CFE_COMPRESS);
  }
  for (int i = 0; compressor_name[i] != nullptr; ++i) {
    if (prefix_matches(s.arg, compressor_name[i])) {
      cfg.DefCompressor = static_cast<short>(i);
      logtext(strfmt("Outbound compressor set to %s", compressor_name[i]), 2, 1);
      return;
    }
  }
  cfg.DefCompressor = 0;
  logtext(strfmt("Outbound compressor default %s", compressor_name[0]), 2, 1);
}

bool has_nocase(const Stmt& s) {
  std::string upper = s.line;
  return strupr(upper).find("NOCASE") != std::string::npos;
}

void stmt_flags(const Stmt& s, ReaderState&) {
  cfg.FLAGCHK = 'Y';
  if (has_nocase(s)) {
    cfg.IGNORCASE = 'Y';
  }
}

void stmt_autoflag(const Stmt& s, ReaderState&) {
  cfg.FLAGCHKAUTO = 'Y';
  if (has_nocase(s)) {
    cfg.IGNORCASE = 'Y';
  }
}

void stmt_warnings(const Stmt&, ReaderState&) {
  cfg.WARNINGS = 'Y';
}

void stmt_pvtlevel(const Stmt& s, ReaderState&) {
  if (!s.has_arg) {
    abort_statement(CFE_PVTLEVEL);
  }
  int row = find_lineprm(SegmentType, s.arg);
  if (SegmentType[row].Type == 99) {
    abort_statement(CFE_PVTLEVEL);
  }
  cfg.PVTlvl = static_cast<unsigned char>(SegmentType[row].Type);
  accepted(CF_PVTLEVEL, SegmentType[row].String);
}

// COPYRIGHT, PROLOG, EPILOG and COMMENTS: a file name whose empty value is
// reported and replaced by the start value (COMMENTS has none).
struct InfoFile {
  std::string RunConfig::*field;
  int cf;
  int cfe;
  const char* assuming;  // the line logged for an empty value
  const char* start;     // the start value an empty one goes back to, or null
  bool value_at_once;    // the value completes the info head right away
  bool value_after;      // the value line follows in both cases
};

const InfoFile kCopyright = {
    &RunConfig::CopyRight, CF_COPYRIGHT, CFE_COPYRIGHT, "Assuming default copyright cpyright.txt",
    "cpyright.txt",        true,         false};
const InfoFile kProlog = {
    &RunConfig::Prolog, CF_PROLOG, CFE_PROLOG, "Assuming default prolog prolog.txt",
    "prolog.txt",       true,      false};
const InfoFile kEpilog = {
    &RunConfig::Epilog, CF_EPILOG, CFE_EPILOG, "Assuming default epilog epilog.txt",
    "epilog.txt",       false,     true};
const InfoFile kComments = {
    &RunConfig::Comments, CF_COMMENTS, CFE_COMMENTS, "No File Name", nullptr, false, true};

void info_file(const Stmt& s, const InfoFile& f) {
  std::string& field = cfg.*(f.field);
  if (s.has_arg) {
    set_text(field, s.word(), kPathLen);
  }
  if (!field.empty()) {
    logwrite(f.cf, 0);
    if (f.value_at_once) {
      logtext(field, 5, 0);
    }
  } else {
    logwrite(f.cfe, cfg.linecnt);
    logtext(f.assuming, 5, 1);
    if (f.start != nullptr) {
      field = f.start;
    }
  }
  if (f.value_after) {
    logtext(field, 5, 0);
  }
}

void stmt_copyright(const Stmt& s, ReaderState&) {
  info_file(s, kCopyright);
}
void stmt_prolog(const Stmt& s, ReaderState&) {
  info_file(s, kProlog);
}
void stmt_epilog(const Stmt& s, ReaderState&) {
  info_file(s, kEpilog);
}
void stmt_comments(const Stmt& s, ReaderState&) {
  info_file(s, kComments);
}

// Indexed by the statement code of CfilePrms.
const Handler kHandlers[] = {
    nullptr,        stmt_make,     stmt_name,       stmt_publish,  stmt_process,   stmt_merge,
    stmt_private,   stmt_minphone, stmt_baudrate,   stmt_master,   stmt_uploads,   stmt_mailfiles,
    stmt_update,    stmt_badfiles, stmt_outfile,    stmt_outpath,  stmt_threshold, stmt_arc,
    stmt_outdiff,   stmt_cleanup,  stmt_netaddress, stmt_messages, stmt_submit,    stmt_notify,
    stmt_copyright, stmt_prolog,   stmt_epilog,     stmt_comments, stmt_data,      stmt_files,
    stmt_loglevel,  stmt_compress, stmt_flags,      stmt_autoflag, stmt_warnings,  stmt_pvtlevel,
    stmt_maxage,
};
constexpr int kHandlerCount = static_cast<int>(sizeof(kHandlers) / sizeof(kHandlers[0]));
static_assert(kHandlerCount == 37, "one handler for each statement code 1..36");

}  // namespace

Handler handler_for(int code) {
  if (code == kDataLine) {
    return data_line;
  }
  if (code == kFilesLine) {
    return files_line;
  }
  if (code < 1 || code >= kHandlerCount) {
    return nullptr;
  }
  return kHandlers[code];
}

}  // namespace ctl

void breakbaud() {
  size_t n = 0;
  const std::string& list = cfg.BaudRates;
  size_t pos = 0;
  while (n < kMaxBauds) {
    pos = list.find_first_not_of(" ,\r\n", pos);
    if (pos == std::string::npos) {
      break;
    }
    size_t end = list.find_first_of(" ,\r\n", pos);
    std::string_view part = std::string_view(list).substr(
        pos, end == std::string::npos ? std::string::npos : end - pos);
    cfg.bauds[n++] = static_cast<int32_t>(ctl::read_number(part));
    pos = end;
  }
  for (; n < kMaxBauds; ++n) {
    cfg.bauds[n] = 0;
  }
}
