/*
 * Checks the pool and the one-time pool slot through their public interface, against real threads.
 * Small helpers wrap plain callables as borrowed tasks, and a recursive sum built on them supplies
 * nested joins whose result is known in closed form. Results pass through captured locals: install
 * and join block until the work is finished, so plain variables written by a task can be read
 * afterwards. The slot tests count factory runs to show which path made the pool.
 */
#include "parallel/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ffi_guard/fault.hpp"
#include "ffi_guard/guard.hpp"
#include "platform/thread.hpp"

namespace vntcore::parallel {
namespace {

// ADD_FAILURE is used because the ASSERT macros return without a value and so cannot stand in a
// function that returns one; a refused pool is therefore recorded and still comes back as null.
std::unique_ptr<Pool> make_pool(std::size_t workers, std::string prefix = {}) {
  PoolConfig c;
  c.worker_count = workers;
  c.name_prefix = std::move(prefix);
  std::unique_ptr<Pool> p = Pool::create(c);
  if (!p) ADD_FAILURE() << "pool of " << workers << " refused";
  return p;
}

template <class F>
void install(Pool& pool, F&& f) {
  // The wrapper must be a named local: task_ref keeps only its address. It outlives its use
  // because pool.install returns only after op has finished. The migrated flag is dropped.
  auto op = [&f](bool) { f(); };
  pool.install(task_ref(op));
}

template <class A, class B>
void join(Pool& pool, A&& a, B&& b) {
  // Both wrappers live in this frame, which stays until pool.join has seen both tasks finish, even
  // when one of them faults.
  auto ta = [&a](bool) { a(); };
  auto tb = [&b](bool) { b(); };
  pool.join(task_ref(ta), task_ref(tb));
}

// Sum of [lo, hi) by recursive halving: deep nested joins.
std::uint64_t nested_sum(Pool& pool, std::uint64_t lo, std::uint64_t hi) {
  // Ranges of up to four numbers, the empty one included, are summed directly and end the
  // recursion. The bounds are unsigned, so lo must not exceed hi.
  if (hi - lo <= 4) {
    std::uint64_t s = 0;
    for (std::uint64_t i = lo; i < hi; ++i) s += i;
    return s;
  }
  // For [0, 10) mid is 5; [0, 5) then splits at 2 into leaves giving 1 and 9, so the left half
  // returns 10.
  const std::uint64_t mid = lo + (hi - lo) / 2;
  // Each half writes its own variable and both are read only after the join, so no lock is needed.
  std::uint64_t left = 0, right = 0;
  join(
      pool, [&] { left = nested_sum(pool, lo, mid); }, [&] { right = nested_sum(pool, mid, hi); });
  return left + right;
}

TEST(Pool, StartsItsWorkersNamedAndHookedBeforeReturning) {
  std::mutex m;
  std::set<std::string> names;
  std::set<std::size_t> hooked;
  PoolConfig c;
  c.worker_count = 3;
  c.name_prefix = "vnttest-";
  c.start_hook = [&](std::size_t index) {
    // Hooks run on three workers and may overlap, so the sets need the lock.
    std::lock_guard<std::mutex> lk(m);
    hooked.insert(index);
    names.insert(platform::current_thread_name());
    // Thrown after both inserts, so the sets are complete although every hook fails.
    throw std::runtime_error("ignored");  // the hook's outcome does not matter
  };
  std::unique_ptr<Pool> pool = Pool::create(c);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->thread_count(), 3u);
  std::lock_guard<std::mutex> lk(m);
  EXPECT_EQ(hooked, (std::set<std::size_t>{0, 1, 2}));
  EXPECT_EQ(names, (std::set<std::string>{"vnttest-0", "vnttest-1", "vnttest-2"}));
}

TEST(Pool, ZeroWorkersMeansOne) {
  std::unique_ptr<Pool> pool = make_pool(0);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->thread_count(), 1u);
}

TEST(Pool, InstallRunsOnAWorkerWhileTheCallerWaits) {
  std::unique_ptr<Pool> pool = make_pool(2);
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on;
  Pool* seen = nullptr;
  install(*pool, [&] {
    ran_on = std::this_thread::get_id();
    seen = current_pool();
    // Installing again from a worker of the same pool runs in place.
    install(*pool, [&] { EXPECT_EQ(std::this_thread::get_id(), ran_on); });
  });
  EXPECT_NE(ran_on, caller);
  EXPECT_EQ(seen, pool.get());
  // The calling thread only waited for the work and never became a worker itself.
  EXPECT_EQ(current_pool(), nullptr);
}

