// Deterministic randomness of the effects: every value is a pure function of
// a 64-bit seed, names and numbers (FNV-1a 64 hashing finished by the
// SplitMix64 output function), so the same inputs give the same value on
// every call, thread and machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vntcore::fx_math {

inline constexpr std::uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001B3ULL;
inline constexpr std::uint64_t kGoldenIncrement = 0x9E3779B97F4A7C15ULL;
inline constexpr std::uint64_t kMixMultiplier1 = 0xBF58476D1CE4E5B9ULL;
inline constexpr std::uint64_t kMixMultiplier2 = 0x94D049BB133111EBULL;
inline constexpr std::uint64_t kRateJitterStream = 0x9112F2A03289F744ULL;

// The two xor-shift-multiply rounds and the final xor-shift of SplitMix64.
constexpr std::uint64_t fx_splitmix64_mix(std::uint64_t z) noexcept {
  z = (z ^ (z >> 30)) * kMixMultiplier1;
  z = (z ^ (z >> 27)) * kMixMultiplier2;
  return z ^ (z >> 31);
}

// FNV-1a 64 of bytes, started from `basis`.
constexpr std::uint64_t fx_fnv1a64(std::string_view bytes,
                                   std::uint64_t basis = kFnvOffsetBasis) noexcept {
  std::uint64_t h = basis;
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return h;
}

// SplitMix64 output of key + golden increment, as a multiple of 2^-53 in [0, 1).
constexpr double fx_unit_from_key(std::uint64_t key) noexcept {
  return static_cast<double>(fx_splitmix64_mix(key + kGoldenIncrement) >> 11) *
         (1.0 / 9007199254740992.0);
}

// The random source of generator programs: FNV-1a 64 of
// "fixture|parameter|bucket" started from seed ^ offset basis, finished by
// fx_unit_from_key. The strings are taken as raw bytes. Result in [0, 1).
double fx_random_unit(std::uint64_t seed, std::string_view fixture, std::string_view parameter,
                      std::int64_t bucket) noexcept;

// Smooth random offset of a named quantity over time t: one random value per
// whole unit of t, smoothstep-blended, in [-0.5 a, 0.5 a] with a the amount
// clamped to [0, 1]. 0 for a non-finite t or amount, a non-positive amount,
// or |floor(t)| above 2^53.
double fx_humanize_offset(double t, double amount, std::uint64_t seed,
                          std::string_view name) noexcept;

// A seeded order of count items blended with the natural order by amount:
// position[i] is the place of item i (0 first). Absent when count < 2, the
// amount is not finite, or the amount clamped to [0, 1] is not above 0.
std::optional<std::vector<std::uint64_t>> fx_random_order(std::int64_t count, double amount,
                                                          std::uint64_t seed);

// u mapped into the range of a and b with per-index jitter from the sine hash
// of index * 977 + 13, applied before and/or after the mapping; in [0, 1].
double fx_random_range_value(double u, std::int64_t index, double a, double b, double jitter_before,
                             double jitter_after) noexcept;

// State of the jittered wave kernel (values stored already sanitised).
struct FxWaveState {
  double rate = 0.0;          // cycles per unit of time, >= 0
  double phase_offset = 0.0;  // added to the phase
  double index_spread = 0.0;  // phase added per index step
  double jitter = 0.0;        // rate jitter amount, [0, 1]
  double smoothness = 0.0;    // step count control of the random-step wave, [0, 1]
  std::uint64_t seed = 0;
  double low = 0.0;            // output at wave value 0, [0, 1]
  double high = 0.0;           // output at wave value 1, [0, 1]
  std::uint8_t wave_type = 0;  // 0 sine, 1 triangle, 2 square, 3 saw, 4 random steps
  bool reverse = false;        // phase runs backwards
  bool mirror = false;         // phase folds back at one half
};

FxWaveState fx_wave_state_init(std::uint8_t wave_type, double rate, double phase_offset,
                               double index_spread, bool reverse, bool mirror, double jitter,
                               double smoothness, std::uint64_t seed, double low,
                               double high) noexcept;

// The wave of a state at a time for a member index, in [0, 1].
double fx_wave_state_sample(const FxWaveState& state, double time, std::int64_t index) noexcept;

}  // namespace vntcore::fx_math
