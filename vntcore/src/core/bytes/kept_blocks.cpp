/*
 * Rounds sizes up to block classes and moves freed blocks in and out of a table of slots. A null
 * pointer marks a slot free, and total_ stays the sum of the kept sizes, both changed only under
 * mutex_. keep and drain run the release callbacks after unlocking, so a slow free holds up no
 * other thread.
 */
#include "bytes/kept_blocks.hpp"

namespace vntcore {

std::size_t block_class(std::size_t n) noexcept {
  std::size_t c = 4096;
  while (c < n) {
    // 5,000 stops here at 6,144; 7,000 exceeds that, so c doubles to 8,192 and the loop ends.
    const std::size_t three_halves = c + c / 2;
    if (three_halves >= n) return three_halves;
    c *= 2;
  }
  return c;
}

void* KeptBlocks::take(std::size_t want, std::size_t most, std::size_t& size) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  int best = -1;
  for (int i = 0; i < slots_; ++i)
    if (block_[i] != nullptr && size_[i] >= want && size_[i] <= most &&
        (best < 0 || size_[i] < size_[best]))
      best = i;
  if (best < 0) return nullptr;
  void* p = block_[best];
  size = size_[best];
  block_[best] = nullptr;
  size_[best] = 0;
  total_ -= size;
  return p;
}

bool KeptBlocks::keep(void* block, std::size_t size, Release release) noexcept {
  // Without this check, evicting everything would still leave too little room below.
  if (size > max_bytes_) return false;
  // Displaced blocks are released once the lock is let go.
  void* gone[kMaxSlots];
  std::size_t gone_size[kMaxSlots];
  int gone_count = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int free_slot = -1;
    for (;;) {
      for (int i = 0; i < slots_ && free_slot < 0; ++i)
        if (block_[i] == nullptr) free_slot = i;
      // Subtracting cannot wrap, since total_ never exceeds max_bytes_. With 800 of 1,000 bytes
      // kept, a 500-byte block evicts a 400-byte one, then fits in the 600 left.
      if (free_slot >= 0 && size <= max_bytes_ - total_) break;
      int oldest = -1;
      for (int i = 0; i < slots_; ++i)
        if (block_[i] != nullptr && (oldest < 0 || kept_at_[i] < kept_at_[oldest])) oldest = i;
      gone[gone_count] = block_[oldest];
      gone_size[gone_count] = size_[oldest];
      ++gone_count;
      total_ -= size_[oldest];
      block_[oldest] = nullptr;
      size_[oldest] = 0;
    }
    block_[free_slot] = block;
    size_[free_slot] = size;
    // The counter rises under the lock, so the smallest stamp marks the oldest block.
    kept_at_[free_slot] = ++keeps_;
    total_ += size;
  }
  for (int i = 0; i < gone_count; ++i) release(gone[i], gone_size[i]);
  return true;
}

void KeptBlocks::drain(Release release) noexcept {
  void* gone[kMaxSlots];
  std::size_t gone_size[kMaxSlots];
  int gone_count = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < slots_; ++i) {
      if (block_[i] != nullptr) {
        gone[gone_count] = block_[i];
        gone_size[gone_count] = size_[i];
        ++gone_count;
      }
      block_[i] = nullptr;
      size_[i] = 0;
    }
    total_ = 0;
  }
  for (int i = 0; i < gone_count; ++i) release(gone[i], gone_size[i]);
}

}  // namespace vntcore
