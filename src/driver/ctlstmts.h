// The control-file statement handlers and the helpers they share; used by
// the reader in ctlfile.cpp only.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace ctl {

// What the reader keeps from one line to the next.
struct ReaderState {
  short mark_data = 0;        // a DATA block is open
  short mark_file = 0;        // a FILES block is open
  std::FILE* data = nullptr;  // "data.tmp", open for writing while reading
};

// One control-file line as the handlers see it.
struct Stmt {
  std::string line;      // leading spaces removed, cut at its first ';'
  std::string ending;    // the line end the line was read with ("\r\n", "\n" or "")
  bool has_arg = false;  // the line holds a space
  std::string arg;       // the text after the first space, following spaces removed
  bool cut = false;      // the line limit took more than blanks or a comment

  // The first word of the argument (strlenII), possibly empty.
  std::string word() const;
};

// A statement handler; `st` is the reader's state for the block statements.
using Handler = void (*)(const Stmt& s, ReaderState& st);

// The handler of statement code `code` (1..36), or the block-line handlers
// for kDataLine and kFilesLine; null for an unknown code.
Handler handler_for(int code);
constexpr int kDataLine = 128;
constexpr int kFilesLine = 129;

// The abort sequence of a statement error: the message `id` with the current
// control-file line number, the abort and finish lines, the log closed, the
// run ended with 255.
[[noreturn]] void abort_statement(int id);
// The same ending after a message that was logged already.
[[noreturn]] void abort_run();

// A statement logged as accepted: the info head `id` completed by `value`.
void accepted(int id, std::string_view value);

// A decimal integer at the start of `text`: an optional sign and digits;
// anything else ends it, no digits give 0. Held within 32 bits.
long read_number(std::string_view text);

// The text between the first '<' of `text` and the first '>' after it;
// empty when there is no such pair.
std::string angle_name(std::string_view text);

// `text` from `pos` on with its leading spaces skipped (npos: empty).
std::string_view after_spaces(std::string_view text, size_t pos);

// Handlers of the segment and address statements (ctlsegs.cpp).
void stmt_make(const Stmt& s, ReaderState& st);
void stmt_data(const Stmt& s, ReaderState& st);
void data_line(const Stmt& s, ReaderState& st);
void stmt_files(const Stmt& s, ReaderState& st);
void files_line(const Stmt& s, ReaderState& st);
void stmt_netaddress(const Stmt& s, ReaderState& st);
void stmt_submit(const Stmt& s, ReaderState& st);
void stmt_notify(const Stmt& s, ReaderState& st);

}  // namespace ctl
