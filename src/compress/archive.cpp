// Packing and unpacking files with the archivers of "compress.ctl", and
// finding a received archive by the archivers' letters.
//
// The command of an archiver is its template cut into words, with the "%a"
// and "%f" words replaced by paths. It is started with that argument vector
// directly, never through a shell: the paths are often names chosen by
// whoever sent the file, and must stay data.
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "compress/compress.h"
#include "core/records.h"
#include "core/runend.h"
#include "core/textstr.h"
#include "files/file.h"
#include "files/filefind.h"
#include "files/received.h"
#include "log/logdef.h"
#include "platform/doslinux.h"

namespace {

// Why a command was not started.
enum StartFailure { kStarted, kNotFound, kTooLong, kNoMemory, kUnknown };

// The message of a start failure follows the system's error number.
StartFailure failure_of(int error) {
  switch (error) {
    case 0:
      return kStarted;
    case ENOENT:
      return kNotFound;
    case E2BIG:
      return kTooLong;
    case ENOMEM:
      return kNoMemory;
    default:
      return kUnknown;
  }
}

std::vector<std::string> template_words(const std::string& text) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string::npos) {
      break;
    }
    size_t end = text.find(' ', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    words.push_back(text.substr(start, end - start));
    pos = end;
  }
  return words;
}

// The command line as a shell-using build would have passed it: the words
// from slot 1 on joined by single spaces. Only its length is used.
std::string joined_command() {
  std::string line;
  for (size_t i = 1; i < archivers.aparms.size(); ++i) {
    if (i > 1) {
      line += ' ';
    }
    line += archivers.aparms[i].text;
  }
  return line;
}

void log_start_failure(StartFailure why) {
  switch (why) {
    case kNotFound:
      logtext("Archiver not found - Check PATH.\n", 0, 1);
      break;
    case kTooLong:
      logtext("Archiver command line too long. - Check compress.ctl!\n", 0, 1);
      break;
    case kNoMemory:
      logtext("Not enough memory to activate archiver.\n", 0, 1);
      break;
    case kUnknown:
      logtext("Unknown Archiver error.\n", 0, 1);
      break;
    default:
      break;
  }
}

// The directory part of `path`, with its separator; empty when it has none.
std::string directory_of(const std::string& path) {
  std::string drive;
  std::string dir;
  _splitpath(path, &drive, &dir, nullptr, nullptr);
  return drive + dir;
}

