// Host threads that come and go, as a JVM's do: waves of threads, started
// with the system's own thread call and through the C++ library by turns,
// each calling the exports that read and write JSON (show documents, design
// plans, document transfers, effect programs, catalogs, the parallel paths
// on the worker pool) and then ending. Results outlive the threads that made
// them, every thread's results match the ones made on the main thread, and
// after a warm-up the process's memory stays flat from wave to wave.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host.hpp"
#include "platform/system_thread.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VNT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VNT_SANITIZED 1
#endif
#endif

namespace vnthost {
namespace {

#ifdef VNT_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using vntcore::platform::SystemThread;

const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A show of about `bytes` bytes: fixtures with channels, cues with values.
std::string show_document(std::size_t bytes) {
  std::string doc = R"({"corvalisWriterSchema":3,"fixtures":[)";
  for (int i = 0; doc.size() < bytes / 2; ++i) {
    if (i) doc += ',';
    doc += R"({"id":"f)" + std::to_string(i) + R"(","name":"Wash )" + std::to_string(i) +
           R"(","universe":)" + std::to_string(i / 40) + R"(,"address":)" +
           std::to_string(1 + (i % 40) * 12) + R"(,"channels":["intensity","red","green","blue"],)" +
           R"("position":[)" + std::to_string(i * 0.25) + ",1.5,-2.125]}";
  }
  doc += R"(],"cues":[)";
  for (int i = 0; doc.size() < bytes; ++i) {
    if (i) doc += ',';
    doc += R"({"number":)" + std::to_string(i) + R"(,"label":"Cue é )" + std::to_string(i) +
           R"(","fade":)" + std::to_string(i % 7) + R"(.5,"values":{"f)" + std::to_string(i % 50) +
           R"(":{"intensity":0.75,"red":1}}})";
  }
  doc += "]}";
  return doc;
}

using OneFn = ByteBuffer(ForeignBytes, CallStatus*);
using ForcedFn = ByteBuffer(ForeignBytes, int8_t, CallStatus*);
using TwoFn = ByteBuffer(ForeignBytes, ForeignBytes, CallStatus*);
using TwoForcedFn = ByteBuffer(ForeignBytes, ForeignBytes, int8_t, CallStatus*);
using ChunksFn = ByteBuffer(ForeignBytes, ByteBuffer, ByteBuffer, uint32_t, CallStatus*);
using CompileFn = void*(ForeignBytes, CallStatus*);
using FreeFn = void(void*, CallStatus*);

// One export call with fixed arguments: its result bytes (status code first).
struct Call {
  std::string name;
  std::function<Bytes()> run;
};

Bytes with_code(int code, Bytes result) {
  result.insert(result.begin(), static_cast<std::uint8_t>(code));
  return result;
}

class HostThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Status pool;
    core().fn<void(CallStatus*)>("bind_vntcore_fn_func_vntcore_configure_pool")(&pool);
    ASSERT_EQ(pool.code(), 0);
  }

  HostThreads() {
    show_ = bytes_of(show_document(200 * 1024));
    big_show_ = bytes_of(show_document(600 * 1024));  // large enough for the parallel reader
    preserved_ = bytes_of(R"({"root":{"kept":[1,2,3]}})");
    plan_from_ = bytes_of(show_document(40 * 1024));
    plan_to_ = plan_from_;
    plan_to_.insert(plan_to_.end() - 1, {',', '"', 'z', '"', ':', '1'});
    const std::string fixture =
        R"({"parameters":{"intensity":{"lower":0,"upper":1},"red":{"lower":0,"upper":1}}})";
    std::string ids = "[", fixtures = "{";
    for (int i = 0; i < 130; ++i) {
      const std::string id = "s" + std::to_string(i);
      ids += (i ? ",\"" : "\"") + id + "\"";
      fixtures += (i ? ",\"" : "\"") + id + "\":" + fixture;
    }
    program_ = bytes_of(R"({"profile":"current","family":"pulse","seed":"3","ids":)" + ids +
                        R"(],"fixtures":)" + fixtures + R"(},"cycleSeconds":2})");
    catalog_ = read_file(std::string(VNT_CATALOG_TESTDATA) + "/v1.payload");

    const Host& h = core();
    auto show_read = h.fn<ForcedFn>("bind_vntcore_fn_func_show_read_forced");
    auto show_write = h.fn<TwoForcedFn>("bind_vntcore_fn_func_show_write_forced");
    auto plan_changes = h.fn<TwoFn>("bind_vntcore_fn_func_lan_plan_changes");
    auto plan_apply = h.fn<TwoFn>("bind_vntcore_fn_func_lan_plan_apply");
    auto doc_split = h.fn<OneFn>("bind_vntcore_fn_func_lan_doc_split");
    auto doc_chunks = h.fn<ChunksFn>("bind_vntcore_fn_func_lan_doc_chunks");
    auto compile = h.fn<CompileFn>("bind_vntcore_fn_func_fx_generator_compile");
    auto free_program = h.fn<FreeFn>("bind_vntcore_fn_free_fxgeneratorprogram");
    auto catalog = h.fn<ForcedFn>("bind_vntcore_fn_func_catalog_decode_payload_forced");

    for (int parallel : {0, 1}) {
      const std::string mode = parallel ? " parallel" : "";
      const auto p = static_cast<int8_t>(parallel);
      calls_.push_back({"show_read" + mode, [=, this] {
                          Status s;
                          Bytes r = core().take(show_read(borrow(big_show_), p, &s));
                          return with_code(s.code(), std::move(r));
                        }});
      calls_.push_back({"show_write" + mode, [=, this] {
                          Status s;
                          Bytes r = core().take(
                              show_write(borrow(show_), borrow(preserved_), p, &s));
                          return with_code(s.code(), std::move(r));
                        }});
      calls_.push_back({"catalog_decode_payload" + mode, [=, this] {
                          Status s;
                          Bytes r = core().take(catalog(borrow(catalog_), p, &s));
                          return with_code(s.code(), std::move(r));
                        }});
    }
    calls_.push_back({"lan_plan_changes and apply", [=, this] {
                        Status s, a;
                        const Bytes changes =
                            core().take(plan_changes(borrow(plan_from_), borrow(plan_to_), &s));
                        Bytes list;  // the present changes list: 1, then length and text
                        if (changes.size() > 5 && changes[0] == 1)
                          list.assign(changes.begin() + 5, changes.end() - 1);
                        Bytes r = core().take(plan_apply(borrow(list), borrow(plan_from_), &a));
                        return with_code(s.code() * 4 + a.code(), std::move(r));
                      }});
    calls_.push_back({"lan_doc_split", [=, this] {
                        Status s;
                        Bytes r = core().take(doc_split(borrow(show_), &s));
                        return with_code(s.code(), std::move(r));
                      }});
    calls_.push_back({"lan_doc_chunks", [=, this] {
                        Status s;
                        Bytes r = core().take(doc_chunks(borrow(show_), core().buffer(bytes_of("t1")),
                                                         core().buffer(bytes_of("peer")), 16384, &s));
                        return with_code(s.code(), std::move(r));
                      }});
    calls_.push_back({"fx_generator_compile", [=, this] {
                        Status s, f;
                        void* program = compile(borrow(program_), &s);
                        const bool made = program != nullptr;
                        if (made) free_program(program, &f);
                        return with_code(s.code() * 4 + f.code(), Bytes{made ? std::uint8_t{1}
                                                                             : std::uint8_t{0}});
                      }});
    for (const Call& c : calls_) expected_.push_back(c.run());
  }

  // Runs every call once on the calling thread; counts results that differ
  // from the main thread's.
  void run_calls() {
    for (std::size_t i = 0; i < calls_.size(); ++i)
      if (calls_[i].run() != expected_[i]) {
        std::lock_guard<std::mutex> lock(mismatch_mutex_);
        mismatches_.push_back(calls_[i].name);
      }
  }

  // One wave: `count` threads, each running every call `rounds` times and
  // leaving one read result unfreed for the main thread, which frees it
  // after the thread has ended.
  void wave(int count, int rounds, bool system_threads) {
    auto show_read = core().fn<ForcedFn>("bind_vntcore_fn_func_show_read_forced");
    std::vector<ByteBuffer> left(static_cast<std::size_t>(count));
    auto body = [&, show_read](std::size_t slot) {
      for (int r = 0; r < rounds; ++r) run_calls();
      Status s;
      left[slot] = show_read(borrow(show_), 0, &s);
    };
    if (system_threads) {
      std::vector<std::unique_ptr<SystemThread>> threads;
      for (int t = 0; t < count; ++t) {
        const auto slot = static_cast<std::size_t>(t);
        threads.push_back(SystemThread::start([&body, slot] { body(slot); }));
        ASSERT_NE(threads.back(), nullptr);
      }
      for (auto& t : threads) t->join();
    } else {
      std::vector<std::thread> threads;
      for (int t = 0; t < count; ++t) threads.emplace_back(body, static_cast<std::size_t>(t));
      for (auto& t : threads) t.join();
    }
    for (const ByteBuffer& b : left) EXPECT_FALSE(core().take(b).empty());
  }

  Bytes show_, big_show_, preserved_, plan_from_, plan_to_, program_, catalog_;
  std::vector<Call> calls_;
  std::vector<Bytes> expected_;
  std::mutex mismatch_mutex_;
  std::vector<std::string> mismatches_;
};

