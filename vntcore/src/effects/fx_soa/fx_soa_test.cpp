// The engine's records, creation, table updates and the checks of its plain
// C interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "ffi_guard/guard.hpp"
#include "fx_soa/testing/fx_soa_testing.hpp"

namespace vntcore::fx_soa {
namespace {

using testing::default_masters;
using testing::Engine;
using testing::make_effect;

// NaN compares unequal to everything, itself included, so the tests below check the replacement
// value that gets stored, or compare raw bytes, rather than comparing against kNaN.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Callers fill these records through the plain C interface, so a moved field would be read from
// the wrong bytes without any error. The effect's 192 bytes are 128 of its own followed by the 64
// of its mapping.
TEST(FxSoaRecords, ExactLayouts) {
  EXPECT_EQ(sizeof(FxSoaEffect), 192u);
  EXPECT_EQ(sizeof(FxSoaFixture), 20u);
  EXPECT_EQ(sizeof(FxSoaMasters), 52u);
  EXPECT_EQ(sizeof(FxSoaMapping), 64u);
  EXPECT_EQ(alignof(FxSoaEffect), 8u);
  EXPECT_EQ(alignof(FxSoaFixture), 4u);
  EXPECT_EQ(alignof(FxSoaMasters), 4u);
  // The name goes into the failure message, since two unequal offsets alone would not tell which
  // field moved. Mapping fields are given from the start of the effect: its base of 128 plus their
  // own offset, so repeat sits at 128 and shuffle_seed at 184.
  struct Field {
    std::size_t got, want;
    const char* name;
  } fields[] = {
      {offsetof(FxSoaEffect, effect_id), 0, "effect_id"},
      {offsetof(FxSoaEffect, order), 4, "order"},
      {offsetof(FxSoaEffect, first_fixture), 8, "first_fixture"},
      {offsetof(FxSoaEffect, end_fixture), 12, "end_fixture"},
      {offsetof(FxSoaEffect, target), 16, "target"},
      {offsetof(FxSoaEffect, flags), 18, "flags"},
      {offsetof(FxSoaEffect, kind), 20, "kind"},
      {offsetof(FxSoaEffect, shape), 21, "shape"},
      {offsetof(FxSoaEffect, blend), 22, "blend"},
      {offsetof(FxSoaEffect, priority), 23, "priority"},
      {offsetof(FxSoaEffect, relative), 24, "relative"},
      {offsetof(FxSoaEffect, speed_group), 25, "speed_group"},
      {offsetof(FxSoaEffect, size_group), 26, "size_group"},
      {offsetof(FxSoaEffect, easing), 27, "easing"},
      {offsetof(FxSoaEffect, color_mode), 28, "color_mode"},
      {offsetof(FxSoaEffect, figure), 29, "figure"},
      {offsetof(FxSoaEffect, period), 32, "period"},
      {offsetof(FxSoaEffect, level), 36, "level"},
      {offsetof(FxSoaEffect, size), 40, "size"},
      {offsetof(FxSoaEffect, speed), 44, "speed"},
      {offsetof(FxSoaEffect, low), 48, "low"},
      {offsetof(FxSoaEffect, high), 52, "high"},
      {offsetof(FxSoaEffect, duty), 56, "duty"},
      {offsetof(FxSoaEffect, fade_in), 60, "fade_in"},
      {offsetof(FxSoaEffect, fade_out), 64, "fade_out"},
      {offsetof(FxSoaEffect, color_a), 68, "color_a"},
      {offsetof(FxSoaEffect, color_b), 80, "color_b"},
      {offsetof(FxSoaEffect, kelvin_a), 92, "kelvin_a"},
      {offsetof(FxSoaEffect, kelvin_b), 96, "kelvin_b"},
      {offsetof(FxSoaEffect, pan_amplitude), 100, "pan_amplitude"},
      {offsetof(FxSoaEffect, tilt_amplitude), 104, "tilt_amplitude"},
      {offsetof(FxSoaEffect, attack), 108, "attack"},
      {offsetof(FxSoaEffect, decay), 112, "decay"},
      {offsetof(FxSoaEffect, seed), 120, "seed"},
      {offsetof(FxSoaEffect, mapping), 128, "mapping"},
      {128 + offsetof(FxSoaMapping, repeat), 128, "repeat"},
      {128 + offsetof(FxSoaMapping, block), 132, "block"},
      {128 + offsetof(FxSoaMapping, wings), 136, "wings"},
      {128 + offsetof(FxSoaMapping, step), 140, "step"},
      {128 + offsetof(FxSoaMapping, step_index), 144, "step_index"},
      {128 + offsetof(FxSoaMapping, step_mode), 148, "step_mode"},
      {128 + offsetof(FxSoaMapping, invert), 149, "invert"},
      {128 + offsetof(FxSoaMapping, mirror), 150, "mirror"},
      {128 + offsetof(FxSoaMapping, spatial), 151, "spatial"},
      {128 + offsetof(FxSoaMapping, order_mode), 152, "order_mode"},
      {128 + offsetof(FxSoaMapping, phase_start), 156, "phase_start"},
      {128 + offsetof(FxSoaMapping, phase_end), 160, "phase_end"},
      {128 + offsetof(FxSoaMapping, cell_spread), 164, "cell_spread"},
      {128 + offsetof(FxSoaMapping, direction), 168, "direction"},
      {128 + offsetof(FxSoaMapping, centre_x), 172, "centre_x"},
      {128 + offsetof(FxSoaMapping, centre_y), 176, "centre_y"},
      {128 + offsetof(FxSoaMapping, centre_z), 180, "centre_z"},
      {128 + offsetof(FxSoaMapping, shuffle_seed), 184, "shuffle_seed"},
      {offsetof(FxSoaFixture, x), 0, "x"},
      {offsetof(FxSoaFixture, y), 4, "y"},
      {offsetof(FxSoaFixture, z), 8, "z"},
      {offsetof(FxSoaFixture, cell), 12, "cell"},
      {offsetof(FxSoaFixture, pixel), 16, "pixel"},
      {offsetof(FxSoaFixture, pixels), 18, "pixels"},
      {offsetof(FxSoaMasters, size_master_1), 16, "size_master_1"},
      {offsetof(FxSoaMasters, speed_master), 32, "speed_master"},
      {offsetof(FxSoaMasters, tempo), 40, "tempo"},
      {offsetof(FxSoaMasters, smoothing_time), 48, "smoothing_time"},
  };
  // EXPECT rather than ASSERT lets the loop run on, so one run reports the whole set of shifted
  // fields.
  for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
}

// The cases sit on both sides of the bounds: 1 to 65536 fixtures and 1 to 32 values per fixture.
// The largest engine, 65536 x 32, must really be created.
TEST(FxSoaCreate, Limits) {
  // Read first and compared at the end, because the count may already be above zero when this test
  // starts.
  const std::uint64_t faults = ffi_guard::fault_count();
  struct Case {
    std::uint32_t n;
    std::uint16_t v;
    bool made;
  } cases[] = {{0, 4, false},   {65537, 4, false}, {10, 0, false},
               {10, 33, false}, {65536, 32, true}, {1, 1, true}};
  for (const Case& c : cases) {
    ::FxSoaEngine* h = vnt_fx_soa_create(c.n, c.v);
    EXPECT_EQ(h != nullptr, c.made) << c.n << "x" << c.v;
    if (h != nullptr) {
      // The other calls refuse a handle that is not a multiple of 8, so a created one must meet
      // that or it would be unusable.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) % 8, 0u);
    }
    // For the refused sizes this passes null, which destroy has to accept.
    vnt_fx_soa_destroy(h);
  }
  EXPECT_EQ(ffi_guard::fault_count(), faults);  // refusals record nothing
  vnt_fx_soa_destroy(nullptr);
}

// With no effects set, a tick puts out the base values, so this reads the creation defaults
// through the output. They are 0 except at value index 4, which starts at 5600 and exists only
// from five values per fixture up.
TEST(FxSoaCreate, InitialStateAndDefaults) {
  Engine four(3, 4);
  ASSERT_EQ(four.tick(0.1), 0u);
  for (float v : four.out()) EXPECT_EQ(v, 0.0f);
  Engine five(3, 5);
  ASSERT_EQ(five.tick(0.1), 0u);
  for (std::size_t f = 0; f < 3; ++f) {
    EXPECT_EQ(five.at(f, 4), 5600.0f);
    EXPECT_EQ(five.at(f, 0), 0.0f);
  }
  const FxSoaFixtureColumns& fx = five.inner().fixtures();
  // Fixtures start evenly spread over x from 0 to 1, as i / (N - 1): 0, 1/2 and 1 for three of
  // them.
  EXPECT_EQ(fx.x[0], 0.0f);
  EXPECT_EQ(fx.x[1], 0.5f);
  EXPECT_EQ(fx.x[2], 1.0f);
  EXPECT_EQ(fx.cell[2], 2u);
  EXPECT_EQ(fx.pixels[1], 1u);
  Engine one(1, 1);
  // A lone fixture would make that spread 0 / 0, so its position has to come out as 0 and not NaN.
  EXPECT_EQ(one.inner().fixtures().x[0], 0.0f);
  const FxSoaMasters& m = five.inner().masters();
  EXPECT_EQ(m.speed_master_3, 1.0f);
  EXPECT_EQ(m.size_master, 1.0f);
  EXPECT_EQ(m.tempo, 120.0f);
  EXPECT_EQ(m.flash_rate_limit, 0.0f);
  EXPECT_EQ(m.smoothing_time, 0.0f);
  // Room for active effects is there before a table is set; the next test checks that it also
  // covers a full table.
  EXPECT_GE(five.inner().active_capacity(), kActiveRoom);
}

TEST(FxSoaEffects, TableLimitsAndEmpty) {
  Engine e(4, 1);
  std::vector<FxSoaEffect> one = {make_effect(7)};
  ASSERT_EQ(e.effects(one), 0u);
  // One record over the limit of 1024. The refusal must leave the earlier table, the single effect
  // 7, in place.
  std::vector<FxSoaEffect> many(1025, make_effect(1));
  EXPECT_EQ(e.effects(many), 1u);
  // ASSERT, because the next line reads slot 0 and would run past the end of an empty table.
  ASSERT_EQ(e.inner().slots().size(), 1u);
  EXPECT_EQ(e.inner().slots()[0].record.effect_id, 7u);
  // The 1024 records share id 1 and still take 1024 slots: duplicates are neither merged nor
  // refused.
  many.resize(1024);
  EXPECT_EQ(e.effects(many), 0u);
  EXPECT_EQ(e.inner().slots().size(), 1024u);
  EXPECT_GE(e.inner().active_capacity(), 1024u);
  // Null with a count of 0 is accepted and clears the table.
  EXPECT_EQ(vnt_fx_soa_set_effects(e.h(), nullptr, 0), 0u);
  EXPECT_TRUE(e.inner().slots().empty());
  // Null or misaligned records with a count are refused.
  EXPECT_EQ(vnt_fx_soa_set_effects(e.h(), nullptr, 1), 1u);
  // The 8 spare bytes keep a whole record inside the buffer at raw + 4, so alignment alone is what
  // gets the call refused.
  alignas(8) unsigned char raw[sizeof(FxSoaEffect) + 8] = {};
  EXPECT_EQ(vnt_fx_soa_set_effects(e.h(), reinterpret_cast<const FxSoaEffect*>(raw + 4), 1), 1u);
  EXPECT_TRUE(e.inner().slots().empty());
}

// Out-of-range settings must survive in the stored record: a NaN level, odd flag bits and the
// reserved bytes stay as given, so code that reads a record has to cope with such values itself.
TEST(FxSoaEffects, RecordsAreCopiedByteForByte) {
  Engine e(4, 1);
  FxSoaEffect r = make_effect(3);
  r.reserved0[1] = 0xAB;
  r.reserved1[2] = 0xCD;
  r.level = kNaN;
  r.flags = 0xFF01;
  std::vector<FxSoaEffect> t = {r};
  ASSERT_EQ(e.effects(t), 0u);
  // Compared as bytes, since a float comparison would fail on the NaN level even when the copy is
  // exact.
  EXPECT_EQ(std::memcmp(&e.inner().slots()[0].record, &r, sizeof r), 0);
}

TEST(FxSoaEffects, ClockCarriesOverById) {
  Engine e(4, 1);
  FxSoaEffect a = make_effect(1), b = make_effect(2);
  // A different period gives the two effects different clocks, so carrying a clock to the wrong
  // slot would show.
  b.period = 4.0f;
  std::vector<FxSoaEffect> table = {a, b};
  ASSERT_EQ(e.effects(table), 0u);
  e.tick(0.25);
  e.tick(1.0);
  // Released between ticks, so since_release counts just the 0.5 that follows, while the effect's
  // other times cover the full 1.75.
  ASSERT_EQ(vnt_fx_soa_release_effect(e.h(), 2), 0u);
  e.tick(0.5);
  // Copies, not references: the new table changes the slots, and the old state must stay at hand
  // for comparison. After 0.25 + 1.0 + 0.5 = 1.75, effect 1 stands at one full cycle and phase
  // 0.75.
  const FxSoaClock before1 = e.clock(0), before2 = e.clock(1);
  EXPECT_EQ(before1.cycles, 1u);
  EXPECT_DOUBLE_EQ(before1.phase, 0.75);
  ASSERT_EQ(e.effects(table), 0u);
  for (std::size_t s = 0; s < 2; ++s) {
    const FxSoaClock& c = e.clock(s);
    const FxSoaClock& want = s == 0 ? before1 : before2;
    // Exact equality is meant: a clock is carried over as it is, and working it out again could
    // differ in the last bits.
    EXPECT_EQ(c.cycles, want.cycles);
    EXPECT_EQ(c.phase, want.phase);
    EXPECT_EQ(c.beat, want.beat);
    EXPECT_EQ(c.elapsed, want.elapsed);
    EXPECT_EQ(c.since_release, want.since_release);
    EXPECT_EQ(c.released, want.released);
  }
  EXPECT_TRUE(e.clock(1).released);
  EXPECT_DOUBLE_EQ(e.clock(1).since_release, 0.5);
  // A table without id 2 forgets it; a later record with the id starts afresh.
  std::vector<FxSoaEffect> only_a = {a};
  ASSERT_EQ(e.effects(only_a), 0u);
  ASSERT_EQ(e.effects(table), 0u);
  // Effect 1 was in both tables and keeps its completed cycle, while effect 2 missed one and lost
  // both its elapsed time and its release.
  EXPECT_EQ(e.clock(0).cycles, 1u);
  EXPECT_EQ(e.clock(1).elapsed, 0.0);
  EXPECT_FALSE(e.clock(1).released);
  // Two records with one id both continue the same clock.
  std::vector<FxSoaEffect> twice = {a, a};
  ASSERT_EQ(e.effects(twice), 0u);
  EXPECT_EQ(e.clock(0).phase, e.clock(1).phase);
  EXPECT_EQ(e.clock(1).cycles, 1u);
}

TEST(FxSoaEffects, ReleaseIsOneWay) {
  Engine e(2, 1);
  FxSoaEffect a = make_effect(5);
  // Longer than the tick of 0.5 below, so the second release arrives while the fade is still under
  // way.
  a.fade_out = 2.0f;
  std::vector<FxSoaEffect> table = {a};
  EXPECT_EQ(vnt_fx_soa_release_effect(e.h(), 5), 1u);  // empty table
  ASSERT_EQ(e.effects(table), 0u);
  EXPECT_EQ(vnt_fx_soa_release_effect(e.h(), 6), 1u);
  EXPECT_EQ(vnt_fx_soa_release_effect(e.h(), 5), 0u);
  e.tick(0.5);
  EXPECT_EQ(vnt_fx_soa_release_effect(e.h(), 5), 0u);  // does not restart the fade
  // A restarted fade would read 0 here. Releasing again still reports success, because the id is
  // in the table.
  EXPECT_DOUBLE_EQ(e.clock(0).since_release, 0.5);
  // A record without the released bit keeps the effect released.
  ASSERT_EQ(e.effects(table), 0u);
  EXPECT_TRUE(e.clock(0).released);
  // A record with the released bit enters released.
  FxSoaEffect fresh = make_effect(9);
  fresh.flags |= VNT_FX_SOA_RELEASED;
  std::vector<FxSoaEffect> t2 = {fresh};
  ASSERT_EQ(e.effects(t2), 0u);
  EXPECT_TRUE(e.clock(0).released);
  // Entering released starts the fade at 0; time counts from the next tick.
  EXPECT_EQ(e.clock(0).since_release, 0.0);
  // Ids compare as 32-bit patterns.
  FxSoaEffect neg = make_effect(0xFFFFFFFFu);
  std::vector<FxSoaEffect> t3 = {neg};
  ASSERT_EQ(e.effects(t3), 0u);
  // The id -1 has the same 32 bits as 0xFFFFFFFF in the record, so callers with signed ids still
  // reach the effect.
  EXPECT_EQ(vnt_fx_soa_release_effect(e.h(), -1), 0u);
  EXPECT_EQ(vnt_fx_soa_set_effect_live_size(e.h(), -1, 0.5f), 0u);
}

// Slots sort by priority, then order, then id. Id 2 leads with priority 0; 10, 20 and 30 share
// priority 1 and fall back to id; 5 also counts as priority 1 but its order of 1 puts it behind
// them; 1 comes last through priority 4 despite the lowest id.
TEST(FxSoaEffects, SlotOrder) {
  Engine e(2, 1);
  FxSoaEffect a = make_effect(30), b = make_effect(10), c = make_effect(20), d = make_effect(5),
              o = make_effect(1), p = make_effect(2);
  a.priority = b.priority = c.priority = 1;
  d.priority = 7;  // sorts as 1
  d.order = 1;
  o.priority = 4;  // override, last
  p.priority = 0;
  std::vector<FxSoaEffect> table = {a, b, o, c, d, p};
  ASSERT_EQ(e.effects(table), 0u);
  std::vector<std::uint32_t> ids;
  for (const FxSoaSlot& s : e.inner().slots()) ids.push_back(s.record.effect_id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 10, 20, 30, 5, 1}));
}