TEST(Pool, NestedJoinsGiveTheSumOnEveryWorkerCount) {
  // With one worker nobody else can take the offered half, so the joining worker has to run both;
  // the larger counts leave room for stealing.
  for (std::size_t workers : {1u, 2u, 6u}) {
    std::unique_ptr<Pool> pool = make_pool(workers);
    std::uint64_t total = 0;
    install(*pool, [&] { total = nested_sum(*pool, 0, 100000); });
    // The sum is 4999950000, which does not fit in 32 bits.
    EXPECT_EQ(total, 100000ull * 99999ull / 2) << workers;
    // Joined from outside the pool too.
    EXPECT_EQ(nested_sum(*pool, 0, 1000), 1000ull * 999ull / 2) << workers;
  }
}

TEST(Pool, JoinOffersTheSecondTaskToAnotherWorker) {
  // a waits until b has started, so b can only run if another worker takes it.
  std::unique_ptr<Pool> pool = make_pool(2);
  // Atomic because one task spins on it while the other sets it. With a single worker the spin
  // would never end, hence the pool of two.
  std::atomic<bool> b_started{false};
  std::thread::id a_id, b_id;
  join(
      *pool,
      [&] {
        a_id = std::this_thread::get_id();
        while (!b_started) std::this_thread::yield();
      },
      [&] {
        b_id = std::this_thread::get_id();
        b_started = true;
      });
  EXPECT_NE(a_id, b_id);
}

TEST(Pool, FaultInEitherTaskReachesTheCallerAfterBothFinish) {
  std::unique_ptr<Pool> pool = make_pool(3);
  struct Case {
    bool fault_a, fault_b;
    const char* expected;
  };
  // The third case faults on both sides and expects the text of a, whichever side fails first in
  // time.
  for (const Case& c :
       {Case{true, false, "in a"}, Case{false, true, "in b"}, Case{true, true, "in a"}}) {
    std::atomic<int> finished{0};
    try {
      join(
          *pool,
          [&] {
            // Counted before the fault, whereas b counts only after its nested join, so a total of
            // 2 shows that b ran to its end even when a had failed.
            ++finished;
            if (c.fault_a) fault("in a");
          },
          [&] {
            // A nested join inside the faulting side.
            std::uint64_t s = nested_sum(*pool, 0, 200);
            EXPECT_EQ(s, 19900u);
            ++finished;
            if (c.fault_b) fault("in b");
          });
      ADD_FAILURE() << "no fault";
    } catch (const Fault& f) {
      EXPECT_EQ(f.text(), c.expected);
    }
    EXPECT_EQ(finished.load(), 2);
  }

  // Under the boundary guard the task's fault is recorded for the operation.
  const std::uint64_t before = ffi_guard::fault_count();
  // The fault crosses the join, then the install, and is turned into an error by the guard on the
  // calling thread; the return of 1 is never reached.
  Result<int> r = ffi_guard::guard("some_op", [&]() -> Result<int> {
    install(*pool, [&] {
      join(
          *pool, [] {}, [] { fault("deep"); });
    });
    return 1;
  });
  EXPECT_EQ(r.error(), VntCoreError::Panic);
  EXPECT_EQ(ffi_guard::fault_count(), before + 1);
  EXPECT_EQ(ffi_guard::last_fault_message(), std::optional<std::string>("some_op : deep"));
}

TEST(Pool, ManyOutsideThreadsAtOnce) {
  std::unique_ptr<Pool> pool = make_pool(4);
  // Each caller adds to its own element, and the vector is not resized while they run, so the
  // totals need no lock.
  std::vector<std::uint64_t> totals(8, 0);
  std::vector<std::thread> callers;
  for (std::size_t t = 0; t < totals.size(); ++t) {
    // The index is captured by value because the loop changes it while the thread runs.
    callers.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) totals[t] += nested_sum(*pool, 0, 2000);
    });
  }
  for (std::thread& t : callers) t.join();
  for (std::uint64_t s : totals) EXPECT_EQ(s, 20u * (2000ull * 1999ull / 2));
}

TEST(Pool, InlinePoolRunsOnTheCaller) {
  std::unique_ptr<Pool> pool = Pool::create_inline();
  EXPECT_EQ(pool->thread_count(), 1u);
  const std::thread::id caller = std::this_thread::get_id();
  install(*pool, [&] { EXPECT_EQ(std::this_thread::get_id(), caller); });
  EXPECT_EQ(nested_sum(*pool, 0, 100), 4950u);
  // Without workers a fault from the second task still reaches the caller of join.
  EXPECT_THROW(join(
                   *pool, [] {}, [] { fault("x"); }),
               Fault);
}

// --- the one-time configuration slot ---

