// The merge of the compiled own segment (OutFile) into a full nodelist.
//
// The merged nodelist NAME.999 is the nodelist line for line, with the part
// that belongs to the own segment replaced:
//   Zone, Region, Host (and Network): from the segment's own first line (not
//     copied) up to the next line that begins a part of the same or a higher
//     level ("Zone," / "Region," / "Host,", as the level needs; copied).
//     The segment's lines are followed by a line holding only ";".
//   Hub: inside the net's Host line, from the hub's line up to the next Zone,
//     Region, Host or Hub line.
//   Node: inside the net's Host line, the node's own line and the Point lines
//     that follow it.
// The segment's lines are OutFile's without its comments (lines beginning
// with ';'), except that a line holding only ';' is kept. Every line ends in
// CR LF, the first line's CRC field is stamped with the CRC of all that
// follows it, and the file ends with the 0x1A mark like every nodelist this
// program writes. The merged nodelist is written under a temporary name and
// renamed when complete; the nodelist itself is never changed.
#include <cctype>
#include <cstdio>

#include "core/records.h"
#include "core/textstr.h"
#include "diff/apply.h"
#include "diff/crc2.h"
#include "files/atomicfile.h"
#include "files/file.h"
#include "files/filefind.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

bool merge_key_matches(std::string_view line, std::string_view key) {
  if (line.size() < key.size() || !prefix_matches(line, key)) {
    return false;
  }
  if (key.empty() || !std::isdigit(static_cast<unsigned char>(key.back()))) {
    return true;
  }
  return line.size() == key.size() || !std::isdigit(static_cast<unsigned char>(line[key.size()]));
}

std::string merged_list_name(const std::string& nodelist) {
  std::string::size_type dot = extchr(nodelist, '.');
  if (dot == std::string::npos) {
    return "";
  }
  std::string ext = nodelist.substr(dot + 1);
  return nodelist.substr(0, dot + 1) + "999" + (ext.size() > 3 ? ext.substr(3) : "");
}

void resolve_merge_path(std::string& path) {
  std::string::size_type dot = extchr(path, '.');
  if (dot == std::string::npos || dot + 1 >= path.size() ||
      std::isdigit(static_cast<unsigned char>(path[dot + 1]))) {
    FindMostCurr(path);
  }
}

