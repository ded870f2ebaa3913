// The compilation of the coordinator's segment.
//
// The compiled list (OutFile) is binary; every line the compiler writes ends
// in CR LF. In order:
//   1. the header
//        ";A <NetWorkName> Nodelist for <Publish_day>, <Month> <d>, <yyyy>
//         -- Day number <nnn> : <crc>"
//      (one line), the date being the coming publication day, <crc> five
//      digits: the CRC of every byte after the header's LF, 0x1A skipped;
//   2. the copyright lines, each as ";A " and the line, and the prolog
//      lines, each as ";S " and the line (a line already beginning with ';'
//      is copied unchanged, and "####" becomes the year);
//   3. the coordinator's own data, then every member segment in the order
//      of the FILES block: their data lines rewritten field by field, a ";"
//      line in front of each Zone, Region and Host line, of each Hub line but
//      the first in a hub's file, and of each line of a node's file; a line
//      in error becomes the pair ";E <problems>" and ";E <the line as read>";
//      the segments' own comment lines are left out;
//   4. the epilog lines as ";A " and the line, unless a segment was missing
//      or rejected;
//   5. the byte 0x1A.
//
// The list is written under a temporary name in the output directory and
// renamed to OutFile only once it is whole, stamped and on the disk, so no
// failure part-way leaves a truncated issue under this week's name.
#include "segment/compile.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "core/textstr.h"
#include "diff/crc2.h"
#include "files/atomicfile.h"
#include "files/file.h"
#include "files/filefind.h"
#include "files/jdate.h"
#include "files/linereader.h"
#include "flags/flags.h"
#include "log/logdef.h"
#include "platform/doslinux.h"
#include "segment/publish.h"
#include "segment/segment.h"
#include "segment/segment_internal.h"
#include "segment/stats.h"

namespace {

// The issue's stream buffer: a zone's issue is megabytes written a line at
// a time.
constexpr size_t kIssueBuffer = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The compiled lines of the issue, gathered into blocks of about 64 KiB:
// each block is written and carried into the output's CRC in one piece, where
// line by line the CRC's and the stream's own work per call would cost more
// than the bytes. A separator line the line splitter writes straight into
// the stream sends what is gathered ahead of it first.
class IssueLines {
 public:
  explicit IssueLines(AtomicFile& out) : out_(out) { pending_.reserve(kBlock + 1024); }
  IssueLines(const IssueLines&) = delete;
  IssueLines& operator=(const IssueLines&) = delete;

  // Where write_line builds one line, kept from line to line.
  std::vector<char> line_buffer;

  // Adds `bytes` to the issue after its header line; the output's CRC is carried
  // over them when their block is written.
  void add(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() >= kBlock) {
      flush();
    }
  }
  void flush() {
    if (pending_.empty()) {
      return;
    }
    out_.write(pending_);
    carry_output_crc(pending_);
    pending_.clear();
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  AtomicFile& out_;
  std::string pending_;
};

// Publishes the issue's stream as lstate.output, for the separator lines of
// the line splitter, with `lines` as where the compiled lines gather, while
// the issue is being written; it must go before the stream is closed, and
// writes what is gathered when it goes. The output's CRC starts from here.
class PublishedOutput {
 public:
  PublishedOutput(std::FILE* f, IssueLines* lines) : lines_(lines) {
    lstate.output.outfilep = f;
    start_output_crc();
    lstate.output.before_write = [lines] { lines->flush(); };
  }
  ~PublishedOutput() {
    lines_->flush();
    lstate.output.before_write = nullptr;
    lstate.output.outfilep = nullptr;
  }
  PublishedOutput(const PublishedOutput&) = delete;
  PublishedOutput& operator=(const PublishedOutput&) = delete;

