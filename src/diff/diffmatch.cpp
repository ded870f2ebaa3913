#include "diff/diffmatch.h"

#include <algorithm>
#include <cstring>

#include "diff/crc2.h"
#include "platform/doslinux.h"

namespace {

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;

// One step: a bijection of h for each v, so lines that differ in one word
// never meet; the high bits reach the low ones in finish().
uint64_t mix(uint64_t h, uint64_t v) {
  return (h ^ v) * kMul;
}

uint64_t finish(uint64_t h) {
  h ^= h >> 32;
  h *= kMul;
  return h ^ (h >> 29);
}

uint64_t load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

// Eight bytes at a step, the last step on the last eight bytes (overlapping
// the step before when the length is no multiple of eight); every candidate
// the index names is compared byte for byte, so the hash only has to spread
// the lines well.
uint64_t line_hash(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = 0x243F6A8885A308D3ULL ^ n;
  if (n >= 8) {
    const char* last = p + n - 8;
    for (; p < last; p += 8) {
      h = mix(h, load8(p));
    }
    return finish(mix(h, load8(last)));
  }
  uint64_t tail = 0;
  for (size_t i = 0; i < n; ++i) {
    tail |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  return finish(mix(h, tail));
}

void LineIndex::reset(size_t lines) {
  size_t want = 64;
  while (want / 4 * 3 < lines) {
    want *= 2;
  }
  slots_.assign(want, Slot{0, Chain{kNoLine, kNoLine}});
  used_ = 0;
}

void LineIndex::clear() {
  std::fill(slots_.begin(), slots_.end(), Slot{0, Chain{kNoLine, kNoLine}});
  used_ = 0;
}

LineIndex::Chain& LineIndex::add(uint64_t hash, uint32_t line, bool* fresh) {
  if ((used_ + 1) * 4 > slots_.size() * 3) {
    grow();
  }
  size_t mask = slots_.size() - 1;
  size_t at = home(hash);
  while (slots_[at].chain.tail != kNoLine) {
    if (slots_[at].hash == hash) {
      *fresh = false;
      return slots_[at].chain;
    }
    at = (at + 1) & mask;
  }
  slots_[at] = Slot{hash, Chain{line, line}};
  ++used_;
  *fresh = true;
  return slots_[at].chain;
}

LineIndex::Chain* LineIndex::find(uint64_t hash) {
  if (slots_.empty()) {
    return nullptr;
  }
  size_t mask = slots_.size() - 1;
  for (size_t at = home(hash); slots_[at].chain.tail != kNoLine; at = (at + 1) & mask) {
    if (slots_[at].hash == hash) {
      return &slots_[at].chain;
    }
  }
  return nullptr;
}

// Backward-shift deletion: each slot behind the freed one that would not be
// found across the gap (its home lies after the gap, up to it) moves in.
void LineIndex::erase(uint64_t hash) {
  if (slots_.empty()) {
    return;
  }
  size_t mask = slots_.size() - 1;
  size_t gap = home(hash);
  while (slots_[gap].chain.tail != kNoLine && slots_[gap].hash != hash) {
    gap = (gap + 1) & mask;
  }
  if (slots_[gap].chain.tail == kNoLine) {
    return;
  }
  for (size_t j = (gap + 1) & mask; slots_[j].chain.tail != kNoLine; j = (j + 1) & mask) {
    size_t k = home(slots_[j].hash);
    bool reached = gap <= j ? (gap < k && k <= j) : (gap < k || k <= j);
    if (!reached) {
      slots_[gap] = slots_[j];
      gap = j;
    }
  }
  slots_[gap].chain = Chain{kNoLine, kNoLine};
  --used_;
}

void LineIndex::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{0, Chain{kNoLine, kNoLine}});
  size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.chain.tail == kNoLine) {
      continue;
    }
    size_t at = home(s.hash);
    while (slots_[at].chain.tail != kNoLine) {
      at = (at + 1) & mask;
    }
    slots_[at] = s;
  }
}

// ---- PieceStream ----------------------------------------------------------

namespace {

constexpr size_t kStreamBlock = size_t{1} << 16;

}  // namespace

PieceStream::~PieceStream() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

bool PieceStream::open(const std::string& name, long end, long crc_from) {
  file_ = open_file(name, "rb");
  if (file_ == nullptr) {
    return false;
  }
  // Room for the look-ahead of a week of usual lines with a block behind
  // it; a larger buffer would only be more fresh memory to fault in, and
  // make_room doubles it for long lines.
  cap_ = size_t{1} << 19;
  buf_.reset(new char[cap_]);
  end_ = end;
  crc_from_ = crc_from;
  return true;
}

// At least a block of room behind the `held` bytes: the buffer doubles
// rather than move what it holds once a block.
void PieceStream::make_room(size_t held) {
  if (cap_ - held >= kStreamBlock && held <= cap_ / 2) {
    return;
  }
  size_t want = std::max(cap_ * 2, held + kStreamBlock);
  std::unique_ptr<char[]> bigger(new char[want]);
  std::memcpy(bigger.get(), buf_.get(), held);
  buf_.swap(bigger);
  cap_ = want;
}

