// Archive names, archiver commands built from templates, packing,
// unpacking and the search for a received archive. The archivers here are
// small scripts that record the arguments they were given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../run_dir_fixture.h"
#include "../testutil.h"
#include "compress/compress.h"
#include "core/records.h"
#include "log/logdef.h"

namespace {

using testutil::exists;
using testutil::read_file;
using testutil::write_file;

class ArchiveTest : public testutil::RunDirTest {
 protected:
  ArchiveTest() : RunDirTest(std::nullopt) {}
  void SetUp() override {
    RunDirTest::SetUp();
    cfg.loglvl = 5;
  }
  void TearDown() override {
    archivers.aparms.clear();
    RunDirTest::TearDown();
  }

  // The log with each line's date and time taken out: "<mark> <text>".
  std::string log() const { return testutil::without_stamps(RunDirTest::log()); }

  // A script that writes its arguments, one a line, to args.txt and then
  // runs `body` ($1, $2, ... are its arguments). Returns its path.
  std::string fake_archiver(const std::string& body) {
    std::string path = dir_.file("fakearc");
    // The quoted "$@" keeps an argument with blanks on one line. The single > replaces args.txt,
    // so args() shows the latest run. Since `body` comes last, its exit status is the script's
    // own.
    write_file(
        path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir_.file("args.txt") + "'\n" + body + "\n");
    // Without the execute bit the script would not start, which is the "notexec" case further
    // down.
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string args() { return read_file(dir_.file("args.txt")); }
  // args.txt stays after a run, so a test that asks this for several cases has to remove the file
  // in between.
  bool archiver_ran() { return exists(dir_.file("args.txt")); }

  void define(int slot, char ext, const std::string& add, const std::string& extract) {
    archivers.CompressType[slot].ext = ext;
    archivers.CompressType[slot].add = add;
    archivers.CompressType[slot].extract = extract;
    archivers.CompressType[slot].ident = "X";
  }
};

// For 045 the letter replaces the 0 and gives Z45. For D45 the letter goes first, the D moves to
// second place and the 4 is dropped, which gives ZD5, so a list and a difference file of the same
// number get different archive names. The dot in the directory "nl.d" must not be taken for the
// start of an extension.
TEST(ArchiveNameTest, LetterTakesTheFirstPlaceOrTheSecondAfterD) {
  const struct {
    const char* file;
    char letter;
    const char* archive;
  } cases[] = {
      {"NET5020.045", 'Z', "NET5020.Z45"},
      {"NET5020.D45", 'Z', "NET5020.ZD5"},
      {"/srv/nl.d/out/NET5020.045", 'A', "/srv/nl.d/out/NET5020.A45"},
      {"/srv/nl.d/out/NET5020.D45", 'J', "/srv/nl.d/out/NET5020.JD5"},
      {"NET5020.D", 'Z', "NET5020.ZD"},
      {"NET5020", 'Z', "NET5020.Z"},
      // An archiver without a letter: a name no archive will have.
      {"NET5020.045", 0, "NET5020."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(archive_name(c.file, c.letter), c.archive);
  }
}

TEST(CommandTest, TemplateWordsBecomeTheArgumentVector) {
  const struct {
    const char* tmpl;
    const char* file;
    const char* archive;
    std::vector<std::string> logged;   // archivers.aparms from slot 0 on
    std::vector<std::string> command;  // what is started
  } cases[] = {
      {"packer -a %a %f",
       "d/F.045",
       "d/A.Z45",
       {"packer", "packer", "-a", "d/A.Z45", "d/F.045"},
       {"packer", "-a", "d/A.Z45", "d/F.045"}},
      {"packer   -a  %A %F ",
       "d/F.045",
       "d/A.Z45",
       {"packer", "packer", "-a", "d/A.Z45", "d/F.045"},
       {"packer", "-a", "d/A.Z45", "d/F.045"}},
      // The whole word is replaced.
      {"packer %ax %fx -x%f",
       "d/F.045",
       "d/A.Z45",
       {"packer", "packer", "d/A.Z45", "d/F.045", "-x%f"},
       {"packer", "d/A.Z45", "d/F.045", "-x%f"}},
      // The quoted word is one argument without its quotes.
      {"packer %a \"%F\"",
       "my dir/F 1.045",
       "d/A.Z45",
       {"packer", "packer", "d/A.Z45", "\"my dir/F 1.045\""},
       {"packer", "d/A.Z45", "my dir/F 1.045"}},
      {"packer %a \"%f\"",
       "",
       "d/A.Z45",
       {"packer", "packer", "d/A.Z45", "\"\""},
       {"packer", "d/A.Z45", ""}},
      // An empty unquoted target is left out, as word splitting drops it.
      {"packer %a -d %f",
       "",
       "d/A.Z45",
       {"packer", "packer", "d/A.Z45", "-d", ""},
       {"packer", "d/A.Z45", "-d"}},
      // A path put in for one placeholder is never taken for another.
      {"packer %a %f",
       "\"%f\"x",
       "%f.Z45",
       {"packer", "packer", "%f.Z45", "\"%f\"x"},
       {"packer", "%f.Z45", "\"%f\"x"}},
      // A program in double quotes is one word without them; unquoted, or
      // with no closing quote, the first blank ends it.
      {"\"/opt/my tools/zip\" -j %a %f",
       "d/F.045",
       "d/A.Z45",
       {"/opt/my tools/zip", "/opt/my tools/zip", "-j", "d/A.Z45", "d/F.045"},
       {"/opt/my tools/zip", "-j", "d/A.Z45", "d/F.045"}},
      {"/opt/my tools/zip %a",
       "d/F.045",
       "d/A.Z45",
       {"/opt/my", "/opt/my", "tools/zip", "d/A.Z45"},
       {"/opt/my", "tools/zip", "d/A.Z45"}},
      {"\"zip -j %a",
       "d/F.045",
       "d/A.Z45",
       {"\"zip", "\"zip", "-j", "d/A.Z45"},
       {"\"zip", "-j", "d/A.Z45"}},
      {"", "d/F.045", "d/A.Z45", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    archivers.aparms.clear();
    archivers.argv = c.tmpl;
    comsplit_parms(c.file, c.archive);
    std::vector<std::string> logged;
    for (const ArchiverWord& w : archivers.aparms) {
      logged.push_back(w.text);
    }
    EXPECT_EQ(logged, c.logged);
    EXPECT_EQ(archiver_command(), c.command);
  }
  archivers.aparms.clear();
}

TEST_F(ArchiveTest, CompressRunsTheDefaultArchiverAndLogsIt) {
  SKIP_ON_WINDOWS_BUILD("its archiver is a shell script, which Windows does not start");
  std::string fake = fake_archiver(": > \"$2\"");  // creates the archive
  define(0, 'A', fake + " -a %a %f", "");
  std::string out = subdir("out");
  write_file(out + "NET5020.D45", "diff\r\n");
  std::string name = out + "NET5020.D45";
  EXPECT_EQ(compress(name), 0);
  EXPECT_EQ(name, out + "NET5020.AD5");
  EXPECT_EQ(args(), "-a\n" + out + "NET5020.AD5\n" + out + "NET5020.D45\n");
  EXPECT_EQ(log(), "* Creating Archive " + out + "NET5020.AD5\n" + "* Containing " + out +
                       "NET5020.D45\n" + "# spawned compressor " + fake + "\n" + "  PRMS : -a " +
                       out + "NET5020.AD5 " + out + "NET5020.D45 \n" +
                       "  archiver return value 0\n");
}

TEST_F(ArchiveTest, StaleArchiveIsDeletedSoAFailedRunReportsFailure) {
  SKIP_ON_WINDOWS_BUILD("its archiver is a shell script, which Windows does not start");
  cfg.DefCompressor = 1;
  define(1, 'Z', fake_archiver("exit 0") + " %a %f", "");
  write_file("NET5020.045", "list");
  write_file("NET5020.Z45", "last week's archive");
  std::string name = "NET5020.045";
  EXPECT_NE(compress(name), 0);
  EXPECT_EQ(name, "NET5020.Z45");
  EXPECT_FALSE(exists("NET5020.Z45"));
  EXPECT_TRUE(archiver_ran());
}

// Slot 3 has an empty template, so there is no program to start. The message goes to both console
// and log, and the list stays in place.
TEST_F(ArchiveTest, CompressWithAnUndefinedArchiverFails) {
  cfg.DefCompressor = 3;  // nothing defined for it
  write_file("NET5020.045", "list");
  std::string name = "NET5020.045";
  testing::internal::CaptureStdout();
  EXPECT_NE(compress(name), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Archiver not found - Check PATH.\n\n");
  EXPECT_NE(log().find("! Archiver not found - Check PATH.\n"), std::string::npos);
  EXPECT_TRUE(exists("NET5020.045"));
}

// With the letter '0' the archive name for NET5020.045 is NET5020.045 again. Deleting a stale
// archive first would then delete the list itself, so compress() has to refuse before the deletion
// and before the archiver starts.
TEST_F(ArchiveTest, CompressNeverReplacesTheFileItPacks) {
  define(0, '0', fake_archiver(": > \"$1\"") + " %a %f", "");
  write_file("NET5020.045", "list");
  std::string name = "NET5020.045";
  EXPECT_NE(compress(name), 0);
  EXPECT_EQ(read_file("NET5020.045"), "list");
  EXPECT_FALSE(archiver_ran());
}

TEST_F(ArchiveTest, DecompressChoosesTheArchiverByLetterIgnoringCase) {
  SKIP_ON_WINDOWS_BUILD("its archiver is a shell script, which Windows does not start");
  std::string fake = fake_archiver("exit 0");
  define(0, 'A', "", "wrong-archiver %a %f");
  define(1, 'Z', "", fake + " x %a %f");
  std::string in = subdir("in");
  EXPECT_EQ(decompress(in + "NET5020.z45"), 0);
  EXPECT_EQ(args(), "x\n" + in + "NET5020.z45\n" + in + "\n");
  EXPECT_NE(log().find("* Extracting Archive " + in + "NET5020.z45\n"), std::string::npos);

  // An archiver that wants a file mask gets "*.*" after the directory.
  archivers.CompressType[1].compressor = 1;
  EXPECT_EQ(decompress(in + "NET5020.Z45"), 0);
  EXPECT_EQ(args(), "x\n" + in + "NET5020.Z45\n" + in + "*.*\n");
}

// Undefined slots have the letter 0. A name without an extension, or with an empty one, must not
// match such a slot. The result 1 comes without a log line.
TEST_F(ArchiveTest, DecompressLeavesUnknownLettersAlone) {
  define(1, 'Z', "", fake_archiver("exit 0") + " %a %f");
  for (const char* name : {"NET5020.Q45", "NET5020", "NET5020."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(decompress(name), 1);
  }
  EXPECT_FALSE(archiver_ran());
  EXPECT_EQ(log(), "");
}

TEST_F(ArchiveTest, FailingArchiversAreReported) {
  SKIP_ON_WINDOWS_BUILD("its archivers are shell scripts, which Windows does not start");
  std::string fake = fake_archiver("exit 3");
  std::string fifteen_args = fake;
  for (int i = 0; i < 15; ++i) {
    fifteen_args += " -x";
  }
  const struct {
    std::string tmpl;
    std::string archive;
    short result;
    const char* logged;  // the level-0 line, or the value line
    bool runs;
  } cases[] = {
      {fake + " %a %f", "NET5020.Z45", 768, "  archiver return value 768\n", true},
      {"no-such-archiver-here %a", "NET5020.Z45", -1, "! Archiver not found - Check PATH.\n",
       false},
      // There but not executable: the system's refusal is no "not found".
      {dir_.file("notexec") + " %a", "NET5020.Z45", -1, "! Unknown Archiver error.\n", false},
      // 15 arguments fit; a sixteenth does not.
      {fifteen_args + " %a", "NET5020.Z45", -1,
       "! Archiver command line too long. - Check compress.ctl!\n", false},
      {fake + " %a", std::string(250, 'n') + ".Z45", -1,
       "! Archiver command line too long. - Check compress.ctl!\n", false},
  };
  write_file(dir_.file("notexec"), "#!/bin/sh\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    std::filesystem::remove(dir_.file("args.txt"));
    write_file("tolvar.log", "");
    define(1, 'Z', "", c.tmpl);
    testing::internal::CaptureStdout();
    EXPECT_EQ(decompress(c.archive), c.result);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    EXPECT_EQ(archiver_ran(), c.runs);
  }

  // Fifteen arguments after the program still run.
  define(1, 'Z', fifteen_args, "");
  std::filesystem::remove(dir_.file("args.txt"));
  archivers.aparms.clear();
  archivers.argv = fifteen_args;
  comsplit_parms("f", "a");
  EXPECT_EQ(call_spawn(), 768);
  EXPECT_TRUE(archiver_ran());
}

TEST_F(ArchiveTest, ReceivedNamesWithShellCharactersRunNothing) {
  SKIP_ON_WINDOWS_BUILD("its archiver is a shell script, which Windows does not start");
  std::string fake = fake_archiver("exit 0");
  const char* names[] = {"NET5020.Z45;touch PWNED", "NET5020.Z45`touch PWNED`",
                         "NET5020.Z45$(touch PWNED)", "NET5020.Z45 | touch PWNED &"};
  for (const char* received : names) {
    SCOPED_TRACE(received);
    std::filesystem::remove_all(dir_.file("mail"));
    std::string mail = subdir("mail");
    write_file(mail + received, "not an archive");
    for (const std::string& tmpl : {fake + " x %a \"%f\"", std::string("unzip -o -q %a -d %f")}) {
      SCOPED_TRACE(tmpl);
      define(1, 'Z', "", tmpl);
      std::string name = mail + "NET5020";
      ASSERT_EQ(FindArch(name), 0);
      EXPECT_EQ(name, mail + received);
      short rc = decompress(name);
      if (tmpl[0] != 'u') {
        EXPECT_EQ(rc, 0);
        // The whole name reached the archiver as one argument.
        EXPECT_EQ(args(), "x\n" + mail + received + "\n" + mail + "\n");
      } else {
        EXPECT_NE(rc, 0);  // not a zip file
      }
      EXPECT_FALSE(exists(dir_.file("PWNED")));
      EXPECT_FALSE(exists(mail + "PWNED"));
      EXPECT_TRUE(exists(mail + received));
    }
  }
}

TEST_F(ArchiveTest, FindArchGoesBySlotOrderAndTakesOnlyRegularFiles) {
  SKIP_ON_WINDOWS_BUILD("it plants a symbolic link, which wine's file system cannot make");
  define(0, 'A', "", "");
  define(1, 'Z', "", "");
  std::string mail = subdir("mail");
  write_file(mail + "NAME.A16", "older");
  write_file(mail + "NAME.Z23", "newer");
  std::filesystem::last_write_time(
      mail + "NAME.A16",
      std::filesystem::last_write_time(mail + "NAME.Z23") - std::chrono::hours(24 * 7));
  std::string name = mail + "NAME.045";  // an extension is cut off first
  EXPECT_EQ(FindArch(name), 0);
  EXPECT_EQ(name, mail + "NAME.A16");

  // A link or a directory with an archive's name is not a received file.
  std::filesystem::remove(mail + "NAME.A16");
  std::filesystem::create_symlink(mail + "NAME.Z23", mail + "NAME.A16");
  std::filesystem::create_directory(mail + "NAME.A17");
  name = mail + "NAME";
  EXPECT_EQ(FindArch(name), 0);
  EXPECT_EQ(name, mail + "NAME.Z23");

  name = mail + "OTHER.045";
  EXPECT_EQ(FindArch(name), 1);
  EXPECT_EQ(name, mail + "OTHER");
  name = dir_.file("nowhere/NAME");
  EXPECT_EQ(FindArch(name), 1);
}

// A mailer keeps the sender's spelling: the name and the letter match in
// any case, and the archive is named as it arrived.
TEST_F(ArchiveTest, FindArchMatchesReceivedNamesInAnyCase) {
  define(0, 'Z', "", "");
  std::string mail = subdir("mail");
  write_file(mail + "name.z23", "archive");
  std::string name = mail + "NAME";
  EXPECT_EQ(FindArch(name), 0);
  EXPECT_EQ(name, mail + "name.z23");
  define(0, 'z', "", "");
  name = mail + "Name.045";
  EXPECT_EQ(FindArch(name), 0);
  EXPECT_EQ(name, mail + "name.z23");
}

}  // namespace
