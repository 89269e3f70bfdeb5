// The process-wide pool exists once per process, so these suites are
// disabled in the plain run of the test program; ctest runs each in a process
// of its own (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "parallel/parallel.hpp"
#include "platform/thread.hpp"

namespace vntcore::parallel {
namespace {

using platform::ThreadListing;

// Whether the system lists this process's threads at all.
bool have_listing() { return !platform::process_threads().empty(); }

std::multiset<std::string> pool_thread_names(const std::vector<ThreadListing>& threads) {
  std::multiset<std::string> names;
  for (const ThreadListing& t : threads) {
    if (t.name.rfind("vntcore-", 0) == 0) names.insert(t.name);
  }
  return names;
}

std::size_t expected_workers() {
  return configured_worker_count(platform::available_parallelism());
}

TEST(DISABLED_ProcessPoolConfigureFirst, TwoConcurrentCallsMakeOneNamedRaisedPool) {
  ASSERT_EQ(find_process_pool(), nullptr);

  // Whether this process may raise a thread's priority at all.
  bool raise_allowed = false;
  int base_step = 0;
  std::thread probe([&] {
    base_step = platform::current_thread_priority_step();
    raise_allowed = platform::raise_current_thread_priority();
  });
  probe.join();

  std::atomic<int> ready{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i) {
    callers.emplace_back([&] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      vntcore_configure_pool();
    });
  }
  for (std::thread& t : callers) t.join();

  Pool* pool = find_process_pool();
  ASSERT_NE(pool, nullptr);
  const std::size_t w = expected_workers();
  EXPECT_EQ(pool->thread_count(), w);
  EXPECT_EQ(pool_thread_count(), w);

  // The names and priorities as the system shows them to other programs.
  const std::vector<ThreadListing> threads = platform::process_threads();
  ASSERT_FALSE(threads.empty());
  std::multiset<std::string> expected;
  for (std::size_t i = 0; i < w; ++i) expected.insert("vntcore-" + std::to_string(i));
  EXPECT_EQ(pool_thread_names(threads), expected);  // one pool: no name twice
  for (const ThreadListing& t : threads) {
    if (t.name.rfind("vntcore-", 0) != 0) continue;
    EXPECT_EQ(t.priority_step, raise_allowed ? base_step + 1 : base_step) << t.name;
  }

  // Work runs, and a further call changes nothing.
  EXPECT_EQ(pool_map_index(100, [](std::size_t i) { return i; }).back(), 99u);
  vntcore_configure_pool();
  EXPECT_EQ(find_process_pool(), pool);
  EXPECT_EQ(pool_thread_names(platform::process_threads()).size(), w);
}

TEST(DISABLED_ProcessPoolDefaultFirst, LaterConfigurationLeavesTheDefaultPool) {
  ASSERT_EQ(find_process_pool(), nullptr);
  std::vector<std::size_t> v = pool_map_index(1000, [](std::size_t i) { return i * 2; });
  EXPECT_EQ(v[999], 1998u);
  Pool* pool = find_process_pool();
  ASSERT_NE(pool, nullptr);
  const std::size_t count = pool->thread_count();
  EXPECT_EQ(count, expected_workers());
  ASSERT_TRUE(have_listing());
  EXPECT_TRUE(pool_thread_names(platform::process_threads()).empty());

  vntcore_configure_pool();
  EXPECT_EQ(find_process_pool(), pool);
  EXPECT_EQ(pool_thread_count(), count);
  ASSERT_TRUE(have_listing());
  EXPECT_TRUE(pool_thread_names(platform::process_threads()).empty());
  EXPECT_EQ(pool_map_index(3, [](std::size_t i) { return i; }),
            (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace vntcore::parallel
