// The one line reader of the program: every pass that reads "a line of at
// most N characters" reads it through here, so a longer line is handled the
// same way everywhere.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Reads the next line of `in` into `*line` the way a buffer of `limit` + 1
// bytes is filled: the characters up to and including the next LF, or the
// first `limit` characters of a longer line, whose rest is then read as the
// following line(s). The line end (LF, and a CR before it) stays in the
// text. Returns false, with `*line` empty, at end of file or on a read error
// with nothing read.
bool read_line(std::FILE* in, std::string* line, size_t limit);
