// Counting of heap allocations for the tests that show a path allocates
// nothing or holds little. A test program links vnt_counting_alloc, which
// replaces the global allocation functions with ones that count every call
// and the bytes held, on every thread.
#pragma once

#include <cstddef>

namespace vnttest {

// Allocations made by the whole process so far.
std::size_t allocation_count() noexcept;

// Allocations made, on any thread, while `fn` runs.
template <typename Fn>
std::size_t allocations_in(Fn&& fn) {
  const std::size_t before = allocation_count();
  fn();
  return allocation_count() - before;
}

// Bytes the process holds now, and the most it held since the last reset.
std::size_t live_bytes() noexcept;
std::size_t peak_bytes() noexcept;
// Starts a new peak at the bytes held now.
void reset_peak_bytes() noexcept;

// The most bytes held above the level before `fn` ran, while it ran.
template <typename Fn>
std::size_t peak_bytes_in(Fn&& fn) {
  const std::size_t base = live_bytes();
  reset_peak_bytes();
  fn();
  return peak_bytes() - base;
}

}  // namespace vnttest
