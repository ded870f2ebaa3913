// The two issues a difference file is made from, read line by line, and the
// look-ahead that finds a line of the previous issue among the lines ahead in
// the new one.
//
// Lines are pieces of at most kDiffLineMax bytes (files/linereader.h); a
// longer line counts as several lines. An issue is exhausted once its read
// position reaches its last byte, the end-of-file mark, so the mark is never
// read, compared or copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/linereader.h"

// The most bytes one line read takes.
constexpr size_t kDiffLineMax = 511;
// How many lines ahead in the new issue find_match looks for an old line.
constexpr long kDiffWindow = 2500;

// The chains of the line index: for each line hash, the first and last of
// the new issue's lines that hold it. A flat open-addressing table over a
// power-of-two slot array, grown to twice its size when three quarters
// full: a look-up is a probe or two and adding a line allocates nothing
// once the table has room.
class LineIndex {
 public:
  struct Chain {
    uint32_t head;
    uint32_t tail;
  };
  static constexpr uint32_t kNoLine = UINT32_MAX;

  // Empties the index and makes room for about `lines` hashes.
  void reset(size_t lines);
  // The chain of `hash`; a new one is {line, line}, and `*fresh` says so.
  Chain& add(uint64_t hash, uint32_t line, bool* fresh);
  // The chain of `hash`, or null when no line has it.
  Chain* find(uint64_t hash);
  size_t size() const { return used_; }

 private:
  struct Slot {
    uint64_t hash;
    Chain chain;  // tail kNoLine: the slot is free (a head runs out to kNoLine)
  };
  size_t home(uint64_t hash) const { return static_cast<size_t>(hash >> 7) & (slots_.size() - 1); }
  void grow();

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// The previous issue, read straight on with steps back to a line start, and
// the new issue, read through an index of its lines: for every distinct line
// the numbers of the lines holding it, so the nearest equal line ahead is
// found without reading the lines in between. The index holds a hash and an
// offset per line, never the lines themselves; every candidate it names is
// read back and compared byte for byte, so the result is exactly that of
// reading the window line by line. Lines are views into the readers'
// buffers: a line of the previous issue stays valid until the next one is
// read, a line of the new issue until the next one is read.
class DiffIssues {
 public:
  DiffIssues() : old_(kDiffLineMax), new_(kDiffLineMax) {}
  DiffIssues(const DiffIssues&) = delete;
  DiffIssues& operator=(const DiffIssues&) = delete;

  // Opens the previous issue; `size` is its size in bytes. False when it
  // cannot be opened. With `crc_from` 0 or more, the CRC of its bytes from
  // that offset to the end of the file, 0x1A skipped (what getcrc gives), is
  // carried as the issue is read, each byte once however often a line is
  // read again; finish_old_crc() gives it.
  bool open_old(const std::string& name, long size, long crc_from = -1);
  // Once the previous issue has been read: reads what is left of it (the
  // end-of-file mark and anything behind it) and gives the CRC carried from
  // open_old's `crc_from`. False when it was opened without one, cannot be
  // read to its end, or was not read straight on (its CRC is then unknown).
  bool finish_old_crc(unsigned short* crc);
  // Opens the new issue of `size` bytes and indexes its lines. False when it
  // cannot be opened or read. With `crc_from` 0 or more, the CRC of its bytes
  // from that offset to the end of the file, 0x1A skipped (what getcrc gives),
  // is computed on the way and kept in new_crc().
  bool open_new(const std::string& name, long size, long crc_from = -1);
  unsigned short new_crc() const { return new_crc_; }
  // True once reading either issue has failed; what was read is then not to
  // be trusted. old_failed() tells whether it was the previous issue.
  bool error() const { return old_failed_ || new_failed_; }
  bool old_failed() const { return old_failed_; }

  // The previous issue, read in order.
  bool old_exhausted() const { return old_.tell() >= oldeof_; }
  long old_tell() const { return old_.tell(); }
  void old_seek(long offset);
  // Reads the next line of the previous issue; empty when exhausted.
  std::string_view old_line();

  // The new issue, line by line from its current line.
  bool new_exhausted() const { return cur_ >= line_count(); }
  // Reads the new issue's current line and moves past it; empty when
  // exhausted.
  std::string_view new_line();
  // Goes back to the new issue's first line.
  void new_rewind() { cur_ = 0; }

  // Reads the previous issue's next line into oldstr (empty when exhausted)
  // and looks for it in the next kDiffWindow lines of the new issue. Returns
  // 0 when it is the new issue's current line (now passed, and held in
  // newstr) or when both issues are exhausted (both strings empty); k > 0
  // when it follows k other lines, or, with the previous issue exhausted,
  // when k new lines remain; -1 when it is not in the window or the new issue
  // is exhausted. Only a result of 0 moves the new issue on.
  long find_match();

  std::string_view oldstr;
  std::string_view newstr;

 private:
  // The lines holding one hash form a chain through next_same_, in order.
  // `head` is the first of them that may still lie ahead: the new issue only
  // ever moves forward, so lines behind it are passed over once and never
  // looked at again.
  using Chain = LineIndex::Chain;
  static constexpr uint32_t kNoLine = LineIndex::kNoLine;

  long line_count() const { return static_cast<long>(offsets_.size()) - 1; }
  long line_length(long line) const { return offsets_[line + 1] - offsets_[line]; }
  // Reads line `line` of the new issue into `*text`; false (and the new
  // issue failed) when it no longer reads as it did when it was indexed.
  bool read_new(long line, std::string_view* text);
  // The bytes of line `line` of the new issue as the index measured it, for
  // a comparison; false (and the new issue failed) when they cannot be read.
  bool peek_new(long line, std::string_view* text);
  long search_window(std::string_view text);
  // Reads the previous issue's next line into `*text` (empty when exhausted).
  void read_old(std::string_view* text);

  LineReader old_;
  LineReader new_;
  long oldeof_ = 0;
  long cur_ = 0;               // the new issue's current line
  std::vector<long> offsets_;  // start of every new line, then the end of the last
  LineIndex index_;
  std::vector<uint32_t> next_same_;  // per new line: the next line of its hash
  bool old_failed_ = false;
  bool new_failed_ = false;
  bool old_crc_carried_ = false;
  unsigned short old_crc_ = 0;
  unsigned short new_crc_ = 0;
};

// A 64-bit hash of `text`, the key of the line index; equal texts give
// equal hashes.
uint64_t line_hash(std::string_view text);