bool PieceStream::read_more(long keep) {
  if (file_ == nullptr || failed_ || file_end_) {
    return false;
  }
  size_t drop = static_cast<size_t>(keep - base_);
  std::memmove(buf_.get(), buf_.get() + drop, len_ - drop);
  base_ = keep;
  len_ -= drop;
  make_room(len_);
  size_t got = std::fread(buf_.get() + len_, 1, cap_ - len_, file_);
  if (got == 0) {
    failed_ = std::ferror(file_) != 0;
    file_end_ = true;
    return false;
  }
  long at = base_ + static_cast<long>(len_);
  long to = at + static_cast<long>(got);
  long from = std::max({at, fed_to_, crc_from_});
  if (crc_from_ >= 0 && from < to) {
    crc_ = crc_update(crc_, reinterpret_cast<const unsigned char*>(buf_.get()) + len_ + (from - at),
                      static_cast<size_t>(to - from));
  }
  fed_to_ = std::max(fed_to_, to);
  len_ += got;
  return true;
}

// The piece is what LineReader cuts there: up to and including the next
// LF, kDiffLineMax bytes when there is none that soon, or what is left of
// the file.
bool PieceStream::cut(long keep, long* at, size_t* size) {
  if (file_ == nullptr || failed_ || scan_ >= end_) {
    return false;
  }
  size_t take = 0;
  for (;;) {
    const char* start = buf_.get() + (scan_ - base_);
    size_t avail = len_ - static_cast<size_t>(scan_ - base_);
    take = std::min(avail, kDiffLineMax);
    const void* lf = std::memchr(start, '\n', take);
    if (lf != nullptr) {
      take = static_cast<size_t>(static_cast<const char*>(lf) - start) + 1;
      break;
    }
    if (take == kDiffLineMax || !read_more(keep)) {
      break;
    }
  }
  if (failed_ || take == 0) {
    return false;
  }
  *at = scan_;
  *size = take;
  scan_ += static_cast<long>(take);
  return true;
}

void PieceStream::back_to(long at) {
  if (file_ == nullptr || failed_) {
    return;
  }
  if (at >= base_) {
    scan_ = at;
    return;
  }
  // The bytes were let go: read them again from the file.
  if (std::fseek(file_, at, SEEK_SET) != 0) {
    failed_ = true;
    return;
  }
  base_ = at;
  len_ = 0;
  scan_ = at;
  file_end_ = false;
}

bool PieceStream::finish_crc(unsigned short* crc) {
  if (crc_from_ < 0) {
    return false;
  }
  while (read_more(base_ + static_cast<long>(len_))) {
  }
  if (failed_) {
    return false;
  }
  *crc = crc_;
  return true;
}

// ---- DiffIssues --------------------------------------------------------------

bool DiffIssues::open_old(const std::string& name, long size, long crc_from) {
  oldeof_ = size - 1;
  old_crc_ = 0;
  old_crc_carried_ = false;
  if (!old_.open(name)) {
    return false;
  }
  if (crc_from >= 0) {
    old_crc_carried_ = true;
    old_.pass_blocks(crc_from, [this](const unsigned char* data, size_t size) {
      old_crc_ = crc_update(old_crc_, data, size);
    });
  }
  return true;
}

bool DiffIssues::finish_old_crc(unsigned short* crc) {
  if (!old_crc_carried_ || old_failed_ || !old_.sink_whole() || !old_.drain()) {
    return false;
  }
  *crc = old_crc_;
  return true;
}

void DiffIssues::old_seek(long offset) {
  if (!old_.seek(offset)) {
    old_failed_ = true;
  }
}

void DiffIssues::read_old(std::string_view* text) {
  *text = std::string_view();
  if (!old_exhausted() && !old_.read_view(text)) {
    old_failed_ = true;
  }
}

std::string_view DiffIssues::old_line() {
  std::string_view line;
  read_old(&line);
  return line;
}

bool DiffIssues::open_new(const std::string& name, long size, long crc_from) {
  ring_.assign(kRingMask + 1, Held{0, 0, kNoLine, 0});
  index_.reset(static_cast<size_t>(kIndexStale + kDiffWindow + 1));
  cur_ = 0;
  ahead_ = 0;
  index_from_ = 0;
  indexed_ = 0;
  marked_ = false;
  return new_.open(name, size - 1, crc_from);
}

bool DiffIssues::finish_new_crc(unsigned short* crc) {
  return new_.finish_crc(crc);
}

