// The configuration display.
#include <sstream>
#include <string>
#include <vector>

#include "ctl_fixture.h"

namespace {

using ctltest::CtlTest;

// Reads and checks a control text, has printctrlinfo print the resulting configuration, and
// compares chosen console lines by position. The text is split at line ends, and a final line end
// adds no empty entry, so the line count is exact. Since positions are fixed, a line added to the
// display shifts the indexes after it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST_F(CtlTest, DisplayOfAMinimalConfiguration) {
  ASSERT_EQ(read_and_check("MAKE Hub 100\nOUTFILE HUB100.TXT\nUPDATE update\nNOTIFY RECEIPT CRASH\n"
                           "NOTIFY SELF\nSUBMIT 1:2/3 INTL\nARC 200\n")
                .status,
            0);
  ctltest::Outcome o = call([] {
    printctrlinfo();
    return 0;
  });
  std::vector<std::string> lines = lines_of(o.console);
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[5], "Make            : Hub [100] []");
  EXPECT_EQ(lines[8], "Private         : OK");
  EXPECT_EQ(lines[11], "BaudRates       : 300,1200,2400,4800,9600,");
  EXPECT_EQ(lines[19], "Threshold       : -1 -1");
  // 200 does not fit and wraps: 200 - 256 = -56.
  EXPECT_EQ(lines[20], "Arc             : -56");  // a signed 8-bit number
  EXPECT_EQ(lines[25], "Submit          : 1:2/3 Intl,");
  EXPECT_EQ(lines[26], "Notify          : Receipt- Crash,Self- ");
  EXPECT_EQ(lines[31], "Segment Files   : data.tmp,");
  // Nothing goes to the log.
  EXPECT_EQ(log().find("Hub [100]"), std::string::npos);
}

TEST_F(CtlTest, DisplayShowsEveryPrivateDisposition) {
  // OK is also what the minimal configuration shows without any PRIVATE statement.
  const char* const names[] = {"NONE", "HUB", "HOST", "REGION", "ZONE", "OK"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    fresh();
    ASSERT_EQ(
        read_and_check(std::string("MAKE Hub 1\nOUTFILE X\nUPDATE update\nPRIVATE ") + name + "\n")
            .status,
        0);
    ctltest::Outcome o = call([] {
      printctrlinfo();
      return 0;
    });
    EXPECT_EQ(lines_of(o.console)[8], std::string("Private         : ") + name);
  }
}

}  // namespace
