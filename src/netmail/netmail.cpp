// Writing stored messages into Messages: the body file, the recipient of
// each kind of message, message numbers, and the continuation of a body
// that does not fit one message. The file layout is in msgformat.cpp.
#include "netmail/netmail.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/runend.h"
#include "files/file.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

bool g_fail_alloc = false;
void (*g_race_hook)() = nullptr;

// The body of each message type when no "msgtext.tmp" was gathered.
const char* const kDefaultBody[4] = {
    "\rSegment file received \rNo Errors detected\r",
    "\rLocal segment File Update\rNo Errors detected\r",
    "\rSegment file received \rNo Errors detected\r",
    "\rSegment update\r\r---\r",
};

constexpr const char* kNoRecipientName = "Coordinator";
constexpr long kMaxMsgNumber = INT_MAX;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) {
      std::fclose(f);
    }
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The decimal value of the leading digits of a file name (0 when it does not
// begin with a digit), held at kMaxMsgNumber.
long name_number(const std::string& name) {
  long value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') {
      break;
    }
    value = value * 10 + (c - '0');
    if (value >= kMaxMsgNumber) {
      return kMaxMsgNumber;
    }
  }
  return value;
}

// One more than the largest number among the *.msg names in Messages; 1 when
// there is none.
long next_msg_number() {
  long best = 0;
  find_t f;
  for (int rc = _dos_findfirst(cfg.Messages + "*.msg", 0, &f); rc == 0; rc = _dos_findnext(&f)) {
    long n = name_number(f.name);
    if (n > best) {
      best = n;
    }
  }
  return best + 1;
}

