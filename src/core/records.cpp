/*
 * Holds the process-wide configuration record and sets its start values. initglobals writes just
 * part of cfg: fields such as Update, SubAddress and bauds keep what they held unless
 * reset_config, which replaces the whole record, has run first. The recipient builders copy from
 * cfg or a segment entry into a value of their own.
 */
#include "core/records.h"

#include "platform/doslinux.h"

RunConfig cfg;

void set_text(std::string& field, std::string_view value, size_t size) {
  // The test for 0 keeps size - 1 from wrapping round to a huge count, which would store the value
  // uncut; a size of 10 keeps 9 characters.
  field.assign(value.substr(0, size > 0 ? size - 1 : 0));
}

void reset_config() {
  cfg = RunConfig{};
  cfg.Version = kVersionText;
}

void initglobals() {
  cfg.NetWorkName.clear();
  cfg.MergePath.clear();
  cfg.ControlFile.clear();
  cfg.Master.clear();
  cfg.OutPath.clear();
  cfg.Messages.clear();
  cfg.Uploads.clear();
  cfg.MailFiles.clear();
  cfg.BadFiles.clear();
  cfg.OutFile.clear();
  cfg.OutDiff.clear();
  cfg.Comments.clear();
  cfg.BaudRates.clear();
  cfg.Process_day.clear();
  cfg.Publish_day.clear();
  cfg.expSourceFile.clear();
  cfg.CopyRight = "cpyright.txt";
  cfg.Prolog = "prolog.txt";
  cfg.Epilog = "epilog.txt";
  cfg.MinPhone = 0;
  cfg.MaxPhone = 99;
  for (MSG& m : cfg.mnotify) {
    m = MSG{'N', 'N', 'N', 'N', 'N'};
  }
  cfg.DispPVT = 6;
  cfg.sfilecnt = 1;
  for (SEGFILE& s : cfg.segfile) {
    s = SEGFILE{};
  }
  cfg.segfile[0].FileName = "data.tmp";
  for (char* sw : {&cfg.TEST, &cfg.PROCESS, &cfg.DISP, &cfg.CLEANUP, &cfg.FORCE, &cfg.FLAGCHK,
                   &cfg.FLAGCHKAUTO, &cfg.WARNINGS, &cfg.TESTALL, &cfg.STATS, &cfg.LASTDATES,
                   &cfg.NOTIFY, &cfg.ISLATE}) {
    *sw = 'N';
  }
  // With both numbers at -1 fcn_threshold gives 0 for a file it can size; the 0 and 0 of a fresh
  // record would give 3.
  cfg.threshold.arc_size = -1;
  cfg.threshold.diff_size = -1;
}

short strlenII(std::string_view text) {
  short n = 0;
  while (static_cast<size_t>(n) < text.size() && n < 513) {
    unsigned char c = static_cast<unsigned char>(text[n]);
    if (c <= 32 || c == ';' || c >= 128) {
      break;
    }
    ++n;
  }
  return n;
}

const MSG& notify_set(MsgType type) {
  return cfg.mnotify[static_cast<int>(type)];
}

Recipient entry_recipient(const SEGFILE& entry) {
  Recipient to;
  to.name = entry.NameNotify;
  to.address = entry.AltNotify;
  to.zone = entry.Zone;
  to.net = entry.Net;
  to.node = entry.Node;
  return to;
}

Recipient submission_recipient() {
  Recipient to;
  to.name = cfg.SubNameNotify;
  to.address = cfg.SubAddress;
  return to;
}