TEST(FxSoaEffects, LiveSize) {
  Engine e(2, 1);
  EXPECT_EQ(vnt_fx_soa_set_effect_live_size(e.h(), 1, 0.5f), 1u);
  std::vector<FxSoaEffect> table = {make_effect(1), make_effect(2)};
  ASSERT_EQ(e.effects(table), 0u);
  EXPECT_EQ(vnt_fx_soa_set_effect_live_size(e.h(), 3, 0.5f), 1u);
  // Negative and non-finite sizes are stored as 1. Negative zero is not below zero and passes
  // unchanged, and 7 shows that sizes above 1 are not clamped to it.
  struct Case {
    float in, stored;
  } cases[] = {{0.5f, 0.5f}, {-2.0f, 1.0f},  {kInf, 1.0f},
               {kNaN, 1.0f}, {-0.0f, -0.0f}, {7.0f, 7.0f}};
  for (const Case& c : cases) {
    ASSERT_EQ(vnt_fx_soa_set_effect_live_size(e.h(), 2, c.in), 0u);
    const float got = e.inner().slots()[1].record.size;
    EXPECT_EQ(got, c.stored) << c.in;
    // -0.0f == 0.0f holds, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(got), std::signbit(c.stored)) << c.in;
  }
  // The changes went to id 2 in slot 1; its neighbour must keep its size.
  EXPECT_EQ(e.inner().slots()[0].record.size, 1.0f);
  // The next table takes the size from the record again.
  ASSERT_EQ(e.effects(table), 0u);
  // The last case left 7 in the slot, so reading 1 proves that the live size does not outlast a
  // table update, unlike the clock.
  EXPECT_EQ(e.inner().slots()[1].record.size, 1.0f);
}