// Creates the next free N.msg exclusively and stores it in `file` and its
// path in `name`. An existing entry of that name (another program's message,
// or one that appeared after the directory was read) is never overwritten:
// the number after it is tried instead. False when no file can be created.
bool create_msg_file(FilePtr* file, std::string* name) {
  long first = next_msg_number();
  if (g_race_hook != nullptr) {
    g_race_hook();
  }
  for (long n = first; n <= kMaxMsgNumber; ++n) {
    *name = cfg.Messages + itoa(static_cast<int>(n), 10) + ".msg";
    errno = 0;
    std::FILE* f = open_file(name->c_str(), "wbx");
    if (f != nullptr) {
      file->reset(f);
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

// Writes buf[0..len) as a new message. False when the file cannot be created
// or not written completely; a partly written file is removed so that the
// mail program never sends a cut message.
bool write_msg(const unsigned char* buf, size_t len) {
  FilePtr file;
  std::string name;
  if (!create_msg_file(&file, &name)) {
    return false;
  }
  bool ok = std::fwrite(buf, 1, len, file.get()) == len;
  ok = std::fclose(file.release()) == 0 && ok;
  if (!ok) {
    remove_file(name);
  }
  return ok;
}

// The to-name and the addresses of a message of `Type` about entry `SFI`.
MsgHeader recipient(short SFI, unsigned char Type) {
  MsgHeader h;
  if (Type == 3) {
    h.to_name = cfg.SubNameNotify.empty() ? kNoRecipientName : cfg.SubNameNotify;
    subbreakaddress(cfg.SubAddress);
    h.dest_net = SUBNET;
    h.dest_node = SUBNODE;
    h.intl_zone = SUBZONE;
    h.intl_net = SUBNET;
    h.intl_node = SUBNODE;
    return h;
  }
  const SEGFILE& entry = cfg.segfile[SFI];
  h.to_name = entry.NameNotify.empty() ? kNoRecipientName : entry.NameNotify;
  if (!entry.AltNotify.empty()) {
    subbreakaddress(entry.AltNotify);
    h.dest_net = SUBNET;
    h.dest_node = SUBNODE;
    // Tossers route by the INTL line, so it must name the same system as the
    // header: the notice goes to AltNotify, not to the entry's own address.
    h.intl_zone = SUBZONE;
    h.intl_net = SUBNET;
    h.intl_node = SUBNODE;
  } else {
    // SubAddress is split as for every message; its numbers are not used
    // here.
    subbreakaddress(cfg.SubAddress);
    h.dest_net = entry.Net;
    h.dest_node = entry.Node;
    h.intl_zone = entry.Zone;
    h.intl_net = entry.Net;
    h.intl_node = entry.Node;
  }
  return h;
}

// A message that cannot be built is a failed run, not a clean one: stop the
// way every critical stop does, with status 254 and its ERRORLEVEL line.
[[noreturn]] void out_of_memory() {
  std::printf("malloc error\n");
  std::printf("ERRORLEVEL %d - Critial stop - I/O problem\n", 254);
  std::fflush(stdout);
  end_run(254);
}

// True when `f` has a byte left to read; the byte stays unread.
bool has_more(std::FILE* f) {
  int c = std::fgetc(f);
  if (c == EOF) {
    return false;
  }
  std::ungetc(c, f);
  return true;
}

}  // namespace

void netmail_text(std::string_view message) {
  // Text mode: on systems that tell text from binary files, the callers'
  // line feeds become that system's line end; the added CR stays a CR.
  FilePtr f(open_file(kMsgTextFile, "a"));
  if (!f) {
    // The text cannot be kept anywhere else; the notice goes out without it
    // and the log says why.
    logtext(strfmt("Netmail text lost: %s cannot be opened", kMsgTextFile), 1, 1);
    return;
  }
  std::fwrite(message.data(), 1, message.size(), f.get());
  std::fputc('\r', f.get());
}

void discard_netmail_text() {
  deletefile(kMsgTextFile);
}

void send_netmail(std::string_view subject, short SFI, unsigned char Type) {
  TOLVAR_ASSERT(Type <= 3);
  TOLVAR_ASSERT(Type == 3 || (SFI >= 0 && SFI < kMaxSegFiles));
  if (cfg.Messages.empty()) {
    // No message directory: this run sends no netmail. The body is dropped
    // as if it had been sent, so that it cannot reach the next recipient.
    discard_netmail_text();
    return;
  }

  MsgHeader h = recipient(SFI, Type);
  h.subject = std::string(subject);
  h.date = msg_date_now();
  const MSG& set = cfg.mnotify[Type];
  h.attribute = msg_attribute(set, Type);
  h.intl = set.Intl == 'Y';

  std::vector<unsigned char> buf;
  bool have_buf = !g_fail_alloc;
  if (have_buf) {
    try {
      buf.resize(kMsgBufSize);
    } catch (const std::bad_alloc&) {
      have_buf = false;
    }
  }
  if (!have_buf) {
    out_of_memory();
  }

  FilePtr body(open_file(kMsgTextFile, "rb"));
  unsigned part = 0;
  bool more = true;
  while (more) {
    std::fill(buf.begin(), buf.end(), 0);
    size_t at = put_msg_head(buf.data(), h, part);
    // The body part ends one byte short of the buffer, leaving its NUL.
    size_t room = kMsgBufSize - 1 - at;
    if (body) {
      size_t n = std::fread(buf.data() + at, 1, room, body.get());
      at += n;
      more = n == room && has_more(body.get());
    } else {
      const char* text = kDefaultBody[Type];
      std::memcpy(buf.data() + at, text, std::strlen(text));
      at += std::strlen(text);
      more = false;
    }
    if (!write_msg(buf.data(), at + 1)) {
      logtext("Message path not found ", 1, 1);
      return;
    }
    ++part;
  }
  body.reset();
  deletefile(kMsgTextFile);
}

void reset_netmail() {
  SUBZONE = 0;
  SUBNET = 0;
  SUBNODE = 0;
  g_fail_alloc = false;
  g_race_hook = nullptr;
}

void netmail_fail_alloc(bool fail) {
  g_fail_alloc = fail;
}

void netmail_race_hook(void (*hook)()) {
  g_race_hook = hook;
}
