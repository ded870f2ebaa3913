#include "zone_setup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core/records.h"
#include "core/textstr.h"
#include "diff/crc2.h"
#include "files/jdate.h"
#include "platform/doslinux.h"

namespace {

constexpr int kFirstRegion = 20;
constexpr int kNetLines = 32;  // a Host line, three Hubs and their nodes
constexpr const char* kPublishDay = "Friday";
constexpr const char* kNetworkName = "ZoneBench";

const char* const kCities[] = {"Amsterdam", "Berlin", "Praha",    "Wien",  "Oslo", "Madrid",
                               "Lisboa",    "Roma",   "Warszawa", "Turku", "Riga", "Tallinn"};
const char* const kFirstNames[] = {"Anna",  "Jan",  "Pieter", "Eva",   "Lars", "Marta",
                                   "Tomas", "Ines", "Karel",  "Sofia", "Olaf", "Nina"};
const char* const kLastNames[] = {"de_Vries",  "Novak",  "Berg",  "Kowalski",
                                  "Lindqvist", "Garcia", "Rossi", "Ozols",
                                  "Virtanen",  "Tamm",   "Weber", "Silva"};
const char* const kSystems[] = {"Harbour", "Lighthouse", "Compass", "Anchor", "Beacon", "Mill",
                                "Bridge",  "Tower",      "Canal",   "Delta",  "Fjord",  "Grove"};
// Flags every rule of flags.ctl accepts, with none that makes another
// redundant.
const char* const kGoodFlags[] = {"CM",  "XA", "V34", "V42",  "IBN",  "ITN",
                                  "IFC", "MO", "#09", "PING", "V90C", "X75"};
const int kBauds[] = {33600, 33600, 33600, 28800, 14400, 9600};

template <size_t N>
const char* pick(std::mt19937& rng, const char* const (&table)[N]) {
  return table[rng() % N];
}

// The publication day the control file names, which the day-number
// functions read from the configuration record.
void use_publish_day() {
  cfg.Publish_day = kPublishDay;
}

// The flags field of one line: two to five good flags, and on a warned line
// one flag the rules report.
std::string line_flags(std::mt19937& rng, bool warned) {
  const size_t n = std::size(kGoodFlags);
  size_t count = 2 + rng() % 4;
  size_t first = rng() % n;
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += ",";
    out += kGoodFlags[(first + i) % n];
  }
  if (!warned) {
    return out;
  }
  switch (rng() % 5) {
    case 0:
      return out + ",ping";  // a known flag in the wrong case
    case 1:
      return out + ",ISDNA";  // obsolete, replaced by V110L
    case 2:
      return out + ",V32X";  // no rule knows it
    case 3:
      return out + ",V32B,V32";  // V32 is redundant beside V32B
    default:
      return out + "," + kGoodFlags[first];  // repeated
  }
}

// What stays the same in both weeks: keyword, number, names, place.
struct LineId {
  std::string head;  // "Host,4001,Harbour_4001,Oslo,Anna_Berg"
  int net = 0;
};

// The first net number of `region`, whose segment has `nets` nets: region
// times 200 while the nets fit below the next region's (the smaller zones),
// else one region after another from net 100, so that 40 regions of 25,000
// lines keep their net numbers below 32,768 and apart from the Regions'.
int first_net(int region, int nets) {
  return nets < 200 ? region * 200 + 1 : (region - kFirstRegion) * nets + 100;
}

// The line `j` (0 the Region line) of region `region`, whose segment has
// `nets` nets.
LineId line_id(std::mt19937& rng, int region, int nets, int j) {
  LineId id;
  std::string keyword;
  int number;
  if (j == 0) {
    keyword = "Region";
    number = region;
    id.net = region;
  } else {
    int p = (j - 1) % kNetLines;
    id.net = first_net(region, nets) + (j - 1) / kNetLines;
    int hub = std::min((p - 1) / 10, 2);  // 0, 1, 2 for the hubs 100, 200, 300
    if (p == 0) {
      keyword = "Host";
      number = id.net;
    } else {
      keyword = p == 1 + 10 * hub ? "Hub" : "";
      number = 100 * (hub + 1) + (p - (1 + 10 * hub));
    }
  }
  // One draw a statement: the order of the operands of + is not fixed, and
  // the same seed must give the same zone with every compiler.
  std::string system = pick(rng, kSystems);
  std::string city = pick(rng, kCities);
  std::string first = pick(rng, kFirstNames);
  std::string last = pick(rng, kLastNames);
  id.head = keyword + "," + std::to_string(number) + "," + system + "_" + std::to_string(number) +
            "," + city + "," + first + "_" + last;
  return id;
}

