// The control file reader: the reading loop and the statements that set
// plain values.
#include <filesystem>
#include <string>

#include "core/textstr.h"
#include "ctl_fixture.h"

namespace {

using ctltest::abort_lines;
using ctltest::CtlTest;
using ctltest::error_at;
using ctltest::info;

// A statement, what it leaves in the record and what it logs (loglvl 5).
struct ValueCase {
  const char* ctl;
  // A plain function pointer, so the lambdas in the table cannot capture anything; they read the
  // global cfg when called, which is after the statement has been read.
  std::string (*field)();
  const char* value;
  // The complete log of the case, not a part of it: an empty string means that the statement must
  // log nothing even at level 5.
  std::string log;
};

// Turns a numeric field into text so that one table can hold numbers, strings and switches alike.
std::string str(long v) {
  return std::to_string(v);
}

TEST_F(CtlTest, StatementsSetTheirValuesAndLogThem) {
  // Several rows mark limits: NAME keeps 20 characters, OUTFILE 14 (ten, the dot and three),
  // LOGLEVEL stays within 0 to 5 and MAXAGE stops at 365. A blank after the keyword makes an empty
  // argument, which differs from none: "MASTER " with a blank only logs the error and reading goes
  // on, while a bare MASTER ends the run. An unknown compressor such as lha falls back to ARC,
  // number 0.
  const ValueCase cases[] = {
      {"NAME ExampleNetworkNameLonger\n", [] { return cfg.NetWorkName; }, "ExampleNetworkNameLo",
       info("INFO NAME  ", "ExampleNetworkNameLo")},
      {"NAME Net5020;a comment\n", [] { return cfg.NetWorkName; }, "Net5020",
       info("INFO NAME  ", "Net5020")},
      {"PUBLISH wed\n", [] { return cfg.Publish_day; }, "Wednesday",
       info("INFO PUBLISH  ", "Wednesday")},
      {"PRIVATE hub\n", [] { return str(cfg.DispPVT); }, "1", info("INFO PRIVATE  ", "HUB")},
      {"PRIVATE HOST\n", [] { return str(cfg.DispPVT); }, "3", info("INFO PRIVATE  ", "HOST")},
      {"MINPHONE 3\n", [] { return str(cfg.MinPhone); }, "3", info("INFO MINPHONE  ", "3")},
      {"MINPHONE 29\n", [] { return str(cfg.MinPhone); }, "29", info("INFO MINPHONE  ", "29")},
      {"LOGLEVEL 9\n", [] { return str(cfg.loglvl); }, "5", ""},
      {"LOGLEVEL 4\n", [] { return str(cfg.loglvl); }, "4", ""},
      {"LOGLEVEL -3\n", [] { return str(cfg.loglvl); }, "0", ""},
      {"MAXAGE 400\n", [] { return str(cfg.MAXAGE); }, "365", ""},
      {"MAXAGE 364\n", [] { return str(cfg.MAXAGE); }, "364", ""},
      {"MAXAGE 0\n", [] { return str(cfg.MAXAGE); }, "0", ""},
      {"THRESHOLD 40000 60000\n",
       [] { return str(cfg.threshold.arc_size) + " " + str(cfg.threshold.diff_size); },
       "40000 60000", ""},
      {"THRESHOLD 40000\n",
       [] { return str(cfg.threshold.arc_size) + " " + str(cfg.threshold.diff_size); }, "40000 0",
       ""},
      {"ARC 300\n", [] { return str(cfg.ARC); }, "44", ""},  // kept to 8 bits
      {"OUTFILE ABCDEFGHIJ.KLM\n", [] { return cfg.OutFile; }, "ABCDEFGHIJ.KLM",
       info("INFO OUTFILE  ", "ABCDEFGHIJ.KLM")},
      {"OUTFILE ABCDEFGHIJ.KLMN\n", [] { return cfg.OutFile; }, "ABCDEFGHIJ.KLM",
       info("INFO OUTFILE  ", "ABCDEFGHIJ.KLM")},
      {"OUTDIFF \n", [] { return cfg.OutDiff; }, "", info("INFO OUTDIFF  ", "")},
      {"MASTER \n", [] { return cfg.Master; }, "",
       error_at("MASTER control statement error ", 1) + "\n"},
      {"UPLOADS /srv/up\n", [] { return cfg.Uploads; }, "/srv/up",
       info("INFO UPLOADS  ", "/srv/up")},
      {"MESSAGES netmail\n", [] { return cfg.Messages; }, "netmail",
       info("INFO MESSAGES  ", "netmail")},
      {"CLEANUP\n", [] { return std::string(1, cfg.CLEANUP); }, "Y", ""},
      {"WARNINGS\n", [] { return std::string(1, cfg.WARNINGS); }, "Y", ""},
      {"FLAGS nocase\n",
       [] {
         // The braces make a string of these two characters. With parentheses the first would be
         // taken as a repeat count for the second.
         return std::string{cfg.FLAGCHK, cfg.IGNORCASE};
       },
       "YY", ""},
      {"FLAGS\n",
       [] {
         // FLAGS without an argument turns on the check alone; the automatic variant stays at N.
         return std::string{cfg.FLAGCHK, cfg.FLAGCHKAUTO};
       },
       "YN", ""},
      {"AUTO-FLAG NoCase\n",
       [] {
         // AUTO-FLAG takes the same NoCase word as FLAGS, in any case of letters, and sets the
         // ignore switch with it.
         return std::string{cfg.FLAGCHKAUTO, cfg.IGNORCASE};
       },
       "YY", ""},
      {"PVTLEVEL region\n", [] { return str(cfg.PVTlvl); }, "4", info("INFO PVTlevel  ", "Region")},
      {"COMPRESS zip\n", [] { return str(cfg.DefCompressor); }, "1",
       "+ DATE TIME - Outbound compressor set to ZIP\n"},
      {"COMPRESS other2\n", [] { return str(cfg.DefCompressor); }, "5",
       "+ DATE TIME - Outbound compressor set to OTHER2\n"},
      {"COMPRESS lha\n", [] { return str(cfg.DefCompressor); }, "0",
       "+ DATE TIME - Outbound compressor default ARC\n"},
      {"COPYRIGHT (c).txt\n", [] { return cfg.CopyRight; }, "(c).txt",
       info("INFO COPYRIGHT  ", "(c).txt")},
      {"COPYRIGHT \n", [] { return cfg.CopyRight; }, "cpyright.txt",
       error_at("COPYRIGHT control statement error ", 1) +
           "  DATE TIME - Assuming default copyright cpyright.txt\n"},
      {"PROLOG\n", [] { return cfg.Prolog; }, "prolog.txt", info("INFO PROLOG  ", "prolog.txt")},
      {"EPILOG my.txt\n", [] { return cfg.Epilog; }, "my.txt", info("INFO EPILOG  ", "my.txt")},
      {"EPILOG \n", [] { return cfg.Epilog; }, "epilog.txt",
       error_at("EPILOG control statement error ", 1) +
           "  DATE TIME - Assuming default epilog epilog.txt\nepilog.txt\n"},
      {"COMMENTS \n", [] { return cfg.Comments; }, "",
       error_at("COMMENTS control statement error ", 1) + "  DATE TIME - No File Name\n\n"},
      {"COMMENTS notes.txt\n", [] { return cfg.Comments; }, "notes.txt",
       info("INFO COMMENTS  ", "notes.txt")},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.ctl);
    fresh();
    // Set after fresh(), which restores the start values, and before the reading, so that the info
    // lines of accepted statements reach the log. The LOGLEVEL rows start from this 5.
    cfg.loglvl = 5;
    ctltest::Outcome o = read_ctl(c.ctl);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(c.field(), c.value);
    EXPECT_EQ(log(), c.log);
  }
}

