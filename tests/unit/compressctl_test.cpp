// Reading "compress.ctl" into the archiver table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "compress/compress.h"
#include "core/records.h"

namespace {

using testutil::write_file;

// The fixture writes the control file under the bare name compress.ctl, the same name
// init_compressors reads, so both depend on the current directory being the test's own. Results
// land in the global table archivers.CompressType, which the tests inspect directly. A test that
// loads more than one text calls reset_compressors before each.
class CompressCtlTest : public testutil::RunDirTest {
 protected:
  CompressCtlTest() : RunDirTest(std::nullopt) {}
  // Writes `text` as compress.ctl and reads it; returns init_compressors'
  // result.
  short load(const std::string& text) {
    write_file("compress.ctl", text);
    return init_compressors();
  }
  // Reads `text` and returns what it printed on the console.
  std::string load_console(const std::string& text) {
    testing::internal::CaptureStdout();
    // This check must not end the function early, or the capture would stay open. An ASSERT_ macro
    // would not even compile here, since it returns without a value. An incomplete definition
    // still has to give 0: only the console tells of it.
    EXPECT_EQ(load(text), 0);
    return testing::internal::GetCapturedStdout();
  }
};

// Comparing member by member makes a failure name the field that differs; the slot or the text
// comes from the caller's SCOPED_TRACE.
void expect_entry(const COMPRESSTYPE& got, const COMPRESSTYPE& want) {
  EXPECT_EQ(got.compressor, want.compressor);
  EXPECT_EQ(got.offset, want.offset);
  EXPECT_EQ(got.add, want.add);
  EXPECT_EQ(got.extract, want.extract);
  EXPECT_EQ(got.ident, want.ident);
  EXPECT_EQ(got.ext, want.ext);
}

// A slot of -1 matches no index, so the whole table must then be empty.
void expect_empty_except(int slot) {
  for (int i = 0; i < kCompressTypes; ++i) {
    if (i != slot) {
      SCOPED_TRACE(i);
      expect_entry(archivers.CompressType[i], COMPRESSTYPE{});
    }
  }
}

TEST_F(CompressCtlTest, MissingFileReturnsOneAndLeavesTheTable) {
  // The letter is planted before the call, so a version that cleared the table before finding the
  // file missing would fail here.
  archivers.CompressType[3].ext = 'R';
  EXPECT_EQ(init_compressors(), 1);
  EXPECT_EQ(archivers.CompressType[3].ext, 'R');
  expect_empty_except(3);
}

TEST_F(CompressCtlTest, UnreadableFileReturnsOne) {
  // A directory has the right name but cannot be read as text. On Linux, opening one for reading
  // can succeed and only the read fails, so a check of the open alone is not enough to return 1.
  std::filesystem::create_directory("compress.ctl");
  EXPECT_EQ(init_compressors(), 1);
  expect_empty_except(-1);
}

TEST_F(CompressCtlTest, EmptyFileGivesAnEmptyTable) {
  EXPECT_EQ(load(""), 0);
  expect_empty_except(-1);
}

// Each file on its own: which slot it fills and how.
struct LineCase {
  const char* text;
  // -1 when the text must store nothing in any slot.
  int slot;
  COMPRESSTYPE want;  // compressor, offset, add, extract, ident, ext
};

// Verbs and archiver names match in any case, but an extension letter keeps the case it was
// written in and needs exactly two question marks after it. ADD is known by its first three
// letters, so "ADDD packer" stores "D packer". A semicolon ends the value, while blanks inside and
// after a template stay. IDENT needs its comma: "12,XY trailing" gives offset 12 and "XY", "12 XY"
// stores not even the offset.
const LineCase kLineCases[] = {
    // Statements before any ARCHIVER line define ARC.
    {"EXTENSION Z??\n", 0, {0, 0, "", "", "", 'Z'}},
    {"archiver zip\nEXTENSION Q??\n", 1, {0, 0, "", "", "", 'Q'}},
    {"ARCHIVER Zip\nEXTENSION Q??\n", 1, {0, 0, "", "", "", 'Q'}},
    {"ARCHIVER OTHER\nEXTENSION Q??\n", 0, {0, 0, "", "", "", 'Q'}},
    {"ARCHIVER OTHER2\nEXTENSION Q??\n", 5, {0, 0, "", "", "", 'Q'}},
    // An unknown name leaves the archiver that was current.
    {"ARCHIVER ARJ\nARCHIVER OTHER\nEXTENSION Q??\n", 2, {0, 0, "", "", "", 'Q'}},
    {"EXTENSION z??\n", 0, {0, 0, "", "", "", 'z'}},
    {"EXTENSION ZIP\n", -1, {}},
    {"EXTENSION Z?\n", -1, {}},
    {"ADD packer -a %a %f;old\n", 0, {0, 0, "packer -a %a %f", "", "", 0}},
    {"ADDD packer\n", 0, {0, 0, "D packer", "", "", 0}},
    {"COMMAND x\nadd y\n", 0, {0, 0, "y", "", "", 0}},
    {"   ; a comment\n\n    EXTRACT   unpack  %a %f  \n", 0, {0, 0, "", "unpack  %a %f  ", "", 0}},
    {"ADD first\nADD second\n", 0, {0, 0, "second", "", "", 0}},
    {"IDENT 12,XY trailing\n", 0, {0, 12, "", "", "XY", 0}},
    {"IDENT ,SIG\n", 0, {0, 0, "", "", "SIG", 0}},
    {"IDENT 12 XY\n", -1, {}},
    {"ARCHIVER ZIP\nFILENAME\n", 1, {1, 0, "", "", "", 0}},
    // ARCHIVER clears the file-mask mark; a second definition goes on
    // filling the same slot.
    {"ARCHIVER ZIP\nFILENAME\nADD a\nARCHIVER ZIP\nEXTRACT e\n", 1, {0, 0, "a", "e", "", 0}},
};

TEST_F(CompressCtlTest, StatementsFillTheCurrentArchiver) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.text);
    reset_compressors();
    ASSERT_EQ(load(c.text), 0);
    // A case with slot -1 has no entry to compare, and -1 must not index the table.
    if (c.slot >= 0) {
      expect_entry(archivers.CompressType[c.slot], c.want);
    }
    expect_empty_except(c.slot);
  }
}

