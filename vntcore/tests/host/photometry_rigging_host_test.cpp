// The photometry, three-phase power and truss exports of the built library,
// called as the host's bridge calls them: record layouts, the packed colour
// batch, and the refusals of malformed arguments.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

// The bit cast keeps the exact bits of the float, so it travels in the same byte order as an
// integer.
void put_f32(Bytes& b, float v) { put_u32(b, std::bit_cast<std::uint32_t>(v)); }

// Joins the parts without adding lengths, so a caller that builds a list must write its count
// first, as fixture_list does.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

Bytes floats(std::initializer_list<float> vs) {
  Bytes b;
  for (float v : vs) put_f32(b, v);
  return b;
}

Bytes u32s(std::initializer_list<std::uint32_t> vs) {
  Bytes b;
  for (std::uint32_t v : vs) put_u32(b, v);
  return b;
}

// Reads a result field by field in layout order. It keeps a reference, so the Bytes must outlive
// it and a temporary must not be passed.
class Cursor {
 public:
  explicit Cursor(const Bytes& b) : b_(b) {}
  std::uint32_t u32() {
    std::uint32_t v = 0;
    // Big-endian: the bytes 0, 0, 0, 9 give 9. A result that is too short makes at() throw, which
    // fails the test instead of reading past the end.
    for (int i = 0; i < 4; ++i) v = (v << 8) | b_.at(at_++);
    return v;
  }
  float f32() { return std::bit_cast<float>(u32()); }
  // Moves on without a bounds check; going past the end shows up at the next read, or as done()
  // being false.
  void skip(std::size_t n) { at_ += n; }
  bool done() const { return at_ == b_.size(); }

 private:
  const Bytes& b_;
  std::size_t at_ = 0;
};

// The full message is compared, argument name and reason. A failed ASSERT leaves only this helper,
// so the calling test goes on with its next case.
void expect_refused(Status& st, const std::string& arg, const std::string& reason) {
  ASSERT_EQ(st.code(), 2);
  EXPECT_EQ(core().take_text(st.st.error_buf), "Failed to convert arg '" + arg + "':\n" + reason);
}

// One white downlight at 5 m above the origin and one sensor below it.
Bytes fixture_list() {
  // The count is followed by 21 floats, 88 bytes in all. The 3200, 90 and 85 are the values the
  // single sensor must report back.
  return cat({u32s({1}), floats({0, 0, 5, 0, 0,    -1, 10000, 1, 0.2f, 0.3f, 0,
                                 1, 1, 0, 0, 3200, 90, 85,    1, 1,    1})});
}
Bytes sensor_list() { return cat({u32s({1}), floats({0, 0, 0, 0, 0, 0})}); }

using GridFn = ByteBuffer(ByteBuffer, ByteBuffer, CallStatus*);
using ColourFn = ByteBuffer(float, ByteBuffer, CallStatus*);
using BatchFn = ByteBuffer(ByteBuffer, ByteBuffer, CallStatus*);

TEST(PhotometryExport, LuxGridLayoutAndRefusals) {
  auto grid = core().fn<GridFn>("bind_vntcore_fn_func_cu_photometry_evaluate_lux_grid");
  Status ok;
  const Bytes out =
      core().take(grid(core().buffer(fixture_list()), core().buffer(sensor_list()), &ok));
  ASSERT_EQ(ok.code(), 0);
  // One sensor gives a 4-byte count and one record of nine 4-byte fields.
  ASSERT_EQ(out.size(), 4u + 36u);
  Cursor c(out);
  EXPECT_EQ(c.u32(), 1u);
  const float lux = c.f32();
  EXPECT_GT(lux, 100.0f);
  // One foot-candle is about 10.76391 lux, so the second field is the first in the other unit.
  EXPECT_FLOAT_EQ(c.f32(), lux / 10.76391f);
  EXPECT_FLOAT_EQ(c.f32(), 3200.0f);
  EXPECT_FLOAT_EQ(c.f32(), 90.0f);
  EXPECT_FLOAT_EQ(c.f32(), 85.0f);
  EXPECT_FLOAT_EQ(c.f32(), lux);  // irradiance r of a white beam
  c.skip(8);
  EXPECT_EQ(c.u32(), 1u);
  EXPECT_TRUE(c.done());

  Bytes short_fixtures = fixture_list();
  // Losing one byte leaves three of the last float's four, hence "3 < 4" in the message.
  short_fixtures.pop_back();
  Status short_status;
  grid(core().buffer(short_fixtures), core().buffer(sensor_list()), &short_status);
  expect_refused(short_status, "fixtures", "not enough bytes remaining in buffer (3 < 4)");
  Bytes long_sensors = sensor_list();
  long_sensors.push_back(0);
  Status junk;
  grid(core().buffer(fixture_list()), core().buffer(long_sensors), &junk);
  expect_refused(junk, "sensors", "junk data left in buffer after lifting (count: 1)");
}

