// The buffers of a split evaluation. Chunks of sources run on the worker
// pool; each worker appends the records of the chunks it runs to a buffer of
// its own and notes where each chunk's records sit, so the output is joined
// in chunk order with one copy, itself split over the pool. The buffers of a
// call come from a small process-wide cache and go back to it when the call
// ends (a frame then allocates only its output); a call that finds the cache
// empty, as concurrent calls may, makes its own. Programs hold none.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fx_generator/fx_intention.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::fx_api {

// What one worker appends to: its output bytes and its working intent list,
// on cache lines of their own (every record moves the ends of both).
struct alignas(64) FxSplitWorker {
  std::vector<std::uint8_t> bytes;
  std::vector<fx_generator::FxIntention> scratch;
  std::atomic<bool> busy{false};
};

// Largest room a set of buffers may hold to be kept for a later call, and the
// number of sets kept: what the cache holds stays below 96 MB.
inline constexpr std::size_t kFxKeptSplitBytes = std::size_t{48} << 20;
inline constexpr std::size_t kFxKeptSplitSets = 2;

class FxSplitBuffers {
 public:
  // Readies `workers` worker buffers (emptied, each reserving `reserve`
  // bytes) and the places of `chunks` chunks.
  void prepare(std::size_t workers, std::size_t chunks, std::size_t reserve);

  // A worker buffer no other running task holds; at most `workers` tasks
  // run at once, so one is always free.
  FxSplitWorker& claim() noexcept;
  void release(FxSplitWorker& w) noexcept { w.busy.store(false, std::memory_order_release); }

  // Notes that chunk c's records are bytes [begin, end) of worker buffer w.
  void place(std::size_t c, const FxSplitWorker& w, std::size_t begin) noexcept;

  // The chunks' records in chunk order, in one buffer of the exact length.
  std::vector<std::uint8_t> join();

  // Bytes the worker buffers hold room for.
  std::size_t capacity() const noexcept;

  // Buffers for a call: kept ones, or new ones when none are kept.
  static std::unique_ptr<FxSplitBuffers> take();
  // Keeps the buffers for a later call, unless the cache is full or they
  // hold more than kFxKeptSplitBytes.
  static void give(std::unique_ptr<FxSplitBuffers> buffers) noexcept;

 private:
  struct Place {
    const FxSplitWorker* worker;
    std::size_t begin;
    std::size_t end;
    std::size_t at;  // in the joined output
  };
  std::unique_ptr<FxSplitWorker[]> workers_;
  std::size_t worker_count_ = 0;
  std::vector<Place> places_;
};

// Runs body(c, worker) for every chunk c in [0, chunks) on the pool; the
// body appends chunk c's records to worker.bytes. Returns the records joined
// in chunk order. `reserve` is the byte count the whole output is expected
// to need.
template <class Body>
std::vector<std::uint8_t> fx_split_run(std::size_t chunks, std::size_t reserve, Body&& body) {
  std::unique_ptr<FxSplitBuffers> buffers = FxSplitBuffers::take();
  const std::size_t workers = parallel::pool_thread_count();
  buffers->prepare(workers, chunks, reserve / workers);
  FxSplitBuffers& b = *buffers;
  parallel::pool_split_range(chunks, 1, [&](std::size_t first, std::size_t end) {
    FxSplitWorker& w = b.claim();
    for (std::size_t c = first; c < end; ++c) {
      const std::size_t begin = w.bytes.size();
      body(c, w);
      b.place(c, w, begin);
    }
    b.release(w);
  });
  std::vector<std::uint8_t> out = b.join();
  FxSplitBuffers::give(std::move(buffers));
  return out;
}

}  // namespace vntcore::fx_api
