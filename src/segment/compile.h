// The processing run's own work: the compilation of the coordinator's
// segment into OutFile (compile.cpp, where the layout of the compiled list is
// written down) and its publication to the coordinator above (publish.cpp).
#pragma once

#include <string>

// The previous issue of the output, kept there during a processing run: it
// decides whether the new issue changed, and it is put back over OutFile
// when the run fails.
constexpr const char* kPreviousIssueFile = "outfile.tmp";

// Copies the previous issue of the output to "outfile.tmp": OutFile itself
// when old issues are not cleaned up (CLEANUPOUT 'N'), otherwise the newest
// existing day-numbered issue of OutFile's name. Nothing is copied when
// there is none.
void save_previous_issue();

// The temporary name an issue `target` is compiled under until it is
// complete: its name with the extension ".$$$".
std::string issue_temp_name(const std::string& target);

// Compiles the coordinator's segment into OutFile, stamps its CRC, ends it
// with 0x1A and publishes it. Returns 0 clean, 1 lines commented out, 2 a
// segment missing, of the wrong type or number, or a failed publication,
// 254 when the output cannot be created or written (OutFile is then left as
// it was).
short process_segment();

// Copies one text file into the compilation output outfilep (which must be
// open): `type` 0 CopyRight, 1 Prolog, 2 Epilog. Each line gets ";A ", ";S "
// or ";A " in front unless it begins with ';', and its first "####" becomes
// this year. A name of exactly "NONE", or a file that is not there, copies
// nothing (the checks have warned of a missing one). Returns 0, 1 when
// nothing was copied, 2 when the file is there but cannot be opened or read
// to its end (logged "Can not read file <name>"; the issue lacks its text).
short copy_info_files(int type);

// ---- Publication (publish.cpp) ----------------------------------------------

// Publishes the stamped OutFile after a compilation with result `result` (0
// to 2): the full list or a difference file, archived or not by the size
// threshold, submitted to SubAddress when it changed or FORCE is set; then
// the OutDiff file and the clean-up of old issues. Returns `result`, raised
// to 2 when an archiver, a difference file or the submission failed.
short publish_segment(short result);

// After a failed processing run: puts the previous issue ("outfile.tmp")
// back over OutFile, first removing this week's difference files and
// archives of OutFile and OutDiff, which were made from the issue it
// replaces. Nothing when no previous issue was saved, when it is OutFile
// byte for byte, or when OutFile is the issue last submitted (lastsub.lst):
// an issue sent to the coordinator above is not taken back.
void put_back_previous_issue();

// The difference file that goes with the issue `path`: the first character
// of the file name's extension becomes 'D' (NET5020.045 -> NET5020.D45). A
// name without an extension gets ".D".
std::string diff_file_name(const std::string& path);

// Submits `path` to SubAddress as a file attach when the new issue differs
// from the last submitted one (submission_base) or FORCE is 'Y', and logs
// `sent`; otherwise logs `unchanged`. Nothing at all when SubAddress is
// empty; an address that names no net or zone is logged and nothing is
// sent. False, after logging "Submission failure - message not written",
// when the message could not be written; true otherwise.
bool submit_file(const std::string& path, const char* sent, const char* unchanged);