 private:
  IssueLines* lines_;
};

short cannot_open_output(int err) {
  logtext("Critial Error - Can not open OUTFILE " + error_in_brackets(err), 0, 1);
  return 254;
}

short cannot_write_output(int err) {
  logtext("Critial Error - Can not write OUTFILE " + error_in_brackets(err), 0, 1);
  return 254;
}

// The file compiled for an entry: "data.tmp" for the DATA block, otherwise
// the entry's file in Master, its newest issue when the name has no
// extension.
std::string entry_path(short bcnt) {
  const std::string& name = cfg.segfile[bcnt].FileName;
  if (is_data_block(bcnt)) {
    return name;
  }
  return own_issue(cfg.Master, name);
}

void announce(short bcnt, const std::string& path) {
  if (bcnt == 0) {
    std::printf("Make       %-8.8s %-5d \n", entry_type_name(0), cfg.MAKENUMBER);
    logtext(strfmt("Make %-8.8s %-5d", entry_type_name(0), cfg.MAKENUMBER), 1, 1);
  } else {
    std::string text = strfmt("Processing %-8.8s %-5d -- file %s", entry_type_name(bcnt),
                              entry_number(bcnt), path.c_str());
    std::printf("%s\n", text.c_str());
    logtext(text, 1, 1);
  }
  std::fflush(stdout);
}

void comments_heading(std::FILE* comments, short bcnt, const std::string& path) {
  if (comments == nullptr || bcnt == 0) {
    return;
  }
  const char* format = cfg.segfile[bcnt].SegmentType > 1
                           ? "\nComments from  %-8.8s %-5d -- file %s\n"
                           : "\nComments from %-8.8s %-5d -- file %s\n";
  std::string heading = strfmt(format, entry_type_name(bcnt), entry_number(bcnt), path.c_str());
  heading += '\n';
  std::fputs(text_line_ends(heading).c_str(), comments);
}

// The log line of a line with problems; `warn` for warnings only.
std::string_view problem_log_line(short bcnt, int linecnt, bool warn) {
  const char* tail = warn ? " has errors" : " commented out";
  if (is_data_block(bcnt)) {
    short ctl_line = data_line_number(static_cast<short>(linecnt));
    return problem_text(
        warn ? "Warning Segment DATA in File : " : "Error   Segment DATA in File : ",
        cfg.ControlFile.c_str(), ctl_line, tail);
  }
  const std::string& name = bcnt == 0 && !warn ? cfg.expSourceFile : cfg.segfile[bcnt].FileName;
  return problem_text(warn ? "Warning Segment File : " : "Error   Segment File : ", name.c_str(),
                      linecnt, tail);
}

void report_problems(short bcnt, int linecnt, const LineCheck& r) {
  logtext(problem_log_line(bcnt, linecnt, r.warnings_only()), 1, 1);
  logtext(r.errorcomnt, 2, 1);
  if (r.flgerr == 1) {
    logbadflags(0, 0);
  }
}

// Writes the line just checked: as the ";E" pair when it is in error (the
// flags as read), otherwise with the corrected flags when FLAGCHKAUTO asks
// for them. Returns the line's result, 0 or 1.
short write_line(IssueLines& out, short bcnt, int linecnt, const LineCheck& r) {
  if (r.in_error()) {
    out.add(";E " + r.errorcomnt + "\r\n");
    out.add(";E " + line_text(lstate.flags) + "\r\n");
    report_problems(bcnt, linecnt, r);
    return 1;
  }
  if (r.warnings_only()) {
    report_problems(bcnt, linecnt, r);
  }
  const std::string& flags = cfg.FLAGCHKAUTO == 'Y' ? flaglists.goodflags : lstate.flags;
  // The usual line is written as it was read and cleaned.
  std::string_view as_read = line_as_read(flags);
  if (!as_read.empty()) {
    out.add(as_read);
    return 0;
  }
  // Built in a buffer kept from line to line, which only ever grows: no
  // byte of it is cleared or filled before the line is copied in.
  std::vector<char>& text = out.line_buffer;
  size_t size = line_text_size(flags) + 2;
  if (text.size() < size) {
    text.resize(size);
  }
  char* end = put_line_text(text.data(), flags);
  *end++ = '\r';
  *end++ = '\n';
  out.add(std::string_view(text.data(), size));
  return 0;
}

// Compiles one entry of the segment table. Returns its result: 0, 1 or 2.
short compile_entry(IssueLines& out, std::FILE* comments, short bcnt) {
  std::string path = entry_path(bcnt);
  announce(bcnt, path);
  comments_heading(comments, bcnt, path);

  // The last byte of a segment is its end-of-file mark and is never read.
  // A segment that is there but cannot be read must not be left out as if
  // empty. The size is taken from the stream the lines are read from.
  LineReader in(kLineLimit);
  long size = in.open(path) ? in.size_at_start() : -1;
  if (size < 0) {
    bool missing = file_state(path) == FileState::kMissing;
    logtext(missing ? "Error Segment file not found" : "Error Segment file can not be read", 0, 1);
    logtext(path, 0, 0);
    return 2;
  }
  long eof = size - 1;
  short result = 0;
  int linecnt = 0;
  lstate.proc_type = 0;
  clear_nodes_list();
  while (in.tell() < eof && read_node_line(in)) {
    ++linecnt;
    const std::string& line = lstate.str;
    if (comments != nullptr && line[0] == ';' && line.size() > 2) {
      // As read, but ending in the platform's line end like the headings:
      // the comments file is a text file.
      std::string copied = text_line_ends(line);
      std::fwrite(copied.data(), 1, copied.size(), comments);
    }
    if (is_skipped_line(LinePass::kCompile)) {
      continue;
    }
    kill_spaces();
    if (ExtractInfo() != 0) {
      continue;  // no number field: nothing to check or compile
    }
    LineCheck r = check_line(LinePass::kCompile, bcnt);
    if (r.verdict != FileVerdict::kNone) {
      return 2;  // the rest of a rejected file is not read
    }
    if (write_line(out, bcnt, linecnt, r) > result) {
      result = 1;
    }
  }
  if (in.error()) {
    // A segment read only in part must not be published as if whole.
    logtext("Error Segment file can not be read", 0, 1);
    logtext(path, 0, 0);
    return 2;
  }
  return result;
}

// The header line with the placeholder CRC; `*offset` gets the offset of its
// LF.
std::string header_line(short* offset) {
  dosdate_t date;
  _dos_getdate(&date);
  fix_proc_date(&date);
  int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
  std::string header =
      strfmt(";A %s Nodelist for %s, %s %.1d, %d -- Day number %.3d : 00000\r\n",
             cfg.NetWorkName.c_str(), cfg.Publish_day.c_str(), Months[month].String, date.day,
             static_cast<int>(date.year), getJDate(1));
  *offset = static_cast<short>(header.size() - 1);
  return header;
}

// Creates the comments file COMMENTS names, if any.
FilePtr open_comments() {
  if (cfg.Comments.empty() || cfg.Comments == "NONE") {
    return nullptr;
  }
  // Binary: every line gets the platform's line end from the writer
  // (text_line_ends), whatever line end it has in its segment.
  FilePtr f(open_file(cfg.Comments, "wb"));
  if (!f) {
    logtext(strfmt("Can not open COMMENTS file %s", cfg.Comments.c_str()), 1, 1);
  }
  return f;
}

// Closes the temporary issue, stamps it and puts it on the disk and in place
// of OutFile, whose CRC is then remembered for its tests in this run;
// `headeroffset` is that of the header's LF. Returns 0, or 254 after logging
// why not; the temporary file then goes with `out`.
short finish_issue(AtomicFile& out, short headeroffset) {
  if (!out.close()) {
    return cannot_write_output(out.error());
  }
  // The CRC of everything after the header line was carried on while it was
  // written; the file is not read back for it.
  const unsigned short crc = output_crc();
  const std::string& temp = out.temp_name();
  if (add_crc(crc, temp) != 0 || add_eof(temp) != 0) {
    return cannot_write_output(errno);
  }
  // The rename is where OutFile itself comes into being: when it fails (a
  // directory of that name, say) the output could not be created there.
  if (!out.commit(cfg.OutFile, AtomicFile::Sync::kYes)) {
    return out.rename_failed() ? cannot_open_output(out.error()) : cannot_write_output(out.error());
  }
  remember_crc(cfg.OutFile, static_cast<long>(headeroffset) + 1, crc);
  return 0;
}

}  // namespace

