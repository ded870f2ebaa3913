#include "diff/diffmatch.h"

#include <cstring>

#include "diff/crc2.h"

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

// One pass over the new issue: the lines are the pieces a reader takes from
// its start, which are the lines every later read meets, since the new issue
// is only ever positioned on a line start.
bool DiffIssues::open_new(const std::string& name, long size, long crc_from) {
  long neweof = size - 1;
  if (!new_.open(name)) {
    return false;
  }
  new_crc_ = 0;
  if (crc_from >= 0) {
    new_.pass_blocks(crc_from, [this](const unsigned char* data, size_t size) {
      new_crc_ = crc_update(new_crc_, data, size);
    });
  }
  offsets_.clear();
  next_same_.clear();
  // About one line in forty bytes: enough room that the index seldom grows.
  size_t expected = static_cast<size_t>(size > 0 ? size : 0) / 40 + 16;
  index_.reset(expected);
  offsets_.reserve(expected);
  next_same_.reserve(expected);
  cur_ = 0;
  std::string_view line;
  while (new_.tell() < neweof) {
    long at = new_.tell();
    if (!new_.read_view(&line)) {
      break;
    }
    uint32_t n = static_cast<uint32_t>(offsets_.size());
    bool fresh = false;
    Chain& chain = index_.add(line_hash(line), n, &fresh);
    if (!fresh) {
      next_same_[chain.tail] = n;
      chain.tail = n;
    }
    next_same_.push_back(kNoLine);
    offsets_.push_back(at);
  }
  offsets_.push_back(new_.tell());
  // The CRC runs to the end of the file: the end-of-file mark and anything
  // behind it, which the lines leave out.
  if (crc_from >= 0 && !new_.error()) {
    new_.drain();
  }
  new_failed_ = new_.error();
  return !new_failed_;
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

bool DiffIssues::read_new(long line, std::string_view* text) {
  if (!new_.seek(offsets_[line]) || !new_.read_view(text) ||
      static_cast<long>(text->size()) != line_length(line)) {
    // The file no longer reads as it did when it was indexed.
    new_failed_ = true;
    *text = std::string_view();
    return false;
  }
  return true;
}

// The bytes are taken by the length the index gave the line, without looking
// for its end again: they are only compared with a line of the previous
// issue, and bytes equal to a whole line are that line.
bool DiffIssues::peek_new(long line, std::string_view* text) {
  if (!new_.view_at(offsets_[line], static_cast<size_t>(line_length(line)), text)) {
    new_failed_ = true;
    *text = std::string_view();
    return false;
  }
  return true;
}

std::string_view DiffIssues::new_line() {
  std::string_view line;
  if (!new_exhausted()) {
    read_new(cur_, &line);
    ++cur_;
  }
  return line;
}

// The first line at or after the current one, and fewer than kDiffWindow
// lines on, that equals `text`; -1 when there is none. A line found is left
// in newstr.
long DiffIssues::search_window(std::string_view text) {
  Chain* found = index_.find(line_hash(text));
  if (found == nullptr) {
    return -1;
  }
  Chain& c = *found;
  while (c.head != kNoLine && static_cast<long>(c.head) < cur_) {
    c.head = next_same_[c.head];
  }
  long len = static_cast<long>(text.size());
  for (uint32_t i = c.head; i != kNoLine; i = next_same_[i]) {
    long line = i;
    if (line - cur_ >= kDiffWindow) {
      break;
    }
    if (line_length(line) != len) {
      continue;
    }
    std::string_view candidate;
    if (!peek_new(line, &candidate)) {
      return -1;
    }
    if (candidate == text) {
      newstr = candidate;
      return line;
    }
  }
  return -1;
}

long DiffIssues::find_match() {
  oldstr = std::string_view();
  newstr = std::string_view();
  // Most lines of a week stand as they stood: the current new line is the
  // nearest candidate of all, and taking it first needs no look-up. A new
  // line that ends in LF, or fills a whole piece, is the next old line when
  // the old issue's next bytes are the same, without looking for the old
  // line's end.
  std::string_view current;
  if (!old_exhausted() && !new_exhausted()) {
    if (!peek_new(cur_, &current)) {
      return -1;
    }
    if ((current.back() == '\n' || current.size() == kDiffLineMax) &&
        old_.next_is(current, &oldstr)) {
      newstr = current;
      ++cur_;
      return 0;
    }
  }
  read_old(&oldstr);
  if (oldstr.empty()) {
    // No window once the previous issue is done: the rest is all new.
    return line_count() - cur_;
  }
  if (new_exhausted()) {
    return -1;
  }
  if (current == oldstr) {
    newstr = current;
    ++cur_;
    return 0;
  }
  long line = search_window(oldstr);
  if (line < 0) {
    return -1;
  }
  if (line == cur_) {
    ++cur_;
    return 0;
  }
  newstr = std::string_view();
  return line - cur_;
}
