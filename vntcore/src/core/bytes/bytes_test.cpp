#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bytes/bytes.hpp"
#include "bytes/kept_blocks.hpp"

namespace vntcore {
namespace {

// KeptBlocks only holds pointers: these stand for blocks, and released()
// lists what the cache handed back.
constexpr int kSlots = 8;
char g_blocks[kSlots + 4];
std::vector<void*>& released() {
  static std::vector<void*> r;
  return r;
}
void record(void* p, std::size_t) noexcept { released().push_back(p); }

TEST(KeptBlocks, TakesTheSmallestFittingBlockWithinTheBound) {
  KeptBlocks kept(1000, kSlots);
  released().clear();
  ASSERT_TRUE(kept.keep(&g_blocks[0], 300, record));
  ASSERT_TRUE(kept.keep(&g_blocks[1], 100, record));
  ASSERT_TRUE(kept.keep(&g_blocks[2], 200, record));
  std::size_t size = 0;
  EXPECT_EQ(kept.take(400, 1000, size), nullptr);
  EXPECT_EQ(kept.take(150, 250, size), &g_blocks[2]);
  EXPECT_EQ(size, 200u);
  EXPECT_EQ(kept.take(150, 250, size), nullptr);  // only 300 is left above 150
  EXPECT_EQ(kept.take(50, 1000, size), &g_blocks[1]);
  EXPECT_EQ(kept.take(50, 1000, size), &g_blocks[0]);
  EXPECT_TRUE(released().empty());
}

TEST(KeptBlocks, NewBlocksDisplaceTheOldestForRoomOrASlot) {
  KeptBlocks kept(1000, kSlots);
  released().clear();
  EXPECT_FALSE(kept.keep(&g_blocks[0], 1001, record));  // larger than the whole cache
  ASSERT_TRUE(kept.keep(&g_blocks[0], 400, record));
  ASSERT_TRUE(kept.keep(&g_blocks[1], 400, record));
  ASSERT_TRUE(kept.keep(&g_blocks[2], 500, record));  // 1300 bytes: the first goes
  EXPECT_EQ(released(), std::vector<void*>{&g_blocks[0]});
  ASSERT_TRUE(kept.keep(&g_blocks[3], 1000, record));  // the rest go, oldest first
  EXPECT_EQ(released(), (std::vector<void*>{&g_blocks[0], &g_blocks[1], &g_blocks[2]}));
  std::size_t size = 0;
  EXPECT_EQ(kept.take(1, 1000, size), &g_blocks[3]);

  // Every slot taken: one more block displaces the oldest one only.
  released().clear();
  for (int i = 0; i < kSlots; ++i) ASSERT_TRUE(kept.keep(&g_blocks[i], 1, record));
  ASSERT_TRUE(kept.keep(&g_blocks[kSlots], 1, record));
  EXPECT_EQ(released(), std::vector<void*>{&g_blocks[0]});
  released().clear();
  kept.drain(record);
  EXPECT_EQ(released().size(), std::size_t{kSlots});
  EXPECT_EQ(kept.take(1, 1000, size), nullptr);
}

constexpr std::uint64_t kLarge = 1 << 20;

// A freed buffer of `first` bytes serves the next request of its class
// (`second` bytes), zeroed as asked.
void expect_freed_block_serves(std::uint64_t first, std::uint64_t second) {
  ByteBuffer a = buffer_alloc(first, false);
  ASSERT_NE(a.data, nullptr);
  EXPECT_EQ(a.capacity, first);  // the record says what was asked for
  EXPECT_EQ(a.len, first);
  std::memset(a.data, 0xA5, static_cast<std::size_t>(first));
  std::uint8_t* const block = a.data;
  buffer_release(a);
  EXPECT_EQ(a.data, nullptr);

  ByteBuffer z = buffer_alloc(second, true);
  EXPECT_EQ(z.data, block);  // the same class: the kept block
  EXPECT_EQ(z.capacity, second);
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(second), 0);
  EXPECT_EQ(std::memcmp(z.data, zeros.data(), zeros.size()), 0);
  buffer_release(z);
}

// A buffer holding `len` bytes grown to each capacity in turn keeps its
// content, stays in its block when growing to `in_place`, and all of the new
// room is writable.
void expect_growth_keeps_content(std::uint64_t len, std::vector<std::uint64_t> caps,
                                 std::uint64_t in_place) {
  ByteBuffer b = buffer_alloc(len, false);
  for (std::uint64_t i = 0; i < len; ++i) b.data[i] = static_cast<std::uint8_t>(i);
  b.len = len;
  for (std::uint64_t cap : caps) {
    std::uint8_t* const before = b.data;
    buffer_grow(b, cap);
    EXPECT_EQ(b.capacity, cap);
    EXPECT_EQ(b.len, len);
    for (std::uint64_t i = 0; i < len; ++i)
      ASSERT_EQ(b.data[i], static_cast<std::uint8_t>(i)) << cap;
    if (cap == in_place) {
      EXPECT_EQ(b.data, before);
    }
    std::memset(b.data + len, 1, static_cast<std::size_t>(cap - len));
  }
  buffer_release(b);
}

TEST(LargeBuffers, FreedBlocksServeLaterBuffersZeroedWhenAsked) {
  expect_freed_block_serves(kLarge, kLarge - 100);
}

TEST(LargeBuffers, GrowingKeepsTheContentAndUsesTheRoomOfTheBlock) {
  // Small to large, then within the block's class, then past it.
  expect_growth_keeps_content(100, {1000, kLarge - 1000, kLarge, 4 * kLarge}, kLarge);
}

TEST(LargeBuffers, ARecordThatOverstatesItsBlockIsFreedNotKept) {
  // A block of 16 bytes whose record claims a megabyte: kept, it would be
  // handed out later for a megabyte.
  auto* small = static_cast<std::uint8_t*>(std::malloc(16));
  ASSERT_NE(small, nullptr);
  const auto lied = reinterpret_cast<std::uintptr_t>(small);
  ByteBuffer lie{kLarge, 0, small};
  buffer_release(lie);
  for (int i = 0; i < 4; ++i) {
    ByteBuffer b = buffer_alloc(kLarge, false);
    ASSERT_NE(reinterpret_cast<std::uintptr_t>(b.data), lied) << "the small block came back";
    std::memset(b.data, 2, kLarge);
    buffer_release(b);
  }
}

TEST(LargeBuffers, ThreadsShareTheCache) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        const std::uint64_t n =
            (std::uint64_t{128} << 10) * static_cast<std::uint64_t>(1 + (i + t) % 9);
        ByteBuffer b = buffer_alloc(n, i % 2 == 0);
        if (i % 2 == 0 && (b.data[0] != 0 || b.data[n - 1] != 0)) ADD_FAILURE() << "not zeroed";
        std::memset(b.data, t, static_cast<std::size_t>(n));
        if (b.data[n / 2] != t) ADD_FAILURE() << "block shared";
        if (i % 3 == 0) buffer_grow(b, 2 * n);
        buffer_release(b);
      }
    });
  }
  for (std::thread& th : threads) th.join();
}