std::string issue_temp_name(const std::string& target) {
  std::string temp = target;
  std::string::size_type dot = extchr(temp);
  if (dot != std::string::npos) {
    temp.resize(dot);
  }
  return temp + kIssueTempExt;
}

void save_previous_issue() {
  std::string previous = cfg.OutFile;
  if (cfg.CLEANUPOUT == 'Y') {
    // OutFile ends in the dot and the three-digit day number.
    previous.resize(previous.size() >= 4 ? previous.size() - 4 : 0);
    FindMostCurr(previous);
  }
  copyfile(previous, kPreviousIssueFile);
}

short copy_info_files(int type) {
  static const char kPrefix[] = "ASAS";
  const std::string* files[] = {&cfg.CopyRight, &cfg.Prolog, &cfg.Epilog};
  if (type < 0 || type > 2 || lstate.output.outfilep == nullptr) {
    return 1;
  }
  const std::string& name = *files[type];
  // "NONE" switches the text off; a file of that name is never read.
  if (name.empty() || name == "NONE") {
    return 1;
  }
  LineReader in(kLineLimit);
  if (!in.open(name)) {
    if (file_state(name) == FileState::kMissing) {
      return 1;
    }
    logtext(strfmt("Can not read file %s", name.c_str()), 0, 1);
    return 2;
  }
  dosdate_t today;
  _dos_getdate(&today);
  std::string year = strfmt("%d", static_cast<int>(today.year));

  std::string line;
  while (in.read(&line) && !line.empty()) {
    std::string::size_type mark = line.find("####");
    if (mark != std::string::npos) {
      line.replace(mark, 4, year);
    }
    if (line.front() != ';') {
      line.insert(0, strfmt(";%c ", kPrefix[type]));
    }
    // Every line of the list ends in CR LF, whatever the text file uses;
    // a last line without a line end would otherwise run into the next
    // line of the list and comment it out.
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
    }
    line += "\r\n";
    put_output(line);
  }
  if (in.error()) {
    logtext(strfmt("Can not read file %s", name.c_str()), 0, 1);
    return 2;
  }
  return 0;
}

