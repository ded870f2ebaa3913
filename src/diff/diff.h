// Difference files: the commands that turn last week's issue of the output
// into this week's (the format is written down in diff.cpp).
#pragma once

#include <string>

#include "core/tempfiles.h"

// Writes the difference file `ODFile` from the issue published seven days
// before OutFile to OutFile. Both issues must pass their CRC test. Returns 0
// when the file was written, 1 when not (the reason is logged at level 1); on
// failure an existing `ODFile` is left as it was.
short create_diff(const std::string& ODFile);

// The path of last week's issue of `outfile`: its extension is the day number
// seven lower, three digits. For a number of 7 or less (the first days of a
// year) it is last week's publication day counted in the year it falls in.
std::string prev_issue_name(const std::string& outfile);

// The pattern of the temporary names ("tolvNNNN.dif") a difference file is
// written under beside its target until it is complete.
constexpr const char* kDiffTempPattern = "tolv*.dif";
constexpr TempFile kDiffTempFiles[] = {
    {TempPlace::kOutFileDir, kDiffTempPattern},
    {TempPlace::kOutDiffDir, kDiffTempPattern},
};
