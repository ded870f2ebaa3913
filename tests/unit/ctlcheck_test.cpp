// The checks and defaults that complete the configuration.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "ctl_fixture.h"

namespace {

using ctltest::abort_lines;
using ctltest::CtlTest;

// Returns the working directory with a closing '/', the form in which the configuration keeps its
// directories, so it compares directly with a directory that defaulted to the current one. The '/'
// is fixed here, so it suits only builds that join paths with '/'.
std::string cwd() {
  return std::filesystem::current_path().string() + "/";
}

TEST_F(CtlTest, MissingStatementsGetTheirDefaults) {
  SKIP_ON_WINDOWS_BUILD("the paths it expects are joined with '/', Windows joins with '\\'");
  // Master is given (and there already): as the current directory it
  // would be the default Update too, and one directory can not be both.
  cfg.loglvl = 5;
  // A directory that already exists gets no "Directory not found - Creating" line, so making it
  // first keeps the compared log to the lines about missing statements.
  std::filesystem::create_directory("master");
  ctltest::Outcome o = read_and_check("MAKE Network 340\nMASTER master\nOUTFILE NET340\n");
  ASSERT_EQ(o.status, 0);
  std::string log = this->log();
  // OUTFILE is the last statement, so all that follows its info line comes from testctrlinfo().
  // The 7 skips the six characters of NET340 and the line end. The comparison runs to the end of
  // the log, so an added, lost or reordered message fails it.
  EXPECT_EQ(log.substr(log.find("NET340\n") + 7),
            "# DATE TIME - No Publish statement - Publish default : Friday\n"
            "# DATE TIME - No Process statement - Processing day not set\n"
            "# DATE TIME - No Merge statement - Merging not done\n"
            "# DATE TIME - No BaudRates statement - Def 300,1200,2400,4800,9600\n"
            ": DATE TIME - No Uploads statement NotScanned\n"
            "* DATE TIME - No MailFiles statement Can not receive segments\n"
            "+ DATE TIME - No Update statement Assuming Current Directory\n"
            "+ DATE TIME - No BadFiles statement - Files will be deleted\n"
            "# DATE TIME - No OutPath statement Assuming Master Directory\n"
            "# DATE TIME - No OutDiff statement - Diff not produced\n"
            "* DATE TIME - No Messages will be send including Attached segments\n"
            "# DATE TIME - CopyRight File not found - None appended\n"
            "# DATE TIME - Prolog File not found - None appended\n"
            "# DATE TIME - Epilog File not found - None appended\n"
            "  DATE TIME - No Comments statement - Nothing done.\n"
            "  DATE TIME - Make Directive does not contain a source file\n"
            "  DATE TIME - Default - Private nodes are restricted to NETWORK/HUB level.\n");
  // Without a NAME statement the keyword of MAKE, here Network, serves as the name.
  EXPECT_EQ(cfg.NetWorkName, "Network");
  EXPECT_EQ(cfg.Publish_day, "Friday");
  // The default text starts with a comma, yet the parsed table has no empty first entry: the five
  // rates fill bauds[0] to bauds[4] and a 0 follows them.
  EXPECT_EQ(cfg.BaudRates, ",300,1200,2400,4800,9600");
  EXPECT_EQ(cfg.bauds[4], 9600);
  EXPECT_EQ(cfg.bauds[5], 0);
  EXPECT_EQ(cfg.Master, "master/");
  EXPECT_EQ(cfg.Update, cwd());
  // OutPath falls back to Master and not to the current directory, and the two may be the same
  // directory. The output file below inherits this path.
  EXPECT_EQ(cfg.OutPath, "master/");
  EXPECT_EQ(cfg.Uploads, "");
  // The clock stands on Wednesday 13 March 2024 and the default publish day is Friday, so the
  // issue is that of 15 March: 31 + 29 + 15 = 75, written with three digits as the extension.
  EXPECT_EQ(cfg.OutFile, "master/NET340.075");  // Friday 15 March is day 75
  EXPECT_EQ(cfg.CLEANUPOUT, 'N');
  // The default names are stored with the Master path in front even though the log above reports
  // the files as not found.
  EXPECT_EQ(cfg.CopyRight, "master/cpyright.txt");
  EXPECT_EQ(cfg.Epilog, "master/epilog.txt");
  EXPECT_EQ(cfg.PVTlvl, 3);
  // Entry 0 describes the segment being made. MAKE names no source file, so data.tmp takes its
  // place; Network gives type 3 and puts 340 into Net with Node 0. No address is given, so Zone is
  // 1.
  const SEGFILE& own = cfg.segfile[0];
  EXPECT_EQ(own.FileName, "data.tmp");
  EXPECT_EQ(own.SegmentType, 3);
  EXPECT_EQ(own.Zone, 1);
  EXPECT_EQ(own.Net, 340);
  EXPECT_EQ(own.Node, 0);
}

// A configuration the run cannot use ends it like a statement error, with
// the message on the console.
TEST_F(CtlTest, FatalCombinations) {
  struct Case {
    const char* ctl;
    std::string log;
  };
  // The first case would also leave Update and Master on the current directory, a fatal clash of
  // its own, but the missing number ends the run before that is reported. In the last case the
  // parent directories are missing too, and only one level is created, so the directory cannot be
  // made.
  const Case cases[] = {
      {"MAKE Hub\nOUTFILE X\n", "! DATE TIME - Make Directive does not indicate a number \n"},
      {"MAKE Hub 1\nUPDATE update\n", "! DATE TIME - No OutFile statement critical error\n"},
      {"MAKE Hub 1\nOUTFILE X.TXT\nUPDATE update\nTHRESHOLD 100\n",
       "! DATE TIME - THRESHOLD control statement error            \n"
       "! DATE TIME - Can not create Diff - Outfile has an Explicit extension\n"},
      {"MAKE Hub 1\nOUTFILE X\nUPDATE update\nOUTDIFF D.TXT\n",
       "! DATE TIME - OutDiff statement critical error\n"
       "! DATE TIME - OutDiff can not have an extension\n"},
      {"MAKE Hub 1\nOUTFILE X\nMASTER no/such/dir/\n",
       "! DATE TIME - Critcal error can not create requested directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    // An ended run leaves its settings and log lines behind. Without a fresh start the next case
    // would inherit both, and the tail it checks could belong to an earlier case.
    fresh();
    ctltest::Outcome o = read_and_check(c.ctl);
    EXPECT_EQ(o.status, 255);
    // The local string hides the fixture's method of the same name from its own declaration on, so
    // the call needs this->.
    std::string log = this->log();
    std::string tail = c.log + abort_lines();
    // This has to stop the test: with a log shorter than the tail the unsigned subtraction below
    // would wrap and substr would throw.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    // The console's last line has 37 characters of text, 9 blanks and the line end, 47 in all.
    // What is printed before it is not compared here.
    EXPECT_EQ(o.console.substr(o.console.size() - 47),
              "ABORT -- Errors in configuration file         \n");
  }
}

// A configured directory that exists as something else (a file, a link to
// nowhere) ends the run at start-up: every move into it would fail later.
TEST_F(CtlTest, ConfiguredDirectoryThatIsNoDirectoryIsFatal) {
  SKIP_ON_WINDOWS_BUILD("it plants a symbolic link, which wine's file system cannot make");
  struct Case {
    const char* ctl;
    const char* log;
  };
  // The message shows the path without its separator: afile/ is reported as afile. mkdir answers
  // EEXIST both for a plain file and for a link to nowhere, and makedirerror() lets EEXIST pass,
  // so these names need a check of their own.
  const Case cases[] = {
      {"MAKE Hub 1\nOUTFILE X\nUPDATE afile/\n",
       "! DATE TIME - Update is not a directory: afile\n"},
      {"MAKE Hub 1\nOUTFILE X\nUPDATE update\nMESSAGES dangling\n",
       "! DATE TIME - Messages is not a directory: dangling\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    fresh();
    testutil::write_file("afile", "x");
    // Nothing in this test creates "nowhere", so the link has no target. fresh() removes only the
    // log, which is why the link is deleted at the end of each round; creating it a second time
    // would throw.
    std::filesystem::create_symlink("nowhere", "dangling");
    ctltest::Outcome o = read_and_check(c.ctl);
    EXPECT_EQ(o.status, 255);
    std::string log = this->log();
    std::string tail = c.log + abort_lines();
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    // The rejected file must keep its content: the check may neither replace it with a directory
    // nor write to it.
    EXPECT_EQ(testutil::read_file("afile"), "x");
    std::filesystem::remove("dangling");
  }
}

// One directory can not play two roles on a received file's road: the
// directories are compared as the run will use them (separator settled,
// defaults applied, the same directory however it is written), and the
// first pair found ends the run with one line naming both statements.
TEST_F(CtlTest, OneDirectoryInTwoRolesIsFatal) {
  SKIP_ON_WINDOWS_BUILD("it plants a symbolic link, which wine's file system cannot make");
  struct Case {
    const char* ctl;
    const char* line;  // null: accepted
  };
  // An '@' stands for the current directory, which is known only at run time. A path is reported
  // as it was written, with just the separator added, so ./in/ keeps its dot. The last two cases
  // are the accepted ones: MailFiles and Uploads may share a directory, and four different
  // directories do not clash.
  const Case cases[] = {
      {"MAILFILES update/\nUPDATE update\n",
       "MAILFILES update/ and UPDATE update/ name the same directory"},
      {"MAILFILES ./in/\nUPDATE in\n", "MAILFILES ./in/ and UPDATE in/ name the same directory"},
      {"MAILFILES alias\nUPDATE update\n",
       "MAILFILES alias/ and UPDATE update/ name the same directory"},
      {"UPLOADS bad\nUPDATE update\nBADFILES bad/\n",
       "UPLOADS bad/ and BADFILES bad/ name the same directory"},
      {"UPLOADS master\nMASTER master\nUPDATE update\n",
       "UPLOADS master/ and MASTER master/ name the same directory"},
      {"UPDATE update\nBADFILES update\n",
       "UPDATE update/ and BADFILES update/ name the same directory"},
      {"UPDATE update\nMASTER ./update\n",
       "UPDATE update/ and MASTER ./update/ name the same directory"},
      // Both default to the current directory.
      {"MAILFILES in\n", "UPDATE @ (default) and MASTER @ (default) name the same directory"},
      {"MAILFILES ./\nUPDATE update\n",
       "MAILFILES ./ and MASTER @ (default) name the same directory"},
      {"MASTER ./\n", "UPDATE @ (default) and MASTER ./ name the same directory"},
      {"MAILFILES in\nUPLOADS ./in/\nUPDATE update\n", nullptr},
      {"MAILFILES in\nUPDATE update\nBADFILES bad\nMASTER master\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    fresh();
    // create_directory accepts a directory left by an earlier round, but create_symlink throws on
    // an existing name. So update may stay while alias must go after each reading.
    std::filesystem::create_directory("update");
    // The names alias and update differ as text, so this pair is found only when the directories
    // themselves are compared.
    std::filesystem::create_symlink("update", "alias");
    // A usable MAKE and OUTFILE stand in front of every case, so that the directories alone decide
    // how it ends.
    ctltest::Outcome o = read_and_check(std::string("MAKE Hub 1\nOUTFILE X\n") + c.ctl);
    // Removed before the accepted cases leave the round by continue, so the next round can create
    // the link again.
    std::filesystem::remove("alias");
    if (c.line == nullptr) {
      EXPECT_EQ(o.status, 0);
      continue;
    }
    std::string line = c.line;
    // Replaces each '@' in turn; the line for two defaulted directories holds two of them.
    for (size_t at; (at = line.find('@')) != std::string::npos;) {
      line.replace(at, 1, cwd());
    }
    EXPECT_EQ(o.status, 255);
    std::string log = this->log();
    std::string tail = "! DATE TIME - " + line + "\n" + abort_lines();
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    // The console gets the line without padding, directly followed by the abort line, so both are
    // looked for as one text.
    EXPECT_NE(o.console.find(line + "\nABORT -- Errors in configuration file"), std::string::npos);
  }
  // With Update given, Master alone takes the current directory.
  fresh();
  ASSERT_EQ(read_and_check("MAKE Hub 1\nOUTFILE X\nUPDATE update\n").status, 0);
  EXPECT_EQ(cfg.Master, cwd());
  EXPECT_EQ(cfg.Update, "update/");
}

TEST_F(CtlTest, CompositeNeedsNoNumberAndZoneKeepsNoName) {
  // Composite is accepted without a number, while a bare MAKE Hub is fatal. UPDATE is given in all
  // three readings because Update and Master would otherwise both default to the current
  // directory.
  ASSERT_EQ(read_and_check("MAKE Composite\nOUTFILE X\nUPDATE update\n").status, 0);
  EXPECT_EQ(cfg.NetWorkName, "Composite");
  fresh();
  // Zone is the exception to the rule that the MAKE keyword becomes the name; the Region reading
  // below shows that the rule still holds after it.
  ASSERT_EQ(read_and_check("MAKE Zone 2\nOUTFILE X\nUPDATE update\n").status, 0);
  EXPECT_EQ(cfg.NetWorkName, "");
  fresh();
  ASSERT_EQ(read_and_check("MAKE Region 12\nOUTFILE X\nUPDATE update\n").status, 0);
  EXPECT_EQ(cfg.NetWorkName, "Region");
}

TEST_F(CtlTest, OutputNamesCarryThePublicationDayNumber) {
  SKIP_ON_WINDOWS_BUILD("the paths it expects are joined with '/', Windows joins with '\\'");
  // 70 days are ten whole weeks, so the weekday stays and day 73 becomes day 3. The next Friday is
  // 5 January, which gives extension 005 and shows the padding with zeros.
  clock_fix(ctltest::kWednesday - 70 * ctltest::kDay);  // Wednesday 3 January 2024
  ASSERT_EQ(read_and_check(
                "MAKE Region 12\nOUTFILE REGION12\nUPDATE update\nOUTPATH out\nOUTDIFF REGDIFF\n"
                "CLEANUP\n")
                .status,
            0);
  EXPECT_EQ(cfg.OutFile, "out/REGION12.005");
  EXPECT_EQ(cfg.OutDiff, "out/REGDIFF.005");
  EXPECT_EQ(cfg.CLEANUPOUT, 'Y');

  // This also puts the clock back to March, which does not matter below: a name with its own
  // extension gets no day number.
  fresh();
  ASSERT_EQ(
      read_and_check("MAKE Region 12\nOUTFILE REGION12.TXT\nUPDATE update\nOUTPATH out/\nCLEANUP\n")
          .status,
      0);
  EXPECT_EQ(cfg.OutFile, "out/REGION12.TXT");
  // CLEANUP is given here too, but with an explicit extension the switch for old output files ends
  // up as N.
  EXPECT_EQ(cfg.CLEANUPOUT, 'N');
}

TEST_F(CtlTest, DirectoriesAreCreatedAndEndInOneSeparator) {
  SKIP_ON_WINDOWS_BUILD("directories end in '\\' there, and have no Linux permissions");
  std::filesystem::create_directory("have");
  std::filesystem::create_directory("up");
  // The paths are given partly with and partly without a separator, and each must come out with
  // exactly one. have and up exist beforehand, so the log below has no line for Master and
  // Uploads.
  ASSERT_EQ(read_and_check("MAKE Hub 1\nOUTFILE X\nMASTER have\nUPLOADS up/\nMAILFILES new1\n"
                           "UPDATE new2/\nBADFILES bad\nOUTPATH out\nMESSAGES msgs\n")
                .status,
            0);
  EXPECT_EQ(cfg.Master, "have/");
  EXPECT_EQ(cfg.Uploads, "up/");
  EXPECT_EQ(cfg.MailFiles, "new1/");
  EXPECT_EQ(cfg.Update, "new2/");
  EXPECT_EQ(cfg.Messages, "msgs/");
  EXPECT_EQ(log(),
            "* DATE TIME - MailFiles Directory not found - Creating\n"
            "* DATE TIME - Update Directory not found - Creating\n"
            "* DATE TIME - BadFiles Directory not found - Creating\n"
            "* DATE TIME - OutPath Directory not found - Creating\n"
            "* DATE TIME - Messages Directory not found - Creating\n");
  struct stat st;
  ASSERT_EQ(stat("new2", &st), 0);
  // The mask drops the file type bits that st_mode also holds. 0750 gives the owner full access,
  // lets the group read and enter, and shuts out others.
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(CtlTest, InfoFilesAreLookedForInMaster) {
  SKIP_ON_WINDOWS_BUILD("the paths it expects are joined with '/', Windows joins with '\\'");
  cfg.loglvl = 5;
  std::filesystem::create_directory("m");
  testutil::write_file("m/pro.txt", "prolog\n");
  std::string abs = cwd() + "m/epi.txt";
  testutil::write_file(abs, "epilog\n");
  // Three ways to name a file: NONE is kept as a word and gets no path, pro.txt is completed with
  // Master, and the absolute path is taken as it stands.
  ASSERT_EQ(read_and_check("MAKE Hub 1\nOUTFILE X\nMASTER m\nCOPYRIGHT NONE\nPROLOG pro.txt\n"
                           "EPILOG " +
                           abs + "\nCOMMENTS NONE\n")
                .status,
            0);
  EXPECT_EQ(cfg.CopyRight, "NONE");
  EXPECT_EQ(cfg.Prolog, "m/pro.txt");
  EXPECT_EQ(cfg.Epilog, abs);
  std::string log = this->log();
  EXPECT_NE(log.find("  DATE TIME - No CopyRight statement - None appended\n"), std::string::npos);
  EXPECT_NE(log.find("  DATE TIME - No Comments statement - Nothing done.\n"), std::string::npos);
  // Both named files exist and NONE is not looked up, so no file may be reported missing.
  EXPECT_EQ(log.find("File not found"), std::string::npos);

  fresh();
  // The level has to be set again after fresh(), which restores the start values. The directory m
  // is still there from the first half.
  cfg.loglvl = 5;
  ASSERT_EQ(read_and_check("MAKE Hub 1\nOUTFILE X\nMASTER m\nCOPYRIGHT none\n").status, 0);
  EXPECT_EQ(cfg.CopyRight, "m/none");  // only NONE in capitals switches it off
  EXPECT_NE(this->log().find("# DATE TIME - CopyRight File not found - None appended\n"),
            std::string::npos);
}

TEST_F(CtlTest, PrivateLevelIsNormalised) {
  struct Case {
    const char* statement;
    int level;
    const char* message;
  };
  // Hub, Network, Region and Zone give 1, 3, 4 and 5, and Host counts as Network. Node and
  // COMPOSITE both fall back to 3, but only Node gets the "Default -" wording that a missing
  // statement gets.
  const Case cases[] = {
      {"", 3, "Default - Private nodes are restricted to NETWORK/HUB level."},
      {"PVTLEVEL Node\n", 3, "Default - Private nodes are restricted to NETWORK/HUB level."},
      {"PVTLEVEL Hub\n", 1, "Private nodes are restricted to HUB level."},
      {"PVTLEVEL Host\n", 3, "Private nodes are restricted to NETWORK/HUB level."},
      {"PVTLEVEL Network\n", 3, "Private nodes are restricted to NETWORK/HUB level."},
      {"PVTLEVEL REGION\n", 4, "Private nodes are restricted to REGION/NETWORK/HUB level."},
      {"PVTLEVEL Zone\n", 5, "Private nodes are not restricted."},
      {"PVTLEVEL COMPOSITE\n", 3, "Private nodes are restricted to NETWORK/HUB level."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    fresh();
    cfg.loglvl = 5;
    ASSERT_EQ(
        read_and_check(std::string("MAKE Hub 1\nOUTFILE X\nUPDATE update\n") + c.statement).status,
        0);
    EXPECT_EQ(cfg.PVTlvl, c.level);
    std::string log = this->log();
    // Takes the text from the last plain line to the end of the log, so the message must also be
    // the final line written.
    EXPECT_EQ(log.substr(log.rfind("  DATE TIME - ")),
              std::string("  DATE TIME - ") + c.message + "\n");
  }
}

TEST_F(CtlTest, OwnSegmentEntry) {
  cfg.loglvl = 5;
  ASSERT_EQ(
      read_and_check("MAKE Hub 100 OWN.TXT\nNETADDRESS 2:5020/100 <Me>\nOUTFILE X\nUPDATE update\n")
          .status,
      0);
  // With NETADDRESS 2:5020/100 the entry gets zone and net from the address, where the 340 example
  // above had only the number of MAKE to go by. The name is stored without its angle brackets.
  const SEGFILE& own = cfg.segfile[0];
  EXPECT_EQ(own.FileName, "OWN.TXT");
  EXPECT_EQ(own.SegmentType, 1);
  EXPECT_EQ(own.Zone, 2);
  EXPECT_EQ(own.Net, 5020);
  EXPECT_EQ(own.Node, 100);
  EXPECT_EQ(own.AltNotify, "2:5020/100");
  EXPECT_EQ(own.NameNotify, "Me");
  EXPECT_NE(log().find("  DATE TIME - Using Make Directive source file\n"), std::string::npos);

  // The entry's name holds 13 characters; a longer source name is cut and
  // the cut reported.
  fresh();
  ASSERT_EQ(read_and_check("MAKE Hub 100 ABCDEFGHIJKLMNO.TXT\nOUTFILE X\nUPDATE update\n").status,
            0);
  // M is the thirteenth letter, so the cut falls inside the name and the extension is lost with
  // the rest.
  EXPECT_EQ(cfg.segfile[0].FileName, "ABCDEFGHIJKLM");
  EXPECT_NE(log().find("* DATE TIME - Make Directive source file name longer than 13 characters "
                       "- cut\n"),
            std::string::npos);
}

TEST_F(CtlTest, MergeFileIsTheNewestIssue) {
  // Day 61 of 2024 is 1 March and day 54 is 23 February, both before the fixed clock, so 061 is
  // the newer issue.
  testutil::write_file("NODELIST.061", "x\n");
  testutil::write_file("NODELIST.054", "x\n");
  cfg.MergePath = "NODELIST";
  ASSERT_EQ(read_and_check("MAKE Hub 1\nOUTFILE X\nUPDATE update\n").status, 0);
  EXPECT_EQ(cfg.MergePath, "NODELIST.061");

  fresh();
  // fresh() leaves the NODELIST files in place, so a name without any issue is needed to reach the
  // not-found branch. That branch empties MergePath, which turns merging off.
  cfg.MergePath = "OTHERLST";
  ASSERT_EQ(read_and_check("MAKE Hub 1\nOUTFILE X\nUPDATE update\n").status, 0);
  EXPECT_EQ(cfg.MergePath, "");
  EXPECT_EQ(log().find("+ DATE TIME - Merge File not found - Merging not done\n"), 0u);

  // A name whose extension is not a day number is the file itself.
  fresh();
  testutil::write_file("NODELIST.TXT", "x\n");
  cfg.MergePath = "NODELIST.TXT";
  ASSERT_EQ(read_and_check("MAKE Hub 1\nOUTFILE X\nUPDATE update\n").status, 0);
  EXPECT_EQ(cfg.MergePath, "NODELIST.TXT");
}

TEST_F(CtlTest, DirectoryErrorsThatEndTheRun) {
  struct Case {
    int error;
    int status;
    const char* log;
  };
  // A missing parent and a full disk end the run. EEXIST and EACCES return to the caller without a
  // log line.
  const Case cases[] = {
      {ENOENT, 255, "! DATE TIME - Critcal error can not create requested directory\n"},
      {ENOSPC, 255, "! DATE TIME - No Space left on DISK.\n"},
      {EEXIST, 0, ""},
      {EACCES, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    fresh();
    ctltest::Outcome o = call([&c] {
      // errno is set inside the callable, right before the function that reads it, because the
      // output capture set up by call() could change it.
      errno = c.error;
      makedirerror();
      return 0;
    });
    EXPECT_EQ(o.status, c.status);
    // The log is empty after fresh(), so it can be compared as a whole: nothing for a tolerated
    // error, the message and the abort lines for a fatal one.
    EXPECT_EQ(log(), c.status == 0 ? std::string() : c.log + abort_lines());
  }
}

}  // namespace