// The words of a template whose program may be written in double quotes:
// "C:\Program Files\Cabinet\cabarc.exe" -m mszip N %a %f names a program
// with blanks in its path, as one word without the quotes. Only the first
// word is read so; an opening quote without a closing one is taken as it
// stands, as is every quote in the arguments.
std::vector<std::string> command_words(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos || text[start] != '"') {
    return template_words(text);
  }
  size_t close = text.find('"', start + 1);
  if (close == std::string::npos || close == start + 1) {
    return template_words(text);
  }
  std::vector<std::string> words = {text.substr(start + 1, close - start - 1)};
  for (std::string& word : template_words(text.substr(close + 1))) {
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

void comsplit_parms(const std::string& filename, const std::string& compress) {
  std::vector<std::string> words = command_words(archivers.argv);
  if (words.empty()) {
    return;
  }
  archivers.aparms.push_back({words[0], false});
  archivers.aparms.push_back({words[0], false});
  for (size_t w = 1; w < words.size() && archivers.aparms.size() < kArchiverSlots; ++w) {
    // Each word is judged by the template alone: a path put in for one
    // placeholder is never looked at again, whatever it begins with.
    const std::string& word = words[w];
    if (prefix_matches(word, "%a")) {
      archivers.aparms.push_back({compress, false});
    } else if (prefix_matches(word, "%f")) {
      archivers.aparms.push_back({filename, false});
    } else if (prefix_matches(word, "\"%f\"")) {
      // The name goes to the archiver as one argument; no shell is there to
      // take the quotes off, so they are only kept for the log. There is no
      // length limit of its own: only the whole command line's applies.
      archivers.aparms.push_back({"\"" + filename + "\"", true});
    } else {
      archivers.aparms.push_back({word, false});
    }
  }
}

std::vector<std::string> archiver_command() {
  std::vector<std::string> command;
  for (size_t i = 1; i < archivers.aparms.size(); ++i) {
    const ArchiverWord& word = archivers.aparms[i];
    if (word.quoted) {
      command.push_back(word.text.substr(1, word.text.size() - 2));
    } else if (!word.text.empty()) {
      command.push_back(word.text);
    }
  }
  return command;
}

short call_spawn() {
  std::fflush(stdout);
  int value = kNotStarted;
  StartFailure why = kStarted;
  // A template with more words than the slots hold, or a command longer
  // than a command line may be, is refused as the system refuses an
  // overlong argument list.
  if (archivers.aparms.size() >= kArchiverSlots || joined_command().size() > kCommandLineMax) {
    why = kTooLong;
  } else {
    int error = 0;
    // An archiver that brings the program down must not take the lines
    // logged before it along.
    logflush();
    value = spawn_wait(archiver_command(), &error);
    if (value < 0) {
      value = kNotStarted;
      why = failure_of(error);
    }
  }
  logtext(strfmt("spawned compressor %s",
                 archivers.aparms.empty() ? "" : archivers.aparms[0].text.c_str()),
          4, 1);
  std::string prms = "PRMS : ";
  for (size_t i = 2; i < archivers.aparms.size(); ++i) {
    prms += printable(archivers.aparms[i].text) + " ";
  }
  logtext(prms, 5, 1);
  logtext(strfmt("archiver return value %d", value), 5, 1);
  if (value < 0) {
    log_start_failure(why);
  }
  return static_cast<short>(value);
}

short FindArch(std::string& FileName) {
  std::string::size_type dot = extchr(FileName);
  if (dot != std::string::npos) {
    FileName.resize(dot);
  }
  // One listing answers every slot: each slot's pattern NAME.<letter>* is
  // narrower than NAME.*, and the directory lists its entries in the same
  // order each time. For each slot the first regular file it matches is
  // kept; the first slot with one wins, as a search slot by slot gives.
  std::string dir = directory_of(FileName);
  std::string base = FileName.substr(dir.size());
  std::string patterns[kCompressTypes];
  int open_slots = 0;
  for (int i = 0; i < kCompressTypes; ++i) {
    if (archivers.CompressType[i].ext != 0) {  // a slot without a letter names no archive
      patterns[i] = base + "." + archivers.CompressType[i].ext + "*";
      ++open_slots;
    }
  }
  std::string found[kCompressTypes];
  find_t f;
  for (int rc = open_slots > 0 ? find_first_any_case(FileName + ".*", &f, true) : -1;
       rc == 0 && open_slots > 0; rc = _dos_findnext(&f)) {
    // Received files only: a link or a directory of that name is passed by.
    int regular = -1;  // looked at once, when a slot asks
    for (int i = 0; i < kCompressTypes; ++i) {
      if (patterns[i].empty() || !found[i].empty() ||
          !wildcard_match_any_case(patterns[i], f.name)) {
        continue;
      }
      if (regular < 0) {
        regular = extchr(f.name) != std::string::npos && !left_this_run(dir + f.name) &&
                  is_regular_file_nofollow(dir + f.name);
      }
      if (regular == 1) {
        found[i] = f.name;
        --open_slots;
      }
    }
  }
  for (const std::string& name : found) {
    if (name.empty()) {
      continue;
    }
    FileName = dir + received_spelling(dir, name);
    if (FileName.size() > kMaxPathChars) {
      FileName.resize(kMaxPathChars);
    }
    return 0;
  }
  return 1;
}

std::string archive_name(const std::string& filename, char letter) {
  std::string::size_type dot = extchr(filename);
  std::string stem = dot == std::string::npos ? filename : filename.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : filename.substr(dot + 1);
  if (letter == 0) {
    // An archiver without a letter names no archive that could exist under
    // the file's own name.
    return stem + ".";
  }
  if (!ext.empty() && ext[0] == 'D') {
    return stem + "." + letter + "D" + (ext.size() > 2 ? ext.substr(2) : "");
  }
  return stem + "." + letter + (ext.empty() ? "" : ext.substr(1));
}

short compress(std::string& filename) {
  TOLVAR_ASSERT(cfg.DefCompressor >= 0 && cfg.DefCompressor < kCompressTypes);
  const COMPRESSTYPE& arc = archivers.CompressType[cfg.DefCompressor];
  std::string archive = archive_name(filename, arc.ext);
  if (archive == filename) {
    // The archive would replace the very file it is to hold (a letter that
    // equals the extension's first character): nothing is deleted or run.
    return 1;
  }
  archivers.aparms.clear();
  set_text(archivers.argv, arc.add, kTemplateLen);
  comsplit_parms(filename, archive);
  logtext(strfmt("Creating Archive %s", archive.c_str()), 1, 1);
  logtext(strfmt("Containing %s", filename.c_str()), 1, 1);
  if (is_file_there(archive) == 0) {
    deletefile(archive);
  }
  short spawned = call_spawn();
  filename = archive;
  if (spawned != 0) {
    // An archiver that reports a failure (a full disk, say) may leave an
    // archive cut short: it is never taken for the file it was to hold.
    deletefile(archive);
    return 1;
  }
  return is_file_there(archive);
}

short decompress(const std::string& filename) {
  return decompress(filename, directory_of(filename));
}

short decompress(const std::string& filename, const std::string& into) {
  std::string target = into;
  std::string::size_type dot = extchr(filename);
  char letter = (dot == std::string::npos || dot + 1 >= filename.size()) ? 0 : filename[dot + 1];
  archivers.aparms.clear();
  if (letter == 0) {
    return 1;
  }
  const COMPRESSTYPE* arc = nullptr;
  for (const COMPRESSTYPE& candidate : archivers.CompressType) {
    if (candidate.ext != 0 && fold_case(candidate.ext) == fold_case(letter)) {
      arc = &candidate;
      break;
    }
  }
  if (arc == nullptr) {
    return 1;
  }
  if (arc->compressor == 1) {
    target += "*.*";
  }
  set_text(archivers.argv, arc->extract, kTemplateLen);
  comsplit_parms(target, filename);
  logtext(strfmt("Extracting Archive %s", printable(filename).c_str()), 1, 1);
  return call_spawn();
}
