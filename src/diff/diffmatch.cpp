#include "diff/diffmatch.h"

#include <cstring>

#include "diff/crc2.h"

namespace {

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v;
  h *= kMul;
  return h ^ (h >> 29);
}

}  // namespace

// Eight bytes at a step; every candidate the index names is compared byte
// for byte, so the hash only has to spread the lines well.
uint64_t line_hash(const std::string& text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = 0x243F6A8885A308D3ULL ^ n;
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = mix(h, v);
    p += 8;
    n -= 8;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  return mix(h, tail);
}

bool DiffIssues::open_old(const std::string& name, long size) {
  oldeof_ = size - 1;
  return old_.open(name);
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
  // The bytes of a piece read from `at` that the CRC covers.
  auto carry_crc = [&](long at, const std::string& piece) {
    long skip = crc_from - at;
    if (crc_from < 0 || skip >= static_cast<long>(piece.size())) {
      return;
    }
    size_t from = skip > 0 ? static_cast<size_t>(skip) : 0;
    new_crc_ = crc_update(new_crc_, reinterpret_cast<const unsigned char*>(piece.data()) + from,
                          piece.size() - from);
  };
  offsets_.clear();
  index_.clear();
  next_same_.clear();
  // About one line in forty bytes: enough room that the index seldom grows.
  index_.reserve(static_cast<size_t>(size > 0 ? size : 0) / 40 + 16);
  cur_ = 0;
  std::string line;
  while (new_.tell() < neweof) {
    long at = new_.tell();
    if (!new_.read(&line)) {
      break;
    }
    carry_crc(at, line);
    uint32_t n = static_cast<uint32_t>(offsets_.size());
    auto [it, fresh] = index_.try_emplace(line_hash(line), Chain{n, n});
    if (!fresh) {
      next_same_[it->second.tail] = n;
      it->second.tail = n;
    }
    next_same_.push_back(kNoLine);
    offsets_.push_back(at);
  }
  offsets_.push_back(new_.tell());
  if (crc_from >= 0 && !new_.error()) {
    // The CRC runs to the end of the file: the end-of-file mark and
    // anything behind it, which the lines leave out.
    for (long at = new_.tell(); new_.read(&line); at = new_.tell()) {
      carry_crc(at, line);
    }
  }
  new_failed_ = new_.error();
  return !new_failed_;
}

void DiffIssues::old_seek(long offset) {
  if (!old_.seek(offset)) {
    old_failed_ = true;
  }
}

void DiffIssues::read_old(std::string* text) {
  text->clear();
  if (!old_exhausted() && !old_.read(text)) {
    old_failed_ = true;
  }
}

std::string DiffIssues::old_line() {
  std::string line;
  read_old(&line);
  return line;
}

void DiffIssues::read_new(long line, std::string* text) {
  text->clear();
  if (!new_.seek(offsets_[line]) || !new_.read(text) ||
      static_cast<long>(text->size()) != line_length(line)) {
    // The file no longer reads as it did when it was indexed.
    new_failed_ = true;
    text->clear();
  }
}

std::string DiffIssues::new_line() {
  std::string line;
  if (!new_exhausted()) {
    read_new(cur_, &line);
    ++cur_;
  }
  return line;
}

// The first line at or after the current one, and fewer than kDiffWindow
// lines on, that equals `text`; -1 when there is none.
long DiffIssues::search_window(const std::string& text) {
  auto it = index_.find(line_hash(text));
  if (it == index_.end()) {
    return -1;
  }
  Chain& c = it->second;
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
    read_new(line, &newstr);
    if (newstr == text) {
      return line;
    }
    newstr.clear();
  }
  return -1;
}

long DiffIssues::find_match() {
  oldstr.clear();
  newstr.clear();
  read_old(&oldstr);
  if (oldstr.empty()) {
    // No window once the previous issue is done: the rest is all new.
    return line_count() - cur_;
  }
  if (new_exhausted()) {
    return -1;
  }
  long line = search_window(oldstr);
  if (line < 0) {
    return -1;
  }
  if (line == cur_) {
    ++cur_;
    return 0;
  }
  newstr.clear();
  return line - cur_;
}
