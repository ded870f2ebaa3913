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

// Writes the "last modified" line when the file is there; false when not.
bool write_date_line(std::FILE* out, const std::string& path, const SEGFILE& seg) {
  if (is_file_there(path) != 0) {
    return false;
  }
  std::string stamp;
  get_file_date(path, &stamp);
  std::fputs(strfmt("%-8.8s %-5d segment was last modified %s\n", type_name(seg.SegmentType),
                    segment_number(seg), stamp.c_str())
                 .c_str(),
             out);
  return true;
}

}  // namespace

void list_file_dates(const std::string& filename) {
  dosdate_t date;
  _dos_getdate(&date);
  fix_proc_date(&date);
  std::FILE* out = open_file(filename, "w");
  if (out == nullptr) {
    logtext("Unable to open file lastin.txt", 0, 1);
    return;
  }
  int month = date.month >= 1 && date.month <= 12 ? date.month : 0;
  std::fputs(strfmt("Segment file Dates for the week of %s, %s %.2d, %d -- Day number %.3d \n\n",
                    cfg.Publish_day.c_str(), Months[month].String, date.day,
                    static_cast<int>(date.year), getJDate(1))
                 .c_str(),
             out);
  std::fputs("Last Processed Files:\n\n", out);
  for (int i = 1; i <= cfg.sfilecnt && i < kMaxSegFiles; ++i) {
    const SEGFILE& seg = cfg.segfile[i];
    if (!write_date_line(out, segment_path(cfg.Master, seg), seg)) {
      std::fputs(strfmt("%-8.8s %-5d segment is not found in master directory\n",
                        type_name(seg.SegmentType), segment_number(seg))
                     .c_str(),
                 out);
    }
  }
  std::fputs("\nUpdates to be processed:\n\n", out);
  for (int i = 1; i <= cfg.sfilecnt && i < kMaxSegFiles; ++i) {
    const SEGFILE& seg = cfg.segfile[i];
    write_date_line(out, segment_path(cfg.Update, seg), seg);
  }
  bool written = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !written) {
    logtext("Unable to write file lastin.txt", 0, 1);
    return;
  }
  logtext("Created lastin.txt", 2, 1);
}
