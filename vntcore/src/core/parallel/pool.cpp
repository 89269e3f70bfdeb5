#include "parallel/pool.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ffi_guard/fault.hpp"
#include "platform/thread.hpp"

namespace vntcore::parallel {

namespace {

// A job waiting in a deque: a function and its data, both owned by whoever
// pushed it (a stack frame that waits until the job has run).
struct JobRef {
  void (*run)(void*) noexcept = nullptr;
  void* data = nullptr;
  explicit operator bool() const noexcept { return run != nullptr; }
  bool operator==(const JobRef&) const noexcept = default;
  void execute() const noexcept { run(data); }
};

// A growable ring of jobs with the operations of a double-ended queue. It
// doubles when full and never shrinks, so a pool in steady use allocates
// nothing (a std::deque frees and allocates blocks as jobs pass through).
class JobRing {
 public:
  // Room for 64 jobs from the start, so a worker's first fork allocates
  // nothing either.
  JobRing() : buf_(64) {}
  bool empty() const noexcept { return size_ == 0; }
  std::size_t size() const noexcept { return size_; }
  void push_back(JobRef j) {
    if (size_ == buf_.size()) grow();
    buf_[(head_ + size_) & (buf_.size() - 1)] = j;
    ++size_;
  }
  JobRef back() const noexcept { return buf_[(head_ + size_ - 1) & (buf_.size() - 1)]; }
  void pop_back() noexcept { --size_; }
  JobRef front() const noexcept { return buf_[head_]; }
  void pop_front() noexcept {
    head_ = (head_ + 1) & (buf_.size() - 1);
    --size_;
  }

 private:
  void grow() {
    std::vector<JobRef> next(buf_.size() * 2);
    for (std::size_t i = 0; i < size_; ++i) next[i] = buf_[(head_ + i) & (buf_.size() - 1)];
    buf_.swap(next);
    head_ = 0;
  }

  std::vector<JobRef> buf_;  // capacity a power of two
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// A deque of jobs under a lock. The owner pushes and pops at the back,
// thieves take from the front, so the oldest (largest) pieces are stolen.
// The size is mirrored in an atomic so idle threads can skip empty deques
// without taking the lock.
class alignas(64) JobDeque {
 public:
  void push_back(JobRef j) {
    std::lock_guard<std::mutex> lk(m_);
    q_.push_back(j);
    size_.store(q_.size(), std::memory_order_relaxed);
  }
  JobRef pop_back() {
    if (size_.load(std::memory_order_relaxed) == 0) return {};
    std::lock_guard<std::mutex> lk(m_);
    if (q_.empty()) return {};
    JobRef j = q_.back();
    q_.pop_back();
    size_.store(q_.size(), std::memory_order_relaxed);
    return j;
  }
  // A thief does not queue up behind the owner or other thieves: a deque
  // that is busy is passed over, as if empty, for this round.
  JobRef try_pop_front() {
    if (size_.load(std::memory_order_relaxed) == 0) return {};
    std::unique_lock<std::mutex> lk(m_, std::try_to_lock);
    if (!lk.owns_lock() || q_.empty()) return {};
    JobRef j = q_.front();
    q_.pop_front();
    size_.store(q_.size(), std::memory_order_relaxed);
    return j;
  }

 private:
  std::mutex m_;
  JobRing q_;
  alignas(64) std::atomic<std::size_t> size_{0};
};

class WorkerThread;

thread_local WorkerThread* tls_worker = nullptr;

// Rounds an idle thread looks for work (yielding in between) before it
// sleeps; forked work usually appears again within this time.
constexpr int kSpinRounds = 320;
// The first of those rounds follow each other without yielding.
constexpr int kBusyRounds = 256;

}  // namespace

struct Pool::Registry {
  Pool* owner = nullptr;
  PoolConfig config;
  std::vector<std::unique_ptr<WorkerThread>> workers;
  std::vector<std::thread> threads;
  JobDeque injected;

  // Sleeping: a thread sleeps only while the event count is unchanged since
  // it last looked for work and its own condition is unmet. Both sides use
  // sequentially consistent operations on `events`, `sleepers`, `searching`
  // and the conditions, so a wake-up cannot be lost: a searcher stops
  // searching before it checks the event count and sleeps.
  std::mutex sleep_m;
  std::condition_variable sleep_cv;
  alignas(64) std::atomic<std::uint64_t> events{0};
  std::atomic<int> sleepers{0};
  std::atomic<int> searching{0};
  std::atomic<bool> stopping{false};

  std::mutex start_m;
  std::condition_variable start_cv;
  std::size_t started = 0;

