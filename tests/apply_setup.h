// The set-up the difference-application cases share (the unit tests and the
// fuzz harness): the coordinator of 2:5020 with one member entry, Network
// 5020 stored as NET5020, and its working directories.
#pragma once

#include <string>

#include "core/records.h"

namespace testutil {

// Configures that set-up; `make_dir(name)` creates a directory and returns
// its path with a trailing separator.
template <typename MakeDir>
void configure_net5020_entry(MakeDir make_dir) {
  cfg.loglvl = 5;
  cfg.MAKEZONE = 2;
  cfg.NetAddress = "2:5020/0";
  cfg.Master = make_dir("master");
  cfg.MailFiles = make_dir("mail");
  cfg.Uploads = make_dir("uploads");
  cfg.Update = make_dir("update");
  cfg.BadFiles = make_dir("bad");
  cfg.Messages = make_dir("msgs");
  cfg.segfile[1].FileName = "NET5020";
  cfg.segfile[1].SegmentType = 3;
  cfg.segfile[1].Zone = 2;
  cfg.segfile[1].Net = 5020;
  cfg.sfilecnt = 1;
}

}  // namespace testutil
