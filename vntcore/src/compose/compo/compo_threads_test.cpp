// Concurrent composes on one rig: the rig lock serialises them, so every
// call sees its own frame whole and gets the bytes a lone compose gives,
// whether it asks for the worker pool or not. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "compo/compo_frame.hpp"
#include "compo/testing/compo_shared_rig_testing.hpp"

namespace vntcore::compo {
namespace {

using namespace testing;

TEST(ComposeThreads, ConcurrentComposesOnOneRigAreSerialised) {
  const RigSpec spec = mixed_rig_spec(4);
  auto built = compo_rig_read(build_rig(spec));
  ASSERT_TRUE(built);
  ComposeRig& rig = *built.value();
  constexpr std::uint32_t kFrames = 4;
  std::vector<std::vector<std::uint8_t>> frames, want;
  for (std::uint32_t k = 0; k < kFrames; ++k) {
    frames.push_back(mixed_frame(spec.fixtures.size(), k));
    // Latched words keep memory from frame to frame: leave them to the serial tests.
    std::vector<std::uint8_t> out(rig.universe_count() * 512);
    ASSERT_TRUE(compose_locked(rig, frames.back(), out, std::nullopt, false));
    want.push_back(out);
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::uint8_t> out(rig.universe_count() * 512);
      for (int i = 0; i < 40; ++i) {
        const std::uint32_t k = static_cast<std::uint32_t>(t + i) % kFrames;
        const bool pool = (i + t) % 2 == 0;
        if (!compose_locked(rig, frames[k], out, std::nullopt, pool)) ++mismatches;
        // The latched words of universe 3 depend on the frame before; every
        // other byte depends on this frame alone.
        for (std::size_t b = 0; b < out.size(); ++b)
          if (b / 512 != rig.universe_index(3) && out[b] != want[k][b]) {
            ++mismatches;
            break;
          }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace vntcore::compo
