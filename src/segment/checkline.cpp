// The per-line rule set and its phone and baud checks.
#include <iterator>
#include <string_view>

#include "core/records.h"
#include "core/textstr.h"
#include "flags/flags.h"
#include "log/logdef.h"
#include "segment/segment.h"
#include "segment/segment_internal.h"

namespace {

// FieldOneType row of a private node.
constexpr int kPrivateRow = 1;

bool equals_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && prefix_matches(a, b);
}

void add_problem(LineCheck& r, std::string_view text, bool is_error) {
  if (r.errorcomnt.size() + text.size() < kErrorComntLen) {
    r.errorcomnt.append(text);
  }
  if (is_error) {
    ++r.errcnt;
  }
}

// The number a coordinator line of the file's own level names: Hub lines in
// a Hub segment, Host lines in a Network, Region and Zone lines in a Region
// and a Zone. The first data line names the file's own number; a later one
// with another number opens another coordinator's block (a second hub's
// nodes in a hub's segment), which the sender of the file does not keep.
// The file's own number for any other line.
short block_number() {
  static constexpr int kOwnKeyword[] = {-1, 1, -1, 2, 4, 5};  // SegmentType rows
  // The keywords measured once: every line of a received file asks.
  static const struct OwnWords {
    std::string_view of[std::size(kOwnKeyword)];
    OwnWords() {
      for (size_t i = 0; i < std::size(kOwnKeyword); ++i) {
        if (kOwnKeyword[i] >= 0) {
          of[i] = SegmentType[kOwnKeyword[i]].String;
        }
      }
    }
  } kWords;
  int type = lstate.proc_type;
  if (type < 0 || type >= static_cast<int>(std::size(kOwnKeyword)) || kOwnKeyword[type] < 0 ||
      !equals_nocase(lstate.Fieldone, kWords.of[type])) {
    return lstate.curseg;
  }
  return static_cast<short>(decimal_value(lstate.Fieldtwo));
}

// Steps 3 and 4: the first data line must show the configured type and
// number, and no later line may open a block of the same level with another
// number. Returns the verdict; the two lines of a mismatch are logged here.
FileVerdict check_file_identity(const SEGFILE& seg) {
  if (seg.SegmentType != lstate.proc_type) {
    log_wrong_type(strfmt("%s is configured as %s but is %s", seg.FileName.c_str(),
                          segment_type_name(seg.SegmentType), segment_type_name(lstate.proc_type)));
    return FileVerdict::kWrongType;
  }
  short number = seg.SegmentType > 1 ? seg.Net : seg.Node;
  short found = number != lstate.curseg ? lstate.curseg : block_number();
  if (number != found) {
    logtext("Error Segment file not correct number", 0, 1);
    logtext(strfmt("%s is configured as %s %d but is %s %d", seg.FileName.c_str(),
                   segment_type_name(seg.SegmentType), number, segment_type_name(lstate.proc_type),
                   found),
            0, 1);
    return FileVerdict::kWrongNumber;
  }
  return FileVerdict::kNone;
}

// The remembered phone that replaces an allowed private node's phone under
// the disposition, or null for OK (and anything else).
const std::string* coordinator_phone() {
  switch (cfg.DispPVT) {
    case 1:
      return &lstate.hub_phone;
    case 3:
      return &lstate.host_phone;
    case 4:
      return &lstate.region_phone;
    case 5:
      return &lstate.zone_phone;
    default:
      return nullptr;
  }
}

// Steps 5 and 6: the keyword, and the rules for private nodes.
void check_keyword(LinePass pass, LineCheck& r) {
  int row = 0;  // an empty keyword is a plain node
  if (!lstate.Fieldone.empty()) {
    row = find_lineprm(FieldOneType, lstate.Fieldone);
    if (FieldOneType[row].Single == nullptr) {
      add_problem(r, "<Unknown Type> ", true);
      return;
    }
  }
  if (row != kPrivateRow) {
    return;
  }
  if (cfg.DispPVT == 0) {
    add_problem(r, "<PVT not allowed at any time> ", true);
    return;
  }
  if (lstate.curhostype > cfg.PVTlvl) {
    add_problem(r, strfmt("<PVT not allowed above the %s level> ", segment_type_name(cfg.PVTlvl)),
                true);
    return;
  }
  const std::string* phone = coordinator_phone();
  if (pass == LinePass::kCompile && phone != nullptr && !phone->empty()) {
    lstate.phone_number = *phone;
    lstate.Fieldone = {};
  }
}

// Step 7, only when MinPhone is set.
void check_phone(LineCheck& r, bool is_error) {
  short parts = checkphone();
  if (parts == cfg.MinPhone) {
    return;
  }
  if (parts < cfg.MinPhone) {
    add_problem(r, "<Phone Number too few parts> ", is_error);
  } else if (parts > cfg.MaxPhone) {
    add_problem(r, "<Phone Number too many parts> ", is_error);
  }
  // More parts than MinPhone but no more than MaxPhone passes: MinPhone is
  // the fewest parts a phone must have, not the exact count.
}

}  // namespace

void log_wrong_type(const std::string& detail) {
  logtext("Error Segment file not correct type", 0, 1);
  logtext(detail, 0, 1);
}

short checkphone() {
  std::string_view phone = lstate.phone_number;
  if (phone.empty()) {
    return 0;
  }
  short parts = 1;
  for (size_t i = 1; i < phone.size(); ++i) {
    if (phone[i] == '-') {
      ++parts;
    }
  }
  std::string_view kw = lstate.Fieldone;
  if (!kw.empty() && equals_nocase(phone, "-Unpublished-") &&
      (prefix_matches(kw, "PVT") || prefix_matches(kw, "DOWN") || prefix_matches(kw, "HOLD"))) {
    return cfg.MinPhone;
  }
  return parts;
}

short checkbaud() {
  int32_t baud = decimal_value(lstate.baud_rate);
  for (size_t i = 0; i < kMaxBauds && cfg.bauds[i] != 0; ++i) {
    if (cfg.bauds[i] == baud) {
      return 0;
    }
  }
  return 1;
}

LineCheck check_line(LinePass pass, short entry) {
  LineCheck r;
  const SEGFILE& seg = cfg.segfile[entry];

  if (pass == LinePass::kCompile && lstate.str.size() > kMaxCompiledLine) {
    add_problem(r, "<Line too long>", true);
  }
  if (is_node_there(lstate.curnode) == 1) {
    add_problem(r, "<Duplicate NodeNumber> ", true);
  }
  r.verdict = check_file_identity(seg);
  if (r.verdict == FileVerdict::kWrongType ||
      (r.verdict == FileVerdict::kWrongNumber && pass != LinePass::kIntake)) {
    return r;
  }

  check_keyword(pass, r);

  // Phone and baud problems are errors unless WARNINGS asks for warnings.
  bool strict = cfg.WARNINGS != 'Y';
  if (cfg.MinPhone != 0) {
    check_phone(r, strict);
  }
  if (checkbaud() == 1) {
    add_problem(r, "<Invalid Baud Rate> ", strict);
  }
  if (flag_checking_on() && checkflags(lstate.flags) == 1) {
    add_problem(r, "<Flags Error> ", false);
    r.flgerr = 1;
  }
  return r;
}
