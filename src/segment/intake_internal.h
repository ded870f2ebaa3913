// What the files of the intake share (intake.cpp, intakefind.cpp,
// receiveddiff.cpp).
#pragma once

#include <string>

#include "core/records.h"
#include "files/filefind.h"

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

// The issue of a configured name in one of the own directories (Master,
// Update): the newest day-numbered one when the name has no extension.
std::string own_issue(const std::string& dir, const std::string& name);

// True when messages of `type` are sent at all.
inline bool notify_active(MsgType type) {
  return notify_set(type).active == 'Y';
}
