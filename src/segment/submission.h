// The record of what was last submitted to the coordinator above, and the
// submission of an issue in steps that a killed run can be completed or
// undone from. The protocol is described at the top of submission.cpp.
#pragma once

#include <string>

#include "core/tempfiles.h"

// The journal of a submission is written under this name, in the working
// directory, until it is complete.
constexpr const char* kJournalTemp = "submit.tmp";
constexpr TempFile kSubmissionTempFiles[] = {{TempPlace::kWorkDir, kJournalTemp}};

// The copy of the full list last submitted, in the working directory: the
// issue that decides whether this week's changed.
constexpr const char* kLastSubmittedFile = "lastsub.lst";

// The file the new issue is compared with to decide whether it changed: the
// last submitted issue, or "outfile.tmp" (the previous issue) when no
// submission has been recorded yet.
std::string submission_base();

// When SubAddress is set and nothing has been recorded yet, records before
// anything is published what was last submitted: the issue before this
// week's (issue_before_this_week of OutFile) when there is one, otherwise
// kNothingSubmitted. A run killed or failed after this week's issue is in
// place then still finds it changed on its rerun. False when the record
// cannot be written.
bool seed_last_submitted();

// The record that nothing has been submitted yet: a header line alone. The
// comparison reads past the header, so every issue differs from it.
constexpr const char* kNothingSubmitted = ";A No issue submitted yet\r\n";

// Submits `path` to SubAddress as a file attach and records OutFile as the
// last submitted issue. True when the message is in Messages; false when it
// could not be written (nothing is sent or recorded then). A message posted
// whose record cannot be completed is a critical stop (254); the next run
// completes the record.
bool submit_issue(const std::string& path);

// Start-up: completes a submission a killed run had recorded as begun (its
// message is posted, its issue becomes the last submitted), or drops one it
// had not (its copy of the issue goes). A record that cannot be completed
// is a critical stop (254). Requires the run lock and the configuration.
void recover_submission();
