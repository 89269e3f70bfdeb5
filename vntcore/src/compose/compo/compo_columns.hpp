// What every step of one compose shares: the read-only view of the frame
// (ComposeColumns), the per-thread work areas (ComposeScratch) and the
// resolved values of one fixture (FixtureValues).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "compo/compo.hpp"
#include "compo/compo_frame_layout.hpp"

namespace vntcore::compo {

inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;

struct ComposeColumns {
  std::span<const std::uint8_t> states;
  std::array<std::span<const std::uint8_t>, kFrameSections> sections{};
  const std::vector<std::vector<std::uint32_t>>* tables = nullptr;  // 18 x F
  std::span<const std::uint32_t> universe_table;                    // 3 x (U + 1)
  double master = 0.0;
  std::uint32_t flags = 0;
  std::array<bool, kFixtureSections> present{};

  bool direct() const { return (flags & kFrameDirectValues) != 0; }
  // Whether state bits 0x08 and 0x10 release slots 28 and 29.
  bool releases_pair_slots() const {
    return (flags & kFramePairSlotsMask) == kFramePairSlotsReleased;
  }
  // Offset in section j of the record of `fixture` (after its index), or kNoRecord.
  std::uint32_t record(std::size_t j, std::uint32_t fixture) const {
    if (!present[j]) return kNoRecord;
    return (*tables)[j][fixture];
  }
  // The records of the frame at an offset from the index tables.
  SparseRecord sparse(std::size_t j, std::uint32_t at) const { return {sections[j], at}; }
  WordRecord words(std::size_t j, std::uint32_t at) const { return {sections[j], at}; }
};

// The presence (or role block) bit of a slot.
constexpr std::uint32_t slot_bit(unsigned slot) { return 1u << slot; }

// The resolved values of one fixture for one frame; slots are indexed by
// LayoutRole.
struct FixtureValues {
  std::array<double, kSlotCount> slots{};
  std::uint32_t present = 0;  // bit i: slot i given
  std::uint32_t carried = 0;
  std::uint32_t block = 0;  // role block mask

  bool has(unsigned i) const { return (present >> i & 1u) != 0; }
  void set(unsigned i, double v) {
    slots[i] = v;
    present |= 1u << i;
  }
  void clear(unsigned i) {
    slots[i] = 0.0;
    present &= ~(1u << i);
  }
};

// Borrows a scratch for one work group (or the extra-buffer and universe
// passes); a nested borrow is an internal fault.
class ScratchBorrow {
 public:
  explicit ScratchBorrow(ComposeScratch& s);
  ~ScratchBorrow() { s_.borrowed = false; }
  ScratchBorrow(const ScratchBorrow&) = delete;
  ScratchBorrow& operator=(const ScratchBorrow&) = delete;
  ComposeScratch& get() { return s_; }

 private:
  ComposeScratch& s_;
};

// Numeric helpers shared by the compose steps.
inline double clamp01(double x) {
  if (!(x >= 0.0)) return 0.0;  // NaN and negatives
  return x > 1.0 ? 1.0 : x;
}
// std::round (half away from zero) computed inline: a build for plain x86-64
// would otherwise call the library for every channel value. Exact for every
// double: the fraction a - trunc(a) of a value below 2^52 is representable.
inline double round_half_away(double v) {
  const double a = std::fabs(v);
  if (!(a < 4503599627370496.0)) return v;  // already whole, infinite or NaN
  const double t = static_cast<double>(static_cast<std::int64_t>(a));
  return std::copysign(a - t >= 0.5 ? t + 1.0 : t, v);
}
// Rounds half away from zero and clamps to 0..hi; NaN gives 0.
inline std::uint32_t round_clamp(double v, double hi) {
  if (!(v >= 0.5)) return 0;  // NaN, negatives and everything that rounds to 0
  const double r = round_half_away(v);
  if (r >= hi) return static_cast<std::uint32_t>(hi);
  return static_cast<std::uint32_t>(r);
}

}  // namespace vntcore::compo