  // New work is available. A thread that is searching will find it, so a
  // sleeper is woken only when none is.
  void notify_work() {
    events.fetch_add(1);
    if (sleepers.load() > 0 && searching.load() == 0) {
      std::lock_guard<std::mutex> lk(sleep_m);
      sleep_cv.notify_one();
    }
  }
  // A condition some thread may sleep on has become true.
  void notify_condition() {
    if (sleepers.load() > 0) {
      std::lock_guard<std::mutex> lk(sleep_m);
      sleep_cv.notify_all();
    }
  }
  template <class Done>
  void sleep(const Done& done, std::uint64_t seen) {
    std::unique_lock<std::mutex> lk(sleep_m);
    sleepers.fetch_add(1);
    while (!done() && events.load() == seen) sleep_cv.wait(lk);
    sleepers.fetch_sub(1);
  }
  void inject(JobRef j) {
    injected.push_back(j);
    notify_work();
  }
  void stop_and_join() {
    stopping.store(true);
    {
      std::lock_guard<std::mutex> lk(sleep_m);
      sleep_cv.notify_all();
    }
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
};

namespace {

class WorkerThread {
 public:
  WorkerThread(Pool::Registry& reg, std::size_t index)
      : reg_(reg), index_(index), rng_(static_cast<std::uint32_t>(index) * 0x9E3779B9u + 1u) {}

  Pool::Registry& registry() const noexcept { return reg_; }

  void push(JobRef j) {
    local_.push_back(j);
    reg_.notify_work();
  }
  JobRef pop() { return local_.pop_back(); }
  JobRef steal() { return local_.try_pop_front(); }

  // Runs jobs (own first, then stolen, then injected from outside) until
  // done() holds, sleeping when there is nothing to do.
  template <class Done>
  void work_until(const Done& done) {
    int idle = 0;  // rounds without work; while above 0 this thread counts as searching
    while (!done()) {
      const std::uint64_t seen = reg_.events.load();
      if (JobRef j = find_work()) {
        if (idle > 0) reg_.searching.fetch_sub(1);
        idle = 0;
        j.execute();
        continue;
      }
      if (idle == 0) reg_.searching.fetch_add(1);
      if (idle < kSpinRounds) {
        if (++idle > kBusyRounds) std::this_thread::yield();
        continue;
      }
      reg_.searching.fetch_sub(1);
      idle = 0;
      reg_.sleep(done, seen);
    }
    if (idle > 0) reg_.searching.fetch_sub(1);
  }

 private:
  JobRef find_work() {
    if (JobRef j = pop()) return j;
    const std::size_t n = reg_.workers.size();
    if (n > 1) {
      // xorshift32: a cheap varying start so thieves spread over victims.
      rng_ ^= rng_ << 13;
      rng_ ^= rng_ >> 17;
      rng_ ^= rng_ << 5;
      const std::size_t start = rng_ % n;
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t victim = (start + k) % n;
        if (victim == index_) continue;
        if (JobRef j = reg_.workers[victim]->steal()) return j;
      }
    }
    return reg_.injected.try_pop_front();
  }