TEST(PhotometryExport, FalseColourSingleBatchAndScaleRefusals) {
  auto colour = core().fn<ColourFn>("bind_vntcore_fn_func_cu_photometry_false_color_rgb8");
  auto batch = core().fn<BatchFn>("bind_vntcore_fn_func_cu_photometry_false_color_batch_rgb8");
  Status one;
  // A single colour comes back as three 4-byte numbers without a count; the batch below packs a
  // channel into one byte instead.
  EXPECT_EQ(core().take(colour(100.0f, core().buffer(u32s({1})), &one)), u32s({0, 173, 217}));
  EXPECT_EQ(one.code(), 0);

  Status packed;
  // Three values give nine bytes after the 4-byte length. On scale 2 both 15000 and 3500 give 245,
  // 20, 133, and the order of the input is kept.
  EXPECT_EQ(core().take(batch(core().buffer(cat({u32s({3}), floats({0, 15000, 3500})})),
                              core().buffer(u32s({2})), &packed)),
            (Bytes{0, 0, 0, 9, 5, 5, 15, 245, 20, 133, 245, 20, 133}));
  EXPECT_EQ(packed.code(), 0);
  Status empty;
  EXPECT_EQ(core().take(batch(core().buffer(u32s({0})), core().buffer(u32s({1})), &empty)),
            (Bytes{0, 0, 0, 0}));

  for (std::uint32_t bad : {0u, 3u, 0xFFFFFFFFu}) {
    // The message prints the number as signed, so 0xFFFFFFFF appears as -1. The accepted scales 1
    // and 2 lie just between the refused 0 and 3.
    const std::string n = std::to_string(static_cast<std::int32_t>(bad));
    Status single, many;
    colour(1.0f, core().buffer(u32s({bad})), &single);
    expect_refused(single, "scale", "Invalid CuFalseColorScale enum value: " + n);
    // The list is empty, so no colour needs the scale, yet a bad one is still refused.
    batch(core().buffer(u32s({0})), core().buffer(u32s({bad})), &many);
    expect_refused(many, "scale", "Invalid CuFalseColorScale enum value: " + n);
  }
  Status short_values;
  // The count promises two floats but one follows, so nothing remains for the second.
  batch(core().buffer(cat({u32s({2}), floats({1})})), core().buffer(u32s({1})), &short_values);
  expect_refused(short_values, "lux_values", "not enough bytes remaining in buffer (0 < 4)");
}

using PowerFn = ByteBuffer(ByteBuffer, ByteBuffer, float, CallStatus*);

// A load: id, watts, power factor, then the optional pinned phase.
Bytes power_load(std::uint32_t id, float watts, std::uint8_t tag, std::uint32_t phase = 0) {
  // Takes 13 bytes unpinned and 17 pinned. The tag is written as given and the phase only for tag
  // 1, which lets the refusals below send an invalid tag or phase.
  Bytes b = cat({u32s({id}), floats({watts, 1.0f})});
  b.push_back(tag);
  if (tag == 1) put_u32(b, phase);
  return b;
}