TEST_F(CompressCtlTest, LongValuesAndLinesAreCut) {
  std::string long_template(150, 't');
  std::string long_sig(60, 's');
  // A line of more than 253 characters is read as two: the second piece
  // starts with its own verb here.
  std::string split_line = "ADD " + std::string(249, 'x') + "EXTRACT y\n";
  // Templates keep 99 characters and signatures 49. "ADD " and 249 x's fill the 253 characters of
  // one piece exactly, so "EXTRACT y" opens the next and goes to RAR, still the current archiver.
  ASSERT_EQ(load("ARCHIVER ARJ\nADD " + long_template + "\nIDENT 7," + long_sig + "\n" +
                 "ARCHIVER RAR\n" + split_line),
            0);
  EXPECT_EQ(archivers.CompressType[2].add, std::string(99, 't'));
  EXPECT_EQ(archivers.CompressType[2].ident, std::string(49, 's'));
  EXPECT_EQ(archivers.CompressType[2].offset, 7);
  EXPECT_EQ(archivers.CompressType[3].add, std::string(99, 'x'));
  EXPECT_EQ(archivers.CompressType[3].extract, "y");
}

// Both definitions are complete, so neither END prints anything. Only the second has FILENAME,
// which is why its compressor is expected to be 1 and the first one's 0.
const char kTwoArchivers[] =
    "; archivers\n"
    "ARCHIVER ZIP\n"
    "EXTENSION Z??   ; the letter\n"
    "ADD zip -j %a %f\n"
    "EXTRACT unzip -o %a -d %f\n"
    "IDENT 0,PK\n"
    "END\n"
    "\n"
    "  ARCHIVER ARJ\n"
    "  EXTENSION J??\n"
    "  ADD arj a -e %a %f\n"
    "  EXTRACT arj e %a %f\n"
    "  FILENAME\n"
    "  IDENT 3,`x\n"
    "  END";  // no line end after the last line

TEST_F(CompressCtlTest, LfAndCrLfGiveTheSameTable) {
  std::string crlf;
  // A CR goes in front of each LF, and the unfinished last line gets neither. A CR left on a value
  // would show up as "PK\r" in place of "PK".
  for (char c : std::string(kTwoArchivers)) {
    if (c == '\n') {
      crlf += '\r';
    }
    crlf += c;
  }
  for (const std::string& text : {std::string(kTwoArchivers), crlf}) {
    SCOPED_TRACE(text);
    reset_compressors();
    EXPECT_EQ(load_console(text), "");
    expect_entry(archivers.CompressType[1], {0, 0, "zip -j %a %f", "unzip -o %a -d %f", "PK", 'Z'});
    expect_entry(archivers.CompressType[2], {1, 3, "arj a -e %a %f", "arj e %a %f", "`x", 'J'});
    // The slots that neither definition names.
    for (int i : {0, 3, 4, 5, 6, 7, 8, 9}) {
      expect_entry(archivers.CompressType[i], COMPRESSTYPE{});
    }
  }
}

TEST_F(CompressCtlTest, EndReportsAnIncompleteDefinitionOnTheConsole) {
  const struct {
    const char* text;
    const char* console;
  } cases[] = {
      {"EXTENSION A??\nADD a\nEXTRACT e\nIDENT 0,X\nEND\n", ""},
      // Templates and letter present, IDENT missing.
      {"EXTENSION A??\nADD a\nEXTRACT e\nEND\n", "Compressor Config Error\n"},
      {"ARCHIVER ZIP\nEND\nARCHIVER ARJ\nEND\n",
       "Compressor Config Error\nCompressor Config Error\n"},
      // No END: nothing is checked.
      {"ARCHIVER ZIP\nADD a\n", ""},
  };
  // The order of the cases matters: the check after the loop reads what the last one left in slot
  // 1, so a case added at the end would break it. Two incomplete definitions print the message
  // twice, once for each END.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    reset_compressors();
    EXPECT_EQ(load_console(c.text), c.console);
  }
  // The definition stays as far as it went.
  EXPECT_EQ(archivers.CompressType[1].add, "a");
}

// The expected templates repeat the example file word for word, so a change to its options or
// letters has to be made here too.
TEST_F(CompressCtlTest, TheExampleFileDefinesZipAndArj) {
  std::filesystem::copy_file(testutil::example_file("compress.ctl"), "compress.ctl");
  testing::internal::CaptureStdout();
  ASSERT_EQ(init_compressors(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(archivers.CompressType[1].ext, 'Z');
  EXPECT_EQ(archivers.CompressType[1].add, "zip -j -q %a %f");
  EXPECT_EQ(archivers.CompressType[1].extract, "unzip -o -j -q %a -d %f");
  EXPECT_EQ(archivers.CompressType[2].ext, 'J');
  EXPECT_EQ(archivers.CompressType[2].add, "arj a -e -y %a %f");
  EXPECT_EQ(archivers.CompressType[2].extract, "arj e -y %a %f");
  // A letter of 0 shows that the example gives these slots no extension.
  for (int i : {0, 3, 4, 5}) {
    EXPECT_EQ(archivers.CompressType[i].ext, 0) << i;
  }
}

}  // namespace
