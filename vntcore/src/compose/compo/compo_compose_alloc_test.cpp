// Composing allocates nothing per frame once the first frames have sized the
// rig's index tables and work areas: serial, on the worker pool, and through
// the plain C front. The global allocator is replaced by one that counts.
#include <gtest/gtest.h>

#include <vector>

#include "compo/compo_frame.hpp"
#include "compo/testing/compo_plan_rig_testing.hpp"
#include "compo/testing/compo_shared_rig_testing.hpp"
#include "vntcore/compo.h"

#include "counting_alloc.hpp"

namespace vntcore::compo {
namespace {

using namespace testing;

struct MixedFrames {
  RigSpec spec = mixed_rig_spec();
  std::vector<std::vector<std::uint8_t>> frames;
  MixedFrames() {
    for (std::uint32_t k = 0; k < 4; ++k) frames.push_back(mixed_frame(spec.fixtures.size(), k));
  }
  // The rig of conditional plans and its frames.
  explicit MixedFrames(bool) : spec(plan_rig_spec()) {
    for (std::uint32_t k = 0; k < 6; ++k) frames.push_back(plan_frame(spec.fixtures.size(), k));
  }
};

// Allocations made by `frames` composes after `warm` composes.
template <class Compose>
std::size_t allocations_after_warmup(const MixedFrames& s, Compose&& compose, int warm,
                                     int frames) {
  for (int i = 0; i < warm; ++i) compose(s.frames[static_cast<std::size_t>(i) % s.frames.size()]);
  const std::size_t before = vnttest::allocation_count();
  for (int i = 0; i < frames; ++i) compose(s.frames[static_cast<std::size_t>(i) % s.frames.size()]);
  return vnttest::allocation_count() - before;
}

std::size_t steady_allocations(const MixedFrames& s, bool parallel, int frames) {
  auto built = compo_rig_read(build_rig(s.spec));
  EXPECT_TRUE(built);
  ComposeRig& rig = *built.value();
  std::vector<std::uint8_t> out(rig.universe_count() * 512);
  bool ok = true;
  auto compose = [&](const std::vector<std::uint8_t>& f) {
    ok = compose_locked(rig, f, out, std::nullopt, parallel).ok() && ok;
  };
  const std::size_t n = allocations_after_warmup(s, compose, 4, frames);
  EXPECT_TRUE(ok);
  return n;
}

TEST(ComposeAlloc, SerialSteadyStateAllocatesNothing) {
  MixedFrames s;
  EXPECT_EQ(steady_allocations(s, false, 40), 0u);
}

TEST(ComposeAlloc, ParallelSteadyStateAllocatesNothing) {
  MixedFrames s;
  EXPECT_EQ(steady_allocations(s, true, 40), 0u);
}

TEST(ComposeAlloc, ConditionalPlansAllocateNothing) {
  MixedFrames s(true);
  EXPECT_EQ(steady_allocations(s, false, 60), 0u);
}

TEST(ComposeAlloc, CFrontWithExtraBufferAllocatesNothing) {
  MixedFrames s;
  const std::vector<std::uint8_t> blob = build_rig(s.spec);
  VntcoreCompo* h = vntcore_compo_new(blob.data(), blob.size());
  ASSERT_NE(h, nullptr);
  std::vector<std::uint8_t> out(vntcore_compo_universes(h, nullptr) * 512);
  std::vector<std::uint8_t> extra(512);
  std::uint32_t status = 0;
  auto compose = [&](const std::vector<std::uint8_t>& f) {
    status |= vntcore_compo_compose(h, f.data(), f.size(), out.data(), out.size(), extra.data());
  };
  EXPECT_EQ(allocations_after_warmup(s, compose, 4, 40), 0u);
  EXPECT_EQ(status, 0u);
  vntcore_compo_free(h);
}

}  // namespace
}  // namespace vntcore::compo
