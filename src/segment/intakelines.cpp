// The lines of a received file through the intake rules: each checked,
// and each with a problem reported to the log and, gathered a few
// kilobytes at a time, to the sender's receipt.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records.h"
#include "files/linereader.h"
#include "log/logdef.h"
#include "segment/intake_internal.h"
#include "segment/segment.h"
#include "segment/segment_internal.h"
#include "segment/stats.h"

namespace {

// The receipt's lines about the lines with problems, gathered while a file
// is read and kept in `held` a few kilobytes at a time, each piece with the
// point the held log lines had reached: given to netmail_text piece by
// piece, the body gets the same bytes as report by report, each report
// ending in its CR.
class ReportBody {
 public:
  explicit ReportBody(std::vector<HeldReport>* held) : held_(held) {
    pending_.reserve(kHandOver + 1024);
  }
  ReportBody(const ReportBody&) = delete;
  ReportBody& operator=(const ReportBody&) = delete;

  // One report, built in place behind those before it: begin_report gives
  // where to append it, end_report ends it with the CR netmail_text would
  // add.
  std::string& begin_report() { return pending_; }
  void end_report() {
    pending_.push_back('\r');
    if (pending_.size() >= kHandOver) {
      hand_over();
    }
  }
  void hand_over() {
    if (pending_.empty()) {
      return;
    }
    pending_.pop_back();  // netmail_text adds the last CR
    // Moved, not copied: the next piece starts in a buffer of its own.
    held_->push_back(HeldReport{held_log_mark(), std::move(pending_)});
    pending_ = std::string();
    pending_.reserve(kHandOver + 1024);
  }

 private:
  static constexpr size_t kHandOver = 32 * 1024;
  std::string pending_;
  std::vector<HeldReport>* held_;
};

// Reports one line with problems to the log and the netmail body.
void report_line(const FileCheck& fc, const LineCheck& r, ReportBody* out) {
  bool warn = r.warnings_only();
  const char* name = cfg.segfile[fc.k].FileName.c_str();
  const LineState& l = lstate;
  logtext(problem_text(warn ? "Warning Segment File : " : "Error   Segment File : ", name,
                       fc.linecnt, warn ? " has errors" : " will be commented out"),
          0, 1);
  logtext(r.errorcomnt, 2, 1);
  // The receipt's lines about this line go into the body in one piece, each
  // ending in its CR as if added one by one. Put together by hand: a zone's
  // test run reports thousands of lines. Each text ends at a NUL, as %s
  // reads it.
  auto text = [](std::string_view s) { return s.substr(0, s.find('\0')); };
  // "\r-- zone:net/node --\r" in a buffer of its own, the numbers written
  // as %d writes them.
  char where[48];  // three short numbers and 12 characters fit in 32
  char* at = where;
  char* const end = where + sizeof where;
  auto put = [&at, end](std::string_view t) {
    if (static_cast<size_t>(end - at) >= t.size()) {
      std::memcpy(at, t.data(), t.size());
      at += t.size();
    }
  };
  put("\r-- ");
  at = std::to_chars(at, end, static_cast<int>(cfg.MAKEZONE)).ptr;
  put(":");
  at = std::to_chars(at, end, static_cast<int>(l.curhost)).ptr;
  put("/");
  at = std::to_chars(at, end, static_cast<int>(l.curnode)).ptr;
  put(" --\r");
  std::string& body = out->begin_report();
  body.append(where, static_cast<size_t>(at - where));
  body.append(warn ? "Warning " : "Error ").append(text(r.errorcomnt)).append("\r");
  append_quoted_fields(&body, '\r');
  if (r.flgerr == 1) {
    logbadflags(1, 0, &body);
  }
  out->end_report();
}

// Puts every data line of the open file through the intake rules.
ReadEnd check_lines_into(LineReader& in, FileCheck& fc, ReportBody& body) {
  lstate.proc_type = 0;
  clear_nodes_list();
  bool any_data_line = false;
  while (read_node_line(in)) {
    ++fc.linecnt;
    if (is_skipped_line(LinePass::kIntake) || ExtractInfo() != 0) {
      continue;
    }
    any_data_line = true;
    LineCheck r = check_line(LinePass::kIntake, fc.k);
    if (r.verdict == FileVerdict::kWrongType) {
      return ReadEnd::kWrongType;
    }
    if (r.verdict == FileVerdict::kWrongNumber) {
      // The file is rejected, but every line is still checked and
      // reported; it moves to BadFiles once its reading is done.
      fc.result = std::max<short>(fc.result, 1);
      fc.prcssed = false;
    }
    fc.totalerrcnt += r.errcnt + r.flgerr;
    if (r.errorcomnt.empty()) {
      continue;
    }
    if (r.in_error()) {
      fc.result = std::max<short>(fc.result, 1);
    }
    report_line(fc, r, &body);
  }
  return any_data_line ? ReadEnd::kEndOfFile : ReadEnd::kNoDataLine;
}

}  // namespace

ReadEnd check_lines(LineReader& in, FileCheck& fc, std::vector<HeldReport>* held) {
  ReportBody body(held);
  ReadEnd end = check_lines_into(in, fc, body);
  body.hand_over();
  return end;
}
