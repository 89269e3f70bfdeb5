// A small process-wide cache of reusable objects (scratch stacks, writer
// state), shared by every thread. An operation takes an object out for its
// own length and gives it back at its end, so nothing is tied to a thread and
// nothing has to run when a thread ends: the host's threads come and go, and
// on Windows the order in which a thread's storage is torn down at its exit
// cannot be relied on.
//
// The slots are taken and filled with single atomic exchanges, each slot on a
// cache line of its own, and every thread starts looking at a slot of its own
// choosing, so threads that read and write many small values at once on the
// pool seldom meet on a slot and never wait for one another.
//
// The cache is never destroyed (it is made once and left to the process's
// end), so operations that run from static destructors still find it; the
// objects it holds at exit stay reachable from it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace vntcore::parallel {

template <class T, std::size_t Capacity>
class SharedCache {
 public:
  // The cache of this type and capacity (one per process).
  static SharedCache& instance() noexcept {
    static SharedCache* const cache = new SharedCache();
    return *cache;
  }

  // A kept object, or nullptr when none is kept.
  std::unique_ptr<T> take() noexcept {
    const std::size_t start = home();
    for (std::size_t i = 0; i < Capacity; ++i) {
      std::atomic<T*>& slot = slots_[(start + i) % Capacity].item;
      if (slot.load(std::memory_order_relaxed) == nullptr) continue;
      if (T* item = slot.exchange(nullptr, std::memory_order_acquire))
        return std::unique_ptr<T>(item);
    }
    return nullptr;
  }

  // Keeps the object for a later take; drops it when the cache is full.
  void give(std::unique_ptr<T> item) noexcept {
    if (!item) return;
    const std::size_t start = home();
    for (std::size_t i = 0; i < Capacity; ++i) {
      std::atomic<T*>& slot = slots_[(start + i) % Capacity].item;
      T* empty = nullptr;
      if (slot.load(std::memory_order_relaxed) == nullptr &&
          slot.compare_exchange_strong(empty, item.get(), std::memory_order_release,
                                       std::memory_order_relaxed)) {
        item.release();
        return;
      }
    }
  }

  // Makes sure about n objects (at most Capacity) are kept, the missing ones
  // made by make() (a std::unique_ptr<T>).
  template <class Make>
  void fill(std::size_t n, Make&& make) {
    if (n > Capacity) n = Capacity;
    std::size_t kept = 0;
    for (const Slot& s : slots_)
      if (s.item.load(std::memory_order_relaxed) != nullptr) ++kept;
    for (; kept < n; ++kept) give(make());
  }

  SharedCache(const SharedCache&) = delete;
  SharedCache& operator=(const SharedCache&) = delete;

 private:
  SharedCache() = default;
  ~SharedCache() = default;

  // The slot a thread starts from: threads are numbered as they first come.
  // A plain number, so a thread's end has nothing to tear down.
  static std::size_t home() noexcept {
    static std::atomic<std::size_t> next{0};
    thread_local std::size_t mine = kUnset;
    if (mine == kUnset) mine = next.fetch_add(1, std::memory_order_relaxed);
    return mine % Capacity;
  }
  static constexpr std::size_t kUnset = ~std::size_t{0};

  struct alignas(64) Slot {
    std::atomic<T*> item{nullptr};
  };
  Slot slots_[Capacity];
};

}  // namespace vntcore::parallel
