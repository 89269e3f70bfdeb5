// Parallel execution on the process-wide worker pool: its one-time
// configuration and the primitives the engine's operations use (join of two
// tasks, split of a range, ordered maps, the fallible and the filtering map).
//
// Every primitive runs its tasks on the pool of the calling worker, or on the
// process-wide pool when called from any other thread (which then blocks until
// the work is done). Nested use from inside a task is fine: the worker takes
// part in the nested work. A fault thrown by a task is rethrown to the caller
// once the other tasks of the call have stopped.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "parallel/pool.hpp"

namespace vntcore::parallel {

// Upper bound on the workers of the process-wide pool, whatever the machine.
inline constexpr std::size_t kMaxPoolWorkers = 6;

// Configures the process-wide pool once: min(processors, 6) workers (1 when
// the system cannot tell the processor count) named "vntcore-0" and up, each
// raising its own priority one step above normal. Does nothing when a pool
// already exists (work ran before and created the default pool) and on every
// call after the first; a refused thread leaves the configuration without
// effect. Faults on every call when the first one faulted.
void vntcore_configure_pool();

// Worker count of a configured pool for a processor count.
std::size_t configured_worker_count(std::optional<std::size_t> processors) noexcept;
// Settings of the configured pool for a processor count.
PoolConfig configured_pool_config(std::optional<std::size_t> processors);
// Settings of the pool made when work arrives before any configuration: the
// same worker count, system default names and priority.
PoolConfig default_pool_config(std::optional<std::size_t> processors);

// The process-wide pool, created with the default settings if none exists.
Pool& process_pool();
// The process-wide pool if it exists.
Pool* find_process_pool() noexcept;

// Number of workers of the calling worker's pool, else of the process-wide
// pool (which this creates when it does not exist yet).
std::size_t pool_thread_count();

namespace detail {

struct RangeRef {
  void (*call)(void* ctx, std::size_t begin, std::size_t end);
  void* ctx;
  void operator()(std::size_t begin, std::size_t end) const { call(ctx, begin, end); }
};

template <class F>
RangeRef range_ref(F& f) noexcept {
  return RangeRef{[](void* ctx, std::size_t b, std::size_t e) { (*static_cast<F*>(ctx))(b, e); },
                  const_cast<void*>(static_cast<const void*>(&f))};
}

// The pool serving the calling thread.
Pool& serving_pool();

void split_range(std::size_t n, std::size_t min_len, RangeRef leaf);

template <class T>
std::vector<T> unwrap_all(std::vector<std::optional<T>>& slots) {
  std::vector<T> out;
  out.reserve(slots.size());
  for (std::optional<T>& s : slots) out.push_back(std::move(*s));
  return out;
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace detail

// Runs a on the calling thread (a worker) and offers b to the other workers;
// returns when both have finished.
template <class A, class B>
void pool_join(A&& a, B&& b) {
  auto ta = [&a](bool) { a(); };
  auto tb = [&b](bool) { b(); };
  detail::serving_pool().join(task_ref(ta), task_ref(tb));
}

// Runs task(begin, end) over pieces covering [0, n) in order. The range is
// halved while a half holds at least min_len items and the split budget
// allows: the budget starts at the pool's worker count and halves at every
// split, and a half taken by another worker starts again from at least the
// worker count. Each piece runs its items on one worker.
template <class F>
void pool_split_range(std::size_t n, std::size_t min_len, F&& task) {
  auto leaf = [&task](std::size_t b, std::size_t e) { task(b, e); };
  detail::split_range(n, min_len, detail::range_ref(leaf));
}

// f(i) for every i in [0, n).
template <class F>
void pool_for_each_index(std::size_t n, F&& f) {
  pool_split_range(n, 1, [&f](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) f(i);
  });
}

// Ordered map over [0, n): element i of the result is f(i).
template <class F, class R = std::remove_cvref_t<std::invoke_result_t<F&, std::size_t>>>
std::vector<R> pool_map_index(std::size_t n, F&& f) {
  std::vector<std::optional<R>> slots(n);
  pool_for_each_index(n, [&](std::size_t i) { slots[i].emplace(f(i)); });
  return detail::unwrap_all(slots);
}

// Ordered map over items: element i of the result is f(items[i]).
template <class T, class F, class R = std::remove_cvref_t<std::invoke_result_t<F&, T&>>>
std::vector<R> pool_map(std::span<T> items, F&& f) {
  return pool_map_index(items.size(), [&](std::size_t i) { return f(items[i]); });
}

// Number of chunks of `chunk` items (the last one shorter) covering `size`.
constexpr std::size_t chunk_count(std::size_t size, std::size_t chunk) noexcept {
  return chunk == 0 ? 0 : size / chunk + (size % chunk != 0 ? 1 : 0);
}

template <class T>
std::span<T> chunk_at(std::span<T> items, std::size_t chunk, std::size_t j) noexcept {
  const std::size_t begin = j * chunk;
  return items.subspan(begin, std::min(chunk, items.size() - begin));
}

// Ordered map over the chunks of `chunk` items (the last one shorter);
// element j of the result is f(chunk j). A chunk size of 0 gives no chunks.
template <class T, class F, class R = std::remove_cvref_t<std::invoke_result_t<F&, std::span<T>>>>
std::vector<R> pool_map_chunks(std::span<T> items, std::size_t chunk, F&& f) {
  return pool_map_index(chunk_count(items.size(), chunk),
                        [&](std::size_t j) { return f(chunk_at(items, chunk, j)); });
}

// f(chunk j of out, chunk j of in) for every pair of chunks, out cut into
// chunks of out_chunk items and in into chunks of in_chunk items (last ones
// shorter). Pairs run as far as both sides have chunks.
template <class O, class I, class F>
void pool_for_chunk_pairs(std::span<O> out, std::size_t out_chunk, std::span<I> in,
                          std::size_t in_chunk, F&& f) {
  const std::size_t pairs =
      std::min(chunk_count(out.size(), out_chunk), chunk_count(in.size(), in_chunk));
  pool_for_each_index(
      pairs, [&](std::size_t j) { f(chunk_at(out, out_chunk, j), chunk_at(in, in_chunk, j)); });
}

// Fallible ordered map over [0, n): f(i) gives an optional value; the result
// holds every value in index order, or nothing as soon as one f(i) gives
// nothing. After a failure, items not yet started are skipped.
template <class F, class O = std::remove_cvref_t<std::invoke_result_t<F&, std::size_t>>>
std::optional<std::vector<typename O::value_type>> pool_try_map_index(std::size_t n, F&& f) {
  static_assert(detail::is_optional<O>::value, "the task must return a std::optional");
  using R = typename O::value_type;
  std::vector<std::optional<R>> slots(n);
  std::atomic<bool> failed{false};
  pool_split_range(n, 1, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) {
      if (failed.load(std::memory_order_relaxed)) return;
      std::optional<R> r = f(i);
      if (!r) {
        failed.store(true, std::memory_order_relaxed);
        return;
      }
      slots[i] = std::move(r);
    }
  });
  if (failed.load()) return std::nullopt;
  return detail::unwrap_all(slots);
}

// Filtering ordered map over [0, n): f(i) gives an optional value; the result
// holds the values present, in index order.
template <class F, class O = std::remove_cvref_t<std::invoke_result_t<F&, std::size_t>>>
std::vector<typename O::value_type> pool_filter_map_index(std::size_t n, F&& f) {
  static_assert(detail::is_optional<O>::value, "the task must return a std::optional");
  using R = typename O::value_type;
  std::vector<std::optional<R>> slots(n);
  pool_for_each_index(n, [&](std::size_t i) { slots[i] = f(i); });
  std::vector<R> out;
  for (std::optional<R>& s : slots) {
    if (s) out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace vntcore::parallel
