/*
 * Checks that a new segment takes the place of its old part in a nodelist, that the result goes to
 * a separate `.999` file, and that bad inputs leave no such file behind. Each merge case sets
 * `cfg` and puts the segment in the temporary run directory, then passes `merge_list` a path that
 * it changes to the merged file's name on success. The expected bytes are built here from the
 * fixture lines, not taken from a stored result. Key matching and file naming are also tested
 * alone, and at the end two external tools look up the merged nodes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../file_formats.h"
#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "diff/apply.h"
#include "core/records.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

using testutil::exists;
using testutil::read_file;
using testutil::write_file;

const std::string kFixtures = std::string(TOLVAR_FIXTURES) + "/apply/";

// The lines of a nodelist fixture, without line ends or the 0x1A mark.
std::vector<std::string> fixture_lines(const std::string& name) {
  // Each line has to end in CR LF, since the loop steps over that pair to reach the next line and
  // stops when it lands on the end of the text. The 0x1A mark is removed first because it has no
  // line end.
  std::string bytes = read_file(kFixtures + name);
  if (!bytes.empty() && bytes.back() == '\x1a') {
    bytes.pop_back();
  }
  std::vector<std::string> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    out.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// The segment's lines as the merge takes them: comments left out, bare ";"
// kept.
std::vector<std::string> data_lines(const std::string& segment) {
  std::vector<std::string> out;
  for (const std::string& l : fixture_lines(segment)) {
    if (l[0] != ';' || l == ";") {
      out.push_back(l);
    }
  }
  return out;
}

struct Expect {
  const char* name;
  unsigned char maketype;
  short number;  // MAKENUMBER
  short net;     // MAKENET
  short node;    // MAKENODE
  const char* segment;
  int keep_to;    // nodelist lines [0, keep_to) come first
  bool semi;      // a ";" line follows the segment
  int keep_from;  // then nodelist lines [keep_from, end)
};

// Indexes into NODELIST.045: 12 Region,50; 14 Host,5020 (before Host,502,
// so a prefix match of "Host,502" would find it); 16 Hub,100 (before Hub,10);
// 18 ,110 (before Hold,11); 19 Hub,10; 20 Hold,11 with its Point line 21;
// 22 ,12; 23 Host,502, the last net of region 50; 26 Region,51; 30 Zone,3,
// the last zone.
const Expect kMerges[] = {
    {"host", 2, 502, 502, 0, "NET502.052", 23, true, 26},
    {"network", 3, 502, 502, 0, "NET502.052", 23, true, 26},
    {"region", 4, 50, 50, 0, "REGION50.052", 12, true, 26},
    {"last zone", 5, 3, 3, 0, "ZONE3.052", 30, true, 35},
    {"hub", 1, 10, 5020, 10, "HUB10.052", 19, false, 23},
    {"node", 0, 11, 5020, 11, "NODE11.052", 20, false, 22},
};

class MergeTest : public testutil::RunDirTest {
 protected:
  MergeTest() : RunDirTest(testutil::at(2025, 2, 19, 10, 0, 0)) {}
  void SetUp() override {
    RunDirTest::SetUp();
    // At level 5 the log takes lines up to that level, so the tests can look for the reason of a
    // refusal in it.
    cfg.loglvl = 5;
    write_file(dir_.file("NODELIST.045"), read_file(kFixtures + "NODELIST.045"));
  }
  // Writes the segment afresh on every call, which undoes changes to it by an earlier merge or
  // test step. The nodelist is not renewed here, only in `SetUp`.
  void configure(const Expect& e) {
    cfg.MAKETYPE = e.maketype;
    cfg.MAKENUMBER = e.number;
    cfg.MAKENET = e.net;
    cfg.MAKENODE = e.node;
    cfg.OutFile = dir_.file(e.segment);
    write_file(cfg.OutFile, read_file(kFixtures + e.segment));
  }
};

TEST_F(MergeTest, SegmentReplacesItsPartAndTheCrcIsStamped) {
  for (const Expect& e : kMerges) {
    SCOPED_TRACE(e.name);
    configure(e);
    std::string path = dir_.file("NODELIST.045");
    ASSERT_EQ(merge_list(path), 0);
    EXPECT_EQ(path, dir_.file("NODELIST.999"));

    std::vector<std::string> list = fixture_lines("NODELIST.045");
    std::vector<std::string> want(list.begin() + 1, list.begin() + e.keep_to);
    for (const std::string& l : data_lines(e.segment)) {
      want.push_back(l);
    }
    if (e.semi) {
      want.push_back(";");
    }
    want.insert(want.end(), list.begin() + e.keep_from, list.end());
    std::string body;
    for (const std::string& l : want) {
      body += l + "\r\n";
    }
    body += '\x1a';

    std::string merged = read_file(path);
    size_t first_end = merged.find("\r\n") + 2;
    EXPECT_EQ(merged.substr(first_end), body);
    std::string header = list[0];
    // The CRC takes the last five characters of the header, padded with zeros, so a value of 123
    // is stamped as 00123. It covers what follows the header, hence the header can be changed
    // without affecting it.
    header.replace(header.size() - 5, 5, strfmt("%.5u", testutil::crc_after_header(merged)));
    EXPECT_EQ(merged.substr(0, first_end), header + "\r\n");
    // The nodelist itself is untouched.
    EXPECT_EQ(read_file(dir_.file("NODELIST.045")), read_file(kFixtures + "NODELIST.045"));
  }
}

// Line ends of the nodelist and the segment do not carry into the merged
// file: LF-only inputs give the same CR LF file, and its CRC holds.
TEST_F(MergeTest, LfInputsGiveTheSameCrLfList) {
  configure(kMerges[0]);
  std::string path = dir_.file("NODELIST.045");
  ASSERT_EQ(merge_list(path), 0);
  std::string crlf = read_file(path);

  for (const std::string& name : {std::string("NODELIST.045"), cfg.OutFile}) {
    std::string bytes = read_file(name);
    std::string lf;
    for (char c : bytes) {
      if (c != '\r') {
        lf += c;
      }
    }
    write_file(name, lf);
  }
  // The first merge left `path` naming NODELIST.999, so it must point to the source again. The
  // second merge writes to that same file, which is why the first result was read into `crlf`
  // beforehand.
  path = dir_.file("NODELIST.045");
  ASSERT_EQ(merge_list(path), 0);
  EXPECT_EQ(read_file(path), crlf);
}

TEST_F(MergeTest, PlaceNotFoundWritesNoMergedList) {
  struct Case {
    const char* name;
    unsigned char maketype;
    short number, net, node;
    const char* logged;
  };
  static const Case kCases[] = {
      {"host not in list", 2, 5030, 0, 0, "Can not merge - Host,5030 not found in "},
      {"host 50 is not net 5020's prefix", 2, 50, 0, 0, "Can not merge - Host,50 not found in "},
      {"hub's net missing", 1, 10, 5030, 10, "Can not merge - Host,5030 not found in "},
      {"hub not in its net", 1, 300, 5020, 300, "Can not merge - Host,5020 Hub,300 not found in "},
      {"node not in its net", 0, 99, 502, 99, "Can not merge - Host,502 ,99 not found in "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A merged list from an earlier run must be gone after a failed merge, or it could be taken
    // for the new result.
    write_file(dir_.file("NODELIST.999"), "last week's merge\r\n");
    // Only the place settings matter here, so all cases share one segment and leave the slice
    // fields at zero.
    configure({c.name, c.maketype, c.number, c.net, c.node, "NET502.052", 0, false, 0});
    std::string path = dir_.file("NODELIST.045");
    EXPECT_EQ(merge_list(path), 1);
    EXPECT_NE(log().find(c.logged + dir_.file("NODELIST.045")), std::string::npos) << log();
    EXPECT_FALSE(exists(dir_.file("NODELIST.999")));
    EXPECT_FALSE(exists(dir_.file("tvmerge.tmp")));
  }
}

TEST_F(MergeTest, NothingIsMergedWithoutTheInputs) {
  configure(kMerges[0]);
  write_file(dir_.file("NODELIST"), read_file(kFixtures + "NODELIST.045"));
  std::string path = dir_.file("NODELIST");
  EXPECT_EQ(merge_list(path), 1) << "no extension";
  path = dir_.file("NODELIST.038");
  EXPECT_EQ(merge_list(path), 1) << "no such nodelist";

  cfg.MAKETYPE = 6;
  path = dir_.file("NODELIST.045");
  EXPECT_EQ(merge_list(path), 1) << "composite";

  // Back to a type that merges, so that the missing segment file is the only reason left for the
  // refusal.
  cfg.MAKETYPE = 2;
  cfg.OutFile = dir_.file("NET502.059");
  EXPECT_EQ(merge_list(path), 1) << "no OutFile";
  EXPECT_FALSE(exists(dir_.file("NODELIST.999")));

  // A nodelist already named NAME.999 would be deleted by its own merge.
  write_file(dir_.file("OTHER.999"), read_file(kFixtures + "NODELIST.045"));
  // Restores an `OutFile` that exists; otherwise the refusal would not show that the `.999` name
  // caused it.
  configure(kMerges[0]);
  path = dir_.file("OTHER.999");
  EXPECT_EQ(merge_list(path), 1);
  EXPECT_EQ(read_file(dir_.file("OTHER.999")), read_file(kFixtures + "NODELIST.045"));

  // Without a header line there is no CRC field to stamp.
  write_file(dir_.file("BARE.045"), "Host,502,Small_Net,Tver\r\n");
  path = dir_.file("BARE.045");
  EXPECT_EQ(merge_list(path), 1);
  EXPECT_FALSE(exists(dir_.file("BARE.999")));
}

// A key ending in a number must meet a comma or the end of the line: "Host,502" fails on
// "Host,5020,Net" because a 0 follows. A key ending in a comma, such as "Hub,", accepts any
// number, and letter case is ignored.
TEST(MergeKeyTest, WholeNumbersOnly) {
  struct Case {
    const char* line;
    const char* key;
    bool match;
  };
  static const Case kCases[] = {
      {"Host,50,Net,Place", "Host,50", true},
      {"HOST,50,Net", "Host,50", true},
      {"Host,501,Net,Place", "Host,50", false},
      {"Host,5020,Net", "Host,502", false},
      {"Host,50", "Host,50", true},
      {"Hub,100,x", "Hub,10", false},
      {",110,x", ",11", false},
      {",11,x", ",11", true},
      {"Hub,7,x", "Hub,", true},
      {"Hos", "Host,5", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.line) + " / " + c.key);
    EXPECT_EQ(merge_key_matches(c.line, c.key), c.match);
  }
}

// A dot in a directory name does not count as an extension, so "/n.l/NODELIST" gives an empty
// name. When resolving, a bare name or a numeric extension leads to NODELIST.045 even though
// NODELIST.038 exists, while other extensions are kept, even for a file that is not there.
TEST(MergeNameTest, MergedNameAndResolvedSource) {
  EXPECT_EQ(merged_list_name("/nl/NODELIST.045"), "/nl/NODELIST.999");
  EXPECT_EQ(merged_list_name("/nl/NODELIST.TXT"), "/nl/NODELIST.999");
  EXPECT_EQ(merged_list_name("/nl/NODELIST.A"), "/nl/NODELIST.999");
  EXPECT_EQ(merged_list_name("/n.l/NODELIST"), "");

  testutil::ScopedTempDir dir;
  write_file(dir.file("NODELIST.038"), "x");
  write_file(dir.file("NODELIST.045"), "x");
  write_file(dir.file("NODELIST.TXT"), "x");
  struct Case {
    const char* given;
    const char* resolved;
  };
  static const Case kCases[] = {
      {"NODELIST", "NODELIST.045"},
      {"NODELIST.038", "NODELIST.045"},
      {"NODELIST.TXT", "NODELIST.TXT"},
      {"NODELIST.ZIP", "NODELIST.ZIP"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.given);
    std::string path = dir.file(c.given);
    resolve_merge_path(path);
    EXPECT_EQ(path, dir.file(c.resolved));
  }
}

// ---- Every node of a merged list is found by an independent nodelist reader.

std::string run(const std::string& cmd) {
  // The exit status is dropped, so a tool that fails shows up only through the text expected from
  // it.
  return testutil::run_command(cmd).output;
}

// An empty first field is kept, so ",11,x" gives "", "11" and "x", which is how a plain node line
// is recognised. An empty field after a last comma is not returned.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, ',')) {
    out.push_back(f);
  }
  return out;
}

TEST_F(MergeTest, EveryNodeOfTheMergedListIsFoundByCrashgetnode) {
  if (!(testutil::have_tool("crashlist") && testutil::have_tool("crashgetnode"))) {
    GTEST_SKIP() << "crashlist and crashgetnode are not installed";
  }
  for (const Expect& e : kMerges) {
    SCOPED_TRACE(e.name);
    configure(e);
    std::string path = dir_.file("NODELIST.045");
    ASSERT_EQ(merge_list(path), 0);
    // The "host" and "network" cases use the same segment and so share this directory; the second
    // one overwrites the list and builds the index again.
    std::string idx = dir_.file(std::string("idx-") + e.segment);
    std::filesystem::create_directories(idx);
    write_file(idx + "/NODELIST.999", read_file(path));
    write_file(idx + "/cmnodelist.prefs", "NODELIST.999\n");
    run("crashlist '" + idx + "' >/dev/null 2>&1");

    std::string merged = read_file(path);
    std::stringstream lines(merged.substr(0, merged.find('\x1a')));
    std::string line;
    int zone = 0;
    int net = 0;
    int checked = 0;
    while (std::getline(lines, line)) {
      // `getline` stops at LF and leaves the CR, which would otherwise end up in the last field.
      line = line.substr(0, line.find('\r'));
      std::vector<std::string> f = fields(line);
      // Three fields are needed because the number and the name are read from `f[1]` and `f[2]`
      // below.
      if (line.empty() || line[0] == ';' || f.size() < 3) {
        continue;
      }
      std::string kw = f[0].empty() ? "Node" : f[0];
      int number = std::atoi(f[1].c_str());
      std::string addr;
      if (kw == "Zone") {
        // A zone also acts as a net until the next Region or Host line: after Zone,3 the address
        // is 3:3/0, and a node 7 directly below it would be 3:3/7.
        zone = net = number;
        addr = strfmt("%d:%d/0", zone, number);
      } else if (kw == "Region" || kw == "Host") {
        net = number;
        addr = strfmt("%d:%d/0", zone, number);
      } else if (kw == "Point") {
        continue;  // listed as a point of the node above, not as a node
      } else {
        addr = strfmt("%d:%d/%d", zone, net, number);
      }
      std::string got = run("crashgetnode " + addr + " '" + idx + "' 2>&1");
      EXPECT_NE(got.find("Node is listed as a " + kw + "\n"), std::string::npos) << addr << got;
      EXPECT_NE(got.find("Name: " + f[2] + "\n"), std::string::npos) << addr << got;
      ++checked;
    }
    // Guards against a pass in which nearly every line was skipped and hardly anything was looked
    // up.
    EXPECT_GT(checked, 20);
  }
}

}  // namespace
