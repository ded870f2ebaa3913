// The control-file statements that place the coordinator in the network:
// MAKE (the own segment), DATA (its lines inline), FILES (the segments
// below), NETADDRESS (the own address), SUBMIT (where the compiled segment
// goes) and NOTIFY (which notices are sent by netmail).
//
// A FILES entry is one line of the FILES block:
//
//   <level> <number> <file name> [<notify address>] [<name>]
//
// e.g. "Hub 100 HUB100 2:5020/100 <Ivan Petrov>". The level must lie below
// the MAKE level; the number is the node number of a Node or Hub entry
// (within the own net), the net number of a Host, Network or Region entry,
// the zone number of a Zone entry.
#include <string>

#include "driver/ctlfile.h"
#include "driver/ctlstmts.h"
#include "core/records.h"
#include "core/textstr.h"
#include "log/logdef.h"
#include "segment/segment.h"
#include "platform/doslinux.h"

namespace ctl {

namespace {

constexpr size_t kFileNameField = kFileNameLen + 1;  // 13 characters, no terminator

// The text from the first space at or after `pos` on, its spaces skipped;
// false when there is no such space.
bool next_field(std::string_view text, size_t pos, std::string_view* field) {
  size_t space = text.find(' ', pos);
  if (space == std::string_view::npos) {
    return false;
  }
  *field = after_spaces(text, space);
  return true;
}

std::string_view first_word(std::string_view text) {
  return text.substr(0, static_cast<size_t>(strlenII(text)));
}

void stop_if_source_file() {
  if (!cfg.expSourceFile.empty()) {
    logtext("Master input file and DATA stream both specified", 0, 1);
    abort_run();
  }
}

}  // namespace

void stmt_make(const Stmt& s, ReaderState&) {
  if (!s.has_arg) {
    abort_statement(CFE_MAKE);
  }
  int row = find_lineprm(SegmentType, s.arg);
  if (SegmentType[row].Type == 99) {
    abort_statement(CFE_MAKE);
  }
  cfg.MAKETYPE = static_cast<unsigned char>(SegmentType[row].Type);
  std::string_view number;
  if (next_field(s.arg, 0, &number)) {
    cfg.MAKENUMBER = static_cast<short>(read_number(number));
    std::string_view source;
    if (next_field(number, 0, &source)) {
      std::string_view w = first_word(source);
      if (!w.empty()) {
        set_text(cfg.expSourceFile, w, kSourceFileLen);
      }
    }
  }
  accepted(CF_MAKE, strfmt("%s [%d] [%s]", SegmentType[cfg.MAKETYPE].String, cfg.MAKENUMBER,
                           cfg.expSourceFile.c_str()));
}

void stmt_data(const Stmt&, ReaderState& st) {
  stop_if_source_file();
  cfg.Dlineoff = cfg.linecnt;
  st.mark_data = 1;
}

// The line goes to data.tmp with a line end even when a comment took it
// away: without one it would run into the next DATA line.
void data_line(const Stmt& s, ReaderState& st) {
  stop_if_source_file();
  std::fputs(s.line.c_str(), st.data);
  if (s.line.empty() || s.line.back() != '\n') {
    std::fputs(s.ending.empty() ? "\n" : s.ending.c_str(), st.data);
  }
  note_data_line(cfg.linecnt);
}

namespace {

void check_room_for_entry() {
  if (cfg.sfilecnt > kMaxFilesEntries) {
    abort_statement(CFE_MAXFILES);
  }
}

// The entry's address from its number and the own address.
void set_entry_address(SEGFILE& e, short n) {
  if (e.SegmentType <= 1) {  // Node, Hub
    e.Zone = cfg.MAKEZONE;
    e.Net = cfg.MAKENET;
    e.Node = n;
  } else if (e.SegmentType <= 4) {  // Host, Network, Region
    e.Zone = cfg.MAKEZONE;
    e.Net = n;
    e.Node = 0;
  } else {  // Zone
    e.Zone = n;
    e.Net = n;
    e.Node = 0;
  }
}

// The notify address (a first word holding '/') and the name in angle
// brackets of what follows the file name. The search for the name is not
// held to a work buffer: only the results are cut to their fields.
void set_entry_notify(SEGFILE& e, std::string_view rest) {
  std::string_view w = rest.substr(0, rest.find_first_of(" \r\n"));
  if (w.find('/') != std::string_view::npos) {
    set_text(e.AltNotify, w, kAltNotifyLen);
  } else {
    e.AltNotify.clear();
  }
  set_text(e.NameNotify, angle_name(rest), kNameNotifyLen);
}

}  // namespace

void stmt_files(const Stmt&, ReaderState& st) {
  check_room_for_entry();
  st.mark_file = 1;
}

void files_line(const Stmt& s, ReaderState&) {
  check_room_for_entry();
  SEGFILE& e = cfg.segfile[cfg.sfilecnt];
  int row = find_lineprm(SegmentType, s.line);
  if (SegmentType[row].Type == 99) {
    abort_statement(CFE_FILES_STYPE);
  }
  e.SegmentType = SegmentType[row].Type;
  std::string_view number;
  if (!next_field(s.line, 0, &number)) {
    abort_statement(CFE_FILES);
  }
  if (e.SegmentType >= cfg.MAKETYPE) {
    logwrite(CFE_FILES_STYPE, cfg.linecnt);
    logtext(strfmt("A %s segment can not contain a %s segment", SegmentType[cfg.MAKETYPE].String,
                   SegmentType[row].String),
            0, 1);
    abort_run();
  }
  set_entry_address(e, static_cast<short>(read_number(number)));

  std::string_view name;
  if (!next_field(number, 0, &name)) {
    abort_statement(CFE_FILES);
  }
  std::string_view w = first_word(name);
  // A longer name is reported and keeps its first 13 characters.
  set_text(e.FileName, w, kFileNameField);
  if (w.size() <= kFileNameLen) {
    accepted(CF_FILES, e.FileName);
  } else {
    logwrite(CFE_FILES_NAME, cfg.linecnt);
  }

  std::string_view rest;
  if (next_field(name, 0, &rest)) {
    set_entry_notify(e, rest);
  } else {
    e.AltNotify.clear();
    e.NameNotify.clear();
  }
  ++cfg.sfilecnt;
}

// Only the first statement that gives an address counts; a later one
// leaves the address and the name of the first.
void stmt_netaddress(const Stmt& s, ReaderState&) {
  bool first = cfg.NetAddress.empty();
  if (first) {
    if (!s.has_arg) {
      abort_statement(CFE_NETADDRESS);
    }
    set_text(cfg.NetAddress, s.word(), kAddressLen);
  }
  if (cfg.NetAddress.empty()) {
    abort_statement(CFE_NETADDRESS);
  }
  if (breakaddress() == 1) {
    abort_statement(CFE_NETADDRESS_INV);
  }
  accepted(CF_NETADDRESS, cfg.NetAddress);
  if (first) {
    set_text(cfg.segfile[0].NameNotify, angle_name(s.arg), kNameNotifyLen);
  }
}

// The attribute words are looked for outside the name in angle brackets:
// a coordinator named Holden or Normal must not change how the submission
// is sent. Only the first statement that gives an address counts.
void stmt_submit(const Stmt& s, ReaderState&) {
  if (!s.has_arg) {
    abort_statement(CFE_SUBMIT);
  }
  if (!cfg.SubAddress.empty()) {
    return;
  }
  set_text(cfg.SubAddress, s.word(), kAddressLen);
  if (cfg.SubAddress.empty()) {
    abort_statement(CFE_SUBMIT);
  }
  logwrite(CF_SUBMIT, 0);

  std::string outside = s.arg;
  size_t open = outside.find('<');
  size_t close = open == std::string::npos ? open : outside.find('>', open + 1);
  if (close != std::string::npos) {
    outside.erase(open, close - open + 1);
  }
  strupr(outside);
  static const char* const kShown[] = {"Crash,", "Hold,", "Intl,", "Normal,"};
  char MSG::*const attrs[] = {&MSG::Crash, &MSG::Hold, &MSG::Intl, &MSG::Normal};
  std::string text = cfg.SubAddress + " ";
  for (int i = 0; MFlagstype[i].String != nullptr; ++i) {
    if (outside.find(MFlagstype[i].String) != std::string::npos) {
      text += kShown[i];
      cfg.mnotify[3].*attrs[i] = 'Y';
    }
  }
  logtext(text, 5, 0);
  set_text(cfg.SubNameNotify, angle_name(s.arg), kNameNotifyLen);
}

void stmt_notify(const Stmt& s, ReaderState&) {
  parnotify(s.line);
}

}  // namespace ctl

