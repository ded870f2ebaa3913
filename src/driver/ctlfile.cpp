// The control file reader.
//
// The control file ("tolvar.ctl" unless the command line names another) is
// a text file of statements, one a line:
//
//   KEYWORD argument            ; a comment runs to the end of the line
//
// - Leading spaces (spaces only, not tabs) are ignored; everything from the
//   first ';' on, the line end included, is a comment.
// - A line that is then three characters or shorter (its line end counts)
//   is skipped: blank and comment lines have no effect at all, not even on
//   an open block, but they are counted in the line numbers.
// - The keyword is the start of the line compared without regard to case
//   with the short forms of CfilePrms in table order; the first match wins,
//   so longer spellings (MAKEFILE) select the same statement.
// - The argument is the text after the line's first space, the spaces that
//   follow it removed; a line without any space has no argument.
// - DATA and FILES open blocks: the lines after them that match no keyword
//   are the coordinator's own nodelist lines (copied to "data.tmp", whose
//   first line is ";") or one segment file each. Any statement line closes
//   the block.
// - A line holds at most 254 characters with its line end; the rest of a
//   longer line is read and ignored, and the cut is logged. A directory
//   statement that loses part of its argument that way is an error.
//
// A statement that cannot be used ends the run with its error, the line
// number, "ABORT -- Errors in configuration file" and exit status 255.
#include "driver/ctlfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/runend.h"
#include "core/textstr.h"
#include "driver/ctlstmts.h"
#include "log/logdef.h"
#include "platform/doslinux.h"
#include "segment/segment.h"

namespace ctl {

namespace {

// The line buffer holds 254 characters and its terminator.
constexpr size_t kLineMax = 254;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads one line with its line end into `raw`; false at the end of the file.
bool read_raw_line(std::FILE* f, std::string* raw) {
  raw->clear();
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    raw->push_back(static_cast<char>(c));
    if (c == '\n') {
      break;
    }
  }
  return !raw->empty();
}

std::string line_ending(const std::string& raw) {
  if (raw.size() >= 2 && raw.compare(raw.size() - 2, 2, "\r\n") == 0) {
    return "\r\n";
  }
  if (!raw.empty() && raw.back() == '\n') {
    return "\n";
  }
  return "";
}

// True when the first `keep` characters of the line `raw` (its line end
// `ending` characters long) lose more of the statement than blanks: what
// follows the line's first ';' is a comment, whose loss changes nothing.
bool statement_cut(const std::string& raw, size_t keep, size_t ending) {
  size_t end = std::min(raw.find(';'), raw.size() - ending);
  return end > keep && raw.find_first_not_of(" \t", keep) < end;
}

// Turns a raw line into the statement the handlers see.
Stmt make_stmt(std::string raw) {
  Stmt s;
  s.ending = line_ending(raw);
  if (raw.size() > kLineMax) {
    // The excess is ignored; the line keeps its line end so that a DATA
    // line stays a line of its own.
    size_t keep = kLineMax - s.ending.size();
    s.cut = statement_cut(raw, keep, s.ending.size());
    raw = raw.substr(0, keep) + s.ending;
    logtext(strfmt("Control file line %d longer than %d characters - rest ignored", cfg.linecnt,
                   static_cast<int>(kLineMax)),
            1, 1);
  }
  size_t start = raw.find_first_not_of(' ');
  s.line = start == std::string::npos ? std::string() : raw.substr(start);
  size_t semi = s.line.find(';');
  if (semi != std::string::npos) {
    s.line.resize(semi);
  }
  size_t space = s.line.find(' ');
  if (space != std::string::npos) {
    s.has_arg = true;
    s.arg = std::string(after_spaces(s.line, space + 1));
  }
  return s;
}

// Hands one line to its statement or to the open block.
void handle_line(const Stmt& s, ReaderState& st) {
  int row = find_lineprm(CfilePrms, s.line);
  int code = CfilePrms[row].Type;
  if (code != 99) {
    st.mark_data = 0;
    st.mark_file = 0;
  } else if (st.mark_data == 1) {
    code = kDataLine;
  } else if (st.mark_file == 1) {
    code = kFilesLine;
  }
  Handler h = handler_for(code);
  if (h == nullptr) {
    abort_statement(CFE_ERR_BAD);
  }
  h(s, st);
}

}  // namespace