// Unusable masters are replaced one by one and the call still succeeds: speed masters fall back to
// 1, tempo to 120, the flash limit and the smoothing time to 0. Zero is a valid master and is
// kept.
TEST(FxSoaMasters, StoredValues) {
  Engine e(1, 1);
  FxSoaMasters m = default_masters();
  m.speed_master_1 = -1.0f;
  m.speed_master_2 = kNaN;
  m.speed_master_3 = kInf;
  m.speed_master_4 = -0.0f;
  m.size_master_1 = 2.5f;
  m.size_master = 0.0f;
  m.tempo = 0.5f;
  m.flash_rate_limit = -3.0f;
  m.smoothing_time = kNaN;
  ASSERT_EQ(vnt_fx_soa_set_masters(e.h(), &m), 0u);
  const FxSoaMasters& s = e.inner().masters();
  EXPECT_EQ(s.speed_master_1, 1.0f);
  EXPECT_EQ(s.speed_master_2, 1.0f);
  EXPECT_EQ(s.speed_master_3, 1.0f);
  EXPECT_EQ(s.speed_master_4, 0.0f);
  EXPECT_TRUE(std::signbit(s.speed_master_4));
  EXPECT_EQ(s.size_master_1, 2.5f);
  EXPECT_EQ(s.size_master, 0.0f);
  EXPECT_EQ(s.tempo, 120.0f);
  EXPECT_EQ(s.flash_rate_limit, 0.0f);
  EXPECT_EQ(s.smoothing_time, 0.0f);
  // The two ends of the tempo range differ: 1 and below, or not finite, gives the default 120,
  // while a finite 5000 is clamped to 999 further down.
  for (float tempo : {kNaN, 1.0f, -kInf, kInf}) {
    m.tempo = tempo;
    ASSERT_EQ(vnt_fx_soa_set_masters(e.h(), &m), 0u);
    EXPECT_EQ(e.inner().masters().tempo, 120.0f) << tempo;
  }
  m.tempo = 5000.0f;
  m.flash_rate_limit = 3.0f;
  m.smoothing_time = 0.25f;
  ASSERT_EQ(vnt_fx_soa_set_masters(e.h(), &m), 0u);
  EXPECT_EQ(e.inner().masters().tempo, 999.0f);
  EXPECT_EQ(e.inner().masters().flash_rate_limit, 3.0f);
  EXPECT_EQ(e.inner().masters().smoothing_time, 0.25f);
  EXPECT_EQ(vnt_fx_soa_set_masters(e.h(), nullptr), 1u);
  alignas(4) unsigned char raw[sizeof(FxSoaMasters) + 4] = {};
  EXPECT_EQ(vnt_fx_soa_set_masters(e.h(), reinterpret_cast<const FxSoaMasters*>(raw + 1)), 1u);
  // Still the 999 from the last accepted call, so neither refused pointer changed the masters.
  EXPECT_EQ(e.inner().masters().tempo, 999.0f);
}

