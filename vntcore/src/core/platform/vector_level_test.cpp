#include "platform/vector_level.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace vntcore::platform {
namespace {

// Restores the level in use when a test ends.
struct LevelGuard {
  ~LevelGuard() { exchange_vector_level(old); }
  VectorLevel old = vector_level();
};

TEST(VectorLevel, ReportsTheLevelChosen) {
  const VectorSupport& s = vector_support();
  // In the test report and the output, so that a run under an emulator or
  // on another machine shows which kernels it took.
  RecordProperty("vector_level", vector_level_name(vector_level()));
  RecordProperty("vector_level_best", vector_level_name(s.best));
  RecordProperty("sha_extensions", s.sha ? "yes" : "no");
  std::printf("vector level in use: %s (best %s, SHA extensions %s)\n",
              vector_level_name(vector_level()), vector_level_name(s.best), s.sha ? "yes" : "no");
  EXPECT_EQ(vector_level(), vector_level_best());
#if VNT_VECTOR_X86 && defined(__x86_64__)
  EXPECT_GE(s.best, VectorLevel::Sse2);  // part of the 64-bit baseline
#endif
}

TEST(VectorLevel, AnOverrideAboveTheProcessorsKeepsTheBest) {
  const LevelGuard guard;
  const VectorLevel best = vector_level_best();
  EXPECT_EQ(exchange_vector_level(VectorLevel::Avx512), best);
  EXPECT_EQ(vector_level(), best);
  EXPECT_EQ(exchange_vector_level(VectorLevel::Portable), best);
  EXPECT_EQ(vector_level(), VectorLevel::Portable);
  EXPECT_EQ(exchange_vector_level(VectorLevel::Avx2), VectorLevel::Portable);
  EXPECT_EQ(vector_level(), best < VectorLevel::Avx2 ? best : VectorLevel::Avx2);
}

struct Kernels {
  int id;
};
constexpr Kernels kP{0}, kS{1}, kW{3};

TEST(VectorLevel, AFamilyTakesTheNearestLevelItHasAndASubstitute) {
  const LevelGuard guard;
  VectorKernels<Kernels> family({&kP, &kS, nullptr, &kW});
  // A level without kernels of its own takes the nearest lower one's, and a
  // level above the processor's takes the processor's.
  const VectorLevel best = vector_level_best();
  const int own_or_lower[kVectorLevelCount] = {0, 1, 1, 3};
  for (std::size_t l = 0; l < kVectorLevelCount; ++l) {
    const auto level = static_cast<VectorLevel>(l);
    const VectorLevel runs = level < best ? level : best;
    EXPECT_EQ(family.of(level).id, own_or_lower[static_cast<std::size_t>(runs)])
        << vector_level_name(level);
  }
  EXPECT_TRUE(family.has(VectorLevel::Portable));
  EXPECT_FALSE(family.has(VectorLevel::Avx2));
  EXPECT_EQ(family.has(VectorLevel::Avx512), vector_level_best() == VectorLevel::Avx512);

  exchange_vector_level(VectorLevel::Portable);
  EXPECT_EQ(family.get().id, 0);
  exchange_vector_level(VectorLevel::Avx512);
  EXPECT_EQ(family.get().id, family.of(vector_level_best()).id);

  const Kernels counting{7};
  EXPECT_EQ(family.exchange_substitute(&counting), nullptr);
  EXPECT_EQ(family.get().id, 7);
  EXPECT_EQ(family.exchange_substitute(nullptr), &counting);
  EXPECT_EQ(family.get().id, family.of(vector_level()).id);
}

}  // namespace
}  // namespace vntcore::platform