TEST(PowerExport, ReportLayoutAndRefusals) {
  auto solve = core().fn<PowerFn>("bind_vntcore_fn_func_cu_power_solve_three_phase_lpt");
  Status empty;
  const Bytes none =
      core().take(solve(core().buffer(u32s({0})), core().buffer(u32s({1})), 16.0f, &empty));
  ASSERT_EQ(empty.code(), 0);
  // The sum is 144 bytes: voltage, phase count, three phases of 36 bytes, five totals, overall
  // status and assignment count. The three phases are reported even without loads; the last eight
  // bytes are status 1 and no assignments.
  ASSERT_EQ(none.size(), 4u + 4u + 3u * 36u + 5u * 4u + 4u + 4u);
  EXPECT_EQ(Bytes(none.end() - 8, none.end()), (Bytes{0, 0, 0, 1, 0, 0, 0, 0}));

  // A custom 100 V supply; load 5 pinned to L3, load 9 placed on L1.
  const Bytes loads = cat({u32s({2}), power_load(5, 1000, 1, 3), power_load(9, 1500, 0)});
  Status ok;
  const Bytes out = core().take(
      solve(core().buffer(loads), core().buffer(cat({u32s({3}), floats({100})})), 16.0f, &ok));
  ASSERT_EQ(ok.code(), 0);
  Cursor c(out);
  EXPECT_EQ(c.f32(), 100.0f);
  EXPECT_EQ(c.u32(), 3u);
  EXPECT_EQ(c.u32(), 1u);  // L1
  EXPECT_EQ(c.u32(), 1u);  // one load
  // At power factor 1 the 1500 W are also 1500 VA with nothing reactive. 1500 / 100 V is 15 A, and
  // 15 / 16 is 0.9375; these values are exact in binary, so EXPECT_EQ can compare them.
  EXPECT_EQ(c.f32(), 1500.0f);
  EXPECT_EQ(c.f32(), 1500.0f);
  EXPECT_EQ(c.f32(), 0.0f);
  EXPECT_EQ(c.f32(), 15.0f);    // A
  EXPECT_EQ(c.f32(), 16.0f);    // breaker
  EXPECT_EQ(c.f32(), 0.9375f);  // utilisation
  EXPECT_EQ(c.u32(), 2u);       // Warning
  // Passes over L2 and L3, whose records have the same nine fields as the one just read.
  c.skip(2 * 36);
  EXPECT_EQ(c.f32(), 2500.0f);
  EXPECT_EQ(c.f32(), 2500.0f);
  EXPECT_EQ(c.f32(), 15.0f);
  c.skip(8);
  EXPECT_EQ(c.u32(), 2u);  // overall Warning
  // Two assignments of load id and phase: load 5 stays on its pinned phase 3, load 9 is on phase
  // 1.
  EXPECT_EQ(c.u32(), 2u);
  EXPECT_EQ(c.u32(), 5u);
  EXPECT_EQ(c.u32(), 3u);
  EXPECT_EQ(c.u32(), 9u);
  EXPECT_EQ(c.u32(), 1u);
  EXPECT_TRUE(c.done());

  struct Refusal {
    Bytes loads, voltage;
    const char* arg;
    const char* reason;
  };
  // Each row spoils one argument and keeps the other valid, so the message must name the spoiled
  // one. Phases 0 and 4 lie just outside 1 to 3; voltage system 3 needs a float after it, while
  // system 1 takes none, so the extra four bytes are junk.
  const Refusal refusals[] = {
      {cat({u32s({1}), power_load(1, 10, 2)}), u32s({1}), "loads",
       "unexpected tag byte for Option"},
      {cat({u32s({1}), power_load(1, 10, 1, 4)}), u32s({1}), "loads",
       "Invalid CuElectricalPhase enum value: 4"},
      {cat({u32s({1}), power_load(1, 10, 1, 0)}), u32s({1}), "loads",
       "Invalid CuElectricalPhase enum value: 0"},
      {u32s({0}), u32s({0}), "voltage", "Invalid CuVoltageSystem enum value: 0"},
      {u32s({0}), u32s({4}), "voltage", "Invalid CuVoltageSystem enum value: 4"},
      {u32s({0}), u32s({3}), "voltage", "not enough bytes remaining in buffer (0 < 4)"},
      {u32s({0}), u32s({1, 0}), "voltage", "junk data left in buffer after lifting (count: 4)"},
  };
  for (const Refusal& r : refusals) {
    Status st;
    solve(core().buffer(r.loads), core().buffer(r.voltage), 16.0f, &st);
    expect_refused(st, r.arg, r.reason);
  }
}