// The count must be exactly fixtures times values, here 2 x 3 = 6. Unlike the effect table, a null
// pointer with count 0 is refused, as there is no empty state to set.
TEST(FxSoaBaseValues, CountAndSanitising) {
  Engine e(2, 3);
  EXPECT_EQ(vnt_fx_soa_set_base_values(e.h(), nullptr, 0), 1u);
  const std::vector<float> five(5, 0.5f);
  EXPECT_EQ(vnt_fx_soa_set_base_values(e.h(), five.data(), 5), 1u);
  EXPECT_EQ(vnt_fx_soa_set_base_values(e.h(), nullptr, 6), 1u);
  const std::vector<float> v = {0.1f, kNaN, kInf, -kInf, 0.5f, 0.9f};
  ASSERT_EQ(vnt_fx_soa_set_base_values(e.h(), v.data(), 6), 0u);
  // Non-finite entries become 0 one at a time; their finite neighbours are kept and the call
  // succeeds.
  const std::vector<float> want = {0.1f, 0.0f, 0.0f, 0.0f, 0.5f, 0.9f};
  EXPECT_EQ(std::vector<float>(e.inner().base_values().begin(), e.inner().base_values().end()),
            want);
  EXPECT_EQ(vnt_fx_soa_set_base_values(e.h(), v.data(), std::uint64_t{1} << 61), 1u);
}

