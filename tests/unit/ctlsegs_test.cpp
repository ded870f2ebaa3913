// The segment and address statements: MAKE, DATA, FILES, NETADDRESS,
// SUBMIT and NOTIFY.
#include <string>

#include "ctl_fixture.h"

namespace {

using ctltest::abort_lines;
using ctltest::CtlTest;
using ctltest::error_at;
using ctltest::info;

// Runs small control texts through read_ctl and checks three results: the return status, the
// fields left in the shared cfg, and the exact log text. Tests with a table call fresh() before
// each case, because cfg and log() outlive a single read_ctl and log() is compared whole. Where
// INFO lines are expected, cfg.loglvl is raised to 5 after fresh() and before reading. A refused
// text gives status 255 and a log ending in abort_lines(). The number handed to error_at is the
// line of the control text, counted from 1.
TEST_F(CtlTest, MakeForms) {
  struct Case {
    const char* ctl;
    int type;
    int number;
    const char* source;
    const char* shown;
  };
  // Keywords match in any case and are shown in their own spelling, so "hub" logs as "Hub". A
  // missing number reads as 0, and blanks after the number do not become a source file name.
  const Case cases[] = {
      {"MAKE Network 340\n", 3, 340, "", "Network [340] []"},
      {"MAKE hub   100   MYSEG.TXT\n", 1, 100, "MYSEG.TXT", "Hub [100] [MYSEG.TXT]"},
      {"MAKE Composite\n", 6, 0, "", "Composite [0] []"},
      {"MAKE Zone 2 \n", 5, 2, "", "Zone [2] []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    fresh();
    cfg.loglvl = 5;
    ASSERT_EQ(read_ctl(c.ctl).status, 0);
    EXPECT_EQ(cfg.MAKETYPE, c.type);
    EXPECT_EQ(cfg.MAKENUMBER, c.number);
    EXPECT_EQ(cfg.expSourceFile, c.source);
    EXPECT_EQ(log(), info("INFO MAKE  ", c.shown));
  }
  fresh();
  // The log level is not raised here: errors are logged without it, and the line is number 1 of
  // the text.
  EXPECT_EQ(read_ctl("MAKE Galaxy 1\n").status, 255);
  EXPECT_EQ(log(), error_at("MAKE control statement error ", 1) + abort_lines());
}

TEST_F(CtlTest, FilesEntriesGetTheirAddressAndNotifyFields) {
  cfg.loglvl = 5;
  ASSERT_EQ(read_ctl("MAKE Network 340\n"
                     "NETADDRESS 2:340/0\n"
                     "FILES\n"
                     "Hub 100 HUB100.TXT 2:340/100 <John Doe>\n"
                     "; a comment does not end the block\n"
                     "\n"
                     "Host   250   NET250.TXT\n"
                     "Node 7 NODE7 nobody <Jane Roe>\n"
                     "Node 8 NODE8 2:340/8\r\n")
                .status,
            0);
  // Four entries give a count of 5, since slot 0 belongs to the own segment and the entries start
  // at slot 1. The comment line and the blank line take no slot.
  ASSERT_EQ(cfg.sfilecnt, 5);
  struct Want {
    const char* name;
    int type, zone, net, node;
    const char* alt;
    const char* person;
  };
  // What an entry does not give comes from NETADDRESS 2:340/0. Hub 100 becomes 2:340/100, while
  // Host 250 puts its number in as the net and gets node 0, so 2:250/0. The NODE8 line ends in CR
  // LF, and the CR must not stay on its notify address.
  const Want want[] = {
      {"HUB100.TXT", 1, 2, 340, 100, "2:340/100", "John Doe"},
      {"NET250.TXT", 2, 2, 250, 0, "", ""},
      {"NODE7", 0, 2, 340, 7, "", "Jane Roe"},  // no '/': no notify address
      {"NODE8", 0, 2, 340, 8, "2:340/8", ""},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].name);
    const SEGFILE& e = cfg.segfile[i + 1];
    EXPECT_EQ(e.FileName, want[i].name);
    EXPECT_EQ(e.SegmentType, want[i].type);
    EXPECT_EQ(e.Zone, want[i].zone);
    EXPECT_EQ(e.Net, want[i].net);
    EXPECT_EQ(e.Node, want[i].node);
    EXPECT_EQ(e.AltNotify, want[i].alt);
    EXPECT_EQ(e.NameNotify, want[i].person);
  }
  // One INFO line per statement or entry, in reading order; the comment and blank lines of the
  // block log nothing.
  EXPECT_EQ(log(), info("INFO MAKE  ", "Network [340] []") + info("INFO NETADDRESS  ", "2:340/0") +
                       info("INFO FILES  ", "HUB100.TXT") + info("INFO FILES  ", "NET250.TXT") +
                       info("INFO FILES  ", "NODE7") + info("INFO FILES  ", "NODE8"));
}

