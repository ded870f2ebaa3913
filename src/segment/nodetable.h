// The duplicate table of the line checker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The duplicate table. It holds at most kNodeSlots keys and gives the same
// answers as a scan of that many slots filled from the first: a key already
// held is a duplicate; once the table is full, new keys are neither stored
// nor reported.
//
// A key is the own zone, the current net and the node, each kept as its own
// 16 bits of a 64-bit number, so every zone/net/node triple has a key of its
// own. (Packing them in decimal into one 32-bit number would make net 1
// node 10000 equal to net 2 node 0, and overflow from zone 22 on.)
//
// The keys sit in a flat open-addressing table at least twice the size of
// what it holds, so a look-up is a multiply and a probe or two. It starts
// small and doubles as it fills: a segment's few thousand keys then stay in
// the processor's cache, where a table sized for the most it may ever hold
// would cost a memory access per look-up. The slots taken are listed so
// that emptying it for the next file touches only those.
class NodeTable {
 public:
  bool contains(uint64_t key) const {
    if (slots_.empty()) {
      return false;
    }
    for (size_t at = home(key);; at = (at + 1) & mask_) {
      if (slots_[at] == 0) {
        return false;
      }
      if (slots_[at] == (key | kTaken)) {
        return true;
      }
    }
  }
  // Adds a key not held yet.
  void insert(uint64_t key) {
    if ((taken_.size() + 1) * 2 > slots_.size()) {
      grow();
    }
    taken_.push_back(static_cast<uint32_t>(place(key | kTaken)));
  }
  size_t size() const { return taken_.size(); }
  bool empty() const { return taken_.empty(); }
  void clear() {
    for (uint32_t at : taken_) {
      slots_[at] = 0;
    }
    taken_.clear();
  }

 private:
  // Keys use 48 bits; the top bit marks a slot in use, so key 0 can be held.
  static constexpr uint64_t kTaken = uint64_t{1} << 63;
  static constexpr size_t kFirstSlots = 4096;  // a power of two

  size_t home(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
  }
  // Puts a marked key into its first free slot and returns that slot.
  size_t place(uint64_t marked) {
    size_t at = home(marked & ~kTaken);
    while (slots_[at] != 0) {
      at = (at + 1) & mask_;
    }
    slots_[at] = marked;
    return at;
  }
  void grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, 0);
    mask_ = slots_.size() - 1;
    for (uint32_t& at : taken_) {
      at = static_cast<uint32_t>(place(old[at]));
    }
  }

  std::vector<uint64_t> slots_;
  std::vector<uint32_t> taken_;
  size_t mask_ = 0;
};

// The key of zone/net/node in the duplicate table.
inline uint64_t node_key(short zone, short net, short node) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(zone)) << 32) |
         (static_cast<uint64_t>(static_cast<uint16_t>(net)) << 16) |
         static_cast<uint64_t>(static_cast<uint16_t>(node));
}
