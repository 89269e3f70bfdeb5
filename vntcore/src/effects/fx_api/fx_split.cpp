/*
 * Lets pool tasks write output of unknown length without sharing a buffer, then stitches it
 * together. A call goes through take and prepare, then claim, place and release inside the tasks,
 * and join and give once they have all ended. Places keep old entries between calls, so every
 * chunk must be placed anew before join reads them.
 */
#include "fx_api/fx_split.hpp"

#include <cstring>
#include <thread>

#include "parallel/shared_cache.hpp"

namespace vntcore::fx_api {

void FxSplitBuffers::prepare(std::size_t workers, std::size_t chunks, std::size_t reserve) {
  if (workers == 0) workers = 1;
  // The array only grows: with 8 workers held and 4 asked for, all 8 stay. Growing replaces the
  // array and drops the room the old buffers had.
  if (worker_count_ < workers) {
    workers_ = std::make_unique<FxSplitWorker[]>(workers);
    worker_count_ = workers;
  }
  for (std::size_t i = 0; i < worker_count_; ++i) {
    FxSplitWorker& w = workers_[i];
    w.bytes.clear();
    if (w.bytes.capacity() < reserve) w.bytes.reserve(reserve);
    // Room for every parameter a family writes, so the list is not grown
    // source by source.
    if (w.scratch.capacity() < 16) w.scratch.reserve(16);
    w.busy.store(false, std::memory_order_relaxed);
  }
  places_.resize(chunks);
}

FxSplitWorker& FxSplitBuffers::claim() noexcept {
  for (;;) {
    for (std::size_t i = 0; i < worker_count_; ++i) {
      FxSplitWorker& w = workers_[i];
      // The plain load passes over held buffers without writing to their cache line; the exchange
      // settles who wins. Its acquire pairs with the store in release(), so the new holder sees
      // the vectors as the last one left them.
      if (!w.busy.load(std::memory_order_relaxed) &&
          !w.busy.exchange(true, std::memory_order_acquire))
        return w;
    }
    std::this_thread::yield();
  }
}

void FxSplitBuffers::place(std::size_t c, const FxSplitWorker& w, std::size_t begin) noexcept {
  // Offsets are kept, not pointers, since a later append may move the bytes. The end is the size
  // right now, so this must run before the next chunk appends.
  places_[c] = Place{&w, begin, w.bytes.size(), 0};
}

std::vector<std::uint8_t> FxSplitBuffers::join() {
  std::size_t total = 0;
  // Chunks of 5, 0 and 3 bytes get at = 0, 5, 5 and a total of 8.
  for (Place& p : places_) {
    p.at = total;
    total += p.end - p.begin;
  }
  std::vector<std::uint8_t> out(total);
  // The copies run on the pool too: each chunk's place in the output is known.
  std::uint8_t* const to = out.data();
  parallel::pool_for_each_index(places_.size(), [&](std::size_t c) {
    const Place& p = places_[c];
    // An empty chunk is skipped because data() of an empty vector may be null, which memcpy does
    // not allow.
    if (p.end > p.begin) std::memcpy(to + p.at, p.worker->bytes.data() + p.begin, p.end - p.begin);
  });
  return out;
}

std::size_t FxSplitBuffers::capacity() const noexcept {
  std::size_t n = places_.capacity() * sizeof(Place);
  for (std::size_t i = 0; i < worker_count_; ++i)
    n += workers_[i].bytes.capacity() +
         workers_[i].scratch.capacity() * sizeof(fx_generator::FxIntention);
  return n;
}

namespace {

using KeptSplitBuffers = parallel::SharedCache<FxSplitBuffers, kFxKeptSplitSets>;

}  // namespace

std::unique_ptr<FxSplitBuffers> FxSplitBuffers::take() {
  if (std::unique_ptr<FxSplitBuffers> b = KeptSplitBuffers::instance().take()) return b;
  return std::make_unique<FxSplitBuffers>();
}

void FxSplitBuffers::give(std::unique_ptr<FxSplitBuffers> buffers) noexcept {
  if (!buffers || buffers->capacity() > kFxKeptSplitBytes) return;
  KeptSplitBuffers::instance().give(std::move(buffers));
}

}  // namespace vntcore::fx_api
