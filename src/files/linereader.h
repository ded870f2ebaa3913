// The one way the program reads "a line of at most N characters": a file is
// taken as a run of pieces, each piece the bytes up to and including the next
// LF, cut after N bytes when the line is longer; the rest of a long line then
// comes as the following pieces. Reading is binary, so CR and every other byte
// stay in the piece as they stand in the file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Reads one file in pieces, with its own buffer so the read position is known
// without asking the system and a short step back (to the start of a piece
// just read) costs nothing.
class LineReader {
 public:
  // Pieces of at most `max_len` bytes (at least 1).
  explicit LineReader(size_t max_len);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens `name` with the fopen `mode` (a binary reading mode) and puts the
  // read position at the start. Returns false when it cannot be opened.
  bool open(const std::string& name, const char* mode = "rb");
  // Closes the file (nothing when none is open).
  void close();
  bool is_open() const { return file_ != nullptr; }

  // Reads the next piece into `*piece`. Returns false, with `*piece` empty,
  // when nothing is left or the file cannot be read (error() tells which).
  bool read(std::string* piece);
  // The file offset of the next byte read.
  long tell() const { return base_ + static_cast<long>(pos_); }
  // Moves the read position to `offset` from the start. Returns false when
  // the file cannot be positioned there.
  bool seek(long offset);
  // True once a read or a seek has failed.
  bool error() const { return error_; }

 private:
  bool refill();

  size_t max_len_;
  std::FILE* file_ = nullptr;
  std::vector<char> buf_;
  long base_ = 0;   // file offset of buf_[0]
  size_t pos_ = 0;  // next byte in buf_
  size_t len_ = 0;  // bytes held in buf_
  bool error_ = false;
};
