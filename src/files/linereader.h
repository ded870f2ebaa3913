// The one way the program reads "a line of at most N characters": a file is
// taken as a run of pieces, each piece the bytes up to and including the next
// LF, cut after N bytes when the line is longer; the rest of a long line then
// comes as the following pieces. Reading is binary, so CR and every other byte
// stay in the piece as they stand in the file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Reads one file in pieces, with its own buffer so the read position is known
// without asking the system and a short step back (to the start of a piece
// just read) costs nothing.
class LineReader {
 public:
  // Takes the bytes of the file as they are read from it: `data[0..size)`.
  using BlockSink = std::function<void(const unsigned char* data, size_t size)>;

  // Pieces of at most `max_len` bytes (at least 1), read from the file in
  // blocks of `block` bytes (at least twice `max_len`): a reader that takes
  // only a file's first line asks for a small one.
  explicit LineReader(size_t max_len, size_t block = kDefaultBlock);
  static constexpr size_t kDefaultBlock = 1 << 16;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens `name` with the fopen `mode` (a binary reading mode) and puts the
  // read position at the start. Returns false when it cannot be opened.
  bool open(const std::string& name, const char* mode = "rb");
  // The size in bytes of the file just opened, as filesize() takes it (0
  // when it cannot be taken), or -1 when none is open. Called before the
  // first read: the read position stays at the start.
  long size_at_start();
  // Closes the file (nothing when none is open).
  void close();
  bool is_open() const { return file_ != nullptr; }

  // Reads the next piece into `*piece`. Returns false, with `*piece` empty,
  // when nothing is left or the file cannot be read (error() tells which).
  bool read(std::string* piece);
  // The same, `*piece` a view into the reader's buffer that stays valid
  // until the next read, seek or close. The piece read last always stays in
  // the buffer, so a step back to its start costs nothing.
  bool read_view(std::string_view* piece) {
    // Most pieces are held whole: their LF is in the buffer.
    if (file_ != nullptr && !error_) {
      size_t avail = len_ - pos_;
      const char* start = buf_.get() + pos_;
      const void* lf = std::memchr(start, '\n', avail < max_len_ ? avail : max_len_);
      if (lf != nullptr) {
        size_t take = static_cast<size_t>(static_cast<const char*>(lf) - start) + 1;
        pos_ += take;
        *piece = std::string_view(start, take);
        return true;
      }
    }
    return read_view_slow(piece);
  }
  // A view of the `size` bytes at file offset `offset` (valid as read_view's
  // is), read into the buffer when they are not held; the read position
  // moves behind them. False when the file has fewer bytes there or cannot
  // be read.
  bool view_at(long offset, size_t size, std::string_view* bytes) {
    if (offset >= base_ && offset - base_ + static_cast<long>(size) <= static_cast<long>(len_)) {
      pos_ = static_cast<size_t>(offset - base_);
      *bytes = std::string_view(buf_.get() + pos_, size);
      pos_ += size;
      return true;
    }
    return view_at_slow(offset, size, bytes);
  }
  // True when the next bytes of the file are exactly `bytes`; the read
  // position then moves past them and `*view` holds them (valid as
  // read_view's is). False, with the position where it was, when they are
  // not, or the file ends first or cannot be read.
  bool next_is(std::string_view bytes, std::string_view* view) {
    size_t n = bytes.size();
    if (len_ - pos_ < n && !hold(n)) {
      return false;
    }
    const char* start = buf_.get() + pos_;
    if (std::memcmp(start, bytes.data(), n) != 0) {
      return false;
    }
    pos_ += n;
    *view = std::string_view(start, n);
    return true;
  }
  // The file offset of the next byte read.
  long tell() const { return base_ + static_cast<long>(pos_); }
  // Moves the read position to `offset` from the start. Returns false when
  // the file cannot be positioned there.
  bool seek(long offset) {
    if (file_ != nullptr && offset >= base_ && offset <= base_ + static_cast<long>(len_)) {
      pos_ = static_cast<size_t>(offset - base_);
      return true;
    }
    return seek_slow(offset);
  }
  // True once a read or a seek has failed.
  bool error() const { return error_; }

  // From now on hands `sink` every byte at file offset `from` or later as it
  // comes from the file: each byte once, in file order. Call it on a reader
  // just opened. Reading straight on, with steps back inside the buffer, the
  // sink sees the whole file from `from` on once drain() has run; a seek
  // that leaves the buffer makes sink_whole() false.
  void pass_blocks(long from, BlockSink sink);
  // Reads the rest of the file into the sink (the unread pieces are lost to
  // the reader) and stops handing blocks on. False when a read fails.
  bool drain();
  // False when a seek has left the buffer since pass_blocks.
  bool sink_whole() const { return sink_whole_; }

 private:
  bool refill();
  // Reads until `n` bytes (at most half the buffer) are held from the read
  // position on; false when the file ends first or cannot be read.
  bool hold(size_t n);
  bool read_view_slow(std::string_view* piece);
  bool view_at_slow(long offset, size_t size, std::string_view* bytes);
  bool seek_slow(long offset);

  size_t max_len_;
  size_t block_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buf_;  // not cleared: only bytes read are looked at
  size_t cap_ = 0;
  long base_ = 0;   // file offset of buf_[0]
  size_t pos_ = 0;  // next byte in buf_
  size_t len_ = 0;  // bytes held in buf_
  bool error_ = false;
  bool at_end_ = false;  // a read met the end of the file since the last seek
  BlockSink sink_;
  long sink_from_ = 0;
  bool sink_whole_ = true;
};
