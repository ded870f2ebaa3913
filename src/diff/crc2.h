// The check value every nodelist file carries in its first line.
//
// The first line (header) ends in a five-digit decimal field, zero-padded,
// that holds the CRC of every byte after the header's LF up to the physical
// end of the file, 0x1A bytes (the end-of-file mark) skipped wherever they
// stand. The field is found by position only: the five characters that begin
// 7 characters before the end of the first line counted with its line end,
// which for a CR LF header are the five just before the CR. A field of 00000
// switches the test off. The CRC is CRC-16/XMODEM: polynomial 0x1021, start 0,
// most significant bit first, no reflection, no final XOR ("123456789" gives
// 12739).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The generator polynomial every caller passes to updcrc.
constexpr unsigned short kCrcMask = 0x1021;
// The longest first line read when looking for the field.
constexpr size_t kCrcHeaderMax = 254;

// `crc` updated by the byte `c` (0..255) with the generator `mask`.
unsigned short updcrc(unsigned short crc, int c, unsigned short mask);

// `crc` carried over data[0..size), 0x1A bytes skipped: the CRC of a file
// read in pieces is that of its pieces in order, from a start of 0.
uint16_t crc_update(uint16_t crc, const unsigned char* data, size_t size);

// The CRC of the bytes of `filename` from `offset` + 1 to its end, 0x1A bytes
// skipped; `offset` is that of the first line's LF. A file that cannot be
// opened or read is logged with its name and is a critical stop: the run ends
// with 254 and its ERRORLEVEL line, the log closed.
unsigned short getcrc(const std::string& filename, long offset);

// Overwrites the CRC field of `filename` with the five digits of `crctt`;
// nothing else in the file changes. Returns 0, or 1 (logged) when the file
// cannot be opened for update, its first line is shorter than 7 characters,
// or the digits cannot be written.
short add_crc(unsigned short crctt, const std::string& filename);

// The first line of a file as test_crc reads it: where the bytes the CRC
// covers begin, and the field when the line has room for one.
struct CrcHeader {
  long body_offset = 0;       // the first byte after the first line
  bool has_field = false;     // the line is 7 characters or longer
  unsigned short listed = 0;  // the field's value
};

// The first half of test_crc: reads the first line of `filename`. Returns 0,
// or 2 when the file cannot be opened for reading and writing.
short crc_header(const std::string& filename, CrcHeader* header);
// The second half: the result and outcome text of test_crc for the CRC
// `actualcrc` of the bytes from header.body_offset on.
short crc_verdict(const CrcHeader& header, unsigned short actualcrc, std::string* logline);

// What getcrc does with a file it cannot open or read: logs it with its
// name and stops the run critically (254).
[[noreturn]] void crc_read_failed(const std::string& filename);

// Tests `filename` against its CRC field. Returns 0 when it passes (equal, or
// the field is 00000), 1 when the CRC differs or there is no field (first line
// shorter than 7 characters), 2 when the file cannot be opened for reading and
// writing. For 0 and 1 `*logline` receives the outcome text; for 2 it is left
// as it was.
short test_crc(const std::string& filename, std::string* logline);

// ---- The CRC of a file this run wrote ----------------------------------------
// A run that has just written and stamped a file knows its CRC; the file need
// not be read again to be tested while it stays as written.

// Remembers that `filename`, as it stands on the disk now, has the CRC `crc`
// over its bytes from `body_offset` on (what getcrc(filename, body_offset -
// 1) gives). Nothing is remembered when its size or time cannot be read.
void remember_crc(const std::string& filename, long body_offset, unsigned short crc);
// True, with `*crc`, when `filename` is the file remembered, from the same
// `body_offset`, and it still has the size and modification time it had
// then; false when it must be read.
bool recall_crc(const std::string& filename, long body_offset, unsigned short* crc);
// Forgets the remembered file and the CRC being carried (the state of a
// program start).
void forget_crc();

// The CRC of the issue being written: the compilation starts it after the
// header line, carries it over every byte it writes from there on, reads it
// to stamp the header and then remembers it under the file's name. It is
// the one CRC of the output this module keeps, so the issue need not be
// read back for its CRC field.
void start_output_crc();
void carry_output_crc(std::string_view bytes);
unsigned short output_crc();

// Prints "\n" and `s` to the console and ends the run with status 1.
[[noreturn]] void perr(const std::string& s);
