#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "core/records.h"
#include "core/runend.h"
#include "diff/crc2.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

using testutil::read_file;
using testutil::write_file;

// The CRC the bit loop gives for `bytes`, 0x1A bytes skipped as in a file.
unsigned short crc_of(const std::string& bytes) {
  unsigned short crc = 0;
  for (unsigned char c : bytes) {
    if (c != 0x1A) {
      crc = updcrc(crc, c, kCrcMask);
    }
  }
  return crc;
}

const std::string kHeader = ";A Friday, March 15, 2024 -- Day number 075 : 00000\r\n";

class CrcTest : public testutil::RunDirTest {
 protected:
  CrcTest() : RunDirTest(testutil::at(2024, 3, 15, 9, 3, 7)) {}
  std::string path(const std::string& name) const { return file(name); }
  // Writes `body` after `header`, stamps it and returns the path.
  std::string stamped(const std::string& name, const std::string& body,
                      const std::string& header = kHeader) {
    std::string p = path(name);
    write_file(p, header + body);
    EXPECT_EQ(add_crc(getcrc(p, static_cast<long>(header.size()) - 1), p), 0);
    return p;
  }
};

// Published check values of CRC-16/XMODEM.
TEST_F(CrcTest, CheckValues) {
  struct Case {
    const char* input;
    unsigned short crc;
  };
  static const Case kCases[] = {
      {"", 0x0000},
      {"123456789", 0x31C3},  // 12739
      {"A", 0x58E5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(crc_of(c.input), c.crc);
  }
}

// getcrc goes through a table; it must agree with the bit loop on every byte
// value, skipping 0x1A wherever it stands.
TEST_F(CrcTest, FileCrcAgreesWithBitLoop) {
  std::string body;
  for (int round = 0; round < 7; ++round) {
    for (int b = 0; b < 256; ++b) {
      body += static_cast<char>((b * 37 + round * 11) & 0xFF);
    }
  }
  write_file(path("all.bin"), kHeader + body);
  EXPECT_EQ(getcrc(path("all.bin"), static_cast<long>(kHeader.size()) - 1), crc_of(body));

  // Eight bytes are taken at a time: every length and every split around
  // the marks gives the bit loop's result.
  std::string marks = "ab\x1A\x1A" + body.substr(0, 40) + "\x1A" + body.substr(100, 30) + "\x1A";
  const auto* data = reinterpret_cast<const unsigned char*>(marks.data());
  for (size_t n = 0; n <= marks.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(crc_update(0, data, n), crc_of(marks.substr(0, n)));
    EXPECT_EQ(crc_update(crc_update(0, data, n), data + n, marks.size() - n), crc_of(marks));
  }
}

// Sixteen bytes are taken at a step: random runs of every length up to a few
// steps, marks scattered through them at different densities, and a carried
// start value all give the bit loop's result.
TEST_F(CrcTest, TableCrcAgreesWithBitLoopOnRandomData) {
  std::mt19937 rng(20240315);
  for (int round = 0; round < 2000; ++round) {
    size_t n = rng() % 200;
    unsigned marks = rng() % 4;  // none, few, many, most
    std::string bytes;
    for (size_t i = 0; i < n; ++i) {
      bool mark = marks > 0 && rng() % (marks == 3 ? 2 : 40 / marks) == 0;
      bytes += mark ? '\x1A' : static_cast<char>(rng() & 0xFF);
    }
    size_t split = n == 0 ? 0 : rng() % (n + 1);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    SCOPED_TRACE(testing::Message() << "round " << round << " n " << n << " split " << split);
    uint16_t carried = crc_update(crc_update(0, data, split), data + split, n - split);
    ASSERT_EQ(carried, crc_of(bytes));
  }
}

// Runs of many 64-byte steps, where the processor's carry-less multiply
// takes them when it has one: every length around the steps, a carried
// start value, and marks that split a run anywhere give the bit loop's
// result.
TEST_F(CrcTest, LongRunsAgreeWithBitLoop) {
  std::mt19937 rng(20270102);
  for (int round = 0; round < 300; ++round) {
    size_t n = 60 + rng() % 1500;
    std::string bytes;
    for (size_t i = 0; i < n; ++i) {
      bytes += static_cast<char>(round % 3 == 0 ? 0xFF : rng() & 0xFF);
    }
    if (round % 5 == 0) {
      bytes[rng() % n] = '\x1A';
    }
    size_t split = rng() % (n + 1);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    SCOPED_TRACE(testing::Message() << "round " << round << " n " << n << " split " << split);
    ASSERT_EQ(crc_update(0, data, n), crc_of(bytes));
    ASSERT_EQ(crc_update(crc_update(0, data, split), data + split, n - split), crc_of(bytes));
  }
}

TEST_F(CrcTest, HeaderOnlyFileHasCrcZeroAndReadsAsDisabled) {
  std::string p = stamped("H.075", "");
  EXPECT_EQ(read_file(p), kHeader);
  std::string line = "untouched";
  EXPECT_EQ(test_crc(p, &line), 0);
  EXPECT_EQ(line, "CRC Disabled!");
}

TEST_F(CrcTest, StampsCheckValueAndPassesWithEofMarksAnywhere) {
  static const char* kBodies[] = {"123456789", "123456789\x1A",
                                  "\x1A"
                                  "1234\x1A\x1A"
                                  "56789",
                                  "12345678\x1A"
                                  "9\x1A"};
  for (const char* body : kBodies) {
    SCOPED_TRACE(body);
    std::string p = stamped("S.075", body);
    std::string want = kHeader;
    want.replace(want.size() - 7, 5, "12739");
    EXPECT_EQ(read_file(p), want + body);
    std::string line;
    EXPECT_EQ(test_crc(p, &line), 0);
    EXPECT_EQ(line, "CRC Check File: 12739 Actual: 12739");
  }
}

// Any changed byte after the header fails, a CR or LF as much as a digit;
// text in front of the field is not covered.
TEST_F(CrcTest, ChangedBytesFailButHeaderTextDoesNot) {
  const std::string body = "Host,5020,Net\r\n,1,Node\r\n";
  std::string p = stamped("C.075", body);
  std::string good = read_file(p);
  size_t start = kHeader.size();
  for (size_t i = start; i < good.size(); ++i) {
    SCOPED_TRACE(i);
    std::string bad = good;
    bad[i] = bad[i] == 'x' ? 'y' : 'x';
    write_file(p, bad);
    std::string line;
    ASSERT_EQ(test_crc(p, &line), 1);
    EXPECT_EQ(line, strfmt("CRC Fail File: %.5hu Actual: %.5hu", crc_of(good.substr(start)),
                           crc_of(bad.substr(start))));
  }
  std::string renamed = good;
  renamed.replace(3, 6, "Monday");
  write_file(p, renamed);
  std::string line;
  EXPECT_EQ(test_crc(p, &line), 0);
}

TEST_F(CrcTest, ZeroFieldSwitchesTestOff) {
  write_file(path("Z.075"), kHeader + "anything at all\r\n\x1A");
  std::string line;
  EXPECT_EQ(test_crc(path("Z.075"), &line), 0);
  EXPECT_EQ(line, "CRC Disabled!");
}

// With LF alone the field is taken one place early: the blank before the
// digits and four of them.
TEST_F(CrcTest, LfOnlyHeaderShiftsTheField) {
  std::string p = path("L.075");
  write_file(p, ";A header : 12739\n123456789");
  std::string line;
  EXPECT_EQ(test_crc(p, &line), 1);
  EXPECT_EQ(line, "CRC Fail File: 01273 Actual: 12739");

  write_file(p, ";A header : 00000\n123456789");
  EXPECT_EQ(add_crc(getcrc(p, 17), p), 0);
  EXPECT_EQ(read_file(p), ";A header :127390\n123456789");
}

TEST_F(CrcTest, FieldWidthAndLeadingZeros) {
  struct Case {
    unsigned short value;
    const char* field;
  };
  static const Case kCases[] = {{0, "00000"}, {7, "00007"}, {42, "00042"}, {65535, "65535"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    write_file(path("W.075"), kHeader + "x");
    ASSERT_EQ(add_crc(c.value, path("W.075")), 0);
    std::string want = kHeader;
    want.replace(want.size() - 7, 5, c.field);
    EXPECT_EQ(read_file(path("W.075")), want + "x");
  }
}

TEST_F(CrcTest, MissingFile) {
  std::string line = "untouched";
  EXPECT_EQ(test_crc(path("NONE.075"), &line), 2);
  EXPECT_EQ(line, "untouched");
  EXPECT_EQ(add_crc(1, path("NONE.075")), 1);
}

// A file getcrc cannot read is a critical stop, logged with its name; never
// the exit status 1, which no run may end with.
TEST_F(CrcTest, GetcrcOnMissingFileIsACriticalStop) {
  SKIP_ON_WINDOWS_BUILD("it reads the log as Linux writes it, with LF line ends");
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    getcrc(path("GONE.075"), 10);
  } catch (const RunEnd& end) {
    status = end.status;
  }
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 254);
  EXPECT_EQ(console, "Can't open file " + path("GONE.075") +
                         "\nERRORLEVEL 254 - Critial stop - I/O problem\n");
  std::string log = read_file(path("tolvar.log"));
  EXPECT_EQ(log.rfind("! 15-Mar-2024 09:03:07 - Can't open file " + path("GONE.075") +
                          "\n! 15-Mar-2024 09:03:07 - SYSTEM Finish",
                      0),
            0u)
      << log;
}

// A first line too short to hold a field must not pass as switched off (an
// empty file would otherwise be accepted).
TEST_F(CrcTest, FirstLineWithoutRoomForFieldFails) {
  static const char* kFiles[] = {"", "\x1A", "0000\r\n", ";\r\nbody\r\n"};
  for (const char* bytes : kFiles) {
    SCOPED_TRACE(bytes);
    write_file(path("T.075"), bytes);
    std::string line;
    EXPECT_EQ(test_crc(path("T.075"), &line), 1);
    EXPECT_EQ(line.rfind("CRC Fail File: 00000 Actual: ", 0), 0u) << line;
    EXPECT_EQ(add_crc(1, path("T.075")), 1);
    EXPECT_EQ(read_file(path("T.075")), bytes);
  }
}

}  // namespace