using TrussFn = ByteBuffer(ByteBuffer, ByteBuffer, ByteBuffer, CallStatus*);

TEST(TrussExport, ReportLayoutAndRefusals) {
  auto solve = core().fn<TrussFn>("bind_vntcore_fn_func_cu_rigging_solve_truss");
  const Bytes spec = floats({10, 10, 1, 0, 0});
  const Bytes loads = cat({u32s({1}), floats({2.5f, 20})});
  // The pick at 10 m is sent first to show that the report sorts picks by position.
  const Bytes picks = cat({u32s({2}), floats({10, 100, 0, 0})});
  Status ok;
  const Bytes out =
      core().take(solve(core().buffer(spec), core().buffer(loads), core().buffer(picks), &ok));
  ASSERT_EQ(ok.code(), 0);
  // Seven floats, three status numbers, the pick count and two picks of 20 bytes make 84 bytes.
  ASSERT_EQ(out.size(), 7u * 4u + 3u * 4u + 4u + 2u * 20u);
  Cursor c(out);
  EXPECT_EQ(c.f32(), 100.0f);
  EXPECT_EQ(c.f32(), 20.0f);
  EXPECT_EQ(c.f32(), 20.0f);
  EXPECT_EQ(c.f32(), 120.0f);
  c.skip(8);
  EXPECT_EQ(c.f32(), 20.0f);
  EXPECT_EQ(c.u32(), 1u);  // Safe, no limit set
  EXPECT_EQ(c.u32(), 1u);
  EXPECT_EQ(c.u32(), 1u);  // overall
  EXPECT_EQ(c.u32(), 2u);
  EXPECT_EQ(c.f32(), 0.0f);  // the pick at 0 m first
  // Moments about 0 m give the far pick (100 * 5 + 20 * 2.5) / 10 = 55, which leaves 120 - 55 = 65
  // here. The tolerance allows for rounding in the solver.
  EXPECT_NEAR(c.f32(), 65.0f, 1e-4);
  // With a limit of 0 the utilisation is reported as 0 rather than the result of a division by
  // zero, and the status stays 1.
  EXPECT_EQ(c.f32(), 0.0f);
  EXPECT_EQ(c.f32(), 0.0f);
  EXPECT_EQ(c.u32(), 1u);
  EXPECT_EQ(c.f32(), 10.0f);
  EXPECT_NEAR(c.f32(), 55.0f, 1e-4);
  EXPECT_EQ(c.f32(), 100.0f);
  // The reaction of 55 against the limit of 100 gives 0.55, which a float cannot hold exactly.
  EXPECT_NEAR(c.f32(), 0.55f, 1e-6);
  EXPECT_EQ(c.u32(), 1u);
  EXPECT_TRUE(c.done());

  Bytes short_spec = spec;
  // Sixteen bytes hold four of the five floats, so the cut falls between fields and the message
  // says 0 bytes remain.
  short_spec.resize(16);
  Status a, b;
  solve(core().buffer(short_spec), core().buffer(loads), core().buffer(picks), &a);
  expect_refused(a, "spec", "not enough bytes remaining in buffer (0 < 4)");
  Bytes long_picks = picks;
  long_picks.push_back(7);
  solve(core().buffer(spec), core().buffer(loads), core().buffer(long_picks), &b);
  expect_refused(b, "picks", "junk data left in buffer after lifting (count: 1)");
}

}  // namespace
}  // namespace vnthost
