// The archiver definitions of "compress.ctl".
//
// Format: a text file of statements, one a line (LF or CR LF). Leading
// spaces are dropped, everything from the first ';' on is a comment, and a
// line left empty is skipped. A line is read in pieces of at most 253
// characters; each piece counts as a line of its own. A statement is the
// first verb of compressor_verbs that the line starts with (case does not
// count, so "ADDD x" is ADD with the value "D x"); its value is the rest of
// the line after the spaces that follow the verb. Lines with no verb are
// ignored.
//
//   ARCHIVER name    makes the slot of that compressor_name current (slot 0,
//                    ARC, before the first one); an unknown name changes
//                    nothing
//   EXTENSION X??    the letter of the archives' extensions
//   ADD template     the command that adds a file (cut to 99 characters)
//   EXTRACT template the command that extracts an archive (likewise)
//   IDENT n,sig      offset n and signature sig (first word, 49 characters);
//                    ignored without a comma
//   FILENAME         the extraction target is a file mask
//   END              reports an incomplete definition on the console
//
// A template is words separated by spaces, the first the program; "%a" stands
// for the archive, "%f" for the file to add or the directory to extract into,
// "\"%f\"" for the latter passed as one argument.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "compress/compress.h"
#include "core/records.h"
#include "core/textstr.h"
#include "platform/doslinux.h"

Archivers archivers;

const char* const compressor_verbs[] = {"ADD",   "ARCHIVER", "EXTENSION", "EXTRACT",
                                        "IDENT", "END",      "FILENAME",  nullptr};

namespace {

constexpr size_t kPieceLen = 253;  // the most one read of a line takes

enum Verb { kAdd, kArchiver, kExtension, kExtract, kIdent, kEnd, kFilename, kNoVerb };

// Closes the stream when it goes out of use.
struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f != nullptr) {
      std::fclose(f);
    }
  }
};

// Reads the next piece of a line: up to and including its LF, at most
// kPieceLen characters. False at the end of the file with nothing read.
bool read_piece(std::FILE* in, std::string* piece) {
  piece->clear();
  int c = 0;
  while (piece->size() < kPieceLen && (c = std::fgetc(in)) != EOF) {
    piece->push_back(static_cast<char>(c));
    if (c == '\n') {
      break;
    }
  }
  return !piece->empty();
}

// The statement text of a piece: without its line end and leading spaces,
// cut at the first ';'.
std::string_view statement_of(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    return {};
  }
  line.remove_prefix(start);
  size_t semi = line.find(';');
  if (semi != std::string_view::npos) {
    line = line.substr(0, semi);
  }
  return line;
}

int find_verb(std::string_view line) {
  for (int v = 0; compressor_verbs[v] != nullptr; ++v) {
    if (prefix_matches(line, compressor_verbs[v])) {
      return v;
    }
  }
  return kNoVerb;
}

// The index of the compressor_name that `value` begins with, or -1.
int find_archiver(std::string_view value) {
  for (int i = 0; compressor_name[i] != nullptr; ++i) {
    if (prefix_matches(value, compressor_name[i])) {
      return i;
    }
  }
  return -1;
}

// The value of the leading digits of `text`, held at the largest 32-bit
// number.
int32_t leading_digits(std::string_view text) {
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      break;
    }
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) {
      return INT32_MAX;
    }
  }
  return static_cast<int32_t>(n);
}

void set_ident(COMPRESSTYPE& arc, std::string_view value) {
  size_t comma = value.find(',');
  if (comma == std::string_view::npos) {
    return;
  }
  std::string_view sig = value.substr(comma + 1);
  set_text(arc.ident, sig.substr(0, static_cast<size_t>(strlenII(sig))), kIdentLen);
  arc.offset = leading_digits(value);
}

void check_definition(const COMPRESSTYPE& arc) {
  if (arc.add.empty() || arc.extract.empty() || arc.ext == 0 || arc.ident.empty()) {
    std::printf("Compressor Config Error\n");
    std::fflush(stdout);
  }
}

// Carries out one statement on `table`; `current` is the slot the
// statements act on.
void apply_statement(COMPRESSTYPE* table, int* current, int verb, std::string_view value) {
  COMPRESSTYPE& arc = table[*current];
  switch (verb) {
    case kArchiver: {
      int found = find_archiver(value);
      if (found >= 0) {
        *current = found;
        table[found].compressor = 0;
      }
      break;
    }
    case kExtension:
      if (value.size() >= 3 && value[1] == '?' && value[2] == '?') {
        arc.ext = value[0];
      }
      break;
    case kAdd:
      set_text(arc.add, value, kTemplateLen);
      break;
    case kExtract:
      set_text(arc.extract, value, kTemplateLen);
      break;
    case kIdent:
      set_ident(arc, value);
      break;
    case kFilename:
      arc.compressor = 1;
      break;
    case kEnd:
      check_definition(arc);
      break;
    default:
      break;
  }
}

}  // namespace

void reset_compressors() {
  archivers = Archivers{};
}

short init_compressors() {
  std::FILE* in = open_file("compress.ctl", "r");
  if (in == nullptr) {
    return 1;
  }
  FileCloser closer{in};
  // The statements fill a copy, so a file that fails half-way through
  // leaves the table as it was.
  COMPRESSTYPE table[kCompressTypes];
  for (int i = 0; i < kCompressTypes; ++i) {
    table[i] = archivers.CompressType[i];
  }
  int current = 0;
  std::string piece;
  while (read_piece(in, &piece)) {
    std::string_view line = statement_of(piece);
    if (line.empty()) {
      continue;
    }
    int verb = find_verb(line);
    if (verb == kNoVerb) {
      continue;
    }
    std::string_view value = line.substr(std::string_view(compressor_verbs[verb]).size());
    size_t start = value.find_first_not_of(' ');
    value = start == std::string_view::npos ? std::string_view{} : value.substr(start);
    apply_statement(table, &current, verb, value);
  }
  if (std::ferror(in) != 0) {
    return 1;
  }
  for (int i = 0; i < kCompressTypes; ++i) {
    archivers.CompressType[i] = table[i];
  }
  return 0;
}
