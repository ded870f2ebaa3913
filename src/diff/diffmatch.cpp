#include "diff/diffmatch.h"

uint64_t line_hash(const std::string& text) {
  uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

bool DiffIssues::open_old(const std::string& name, long size) {
  oldeof_ = size - 1;
  return old_.open(name);
}

// One pass over the new issue: the lines are the pieces a reader takes from
// its start, which are the lines every later read meets, since the new issue
// is only ever positioned on a line start.
bool DiffIssues::open_new(const std::string& name, long size) {
  long neweof = size - 1;
  if (!new_.open(name)) {
    return false;
  }
  offsets_.clear();
  index_.clear();
  cur_ = 0;
  std::string line;
  while (new_.tell() < neweof) {
    long at = new_.tell();
    if (!new_.read(&line)) {
      break;
    }
    index_[line_hash(line)].lines.push_back(static_cast<uint32_t>(offsets_.size()));
    offsets_.push_back(at);
  }
  offsets_.push_back(new_.tell());
  new_failed_ = new_.error();
  return !new_failed_;
}

void DiffIssues::old_seek(long offset) {
  if (!old_.seek(offset)) {
    old_failed_ = true;
  }
}

std::string DiffIssues::old_line() {
  std::string line;
  if (!old_exhausted() && !old_.read(&line)) {
    old_failed_ = true;
  }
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
  Bucket& b = it->second;
  while (b.next < b.lines.size() && static_cast<long>(b.lines[b.next]) < cur_) {
    ++b.next;
  }
  long len = static_cast<long>(text.size());
  for (size_t i = b.next; i < b.lines.size(); ++i) {
    long line = b.lines[i];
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
  if (!old_exhausted()) {
    oldstr = old_line();
  }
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