TEST_F(CtlTest, ZoneEntryTakesItsNumberAsZoneAndNet) {
  // The number 3 fills both parts, giving 3:3/0, although no NETADDRESS was read.
  ASSERT_EQ(read_ctl("MAKE Composite\nFILES\nZone 3 ZONE3\n").status, 0);
  EXPECT_EQ(cfg.segfile[1].Zone, 3);
  EXPECT_EQ(cfg.segfile[1].Net, 3);
  EXPECT_EQ(cfg.segfile[1].Node, 0);
}

TEST_F(CtlTest, FilesBeforeNetaddressUseTheStartAddress) {
  // An entry gets its address when its line is read, so the later NETADDRESS does not reach back
  // to it. Zone 1 and net 0 are the start values; the 340 of MAKE is not used as the net either.
  ASSERT_EQ(read_ctl("MAKE Network 340\nFILES\nHub 100 HUB100\nNETADDRESS 2:340/0\n").status, 0);
  EXPECT_EQ(cfg.segfile[1].Zone, 1);
  EXPECT_EQ(cfg.segfile[1].Net, 0);
}

TEST_F(CtlTest, LongFileNameIsReportedAndCut) {
  cfg.loglvl = 5;
  ASSERT_EQ(read_ctl("MAKE Network 340\nFILES\nHub 100 ABCDEFGHIJKLMNOP 2:340/100\n").status, 0);
  // The 16 letters are cut to 13, and reading goes on: the notify address behind the name is still
  // taken, the entry counts, and the status stays 0.
  EXPECT_EQ(cfg.segfile[1].FileName, "ABCDEFGHIJKLM");
  EXPECT_EQ(cfg.segfile[1].AltNotify, "2:340/100");
  EXPECT_EQ(cfg.sfilecnt, 2);
  // The error stands in place of the entry's INFO FILES line, which is absent even at log level 5.
  EXPECT_EQ(log(), info("INFO MAKE  ", "Network [340] []") +
                       error_at("FILES error invalid file name ", 3));
}

