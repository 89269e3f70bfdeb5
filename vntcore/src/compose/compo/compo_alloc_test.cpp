// Peak memory of the rig and plan readers on hostile descriptions: no count,
// however large, makes them hold much more than the description's own size.
//
// The counting allocator keeps the live byte count and its peak; each read is
// measured from the live count before it.
#include <gtest/gtest.h>

#include "compo/compo.hpp"
#include "compo/testing/compo_blob_testing.hpp"
#include "counting_alloc.hpp"

namespace vntcore::compo {
namespace {

using namespace testing;

// Peak bytes held above the level before `read` ran.
template <class F>
std::size_t peak_of(F&& read) {
  return vnttest::peak_bytes_in(read);
}

// What a reader may hold for a description of n bytes: a small multiple of
// n (its model is larger than the bytes it came from) and a fixed part.
std::size_t allowance(std::size_t n) { return 32 * n + 64 * 1024; }

std::size_t rig_peak(const std::vector<std::uint8_t>& blob) {
  return peak_of([&] { (void)compo_rig_read(blob); });
}

TEST(ReaderMemory, TheCounterSeesAllocations) {
  const std::size_t peak = peak_of([] {
    std::vector<std::uint8_t> v(100000);
    v[5] = 1;
  });
  EXPECT_GE(peak, 100000u);
}

TEST(ReaderMemory, HugeCountsInTheRigDescription) {
  const Blob full = build_rig_marked(full_rig_spec());
  for (const auto& [name, at] : full.marks) {
    for (bool cut : {false, true}) {
      std::vector<std::uint8_t> b = full.b;
      if (cut) b.resize(at + 4);
      poke_u32(b, at, 0xFFFFFFFFu);
      EXPECT_LE(rig_peak(b), allowance(b.size())) << name << (cut ? " cut" : "");
    }
  }
}

TEST(ReaderMemory, HugeCountsInAPlanDescription) {
  const Blob plan = build_plan_marked(full_plan_spec());
  for (const auto& [name, at] : plan.marks) {
    for (std::uint32_t v : {0xFFFFFFFFu, static_cast<std::uint32_t>(plan.size())}) {
      std::vector<std::uint8_t> b = plan.b;
      poke_u32(b, at, v);
      const std::size_t peak = peak_of([&] { (void)compo_plan_read(b); });
      EXPECT_LE(peak, allowance(b.size())) << name << " " << v;
    }
  }
}

TEST(ReaderMemory, CountsUpToTheBlobLength) {
  // Header counts equal to a large blob's length pass the header check and
  // reserve no more than the bytes can hold.
  std::vector<std::uint8_t> b(1 << 20, 0);
  poke_u32(b, 0, kRigMagic);
  poke_u32(b, 4, static_cast<std::uint32_t>(b.size()));
  poke_u32(b, 8, 0);
  EXPECT_LE(rig_peak(b), allowance(b.size()));
  poke_u32(b, 4, 0);
  poke_u32(b, 8, static_cast<std::uint32_t>(b.size()));
  EXPECT_LE(rig_peak(b), allowance(b.size()));
  // A plan count equal to the length of a description full of empty plans.
  Blob p;
  p.u32(kRigMagic).u32(0).u32(0).zeros(16);
  const std::size_t at = p.size();
  p.u32(0);
  while (p.size() < (1u << 20)) p.u32(0);
  poke_u32(p.b, at, static_cast<std::uint32_t>(p.size()));
  EXPECT_LE(rig_peak(p.b), allowance(p.size()));
}

TEST(ReaderMemory, DenseValidDescriptions) {
  // Fixtures of 4096 channels, each with its own response.
  RigSpec s;
  for (int f = 0; f < 4; ++f) {
    FixtureSpec fx;
    fx.channels.resize(4096);
    for (std::size_t i = 0; i < fx.channels.size(); ++i) {
      fx.channels[i].role = static_cast<std::uint8_t>(i % 27);
      fx.channels[i].role_flags = static_cast<std::uint8_t>(i & 1);
      fx.channels[i].output_low = static_cast<double>(i + 4096 * static_cast<std::size_t>(f));
    }
    fx.strobes.assign(200, StrobeSpec{});
    s.fixtures.push_back(fx);
  }
  const std::vector<std::uint8_t> rig = build_rig(s);
  ASSERT_TRUE(compo_rig_read(rig));
  EXPECT_LE(rig_peak(rig), allowance(rig.size()));

  // A plan of many branches with empty conditions and no mask words, and of
  // many conditions made of empty groups.
  PlanSpec p;
  p.footprint = 4096;
  p.k = 0;
  p.branches.resize(20000);
  PlanSpec::Control c;
  c.condition.assign(20000, {});
  p.controls = {c};
  const std::vector<std::uint8_t> plan = build_plan(p);
  ASSERT_TRUE(compo_plan_read(plan));
  const std::size_t peak = peak_of([&] { (void)compo_plan_read(plan); });
  EXPECT_LE(peak, allowance(plan.size()));
}

}  // namespace
}  // namespace vntcore::compo
