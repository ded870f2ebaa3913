// Record types shared by every module, the process-wide configuration record
// and the segment table.
//
// Text fields are std::string; each has a buffer size (terminator included)
// kept as a constant below, and values are cut to size - 1 characters with
// set_text() when they are stored, so every field holds what the fixed
// buffers of the file formats and displays can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/doslinux.h"

// One row of a keyword table. A table ends with a row whose texts are null and
// whose Type is 99; a search stops there and that row's index means "not
// found".
struct LINEPRMS {
  const char* String;  // the full word, the display form
  const char* Single;  // the short form input is matched against
  short Type;          // the value the row stands for
};

// A set of netmail attributes, each 'Y' or 'N'.
struct MSG {
  char active = 0;  // this kind of message is sent at all
  char Crash = 0;
  char Hold = 0;
  char Intl = 0;
  char Normal = 0;
};

// The kinds of stored message. Each kind's attributes are the entry of
// RunConfig::mnotify it names (RECEIPT, ERRORS, SELF, the submission).
enum class MsgType : unsigned char {
  kReceipt = 0,      // a receipt to a member
  kErrorNotice = 1,  // a notice of errors to a member
  kReport = 2,       // a report to the coordinator himself
  kSubmission = 3,   // the file attach of the output to SubAddress
};

// Who a stored message goes to.
struct Recipient {
  std::string name;     // the to-name; empty gives the default name
  std::string address;  // the address text it goes to; when empty (and not
                        // a submission), the numbers below
  short zone = 0;
  short net = 0;
  short node = 0;
};

// The two numbers of the THRESHOLD statement; -1 when not given.
struct THRESHOLD {
  int32_t arc_size = 0;
  int32_t diff_size = 0;
};

// Buffer sizes (terminator included) of the text fields.
constexpr size_t kFileNameLen = 13;  // SEGFILE.FileName: 13 characters, no terminator needed
constexpr size_t kAltNotifyLen = 15;
constexpr size_t kNameNotifyLen = 73;
constexpr size_t kControlFileLen = 50;
constexpr size_t kPathLen = 250;
constexpr size_t kDayNameLen = 10;
constexpr size_t kNetWorkNameLen = 21;  // up to 20 characters
constexpr size_t kAddressLen = 20;
constexpr size_t kBaudRatesLen = 255;
constexpr size_t kSourceFileLen = 50;
constexpr size_t kMaxBauds = 25;
constexpr int kMaxSegFiles = kSegmentTableEntries;  // entry 0 and the FILES entries
constexpr int kMaxFilesEntries = kFilesEntriesLimit;

// Stores `value` in `field`, cut to `size` - 1 characters (the field's
// buffer size minus its terminator).
void set_text(std::string& field, std::string_view value, size_t size);

// One segment file the coordinator handles.
struct SEGFILE {
  std::string FileName;   // file name without directory, at most 13 characters
  short SegmentType = 0;  // Type of the SegmentType row of the segment's level
  short Zone = 0;
  short Net = 0;
  short Node = 0;
  std::string AltNotify;   // netmail address for notices, up to 14 characters
  std::string NameNotify;  // name the notices are addressed to, up to 72
};

// The configuration record: written during start-up (command line, control
// file, checks), only read by every pass afterwards. What a run learns on the
// way is kept elsewhere: the level by the driver, lost flag checking by the
// flag module, the statistics file by the test pass.
struct RunConfig {
  std::string Version;

  char TEST = 0;
  char TESTALL = 0;
  char PROCESS = 0;
  char DISP = 0;
  char FORCE = 0;
  char CLEANUP = 0;
  char CLEANUPOUT = 0;  // not set by initglobals; set by the checks
  char STATS = 0;
  char FLAGCHK = 0;
  char FLAGCHKAUTO = 0;
  char WARNINGS = 0;
  char LASTDATES = 0;
  char NOTIFY = 0;
  char ISLATE = 0;
  char IGNORCASE = 0;  // not set by initglobals; only ever tested for 'Y'

  unsigned char MAKETYPE = 0;
  unsigned char PVTlvl = 0;
  unsigned char DispPVT = 0;
  unsigned char ARC = 0;

  short MAKENUMBER = 0;
  short MAKEZONE = 1;
  short MAKENET = 0;
  short MAKENODE = 0;
  short MAXAGE = 0;
  short MinPhone = 0;
  short MaxPhone = 0;
  short loglvl = 2;
  short linecnt = 0;
  short Dlineoff = 0;
  short sfilecnt = 1;

  std::string ControlFile;
  std::string MergePath;
  std::string Master;
  std::string OutPath;
  std::string Messages;
  std::string Uploads;
  std::string MailFiles;
  std::string Update;
  std::string BadFiles;
  std::string OutFile;
  std::string OutDiff;
  std::string Process_day;
  std::string Publish_day;
  std::string CopyRight;
  std::string Prolog;
  std::string Epilog;
  std::string Comments;
  std::string NetWorkName;
  std::string NetAddress;
  std::string SubAddress;
  std::string SubNameNotify;

  MSG mnotify[4];  // indexed by MsgType
  std::string BaudRates;
  int32_t bauds[kMaxBauds] = {};  // the list ends at the first 0
  THRESHOLD threshold;
  std::string expSourceFile;

  SEGFILE segfile[kMaxSegFiles];

  // Index into compressor_name and CompressType of the archiver that packs
  // outgoing files; 0 (ARC) at program start, untouched by initglobals.
  short DefCompressor = 0;
};

// The one configuration record of the process.
extern RunConfig cfg;

// The attribute set of messages of `type` (cfg.mnotify).
const MSG& notify_set(MsgType type);
// True when messages of `type` are sent at all.
inline bool notify_active(MsgType type) {
  return notify_set(type).active == 'Y';
}

// The recipient of a notice about segment `entry`: its NameNotify, at
// AltNotify when that is set, else at the entry's own address.
Recipient entry_recipient(const SEGFILE& entry);

// The recipient of the submission: SubNameNotify at SubAddress.
Recipient submission_recipient();

// Puts every field back to its program-start value (everything zero except
// MAKEZONE 1, loglvl 2, sfilecnt 1) and sets the version text.
void reset_config();

// Gives the record its start values before the command line is read.
void initglobals();

// Length of the first word of `text`: the run of characters up to the first
// space or control character (code 32 or below), ';' or byte of 128 or more;
// at most 513.
short strlenII(std::string_view text);
