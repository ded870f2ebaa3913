// Writing stored messages into Messages: the gathered body, the recipient of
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
#include "files/atomicfile.h"
#include "files/file.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

// The body of each message type when nothing was gathered.
const char* const kDefaultBody[4] = {
    "\rSegment file received \rNo Errors detected\r",
    "\rLocal segment File Update\rNo Errors detected\r",
    "\rSegment file received \rNo Errors detected\r",
    "\rSegment update\r\r---\r",
};

constexpr const char* kNoRecipientName = "Coordinator";
// A message is written as "tvmsNNNN.tmp" in Messages, a name no mail
// program takes for a message, and gets its number only once complete.
constexpr const char* kMsgTempPrefix = "tvms";
constexpr const char* kMsgTempExt = ".tmp";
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

// One more than the largest number among the *.msg names in `dir`; 2 when
// there is none. 1.msg is never written: many mail programs keep that name
// for their own high-water mark, overwrite it and never send it.
long next_msg_number(const std::string& dir) {
  long best = 0;
  for (const std::string& name : matching_names_any_order(dir + "*.msg")) {
    long n = name_number(name);
    if (n > best) {
      best = n;
    }
  }
  return best == 0 ? 2 : best + 1;
}

// Writes head[0..head_len), `body` and a NUL complete under a new
// temporary name in Messages and returns that name; empty when it cannot
// be created or written (nothing is left behind then).
std::string write_msg_temp(const unsigned char* head, size_t head_len, std::string_view body) {
  AtomicFile out;
  if (!out.create_unique(cfg.Messages, kMsgTempPrefix, kMsgTempExt)) {
    return "";
  }
  // The whole message in the stream's buffer: it goes to the file in one
  // write when the file is closed.
  out.set_buffer(head_len + body.size() + 1);
  out.write(std::string_view(reinterpret_cast<const char*>(head), head_len));
  out.write(body);
  out.write(std::string_view("", 1));  // the NUL after the body
  if (!out.close()) {
    return "";  // the temporary file goes with `out`
  }
  return out.release();
}

