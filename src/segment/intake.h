// The intake of new segments: members' issues arriving in MailFiles or
// Uploads are unpacked or rebuilt from difference files, tested (CRC and
// every line), answered by netmail and filed into Update (accepted) or
// BadFiles (rejected); on a processing run copynew then moves what waits in
// Update into Master for the compilation.
//
// The mail and upload directories hold outside input: only regular files
// are taken from them (a symbolic link is never followed), and a directory
// that is not configured is not searched.
#pragma once

#include <string>

// Looks for a new issue of every member segment (entries 1 to sfilecnt),
// tests and files it, and answers its sender as the NOTIFY options ask.
// For a segment without one, logs when the stored issue came in and, with
// MAXAGE, warns of an old one (a notice to the sender with ISLATE 'Y').
// An issue rebuilt from a difference file is tested and answered exactly as
// one received plain; the difference file goes with it (deleted when it is
// accepted, into BadFiles when it is rejected), and the "Info" notice tells
// the member it was applied only when the issue was accepted.
// Returns 0 when no problem was found, 1 when a line was in error or a file
// was rejected for its type or number, or for holding no data line (CRC
// failures do not count), or an archive stayed as it arrived for what its
// sender put in it (it is not one the archiver reads, or it holds no file of
// its name); 2 when a received file stayed where it arrived because, for a
// fault of this side, it could not be read, unpacked (the archiver could not
// be started, say), stamped, filed or applied (it is taken on a later run).
// First removes the private unpacking directories a killed run left in
// MailFiles and Uploads.
short process_new();

// Moves every issue waiting in Update into Master and reports the moved
// files to the coordinator himself when SELF is active. Returns 0, or 1
// when an issue waiting could not be moved (logged "Unable to move"); it
// then stays in Update.
short copynew();

// Forgets which received files were logged as not taken or left where
// they arrived (program start).
void reset_intake();

// ---- Pieces shared with the tests --------------------------------------------

// What apply_received_diff rebuilt: the difference file, still where it
// arrived, and the new issue it gives, under its own name in the staging
// directory.
struct AppliedDiff {
  std::string diff;
  std::string rebuilt;
};

// Rebuilds the new issue of segment `filename` (a base name without
// extension; `SFI` its segfile index, for the notice) from a difference file
// NAME.Dnn found in MailFiles or else Uploads and the issue in Master it
// applies to (apply_diff). The rebuilt issue is put under its own name
// (NAME.nnn) into the directory `stage`, made afresh beside the difference
// file, when it passes its CRC test; it is not yet taken in: the caller
// tests it like a received issue, files it and then consumes the difference
// file, which is left where it arrived. Returns 0 with `*applied` set when
// the new issue was rebuilt and passed; 1 when it was not (logged, except
// when there is no difference file): no difference file, or one that is not
// to be applied and is filed in BadFiles (a CRC failure is told to the
// member when ERRORS is active); 2 when it failed for a fault of this side,
// logged: the difference file, the stored issue or the rebuilt issue could
// not be read or written, or the difference file could not be filed. The
// difference file then stays where it arrived, to be applied on a later
// run. `stage` is left only on success.
short apply_received_diff(const std::string& filename, short SFI, const std::string& stage,
                          AppliedDiff* applied);

// The newest day-numbered issue of `name` (a base name) in the receiving
// directory `dir`, chosen as FindMostCurr chooses but among regular files
// only, and with names matched without regard to case: a link or a
// directory of an issue's name is passed by and logged, and so, once per
// run, is a name whose extension begins with a digit but is no issue's
// (issue_day_number). Of several spellings of the name chosen, the newest
// (received_spelling). Returns the path as received, or an empty text when
// there is none.
std::string newest_received_issue(const std::string& dir, const std::string& name);

// The path of a new issue of entry `k` in MailFiles, then Uploads: an
// archive of it is unpacked first (its own issue or difference file only,
// never over a file already there; the archive is deleted once that is
// in place, and stays as it arrived otherwise); a name with
// an extension is looked for under that very name only. Names match
// without regard to case. Empty when neither
// directory holds one; one that is there but cannot be opened is named.
// With `diff`, a segment without a plain issue is then rebuilt from a
// difference file (apply_diff): the path names the rebuilt issue, waiting
// in a private directory beside the difference file, and `*diff` that
// file, still where it arrived; the caller takes the issue in, consumes the
// difference file and removes the directory. When not null, `*level` is
// raised to 1 when an archive stays as it arrived for what its sender put
// in it, and to 2 when, for a fault of this side, an archive stays as it
// arrived (the archiver could not be started, or the archive could not be
// unpacked into place or deleted) or a difference file could not be
// applied (see apply_diff).
std::string find_received_issue(short k, short* level = nullptr, std::string* diff = nullptr);
