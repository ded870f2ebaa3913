// The arrival report "lastin.txt": when each configured segment was last
// received, by the issue kept in Master and any issue waiting in Update.
#pragma once

#include <string>

// Writes the report to `filename`, whole or not at all: it replaces the old
// report only once complete. Returns 0 after logging "Created lastin.txt";
// 254 (a critical stop for the run) after logging "Unable to open file
// lastin.txt" when it cannot be created, or "Unable to write file
// lastin.txt" when it cannot be written or a segment file that is there
// cannot be read. The old report is then left as it was.
short list_file_dates(const std::string& filename);