TEST_F(CtlTest, BaudRatesAreSplitAtCommas) {
  struct Case {
    const char* ctl;
    std::vector<int> bauds;
  };
  std::string many = "BAUDRATE ";
  std::vector<int> first25;
  // Builds one rate more than the table holds: 100 to 2600 are written, and 2600 is left out of
  // the expected list. The line has 9 + 9 * 4 + 17 * 5 = 130 characters, so the line limit plays
  // no part in the result.
  for (int i = 1; i <= 26; ++i) {
    many += std::to_string(i * 100) + ",";
    if (i <= 25) {
      first25.push_back(i * 100);
    }
  }
  // An empty item between two commas is passed over and takes no slot, so 14400 lands in bauds[1].
  const Case cases[] = {
      {"BAUDRATE 300,1200,2400\n", {300, 1200, 2400}},
      {"BAUDRATE 300, 1200\n", {300}},  // only the first word counts
      {"BAUDRATE 9600,,14400\n", {9600, 14400}},
      {"BAUDRATE 300,1200,2400,4800\nBAUDRATE 9600\n", {9600}},  // the second replaces
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    fresh();
    ASSERT_EQ(read_ctl(c.ctl).status, 0);
    // Goes through the whole table, because the slots after the last rate must be 0. In the last
    // case this shows that 1200, 2400 and 4800 of the first statement are gone and not merely that
    // 9600 replaced 300.
    for (size_t i = 0; i < kMaxBauds; ++i) {
      EXPECT_EQ(cfg.bauds[i], i < c.bauds.size() ? c.bauds[i] : 0) << i;
    }
  }
  // Tears the fixture down and sets it up by hand for a second round. The order matters, since the
  // framework calls TearDown() once more when the test ends and needs a fixture that is set up.
  TearDown();
  SetUp();
  ASSERT_EQ(read_ctl(many + "\n").status, 0);
  // The vectors compare equal only if kMaxBauds is 25, so a change of that constant has to be
  // carried into the loop above.
  EXPECT_EQ(std::vector<int>(cfg.bauds, cfg.bauds + kMaxBauds), first25);
}