struct Counting {
  // Atomic because the concurrent test may run factories from several threads.
  std::atomic<int> default_made{0};
  std::atomic<int> configured_made{0};
  PoolSlot::Factory make_default() {
    // The factory holds a pointer to this object, so the counters must outlive the slot; the tests
    // declare them first.
    return [this] {
      ++default_made;
      return make_pool(1);
    };
  }
  PoolSlot::Factory make_configured(std::size_t workers) {
    return [this, workers] {
      ++configured_made;
      return make_pool(workers);
    };
  }
};

TEST(PoolSlot, ConfigurationFirstIsThePoolAndActsOnce) {
  Counting n;
  PoolSlot slot(n.make_default());
  EXPECT_EQ(slot.find(), nullptr);
  slot.configure(n.make_configured(3));
  ASSERT_NE(slot.find(), nullptr);
  EXPECT_EQ(slot.get().thread_count(), 3u);
  slot.configure(n.make_configured(2));  // later calls change nothing
  EXPECT_EQ(slot.get().thread_count(), 3u);
  EXPECT_EQ(n.configured_made, 1);
  EXPECT_EQ(n.default_made, 0);
}

TEST(PoolSlot, WorkFirstMakesTheDefaultPoolWhichConfigurationKeeps) {
  Counting n;
  PoolSlot slot(n.make_default());
  // The address is kept to show that configuring later leaves the same pool object, not merely one
  // of equal size.
  Pool* first = &slot.get();
  EXPECT_EQ(first->thread_count(), 1u);
  slot.configure(n.make_configured(3));
  EXPECT_EQ(&slot.get(), first);
  EXPECT_EQ(slot.get().thread_count(), 1u);
  EXPECT_EQ(n.configured_made, 0);
  EXPECT_EQ(n.default_made, 1);
}

TEST(PoolSlot, ConcurrentFirstCallsMakeOnePool) {
  Counting n;
  PoolSlot slot(n.make_default());
  std::atomic<int> ready{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&, i] {
      // Each thread announces itself and spins until all four are here, so that the first calls
      // overlap as closely as possible.
      ++ready;
      while (ready < 4) std::this_thread::yield();
      // Threads 0 and 2 configure while 1 and 3 ask for the pool.
      if (i % 2 == 0) {
        slot.configure(n.make_configured(2));
      } else {
        slot.get();  // work arriving at the same moment
      }
      EXPECT_NE(slot.find(), nullptr);
    });
  }
  for (std::thread& t : callers) t.join();
  // Either path may win, so only the sum of the two counters is fixed.
  EXPECT_EQ(n.configured_made + n.default_made, 1);
}

TEST(PoolSlot, RefusedPoolIsDroppedAndWorkGetsTheDefault) {
  Counting n;
  PoolSlot slot(n.make_default());
  // A null result counts as a finished configuration, not a failed one, so the next configure call
  // returns without a fault.
  slot.configure([] { return std::unique_ptr<Pool>(); });
  EXPECT_EQ(slot.find(), nullptr);
  slot.configure(n.make_configured(3));  // already done: no second try
  EXPECT_EQ(slot.get().thread_count(), 1u);
  EXPECT_EQ(n.default_made, 1);
  EXPECT_EQ(n.configured_made, 0);

  // When even the default pool cannot start, work runs on its caller.
  PoolSlot bare([] { return std::unique_ptr<Pool>(); });
  const std::thread::id caller = std::this_thread::get_id();
  install(bare.get(), [&] { EXPECT_EQ(std::this_thread::get_id(), caller); });
}

TEST(PoolSlot, FaultedConfigurationStaysFailed) {
  Counting n;
  PoolSlot slot(n.make_default());
  std::atomic<int> runs{0};
  // The return type is spelled out because the body has no return statement and would otherwise be
  // deduced as void, which does not fit the factory type.
  auto faulting = [&]() -> std::unique_ptr<Pool> {
    ++runs;
    fault("no memory");
  };
  const std::uint64_t before = ffi_guard::fault_count();
  ffi_guard::guard("vntcore_configure_pool", [&] {
    slot.configure(faulting);
    return true;
  });
  EXPECT_EQ(ffi_guard::last_fault_message(),
            std::optional<std::string>("vntcore_configure_pool : no memory"));
  // Both calls fault without running their factory; with the first failure that makes the three
  // faults counted below.
  for (int i = 0; i < 2; ++i) {
    ffi_guard::guard("vntcore_configure_pool", [&] {
      slot.configure(n.make_configured(2));
      return true;
    });
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(n.configured_made, 0);
  EXPECT_EQ(ffi_guard::fault_count(), before + 3);
  // Work still finds a pool.
  EXPECT_EQ(slot.get().thread_count(), 1u);
}

}  // namespace
}  // namespace vntcore::parallel