TEST_F(HostThreads, ExpectedResultsAreSuccessfulCalls) {
  ASSERT_EQ(expected_.size(), calls_.size());
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    ASSERT_FALSE(expected_[i].empty()) << calls_[i].name;
    EXPECT_EQ(expected_[i][0], 0) << calls_[i].name << " failed on the main thread";
    EXPECT_GT(expected_[i].size(), 1u) << calls_[i].name;
  }
}

TEST_F(HostThreads, WavesOfThreadsCallAndEnd) {
  constexpr int kThreads = 8;
  // The C library's per-thread heaps and the kept arena chunks grow to the
  // most that waves of threads hold at once over the first waves.
  constexpr int kWarmUp = 3;
  constexpr int kWaves = kSanitized ? 4 : 12;
  std::size_t warm = 0;
  std::size_t highest = 0;
  for (int w = 0; w < kWaves; ++w) {
    wave(kThreads, 2, w % 2 == 0);
    const std::size_t now = vntcore::platform::process_memory_bytes().value_or(0);
    if (w + 1 == kWarmUp) warm = now;
    if (w + 1 > kWarmUp && now > highest) highest = now;
  }
  {
    std::lock_guard<std::mutex> lock(mismatch_mutex_);
    for (const std::string& m : mismatches_) ADD_FAILURE() << m << " differed on a host thread";
  }
  // The sanitizers keep freed memory in quarantine, so memory is checked only
  // in plain builds: after the warm-up, waves leave nothing behind but what
  // the heaps keep at their high-water mark (a thread's leftovers would grow
  // it by their size for every thread of every wave; LeakSanitizer sees the
  // unreachable ones in the sanitizer build).
  if (!kSanitized && warm != 0) {
    constexpr std::size_t kSlack = std::size_t{128} << 20;
    EXPECT_LE(highest, warm + kSlack) << "memory after warm-up " << warm << ", highest later "
                                      << highest;
  }
}

// Threads that end while another thread still holds what they read: results
// made on short-lived threads are freed on the main thread, one wave after
// another, with threads started both ways.
TEST_F(HostThreads, ResultsOutliveTheirThreads) {
  auto show_read = core().fn<ForcedFn>("bind_vntcore_fn_func_show_read_forced");
  std::vector<ByteBuffer> held;
  for (int w = 0; w < 4; ++w) {
    std::vector<ByteBuffer> made(4);
    std::vector<std::unique_ptr<SystemThread>> threads;
    for (std::size_t t = 0; t < made.size(); ++t) {
      threads.push_back(SystemThread::start([&, t] {
        Status s;
        made[t] = show_read(borrow(big_show_), static_cast<int8_t>(t % 2), &s);
      }));
      ASSERT_NE(threads.back(), nullptr);
    }
    threads.clear();  // joins
    held.insert(held.end(), made.begin(), made.end());
  }
  for (const ByteBuffer& b : held) {
    Bytes r = core().take(b);
    EXPECT_EQ(with_code(0, std::move(r)), expected_[0]);
  }
}

}  // namespace
}  // namespace vnthost
