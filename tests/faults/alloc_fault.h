// Memory that cannot be had, for the tests of what the program does when an
// allocation fails: the test binary's operator new throws std::bad_alloc
// for every request of at least the size given while a FailingAllocations
// lives.
#pragma once

#include <cstddef>

class FailingAllocations {
 public:
  explicit FailingAllocations(std::size_t from_bytes);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};