// The to-name and the addresses of a message of `type` to `to`.
MsgHeader recipient(const Recipient& to, MsgType type) {
  MsgHeader h;
  h.to_name = to.name.empty() ? kNoRecipientName : to.name;
  // The submission goes to its address text even when that is empty (the
  // numbers split last are kept then).
  if (type == MsgType::kSubmission || !to.address.empty()) {
    subbreakaddress(to.address);
    h.dest_net = netmail.SUBNET;
    h.dest_node = netmail.SUBNODE;
    // Tossers route by the INTL line, so it must name the same system as the
    // header: the notice goes to AltNotify, not to the entry's own address.
    h.intl_zone = netmail.SUBZONE;
    h.intl_net = netmail.SUBNET;
    h.intl_node = netmail.SUBNODE;
  } else {
    // SubAddress is split as for every message; its numbers are not used
    // here.
    subbreakaddress(cfg.SubAddress);
    h.dest_net = to.net;
    h.dest_node = to.node;
    h.intl_zone = to.zone;
    h.intl_net = to.net;
    h.intl_node = to.node;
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

// A receipt, notice or report that cannot be written is a critical stop:
// the ERRORLEVEL line, the end of the run in the log and the log closed.
[[noreturn]] void message_stop() {
  std::printf("ERRORLEVEL %d - Critial stop - I/O problem\n", 254);
  std::fflush(stdout);
  logwrite(SYS_STOP, 0);
  closelog();
  end_run(254);
}

// With nothing gathered, a body file that is there is the body, as the
// file always was: its bytes as they stand, the file removed once they are
// sent. False (logged) when it is there but cannot be read: it must not go
// out as the default text.
bool read_body_file() {
  errno = 0;
  FilePtr in(open_file(kMsgTextFile, "rb"));
  if (!in) {
    if (errno == ENOENT) {
      return true;
    }
    logtext(strfmt("Netmail text lost: %s cannot be read", kMsgTextFile), 1, 1);
    return false;
  }
  char block[8192];
  size_t got;
  try {
    while ((got = std::fread(block, 1, sizeof block, in.get())) > 0) {
      netmail.body.append(block, got);
    }
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
  if (std::ferror(in.get()) != 0) {
    netmail.body.clear();
    logtext(strfmt("Netmail text lost: %s cannot be read", kMsgTextFile), 1, 1);
    return false;
  }
  netmail.body_on_disk = true;
  return true;
}

}  // namespace

void netmail_text(std::string_view message) {
  if (netmail.muted) {
    return;
  }
  // The body holds what a text file of this system would: the callers'
  // line feeds become the system's line end; the added CR stays a CR. The
  // string grows geometrically, so a long body costs linear time.
  try {
    if (kTextCrLf) {
      for (char c : message) {
        if (c == '\n') {
          netmail.body += '\r';
        }
        netmail.body += c;
      }
    } else {
      netmail.body.append(message);
    }
    netmail.body += '\r';
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

void discard_netmail_text() {
  netmail.body.clear();
  if (netmail.body_on_disk) {
    netmail.body_on_disk = false;
    deletefile(kMsgTextFile);
  }
}

void keep_netmail_text() {
  if (netmail.body.empty()) {
    return;
  }
  netmail.body_on_disk = true;
  FilePtr out(open_file(kMsgTextFile, "wb"));
  if (out) {
    std::fwrite(netmail.body.data(), 1, netmail.body.size(), out.get());
  }
}

NetmailTextMuted::NetmailTextMuted(bool muted) : was_(netmail.muted) {
  netmail.muted = netmail.muted || muted;
}

NetmailTextMuted::~NetmailTextMuted() {
  netmail.muted = was_;
}

namespace {

using MessageBuffer = std::unique_ptr<unsigned char[]>;

// The buffer one message is built in, left uncleared: write_parts clears
// the header and writes every byte after it that goes out. No memory for
// it ends the run.
MessageBuffer message_buffer() {
  try {
    return MessageBuffer(new unsigned char[kMsgBufSize]);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

// Writes the message(s) of header `h` whose body is `body` (empty: the
// default body of `type`), each under its temporary name, into `temps`.
// False, with none left, when one cannot be written.
bool write_parts(const MsgHeader& h, MsgType type, std::string_view body,
                 MessageBuffer& buf, std::vector<std::string>* temps) {
  unsigned part = 0;
  bool more = true;
  while (more) {
    // The fixed header, which the fields do not fill whole, starts
    // cleared; the control lines follow it in the buffer. The body part
    // goes to the file from where it is held, with the NUL after it: a
    // message is at most the buffer's size, the part ending one byte short
    // of it to leave room for the NUL.
    std::fill(buf.get(), buf.get() + kMsgHeaderSize, 0);
    size_t at = put_msg_head(buf.get(), h, part);
    size_t room = kMsgBufSize - 1 - at;
    std::string_view text;
    if (!body.empty()) {
      text = body.substr(0, std::min(room, body.size()));
      body.remove_prefix(text.size());
      more = !body.empty();
    } else {
      text = kDefaultBody[static_cast<int>(type)];
      more = false;
    }
    std::string temp = write_msg_temp(buf.get(), at, text);
    if (temp.empty()) {
      drop_netmail(*temps);
      temps->clear();
      return false;
    }
    temps->push_back(temp);
    ++part;
  }
  return true;
}

}  // namespace

bool prepare_netmail(std::string_view subject, const Recipient& to, MsgType type,
                     std::vector<std::string>* temps) {
  temps->clear();
  if (cfg.Messages.empty()) {
    return false;
  }

  MsgHeader h = recipient(to, type);
  h.subject = std::string(subject);
  h.date = msg_date_now();
  const MSG& set = notify_set(type);
  h.attribute = msg_attribute(set, type);
  h.intl = set.Intl == 'Y';
  MessageBuffer buf = message_buffer();
  if (netmail.body.empty() && !read_body_file()) {
    return false;
  }
  return write_parts(h, type, netmail.body, buf, temps);
}

short post_netmail(const std::string& temp) {
  // The number is looked for in the temporary file's own directory: a
  // message left by a killed run is posted where it was written.
  const std::string dir = temp_beside(temp, "");
  long first = next_msg_number(dir);
  for (long n = first; n <= kMaxMsgNumber; ++n) {
    int rc = move_noreplace(temp, dir + itoa(static_cast<int>(n), 10) + ".msg");
    if (rc == 0) {
      return 0;
    }
    if (rc != EEXIST) {
      return 1;
    }
  }
  return 1;
}

void drop_netmail(const std::vector<std::string>& temps) {
  for (const std::string& temp : temps) {
    remove_file(temp);
  }
}

short send_netmail(std::string_view subject, const Recipient& to, MsgType type) {
  if (cfg.Messages.empty()) {
    // No message directory: this run sends no netmail. The body is dropped
    // as if it had been sent, so that it cannot reach the next recipient.
    discard_netmail_text();
    return 1;
  }
  std::vector<std::string> temps;
  bool ok = prepare_netmail(subject, to, type, &temps);
  size_t posted = 0;
  while (ok && posted < temps.size()) {
    ok = post_netmail(temps[posted]) == 0;
    if (ok) {
      ++posted;
    }
  }
  if (!ok) {
    drop_netmail(std::vector<std::string>(temps.begin() + posted, temps.end()));
    // The body waits for the next message, and is left in the body file, as
    // for a run that ends before the body is sent.
    keep_netmail_text();
    logtext("Message path not found ", 1, 1);
    if (type != MsgType::kSubmission) {
      // A member or the coordinator would never hear of what this run did
      // with a segment: the run stops here rather than go on silently.
      message_stop();
    }
    return 1;
  }
  discard_netmail_text();
  return 0;
}

void reset_netmail() {
  netmail = NetmailState{};
}
