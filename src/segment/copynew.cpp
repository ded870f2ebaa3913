// copynew: on a processing run, the issues accepted since the last one move
// from Update into Master, where the compilation reads them.
#include <string>

#include "core/records.h"
#include "core/textstr.h"
#include "files/file.h"
#include "files/filefind.h"
#include "log/logdef.h"
#include "netmail/netmail.h"
#include "platform/doslinux.h"
#include "segment/intake.h"
#include "segment/intake_internal.h"

short copynew() {
  NetmailTextMuted muted(!notify_active(MsgType::kReport));
  discard_netmail_text();
  netmail_text("\rFiles received since last process run:\r");
  int moved = 0;
  short result = 0;
  for (short k = 1; k <= cfg.sfilecnt && k < kMaxSegFiles; ++k) {
    std::string path = own_issue(cfg.Update, cfg.segfile[k].FileName);
    FileState state = file_state(path);
    if (state == FileState::kMissing) {
      continue;
    }
    // An issue waiting that cannot be read or moved is not taken for one
    // that is not there: compiling without it would publish last week's.
    if (state == FileState::kUnreadable || move_readable_file(path, cfg.Master) != 0) {
      logtext(strfmt("Unable to move %s to %s", printable(path).c_str(), cfg.Master.c_str()), 0, 1);
      result = 1;
      continue;
    }
    netmail_text(strfmt("%s\r", printable(path).c_str()));
    ++moved;
  }
  if (notify_active(MsgType::kReport)) {
    if (moved == 0) {
      netmail_text("\rNONE\r");
    }
    netmail_text("\r--End--\r");
    send_netmail("Segment Receive Notification", entry_recipient(cfg.segfile[0]), MsgType::kReport);
  } else {
    discard_netmail_text();
  }
  return result;
}
