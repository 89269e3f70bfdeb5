// The struct-of-arrays effect engine: fixtures, effects, masters and stomp
// masks described by the host in plain records, and the per-frame tick that
// evaluates every running effect for every fixture it covers. Each attribute
// lives in its own contiguous column so the tick walks memory in order and
// can cut the fixture range into chunks for the worker pool.
//
// The host reaches an engine only through the vnt_fx_soa_ exports of
// vntcore/fx_soa.h; this header is the engine behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "error/error.hpp"
#include "fx_soa/fx_soa_lut.hpp"
#include "fx_soa/fx_soa_matricks.hpp"
#include "vntcore/fx_soa.h"

namespace vntcore::fx_soa {

inline constexpr std::uint32_t kMaxFixtures = 65536;
inline constexpr std::uint16_t kMaxValues = 32;
inline constexpr std::uint32_t kMaxEffects = 1024;
inline constexpr std::size_t kActiveRoom = 64;
// The tick goes parallel from this many fixtures, whatever the effects
// family's threshold is.
inline constexpr std::size_t kParallelFixtures = 128;
inline constexpr std::size_t kMinChunk = 64;
inline constexpr std::size_t kMaxChunk = 256;

// The running clock of an effect.
struct FxSoaClock {
  std::uint64_t cycles = 0;
  double phase = 0.0;  // in [0, 1)
  double compensation = 0.0;
  double beat = 0.0;  // modulo 256
  double elapsed = 0.0;
  double since_release = 0.0;
  bool released = false;
};

struct FxSoaSlot {
  FxSoaEffect record{};
  FxSoaSlotMapping mapping;
  FxSoaClock clock;
};

// What an effect's evaluation needs that does not depend on the fixture,
// worked out once per tick.
struct FxSoaEffectConstants {
  FxSoaLab lab_a, lab_b;     // Oklab of the two colours
  float lin_a[3], lin_b[3];  // the two colours gamma-decoded
  float mired_a, mired_b;    // mired of the two sanitised temperatures
  float duty_gate;           // duty clamped to [0.02, 0.98]
  float share;               // share of fixtures drawn, duty in [0.05, 1]
  float attack, sustain, decay;
};

// One effect that contributes to the current tick.
struct FxSoaActive {
  FxSoaEffect record;
  std::uint64_t slot;
  std::uint64_t cycles;
  float phase;
  float beat;
  float envelope;
  float size;
  FxSoaEffectConstants k;
};

// Which path the fixture work takes; Auto follows the fixed threshold.
enum class FxSoaTickPath { Auto, Serial, Parallel };

class FxSoaEngine {
 public:
  // Range when the fixture count is not in 1..65536 or the values per
  // fixture not in 1..32.
  static Result<std::unique_ptr<FxSoaEngine>> create(std::uint32_t fixtures, std::uint16_t values);

  // Replaces the effect table (Range above 1024 records); clocks carry over
  // by effect id.
  Result<void> set_effects(std::span<const FxSoaEffect> effects);
  // Replaces the fixture table (Range unless 1..65536 records) and, when
  // given, the base values (Length unless records x values of them).
  Result<void> set_fixtures(std::span<const FxSoaFixture> fixtures, const float* base,
                            std::uint64_t base_count);
  // Length unless exactly fixtures x values.
  Result<void> set_base_values(std::span<const float> values);
  void set_masters(const FxSoaMasters& masters);
  // Range for a fixture past the table.
  Result<void> set_stomp(std::uint32_t fixture, std::uint8_t mask);
  // Length unless one mask per fixture.
  Result<void> set_stomp_all(std::span<const std::uint8_t> masks);
  // Range when no slot has the id.
  Result<void> set_effect_live_size(std::uint32_t effect_id, float size);
  Result<void> release_effect(std::uint32_t effect_id);

  // One frame: advances the clocks by dt seconds and writes fixtures x values
  // entries of `out` (Length, with nothing changed, when out is shorter).
  Result<void> tick(double dt, std::span<float> out, FxSoaTickPath path = FxSoaTickPath::Auto);

  std::size_t fixture_count() const noexcept { return n_; }
  std::size_t values_per_fixture() const noexcept { return v_; }
  const std::vector<FxSoaSlot>& slots() const noexcept { return slots_; }
  const FxSoaMasters& masters() const noexcept { return masters_; }
  const FxSoaFixtureColumns& fixtures() const noexcept { return fixtures_; }
  std::span<const float> base_values() const noexcept { return base_; }
  std::span<const std::uint8_t> stomp_masks() const noexcept { return stomp_; }
  std::size_t active_capacity() const noexcept { return active_.capacity(); }
  // The effects the last tick evaluated, and the parameter table.
  std::span<const FxSoaActive> active() const noexcept { return active_; }
  const std::vector<std::uint8_t>& parameter_families() const noexcept { return family_; }
  const std::vector<float>& parameter_min() const noexcept { return min_; }
  const std::vector<float>& parameter_max() const noexcept { return max_; }

  // What the kernel of one tick works with (exposed for the tick's parts).
  struct TickContext;

 private:
  FxSoaEngine() = default;
  // Evaluates the active effects for fixtures f0 .. f0 + count - 1 and runs
  // their output stage; serves the whole range and each chunk alike.
  void fx_soa_kernel(const TickContext& ctx, std::size_t f0, std::size_t count, float* out);
  // Runs the kernel once per chunk of `chunk` fixtures on the worker pool.
  void fx_soa_parallel_chunks(const TickContext& ctx, std::size_t chunk, float* out);

  std::size_t n_ = 0;
  std::size_t v_ = 0;
  const FxSoaTables* tables_ = nullptr;
  FxSoaFixtureColumns fixtures_;
  // The parameter table, one entry per value index.
  std::vector<std::uint8_t> family_;
  std::vector<float> min_, max_;
  std::vector<std::uint8_t> snap_;
  // min_ and max_ repeated kOutputRows times, for the output stage.
  static constexpr std::size_t kOutputRows = 64;
  std::vector<float> lo_rows_, hi_rows_;
  std::vector<FxSoaSlot> slots_;
  std::vector<FxSoaActive> active_;
  // Value columns, n x v entries; the working values of a tick live in the
  // caller's output.
  std::vector<float> base_, state_;
  // Whether a tick has run since the fixture table was set: every tick
  // outputs every value, so they all have a state to smooth from.
  bool has_output_ = false;
  // Per-fixture columns.
  std::vector<std::uint8_t> stomp_;
  std::vector<float> flash_timer_, flash_prev_;
  std::vector<std::uint8_t> flash_latch_;
  FxSoaMasters masters_{};
  std::vector<std::uint32_t> scratch_;
};

// The tick of `engine` (see FxSoaEngine::tick), as the export calls it.
Result<void> fx_soa_tick_run(FxSoaEngine& engine, double dt, std::span<float> out);

// Combines one contribution x of weight w into the working value v of a
// parameter of family `family` and range [lo, hi]; returns the new value.
float fx_soa_apply(float v, std::uint8_t family, float lo, float hi, std::uint8_t stomp,
                   bool override_effect, bool relative, std::uint8_t blend, float x,
                   float w) noexcept;

// The fade easing of an effect's envelope at u (sanitised: at or below 0 or
// not finite gives 0, at or above 1 gives 1).
float fx_soa_ease(const FxSoaTables& t, std::uint8_t easing, float u) noexcept;

}  // namespace vntcore::fx_soa
