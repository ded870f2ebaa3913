// What the files of the intake share (intake.cpp, intakefind.cpp,
// intakelines.cpp, receiveddiff.cpp, copynew.cpp).
#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "files/filefind.h"
#include "files/linereader.h"
#include "log/logdef.h"

// Each archive is unpacked into a directory of this name, made beside it in
// the receiving directory for that archive alone (the same file system, so
// the file taken from it moves into place by a rename) and removed after;
// an issue rebuilt from a difference file waits in one beside that file
// until it is filed. One that a killed run left behind is removed when the
// next intake starts.
constexpr const char* kUnpackDir = "tvunpack.tmp";

inline bool has_extension(const std::string& name) {
  return extchr(name) != std::string::npos;
}

// Removes the unpacking directories a killed run left behind in MailFiles
// and Uploads.
void remove_stale_unpack_dirs();

// What the check of one received file has found so far.
struct FileCheck {
  short k = 0;
  std::string path;
  std::string diff;  // the difference file the issue was rebuilt from, or empty
  int linecnt = 0;
  int totalerrcnt = 0;
  bool prcssed = true;  // false once the file is rejected for its type or number
  short result = 0;
};

// How the reading of a file ended: at its end, at a line of the wrong
// type, or at its end without a single data line (comments, blank lines,
// lines without a number field only).
enum class ReadEnd { kEndOfFile, kWrongType, kNoDataLine };

// A piece of a receipt's body gathered while the log's lines are held back
// (hold_log_lines), with the point those lines had reached then.
struct HeldReport {
  LogMark at;
  std::string text;
};

// Puts every data line of the open received file `in` through the intake
// rules, logs each line with a problem and keeps the pieces of its report
// for the receipt's body in `held`, for netmail_text once the file's CRC
// has passed.
ReadEnd check_lines(LineReader& in, FileCheck& fc, std::vector<HeldReport>* held);
