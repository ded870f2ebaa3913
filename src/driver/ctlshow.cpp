// The configuration display of the -D switch: the completed configuration,
// 32 lines on the console; nothing goes to the log.
#include <cstdio>

#include "driver/ctlfile.h"
#include "core/records.h"
#include "core/textstr.h"

namespace {

// The full name of a SegmentType row; the last row for a value outside
// the table.
const char* segment_name(int type) {
  // Both ends of the range are checked because the index goes straight into the table: -1 and 8
  // both give row 7, while 0 to 7 select their own row.
  return SegmentType[type >= 0 && type <= 7 ? type : 7].String;
}

// The four flags are tested independently, so Crash and Hold together print "Crash,Hold,". No line
// end is written, which lets the caller put several groups on one line.
void print_attributes(const MSG& m) {
  if (m.Crash == 'Y') {
    std::printf("Crash,");
  }
  if (m.Hold == 'Y') {
    std::printf("Hold,");
  }
  if (m.Intl == 'Y') {
    std::printf("Intl,");
  }
  if (m.Normal == 'Y') {
    std::printf("Normal,");
  }
}

void print_lists() {
  std::printf("BaudRates       : ");
  // breakbaud fills the unused entries with 0, so the first 0 ends the list. The bound is tested
  // first, since a full list has no closing 0.
  for (size_t i = 0; i < kMaxBauds && cfg.bauds[i] != 0; ++i) {
    std::printf("%d,", cfg.bauds[i]);
  }
  std::printf("\n");
}

void print_netmail() {
  std::printf("Submit          : %s ", cfg.SubAddress.c_str());
  // Entry 3 holds the attributes for Submit and is printed without a test of its active field;
  // entries 0 to 2 are the Notify kinds below.
  print_attributes(cfg.mnotify[3]);
  std::printf("\n");
  std::printf("Notify          : ");
  // The order must match the first three entries of cfg.mnotify, as one index serves both.
  static const char* const kKinds[] = {"Receipt- ", "Errors- ", "Self- "};
  for (int i = 0; i < 3; ++i) {
    if (cfg.mnotify[i].active == 'Y') {
      std::printf("%s", kKinds[i]);
      print_attributes(cfg.mnotify[i]);
    }
  }
  std::printf("\n");
}

}  // namespace

// Called after load_configuration has read the control file and run testctrlinfo. It only reads
// cfg.
void printctrlinfo() {
  std::printf("Test            : %c\n", cfg.TEST);
  std::printf("Process         : %c\n", cfg.PROCESS);
  std::printf("Network Name    : %s\n", cfg.NetWorkName.c_str());
  std::printf("Merge Path      : %s\n", cfg.MergePath.c_str());
  std::printf("Control File    : %s\n", cfg.ControlFile.c_str());
  std::printf("Make            : %s [%d] [%s]\n", segment_name(cfg.MAKETYPE), cfg.MAKENUMBER,
              cfg.expSourceFile.c_str());
  std::printf("Process         : %s\n", cfg.Process_day.c_str());
  std::printf("Publish         : %s\n", cfg.Publish_day.c_str());
  // The disposition's Type is its row: rows 2 and 3 both read HOST.
  std::printf("Private         : %s\n", PVTDisposition[cfg.DispPVT <= 6 ? cfg.DispPVT : 6].String);
  std::printf("MinPhone        : %d\n", cfg.MinPhone);
  std::printf("MaxPhone        : %d\n", cfg.MaxPhone);
  print_lists();
  std::printf("Master          : %s\n", cfg.Master.c_str());
  std::printf("Uploads         : %s\n", cfg.Uploads.c_str());
  std::printf("MailFiles       : %s\n", cfg.MailFiles.c_str());
  std::printf("Update          : %s\n", cfg.Update.c_str());
  std::printf("BadFiles        : %s\n", cfg.BadFiles.c_str());
  std::printf("OutFile         : %s\n", cfg.OutFile.c_str());
  std::printf("OutPath         : %s\n", cfg.OutPath.c_str());
  std::printf("Threshold       : %ld %ld\n", static_cast<long>(cfg.threshold.arc_size),
              static_cast<long>(cfg.threshold.diff_size));
  // stmt_arc keeps just the low byte, so -1 is stored as 255; the signed char cast turns it back
  // into -1 for display.
  std::printf("Arc             : %d\n", static_cast<int>(static_cast<signed char>(cfg.ARC)));
  std::printf("OutDiff         : %s\n", cfg.OutDiff.c_str());
  std::printf("Cleanup         : %c\n", cfg.CLEANUP);
  std::printf("NetAddress      : %s\n", cfg.NetAddress.c_str());
  std::printf("Messages        : %s\n", cfg.Messages.c_str());
  print_netmail();
  std::printf("CopyRight       : %s\n", cfg.CopyRight.c_str());
  std::printf("Prolog          : %s\n", cfg.Prolog.c_str());
  std::printf("Epilog          : %s\n", cfg.Epilog.c_str());
  std::printf("Comments        : %s\n", cfg.Comments.c_str());
  std::printf("Segment Files   : ");
  // By now sfilecnt is the index of the last entry, not a count, hence the <=: three files give 2,
  // and -1 prints no names.
  for (int i = 0; i <= cfg.sfilecnt && i < kMaxSegFiles; ++i) {
    std::printf("%s,", cfg.segfile[i].FileName.c_str());
  }
  std::printf("\n");
  std::fflush(stdout);
}