// The part of a line a week may change: phone, baud rate and flags.
std::string line_tail(std::mt19937& rng, int net, bool* warned) {
  char phone[40];
  std::snprintf(phone, sizeof phone, "49-%d-555-%04u", net, static_cast<unsigned>(rng() % 10000));
  *warned = rng() % 5 == 0;
  int baud = kBauds[rng() % std::size(kBauds)];
  std::string flags = line_flags(rng, *warned);
  return std::string(",") + phone + "," + std::to_string(baud) + flags;
}

// Last week's and this week's data lines of one segment.
struct SegmentBodies {
  std::string last;
  std::string now;
};

void make_bodies(int region, int data_lines, SegmentBodies* b, ZoneCounts* counts) {
  std::mt19937 rng(7919u + static_cast<unsigned>(region));
  int nets = (data_lines - 1 + kNetLines - 1) / kNetLines;
  for (int j = 0; j < data_lines; ++j) {
    LineId id = line_id(rng, region, nets, j);
    bool warned_last = false;
    bool warned_now = false;
    std::string tail = line_tail(rng, id.net, &warned_last);
    b->last += id.head + tail + "\r\n";
    if (rng() % 50 == 0) {
      tail = line_tail(rng, id.net, &warned_now);
      ++counts->changed;
    } else {
      warned_now = warned_last;
    }
    b->now += id.head + tail + "\r\n";
    counts->warned_lines += warned_now ? 1 : 0;
  }
}

bool write_file(const std::string& path, const std::string& text, std::string* why) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    *why = "cannot write " + path;
    return false;
  }
  return true;
}

// A member's issue: the header with the CRC of the body, the body, 0x1A.
bool write_segment(const std::string& path, int region, int day, const std::string& body,
                   std::string* why) {
  unsigned short crc = 0;
  for (unsigned char c : body) {
    crc = updcrc(crc, c, kCrcMask);
  }
  char header[120];
  std::snprintf(header, sizeof header, ";A Region %d of zone 2 -- Day number %.3d : %05u\r\n",
                region, day, static_cast<unsigned>(crc));
  return write_file(path, header + body + "\x1a", why);
}

bool write_texts(const std::string& master, std::string* why) {
  return write_file(master + "cpyright.txt",
                    "Copyright ####, the coordinators of zone 2 of the benchmark network.\n",
                    why) &&
         write_file(master + "prolog.txt", "The segment of zone 2, compiled every week.\n", why) &&
         write_file(master + "epilog.txt", "End of the segment of zone 2.\n", why);
}

bool make_dirs(const std::string& base, std::string* why) {
  for (const char* d : {"master", "uploads", "inbound", "update", "bad", "out", "netmail"}) {
    std::error_code ec;
    std::filesystem::create_directory(base + d, ec);
    if (ec) {
      *why = "cannot create " + base + d + ": " + ec.message();
      return false;
    }
  }
  return true;
}