namespace {

// The number after the first `c` of `text`.
long number_after(const std::string& text, char c) {
  return ctl::read_number(std::string_view(text).substr(text.find(c) + 1));
}

}  // namespace

short breakaddress() {
  const std::string& a = cfg.NetAddress;
  bool colon = a.find(':') != std::string::npos;
  bool slash = a.find('/') != std::string::npos;
  if (colon) {
    cfg.MAKEZONE = static_cast<short>(ctl::read_number(a));
    if (slash) {
      cfg.MAKENET = static_cast<short>(number_after(a, ':'));
      cfg.MAKENODE = static_cast<short>(number_after(a, '/'));
    }
    return 0;
  }
  if (slash) {
    cfg.MAKEZONE = 1;
    cfg.MAKENET = static_cast<short>(ctl::read_number(a));
    cfg.MAKENODE = static_cast<short>(number_after(a, '/'));
    return 0;
  }
  return 1;
}

void parnotify(std::string str) {
  strupr(str);
  char MSG::*const attrs[] = {&MSG::Crash, &MSG::Hold, &MSG::Intl, &MSG::Normal};
  for (int kind = 0; NotifyType[kind].Single != nullptr; ++kind) {
    if (str.find(NotifyType[kind].Single) == std::string::npos) {
      continue;
    }
    MSG& m = cfg.mnotify[kind];
    m.active = 'Y';
    for (int i = 0; MFlagstype[i].String != nullptr; ++i) {
      if (str.find(MFlagstype[i].String) != std::string::npos) {
        m.*attrs[i] = 'Y';
      }
    }
  }
}