// A statement that cannot be used: the error with its line number on the
// log and the console, the abort lines, exit status 255.
TEST_F(CtlTest, StatementErrorsEndTheRunWithTheirLineNumber) {
  struct Case {
    const char* ctl;
    const char* error;
    int line;
  };
  const Case cases[] = {
      {"NAME\n", "NAME control statement error ", 1},
      {"PUBLISH Someday\n", "PUBLISH control statement error ", 1},
      {"PROCESS\n", "PROCESS control statement error ", 1},
      {"PRIVATE BOSS\n", "PRIVATE control statement error ", 1},
      {"MINPHONE 30\n", "MINPHONE control statement error ", 1},
      {"MINPHONE\n", "MINPHONE control statement error ", 1},
      {"; last line ends in spaces\nMINPHONE   ", "MINPHONE control statement error ", 2},
      {"BAUDRATE\n", "BAUDRATE control statement error ", 1},
      {"MASTER\n", "MASTER control statement error ", 1},
      {"MAILFILES \n", "MAILFILES control statement error ", 1},
      {"UPDATE\n", "UPDATE control statement error ", 1},
      {"BADFILES ;none\n", "BADFILES control statement error ", 1},
      {"OUTFILE \n", "OUTFILE control statement error ", 1},
      {"OUTPATH\n", "OUTPATH control statement error ", 1},
      {"THRESHOLD\n", "THRESHOLD control statement error ", 1},
      {"ARC\n", "ARC control statement error ", 1},
      {"OUTDIFF\n", "OUTDIFF control statement error ", 1},
      {"MESSAGES \n", "MESSAGES control statement error ", 1},
      {"LOGLEVEL\n", "Loglevel Control Line error ", 1},
      {"COMPRESS\n", "Compress Control Line error ", 1},
      {"PVTLEVEL Galaxy\n", "PVTlevel Control Line error ", 1},
      {"MAXAGE\n", "MAXAGE control statement error", 1},
      {"MERGE\n", "MERGE control statement error ", 1},
      {"FLAG\n", "Unknown control statement ", 1},  // FLAGS needs all five letters
      {"NAME a\n\n; comment\n   \nBOGUS 1\n", "Unknown control statement ", 5},
      {"\tMAKE Hub 100\n", "Unknown control statement ", 1},  // a tab is not skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    fresh();
    ctltest::Outcome o = read_ctl(c.ctl);
    EXPECT_EQ(o.status, 255);
    // Only the end of the log is compared; NAME a, for example, is accepted before BOGUS fails.
    std::string tail = error_at(c.error, c.line) + abort_lines();
    std::string log = this->log();
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    char text[64];
    // The console line has the same 45-column text as the log line but no mark or time stamp. 45
    // columns, 7 for " Line #", up to ten digits, the line end and the terminator make 64, the
    // size of the buffer.
    std::snprintf(text, sizeof text, "%-45.45s Line #%d\n", c.error, c.line);
    // The console is compared as a whole: the error and the abort line are all that a failed
    // statement prints.
    EXPECT_EQ(o.console, std::string(text) + "ABORT -- Errors in configuration file         \n");
    // The next round's fresh() calls closelog() again on this already closed log.
    EXPECT_EQ(runlog.LogFile, nullptr);         // closed
    EXPECT_TRUE(testutil::exists("data.tmp"));  // left for the next run
  }
}