bool copy_example(const std::string& examples, const std::string& base, const char* name,
                  std::string* why) {
  std::error_code ec;
  std::filesystem::copy_file(examples + "/" + name, base + name,
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    *why = "cannot copy " + examples + "/" + name + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

IssueDays issue_days() {
  use_publish_day();
  IssueDays days;
  days.now = getJDate(1);
  // The same choice as the difference writer's: a number of 7 or less means
  // last week's issue came out in the year before.
  days.last = days.now > 7 ? days.now - 7 : prev_week_number();
  return days;
}

std::string segment_name(int i) {
  return "REG" + std::to_string(kFirstRegion + i);
}

std::string zone_control_file(const ZoneSize& size, bool outdiff) {
  std::string t =
      "; tolvar.ctl of the zone benchmark: the coordinator of zone 2 compiles\n"
      "; the Region segments below into the zone segment every week.\n"
      "MAKE Zone 2\n"
      "NETADDRESS 2:2/0 <Zone Coordinator>\n";
  t += std::string("NAME ") + kNetworkName + "\n";
  t += std::string("PUBLISH ") + kPublishDay + "\n";
  t += "PROCESS Thursday\n"
       "MASTER master/\nUPLOADS uploads/\nMAILFILES inbound/\nUPDATE update/\n"
       "BADFILES bad/\nOUTPATH out/\nMESSAGES netmail/\n"
       "OUTFILE ZONE2\n";
  if (outdiff) {
    t += "OUTDIFF ZDIFF2\n";
  }
  t += "FLAGS\n"
       "BAUDRATE 300,1200,2400,4800,9600,14400,19200,28800,33600\n"
       "PVTLEVEL Host\n"
       "NOTIFY RECEIPT,ERRORS HOLD\n"
       "NOTIFY SELF\n"
       "SUBMIT 1:1/0 CRASH <International Coordinator>\n"
       "DATA\n"
       "Zone,2,Zone_2_Coordinator,Amsterdam,Anna_de_Vries,31-20-555-0000,33600,CM,XA,V34,IBN\n"
       "FILES\n";
  for (int i = 0; i < size.segments; ++i) {
    int region = kFirstRegion + i;
    t += "Region " + std::to_string(region) + " " + segment_name(i) +
         " 2:" + std::to_string(region) + "/0 <Region " + std::to_string(region) +
         " Coordinator>\n";
  }
  return t;
}

bool write_zone(const std::string& base, const std::string& fresh, const std::string& examples,
                const ZoneSize& size, const IssueDays& days, ZoneCounts* counts, std::string* why) {
  if (!make_dirs(base, why) || !copy_example(examples, base, "compress.ctl", why) ||
      !copy_example(examples, base, "flags.ctl", why) ||
      !write_file(base + "tolvar.ctl", zone_control_file(size, false), why) ||
      !write_texts(base + "master/", why)) {
    return false;
  }
  char last_ext[8];
  char now_ext[8];
  std::snprintf(last_ext, sizeof last_ext, ".%.3d", days.last);
  std::snprintf(now_ext, sizeof now_ext, ".%.3d", days.now);
  for (int i = 0; i < size.segments; ++i) {
    SegmentBodies b;
    make_bodies(kFirstRegion + i, size.lines_per_segment - 1, &b, counts);
    std::string last = base + "master/" + segment_name(i) + last_ext;
    if (!write_segment(last, kFirstRegion + i, days.last, b.last, why) ||
        !write_segment(fresh + segment_name(i) + now_ext, kFirstRegion + i, days.now, b.now, why) ||
        !set_age(last, 8)) {
      return false;
    }
    counts->lines += size.lines_per_segment;
  }
  return true;
}

bool write_last_week_issue(const std::string& issue, const std::string& last, const IssueDays& days,
                           std::string* why) {
  std::ifstream in(issue, std::ios::binary);
  std::string header;
  if (!std::getline(in, header) || header.size() < 7) {
    *why = "cannot read the header of " + issue;
    return false;
  }
  std::string crc = header.substr(header.size() - 6, 5);  // before the CR
  use_publish_day();
  dosdate_t d;
  _dos_getdate(&d);
  fix_proc_date(&d);
  std::tm t{};
  t.tm_year = static_cast<int>(d.year) - 1900;
  t.tm_mon = d.month - 1;
  t.tm_mday = d.day - 7;
  t.tm_hour = 12;
  std::mktime(&t);
  char text[200];
  std::snprintf(text, sizeof text, ";A %s Nodelist for %s, %s %.1d, %d -- Day number %.3d : %s\r\n",
                kNetworkName, kPublishDay, Months[t.tm_mon + 1].String, t.tm_mday, t.tm_year + 1900,
                days.last, crc.c_str());
  // Copied through the stream buffers: the benchmark's own resident size
  // stays small, since a forked child starts with it as its peak.
  std::ofstream out(last, std::ios::binary | std::ios::trunc);
  out << text << in.rdbuf();
  out.close();
  if (!out) {
    *why = "cannot write " + last;
    return false;
  }
  return true;
}

bool set_age(const std::string& path, double days_ago) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= static_cast<time_t>(days_ago * 86400);
  times[1] = times[0];
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}
