// The processing run's own work: the compilation of the coordinator's
// segment into OutFile (compile.cpp, where the layout of the compiled list is
// written down); its publication is in publish.h.
#pragma once

#include <string>

#include "core/tempfiles.h"

// The previous issue of the output, kept there during a processing run: it
// decides whether the new issue changed, and it is put back over OutFile
// when the run fails.
constexpr const char* kPreviousIssueFile = "outfile.tmp";

// Copies the previous issue of the output to "outfile.tmp": OutFile itself
// when old issues are not cleaned up (CLEANUPOUT 'N'), otherwise the newest
// existing day-numbered issue of OutFile's name. Nothing is copied when
// there is none.
void save_previous_issue();

// The extension of the temporary name an issue is compiled under.
constexpr const char* kIssueTempExt = ".$$$";
constexpr TempFile kIssueTempFiles[] = {{TempPlace::kOutFile, kIssueTempExt}};

// The temporary name an issue `target` is compiled under until it is
// complete: its name with the extension ".$$$".
std::string issue_temp_name(const std::string& target);

// Compiles the coordinator's segment into OutFile, stamps its CRC, ends it
// with 0x1A and publishes it. Returns 0 clean, 1 lines commented out, 2 a
// segment missing, of the wrong type or number, or a failed publication,
// 254 when the output cannot be created or written (OutFile is then left as
// it was).
short process_segment();

// Copies one text file into the compilation output lstate.output (which must be
// open): `type` 0 CopyRight, 1 Prolog, 2 Epilog. Each line gets ";A ", ";S "
// or ";A " in front unless it begins with ';', and its first "####" becomes
// this year. A name of exactly "NONE", or a file that is not there, copies
// nothing (the checks have warned of a missing one). Returns 0, 1 when
// nothing was copied, 2 when the file is there but cannot be opened or read
// to its end (logged "Can not read file <name>"; the issue lacks its text).
short copy_info_files(int type);
