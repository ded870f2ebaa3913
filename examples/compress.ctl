; compress.ctl - the archivers tolvar may use
;
; tolvar never packs or unpacks files itself. It starts the programs named
; here: to pack the outgoing segment or difference file when the THRESHOLD
; statement of tolvar.ctl asks for it (with the archiver the COMPRESS
; statement names), and to unpack the archived segments that members send
; (with the archiver whose letter the received file's extension begins with).
;
; The file lies in the working directory and is read at every run; a run
; without it ends with status 255.
;
; Statements (one a line; case does not count; ';' starts a comment):
;
;   ARCHIVER name     starts the definition of one archiver: ARC, ZIP, ARJ,
;                     RAR, OTHER1 or OTHER2. The lines up to the next
;                     ARCHIVER line belong to it.
;   EXTENSION X??     the letter its archives carry as the first character
;                     of their extension: NET5020.045 is packed into
;                     NET5020.Z45, the difference file NET5020.D45 into
;                     NET5020.ZD5. Letters must differ between archivers.
;   ADD command       the command that puts one file into a new archive
;   EXTRACT command   the command that unpacks an archive into a directory
;   IDENT n,sig       where the archive's signature stands and what it is;
;                     kept for the record (archives are known by their
;                     letter alone), but required for a complete definition
;   FILENAME          the extract command wants a file mask, not a
;                     directory: "*.*" is added to the target directory
;   END               ends the definition; prints "Compressor Config Error"
;                     on the console when ADD, EXTRACT, EXTENSION or IDENT
;                     is missing
;
; A command is words separated by spaces, the first the program (found
; through PATH). In it:
;   %a     stands for the archive's path
;   %f     stands for the file to add (ADD), or for the directory to unpack
;          into, ending with '/' (EXTRACT)
;   "%f"   the same; it is passed as one argument either way
; A word that begins with a placeholder is replaced whole.
;
; The program is started directly with these words as its arguments; no
; shell reads the command. Quotes, redirections (>), pipes, variables and
; wildcards have no special meaning here and reach the archiver as they
; are written. A command holds at most 15 arguments after the program, and
; at most 254 characters once the paths are put in. Each template is cut to
; 99 characters.
;
; An archiver reports success by its exit code 0. After packing, tolvar
; also checks that the archive exists.

; Info-ZIP: zip and unzip (Debian packages zip and unzip).
; -j stores and extracts the file without its directory; -o overwrites an
; older copy of the segment without asking.
ARCHIVER ZIP
EXTENSION Z??
ADD zip -j -q %a %f
EXTRACT unzip -o -j -q %a -d %f
IDENT 0,PK
END

; ARJ (Debian package arj).
; -e stores the file without its directory; -y answers every question with
; yes, so an unattended run never waits. Extracting with 'e' puts the files
; into the directory given after the archive.
ARCHIVER ARJ
EXTENSION J??
ADD arj a -e -y %a %f
EXTRACT arj e -y %a %f
IDENT 0,`
END

; A further archiver goes into OTHER1 or OTHER2 the same way, for example:
;
; ARCHIVER OTHER1
; EXTENSION Q??
; ADD packer add %a %f
; EXTRACT packer extract %a %f
; IDENT 0,QQ
; END