TEST(FxSoaStomp, SingleAndAll) {
  Engine e(3, 1);
  // Fixture indices run from 0 to 2 here, so 3 is the first one out of range.
  EXPECT_EQ(vnt_fx_soa_set_stomp(e.h(), 3, 1), 1u);
  EXPECT_EQ(vnt_fx_soa_set_stomp(e.h(), 2, 0x81), 0u);
  EXPECT_EQ(e.inner().stomp_masks()[2], 0x81);
  const std::uint8_t masks[4] = {1, 2, 4, 8};
  // One mask too many and one too few are both refused; a longer array is not cut to fit.
  EXPECT_EQ(vnt_fx_soa_set_stomp_all(e.h(), masks, 4), 1u);
  EXPECT_EQ(vnt_fx_soa_set_stomp_all(e.h(), masks, 2), 1u);
  EXPECT_EQ(vnt_fx_soa_set_stomp_all(e.h(), nullptr, 3), 1u);
  EXPECT_EQ(e.inner().stomp_masks()[0], 0);
  EXPECT_EQ(vnt_fx_soa_set_stomp_all(e.h(), masks + 1, 3), 0u);  // no alignment needed
  // Starting at masks + 1 makes the three stored masks 2, 4 and 8.
  EXPECT_EQ(e.inner().stomp_masks()[0], 2);
  EXPECT_EQ(e.inner().stomp_masks()[2], 8);
}

