#include "parallel/parallel.hpp"

#include "platform/dynlib.hpp"
#include "platform/thread.hpp"

namespace vntcore::parallel {

namespace {

// The process-wide slot lives until the process ends: it is never destroyed,
// so its workers are never stopped or joined. Since they run this library's
// code to the end, the library stays loaded even when its host lets go of it.
PoolSlot& process_slot() {
  static PoolSlot* const slot = [] {
    platform::pin_this_module();
    return new PoolSlot(
        [] { return Pool::create(default_pool_config(platform::available_parallelism())); });
  }();
  return *slot;
}

// Halving budget of a split; see pool_split_range.
struct Splitter {
  std::size_t splits;
  std::size_t min_len;
  std::size_t threads;

  bool try_split(std::size_t len, bool migrated) {
    if (len / 2 < min_len) return false;
    if (migrated) {
      splits = std::max(threads, splits / 2);
      return true;
    }
    if (splits == 0) return false;
    splits /= 2;
    return true;
  }
};

void split_rec(Pool& pool, std::size_t begin, std::size_t end, bool migrated, Splitter s,
               detail::RangeRef leaf) {
  if (!s.try_split(end - begin, migrated)) {
    leaf(begin, end);
    return;
  }
  const std::size_t mid = begin + (end - begin) / 2;
  auto left = [&](bool m) { split_rec(pool, begin, mid, m, s, leaf); };
  auto right = [&](bool m) { split_rec(pool, mid, end, m, s, leaf); };
  pool.join(task_ref(left), task_ref(right));
}

}  // namespace

std::size_t configured_worker_count(std::optional<std::size_t> processors) noexcept {
  const std::size_t n = processors.value_or(1);
  return std::clamp<std::size_t>(n, 1, kMaxPoolWorkers);
}

PoolConfig configured_pool_config(std::optional<std::size_t> processors) {
  PoolConfig c;
  c.worker_count = configured_worker_count(processors);
  c.name_prefix = "vntcore-";
  c.start_hook = [](std::size_t) { platform::raise_current_thread_priority(); };
  return c;
}

PoolConfig default_pool_config(std::optional<std::size_t> processors) {
  PoolConfig c;
  c.worker_count = configured_worker_count(processors);
  return c;
}

void vntcore_configure_pool() {
  process_slot().configure(
      [] { return Pool::create(configured_pool_config(platform::available_parallelism())); });
}

Pool& process_pool() { return process_slot().get(); }

Pool* find_process_pool() noexcept { return process_slot().find(); }

std::size_t pool_thread_count() { return detail::serving_pool().thread_count(); }

namespace detail {

Pool& serving_pool() {
  if (Pool* p = current_pool()) return *p;
  return process_pool();
}

void split_range(std::size_t n, std::size_t min_len, RangeRef leaf) {
  if (n == 0) return;
  Pool& pool = serving_pool();
  const std::size_t threads = pool.thread_count();
  auto top = [&](bool) {
    split_rec(pool, 0, n, false, Splitter{threads, std::max<std::size_t>(min_len, 1), threads},
              leaf);
  };
  pool.install(task_ref(top));
}

}  // namespace detail

}  // namespace vntcore::parallel
