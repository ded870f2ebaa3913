/*
 * Serves pieces from a 64 KB block and goes to the file only when that block is used up. The
 * file's own position stays at base_ + len_, the end of the held bytes, so refill can read
 * straight on and seek can move within the block without fseek. After a failed read or seek, read
 * returns false until open clears the error.
 */
#include "files/linereader.h"

#include <cstring>

#include "platform/doslinux.h"

namespace {

constexpr size_t kBufferSize = 1 << 16;

}  // namespace

LineReader::LineReader(size_t max_len) : max_len_(max_len > 0 ? max_len : 1) {}

LineReader::~LineReader() {
  close();
}

bool LineReader::open(const std::string& name, const char* mode) {
  close();
  file_ = open_file(name, mode);
  if (file_ == nullptr) {
    return false;
  }
  buf_.resize(kBufferSize);
  base_ = 0;
  pos_ = 0;
  len_ = 0;
  error_ = false;
  return true;
}

void LineReader::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

// Drops the bytes already taken and reads the next block behind the ones
// still held.
bool LineReader::refill() {
  base_ += static_cast<long>(pos_);
  len_ -= pos_;
  std::memmove(buf_.data(), buf_.data() + pos_, len_);
  pos_ = 0;
  size_t got = std::fread(buf_.data() + len_, 1, buf_.size() - len_, file_);
  if (got == 0 && std::ferror(file_) != 0) {
    error_ = true;
  }
  len_ += got;
  return got > 0;
}

bool LineReader::read(std::string* piece) {
  piece->clear();
  if (file_ == nullptr || error_) {
    return false;
  }
  while (piece->size() < max_len_) {
    // Bytes gathered before the file ends still go out as a last piece without LF.
    if (pos_ == len_ && !refill()) {
      break;
    }
    size_t want = max_len_ - piece->size();
    size_t avail = len_ - pos_;
    size_t take = want < avail ? want : avail;
    const char* start = buf_.data() + pos_;
    // The search covers only `take` bytes: with max_len_ 4, "abcdef\n" gives "abcd", then "ef\n".
    const void* lf = std::memchr(start, '\n', take);
    if (lf != nullptr) {
      take = static_cast<size_t>(static_cast<const char*>(lf) - start) + 1;
    }
    piece->append(start, take);
    pos_ += take;
    if (lf != nullptr) {
      break;
    }
  }
  return !piece->empty();
}

bool LineReader::seek(long offset) {
  if (file_ == nullptr || offset < 0) {
    error_ = true;
    return false;
  }
  // The end counts as inside: with base_ 65536 and len_ 100, offset 65636 sets pos_ to 100 and the
  // next read refills.
  if (offset >= base_ && offset <= base_ + static_cast<long>(len_)) {
    pos_ = static_cast<size_t>(offset - base_);
    return true;
  }
  if (std::fseek(file_, offset, SEEK_SET) != 0) {
    error_ = true;
    return false;
  }
  base_ = offset;
  pos_ = 0;
  len_ = 0;
  return true;
}
