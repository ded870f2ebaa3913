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
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/linereader.h"

// The most bytes one line read takes.
constexpr size_t kDiffLineMax = 511;
// How many lines ahead in the new issue find_match looks for an old line.
constexpr long kDiffWindow = 2500;

// The chains of the line index: for each line hash, the first and last of
// the lines that hold it. A flat open-addressing table over a power-of-two
// slot array, grown to twice its size when three quarters full: a look-up is
// a probe or two and adding a line allocates nothing once the table has
// room.
class LineIndex {
 public:
  struct Chain {
    uint32_t head;
    uint32_t tail;
  };
  static constexpr uint32_t kNoLine = UINT32_MAX;

  // Empties the index and makes room for about `lines` hashes.
  void reset(size_t lines);
  // Empties the index, keeping its room.
  void clear();
  // The chain of `hash`; a new one is {line, line}, and `*fresh` says so.
  Chain& add(uint64_t hash, uint32_t line, bool* fresh);
  // The chain of `hash`, or null when no line has it.
  Chain* find(uint64_t hash);
  // Removes the chain of `hash` (nothing when there is none); the chains of
  // other hashes stay where find() finds them.
  void erase(uint64_t hash);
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

// A file read once, straight on, in pieces as LineReader cuts them, with
// the bytes from a kept offset on held in one buffer: the pieces ahead that
// a caller still needs stay where they were cut. The buffer grows to hold
// what is kept; a mark (a place to come back to) is held only up to
// kMarkHold bytes behind the read position, and a return to a mark let go
// reads the file again from there.
class PieceStream {
 public:
  static constexpr size_t kMarkHold = size_t{2} << 20;

  PieceStream() = default;
  ~PieceStream();
  PieceStream(const PieceStream&) = delete;
  PieceStream& operator=(const PieceStream&) = delete;

  // Opens `name`; pieces are cut while the read position is below `end`.
  // With `crc_from` 0 or more, the CRC of the file's bytes from that offset
  // to its end, 0x1A skipped, is carried as they are read, each byte once.
  // False when it cannot be opened.
  bool open(const std::string& name, long end, long crc_from);
  // Cuts the next piece into `*at` (its offset) and `*size`, holding the
  // bytes from `keep` (at most the read position) on. False at the end of
  // the pieces, or when reading fails (failed() tells).
  bool cut(long keep, long* at, size_t* size);
  // The bytes at `at`, held since they were cut: valid until the next cut.
  std::string_view bytes(long at, size_t size) const {
    return std::string_view(buf_.get() + (at - base_), size);
  }
  long tell() const { return scan_; }
  // Puts the read position back to `at`, a piece start at or behind it;
  // reads the file again when the bytes there are no longer held.
  void back_to(long at);
  // Reads the rest of the file for the CRC and gives it. False when it was
  // opened without one or reading failed.
  bool finish_crc(unsigned short* crc);
  bool failed() const { return failed_; }

 private:
  // Drops the bytes before `keep` and reads more behind the ones held.
  // False when nothing more comes (the file's end, or a failure).
  bool read_more(long keep);
  void make_room(size_t held);

  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
  long base_ = 0;   // file offset of buf_[0]
  size_t len_ = 0;  // bytes held
  long scan_ = 0;   // where the next piece starts
  long end_ = 0;
  bool file_end_ = false;
  bool failed_ = false;
  long crc_from_ = -1;
  long fed_to_ = 0;  // the CRC has taken every byte before this offset
  unsigned short crc_ = 0;
};

// The previous issue, read straight on with steps back to a line start, and
// the new issue, read once straight on: the lines from the new issue's
// current one to kDiffWindow lines ahead are held, so the nearest equal line
// ahead is found without reading again. The held lines are indexed by their
// hashes only once a line is looked for, and the index is made afresh only
// when the lines it holds have long been passed: most lines of a week stand
// as they stood and are taken as the current line without a look-up. Every
// candidate the index names is compared byte for byte, so the result is
// exactly that of reading the window line by line. Lines are views into the
// readers' buffers: a line of the previous issue stays valid until the next
// one is read, a line of the new issue until the next one is read or looked
// for.
class DiffIssues {
 public:
  DiffIssues() : old_(kDiffLineMax) {}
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
  // Opens the new issue of `size` bytes. False when it cannot be opened.
  // With `crc_from` 0 or more its CRC is carried the same way;
  // finish_new_crc() gives it.
  bool open_new(const std::string& name, long size, long crc_from = -1);
  // Once the new issue has been read: reads what is left of it and gives the
  // CRC carried from open_new's `crc_from`. False when it was opened without
  // one or cannot be read to its end.
  bool finish_new_crc(unsigned short* crc);
  // True once reading either issue has failed; what was read is then not to
  // be trusted. old_failed() tells whether it was the previous issue.
  bool error() const { return old_failed_ || new_.failed(); }
  bool old_failed() const { return old_failed_; }

