// Stored netmail messages: the body of the next message is gathered line by
// line in memory, and send_netmail writes it as N.msg into Messages, where
// the coordinator's mail program picks it up. The message layout is
// described at the top of msgformat.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "core/tempfiles.h"

// The body file of the next message, in the current directory: where a body
// that was gathered but not sent is left when a message cannot be created or
// the run ends. The start of every run deletes it, so nothing in it is ever
// carried over from one run to the next, and a body held in memory until it
// is sent is the same as one gathered there.
constexpr const char* kMsgTextFile = "msgtext.tmp";
// Size of the buffer one message is built in: header, control lines, body
// and the closing NUL must fit; a longer body goes on in further messages.
constexpr size_t kMsgBufSize = 50000;
// Size of the fixed header in front of a message's text.
constexpr size_t kMsgHeaderSize = 190;

// The netmail writer's process-wide state.
struct NetmailState {
  // The address numbers of the last address text split by
  // subbreakaddress. They keep their values from one call to the next.
  short SUBZONE = 0;
  short SUBNET = 0;
  short SUBNODE = 0;
  // The body gathered for the next message, with the line ends a text
  // file of this system would hold; empty when nothing was gathered.
  std::string body;
  // True while kMsgTextFile holds a copy of the body, written out when a
  // message could not be created; sending or discarding the body deletes it.
  bool body_on_disk = false;
  // True while the notice being gathered will not be sent.
  bool muted = false;
};

// The one netmail writer of the process.
extern NetmailState netmail;

// Appends `message` and one CR to the body of the next message, as a text
// file would hold them (on systems that tell text from binary files, each LF
// of `message` becomes that system's line end). Nothing is gathered while a
// NetmailTextMuted says so. No memory for the body ends the run with 254
// ("malloc error").
void netmail_text(std::string_view message);

// Drops the body gathered so far (and kMsgTextFile, when it holds it). Call
// it before gathering the lines of a new notice, so that lines gathered for
// a notice that was then not sent never reach another recipient.
void discard_netmail_text();

// Writes the body gathered so far to kMsgTextFile, where a run that ends
// before sending it leaves it; nothing when no body is gathered. The body
// stays gathered for the next message. A file that cannot be written is
// left as it is: it is never read, and the next run deletes it.
void keep_netmail_text();

// While one lives with `muted` true, netmail_text gathers nothing: for a
// notice the settings will not send, whose lines would only be discarded.
class NetmailTextMuted {
 public:
  explicit NetmailTextMuted(bool muted);
  ~NetmailTextMuted();
  NetmailTextMuted(const NetmailTextMuted&) = delete;
  NetmailTextMuted& operator=(const NetmailTextMuted&) = delete;

 private:
  bool was_;
};

// Writes one stored message (several when the body does not fit the buffer)
// of `type` to `to` (for the submission, a file attach whose subject is the
// file's path, `to` is submission_recipient()). The body is the one gathered by netmail_text, or
// the type's default body when nothing was gathered; it is discarded once the message is written.
// Each message appears in Messages complete or not at all (prepare_netmail, then post_netmail).
// Returns 0 written, 1 not: with Messages empty (the body is discarded), or when a message cannot
// be written ("Message path not found " is logged, and the body stays gathered for the next
// message and is kept in kMsgTextFile). A receipt, notice or report (every type but the
// submission) that cannot be written ends the run with 254 instead. No memory for the buffer ends
// the run with 254.
short send_netmail(std::string_view subject, const Recipient& to, MsgType type);

// The first half of send_netmail: builds the message(s) and writes each,
// complete, under a temporary name "tvmsNNNN.tmp" in Messages, whose paths
// go into `temps`, in order. False when one cannot be written (none is left
// then), or when Messages is empty. The gathered body is not touched.
bool prepare_netmail(std::string_view subject, const Recipient& to, MsgType type,
                     std::vector<std::string>* temps);

// The second half: gives the prepared message `temp` the next free number
// in its own directory, by a move that never replaces a message already
// there (the number after it is taken then). Returns 0, 1 when it cannot be
// moved (`temp` is kept).
short post_netmail(const std::string& temp);

// Removes prepared messages that are not to be sent.
void drop_netmail(const std::vector<std::string>& temps);

// The pattern of the temporary names of prepared messages in Messages; a
// file of that name left by a killed run was never sent.
constexpr const char* kMsgTempPattern = "tvms*.tmp";
constexpr TempFile kMsgTempFiles[] = {{TempPlace::kMessages, kMsgTempPattern}};

// Splits an address text "zone:net/node", "net/node" or "zone:" into
// netmail.SUBZONE, SUBNET, SUBNODE (a missing zone is MAKEZONE; what the text lacks
// stays as it was). Returns 0, or 1 when the text holds neither ':' nor '/'.
short subbreakaddress(std::string_view address);

// Stores `number` into DByte[0..1], low byte first.
void byte_convert(unsigned char* DByte, short number);

// `crc` updated by the byte `c`, least significant bit first, with the
// generator `mask` (0xA001 gives CRC-16/ARC).
unsigned short mupdcrcr(unsigned short crc, unsigned char c, unsigned short mask);

// `crc` updated by the byte `c`, most significant bit first, with the
// generator `mask` (0x1021 gives CRC-16/XMODEM).
unsigned short mupdcrc(unsigned short crc, unsigned char c, unsigned short mask);

// Puts the netmail state back to its program-start values (a gathered body
// is dropped; kMsgTextFile is not touched).
void reset_netmail();

// ---- Pieces of the stored message, shared by the writer's source files ----

// What one message carries in its header and control lines.
struct MsgHeader {
  std::string to_name;  // cut to 35 characters when written
  std::string subject;  // cut to 71 characters when written
  std::string date;     // the 19-character date and time field
  short dest_net = 0;
  short dest_node = 0;
  bool intl = false;  // write an INTL line naming the destination below
  short intl_zone = 0;
  short intl_net = 0;
  short intl_node = 0;
  uint16_t attribute = 0;
};

// The date and time field "DD Mon YY  HH:MM:SS" of the current local time.
std::string msg_date_now();

// The attribute word of a message of `type` sent with the attribute set
// `set`.
uint16_t msg_attribute(const MSG& set, MsgType type);

// Writes the 190 header bytes of `h` into buf[0..189] (which must be
// cleared) and the control lines from offset 190 on; `part` is 0 for the
// first message of a body and counts its continuations. Returns the offset
// just past the control lines.
size_t put_msg_head(unsigned char* buf, const MsgHeader& h, unsigned part);
