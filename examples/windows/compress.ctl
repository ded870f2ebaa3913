; compress.ctl - the archivers tolvar32 may use on Windows
;
; Copy this file into the working directory as compress.ctl. It is read the
; same way as the Linux one beside tolvar.ctl in examples/ (see there, and
; compress.ctl(5), for every statement); what differs on Windows:
;
; - The first word of a command is the program. tolvar32 starts it directly
;   (never through cmd.exe), found along the PATH unless it names a
;   directory; ".exe" may be left out. A program under a directory with a
;   blank in its name is written in double quotes:
;     ADD "C:\Program Files\Cabinet\cabarc.exe" -m mszip N %a %f
;   A batch file (.bat, .cmd) and the command interpreter itself (cmd.exe)
;   are refused with "Archiver not found - Check PATH.", since the
;   interpreter would read the file names as commands.
; - Every argument reaches the archiver as one argument, quoted as the C run
;   time expects: a path with a blank, a quote, '&' or '%' in it runs
;   nothing. Apart from the quotes around the program, quotes written here
;   have no special meaning.
; - %f of an EXTRACT command is the directory to unpack into, ending with
;   '\'.
; - An archiver reports success by its exit code 0; any other code counts
;   as a failure and the archive is kept.
;
; Choose the archiver of the outgoing segment with the COMPRESS statement of
; tolvar.ctl (COMPRESS OTHER1 for the cabinet archiver below).

; The cabinet archiver cabarc.exe that Windows and wine ship. N makes a new
; cabinet holding the file without its directory; X unpacks into the
; directory given after the cabinet.
ARCHIVER OTHER1
EXTENSION C??
ADD cabarc -m mszip N %a %f
EXTRACT cabarc X %a %f
IDENT 0,MSCF
END

; A Windows build of zip and unzip found on the PATH is set up as on Linux:
;
; ARCHIVER ZIP
; EXTENSION Z??
; ADD zip -j -q %a %f
; EXTRACT unzip -o -j -q %a -d %f
; IDENT 0,PK
; END