TEST_F(CtlTest, FilesErrors) {
  struct Case {
    const char* ctl;
    std::string tail;
  };
  // An unknown type word and a known type that does not fit the own segment share the "invalid
  // segment type" message; only the second adds a line naming both types. An entry lacking its
  // number or its file name is a plain statement error.
  const Case cases[] = {
      {"MAKE Network 340\nFILES\nGalaxy 1 X\n",
       error_at("FILES error invalid segment type ", 3) + abort_lines()},
      {"MAKE Network 340\nFILES\nHub\n",
       error_at("FILES control statement error ", 3) + abort_lines()},
      {"MAKE Network 340\nFILES\nHub 100\n",
       error_at("FILES control statement error ", 3) + abort_lines()},
      {"MAKE Network 340\nFILES\nRegion 1 R1\n",
       error_at("FILES error invalid segment type ", 3) +
           "! DATE TIME - A Network segment can not contain a Region segment\n" + abort_lines()},
      {"MAKE Network 340\nFILES\nNetwork 2 N2\n",
       error_at("FILES error invalid segment type ", 3) +
           "! DATE TIME - A Network segment can not contain a Network segment\n" + abort_lines()},
      // Before any MAKE the own segment is a Node segment.
      {"FILES\nHub 100 HUB100\n", error_at("FILES error invalid segment type ", 2) +
                                      "! DATE TIME - A Node segment can not contain a Hub "
                                      "segment\n" +
                                      abort_lines()},
      // A statement line ends the block.
      {"MAKE Network 340\nFILES\nHub 1 H1\nNAME x\nHub 2 H2\n",
       error_at("Unknown control statement ", 5) + abort_lines()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    fresh();
    EXPECT_EQ(read_ctl(c.ctl).status, 255);
    EXPECT_EQ(log(), c.tail);
  }
}

// 98 entries are taken, the 99th ends the run (33 and the 34th in a build
// with the DOS limits).
TEST_F(CtlTest, The99thFilesEntryEndsTheRun) {
  // The limit comes from the build, so the text and the expected values are all worked out from n.
  // With 98 entries, sfilecnt ends at 99 because of the own segment in slot 0.
  const int n = kMaxFilesEntries;
  std::string ctl = "MAKE Network 340\nFILES\n";
  for (int i = 1; i <= n; ++i) {
    ctl += "Hub " + std::to_string(i) + " H" + std::to_string(i) + "\n";
  }
  ASSERT_EQ(read_ctl(ctl).status, 0);
  EXPECT_EQ(cfg.sfilecnt, n + 1);
  EXPECT_EQ(cfg.segfile[n].FileName, "H" + std::to_string(n));

  fresh();
  std::string next = std::to_string(n + 1);
  EXPECT_EQ(read_ctl(ctl + "Hub " + next + " H" + next + "\n").status, 255);
  EXPECT_EQ(log(), error_at("Error - Max submission FILES reached.", n + 3) + abort_lines());
}

TEST_F(CtlTest, DataBlockGoesToDataTmp) {
  SKIP_ON_WINDOWS_BUILD(
      "data.tmp is a text file: a CR LF of the control file reads back as its line end there");
  ASSERT_EQ(read_ctl("MAKE Network 340\n"
                     "DATA anything here is ignored\n"
                     "Host,340,Net_Host,Town,Sysop,1-2-3-4,9600,CM\n"
                     "; a comment line is skipped\n"
                     "\n"
                     "   ,1,Node_One,Town,Sysop,1-2-3-5,9600 ;comment keeps the line end\n"
                     ",2,Node_Two,Town,Sysop,1-2-3-6,9600,XA\r\n"
                     "NAME x\n"
                     "DATA\n"
                     ",3,Node_Three,Town,Sysop,1-2-3-7,9600")
                .status,
            0);
  // Both blocks land in one file, the second appended to the first. Leading blanks and the
  // trailing comment go, but the blank before the semicolon stays, a CR is kept, and the last line
  // gains the line end it lacked.
  EXPECT_EQ(testutil::read_file("data.tmp"),
            ";\n"
            "Host,340,Net_Host,Town,Sysop,1-2-3-4,9600,CM\n"
            ",1,Node_One,Town,Sysop,1-2-3-5,9600 \n"
            ",2,Node_Two,Town,Sysop,1-2-3-6,9600,XA\r\n"
            ",3,Node_Three,Town,Sysop,1-2-3-7,9600\n");
  // Skipped comment and blank lines still count, otherwise this number would be lower than 9.
  EXPECT_EQ(cfg.Dlineoff, 9);  // the second DATA statement
}

TEST_F(CtlTest, SourceFileAndDataBlockDoNotMix) {
  // Order decides: DATA is refused once MAKE has named a source file.
  EXPECT_EQ(read_ctl("MAKE Hub 100 OWN.TXT\nDATA\n,1,x,y,z,1-2,300\n").status, 255);
  EXPECT_EQ(log(),
            "! DATE TIME - Master input file and DATA stream both specified\n" + abort_lines());
  // The other way round the source file is taken.
  fresh();
  ASSERT_EQ(read_ctl("DATA\n,1,x,y,z,1-2,300\nMAKE Hub 100 OWN.TXT\n").status, 0);
  EXPECT_EQ(cfg.expSourceFile, "OWN.TXT");
}

TEST_F(CtlTest, NetaddressForms) {
  struct Case {
    const char* ctl;
    int zone, net, node;
  };
  // A form without a zone keeps the start zone 1. Without a slash only the zone is taken, so the
  // 340 of "2:340" does not become the net.
  const Case cases[] = {
      {"NETADDRESS 2:340/17\n", 2, 340, 17},
      {"NETADDRESS 340/17\n", 1, 340, 17},
      {"NETADDRESS 2:340\n", 2, 0, 0},  // net and node stay
      {"NETADDRESS 3:5020/0 <Ivan Petrov>\n", 3, 5020, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    fresh();
    ASSERT_EQ(read_ctl(c.ctl).status, 0);
    EXPECT_EQ(cfg.MAKEZONE, c.zone);
    EXPECT_EQ(cfg.MAKENET, c.net);
    EXPECT_EQ(cfg.MAKENODE, c.node);
  }
  // These look at what the last table case left in cfg, so the entry with the name must stay last.
  // The name is split off and not kept in NetAddress.
  EXPECT_EQ(cfg.NetAddress, "3:5020/0");
  EXPECT_EQ(cfg.segfile[0].NameNotify, "Ivan Petrov");

  fresh();
  // A lone number has neither colon nor slash and is invalid, which is reported differently from
  // no address at all.
  EXPECT_EQ(read_ctl("NETADDRESS 340\n").status, 255);
  EXPECT_EQ(log(), error_at("NETADDRESS Invalid net address ", 1) + abort_lines());
  fresh();
  EXPECT_EQ(read_ctl("NETADDRESS\n").status, 255);
  EXPECT_EQ(log(), error_at("NETADDRESS control statement error ", 1) + abort_lines());
}

TEST_F(CtlTest, SecondNetaddressKeepsTheFirst) {
  cfg.loglvl = 5;
  ASSERT_EQ(read_ctl("NETADDRESS 2:340/1 <First Name>\nNETADDRESS 3:99/9 <Other>\n").status, 0);
  EXPECT_EQ(cfg.NetAddress, "2:340/1");
  EXPECT_EQ(cfg.MAKEZONE, 2);
  EXPECT_EQ(cfg.MAKENET, 340);
  EXPECT_EQ(cfg.segfile[0].NameNotify, "First Name");
  // The second statement is accepted and logged too, but shows the address that was kept, not
  // 3:99/9.
  EXPECT_EQ(log(), info("INFO NETADDRESS  ", "2:340/1") + info("INFO NETADDRESS  ", "2:340/1"));
}

TEST_F(CtlTest, SubmitAttributesAndName) {
  struct Case {
    const char* ctl;
    const char* attrs;  // Crash, Hold, Intl, Normal of set 3
    const char* shown;
    const char* person;
  };
  // Attributes may be split by commas or blanks and come in any order or case; the log lists them
  // in the fixed order Crash, Hold, Intl, Normal.
  const Case cases[] = {
      {"SUBMIT 1:2/3 CRASH <John Smith>\n", "YNNN", "1:2/3 Crash,", "John Smith"},
      {"SUBMIT 1:2/3 intl,hold normal crash\n", "YYYY", "1:2/3 Crash,Hold,Intl,Normal,", ""},
      // Words inside the name do not count.
      {"SUBMIT 1:2/3 <Holden Normal>\n", "NNNN", "1:2/3 ", "Holden Normal"},
      {"SUBMIT 1:2/3 HOLD <Crash Test>\n", "NYNN", "1:2/3 Hold,", "Crash Test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    fresh();
    cfg.loglvl = 5;
    ASSERT_EQ(read_ctl(c.ctl).status, 0);
    const MSG& m = cfg.mnotify[3];
    EXPECT_EQ(std::string({m.Crash, m.Hold, m.Intl, m.Normal}), c.attrs);
    EXPECT_EQ(cfg.SubAddress, "1:2/3");
    EXPECT_EQ(cfg.SubNameNotify, c.person);
    EXPECT_EQ(log(), info("INFO SUBMIT  ", c.shown));
  }
  // A second SUBMIT changes nothing.
  fresh();
  ASSERT_EQ(read_ctl("SUBMIT 1:2/3 <A>\nSUBMIT 4:5/6 CRASH <B>\n").status, 0);
  EXPECT_EQ(cfg.SubAddress, "1:2/3");
  EXPECT_EQ(cfg.SubNameNotify, "A");
  // The ignored statement must not leave its CRASH behind in set 3.
  EXPECT_EQ(cfg.mnotify[3].Crash, 'N');

  fresh();
  EXPECT_EQ(read_ctl("SUBMIT\n").status, 255);
  EXPECT_EQ(log(), error_at("SUBMIT control statement error ", 1) + abort_lines());
  fresh();
  // A blank after the keyword is no address, so this fails like the bare word.
  EXPECT_EQ(read_ctl("SUBMIT \n").status, 255);
}

TEST_F(CtlTest, NotifySetsAddUp) {
  // Attributes apply only to the kinds named in the same statement: CRASH reaches the receipt set
  // alone, HOLD both errors and self. A bare NOTIFY neither fails nor clears anything.
  ASSERT_EQ(read_ctl("NOTIFY RECEIPT CRASH\nnotify errors,self hold\nNOTIFY\n").status, 0);
  auto set = [](int i) {
    const MSG& m = cfg.mnotify[i];
    return std::string({m.active, m.Crash, m.Hold, m.Intl, m.Normal});
  };
  EXPECT_EQ(set(0), "YYNNN");
  EXPECT_EQ(set(1), "YNYNN");
  EXPECT_EQ(set(2), "YNYNN");
  // Set 3 is the one SUBMIT fills, so NOTIFY leaves it alone.
  EXPECT_EQ(set(3), "NNNNN");
  EXPECT_EQ(log(), "");
}

}  // namespace
