// A bounded cache of large freed blocks, shared by every thread. Heaps give
// large blocks back to the system when they are freed (or never keep them:
// they map and unmap them one by one), so the next block of the same size
// is faulted in page by page again. A user keeps its freed blocks here and
// takes them back for its next requests instead.
//
// When a freed block finds no room, the blocks kept longest are given up for
// it: the last blocks freed say best what the next requests will be, so a
// cache filled by one kind of work (a parallel read's many chunks) turns
// over to the next kind after one round, instead of leaving that work to
// fault in fresh blocks on every call.
//
// One lock guards the cache: a take or a keep is a short scan of its slots,
// far cheaper than the blocks it saves. Nothing is tied to a thread, so a
// thread's end has nothing to release; its users make their caches once and
// never destroy them, so blocks freed by static destructors still find them.
// The cache only holds pointers: its user allocates and frees the blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vntcore {

// Block sizes rounded up to classes (2^k and 3 * 2^(k-1), from 4,096), so a
// kept block serves any later request of its class.
std::size_t block_class(std::size_t n) noexcept;

class KeptBlocks {
 public:
  static constexpr int kMaxSlots = 128;

  // Keeps at most `slots` blocks (at most kMaxSlots) and max_bytes bytes.
  KeptBlocks(std::size_t max_bytes, int slots) noexcept
      : max_bytes_(max_bytes), slots_(slots < kMaxSlots ? slots : kMaxSlots) {}
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;

  // The smallest kept block of at least want bytes and at most `most` bytes,
  // taken out of the cache (size is set to its size); nullptr when none.
  void* take(std::size_t want, std::size_t most, std::size_t& size) noexcept;
  // Keeps the block, handing the blocks it displaces to release(block,
  // size); false when the block alone is larger than the cache (the caller
  // frees it).
  using Release = void (*)(void*, std::size_t) noexcept;
  bool keep(void* block, std::size_t size, Release release) noexcept;
  // Empties the cache, handing every block to release(block, size).
  void drain(Release release) noexcept;

 private:
  std::mutex mutex_;
  void* block_[kMaxSlots] = {};
  std::size_t size_[kMaxSlots] = {};
  std::uint64_t kept_at_[kMaxSlots] = {};  // when each block was kept, in keeps
  std::uint64_t keeps_ = 0;
  std::size_t total_ = 0;
  const std::size_t max_bytes_;
  const int slots_;
};

}  // namespace vntcore
