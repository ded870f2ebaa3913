// The publication of the compiled issue to the coordinator above: the full
// list or a difference file, archived or not by the size threshold, the
// submission by file attach, and the put-back of the previous issue after a
// failed processing run.
#pragma once

#include <string>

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
