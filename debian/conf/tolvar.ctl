; /etc/tolvar/tolvar.ctl - the control file of this box's coordinator.
;
; The runs start in /var/lib/tolvar as the user ftn (the units
; tolvar-test.service and tolvar-process.service, or by hand:
; cd /var/lib/tolvar && runuser -u ftn -- tolvar -T). They find this file,
; compress.ctl and flags.ctl through the links /var/lib/tolvar/tolvar.ctl,
; compress.ctl and flags.ctl; all three stay read-only to the run.
;
; As installed it describes an example net coordinator, net 5020 in zone 2
; (address 2:5020/0), with two hubs and one independent node: put your own
; address, segment, members and uplink in their place before enabling the
; timers (see /usr/share/doc/tolvar/README.Debian).
;
; How a line is read:
;   - one statement a line: a keyword, a space, its argument;
;   - keywords may be written in any case; a ';' starts a comment;
;   - leading spaces are ignored, tabs are not: do not indent with tabs;
;   - DATA and FILES open blocks that end at the next statement line;
;   - relative directory names are below /var/lib/tolvar, where the runs
;     start; missing directories are created at the start of a run.
; Any statement tolvar cannot use stops the run with its line number.

; ---- What this coordinator makes ------------------------------------------

; Level of the own segment (Node, Hub, Host, Network, Region, Zone or
; Composite) and its number. A third word would name a file in MASTER that
; holds the own nodelist lines; here they come from the DATA block instead.
MAKE Network 5020

; The own netmail address, and the name notices to the coordinator go to.
; It must come before FILES: the hub and node entries take zone and net
; from it.
NETADDRESS 2:5020/0 <Ivan Petrov>

; Network name in the header of the compiled segment.
NAME ExampleNet

; The day the compiled segment is published (its number goes into the file
; names) and the day processing runs. On the processing day a plain run
; compiles and publishes; on every other day it tests new segments.
PUBLISH Friday
PROCESS Thursday

; ---- Directories ----------------------------------------------------------

; Members' file attaches arrive in binkd's inbound (binkd runs as ftn too,
; so the run may take them out of it). Everything else is tolvar's own,
; below /var/lib/tolvar; the stored netmail in netmail/ is packed by
; crashmail (/etc/tolvar/crashmail.prefs) into binkd's outbound after each
; processing run.
MASTER master/          ; the stored segments and the texts below
UPLOADS uploads/        ; segments uploaded by the members
MAILFILES /var/spool/ftn/inb/ ; binkd's inbound: segments sent as file attaches
UPDATE update/          ; accepted segments waiting for the next processing
BADFILES bad/           ; rejected segments (without BADFILES they are deleted)
OUTPATH out/            ; where the compiled segment is written
MESSAGES netmail/       ; stored netmail messages for crashmail

; ---- The compiled segment -------------------------------------------------

; Name of the output without extension: each issue gets the three-digit
; day number of its publication day (NET5020.075). OUTDIFF names the
; difference file against last week's issue.
OUTFILE NET5020
OUTDIFF NETDIFF5

; Old issues of the output are removed from OUTPATH.
CLEANUP

; Size limits in bytes that choose what is sent: an issue of 1000 to
; 60000 bytes goes out whole and archived, a smaller one as a difference
; file, and one of 50 times the second number or more as an archived
; difference file. Without THRESHOLD the full issue is always sent
; unarchived.
THRESHOLD 1000 60000

; The archiver that packs outgoing files: one of those defined in
; compress.ctl (ZIP and ARJ here).
COMPRESS ZIP

; Texts put around the compiled segment, looked for in MASTER. NONE leaves
; one out.
COPYRIGHT cpyright.txt
PROLOG prolog.txt
EPILOG epilog.txt
COMMENTS NONE

; ---- Checks of every nodelist line ----------------------------------------

; Phone numbers need at least four dash-separated parts (7-095-555-0100).
MINPHONE 4

; Accepted baud rates, separated by commas, without spaces.
BAUDRATE 300,1200,2400,4800,9600,14400,19200,28800,33600

; Private nodes: allowed up to the network level, kept as they are.
PVTLEVEL Network
PRIVATE OK

; Flag checking with the rules of flags.ctl (compiled into quick.lst when
; flags.ctl changes). FLAGS NOCASE would ignore the case of the flags;
; AUTO-FLAG instead of FLAGS also corrects them.
FLAGS

; A segment not received for this many days counts as late (-LATE).
MAXAGE 60

; How much goes into tolvar.log: 0 errors only ... 5 everything.
LOGLEVEL 4

; ---- Netmail --------------------------------------------------------------

; Where the compiled segment is sent, with the message attributes and the
; name of the region coordinator.
SUBMIT 2:50/0 CRASH <Region Coordinator>

; Which notices are sent: RECEIPT for accepted segments, ERRORS for
; segments with problems, SELF for reports to this coordinator; each with
; its message attributes (CRASH, HOLD, INTL, NORMAL).
NOTIFY RECEIPT,ERRORS HOLD
NOTIFY SELF

; ---- The own nodelist lines -----------------------------------------------

DATA
Host,5020,Example_Net_Host,Moscow,Ivan_Petrov,7-095-555-0100,33600,CM,XA,V34
,1,Example_Net_Echo,Moscow,Ivan_Petrov,7-095-555-0101,33600,CM,V34
,5,Example_Net_Point,Moscow,Olga_Sokolova,7-095-555-0105,9600,V32B

; ---- The segments below this net ------------------------------------------

; Level, number, file name in MASTER (without extension: the newest
; day-numbered issue), then optionally the address notices go to and the
; name of its coordinator.
FILES
Hub 100 HUB100 2:5020/100 <Sergei Smirnov>
Hub 200 HUB200 2:5020/200 <Maria Kuznetsova>
Node 17 NODE17 2:5020/17 <Pavel Orlov>
