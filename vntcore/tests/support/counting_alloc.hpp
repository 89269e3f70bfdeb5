// Counting of heap allocations for the tests that show a path allocates
// nothing. A test program links vnt_counting_alloc, which replaces the global
// allocation functions with ones that count every call, on every thread.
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

}  // namespace vnttest