short process_segment() {
  // The issue about to be written replaces whatever was remembered of it.
  forget_crc();
  AtomicFile out;
  if (!out.create(issue_temp_name(cfg.OutFile))) {
    return cannot_open_output(out.error());
  }
  out.set_buffer(kIssueBuffer);  // only the commit's result decides
  FilePtr comments = open_comments();
  short result = 0;
  short headeroffset = 0;
  {
    IssueLines lines(out);
    PublishedOutput published(out.stream(), &lines);
    FlagListsGuard flag_lists;
    if (flag_checking_lost()) {
      result = 2;  // the rules asked for could not be loaded: not published
    }
    out.write(header_line(&headeroffset));
    // A text that is there but cannot be read fails the issue like a
    // segment that cannot be read.
    for (int type : {0, 1}) {
      if (copy_info_files(type) == 2) {
        result = 2;
      }
    }
    for (short bcnt = 0; bcnt <= cfg.sfilecnt && bcnt < kMaxSegFiles; ++bcnt) {
      short r = compile_entry(lines, comments.get(), bcnt);
      if (r > result) {
        result = r;
      }
      logflush();
    }
    if (result <= 1 && copy_info_files(2) == 2) {
      result = 2;
    }
  }
  comments.reset();
  short written = finish_issue(out, headeroffset);
  if (written != 0) {
    return written;
  }
  return publish_segment(result);
}
