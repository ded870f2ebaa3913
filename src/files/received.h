// The names of members' files in the receiving directories (MailFiles,
// Uploads). Mailers keep the sender's spelling, so a received name matches a
// configured one without regard to case, on every system; what the program
// files from there keeps the configured spelling, the one under which the
// processing run and the compilation look for it in the program's own
// directories (searched with case counting on Linux).
#pragma once

#include <string>
#include <vector>

// The name the received file `received` (a path or a bare name) is filed
// under for the configured segment name `configured`: `configured` itself
// when it has an extension, otherwise `configured`, '.' and the received
// file's extension with its letters in upper case (hub100.d75 for HUB100
// gives HUB100.D75). Requires that the received name is the configured one
// without regard to case, apart from the extension of a day-numbered name.
std::string filed_name(const std::string& received, const std::string& configured);

// The names in the directory `dir` (ending with the separator) that equal
// `name` without regard to case, in directory order; entries of every kind.
std::vector<std::string> spellings_in(const std::string& dir, const std::string& name);

// The received file of `dir` whose name is `name` without regard to case.
// Of several regular files so named (HUB100.075 beside hub100.075), the
// newest is taken: the latest modification time, and of two of the same
// second the first in byte order, so that the directory order never
// decides. Each other one is left where it arrived for the rest of the run
// (left_this_run) and logged once. Returns the name taken (no directory
// part); when none so named is a regular file, the first so named (for the
// caller to pass by as not regular); empty when there is none at all.
std::string received_spelling(const std::string& dir, const std::string& name);

// True when the received file `path` was left where it arrived by
// received_spelling earlier in this run: no later search of the run takes
// it, though it is then the only one of its name.
bool left_this_run(const std::string& path);

// Logs "Skipping PATH: WHY" at level 1, once per run for each path: a
// received file left where it arrived, named once however many entries and
// intake passes look at it.
void log_left_once(const std::string& path, const std::string& why);

// Forgets what this run left and logged (program start).
void reset_received();