TEST(ShortBuffers, FreedBlocksServeLaterBuffersOfTheirClassZeroedWhenAsked) {
  expect_freed_block_serves(100, 120);  // the same class (up to 128 bytes)
}

TEST(ShortBuffers, GrowingKeepsTheContentWithinTheClassAndPastIt) {
  // The class of 64 bytes has the room for the first step.
  expect_growth_keeps_content(40, {64, 65, 4096, 5000, 200000}, 64);
}

TEST(ShortBuffers, ABlockNeverHandedOutIsFreedNotKept) {
  // A block of 16 bytes whose record claims 64: kept, it would be handed
  // out later for 64 bytes.
  auto* small = static_cast<std::uint8_t*>(std::malloc(16));
  ASSERT_NE(small, nullptr);
  const auto stranger = reinterpret_cast<std::uintptr_t>(small);
  ByteBuffer lie{64, 0, small};
  buffer_release(lie);
  std::vector<ByteBuffer> held;
  for (int i = 0; i < 40; ++i) {
    held.push_back(buffer_alloc(64, false));
    ASSERT_NE(reinterpret_cast<std::uintptr_t>(held.back().data), stranger) << "it came back";
    std::memset(held.back().data, 2, 64);
  }
  for (ByteBuffer& b : held) buffer_release(b);
}

TEST(ShortBuffers, ARecordWhoseCapacityChangedStillFreesItsBlock) {
  // Capacities that say more or less than the block, freed in an order
  // unlike the order of allocation: every block goes back where it belongs
  // (a block kept in the wrong class would be overrun under the sanitizer).
  std::vector<ByteBuffer> held;
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t n = 1 + static_cast<std::uint64_t>(i * 37 % 4096);
    held.push_back(buffer_alloc(n, false));
    std::memset(held.back().data, i & 0xFF, static_cast<std::size_t>(n));
  }
  for (std::size_t i = 0; i < held.size(); i += 3) held[i].capacity = 1 << 20;
  for (std::size_t i = 1; i < held.size(); i += 3) held[i].capacity = 1;
  for (std::size_t step : {std::size_t{7}, std::size_t{1}}) {
    for (std::size_t i = 0; i < held.size(); i += step) {
      if (held[i].data != nullptr) buffer_release(held[i]);
    }
  }
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t n = 1 + static_cast<std::uint64_t>(i * 53 % 4096);
    ByteBuffer b = buffer_alloc(n, true);
    for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(b.data[k], 0) << n;
    std::memset(b.data, 3, static_cast<std::size_t>(n));
    buffer_release(b);
  }
}

TEST(ShortBuffers, ThreadsShareTheListsAndFreeEachOthersBuffers) {
  std::vector<ByteBuffer> handed(4 * 300);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &handed] {
      for (int i = 0; i < 300; ++i) {
        const std::uint64_t n = 1 + static_cast<std::uint64_t>((i * 131 + t) % 4096);
        ByteBuffer b = buffer_alloc(n, i % 2 == 0);
        if (i % 2 == 0 && (b.data[0] != 0 || b.data[n - 1] != 0)) ADD_FAILURE() << "not zeroed";
        std::memset(b.data, t, static_cast<std::size_t>(n));
        if (b.data[n / 2] != t) ADD_FAILURE() << "block shared";
        if (i % 3 == 0) buffer_grow(b, n + 100);
        handed[static_cast<std::size_t>(t * 300 + i)] = b;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  threads.clear();
  // Each thread frees buffers another one allocated.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &handed] {
      for (int i = 0; i < 300; ++i)
        buffer_release(handed[static_cast<std::size_t>((t + 1) % 4 * 300 + i)]);
    });
  }
  for (std::thread& th : threads) th.join();
}

}  // namespace
}  // namespace vntcore