  // The previous issue, read in order.
  bool old_exhausted() const { return old_.tell() >= oldeof_; }
  long old_tell() const { return old_.tell(); }
  void old_seek(long offset);
  // Reads the next line of the previous issue; empty when exhausted.
  std::string_view old_line();

  // The new issue, line by line from its current line.
  bool new_exhausted() { return cur_ == ahead_ && !cut_new(); }
  // Reads the new issue's current line and moves past it; empty when
  // exhausted.
  std::string_view new_line();
  // Remembers the new issue's current line; new_back_to_mark() goes back to
  // it, the lines from there on to be read again.
  void new_mark();
  void new_back_to_mark();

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
  // The new lines held in a ring, line n at n & kRingMask: the ones from the
  // current line on, and behind it those the index may still name. The
  // indexed lines holding one hash form a chain through `next`, in order,
  // from the index; lines passed stay in their chains until a look-up skips
  // them or the index is made afresh.
  struct Held {
    long at;
    uint32_t size;
    uint32_t next;
    uint64_t hash;  // set once the line is indexed
  };
  static constexpr uint32_t kNoLine = LineIndex::kNoLine;
  static constexpr uint32_t kRingMask = 8191;
  // How far the current line may be past the first line indexed before the
  // index is made afresh. With the window ahead it stays within the ring,
  // so every line the index names is still held.
  static constexpr uint32_t kIndexStale = 4096;
  static_assert(kIndexStale + kDiffWindow < kRingMask, "indexed lines stay in the ring");

  // Cuts the next line of the new issue into the ring; false at its end.
  bool cut_new();
  // Fills the ring to kDiffWindow lines ahead of the current one, or to the
  // end of the new issue.
  void fill_window();
  // Moves past the current new line.
  void pass_new();
  std::string_view held_text(uint32_t line) const {
    const Held& h = ring_[line & kRingMask];
    return new_.bytes(h.at, h.size);
  }
  long remaining_new();
  // Indexes the held lines not yet indexed, first making the index afresh
  // from the current line when its lines have long been passed.
  void index_window();
  // Adds held line `line` to the index; its hash is taken from the ring when
  // `hashed`, else worked out.
  void index_line(uint32_t line, bool hashed);
  // Forgets the index: the lines from `line` on are indexed afresh.
  void drop_index(uint32_t line);
  long search_window(std::string_view text);
  // Reads the previous issue's next line into `*text` (empty when exhausted).
  void read_old(std::string_view* text);

  LineReader old_;
  PieceStream new_;
  long oldeof_ = 0;
  uint32_t cur_ = 0;         // the new issue's current line
  uint32_t ahead_ = 0;       // the first new line not held
  uint32_t index_from_ = 0;  // the index names no line before this one
  uint32_t indexed_ = 0;     // the first line from the current one not indexed
  bool marked_ = false;
  uint32_t mark_line_ = 0;
  long mark_at_ = 0;
  std::vector<Held> ring_;
  LineIndex index_;
  bool old_failed_ = false;
  bool old_crc_carried_ = false;
  unsigned short old_crc_ = 0;
};

// A 64-bit hash of `text`, the key of the line index; equal texts give
// equal hashes.
uint64_t line_hash(std::string_view text);
