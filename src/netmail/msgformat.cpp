// The stored message file N.msg, the network's published layout. Numbers
// are 16-bit, low byte first; text fields are NUL-padded.
//
//   offset size field
//        0   36 from-name          the version line
//       36   36 to-name            at most 35 characters
//       72   72 subject            at most 71 characters
//      144   20 date and time      "DD Mon YY  HH:MM:SS" and a NUL
//      164    2 times read         0
//      166    2 destination node
//      168    2 origin node        MAKENODE
//      170    2 cost               0
//      172    2 origin net         MAKENET
//      174    2 destination net
//      176    8 reserved           0
//      184    2 reply to           0
//      186    2 attribute
//      188    2 next reply         0
//      190      text               control lines, body, one NUL
//
// Control lines, each started by the byte 0x01 and ended by CR:
//   "MSGID: zone:net/node HHHHhhhh"  origin address and two check values
//   "INTL dz:dn/dd oz:on/od"         only when the set's Intl is 'Y'
// HHHH is CRC-16/ARC and hhhh CRC-16/XMODEM, both from 0, over bytes 0..164.
// The body lines are separated by CR.
#include <cstring>
#include <string>

#include "core/records.h"
#include "core/runend.h"
#include "core/textstr.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"

NetmailState netmail;

namespace {

constexpr size_t kFromNameAt = 0;
constexpr size_t kToNameAt = 36;
constexpr size_t kSubjectAt = 72;
constexpr size_t kDateAt = 144;
constexpr size_t kDestNodeAt = 166;
constexpr size_t kOrigNodeAt = 168;
constexpr size_t kOrigNetAt = 172;
constexpr size_t kDestNetAt = 174;
constexpr size_t kAttributeAt = 186;
constexpr size_t kNameWidth = 36;
constexpr size_t kSubjectWidth = 72;
constexpr size_t kDateWidth = 20;
// The message identifier's check values cover from-name to the first byte of
// times read.
constexpr size_t kMsgIdCovered = 165;

constexpr uint16_t kAttrCrash = 0x0002;
constexpr uint16_t kAttrHold = 0x0200;
constexpr uint16_t kAttrPrivate = 0x0001;
constexpr uint16_t kAttrKillSent = 0x0080;
constexpr uint16_t kAttrLocal = 0x0100;
constexpr uint16_t kAttrFile = 0x0010;

// Copies `text` into a NUL-padded field of `width` bytes, leaving room for
// the terminator (the buffer is already cleared).
void put_text(unsigned char* field, std::string_view text, size_t width) {
  size_t n = text.size() < width - 1 ? text.size() : width - 1;
  std::memcpy(field, text.data(), n);
}

// The decimal value of the leading digits of `text`, 0 when there are none,
// kept to 16 bits like the fields it is stored in.
short leading_number(std::string_view text) {
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      break;
    }
    value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFFFu;
  }
  return static_cast<short>(static_cast<uint16_t>(value));
}

