// The set-up the intake cases share (the unit tests and the fuzz harness):
// the coordinator of Region 50 in zone 2 with one member entry, Network
// 5020 stored as NET5020, and its working directories under the current
// directory.
#pragma once

#include <filesystem>

#include "core/records.h"
#include "testutil.h"

namespace testutil {

// Creates the directories and configures that set-up; each caller adds the
// settings its cases turn on.
inline void configure_region50_intake() {
  make_configured_dir(&cfg.Master, "master");
  make_configured_dir(&cfg.Uploads, "uploads");
  make_configured_dir(&cfg.MailFiles, "inbound");
  make_configured_dir(&cfg.Update, "update");
  make_configured_dir(&cfg.BadFiles, "bad");
  make_configured_dir(&cfg.Messages, "msgs");
  cfg.MAKEZONE = 2;
  cfg.MAKENET = 50;
  cfg.MAKETYPE = 4;
  cfg.MAKENUMBER = 50;
  cfg.Publish_day = "Friday";
  cfg.bauds[0] = 9600;
  cfg.PVTlvl = 3;
  cfg.segfile[0] = SEGFILE{"data.tmp", 4, 2, 50, 0, "2:50/0", "Own Sysop"};
  cfg.segfile[1] = SEGFILE{"NET5020", 3, 2, 5020, 0, "", "Net Sysop"};
  cfg.sfilecnt = 1;
}

}  // namespace testutil
