// A generated zone coordinator for the tests of whole runs: zone 2 with
// its own Zone and Region lines in the DATA block and a number of Host
// segments in master/, last week's issue already published and submitted
// by a normal run, the full nodelist to merge into, and this week's new
// issues of some of the segments waiting in inbound/ and uploads/.
#pragma once

#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../file_formats.h"
#include "../testutil.h"
#include "scenario.h"

namespace zone {

namespace fs = std::filesystem;

// Thursdays: they publish Friday 8 March 2024 (day 068) and Friday 15 March
// 2024 (day 075).
constexpr const char* kWeek1 = "2024-03-07 10:00:00";
constexpr const char* kWeek2 = "2024-03-14 10:00:00";

// The directories a received segment can be in.
inline const std::vector<std::string>& segment_dirs() {
  static const std::vector<std::string> dirs = {"inbound", "uploads", "update", "master", "bad"};
  return dirs;
}

// The issue of day `day` of net `net`: header with its CRC, the Host line
// and `nodes` nodes; `variant` changes the phone numbers.
inline std::string segment(int net, int day, int nodes, int variant) {
  std::string body = "Host," + std::to_string(net) + ",Net_" + std::to_string(net) +
                     ",City,Host_Sysop,7-495-555-" + std::to_string(net) + ",33600,CM\r\n";
  for (int n = 1; n <= nodes; ++n) {
    body += "," + std::to_string(n) + ",BBS_" + std::to_string(n) + ",City,Sysop_" +
            std::to_string(n) + ",7-495-" + std::to_string(100 + variant) + "-" +
            std::to_string(1000 + n) + ",33600,CM\r\n";
  }
  char header[96];
  std::snprintf(header, sizeof header, ";A Net %d segment -- Day number %03d : %05u\r\n", net, day,
                testutil::xmodem_crc(body));
  return header + body;
}

// Gives `path` the modification time `when` (seconds since 1970): the
// newest issue of a segment is the one modified last.
inline void set_mtime(const std::string& path, long when) {
  struct utimbuf t = {when, when};
  utime(path.c_str(), &t);
}

// 6 March 2024 12:00 UTC, when last week's issues arrived, and 12 March
// 2024 18:30 UTC, when this week's did.
constexpr long kLastWeekArrived = 1709726400;
// 7 March 2024 10:00 UTC, when week 1 ran (kWeek1).
constexpr long kWeek1Ran = 1709805600;
constexpr long kThisWeekArrived = 1710268200;

inline std::string segment_name(int net) {
  return "NET" + std::to_string(net);
}

// The control file of the zone, with `extra` statements before DATA.
inline std::string control_file(int segments, const std::string& extra = "") {
  std::string ctl =
      "MAKE Zone 2\n"
      "NETADDRESS 2:2/0 <Zone Coordinator>\n"
      "NAME GenNet\n"
      "PUBLISH Friday\n"
      "MASTER master/\n"
      "UPLOADS uploads/\n"
      "MAILFILES inbound/\n"
      "UPDATE update/\n"
      "BADFILES bad/\n"
      "OUTPATH out/\n"
      "MESSAGES netmail/\n"
      "OUTFILE ZONE2\n"
      "OUTDIFF ZDIFF2\n"
      "CLEANUP\n"
      "COPYRIGHT NONE\n"
      "PROLOG NONE\n"
      "EPILOG NONE\n"
      "COMMENTS NONE\n"
      "MINPHONE 4\n"
      "BAUDRATE 9600,33600\n"
      "LOGLEVEL 2\n"
      "SUBMIT 1:1/0 <World Coordinator>\n"
      "NOTIFY RECEIPT,ERRORS\n" +
      extra +
      "DATA\n"
      "Zone,2,Gen_Zone,City,Zone_Coordinator,7-495-555-0002,33600,CM\n"
      "Region,20,Gen_Region,City,Region_Coordinator,7-495-555-0020,33600,CM\n"
      "FILES\n";
  for (int i = 0; i < segments; ++i) {
    int net = 5001 + i;
    ctl += "Network " + std::to_string(net) + " " + segment_name(net) +
           " 2:" + std::to_string(net) + "/0\n";
  }
  return ctl;
}

// Sets up the zone in `dir` (which must exist): `segments` Host segments of
// 20 nodes, `extra` statements and the archivers `compress`, week 1 run by a
// normal processing run, then this week's issues of every third segment in
// inbound/ and of every seventh in uploads/.
// Returns the names of the received files ("inbound/NET5001.075", ...).
inline std::vector<std::string> make(const std::string& dir, int segments,
                                     const std::string& extra = "",
                                     const std::string& compress = "") {
  for (const std::string& d : segment_dirs()) {
    fs::create_directories(dir + "/" + d);
  }
  fs::create_directories(dir + "/nodelist");
  testutil::write_file(dir + "/tolvar.ctl", control_file(segments, extra));
  testutil::write_file(dir + "/compress.ctl", compress);
  for (int i = 0; i < segments; ++i) {
    std::string name = dir + "/master/" + segment_name(5001 + i) + ".068";
    testutil::write_file(name, segment(5001 + i, 68, 20, 0));
    set_mtime(name, kLastWeekArrived);
  }
  std::string list = ";A World nodelist -- Day number 068 : 00000\r\n";
  list +=
      "Zone,1,Zone_One,City,Sysop,1-555-555-0001,33600,CM\r\n,1,Node,City,Sysop,"
      "1-555-555-0011,33600,CM\r\n";
  list +=
      "Zone,2,Old_Zone,City,Sysop,7-495-555-0002,9600,CM\r\n,1,Old,City,Sysop,"
      "7-495-555-0012,9600,CM\r\n";
  list += "Zone,3,Zone_Three,City,Sysop,3-555-555-0003,33600,CM\r\n";
  testutil::write_file(dir + "/nodelist/NODELIST.068", list);
  scenario::run_tolvar(dir, {"-P"}, kWeek1);
  // The files week 1 wrote get the time of its run, as they would have had:
  // the program's clock is faked, the file system's is not.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st;
    if (e.is_regular_file() && stat(e.path().c_str(), &st) == 0 && st.st_mtime > kWeek1Ran) {
      set_mtime(e.path().string(), kWeek1Ran);
    }
  }

  std::vector<std::string> received;
  for (int i = 0; i < segments; ++i) {
    std::string where = i % 3 == 0 ? "inbound" : i % 7 == 0 ? "uploads" : "";
    if (!where.empty()) {
      std::string name = where + "/" + segment_name(5001 + i) + ".075";
      testutil::write_file(dir + "/" + name, segment(5001 + i, 75, 20, 1));
      set_mtime(dir + "/" + name, kThisWeekArrived);
      received.push_back(name);
    }
  }
  return received;
}

// Every file under `dir`, as paths relative to it.
inline std::set<std::string> files_under(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) {
      names.insert(fs::relative(e.path(), dir).string());
    }
  }
  return names;
}

}  // namespace zone
