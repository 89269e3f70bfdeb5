/*
 * Checks the parallel primitives against results worked out by hand, mostly on private pools of a
 * chosen size, otherwise on the process-wide pool. Work handed to a private pool runs inside one
 * of its workers, so primitives called there split, join and steal within that pool. Results come
 * back through variables captured by reference, which is sound because the calling thread blocks
 * until the work has ended. Worker counts matter: one worker rules out stealing and gives exact
 * piece and call counts, while more workers allow only lower bounds or checks that ignore timing.
 */
#include "parallel/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ffi_guard/fault.hpp"
#include "ffi_guard/guard.hpp"

namespace vntcore::parallel {
namespace {

// Sets only the worker count; Pool::create raises a count of 0 to 1 and returns once every worker
// has started.
std::unique_ptr<Pool> make_pool(std::size_t workers) {
  PoolConfig c;
  c.worker_count = workers;
  return Pool::create(c);
}

// Runs f on a worker of pool, so the primitives inside use that pool.
template <class F>
void on_pool(Pool& pool, F&& f) {
  // op lives in this frame and is run by a worker. install returns only after the job has
  // finished, so the reference to f cannot dangle, and a fault in f is rethrown here.
  auto op = [&f](bool) { f(); };
  pool.install(task_ref(op));
}

TEST(PoolConfiguration, WorkerCountIsProcessorsCappedAtSix) {
  // A count of 0 and an unknown count both give 1, so a pool has a worker whatever the system
  // reports.
  const std::vector<std::pair<std::optional<std::size_t>, std::size_t>> cases = {
      {16, 6}, {6, 6}, {5, 5}, {4, 4}, {1, 1}, {0, 1}, {std::nullopt, 1}};
  for (const auto& [processors, workers] : cases) {
    // 99 only labels the unknown count in a failure message.
    EXPECT_EQ(configured_worker_count(processors), workers) << processors.value_or(99);
  }
  const PoolConfig configured = configured_pool_config(16);
  EXPECT_EQ(configured.worker_count, 6u);
  EXPECT_EQ(configured.name_prefix, "vntcore-");
  EXPECT_TRUE(configured.start_hook);
  const PoolConfig fallback = default_pool_config(4);
  EXPECT_EQ(fallback.worker_count, 4u);
  EXPECT_EQ(fallback.name_prefix, "");
  EXPECT_FALSE(fallback.start_hook);
}

TEST(PoolThreadCount, IsThatOfTheServingPool) {
  for (std::size_t workers : {1u, 3u}) {
    std::unique_ptr<Pool> pool = make_pool(workers);
    std::size_t seen = 0;
    on_pool(*pool, [&] { seen = pool_thread_count(); });
    EXPECT_EQ(seen, workers);
  }
  // This thread is no worker of any pool, so the count comes from the process-wide pool, which the
  // call creates if needed.
  EXPECT_EQ(pool_thread_count(), process_pool().thread_count());
  EXPECT_GE(pool_thread_count(), 1u);
  EXPECT_LE(pool_thread_count(), kMaxPoolWorkers);
}

TEST(OrderedMap, ResultsComeInItemOrderWhateverTheFinishingOrder) {
  // Item 0 finishes only after the last item has, yet comes first.
  std::unique_ptr<Pool> pool = make_pool(4);
  constexpr std::size_t n = 64;
  std::atomic<bool> last_done{false};
  std::mutex m;
  std::vector<std::size_t> finished;
  std::vector<std::size_t> out;
  on_pool(*pool, [&] {
    // Item 0 holds its worker until item 63 has run, so this needs a second worker to steal the
    // later pieces. On a one-worker pool the items run in index order and the wait would never
    // end.
    out = pool_map_index(n, [&](std::size_t i) {
      if (i == 0) {
        while (!last_done) std::this_thread::yield();
      }
      if (i == n - 1) last_done = true;
      std::lock_guard<std::mutex> lk(m);
      finished.push_back(i);
      return i * 10;
    });
  });
  ASSERT_EQ(out.size(), n);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], i * 10);
  EXPECT_NE(finished.front(), 0u);
}

TEST(OrderedMap, EqualsTheSequentialMapOnAnyPool) {
  const std::vector<std::size_t> sizes = {0, 1, 2, 7, 1000};
  for (std::size_t workers : {1u, 3u, 6u}) {
    std::unique_ptr<Pool> pool = make_pool(workers);
    for (std::size_t n : sizes) {
      std::vector<std::string> items(n);
      for (std::size_t i = 0; i < n; ++i) items[i] = std::to_string(i);
      std::vector<std::string> got;
      on_pool(*pool, [&] {
        // The span is spelled out because T cannot be deduced from a vector argument.
        got = pool_map(std::span<std::string>(items), [](std::string& s) { return s + "!"; });
      });
      ASSERT_EQ(got.size(), n);
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(got[i], items[i] + "!");
    }
  }
  // From a host thread, on the process-wide pool.
  std::vector<int> squares = pool_map_index(100, [](std::size_t i) { return int(i * i); });
  for (std::size_t i = 0; i < squares.size(); ++i) EXPECT_EQ(squares[i], int(i * i));
}

