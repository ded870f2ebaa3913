// The external archivers: their definitions from "compress.ctl", the
// packing and unpacking of files through them, and the size threshold that
// chooses whether the published issue is sent whole or as a difference file,
// archived or not.
//
// Archivers are separate programs started with an argument vector; no shell
// ever sees a command, so no file name can change what is run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Buffer sizes (terminator included) of the archiver definition's texts.
constexpr size_t kTemplateLen = 100;  // add and extract: up to 99 characters
constexpr size_t kIdentLen = 50;      // ident: up to 49 characters
constexpr int kCompressTypes = 10;    // CompressType slots; 0..5 can be named

// One archiver.
struct COMPRESSTYPE {
  short compressor = 0;  // 1: the extraction target is a file mask ("*.*" appended)
  int32_t offset = 0;    // number of the IDENT statement; kept, never used
  std::string add;       // command template that adds a file to an archive
  std::string extract;   // command template that extracts an archive
  std::string ident;     // signature of the IDENT statement; kept, never used
  char ext = 0;          // the letter of its archives' extensions; 0 when none
};

// The statements of "compress.ctl" in the order they are tried, ending with
// a null entry.
extern const char* const compressor_verbs[];

// Reads "compress.ctl" of the current directory into CompressType. Returns
// 1 when the file cannot be opened or read (the table is then unchanged), 0
// once it has been read, whatever it held. An END statement of an
// incomplete definition prints "Compressor Config Error" on the console.
short init_compressors();

// Puts every CompressType slot and the command being built back to their
// program-start values (all empty).
void reset_compressors();

// ---- Running the archivers -------------------------------------------------

// Most words of one archiver command: the program twice (slot 0 for the
// log, slot 1 as the command's first word) and 15 arguments; the eighteenth
// slot must stay unused.
constexpr size_t kArchiverSlots = 18;
// Longest command line (the words from slot 1 on joined by single spaces).
constexpr size_t kCommandLineMax = 254;

// One word of the archiver command being built.
struct ArchiverWord {
  std::string text;     // the word as logged; a quoted name carries its quotes
  bool quoted = false;  // a "\"%f\"" word: the name passes without the quotes
};

// The archivers' process-wide state.
struct Archivers {
  // The archiver table; slot i belongs to compressor_name[i].
  COMPRESSTYPE CompressType[kCompressTypes];
  // The working copy of the template being used (cut to 99 characters).
  std::string argv;
  // The words of the command built from argv by comsplit_parms.
  std::vector<ArchiverWord> aparms;
};

// The one archiver table of the process.
extern Archivers archivers;

// Cuts argv into words and fills aparms: a word beginning with "%a" becomes
// `compress` (the archive), one beginning with "%f" becomes `filename`, one
// beginning with "\"%f\"" becomes `filename` in double quotes (case does
// not count; the rest of such a word is dropped). Stops when all slots are
// used, which call_spawn then refuses.
void comsplit_parms(const std::string& filename, const std::string& compress);

// The argument vector call_spawn starts: the words from slot 1 on, a quoted
// name without its quote characters, and an empty unquoted word left out
// (as word splitting of the joined command line would drop it).
std::vector<std::string> archiver_command();

// What call_spawn returns when the archiver could not be started at all
// (not found, command line too long, no memory). A status it ran with is
// never this value: an exit code gives a multiple of 256 (kept to 16 bits)
// and a signal a small positive number, on every build.
constexpr short kNotStarted = -1;

// Starts the archiver aparms names, waits for it and logs the run. Returns
// the wait status cut to 16 bits: 0 success, exit code e gives e * 256;
// kNotStarted when it could not be started (then logged at level 0).
short call_spawn();

// Looks for a received archive of `FileName` (a path in MailFiles or
// Uploads; any extension is cut off) in slot order: the first regular file
// NAME.<letter>* of the first slot with a match wins, its name and letter
// matched without regard to case (of several spellings of that name the
// newest, see received_spelling; one left where it arrived this run is
// passed by). Returns 0 with FileName the archive's path as received, 1 when
// there is none (FileName then has no extension).
short FindArch(std::string& FileName);

// The archive name of `filename` for the letter `letter`: the extension's
// first character becomes the letter, or, for a difference file ('D' first),
// the letter comes first and 'D' second (NET5020.045 -> NET5020.Z45,
// NET5020.D45 -> NET5020.ZD5).
std::string archive_name(const std::string& filename, char letter);

// Packs `filename` into a new archive of the DefCompressor archiver (an old
// archive of that name is deleted first). Returns 0 when the archiver
// reported success and the archive exists afterwards, non-zero otherwise
// (what a failed archiver left under the archive's name is deleted);
// `filename` then holds the archive's path either way.
short compress(std::string& filename);

// Unpacks the archive `filename` into its own directory with the archiver
// whose letter its extension starts with (case does not count). Returns 1
// without a log line when no archiver has that letter, else call_spawn's
// result (0 success, kNotStarted when the archiver could not be started).
short decompress(const std::string& filename);

// The same into the directory `target` (ending with the separator) instead.
short decompress(const std::string& filename, const std::string& target);

// ---- Size threshold --------------------------------------------------------

// What the publication sends, by the size of `filename` and the THRESHOLD
// limits: 0 the full issue, 1 the full issue archived, 2 a difference file,
// 3 a difference file archived. Returns -1 when the file cannot be opened or
// sized: what its size would choose is not known. A second THRESHOLD number
// of 0 stands for the first (the record is left as it is).
short fcn_threshold(const std::string& filename);
