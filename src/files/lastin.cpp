// The arrival report, a plain text file with the platform's line ends:
//
//   Segment file Dates for the week of <day>, <Month> <DD>, <YYYY> -- Day number <nnn> \n
//   \n
//   Last Processed Files:\n
//   \n
//   <type:8> <number:-5> segment was last modified MM/DD/YYYY @ HH:MM:SS\n
//   <type:8> <number:-5> segment is not found in master directory\n
//   ...                                    (one line per segment, table order)
//   \n
//   Updates to be processed:\n
//   \n
//   <type:8> <number:-5> segment was last modified MM/DD/YYYY @ HH:MM:SS\n
//   ...                                    (only segments with a file in Update)
//
// The type is the SegmentType name cut or padded to 8 characters; the number
// is the segment's Node for Node and Hub segments, its Net for all others.
#include "files/lastin.h"

#include <cstdio>

#include "core/records.h"
#include "core/textstr.h"
#include "files/atomicfile.h"
#include "files/file.h"
#include "files/filefind.h"
#include "files/jdate.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

// The Unknown row stands for a type outside the table.
const char* type_name(short type) {
  return SegmentType[type >= 0 && type <= 7 ? type : 7].String;
}

int segment_number(const SEGFILE& seg) {
  return seg.SegmentType == 0 || seg.SegmentType == 1 ? seg.Node : seg.Net;
}

// The segment's file in `dir`: its newest issue when it is configured without
// extension, otherwise the very name configured.
std::string segment_path(const std::string& dir, const SEGFILE& seg) {
  std::string path = dir + seg.FileName;
  if (seg.FileName.find('.') == std::string::npos) {
    FindMostCurr(path);
  }
  return path;
}

// Adds the "last modified" line of `path` to `out` when the file is there.
// Returns its state; a file that is there but whose stamp cannot be read
// (not for want of write permission) gets no line.
FileState add_date_line(std::string* out, const std::string& path, const SEGFILE& seg) {
  FileState state = file_state(path);
  std::string stamp;
  if (state == FileState::kReadable && !read_file_date(path, &stamp)) {
    state = FileState::kUnreadable;
  }
  if (state == FileState::kReadable) {
    *out += strfmt("%-8.8s %-5d segment was last modified %s\n", type_name(seg.SegmentType),
                   segment_number(seg), stamp.c_str());
  } else if (state == FileState::kUnreadable) {
    logtext(strfmt("Unable to read %s", path.c_str()), 0, 1);
  }
  return state;
}

// The whole report, or false when a segment file could not be read.
bool make_report(std::string* out) {
  dosdate_t date;
  _dos_getdate(&date);
  fix_proc_date(&date);
  int month = date.month >= 1 && date.month <= 12 ? date.month : 0;
  *out = strfmt("Segment file Dates for the week of %s, %s %.2d, %d -- Day number %.3d \n\n",
                cfg.Publish_day.c_str(), Months[month].String, date.day,
                static_cast<int>(date.year), getJDate(1));
  *out += "Last Processed Files:\n\n";
  for (int i = 1; i <= cfg.sfilecnt && i < kMaxSegFiles; ++i) {
    const SEGFILE& seg = cfg.segfile[i];
    FileState state = add_date_line(out, segment_path(cfg.Master, seg), seg);
    if (state == FileState::kUnreadable) {
      return false;
    }
    if (state == FileState::kMissing) {
      *out += strfmt("%-8.8s %-5d segment is not found in master directory\n",
                     type_name(seg.SegmentType), segment_number(seg));
    }
  }
  *out += "\nUpdates to be processed:\n\n";
  for (int i = 1; i <= cfg.sfilecnt && i < kMaxSegFiles; ++i) {
    const SEGFILE& seg = cfg.segfile[i];
    if (add_date_line(out, segment_path(cfg.Update, seg), seg) == FileState::kUnreadable) {
      return false;
    }
  }
  return true;
}

}  // namespace

short list_file_dates(const std::string& filename) {
  // The report is put together first and then written whole under a
  // temporary name, so that lastin.txt is the complete new report or the
  // one it was before.
  std::string report;
  if (!make_report(&report)) {
    logtext("Unable to write file lastin.txt", 0, 1);
    return 254;
  }
  AtomicFile out;
  if (!out.create_unique(filename, "tolv", ".lst")) {
    logtext("Unable to open file lastin.txt", 0, 1);
    return 254;
  }
  out.write(text_line_ends(report));  // the report is put together with LF alone
  if (!out.commit(filename)) {
    logtext("Unable to write file lastin.txt", 0, 1);
    return 254;
  }
  logtext("Created lastin.txt", 2, 1);
  logflush();  // the end of a pass
  return 0;
}