TEST(FxSoaFixtures, UpdateAndRefusals) {
  Engine e(4, 5);
  FxSoaEffect a = make_effect(1);
  // These settings spread the phase offsets over the fixtures, so the mapping visibly depends on
  // the fixture count.
  a.mapping.order_mode = 1;
  a.mapping.phase_end = 360.0f;
  std::vector<FxSoaEffect> table = {a};
  ASSERT_EQ(e.effects(table), 0u);
  // A copy, so that a refused call that had already rebuilt the mapping would be noticed.
  const std::vector<float> offsets_before = e.inner().slots()[0].mapping.offset;

  std::vector<FxSoaFixture> fx(6);
  for (std::size_t i = 0; i < fx.size(); ++i) {
    // Carries a NaN y, an infinite z and a pixel count of 0, which an accepted update must replace
    // with 0, 0 and 1.
    fx[i] = FxSoaFixture{static_cast<float>(i), kNaN, kInf, 7, static_cast<std::uint16_t>(i), 0};
  }
  // Refusals: nothing changes.
  const std::vector<float> base29(29, 0.5f);
  EXPECT_EQ(vnt_fx_soa_set_fixtures(e.h(), fx.data(), 6, base29.data(), 29), 1u);
  EXPECT_EQ(vnt_fx_soa_set_fixtures(e.h(), fx.data(), 6, nullptr, 30), 1u);
  EXPECT_EQ(vnt_fx_soa_set_fixtures(e.h(), fx.data(), 0, nullptr, 0), 1u);
  EXPECT_EQ(vnt_fx_soa_set_fixtures(e.h(), nullptr, 6, nullptr, 0), 1u);
  std::vector<FxSoaFixture> big(65537);
  EXPECT_EQ(vnt_fx_soa_set_fixtures(e.h(), big.data(), 65537, nullptr, 0), 1u);
  alignas(4) unsigned char raw[sizeof(FxSoaFixture) * 2] = {};
  EXPECT_EQ(
      vnt_fx_soa_set_fixtures(e.h(), reinterpret_cast<const FxSoaFixture*>(raw + 2), 1, nullptr, 0),
      1u);
  EXPECT_EQ(e.inner().fixture_count(), 4u);
  EXPECT_EQ(e.inner().fixtures().x[1], 1.0f / 3.0f);
  EXPECT_EQ(e.inner().slots()[0].mapping.offset, offsets_before);
  // Still 4 x 5 values: a refused update must not have resized one array and left the others.
  EXPECT_EQ(e.inner().base_values().size(), 20u);

  // Growing to 6 fixtures without base values: old entries kept, new ones 0.
  ASSERT_EQ(vnt_fx_soa_set_fixtures(e.h(), fx.data(), 6, nullptr, 0), 0u);
  EXPECT_EQ(e.inner().fixture_count(), 6u);
  const FxSoaFixtureColumns& c = e.inner().fixtures();
  EXPECT_EQ(c.x[5], 5.0f);
  EXPECT_EQ(c.y[5], 0.0f);
  EXPECT_EQ(c.z[5], 0.0f);
  EXPECT_EQ(c.pixel[3], 3u);
  EXPECT_EQ(c.pixels[3], 1u);  // 0 stored as 1
  EXPECT_EQ(e.inner().base_values()[4], 5600.0f);
  // Fixture 5 is new and gets 0 at index 4 as well; the 5600 default belongs to creation alone.
  EXPECT_EQ(e.inner().base_values()[5 * 5 + 4], 0.0f);
  EXPECT_EQ(e.inner().slots()[0].mapping.member.size(), 6u);
  // The fourth of six fixtures lies halfway through the 360 degree spread, 3 / 6 = 0.5, so the
  // offsets were worked out again for the new count.
  EXPECT_NEAR(e.inner().slots()[0].mapping.offset[3], 0.5f, 1e-6);
  std::vector<float> out(30);
  // A step of 0 still writes a full output, which shows the new fixtures without moving time.
  ASSERT_EQ(vnt_fx_soa_tick(e.h(), 0.0, out.data(), out.size()), 0u);
  EXPECT_EQ(out[5 * 5 + 4], 1500.0f);  // temperature 0 clamped to the range

  // Shrinking with base values.
  std::vector<float> base(2 * 5, 0.25f);
  base[1] = kNaN;
  ASSERT_EQ(vnt_fx_soa_set_fixtures(e.h(), fx.data(), 2, base.data(), base.size()), 0u);
  EXPECT_EQ(e.inner().fixture_count(), 2u);
  EXPECT_EQ(e.inner().base_values()[1], 0.0f);
  EXPECT_EQ(e.inner().base_values()[4], 0.25f);
  // Arrays held per fixture, such as the effect's mapping and the stomp masks, must shrink
  // together with the count, or they would no longer match by index.
  EXPECT_EQ(e.inner().slots()[0].mapping.member.size(), 2u);
  EXPECT_EQ(e.inner().stomp_masks().size(), 2u);
}