size_t append(unsigned char* buf, size_t at, const std::string& text) {
  std::memcpy(buf + at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

short subbreakaddress(std::string_view address) {
  size_t colon = address.find(':');
  size_t slash = address.find('/');
  if (colon == std::string_view::npos && slash == std::string_view::npos) {
    return 1;
  }
  if (colon != std::string_view::npos) {
    netmail.SUBZONE = leading_number(address);
    if (slash != std::string_view::npos) {
      netmail.SUBNET = leading_number(address.substr(colon + 1));
    }
  } else {
    netmail.SUBZONE = cfg.MAKEZONE;
    netmail.SUBNET = leading_number(address);
  }
  if (slash != std::string_view::npos) {
    netmail.SUBNODE = leading_number(address.substr(slash + 1));
  }
  return 0;
}

void byte_convert(unsigned char* DByte, short number) {
  uint16_t n = static_cast<uint16_t>(number);
  DByte[0] = static_cast<unsigned char>(n & 0xFF);
  DByte[1] = static_cast<unsigned char>(n >> 8);
}

// The bit steps of both are taken without a branch: the data decides each
// one, so a branch would be guessed wrong half the time.
unsigned short mupdcrcr(unsigned short crc, unsigned char c, unsigned short mask) {
  unsigned r = crc;
  unsigned v = c;
  for (int i = 0; i < 8; ++i) {
    unsigned take = 0u - ((r ^ v) & 1u);  // all ones when the low bits differ
    r = (r >> 1) ^ (mask & take);
    v >>= 1;
  }
  return static_cast<unsigned short>(r);
}

unsigned short mupdcrc(unsigned short crc, unsigned char c, unsigned short mask) {
  unsigned r = crc;
  unsigned w = static_cast<unsigned>(c) << 8;
  for (int i = 0; i < 8; ++i) {
    unsigned take = 0u - (((r ^ w) >> 15) & 1u);  // all ones when the top bits differ
    r = ((r << 1) ^ (mask & take)) & 0xFFFFu;
    w <<= 1;
  }
  return static_cast<unsigned short>(r);
}

namespace {

// The two check values of the message identifier a byte at a time: each
// table holds what eight bit steps of mupdcrcr or mupdcrc from 0 give for
// every byte, so a step of a whole byte gives the same value as eight.
struct ByteSteps {
  uint16_t arc[256] = {};     // mupdcrcr, generator 0xA001
  uint16_t xmodem[256] = {};  // mupdcrc, generator 0x1021
  ByteSteps() {
    for (unsigned b = 0; b < 256; ++b) {
      arc[b] = mupdcrcr(0, static_cast<unsigned char>(b), 0xA001);
      xmodem[b] = mupdcrc(0, static_cast<unsigned char>(b), 0x1021);
    }
  }
};

const ByteSteps& byte_steps() {
  static const ByteSteps steps;
  return steps;
}

// mupdcrcr(crc, c, 0xA001) and mupdcrc(crc, c, 0x1021), by the tables.
void step_ids(const ByteSteps& t, unsigned char c, unsigned short* arc, unsigned short* xmodem) {
  *arc = static_cast<unsigned short>((*arc >> 8) ^ t.arc[(*arc ^ c) & 0xFF]);
  *xmodem = static_cast<unsigned short>((*xmodem << 8) ^ t.xmodem[((*xmodem >> 8) ^ c) & 0xFF]);
}

}  // namespace

std::string msg_date_now() {
  dosdate_t d;
  dostime_t t;
  _dos_getdate(&d);
  _dos_gettime(&t);
  TOLVAR_ASSERT(d.month >= 1 && d.month <= 12);
  // Two year digits: the same as year - 1900 or year - 2000 for 1900..2099,
  // and a later year cannot spill over into the field's terminator.
  return strfmt("%.2d %s %.2d  %.2d:%.2d:%.2d", d.day, Months[d.month].Single,
                static_cast<int>(d.year % 100), t.hour, t.minute, t.second);
}

uint16_t msg_attribute(const MSG& set, MsgType type) {
  uint16_t attr = 0;
  if (set.Crash == 'Y') {
    attr |= kAttrCrash;
  }
  if (set.Hold == 'Y') {
    attr |= kAttrHold;
  }
  if (set.Normal == 'Y') {
    attr = 0;
  }
  attr |= kAttrPrivate | kAttrKillSent | kAttrLocal;
  if (type == MsgType::kSubmission) {
    attr |= kAttrFile;
  }
  return attr;
}

size_t put_msg_head(unsigned char* buf, const MsgHeader& h, unsigned part) {
  put_text(buf + kFromNameAt, cfg.Version, kNameWidth);
  put_text(buf + kToNameAt, h.to_name, kNameWidth);
  put_text(buf + kSubjectAt, h.subject, kSubjectWidth);
  put_text(buf + kDateAt, h.date, kDateWidth);
  byte_convert(buf + kDestNodeAt, h.dest_node);
  byte_convert(buf + kOrigNodeAt, cfg.MAKENODE);
  byte_convert(buf + kOrigNetAt, cfg.MAKENET);
  byte_convert(buf + kDestNetAt, h.dest_net);
  byte_convert(buf + kAttributeAt, static_cast<short>(h.attribute));

  const ByteSteps& steps = byte_steps();
  unsigned short arc = 0;
  unsigned short xmodem = 0;
  for (size_t i = 0; i < kMsgIdCovered; ++i) {
    step_ids(steps, buf[i], &arc, &xmodem);
  }
  // Continuations of one body share the header, so they would share the
  // identifier and be dropped as duplicates downstream. Each continuation's
  // check values therefore also take in its part number (two bytes, low
  // first): appending different numbers to the same bytes gives different
  // values, so no two continuations share an identifier.
  if (part > 0) {
    const unsigned char n[2] = {static_cast<unsigned char>(part & 0xFF),
                                static_cast<unsigned char>((part >> 8) & 0xFF)};
    for (unsigned char b : n) {
      step_ids(steps, b, &arc, &xmodem);
    }
  }

  size_t at = kMsgHeaderSize;
  at = append(buf, at,
              strfmt("\x01MSGID: %d:%d/%d %.4X%.4X\r", cfg.MAKEZONE, cfg.MAKENET, cfg.MAKENODE, arc,
                     xmodem));
  if (h.intl) {
    at = append(buf, at,
                strfmt("\x01INTL %d:%d/%d %d:%d/%d\r", h.intl_zone, h.intl_net, h.intl_node,
                       cfg.MAKEZONE, cfg.MAKENET, cfg.MAKENODE));
  }
  return at;
}