// The bytes held reach back to the mark while it is held, else to the
// current line: the lines ahead of it stay where they were cut.
bool DiffIssues::cut_new() {
  long keep = new_.tell();
  if (cur_ != ahead_) {
    keep = ring_[cur_ & kRingMask].at;
  }
  if (marked_ && new_.tell() - mark_at_ <= static_cast<long>(PieceStream::kMarkHold)) {
    keep = mark_at_;
  }
  Held h{0, 0, kNoLine, 0};
  size_t size = 0;
  if (!new_.cut(keep, &h.at, &size)) {
    return false;
  }
  h.size = static_cast<uint32_t>(size);
  ring_[ahead_ & kRingMask] = h;
  ++ahead_;
  return true;
}

void DiffIssues::fill_window() {
  while (static_cast<long>(ahead_ - cur_) < kDiffWindow && cut_new()) {
  }
}

// A line passed stays in its chain: the look-up that meets it skips it.
void DiffIssues::pass_new() {
  ++cur_;
}

void DiffIssues::index_line(uint32_t line, bool hashed) {
  Held& h = ring_[line & kRingMask];
  if (!hashed) {
    h.hash = line_hash(new_.bytes(h.at, h.size));
  }
  h.next = kNoLine;
  bool fresh = false;
  LineIndex::Chain& chain = index_.add(h.hash, line, &fresh);
  if (fresh) {
    return;
  }
  // A chain whose lines have all been passed starts again at this one.
  if (chain.head == kNoLine) {
    chain.head = line;
  } else {
    ring_[chain.tail & kRingMask].next = line;
  }
  chain.tail = line;
}

void DiffIssues::drop_index(uint32_t line) {
  index_.clear();
  index_from_ = line;
  indexed_ = line;
}

// The lines from the current one to indexed_ keep the hashes they were
// indexed with when the index is made afresh.
void DiffIssues::index_window() {
  uint32_t hashed_to = indexed_;
  if (cur_ - index_from_ > kIndexStale) {
    drop_index(cur_);
  }
  for (uint32_t line = std::max(indexed_, cur_); line != ahead_; ++line) {
    index_line(line, line < hashed_to);
  }
  indexed_ = ahead_;
}

std::string_view DiffIssues::new_line() {
  if (new_exhausted()) {
    return std::string_view();
  }
  std::string_view line = held_text(cur_);
  pass_new();
  return line;
}

void DiffIssues::new_mark() {
  marked_ = true;
  mark_line_ = cur_;
  mark_at_ = cur_ != ahead_ ? ring_[cur_ & kRingMask].at : new_.tell();
}

// The lines from the mark on are cut again into the ring, so the index is
// made afresh from there.
void DiffIssues::new_back_to_mark() {
  new_.back_to(mark_at_);
  cur_ = mark_line_;
  ahead_ = mark_line_;
  drop_index(mark_line_);
  marked_ = false;
}

// The lines from the current one to the end: counted by reading them, and
// then read again for the caller from the bytes still held (all of them,
// unless the rest runs past PieceStream::kMarkHold).
long DiffIssues::remaining_new() {
  new_mark();
  long n = 0;
  while (!new_exhausted()) {
    pass_new();
    ++n;
  }
  new_back_to_mark();
  return n;
}

// The first line at or after the current one, and fewer than kDiffWindow
// lines on, that equals `text`; -1 when there is none. A line found is left
// in newstr.
long DiffIssues::search_window(std::string_view text) {
  index_window();
  LineIndex::Chain* found = index_.find(line_hash(text));
  if (found == nullptr) {
    return -1;
  }
  uint32_t line = found->head;
  while (line != kNoLine && line < cur_) {
    line = ring_[line & kRingMask].next;
  }
  found->head = line;
  for (; line != kNoLine; line = ring_[line & kRingMask].next) {
    if (static_cast<long>(line - cur_) >= kDiffWindow) {
      break;
    }
    std::string_view candidate = held_text(line);
    if (candidate == text) {
      newstr = candidate;
      return static_cast<long>(line - cur_);
    }
  }
  return -1;
}

long DiffIssues::find_match() {
  oldstr = std::string_view();
  newstr = std::string_view();
  fill_window();
  if (new_.failed()) {
    return -1;
  }
  // Most lines of a week stand as they stood: the current new line is the
  // nearest candidate of all, and taking it first needs no look-up. A new
  // line that ends in LF, or fills a whole piece, is the next old line when
  // the old issue's next bytes are the same, without looking for the old
  // line's end.
  bool have_new = cur_ != ahead_;
  std::string_view current;
  if (!old_exhausted() && have_new) {
    current = held_text(cur_);
    if ((current.back() == '\n' || current.size() == kDiffLineMax) &&
        old_.next_is(current, &oldstr)) {
      newstr = current;
      pass_new();
      return 0;
    }
  }
  read_old(&oldstr);
  if (oldstr.empty()) {
    // No window once the previous issue is done: the rest is all new.
    return remaining_new();
  }
  if (!have_new) {
    return -1;
  }
  if (current == oldstr) {
    newstr = current;
    pass_new();
    return 0;
  }
  long k = search_window(oldstr);
  if (k < 0) {
    return -1;
  }
  if (k == 0) {
    pass_new();
    return 0;
  }
  newstr = std::string_view();
  return k;
}