  Pool::Registry& reg_;
  std::size_t index_;
  std::uint32_t rng_;
  JobDeque local_;
};

void worker_main(Pool::Registry* reg, std::size_t index) {
  WorkerThread* self = reg->workers[index].get();
  tls_worker = self;
  if (!reg->config.name_prefix.empty()) {
    platform::set_current_thread_name(reg->config.name_prefix + std::to_string(index));
  }
  if (reg->config.start_hook) {
    try {
      reg->config.start_hook(index);
    } catch (...) {
      // The hook's outcome does not matter to the pool.
    }
  }
  {
    std::lock_guard<std::mutex> lk(reg->start_m);
    ++reg->started;
    reg->start_cv.notify_all();
  }
  self->work_until([reg] { return reg->stopping.load(); });
  tls_worker = nullptr;
}

// Latch of a thread outside the pool. The waiter looks at the flag for a
// short while before it blocks, since forked work often ends within that
// time and a wake-up from blocking costs more than the work.
class LockLatch {
 public:
  void set() {
    std::lock_guard<std::mutex> lk(m_);
    set_.store(true, std::memory_order_release);
    cv_.notify_all();
  }
  void wait() {
    for (int i = 0; i < kSpinRounds; ++i) {
      if (set_.load(std::memory_order_acquire)) break;
      if (i >= kBusyRounds) std::this_thread::yield();
    }
    // Taking the lock also waits until set() has let go of the latch, which
    // the caller may destroy as soon as this returns.
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [this] { return set_.load(std::memory_order_relaxed); });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<bool> set_{false};
};

bool on_worker_of(const Pool::Registry* reg) noexcept {
  return tls_worker != nullptr && &tls_worker->registry() == reg;
}

// Both halves of a join, on worker w. The second task waits in w's deque
// while the first runs; if nobody stole it, w takes it back and runs it.
void join_on(WorkerThread& w, TaskRef a, TaskRef b, bool injected) {
  struct BJob {
    TaskRef task;
    WorkerThread* owner;
    Pool::Registry* reg;
    std::atomic<bool> done{false};
    std::exception_ptr error;

    static void run(void* p) noexcept {
      BJob* j = static_cast<BJob*>(p);
      Pool::Registry* reg = j->reg;
      try {
        j->task(tls_worker != j->owner);
      } catch (...) {
        j->error = std::current_exception();
      }
      // After this store the owner may return and free the job.
      j->done.store(true);
      reg->notify_condition();
    }
  };

  BJob job{b, &w, &w.registry(), {}, {}};
  const JobRef ref{&BJob::run, &job};
  w.push(ref);

  std::exception_ptr error_a;
  try {
    a(injected);
  } catch (...) {
    error_a = std::current_exception();
  }

  // Whatever a pushed it has taken back before returning, so the top of the
  // deque is b unless b was stolen; thieves take the oldest job first, so a
  // stolen b leaves nothing of ours below it.
  while (!job.done.load()) {
    const JobRef j = w.pop();
    if (!j) {
      w.work_until([&job] { return job.done.load(); });
      break;
    }
    if (j == ref) {
      try {
        b(false);
      } catch (...) {
        job.error = std::current_exception();
      }
      break;
    }
    j.execute();
  }

  if (error_a) std::rethrow_exception(error_a);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace

std::unique_ptr<Pool> Pool::create(const PoolConfig& config) {
  std::unique_ptr<Pool> pool(new Pool());
  pool->reg_ = std::make_unique<Registry>();
  Registry& reg = *pool->reg_;
  reg.owner = pool.get();
  reg.config = config;
  const std::size_t count = std::max<std::size_t>(config.worker_count, 1);
  reg.workers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    reg.workers.push_back(std::make_unique<WorkerThread>(reg, i));
  }
  reg.threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    try {
      reg.threads.emplace_back(worker_main, &reg, i);
    } catch (const std::system_error&) {
      // The system refused a thread: undo the ones already running.
      reg.stop_and_join();
      return nullptr;
    }
  }
  std::unique_lock<std::mutex> lk(reg.start_m);
  reg.start_cv.wait(lk, [&reg, count] { return reg.started == count; });
  return pool;
}

std::unique_ptr<Pool> Pool::create_inline() { return std::unique_ptr<Pool>(new Pool()); }

Pool::~Pool() {
  if (reg_) reg_->stop_and_join();
}

std::size_t Pool::thread_count() const noexcept { return reg_ ? reg_->workers.size() : 1; }

void Pool::install(TaskRef op) {
  if (!reg_ || on_worker_of(reg_.get())) {
    op(false);
    return;
  }
  struct Injected {
    TaskRef op;
    LockLatch latch;
    std::exception_ptr error;

    static void run(void* p) noexcept {
      Injected* j = static_cast<Injected*>(p);
      try {
        j->op(true);
      } catch (...) {
        j->error = std::current_exception();
      }
      j->latch.set();
    }
  };
  Injected job{op, {}, {}};
  reg_->inject(JobRef{&Injected::run, &job});
  job.latch.wait();
  if (job.error) std::rethrow_exception(job.error);
}

void Pool::join(TaskRef a, TaskRef b) {
  if (!reg_) {
    a(false);
    b(false);
    return;
  }
  if (on_worker_of(reg_.get())) {
    join_on(*tls_worker, a, b, false);
    return;
  }
  auto op = [a, b](bool injected) { join_on(*tls_worker, a, b, injected); };
  install(task_ref(op));
}

Pool* current_pool() noexcept { return tls_worker ? tls_worker->registry().owner : nullptr; }

PoolSlot::PoolSlot(Factory make_default) : make_default_(std::move(make_default)) {}

PoolSlot::~PoolSlot() = default;

Pool* PoolSlot::find() const noexcept { return pool_.load(std::memory_order_acquire); }

Pool& PoolSlot::get() {
  if (Pool* p = pool_.load(std::memory_order_acquire)) return *p;
  std::lock_guard<std::mutex> lk(create_m_);
  if (Pool* p = pool_.load(std::memory_order_relaxed)) return *p;
  std::unique_ptr<Pool> made = make_default_ ? make_default_() : nullptr;
  if (!made) made = Pool::create_inline();
  owned_ = std::move(made);
  pool_.store(owned_.get(), std::memory_order_release);
  return *owned_;
}

void PoolSlot::configure(const Factory& make_configured) {
  {
    std::unique_lock<std::mutex> lk(init_m_);
    for (;;) {
      if (init_ == Init::Done) return;
      if (init_ == Init::Failed) fault("the pool configuration failed earlier");
      if (init_ == Init::NotRun) break;
      init_cv_.wait(lk);
    }
    init_ = Init::Running;
  }
  Init outcome = Init::Failed;
  try {
    std::lock_guard<std::mutex> lk(create_m_);
    if (pool_.load(std::memory_order_relaxed) == nullptr) {
      if (std::unique_ptr<Pool> made = make_configured()) {
        owned_ = std::move(made);
        pool_.store(owned_.get(), std::memory_order_release);
      }
    }
    outcome = Init::Done;
  } catch (...) {
    std::lock_guard<std::mutex> lk(init_m_);
    init_ = outcome;
    init_cv_.notify_all();
    throw;
  }
  std::lock_guard<std::mutex> lk(init_m_);
  init_ = outcome;
  init_cv_.notify_all();
}

}  // namespace vntcore::parallel
