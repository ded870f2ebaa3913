// Times the making of a zone-sized issue and of its difference files.
//
// Generates a zone of 40,000 nodelist lines in a temporary directory, compiles
// it with process_segment as the coordinator's own data into this week's
// issue, writes last week's issue (stamped with its CRC, ended by 0x1A), and
// times create_diff for a typical weekly change and for an issue in which
// every line changed.
//
// Usage: diff_bench [lines]   (default 40000)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "diff/crc2.h"
#include "diff/diff.h"
#include "core/records.h"
#include "files/file.h"
#include "log/logdef.h"
#include "segment/compile.h"
#include "segment/segment.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The data lines of a zone: regions, nets, hubs and nodes with flags.
std::vector<std::string> make_zone(int lines, unsigned seed) {
  static const char* kFlags[] = {",CM", ",XA", ",IBN", ",ITN", ",MO", ",V34", ",INA:f.example"};
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  out.push_back("Zone,2,Europe,Amsterdam,Zone_Coordinator,31-20-555-0000,33600,CM,XA,IBN");
  int region = 20, net = 2000, node = 0;
  while (static_cast<int>(out.size()) < lines) {
    unsigned r = rng() % 1000;
    std::string flags;
    for (unsigned f = 0; f < 1 + rng() % 4; ++f) {
      flags += kFlags[rng() % 7];
    }
    if (r < 2) {
      ++region;
      out.push_back("Region," + std::to_string(region) + ",Region_" + std::to_string(region) +
                    ",City,Coordinator,7-495-555-0000,33600" + flags);
    } else if (r < 30) {
      node = 0;
      ++net;
      out.push_back("Host," + std::to_string(net) + ",Net_" + std::to_string(net) +
                    ",City,Host_Sysop,7-495-555-0001,33600" + flags);
    } else if (r < 80) {
      out.push_back("Hub," + std::to_string(node += 100) + ",Hub_BBS,City,Hub_Sysop," +
                    "7-495-555-0002,33600" + flags);
    } else {
      out.push_back("," + std::to_string(++node) + ",BBS_" + std::to_string(rng() % 100000) +
                    ",City,Sysop_" + std::to_string(rng() % 5000) + ",7-495-555-" +
                    std::to_string(1000 + rng() % 9000) + ",33600" + flags);
    }
  }
  return out;
}

// Last week's lines from this week's: about one line in a hundred changed,
// dropped or new.
std::vector<std::string> last_week(const std::vector<std::string>& now, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (const std::string& line : now) {
    unsigned r = rng() % 300;
    if (r == 0) {
      continue;  // added this week
    }
    if (r == 1) {
      out.push_back(line + ",OLD");  // changed this week
      continue;
    }
    out.push_back(line);
    if (r == 2) {
      out.push_back(",9999,Gone_BBS,City,Gone,7-495-555-9999,9600,CM");  // removed this week
    }
  }
  return out;
}

// Last week's issue as the compiler lays it out: header, copyright and
// prolog lines, the data lines with CR LF, the CRC stamped and the end mark
// appended.
void write_issue(const std::string& name, const std::vector<std::string>& lines, int day) {
  std::FILE* out = std::fopen(name.c_str(), "wb");
  if (out == nullptr) {
    std::perror(name.c_str());
    std::exit(1);
  }
  std::string header =
      strfmt(";A Bench Nodelist for Friday, March 15, 2024 -- Day number %.3d : 00000\r\n", day);
  std::fputs(header.c_str(), out);
  std::fputs(";A Copyright 2024 Bench Coordinators\r\n;S Prolog line\r\n", out);
  for (const std::string& line : lines) {
    std::fputs(line.c_str(), out);
    std::fputs("\r\n", out);
  }
  std::fclose(out);
  add_crc(getcrc(name, static_cast<long>(header.size()) - 1), name);
  add_eof(name);
}

void time_diff(const char* what, const std::string& odfile) {
  Clock::time_point start = Clock::now();
  short result = create_diff(odfile);
  double ms = ms_since(start);
  std::printf("create_diff, %-22s %8.1f ms  (result %d, %ld bytes)\n", what, ms, result,
              calc_eof(odfile));
}

}  // namespace

int main(int argc, char** argv) {
  int lines = argc > 1 ? std::atoi(argv[1]) : 40000;
  std::string tmpl = (std::filesystem::temp_directory_path() / "tolvar-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl + "/";
  if (chdir(dir.c_str()) != 0) {
    std::perror(dir.c_str());
    return 1;
  }
  reset_config();
  initglobals();
  reset_line_state();
  cfg.Publish_day = "Friday";
  cfg.NetWorkName = "Bench";
  cfg.OutFile = dir + "ZONE2.075";
  // The coordinator of zone 2 compiles its own data, read from data.tmp.
  cfg.MAKETYPE = 5;
  cfg.MAKENUMBER = 2;
  cfg.MAKEZONE = 2;
  cfg.sfilecnt = 0;
  cfg.segfile[0].FileName = "data.tmp";
  cfg.segfile[0].SegmentType = 5;
  cfg.segfile[0].Net = 2;
  cfg.bauds[0] = 33600;
  cfg.CopyRight = "NONE";
  cfg.Prolog = "NONE";
  cfg.Epilog = "NONE";

  std::vector<std::string> now = make_zone(lines, 1);
  std::vector<std::string> before = last_week(now, 2);
  std::FILE* data = std::fopen("data.tmp", "wb");
  if (data == nullptr) {
    std::perror("data.tmp");
    return 1;
  }
  std::fputs(";\n", data);
  for (const std::string& line : now) {
    std::fputs(line.c_str(), data);
    std::fputs("\n", data);
  }
  std::fclose(data);

  Clock::time_point start = Clock::now();
  short compiled = process_segment();
  std::printf("process_segment, %d lines: %8.1f ms  (result %d, %ld bytes)\n", lines,
              ms_since(start), compiled, calc_eof(cfg.OutFile));

  write_issue(dir + "ZONE2.068", before, 68);
  time_diff("weekly change:", dir + "ZONE2.D75");

  std::vector<std::string> changed = now;
  for (std::string& line : changed) {
    line += ",X";
  }
  write_issue(dir + "ZONE2.068", changed, 68);
  time_diff("every line changed:", dir + "ZONE2.D75");

  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return 0;
}
