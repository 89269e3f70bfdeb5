// The work-stealing fork-join pool: a fixed set of worker threads, each with
// its own deque of jobs, stealing from the others when idle. Work enters from
// an outside thread through a shared queue while that thread blocks; a worker
// that forks work keeps working (its own jobs, or stolen ones) until the
// forked work is done, so nested parallelism needs no extra threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace vntcore::parallel {

// A callable borrowed for the length of one call; the scheduler passes tasks
// around as these so that forking allocates nothing. `migrated` tells the
// task whether it runs on another thread than the one that forked it.
struct TaskRef {
  void (*call)(void* ctx, bool migrated);
  void* ctx;
  void operator()(bool migrated) const { call(ctx, migrated); }
};

template <class F>
TaskRef task_ref(F& f) noexcept {
  return TaskRef{[](void* ctx, bool migrated) { (*static_cast<F*>(ctx))(migrated); },
                 const_cast<void*>(static_cast<const void*>(&f))};
}

struct PoolConfig {
  // Number of worker threads; 0 is taken as 1.
  std::size_t worker_count = 1;
  // Worker i is named name_prefix followed by i in decimal; an empty prefix
  // leaves the system's default name.
  std::string name_prefix;
  // Runs on each worker, with its index, before the worker takes any work.
  // Whatever it does or throws is ignored.
  std::function<void(std::size_t index)> start_hook;
};

class Pool {
 public:
  // Starts the workers and returns once each one has named itself and run
  // its start hook. Returns nothing when the system refuses a thread; the
  // workers already started are then stopped again.
  static std::unique_ptr<Pool> create(const PoolConfig& config);
  // A pool without threads: all work runs on the thread that submits it.
  static std::unique_ptr<Pool> create_inline();

  // Stops and joins the workers. No work may be pending.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Number of workers (1 for a pool without threads).
  std::size_t thread_count() const noexcept;

  // Runs op on one of the workers and returns when it has finished; the
  // calling thread blocks meanwhile. Called on a worker of this pool, op runs
  // right there. A fault escaping op is rethrown here.
  void install(TaskRef op);

  // Runs a on the calling worker and offers b to the other workers; runs b
  // too if nobody took it, and returns when both have finished. Called from
  // outside the pool, the pair first moves onto a worker (install). When
  // either task faults the other still finishes, then the fault (a's first)
  // is rethrown.
  void join(TaskRef a, TaskRef b);

  struct Registry;

 private:
  Pool() = default;
  std::unique_ptr<Registry> reg_;
};

// The pool whose worker the calling thread is, or null on any other thread.
Pool* current_pool() noexcept;

// The slot of a process-wide pool: created once, either by the one-time
// configuration or, when work arrives first, with default settings; never
// replaced afterwards.
class PoolSlot {
 public:
  using Factory = std::function<std::unique_ptr<Pool>()>;

  // make_default builds the pool used when work arrives before any
  // configuration; when it yields nothing the pool runs work inline.
  explicit PoolSlot(Factory make_default);
  ~PoolSlot();
  PoolSlot(const PoolSlot&) = delete;
  PoolSlot& operator=(const PoolSlot&) = delete;

  // The pool, created with the default settings if none exists yet.
  Pool& get();
  // The pool if one exists.
  Pool* find() const noexcept;

  // The one-time configuration. The first call runs make_configured unless a
  // pool already exists (an existing pool stays as it is); a null result is
  // dropped and leaves the slot empty. Concurrent callers wait for the first
  // one; later calls return at once. If make_configured throws, the fault
  // passes to the caller and the configuration stays failed: every later
  // call faults at once.
  void configure(const Factory& make_configured);

 private:
  enum class Init { NotRun, Running, Done, Failed };

  Factory make_default_;
  std::atomic<Pool*> pool_{nullptr};
  std::mutex create_m_;
  std::unique_ptr<Pool> owned_;

  std::mutex init_m_;
  std::condition_variable init_cv_;
  Init init_ = Init::NotRun;
};

}  // namespace vntcore::parallel
