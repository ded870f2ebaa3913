// The size threshold: whether the publication sends the full issue or a
// difference file, and whether it archives what it sends.
#include <cstdint>
#include <cstdio>

#include "compress/compress.h"
#include "core/records.h"
#include "platform/doslinux.h"

namespace {

// The size in bytes of `name`, or -1 when it cannot be opened or sized.
int64_t size_of(const std::string& name) {
  std::FILE* f = open_file(name, "rb");
  if (f == nullptr) {
    return -1;
  }
  int64_t size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    size = std::ftell(f);
  }
  std::fclose(f);
  return size;
}

}  // namespace

short fcn_threshold(const std::string& filename) {
  int64_t size = size_of(filename);
  if (size < 0) {
    return -1;
  }
  // A second number of 0 stands for "the same as the first". The record
  // keeps the 0 it was given; every call reads the substitute.
  const int64_t arc = cfg.threshold.arc_size;
  const int64_t diff = cfg.threshold.diff_size == 0 ? arc : cfg.threshold.diff_size;
  if (diff < 0 && arc < 0) {
    return 0;
  }
  if (diff < 0 && arc == 0) {
    return 1;
  }
  if (diff == 0 && arc == 0) {
    return 3;
  }
  if (diff < 0) {
    return size >= arc ? 1 : 0;
  }
  if (size / 50 >= diff) {
    return 3;
  }
  if (arc <= size && size <= diff) {
    return 1;
  }
  return 2;
}
