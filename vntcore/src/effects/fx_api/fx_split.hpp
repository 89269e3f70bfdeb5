// The buffers of a split evaluation. Chunks of sources run on the worker
// pool; each worker appends the records of the chunks it runs to a buffer of
// its own and notes where each chunk's records sit, so the output is joined
// in chunk order with one copy, itself split over the pool. A program keeps the buffers of a split
// evaluation for its next one (a frame then allocates only its output);
// calls that find them taken, as concurrent calls of the same program do,
// make their own.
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

// The buffers a program keeps between calls; copies and moves keep none.
class FxSplitKeep {
 public:
  FxSplitKeep() = default;
  FxSplitKeep(const FxSplitKeep&) noexcept {}
  FxSplitKeep& operator=(const FxSplitKeep&) noexcept { return *this; }
  ~FxSplitKeep() { delete kept_.load(std::memory_order_acquire); }

  // The kept buffers, or new ones when none are kept (or keep is null).
  static std::unique_ptr<FxSplitBuffers> take(FxSplitKeep* keep);
  // Keeps the buffers for the next call; drops them when some are kept.
  static void give(FxSplitKeep* keep, std::unique_ptr<FxSplitBuffers> buffers) noexcept;

 private:
  std::atomic<FxSplitBuffers*> kept_{nullptr};
};

// Runs body(c, worker) for every chunk c in [0, chunks) on the pool; the
// body appends chunk c's records to worker.bytes. Returns the records joined
// in chunk order. `reserve` is the byte count the whole output is expected
// to need.
template <class Body>
std::vector<std::uint8_t> fx_split_run(FxSplitKeep* keep, std::size_t chunks, std::size_t reserve,
                                       Body&& body) {
  std::unique_ptr<FxSplitBuffers> buffers = FxSplitKeep::take(keep);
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
  FxSplitKeep::give(keep, std::move(buffers));
  return out;
}

}  // namespace vntcore::fx_api
