// The arrival report "lastin.txt": when each configured segment was last
// received, by the issue kept in Master and any issue waiting in Update.
#pragma once

#include <string>

// Writes the report to `filename` (created anew). Logs "Created lastin.txt"
// when done, or "Unable to open file lastin.txt" (level 0) when the file
// cannot be created; the run goes on either way.
void list_file_dates(const std::string& filename);
