#include "files/linereader.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "files/file.h"
#include "platform/doslinux.h"

LineReader::LineReader(size_t max_len, size_t block)
    : max_len_(max_len > 0 ? max_len : 1), block_(block) {}

LineReader::~LineReader() {
  close();
}

bool LineReader::open(const std::string& name, const char* mode) {
  close();
  file_ = open_file(name, mode);
  if (file_ == nullptr) {
    return false;
  }
  // Every read goes into buf_ in large pieces: a buffer of the stream's own
  // would only be another copy (and a look at the file to size it).
  std::setvbuf(file_, nullptr, _IONBF, 0);
  // A piece must fit in the buffer behind the bytes kept of the one before.
  size_t want = block_ > 2 * max_len_ ? block_ : 2 * max_len_;
  if (cap_ != want) {
    buf_.reset(new char[want]);
    cap_ = want;
  }
  base_ = 0;
  pos_ = 0;
  len_ = 0;
  error_ = false;
  at_end_ = false;
  sink_ = nullptr;
  sink_whole_ = true;
  return true;
}

long LineReader::size_at_start() {
  return file_ != nullptr ? filesize(file_) : -1;
}

void LineReader::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  sink_ = nullptr;
}

// Drops the bytes before the read position and reads the next block behind
// the ones still held.
bool LineReader::refill() {
  base_ += static_cast<long>(pos_);
  len_ -= pos_;
  std::memmove(buf_.get(), buf_.get() + pos_, len_);
  pos_ = 0;
  // Once a read has met the end of the file, the end stays where it was
  // met until a seek: asking the system again would only give nothing.
  size_t want = cap_ - len_;
  size_t got = at_end_ ? 0 : std::fread(buf_.get() + len_, 1, want, file_);
  if (got == 0 && std::ferror(file_) != 0) {
    error_ = true;
  }
  if (got < want && std::feof(file_) != 0) {
    at_end_ = true;
  }
  if (sink_ && got > 0) {
    long at = base_ + static_cast<long>(len_);
    long skip = sink_from_ - at;
    if (skip < static_cast<long>(got)) {
      size_t from = skip > 0 ? static_cast<size_t>(skip) : 0;
      sink_(reinterpret_cast<const unsigned char*>(buf_.get()) + len_ + from, got - from);
    }
  }
  len_ += got;
  return got > 0;
}

bool LineReader::hold(size_t n) {
  if (file_ == nullptr || error_ || n > cap_ / 2) {
    return false;
  }
  while (len_ - pos_ < n) {
    if (!refill()) {
      return false;
    }
  }
  return true;
}

bool LineReader::read_view_slow(std::string_view* piece) {
  *piece = std::string_view();
  if (file_ == nullptr || error_) {
    return false;
  }
  // The piece is taken whole from the buffer: when its end is not in the
  // bytes held, the bytes before it are dropped and more are read.
  const char* start;
  size_t take;
  for (;;) {
    start = buf_.get() + pos_;
    size_t avail = len_ - pos_;
    take = avail < max_len_ ? avail : max_len_;
    const void* lf = std::memchr(start, '\n', take);
    if (lf != nullptr) {
      take = static_cast<size_t>(static_cast<const char*>(lf) - start) + 1;
      break;
    }
    if (take == max_len_) {
      break;
    }
    if (!refill()) {
      // The bytes held may have moved to the front of the buffer.
      start = buf_.get() + pos_;
      break;
    }
  }
  pos_ += take;
  *piece = std::string_view(start, take);
  return take > 0;
}

bool LineReader::read(std::string* piece) {
  std::string_view view;
  bool got = read_view(&view);
  piece->assign(view.data(), view.size());
  return got;
}

bool LineReader::view_at_slow(long offset, size_t size, std::string_view* bytes) {
  *bytes = std::string_view();
  if (!seek(offset) || !hold(size)) {
    return false;
  }
  *bytes = std::string_view(buf_.get() + pos_, size);
  pos_ += size;
  return true;
}

bool LineReader::seek_slow(long offset) {
  if (file_ == nullptr || offset < 0) {
    error_ = true;
    return false;
  }
  if (offset >= base_ && offset <= base_ + static_cast<long>(len_)) {
    pos_ = static_cast<size_t>(offset - base_);
    return true;
  }
  if (std::fseek(file_, offset, SEEK_SET) != 0) {
    error_ = true;
    return false;
  }
  sink_whole_ = false;
  at_end_ = false;
  base_ = offset;
  pos_ = 0;
  len_ = 0;
  return true;
}

void LineReader::pass_blocks(long from, BlockSink sink) {
  sink_from_ = from;
  sink_ = std::move(sink);
  sink_whole_ = true;
}

bool LineReader::drain() {
  if (file_ == nullptr || error_) {
    sink_ = nullptr;
    return false;
  }
  do {
    pos_ = len_;
  } while (refill());
  sink_ = nullptr;
  return !error_;
}
