// The test binary's replacement of the global allocation functions: plain
// malloc and free, except for the requests FailingAllocations refuses.
#include "alloc_fault.h"

#include <cstdlib>
#include <new>

namespace {

std::size_t g_fail_from = 0;  // 0: every request is served

void* allocate(std::size_t size) {
  if (g_fail_from != 0 && size >= g_fail_from) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}

}  // namespace

FailingAllocations::FailingAllocations(std::size_t from_bytes) {
  g_fail_from = from_bytes;
}

FailingAllocations::~FailingAllocations() {
  g_fail_from = 0;
}

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