TEST(FxSoaTickInterface, RefusedTickChangesNothing) {
  Engine e(3, 2);
  std::vector<FxSoaEffect> table = {make_effect(1)};
  ASSERT_EQ(e.effects(table), 0u);
  // The fill of -7 marks entries that the tick has not written.
  std::vector<float> out(6, -7.0f);
  EXPECT_EQ(vnt_fx_soa_tick(e.h(), 0.1, out.data(), 5), 1u);
  EXPECT_EQ(vnt_fx_soa_tick(e.h(), 0.1, nullptr, 0), 1u);
  EXPECT_EQ(vnt_fx_soa_tick(e.h(), 0.1, nullptr, 6), 1u);
  // The count is large enough for the 6 values, but 2^61 floats of 4 bytes make 2^63 bytes, more
  // than an array can hold, so it is refused as well.
  EXPECT_EQ(vnt_fx_soa_tick(e.h(), 0.1, out.data(), std::uint64_t{1} << 61), 1u);
  alignas(4) unsigned char raw[64] = {};
  EXPECT_EQ(vnt_fx_soa_tick(e.h(), 0.1, reinterpret_cast<float*>(raw + 2), 6), 1u);
  for (float v : out) EXPECT_EQ(v, -7.0f);
  // Had the clock moved on a refused tick, a caller trying again with a valid buffer would skip
  // 0.1 of the effect.
  EXPECT_EQ(e.clock(0).elapsed, 0.0);
  EXPECT_EQ(e.clock(0).phase, 0.0);
  // A longer output: only the first N x V entries are written.
  std::vector<float> longer(8, -7.0f);
  ASSERT_EQ(vnt_fx_soa_tick(e.h(), 0.1, longer.data(), longer.size()), 0u);
  EXPECT_EQ(longer[6], -7.0f);
  EXPECT_EQ(longer[7], -7.0f);
  EXPECT_NE(longer[0], -7.0f);
}