std::string Stmt::word() const {
  return arg.substr(0, static_cast<size_t>(strlenII(arg)));
}

void abort_run() {
  logwrite(CFE_ABORT, 0);
  logwrite(SYS_STOP, 0);
  closelog();
  end_run(255);
}

void abort_statement(int id) {
  logwrite(id, cfg.linecnt);
  abort_run();
}

void accepted(int id, std::string_view value) {
  logwrite(id, 0);
  logtext(value, 5, 0);
}

long read_number(std::string_view text) {
  constexpr long kMax = 2147483647L;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kMax) {
      value = kMax;
    }
  }
  return negative ? -value : value;
}

std::string angle_name(std::string_view text) {
  size_t open = text.find('<');
  if (open == std::string_view::npos) {
    return "";
  }
  size_t close = text.find('>', open + 1);
  if (close == std::string_view::npos) {
    return "";
  }
  return std::string(text.substr(open + 1, close - open - 1));
}

std::string_view after_spaces(std::string_view text, size_t pos) {
  if (pos >= text.size()) {
    return {};
  }
  size_t start = text.find_first_not_of(' ', pos);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace ctl

namespace {

// Logs a critical failure of a file the control file reader needs: `text`
// and the system's error text in angle brackets, or, past the end of the
// error table, `short_text` and "<???>" (the message then reads
// differently). Returns 254, which ends the run.
short critical_file_error(const std::string& text, const std::string& short_text) {
  int e = errno_index(errno);
  logtext(e <= 39 ? strfmt("%s <%s>", text.c_str(), errno_text(e))
                  : strfmt("%s %s", short_text.c_str(), errno_text(e)),
          0, 1);
  return 254;
}

}  // namespace

short proctrlfile() {
  if (cfg.ControlFile.empty()) {
    return 0;
  }
  // Binary: its lines keep the line ends of the control file, and Windows
  // must not add a CR to them.
  ctl::FilePtr data(open_file("data.tmp", "wb"));
  if (data == nullptr) {
    return critical_file_error("Critial Error - Can not open temporary file",
                               "Critial Error - Can not open temporary");
  }
  std::fputs(";\n", data.get());
  // Every line of data.tmp remembers the control-file line it came from.
  clear_data_lines();
  note_data_line(0);

  // Opened for reading only: nothing writes to the control file, and a
  // coordinator may keep it read-only (the package's lies in /etc).
  ctl::FilePtr ctlf(open_file(cfg.ControlFile, "r"));
  if (ctlf == nullptr) {
    std::string text = "Critial Error - Can not open file " + cfg.ControlFile;
    return critical_file_error(text, text);
  }

  ctl::ReaderState st;
  st.data = data.get();
  std::string raw;
  while (ctl::read_raw_line(ctlf.get(), &raw)) {
    ++cfg.linecnt;
    ctl::Stmt s = ctl::make_stmt(raw);
    if (s.line.size() <= 3) {
      continue;
    }
    ctl::handle_line(s, st);
  }
  // The DATA block is the coordinator's own segment: compiled or tested
  // without its lines, the run would publish a wrong segment.
  errno = 0;
  std::FILE* d = data.release();
  bool written = std::ferror(d) == 0;
  written = std::fflush(d) == 0 && written;
  written = std::fclose(d) == 0 && written;
  if (!written) {
    return critical_file_error("Critial Error - Can not write temporary file",
                               "Critial Error - Can not write temporary");
  }
  return 0;
}