namespace {

// The level's keys. Network merges like Host.
struct MergeKeys {
  int level = 0;       // lmaketype: 0 Node, 1 Hub, 2 Host, 4 Region, 5 Zone
  std::string start;   // the line where the part is looked for
  std::string second;  // Hub and Node: the part's own line inside the net
};

MergeKeys make_keys() {
  MergeKeys k;
  k.level = cfg.MAKETYPE == 3 ? 2 : cfg.MAKETYPE;
  if (k.level <= 1) {
    k.start = strfmt("Host,%d", cfg.MAKENET);
    k.second = k.level == 1 ? strfmt("%s,%d", SegmentType[1].String, cfg.MAKENUMBER)
                            : strfmt(",%d", cfg.MAKENODE);
  } else {
    k.start = strfmt("%s,%d", SegmentType[k.level].String, cfg.MAKENUMBER);
  }
  return k;
}

bool begins_coordinator_line(std::string_view line) {
  return prefix_matches(line, "ZONE") || prefix_matches(line, "REGION") ||
         prefix_matches(line, "HOST");
}

// A Node segment's own line: a node-level keyword (none, Pvt, Hold, Down)
// and the node number as a whole number. The keyword may change from one
// week to the next, so it is not part of the key.
bool is_own_node_line(std::string_view line, short node) {
  int row = find_lineprm(FieldOneType, line);
  short type = FieldOneType[row].Type;
  if (type != 0 && type != 1 && type != 3 && type != 4) {
    return false;
  }
  std::string_view::size_type comma = line.find(',');
  if (comma == std::string_view::npos) {
    return false;
  }
  return merge_key_matches(line.substr(comma), strfmt(",%d", node));
}

bool is_second_key(const MergeKeys& k, std::string_view line) {
  return k.level == 0 ? is_own_node_line(line, cfg.MAKENODE) : merge_key_matches(line, k.second);
}

// True for the line that ends the replaced part of a Zone, Region or Host
// segment, or of a Hub.
bool ends_part(const MergeKeys& k, std::string_view line) {
  switch (k.level) {
    case 5:
      return prefix_matches(line, "Zone,");
    case 4:
      return prefix_matches(line, "Region,") || prefix_matches(line, "Zone,");
    case 2:
      return prefix_matches(line, "Host,") || prefix_matches(line, "Region,") ||
             prefix_matches(line, "Zone,");
    case 1:
      return begins_coordinator_line(line) || prefix_matches(line, "Hub,");
    default:
      // A Node segment replaces only the node's own line and its Point lines
      // (the points listed under it); any other line belongs to someone else.
      // Ending at the next node line instead would drop the rest of the net.
      return !prefix_matches(line, "Point,");
  }
}

void log_not_found(const std::string& key, const std::string& nodelist) {
  logtext(strfmt("Can not merge - %s not found in %s", key.c_str(), nodelist.c_str()), 1, 1);
}

// Copies the nodelist up to the segment's place. For Zone, Region and Host the
// start line is dropped; for Hub and Node the Host line is kept and the
// part's own line inside the net is found and dropped. False, after logging,
// when the place is not in the nodelist.
bool copy_to_place(const MergeKeys& k, const std::string& nodelist, TextLines* list,
                   CrlfWriter* out) {
  std::string line;
  bool found = false;
  while (list->next(&line)) {
    if (merge_key_matches(line, k.start)) {
      found = true;
      break;
    }
    out->write(line);
  }
  if (!found) {
    log_not_found(k.start, nodelist);
    return false;
  }
  if (k.level > 1) {
    return true;
  }
  out->write(line);
  while (list->next(&line)) {
    if (is_second_key(k, line)) {
      return true;
    }
    // The net ends here without the hub or node: there is no place to put
    // the segment, and guessing one would drop or misplace other lines.
    if (line_text(line).empty() || begins_coordinator_line(line)) {
      break;
    }
    out->write(line);
  }
  log_not_found(strfmt("%s %s", k.start.c_str(), k.second.c_str()), nodelist);
  return false;
}

// Writes the segment's lines: OutFile without its comments, bare ";" lines
// kept.
void copy_segment(TextLines* seg, CrlfWriter* out) {
  std::string line;
  while (seg->next(&line)) {
    if (line[0] != ';' || line_text(line) == ";") {
      out->write(line);
    }
  }
}

// Skips the old lines of the part; the line that ends it is written.
void skip_old_part(const MergeKeys& k, TextLines* list, CrlfWriter* out) {
  if (k.level >= 2) {
    out->write(";\n");
  }
  std::string line;
  while (list->next(&line)) {
    if (ends_part(k, line)) {
      out->write(line);
      return;
    }
  }
}

void copy_rest(TextLines* list, CrlfWriter* out) {
  std::string line;
  while (list->next(&line)) {
    out->write(line);
  }
}

// The nodelist's first line becomes the merged nodelist's header: it must be
// a comment line with room for the CRC field in front of its line end.
bool has_header_line(const std::string& nodelist) {
  TextLines list;
  std::string line;
  if (!list.open(nodelist) || !list.next(&line)) {
    return false;
  }
  std::string_view text = line_text(line);
  return text.size() != line.size() && !text.empty() && text[0] == ';' && text.size() >= 5 &&
         text.size() <= 252;
}

// Stamps the CRC of everything after the first line into its field and ends
// the file with 0x1A (the CRC skips that byte). False when the header line
// cannot be read or the field cannot be written.
bool stamp_merged(const std::string& name) {
  TextLines in;
  std::string first;
  // The header line is measured to find the field: one that cannot be read
  // would put the CRC in the wrong place.
  if (!in.open(name)) {
    return false;
  }
  in.next(&first);
  bool read = !in.error();
  in.close();
  if (!read) {
    return false;
  }
  long n = static_cast<long>(first.size());
  return add_crc(getcrc(name, n - 1), name) == 0 && add_eof(name) == 0;
}

// The merge itself, into `file` created as `temp`; false when the segment's
// place is missing or the file could not be written. The file is closed
// either way.
bool write_merged(const MergeKeys& k, const std::string& nodelist, TextLines* list, TextLines* seg,
                  const std::string& temp, AtomicFile* file) {
  if (!file->create(temp)) {
    // A leftover of that name that cannot be opened is cleared, so that the
    // next merge can write.
    remove_file(temp);
    logtext(strfmt("Can not merge - unable to create %s", temp.c_str()), 1, 1);
    return false;
  }
  CrlfWriter out(file);
  if (!copy_to_place(k, nodelist, list, &out)) {
    file->close();
    return false;
  }
  copy_segment(seg, &out);
  skip_old_part(k, list, &out);
  copy_rest(list, &out);
  if (list->error() || seg->error()) {
    file->close();
    const std::string& bad = list->error() ? nodelist : cfg.OutFile;
    logtext(strfmt("Can not merge - unable to read %s", bad.c_str()), 1, 1);
    return false;
  }
  if (!file->close()) {
    logtext(strfmt("Can not merge - unable to write %s", temp.c_str()), 1, 1);
    return false;
  }
  return true;
}

}  // namespace

short merge_list(std::string& filename) {
  // A composite segment has no single place in the nodelist.
  if (cfg.MAKETYPE >= 6) {
    return 1;
  }
  MergeKeys keys = make_keys();
  TextLines list;
  if (!list.open(filename) || extchr(filename, '.') == std::string::npos) {
    return 1;
  }
  std::string nodelist = filename;
  std::string merged = merged_list_name(nodelist);
  if (merged == nodelist) {
    // Merging NAME.999 into itself would delete the nodelist being read.
    logtext(strfmt("Can not merge - %s is the merged nodelist's own name", nodelist.c_str()), 1, 1);
    return 1;
  }
  filename = merged;
  deletefile(merged);
  if (!has_header_line(nodelist)) {
    logtext(strfmt("Can not merge - no header line in %s", nodelist.c_str()), 1, 1);
    return 1;
  }
  TextLines seg;
  if (!seg.open(cfg.OutFile)) {
    return 1;
  }
  std::string temp = temp_beside(merged, kMergeTemp);
  AtomicFile file;  // on every failure below the temporary file goes with it
  bool ok = write_merged(keys, nodelist, &list, &seg, temp, &file);
  list.close();
  seg.close();
  if (!ok) {
    return 1;
  }
  if (!stamp_merged(temp) || !file.commit(merged)) {
    logtext(strfmt("Can not merge - unable to write %s", merged.c_str()), 1, 1);
    return 1;
  }
  return 0;
}