TEST(OrderedMap, HostThreadWaitsWhileWorkersRunTheTasks) {
  const std::thread::id host = std::this_thread::get_id();
  std::vector<std::thread::id> ids =
      pool_map_index(50, [](std::size_t) { return std::this_thread::get_id(); });
  for (const std::thread::id& id : ids) EXPECT_NE(id, host);
}

TEST(SplitRange, PiecesCoverTheRangeOnceAndHonourTheMinimum) {
  struct Case {
    std::size_t workers, n, min_len;
  };
  // The cases cover one worker, a minimum that limits splitting (1000 items, at least 100 each), a
  // range shorter than its minimum (50 under 100), a minimum of 0, and a range far larger than the
  // split budget.
  for (const Case& c : {Case{1, 1000, 1}, Case{6, 1000, 100}, Case{6, 50, 100}, Case{3, 7, 0},
                        Case{6, 100000, 1}}) {
    std::unique_ptr<Pool> pool = make_pool(c.workers);
    std::mutex m;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    // Counts need no lock while pieces are disjoint, since each int is a separate object; the
    // shared list of pieces does need one.
    std::vector<int> seen(c.n, 0);
    on_pool(*pool, [&] {
      pool_split_range(c.n, c.min_len, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) ++seen[i];
        std::lock_guard<std::mutex> lk(m);
        pieces.emplace_back(b, e);
      });
    });
    for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(seen[i], 1) << i;
    for (const auto& [b, e] : pieces) {
      EXPECT_LT(b, e);
      // A range shorter than the minimum still runs, as one short piece: 50 items with a minimum
      // of 100 give a piece of 50. The lower bound therefore applies only from min_len items up.
      if (c.n >= c.min_len) {
        EXPECT_GE(e - b, std::max<std::size_t>(c.min_len, 1));
      }
    }
    // Halving such a range would leave a half below the minimum, so it must stay whole.
    if (c.n < 2 * c.min_len) {
      EXPECT_EQ(pieces.size(), 1u);
    }
  }
  // An empty range runs nothing.
  bool ran = false;
  pool_split_range(0, 1, [&](std::size_t, std::size_t) { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(SplitRange, BudgetStartsAtTheWorkerCount) {
  // Without stealing (one worker) the budget halves 1 -> 0: two pieces.
  // With six it halves 6 -> 3 -> 1 -> 0: at least eight pieces.
  for (const auto& [workers, at_least] : {std::pair<std::size_t, std::size_t>{1, 2}, {6, 8}}) {
    std::unique_ptr<Pool> pool = make_pool(workers);
    std::atomic<std::size_t> pieces{0};
    on_pool(*pool,
            [&] { pool_split_range(1 << 16, 1, [&](std::size_t, std::size_t) { ++pieces; }); });
    // Three levels of halving give 2 * 2 * 2 = 8 pieces for six workers. A stolen half gets a
    // fresh budget and may split further, so only a lone worker has an exact count.
    if (workers == 1) {
      EXPECT_EQ(pieces.load(), at_least);
    } else {
      EXPECT_GE(pieces.load(), at_least);
    }
  }
}

TEST(Chunks, MapAndPairsFollowChunkOrderWithAShorterLast) {
  std::vector<int> items(10);
  std::iota(items.begin(), items.end(), 0);
  std::vector<std::vector<int>> chunks =
      pool_map_chunks(std::span<int>(items), 4,
                      [](std::span<int> c) { return std::vector<int>(c.begin(), c.end()); });
  // 10 / 4 is 2 full chunks, and the remainder of 2 adds a third.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0], (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(chunks[2], (std::vector<int>{8, 9}));
  EXPECT_TRUE(
      pool_map_chunks(std::span<int>(items), 0, [](std::span<int> c) { return c.size(); }).empty());

  // Output chunks of 2 values per input value, as the batch kernels pair them.
  const std::vector<int> in = {1, 2, 3, 4, 5, 6, 7};
  std::vector<int> out(in.size() * 2, -1);
  // Both sides give three chunks: 14 outputs cut as 6, 6, 2 and 7 inputs cut as 3, 3, 1. The chunk
  // sizes must keep the 2 to 1 ratio for pair j to cover the same inputs on both sides.
  pool_for_chunk_pairs(std::span<int>(out), 6, std::span<const int>(in), 3,
                       [](std::span<int> o, std::span<const int> i) {
                         ASSERT_EQ(o.size(), i.size() * 2);
                         for (std::size_t k = 0; k < i.size(); ++k) {
                           o[2 * k] = i[k];
                           o[2 * k + 1] = -i[k];
                         }
                       });
  for (std::size_t k = 0; k < in.size(); ++k) {
    EXPECT_EQ(out[2 * k], in[k]);
    EXPECT_EQ(out[2 * k + 1], -in[k]);
  }
}

TEST(FallibleMap, AllPresentGivesEveryValueOneFailureGivesNothing) {
  std::optional<std::vector<int>> all =
      pool_try_map_index(500, [](std::size_t i) { return std::optional<int>(int(i)); });
  ASSERT_TRUE(all.has_value());
  for (std::size_t i = 0; i < 500; ++i) EXPECT_EQ((*all)[i], int(i));

  // First, middle and last index, so the failure is noticed wherever it falls.
  for (std::size_t bad : {0u, 250u, 499u}) {
    auto r = pool_try_map_index(
        500, [bad](std::size_t i) { return i == bad ? std::nullopt : std::optional<int>(int(i)); });
    EXPECT_FALSE(r.has_value()) << bad;
  }
  // With no items nothing can fail: the result is a present but empty vector, distinct from no
  // value.
  EXPECT_EQ(pool_try_map_index(0, [](std::size_t) { return std::optional<int>(1); }),
            std::optional<std::vector<int>>(std::vector<int>{}));
}

TEST(FallibleMap, TasksNotYetStartedAreSkippedAfterAFailure) {
  // One worker runs the items in index order: a failure at item 0 leaves
  // every other item unstarted.
  std::unique_ptr<Pool> pool = make_pool(1);
  std::atomic<int> calls{0};
  std::optional<std::vector<int>> r;
  on_pool(*pool, [&] {
    r = pool_try_map_index(1000, [&](std::size_t i) {
      ++calls;
      return i == 0 ? std::nullopt : std::optional<int>(1);
    });
  });
  EXPECT_FALSE(r.has_value());
  // The budget of one worker still makes two pieces. The first returns at item 0; the second
  // starts afterwards but reads the failure flag before its first call, so the count stays at 1.
  EXPECT_EQ(calls.load(), 1);
}

TEST(FilterMap, KeepsThePresentValuesInOrder) {
  std::vector<std::size_t> odd = pool_filter_map_index(1001, [](std::size_t i) {
    return i % 2 == 1 ? std::optional<std::size_t>(i) : std::nullopt;
  });
  ASSERT_EQ(odd.size(), 500u);
  for (std::size_t k = 0; k < odd.size(); ++k) EXPECT_EQ(odd[k], 2 * k + 1);
  EXPECT_TRUE(pool_filter_map_index(10, [](std::size_t) { return std::optional<int>(); }).empty());
}

TEST(Nesting, MapsInsideTasksFinishOnAnyWorkerCount) {
  // With one worker, nested work finishes only because a join takes its own second task back from
  // the deque instead of waiting for another thread.
  for (std::size_t workers : {1u, 2u, 6u}) {
    std::unique_ptr<Pool> pool = make_pool(workers);
    std::vector<std::vector<std::size_t>> grid;
    on_pool(*pool, [&] {
      grid = pool_map_index(40, [](std::size_t row) {
        return pool_map_index(40, [row](std::size_t col) {
          std::size_t s = 0;
          // pool_join returns after both tasks have ended, so s can be read next without an
          // atomic.
          pool_join([&] { s += row; }, [] {});
          return s * 100 + col;
        });
      });
    });
    ASSERT_EQ(grid.size(), 40u);
    for (std::size_t r = 0; r < 40; ++r) {
      for (std::size_t c = 0; c < 40; ++c) EXPECT_EQ(grid[r][c], r * 100 + c);
    }
  }
}

TEST(Faults, ATaskFaultSurfacesOnTheCallingThreadAsTheOperationsFault) {
  // Only the difference is checked, so faults counted before this test do not matter.
  const std::uint64_t before = ffi_guard::fault_count();
  Result<std::size_t> r = ffi_guard::guard("color_batch", [&]() -> Result<std::size_t> {
    std::vector<std::size_t> v = pool_map_index(200, [](std::size_t i) {
      if (i == 137) fault("bad record");
      return i;
    });
    return v.size();
  });
  EXPECT_EQ(r.error(), VntCoreError::Panic);
  EXPECT_EQ(ffi_guard::fault_count(), before + 1);
  EXPECT_EQ(ffi_guard::last_fault_message(),
            std::optional<std::string>("color_batch : bad record"));

  // A fault in nested work, and the pool keeps working afterwards.
  EXPECT_THROW(pool_for_each_index(8,
                                   [](std::size_t) {
                                     pool_for_each_index(8, [](std::size_t j) {
                                       if (j == 5) fault("nested");
                                     });
                                   }),
               Fault);
  EXPECT_EQ(pool_map_index(3, [](std::size_t i) { return i; }),
            (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace vntcore::parallel