// The remaining arguments would suit an engine of one fixture and one value, so a refusal of these
// calls points to the handle.
TEST(FxSoaHandles, NullAndMisalignedHandlesAreRefused) {
  alignas(8) unsigned char raw[16] = {};
  ::FxSoaEngine* handles[] = {nullptr, reinterpret_cast<::FxSoaEngine*>(raw + 4)};
  const FxSoaMasters m = default_masters();
  const FxSoaFixture fx{};
  const float values[1] = {0.0f};
  const std::uint8_t masks[1] = {0};
  float out[1];
  for (::FxSoaEngine* h : handles) {
    EXPECT_EQ(vnt_fx_soa_set_fixtures(h, &fx, 1, nullptr, 0), 1u);
    EXPECT_EQ(vnt_fx_soa_set_effects(h, nullptr, 0), 1u);
    EXPECT_EQ(vnt_fx_soa_set_base_values(h, values, 1), 1u);
    EXPECT_EQ(vnt_fx_soa_set_masters(h, &m), 1u);
    EXPECT_EQ(vnt_fx_soa_set_stomp(h, 0, 1), 1u);
    EXPECT_EQ(vnt_fx_soa_set_stomp_all(h, masks, 1), 1u);
    EXPECT_EQ(vnt_fx_soa_set_effect_live_size(h, 0, 1.0f), 1u);
    EXPECT_EQ(vnt_fx_soa_release_effect(h, 0), 1u);
    EXPECT_EQ(vnt_fx_soa_tick(h, 0.1, out, 1), 1u);
    // Destroy returns no status; for the misaligned handle it must do nothing, as that memory is a
    // local array and cannot be freed.
    vnt_fx_soa_destroy(h);
  }
}

}  // namespace
}  // namespace vntcore::fx_soa
