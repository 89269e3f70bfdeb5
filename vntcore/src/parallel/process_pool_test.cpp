// The process-wide pool exists once per process, so these suites are
// disabled in the plain run of the test program; ctest runs each in a process
// of its own (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "parallel/parallel.hpp"
#include "platform/thread.hpp"

namespace vntcore::parallel {
namespace {

namespace fs = std::filesystem;

struct ThreadInfo {
  std::string name;
  int nice = 0;
};

// The threads of this process as /proc lists them (empty where there is no
// /proc), by thread id.
std::map<std::string, ThreadInfo> process_threads() {
  std::map<std::string, ThreadInfo> out;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/task", ec)) {
    ThreadInfo info;
    std::ifstream comm(e.path() / "comm");
    std::getline(comm, info.name);
    // stat: "tid (comm) state ppid ...", nice is the 19th field.
    std::ifstream stat_file(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos) {
      std::istringstream rest(stat.substr(close + 1));
      std::string field;
      for (int i = 3; i <= 19 && rest >> field; ++i) {
        if (i == 19) info.nice = std::stoi(field);
      }
    }
    out[e.path().filename().string()] = info;
  }
  return out;
}

bool have_proc() { return fs::exists("/proc/self/task"); }

std::set<std::string> pool_thread_names(const std::map<std::string, ThreadInfo>& threads) {
  std::set<std::string> names;
  for (const auto& [tid, info] : threads) {
    if (info.name.rfind("vntcore-", 0) == 0) names.insert(info.name);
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
  int base_nice = 0;
  std::thread probe([&] {
    base_nice = -platform::current_thread_priority_step();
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

  if (have_proc()) {
    const auto threads = process_threads();
    std::set<std::string> expected;
    for (std::size_t i = 0; i < w; ++i) expected.insert("vntcore-" + std::to_string(i));
    EXPECT_EQ(pool_thread_names(threads), expected);
    std::size_t named = 0;
    for (const auto& [tid, info] : threads) {
      if (info.name.rfind("vntcore-", 0) != 0) continue;
      ++named;
      EXPECT_EQ(info.nice, raise_allowed ? base_nice - 1 : base_nice) << info.name;
    }
    EXPECT_EQ(named, w);  // one pool: no name twice
  }

  // Work runs, and a further call changes nothing.
  EXPECT_EQ(pool_map_index(100, [](std::size_t i) { return i; }).back(), 99u);
  vntcore_configure_pool();
  EXPECT_EQ(find_process_pool(), pool);
  if (have_proc()) {
    EXPECT_EQ(pool_thread_names(process_threads()).size(), w);
  }
}

TEST(DISABLED_ProcessPoolDefaultFirst, LaterConfigurationLeavesTheDefaultPool) {
  ASSERT_EQ(find_process_pool(), nullptr);
  std::vector<std::size_t> v = pool_map_index(1000, [](std::size_t i) { return i * 2; });
  EXPECT_EQ(v[999], 1998u);
  Pool* pool = find_process_pool();
  ASSERT_NE(pool, nullptr);
  const std::size_t count = pool->thread_count();
  EXPECT_EQ(count, expected_workers());
  if (have_proc()) {
    EXPECT_TRUE(pool_thread_names(process_threads()).empty());
  }

  vntcore_configure_pool();
  EXPECT_EQ(find_process_pool(), pool);
  EXPECT_EQ(pool_thread_count(), count);
  if (have_proc()) {
    EXPECT_TRUE(pool_thread_names(process_threads()).empty());
  }
  EXPECT_EQ(pool_map_index(3, [](std::size_t i) { return i; }),
            (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace vntcore::parallel