// A directory statement takes one path: a second word, or the rest of a
// path written with blanks, would leave the run working in another
// directory than the one meant, so it is the statement's error, and so is a
// path the line limit cut. Trailing blanks and a comment are fine; a path
// with blanks is written in double quotes.
TEST_F(CtlTest, DirectoryStatementsTakeOnePath) {
  struct Case {
    std::string ctl;
    const char* error;  // the statement's error; null when it is accepted
    // Null in the rows that expect an error, so it may be called only for accepted ones.
    std::string (*field)();
    std::string value;
  };
  // Shared by the rows that read Master. It captures nothing and so converts to the function
  // pointer the table wants.
  auto master = [] { return cfg.Master; };
  // Longer than the 254 characters a line may have, so a path made of it always loses its end.
  const std::string longer(300, 'a');
  const std::string fits(248, 'a');  // "MAS /" and the line end make 254
  // What the line limit cuts off decides the outcome: 250 blanks push "more" past the limit and it
  // still counts as a second word, while 300 blanks or a long comment do no harm. The two MAS rows
  // are equally long, 254 with the line end, but the second brings its own separator and needs no
  // room for another. The byte literal is split before "dlist" because the d would otherwise be
  // read as part of the hex escape.
  const Case cases[] = {
      {"MASTER /srv/my nodelist/\n", "MASTER control statement error ", nullptr, ""},
      {"UPLOADS up loads/\n", "UPLOADS control statement error ", nullptr, ""},
      {"MAILFILES in bound/\n", "MAILFILES control statement error ", nullptr, ""},
      {"UPDATE my update/\n", "UPDATE control statement error ", nullptr, ""},
      {"BADFILES bad files\n", "BADFILES control statement error ", nullptr, ""},
      {"OUTPATH out put/ ; second word\n", "OUTPATH control statement error ", nullptr, ""},
      {"MESSAGES net mail\n", "MESSAGES control statement error ", nullptr, ""},
      {"MASTER c:\\my master\\\n", "MASTER control statement error ", nullptr, ""},
      // A byte above 127 ends the first word like a blank.
      {"MASTER /srv/n\xc3\xb6"
       "dlist/\n",
       "MASTER control statement error ", nullptr, ""},
      {"MASTER \"/srv/my nodelist/\n", "MASTER control statement error ", nullptr, ""},
      {"MASTER \"/srv/my\" nodelist/\n", "MASTER control statement error ", nullptr, ""},
      {"MASTER /" + longer + "\n", "MASTER control statement error ", nullptr, ""},
      {"OUTPATH out/" + std::string(250, ' ') + "more\n", "OUTPATH control statement error ",
       nullptr, ""},
      // No room left for the separator put after the path.
      {"MAS /" + fits + "\n", "MASTER control statement error ", nullptr, ""},
      {"MASTER /srv/nl/ ; the stored segments\n", nullptr, master, "/srv/nl/"},
      {"MASTER /srv/nl/  \t\r\n", nullptr, master, "/srv/nl/"},
      {"UPDATE \"/srv/my update/\"  ; quoted\n", nullptr, [] { return cfg.Update; },
       "/srv/my update/"},
      {"MESSAGES \"c:\\my mail\\\"\n", nullptr, [] { return cfg.Messages; }, "c:\\my mail\\"},
      {"MAS /" + fits.substr(1) + "/\n", nullptr, master, "/" + fits.substr(1) + "/"},
      // The line limit took only blanks or a comment.
      {"MASTER m/" + std::string(300, ' ') + "\n", nullptr, master, "m/"},
      {"MASTER m/ ;" + longer + "\n", nullptr, master, "m/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    fresh();
    ctltest::Outcome o = read_ctl("; directories\n" + c.ctl);
    // Accepted rows leave the round here, so the checks further down apply to refused paths only,
    // and field is called only where it is set.
    if (c.error == nullptr) {
      EXPECT_EQ(o.status, 0);
      // The value is the path as read: quotes, trailing blanks and comment are gone, but no
      // separator is added or changed at this stage.
      EXPECT_EQ(c.field(), c.value);
      continue;
    }
    EXPECT_EQ(o.status, 255);
    std::string tail = error_at(c.error, 2) + abort_lines();
    std::string log = this->log();
    // Stops the test before the subtraction below can wrap on a log shorter than the expected
    // tail.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  }
}

TEST_F(CtlTest, ShortBlankAndCommentLinesAreSkipped) {
  // "ARC" without a line end has three characters and is skipped; with a
  // line end it is a statement without argument.
  EXPECT_EQ(read_ctl("; comment\n\n   \nARC").status, 0);
  // Skipped lines are counted too: the comment, the empty line, the blanks and the unfinished ARC
  // make 4.
  EXPECT_EQ(cfg.linecnt, 4);
  // One more character, the line end, lifts ARC over the length at which a line is skipped, and
  // the missing argument then ends the run.
  EXPECT_EQ(read_ctl("ARC\n").status, 255);
}

TEST_F(CtlTest, KeywordsInAnyCaseAfterLeadingSpaces) {
  // MAKEFILE is recognised by its first letters as MAKE. The second statement replaces the first,
  // so Region (type 4) and number 3 remain, not Hub and 100.
  ASSERT_EQ(read_ctl("   make hub 100\nMAKEFILE Region 3\n").status, 0);
  EXPECT_EQ(cfg.MAKETYPE, 4);
  EXPECT_EQ(cfg.MAKENUMBER, 3);
}

TEST_F(CtlTest, LastLineWithoutLineEndIsRead) {
  // Covers both line ends in one text: a CR LF pair after the first statement, and none at all
  // after the last.
  ASSERT_EQ(read_ctl("NAME Alpha\r\nOUTFILE NET5020").status, 0);
  EXPECT_EQ(cfg.NetWorkName, "Alpha");  // a CR ends the word like a LF
  EXPECT_EQ(cfg.OutFile, "NET5020");
}

TEST_F(CtlTest, LongLineIsCutAndReported) {
  cfg.loglvl = 5;
  // 13 characters and 300 blanks put BOGUS at position 314, well beyond the limit of 254. If the
  // rest were handed on as a line of its own, BOGUS would be an unknown statement and end the run
  // with 255.
  std::string line = "NAME Longline" + std::string(300, ' ') + "BOGUS\n";
  ASSERT_EQ(read_ctl("; first\n" + line + "OUTFILE X\n").status, 0);
  EXPECT_EQ(cfg.NetWorkName, "Longline");
  // Shows that reading resumes at the next real line after the cut one.
  EXPECT_EQ(cfg.OutFile, "X");
  EXPECT_EQ(log(), "* DATE TIME - Control file line 2 longer than 254 characters - rest ignored\n" +
                       info("INFO NAME  ", "Longline") + info("INFO OUTFILE  ", "X"));
}

TEST_F(CtlTest, MergeSwitchOnTheCommandLineWins) {
  cfg.loglvl = 5;
  // A path set before the reading stands for the command-line switch.
  cfg.MergePath = "/srv/NODELIST";
  // With a path already set, a bare MERGE is accepted as well, although without one it is a
  // statement error. Both statements log the path in force and not their own argument.
  ASSERT_EQ(read_ctl("MERGE other\nMERGE\n").status, 0);
  EXPECT_EQ(cfg.MergePath, "/srv/NODELIST");
  EXPECT_EQ(log(), info("INFO MERGE  ", "/srv/NODELIST") + info("INFO MERGE  ", "/srv/NODELIST"));
}

TEST_F(CtlTest, MergeWithEmptyWordIsOnlyReported) {
  cfg.loglvl = 5;
  // The blank after the first MERGE makes an empty argument: the error is logged but the run goes
  // on, and MergePath stays open for the second statement.
  ASSERT_EQ(read_ctl("MERGE \nMERGE NODELIST\n").status, 0);
  EXPECT_EQ(cfg.MergePath, "NODELIST");
  EXPECT_EQ(log(), error_at("MERGE control statement error ", 1) + "\n" +
                       info("INFO MERGE  ", "NODELIST"));
}

// PROCESS turns the run into a processing run on its weekday and into a
// test run on other days, within what the command line asked for.
TEST_F(CtlTest, ProcessDayAdjustsTheRunSwitches) {
  struct Case {
    int days_after_wednesday;
    char process, test;  // from the command line
    char process_after, test_after;
  };
  // With both switches given the result depends on the day: on Friday TEST stays and PROCESS is
  // dropped, on Thursday it is the other way round. In every row exactly one of the two is Y
  // afterwards.
  const Case cases[] = {
      {2, 'N', 'N', 'Y', 'N'},                           // Friday: a processing run
      {2, 'N', 'Y', 'N', 'Y'},                           // Friday with the test switch: a test run
      {2, 'Y', 'Y', 'N', 'Y'},                           // both switches: the test wins
      {2, 'Y', 'N', 'Y', 'N'}, {1, 'N', 'N', 'N', 'Y'},  // Thursday: a test run
      {1, 'Y', 'N', 'Y', 'N'},                           // Thursday with the processing switch
      {1, 'Y', 'Y', 'Y', 'N'},                           // the test is cancelled
  };
  for (const Case& c : cases) {
    // The two switches are appended as characters, so a failing row shows up as, for example, 2NY.
    SCOPED_TRACE(std::to_string(c.days_after_wednesday) + c.process + c.test);
    fresh();
    // fresh() sets the clock back to Wednesday and the switches to their start values, so all
    // three must be set after it and before the statement is read.
    clock_fix(ctltest::kWednesday + c.days_after_wednesday * ctltest::kDay);
    cfg.PROCESS = c.process;
    cfg.TEST = c.test;
    ASSERT_EQ(read_ctl("PROCESS Friday\n").status, 0);
    // The day is stored whether or not it is today; only the two switches depend on the clock.
    EXPECT_EQ(cfg.Process_day, "Friday");
    EXPECT_EQ(cfg.PROCESS, c.process_after);
    EXPECT_EQ(cfg.TEST, c.test_after);
  }
}

TEST_F(CtlTest, DataTmpStartsWithACommentLine) {
  ASSERT_EQ(read_ctl("NAME x\n").status, 0);
  // The reader creates data.tmp itself and puts a lone ';' line into it; NAME adds nothing to the
  // file.
  EXPECT_EQ(testutil::read_file("data.tmp"), ";\n");
}

TEST_F(CtlTest, FilesThatCannotBeOpenedGive254) {
  SKIP_ON_WINDOWS_BUILD("opening a directory as a file fails with another error text there");
  cfg.ControlFile = "missing.ctl";
  // Called directly because read_ctl() would write test.ctl and point ControlFile at it, and the
  // missing file would never be tried.
  ctltest::Outcome o = call([] { return static_cast<int>(proctrlfile()); });
  // A file that cannot be opened gives 254, apart from the 255 of a configuration error, and the
  // console shows no abort line.
  EXPECT_EQ(o.status, 254);
  EXPECT_EQ(o.console,
            "Critial Error - Can not open file missing.ctl <No such file or directory>\n");

  std::filesystem::remove("data.tmp");
  // A directory under that name makes opening it for writing fail, whatever the user's
  // permissions. Any plain file of that name has to be removed first, or the directory could not
  // be created.
  std::filesystem::create_directory("data.tmp");
  o = read_ctl("NAME x\n");
  EXPECT_EQ(o.status, 254);
  EXPECT_EQ(o.console, "Critial Error - Can not open temporary file <Is a directory>\n");
}

TEST_F(CtlTest, NoControlFileNameReturnsTheLevel) {
  // ControlFile is left unset. The function then returns normally, so no call() is needed to catch
  // an ended run, and it does so before data.tmp is created, as the next check shows.
  EXPECT_EQ(proctrlfile(), 0);
  EXPECT_FALSE(testutil::exists("data.tmp"));
}

}  // namespace
