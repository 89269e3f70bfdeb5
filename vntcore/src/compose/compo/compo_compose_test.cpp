// Composing frames into universes: the known answers of the dimmer curves,
// channel conversion, value resolution, fixture roles and the universe pass,
// the frame driver's refusals and section bookkeeping, and the serial and
// parallel walks giving the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "color/color.hpp"
#include "compo/compo_api.hpp"
#include "compo/compo_frame.hpp"
#include "compo/compo_fixture.hpp"
#include "compo/testing/compo_shared_rig_testing.hpp"
#include "compo/testing/compo_frame_testing.hpp"
#include "compo/compo_values.hpp"

namespace vntcore::compo {
namespace {

using namespace testing;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::unique_ptr<ComposeRig> make_rig(const RigSpec& s) {
  auto r = compo_rig_read(build_rig(s));
  EXPECT_TRUE(r);
  return r ? std::move(r).value() : nullptr;
}

std::vector<std::uint8_t> compose_on(ComposeRig& rig, const std::vector<std::uint8_t>& frame,
                                     bool parallel = false) {
  std::vector<std::uint8_t> out(rig.universe_count() * 512, 0xEE);
  auto r = compose_locked(rig, frame, out, std::nullopt, parallel);
  EXPECT_TRUE(r);
  return out;
}

std::vector<std::uint8_t> compose_once(const RigSpec& s, const FrameBuilder& f) {
  auto rig = make_rig(s);
  return compose_on(*rig, f.build());
}

FixtureSpec fixture_of(std::vector<ChannelSpec> channels, std::uint32_t start = 1) {
  FixtureSpec f;
  f.start = start;
  f.channels = std::move(channels);
  return f;
}

RigSpec rig_of(std::vector<FixtureSpec> fixtures) {
  RigSpec s;
  s.fixtures = std::move(fixtures);
  return s;
}

// ------------------------------------------------------------ number kernels

TEST(ComposeKernels, DimmerCurves) {
  struct Case {
    std::uint8_t curve;
    double x, want;
  };
  const Case cases[] = {{0, 0.5, 0.5},
                        {1, 0.5, 0.25},
                        {2, 0.5, 0.5},
                        {3, 0.5, std::pow(0.5, 2.2)},
                        {3, 1.0, 1.0},
                        {4, 0.0, 0.0},
                        {4, 0.001, 0.05 + 0.95 * 0.001},
                        {5, 0.5, 1.0},
                        {5, 0.49, 0.0},
                        {2, 0.25, 0.15625}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(dimmer_curve(c.curve, c.x), c.want) << int(c.curve) << " " << c.x;
}

TEST(ComposeKernels, ChannelConversion) {
  struct Case {
    ChannelResponse r;
    double x;
    bool wide, remap;
    std::uint32_t want;
  };
  ChannelResponse plain;
  ChannelResponse band;
  band.output_low = 0.2;
  band.output_high = 0.4;
  ChannelResponse q0, q5, inv, broken, ranged;
  q0.quantise = true;
  q5.quantise = true;
  q5.steps = 5;
  inv.invert = true;
  broken.output_high = kNaN;
  ranged.has_range = true;
  ranged.range_low = 2700;
  ranged.range_high = 6500;
  const Case cases[] = {
      {band, 0.5, false, false, 77},    // round(0.3 x 255)
      {plain, 0.5, false, false, 128},  // 127.5 rounds away from zero
      {plain, 0.5, true, false, 32768},
      {plain, kNaN, true, false, 0},
      {plain, 1.7, false, false, 255},
      {q0, 0.49, false, false, 0},  // steps 0, 1, 2: two positions
      {q0, 0.51, false, false, 255},
      {q5, 0.3, false, false, 64},  // a quarter
      {inv, 0.25, false, false, 191},
      {broken, 1.0, false, false, 0},
      {ranged, 4600, false, true, 128},
      {ranged, 4600, false, false, 255},  // no remap: clamped
  };
  for (const Case& c : cases) EXPECT_EQ(channel_convert(c.r, c.x, c.wide, c.remap), c.want) << c.x;
}

TEST(ComposeKernels, Crossfade) {
  FixtureValues p, q;
  p.set(0, 0.2);
  p.set(19, 3.0);
  p.set(28, 0.875);
  q.set(0, 0.8);
  q.set(19, 7.0);
  q.set(28, 0.125);
  for (double b : {0.0005, 0.0, -1.0, kNaN})
    EXPECT_EQ(crossfade_values(p, q, b, false).slots, p.slots);
  for (double b : {0.9995, 1.0, 3.0}) EXPECT_EQ(crossfade_values(p, q, b, false).slots, q.slots);
  const FixtureValues half = crossfade_values(p, q, 0.5, false);
  EXPECT_DOUBLE_EQ(half.slots[0], 0.5);
  EXPECT_EQ(half.slots[19], 7.0);         // a wheel slot switches to the to-record at 0.5
  EXPECT_DOUBLE_EQ(half.slots[28], 0.0);  // the short way round
  // A slot only one side has: its default on the other side.
  FixtureValues only_pan;
  only_pan.set(11, 1.0);
  EXPECT_DOUBLE_EQ(crossfade_values(FixtureValues{}, only_pan, 0.5, false).slots[11], 0.75);
  // Strobe on one side only switches at 0.5.
  FixtureValues strobing;
  strobing.set(5, 0.6);
  EXPECT_EQ(crossfade_values(FixtureValues{}, strobing, 0.4, false).slots[5], 0.0);
  EXPECT_EQ(crossfade_values(FixtureValues{}, strobing, 0.5, false).slots[5], 0.6);
}

TEST(ComposeKernels, StrobeCurve) {
  const std::vector<StrobeRange> ranges = {{0.0, 0.5, 10, true, 20, 100},
                                           {0.5, 1.0, 0, true, 101, 250}};
  EXPECT_EQ(strobe_curve_value(0.0005, ranges, false), 10u);
  EXPECT_EQ(strobe_curve_value(0.0005, ranges, true), 2560u);
  EXPECT_EQ(strobe_curve_value(1.0, ranges, false), 250u);
  EXPECT_EQ(strobe_curve_value(1.0, ranges, true), 250u * 257u);
  // Closed bytes without a DMX pair: 0 the level itself, below 128 up from c + 1, else 16 up to c - 1.
  const std::vector<StrobeRange> c0 = {{0.0, 1.0, 0, false, 0, 0}};
  const std::vector<StrobeRange> c64 = {{0.0, 1.0, 64, false, 0, 0}};
  const std::vector<StrobeRange> c200 = {{0.0, 1.0, 200, false, 0, 0}};
  EXPECT_EQ(strobe_curve_value(0.5, c0, false), 128u);
  EXPECT_EQ(strobe_curve_value(0.5, c64, false), 160u);    // 65 + 190 x 0.5
  EXPECT_EQ(strobe_curve_value(0.5, c200, true), 27628u);  // 4112 + (51143 - 4112) x 0.5 rounded up
}

TEST(ComposeKernels, KelvinToRgb) {
  struct Case {
    double kelvin, tint, r, g, b;
  };
  const Case cases[] = {
      {6600, 0.5, 1.0, 1.0, 1.0},
      {2000, 0.5, 1.0, 0.536738, 0.054526},
      {kNaN, 0.5, 1.0, 0.938374, 0.883490},   // not a temperature: 5,600 K
      {2000, 1.0, 1.0, 0.766769, 0.054526}};  // magenta: red and blue x 0.7, then normalised
  for (const Case& c : cases) {
    const Rgb3 v = kelvin_to_rgb(c.kelvin, c.tint);
    EXPECT_NEAR(v.r, c.r, 1e-5) << c.kelvin;
    EXPECT_NEAR(v.g, c.g, 1e-5) << c.kelvin;
    EXPECT_NEAR(v.b, c.b, 1e-5) << c.kelvin;
  }
}

// ------------------------------------------------------------ fixture roles

TEST(ComposeFixture, IntensityThroughMasterAndCurve) {
  FixtureSpec f = fixture_of({{0}});
  f.flags = kFixturePanTiltBlock;
  f.pt_mode = 1;  // square
  struct Case {
    double level, master;
    std::uint8_t want;
  };
  const Case cases[] = {
      {0.5, 1.0, 64},
      {1.0, 0.0, 0},
      {1.0, -1.0, 0},
      {1.0, kNaN, 0},
      {0.4, 2.0, 163}};  // master above 1: clamped after the product (0.8 squared)
  for (const Case& c : cases) {
    const auto out =
        compose_once(rig_of({f}), FrameBuilder(1, c.master).values(0, 0, {{0, c.level}}));
    EXPECT_EQ(out[0], c.want) << c.level << " " << c.master;
  }
}

TEST(ComposeFixture, DimmerFixtureKeepsColourFull) {
  const FixtureSpec dimmer = fixture_of({{0}, {1}});
  const FixtureSpec plain = fixture_of({{1}});
  auto frame = [](std::uint32_t flags) {
    return FrameBuilder(1, 1.0, flags).values(0, 0, {{0, 0.2}, {1, 1.0}});
  };
  EXPECT_EQ(compose_once(rig_of({dimmer}), frame(0))[0], 51);
  EXPECT_EQ(compose_once(rig_of({dimmer}), frame(0))[1], 255);
  EXPECT_EQ(compose_once(rig_of({dimmer}), frame(1))[1], 51);
  EXPECT_EQ(compose_once(rig_of({plain}), frame(0))[0], 51);
  EXPECT_EQ(compose_once(rig_of({plain}), frame(1))[0], 51);
}

TEST(ComposeFixture, PanTiltLimits) {
  FixtureSpec f = fixture_of({{11}, {12}});
  f.flags = kFixturePanTiltBlock;
  f.limits[0] = 0.2;
  f.limits[1] = 0.8;
  EXPECT_EQ(compose_once(rig_of({f}), FrameBuilder(1))[0], 128);
  f.pt_flags = 1;  // pan inverted
  EXPECT_EQ(compose_once(rig_of({f}), FrameBuilder(1).values(0, 0, {{11, 0.1}}))[0], 204);
  f.pt_flags = 4;  // swap: pan shows tilt's value
  const auto out = compose_once(rig_of({f}), FrameBuilder(1).values(0, 0, {{11, 0.3}, {12, 0.7}}));
  EXPECT_EQ(out[0], 179);
  EXPECT_EQ(out[1], 77);
}

TEST(ComposeFixture, ColourKindsWithColourAmount) {
  struct Case {
    std::uint32_t kind;
    double kind_parameter;
    std::vector<std::uint8_t> want;  // red, green, blue, white, amber, colour temperature, tint
  };
  const double p = static_cast<double>((0x40ull << 32) | (1ull << 40) | (6500ull << 16) | 2700ull);
  const std::vector<Case> cases = {
      {0, p, {255, 0, 0, 0, 0, 204, 230}},        // no colour model
      {1, p, {255, 128, 128, 0, 0, 204, 230}},    // towards full white
      {2, p, {255, 128, 128, 128, 0, 204, 230}},  // white too
      {3, p, {128, 0, 0, 0, 0, 204, 230}},        // the given colour scaled
      {4, 0.2, {255, 0, 0, 0, 0, 128, 179}},      // temperature towards 0.2, tint towards 0.5
      {5, p, {255, 0, 0, 0, 0, 204, 230}},
  };
  for (const Case& c : cases) {
    FixtureSpec f = fixture_of({{1}, {2}, {3}, {4}, {7}, {6}, {10}});
    f.kind = c.kind;
    f.kind_parameter = c.kind_parameter;
    const auto out = compose_once(
        rig_of({f}), FrameBuilder(1).values(0, 0, {{1, 1.0}, {6, 0.8}, {10, 0.9}, {27, 0.5}}));
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 7), c.want) << c.kind;
  }
  // Kind 7 showing the given colour whole: the colour-mode byte on the temperature channel.
  FixtureSpec seven = fixture_of({{1}, {2}, {3}, {4}, {7}, {6}, {10}});
  seven.kind = 7;
  seven.kind_parameter = p;
  const auto shown =
      compose_once(rig_of({seven}), FrameBuilder(1).values(0, 0, {{1, 1.0}, {6, 0.8}, {27, 1.0}}));
  EXPECT_EQ(std::vector<std::uint8_t>(shown.begin(), shown.begin() + 7),
            (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 0x40, 128}));
  // Kinds 6 and 7 with no colour amount: 7 shows full white (with its white flag), 6 goes dark.
  for (std::uint32_t kind : {6u, 7u}) {
    FixtureSpec f = fixture_of({{1}, {2}, {3}, {4}});
    f.kind = kind;
    f.kind_parameter = p;
    const auto out = compose_once(rig_of({f}), FrameBuilder(1).values(0, 0, {{1, 0.3}, {27, 0.0}}));
    const std::uint8_t v = kind == 7 ? 255 : 0;
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4),
              std::vector<std::uint8_t>(4, v))
        << kind;
  }
}

TEST(ComposeFixture, ColourTemperatureChannel) {
  // A computed 0 is written 1.
  FixtureSpec f = fixture_of({{6}});
  EXPECT_EQ(compose_once(rig_of({f}), FrameBuilder(1).values(0, 0, {{6, 0.0}}))[0], 1);
  // Kind 6 and 7 showing RGB colour: the colour-mode byte and a fine 0.
  for (std::uint32_t kind : {6u, 7u}) {
    FixtureSpec k = fixture_of({{6}, {6, 1}, {1}});
    k.kind = kind;
    k.kind_parameter = static_cast<double>((0x2Aull << 32) | (6500ull << 16) | 2700ull);
    const auto colour =
        compose_once(rig_of({k}), FrameBuilder(1).values(0, 0, {{1, 1.0}, {6, 0.0}}));
    EXPECT_EQ(colour[0], 0x2A);
    EXPECT_EQ(colour[1], 0);
    EXPECT_EQ(colour[2], 255);
    const auto white = compose_once(rig_of({k}), FrameBuilder(1).values(0, 0, {{6, 0.0}}));
    EXPECT_EQ(white[0], 0);  // 16-bit 0 written 1: coarse 0, fine 1
    EXPECT_EQ(white[1], kind == 6 ? 1 : 1);
  }
}

TEST(ComposeFixture, StrobeChannelOverItsRanges) {
  FixtureSpec f = fixture_of({{5}, {0}});
  f.strobes = {{0, 20, 100, 10, 0.0, 0.5}, {0, 101, 250, 0, 0.5, 1.0}};
  EXPECT_EQ(compose_once(rig_of({f}), FrameBuilder(1).values(0, 0, {{5, 0.0005}}))[0], 10);
  EXPECT_EQ(compose_once(rig_of({f}), FrameBuilder(1).values(0, 0, {{5, 1.0}}))[0], 250);
  // With master 0 a dimmer fixture still strobes; without a dimmer it does not.
  EXPECT_EQ(compose_once(rig_of({f}), FrameBuilder(1, 0.0).values(0, 0, {{5, 1.0}}))[0], 250);
  FixtureSpec no_dimmer = f;
  no_dimmer.channels = {{5}};
  EXPECT_EQ(compose_once(rig_of({no_dimmer}), FrameBuilder(1, 0.0).values(0, 0, {{5, 1.0}}))[0],
            10);
}

TEST(ComposeFixture, UnusedAndPairChannels) {
  ChannelSpec unused{24};
  unused.output_low = 1.0;
  ChannelSpec pair_b{29};
  pair_b.output_low = 0.4;
  ChannelSpec pair_b_inv = pair_b;
  pair_b_inv.response_flags = kResponseInvert;
  pair_b_inv.output_high = 0.8;
  ChannelSpec pair_a{28};
  pair_a.output_low = 0.4;
  FixtureSpec f = fixture_of({unused, pair_b, pair_b_inv, pair_a});
  const auto out = compose_once(rig_of({f}), FrameBuilder(1).values(0, 0, {{1, 1.0}}));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 102);  // its low end until a pair writes slot 29
  EXPECT_EQ(out[2], 204);  // inverted: its high end
  EXPECT_EQ(out[3], 0);    // slot 28 absent, low end above 0
  // The role-29 channels form the fixture's role-29 pairs: slot 29 reaches them.
  const auto lit = compose_once(rig_of({f}), FrameBuilder(1).values(0, 0, {{29, 1.0}}));
  EXPECT_EQ(lit[1], 255);
  EXPECT_EQ(lit[2], 102);
  // With both pair lists the pairs write their slots.
  FixtureSpec paired = fixture_of({{28}, {28, 1}, {29}});
  paired.pair[0] = 0;
  paired.pair[1] = 1;
  paired.pair[2] = 2;
  const auto p =
      compose_once(rig_of({paired}), FrameBuilder(1).values(0, 0, {{28, 0.5}, {29, 0.6}}));
  EXPECT_EQ(p[0], 0x80);
  EXPECT_EQ(p[1], 0x00);
  EXPECT_EQ(p[2], 153);
}

TEST(ComposeFixture, Chromaticity) {
  // Given x and y on a chromaticity channel with the default range 0..0.8.
  FixtureSpec f = fixture_of({{25}, {26}});
  f.flags = 0x01;
  auto out = compose_once(rig_of({f}), FrameBuilder(1).values(0, 0, {{25, 0.4}, {26, 0.2}}));
  EXPECT_EQ(out[0], 127);  // the range's upper end is 0.8 in single precision
  EXPECT_EQ(out[1], 64);
  // From RGB: white gives the D65 point.
  out = compose_once(rig_of({f}), FrameBuilder(1).values(0, 0, {{1, 1.0}, {2, 1.0}, {3, 1.0}}));
  EXPECT_NEAR(out[0], 0.3127 / 0.8 * 255, 1.0);
  // Colour temperature onto the auxiliary pairs through the locus.
  FixtureSpec aux = fixture_of({{16}, {16}, {16}, {16}});
  aux.flags = 0x08;
  aux.kind_parameter = static_cast<double>((6500ull << 16) | 2700ull);
  aux.aux = {{0, 0, 1, 0.0, 1.0}, {1, 2, 3, 0.0, 1.0}};
  const auto xy = color::color_cct_to_xy(4600.0, 0.0);
  ASSERT_TRUE(xy);
  const auto a =
      compose_once(rig_of({aux}), FrameBuilder(1).state(0, 0x20).values(0, 0, {{6, 0.5}}));
  EXPECT_EQ(a[0] << 8 | a[1], static_cast<int>(std::round(xy->x * 65535)));
  EXPECT_EQ(a[2] << 8 | a[3], static_cast<int>(std::round(xy->y * 65535)));
}

TEST(ComposeFixture, ChannelOverridesAndLastRawValues) {
  FixtureSpec f = fixture_of({{16}, {16}, {16}, {16}});
  f.extra_flags = 0;
  f.extras = {{0, kNone, 1, 0, {}}, {1, kNone, 3, 0, {}}, {2, kNone, 5, 0, {}}};
  auto frame = [](double fade, std::uint8_t state = 0) {
    FrameBuilder b(1);
    b.state(0, state);
    b.begin(17, 0)
        .u32(0)
        .u32(0)
        .f64(0.0)
        .f64(fade)
        .f64(0.5)
        .u32(4)
        .u32(0)
        .f64(0.8)
        .u32(1)
        .f64(0.0)
        .u32(2)
        .f64(0.7)
        .u32(9)
        .f64(1.0);  // an index outside the span is skipped
    b.entries(14, 0, {3u << 8 | 33});
    return b;
  };
  auto out = compose_once(rig_of({f}), frame(1.0));
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4),
            (std::vector<std::uint8_t>{102, 1, 179, 33}));
  out = compose_once(rig_of({f}), frame(0.5));  // half way from the composed 0
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4),
            (std::vector<std::uint8_t>{51, 1, 90, 33}));
  out = compose_once(rig_of({f}), frame(1.0, 0x01));  // state bit 0x01: no overrides
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// ------------------------------------------------------------ value resolution

TEST(ComposeResolution, StateForcesFullLevelAndNoStrobe) {
  const FixtureSpec f = fixture_of({{0}, {5}});
  const auto out =
      compose_once(rig_of({f}), FrameBuilder(1).state(0, 0x02).values(0, 0, {{0, 0.3}, {5, 0.7}}));
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
}

TEST(ComposeResolution, ModulationThatDoesNotRaise) {
  const FixtureSpec f = fixture_of({{1}});
  auto frame = [](double v, std::uint8_t item_flags) {
    FrameBuilder b(1);
    b.values(0, 0, {{1, 0.6}});
    b.begin(10, 0).u32(1).u32(0).u32(0).f64(0).f64(0).u8(1).u8(item_flags).zeros(2).f64(v);
    return b;
  };
  EXPECT_EQ(compose_once(rig_of({f}), frame(0.4, 1))[0], 153);  // not raised: unchanged
  EXPECT_EQ(compose_once(rig_of({f}), frame(0.8, 1))[0], 204);
  EXPECT_EQ(compose_once(rig_of({f}), frame(0.4, 0))[0], 102);
}

TEST(ComposeResolution, RoleBlockMaskGuardsRawValues) {
  const FixtureSpec f = fixture_of({{0}, {1}});
  const std::uint32_t raw = 1u << 8 | 77;  // channel 1, byte 77
  auto frame = [&](std::uint32_t filter, std::uint32_t entry) {
    FrameBuilder b(1);
    b.values(5, 0, {{1, 1.0}});
    b.begin(9, 0).u32(filter).f64(1.0).u32(0);
    b.entries(11, 0, {entry});
    return b;
  };
  EXPECT_EQ(compose_once(rig_of({f}), frame(1u << 1, raw))[1], 255);            // red blocked
  EXPECT_EQ(compose_once(rig_of({f}), frame(1u << 1, raw | 1u << 31))[1], 77);  // unblockable
  EXPECT_EQ(compose_once(rig_of({f}), frame(1u << 2, raw))[1], 77);
  // Section 12 entries with bit 31 are ignored.
  FrameBuilder b(1);
  b.entries(12, 0, {raw | 1u << 31});
  EXPECT_EQ(compose_once(rig_of({f}), b)[1], 0);
}

TEST(ComposeFixture, RawValuesThroughResponseAndMaster) {
  ChannelSpec mapped{16};
  mapped.output_low = 0.2;
  mapped.output_high = 0.6;
  ChannelSpec inverted = mapped;
  inverted.response_flags = kResponseInvert;
  const FixtureSpec f = fixture_of({{0}, {0, 1}, mapped, inverted, {1}});
  FrameBuilder b(1, 0.5);
  b.entries(11, 0, {0u << 8 | 0x80, 1u << 8 | 0x00, 2u << 8 | 255, 3u << 8 | 255});
  b.entries(13, 0, {4u << 8 | 200});
  const auto out = compose_once(rig_of({f}), b);
  EXPECT_EQ(out[0], 0x40);  // a marked coarse and fine pair: 16 bits, intensity under the master
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 153);  // 255 mapped onto 0.2..0.6
  EXPECT_EQ(out[3], 51);   // inverted
  EXPECT_EQ(out[4], 100);  // red is an intensity class: 200 x 0.5
}

TEST(ComposeResolution, SelectedLayerUnderStateBit80) {
  const FixtureSpec f = fixture_of({{1}, {2}});
  auto frame = [](std::uint8_t state) {
    FrameBuilder b(1);
    b.state(0, state).values(0, 0, {{1, 0.2}, {2, 0.2}}).values(3, 0, {{1, 1.0}, {2, 1.0}});
    return b;
  };
  // Empty role block mask with bit 0x80: the layer has no effect.
  EXPECT_EQ(compose_once(rig_of({f}), frame(0x80))[0], 51);
  EXPECT_EQ(compose_once(rig_of({f}), frame(0x00))[0], 255);
  // A selection of slot 2 only.
  FrameBuilder sel = frame(0);
  sel.record(8, 0, {1u << 2, 0});
  const auto out = compose_once(rig_of({f}), sel);
  EXPECT_EQ(out[0], 51);
  EXPECT_EQ(out[1], 255);
}

TEST(ComposeResolution, LeadingAndDirectRecords) {
  const FixtureSpec f = fixture_of({{1}});
  // The leading record wins over every layer.
  FrameBuilder lead(1);
  lead.values(0, 0, {{1, 0.2}}).values(7, 0, {{1, 0.4}}).values(1, 0, {{1, 0.6}});
  EXPECT_EQ(compose_once(rig_of({f}), lead)[0], 153);
  // Direct values mode takes section 0 as it stands.
  FrameBuilder direct(1, 1.0, kFrameDirectValues);
  direct.values(0, 0, {{1, 0.2}}).values(7, 0, {{1, 0.4}}).values(1, 0, {{1, 0.6}});
  EXPECT_EQ(compose_once(rig_of({f}), direct)[0], 51);
}

// ------------------------------------------------------------ universe pass

struct PassCase {
  const char* name;
  std::vector<RuleRecord> rules;
  std::vector<std::uint32_t> words;  // section 18 of universe 1
  double master;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> composed;  // address, byte before the pass
  std::vector<std::pair<std::uint32_t, std::uint8_t>> want;
};

std::uint64_t bits(double v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, 8);
  return b;
}

TEST(ComposeUniversePass, RulesAndWords) {
  const std::vector<PassCase> cases = {
      {"gain on a pair",
       {{1, 1, 2, 0, bits(0.5), 0, 0}},
       {},
       1.0,
       {{1, 0x80}, {2, 0x01}},
       {{1, 0x40}, {2, 0x01}}},
      {"offset", {{1, 1, 0, 2, bits(0.1), 0, 0}}, {}, 1.0, {{1, 250}}, {{1, 255}}},
      {"cct shift 0",
       {{1, 1, 0, 1, bits(0.0), bits(2700), bits(6500)}},
       {},
       1.0,
       {{1, 100}},
       {{1, 100}}},
      {"cct at 0", {{1, 1, 0, 1, bits(0.0), bits(2700), bits(6500)}}, {}, 1.0, {{1, 0}}, {{1, 1}}},
      {"highest", {}, {uword(10, 100), uword(10, 200)}, 1.0, {{10, 150}}, {{10, 200}}},
      {"highest below composed", {}, {uword(10, 100)}, 1.0, {{10, 150}}, {{10, 150}}},
      {"scaled", {}, {uword(10, 255)}, 0.5, {}, {{10, 128}}},
      {"unscaled", {}, {uword(10, 255, 0, 0, true)}, 0.5, {}, {{10, 255}}},
      {"last takes", {}, {uword(10, 30, 1), uword(10, 40, 3)}, 1.0, {{10, 150}}, {{10, 40}}},
      {"highest pair",
       {},
       {uword(10, 0x12, 0, 11), uword(11, 0x34, 0, 0, false, true)},
       1.0,
       {},
       {{10, 0x12}, {11, 0x34}}},
      {"last pair",
       {},
       {uword(10, 0x12, 1, 11), uword(11, 0x34, 1)},
       1.0,
       {{10, 0xFF}, {11, 0xFF}},
       {{10, 0x12}, {11, 0x34}}},
      {"address 0 and 513 ignored", {}, {uword(0, 9), uword(513, 9)}, 1.0, {}, {{1, 0}}},
  };
  for (const PassCase& c : cases) {
    RigSpec s;
    s.keys = {1};
    s.rules = c.rules;
    // The composed bytes come from one plain 8-bit channel per address.
    std::vector<FixtureSpec> fx;
    for (auto [a, v] : c.composed) fx.push_back(fixture_of({{16}}, a));
    s.fixtures = fx;
    FrameBuilder frame(fx.size(), c.master);
    for (std::size_t i = 0; i < c.composed.size(); ++i)
      frame.values(0, static_cast<std::uint32_t>(i), {{16, c.composed[i].second / 255.0}});
    if (!c.words.empty()) frame.universe(18, 1, c.words);
    const auto out = compose_once(s, frame);
    for (auto [a, v] : c.want) EXPECT_EQ(out[a - 1], v) << c.name << " @" << a;
  }
}

TEST(ComposeUniversePass, ListsAfterTheWords) {
  RigSpec s;
  s.keys = {1};
  s.values = {{1, {{20, 21, 0x1234}, {30, kNone, 0x4000}}, {{40, 7}, {40, 9}}}};
  FrameBuilder f(0);
  f.universe(18, 1, {uword(40, 200), uword(20, 0x20)});
  // Section 19: byte 5 at position 2; section 20: conditional writes.
  f.universe(19, 1, {2u << 8 | 5});
  f.universe(20, 1, {3, 11, 2, 5, /*holds*/ 4, 12, 2, 6, /*fails*/ 5, 13, 0xFFFFFFFFu, 0});
  const auto out = compose_once(s, f);
  EXPECT_EQ(out[2], 5);
  EXPECT_EQ(out[3], 11);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[5], 13);
  EXPECT_EQ(out[19], 0x20);  // the level 0x1234 is below 0x2000
  EXPECT_EQ(out[20], 0x00);
  EXPECT_EQ(out[29], 0x40);
  EXPECT_EQ(out[39], 9);  // fixed values win, the last one
}

TEST(ComposeUniversePass, LatchedWordHoldsUntilTheComposedValueMoves) {
  RigSpec s = rig_of({fixture_of({{16}}, 10)});
  auto rig = make_rig(s);
  auto step = [&](double composed, std::uint32_t held, bool latched = true) {
    FrameBuilder f(1);
    f.values(0, 0, {{16, composed / 255.0}});
    if (latched)
      f.universe(18, 1, {uword(10, held, 2)});
    else
      f.universe(18, 1, {uword(11, 1, 0)});
    return compose_on(*rig, f.build())[9];
  };
  EXPECT_EQ(step(50, 200), 200);
  EXPECT_EQ(step(50, 200), 200);  // held while the composed value stays
  EXPECT_EQ(step(80, 200), 80);   // the composed value moved: it passes
  EXPECT_EQ(step(80, 200), 80);
  EXPECT_EQ(step(80, 190), 190);        // the word changed: it takes over
  EXPECT_EQ(step(80, 190, false), 80);  // no latched word: the latch resets
  EXPECT_EQ(step(80, 190), 190);
}

// ------------------------------------------------------------ frame driver

TEST(ComposeDriver, SpanningFixtureLandsOnTwoUniverses) {
  FixtureSpec span;
  span.universe = 3;
  span.start = 500;
  span.flags = kFixtureSpans;
  span.channels.assign(30, ChannelSpec{16});
  auto rig = make_rig(rig_of({span}));
  ASSERT_EQ(rig->universes(), (std::vector<std::uint32_t>{3, 4}));
  const auto out = compose_on(*rig, FrameBuilder(1).values(0, 0, {{16, 1.0}}).build());
  for (std::size_t i = 0; i < 1024; ++i) {
    const bool inside = (i >= 499 && i < 512) || (i >= 512 && i < 512 + 17);
    EXPECT_EQ(out[i], inside ? 255 : 0) << i;
  }
  const auto skipped =
      compose_on(*rig, FrameBuilder(1).state(0, 0x04).values(0, 0, {{16, 1.0}}).build());
  EXPECT_EQ(skipped, std::vector<std::uint8_t>(1024, 0));
}

TEST(ComposeDriver, RefusedFramesLeaveOutputUntouched) {
  auto rig = make_rig(rig_of({fixture_of({{16}}), fixture_of({{16}}, 2)}));
  const std::vector<std::uint8_t> good = FrameBuilder(2).values(0, 0, {{16, 1.0}}).build();
  std::vector<std::vector<std::uint8_t>> bad;
  bad.push_back(std::vector<std::uint8_t>(good.begin(), good.end() - 1));  // short
  std::vector<std::uint8_t> magic = good;
  magic[0] = 'X';
  bad.push_back(magic);
  bad.push_back(FrameBuilder(2).values(0, 2, {{16, 1.0}}).build());  // fixture index F
  std::vector<std::uint8_t> cut = FrameBuilder(2).values(3, 1, {{16, 1.0}}).build();
  bad.push_back(cut);
  cut[16 + 2 + 3 * 4] = 40;  // section 3's length inflated past the frame
  bad.push_back(cut);
  std::vector<std::uint8_t> extra(512, 0x5A);
  for (std::size_t k = 0; k < bad.size(); ++k) {
    if (k == 3) continue;  // a good frame
    std::vector<std::uint8_t> out(512, 0xA5);
    EXPECT_FALSE(compose_locked(*rig, bad[k], out, std::span<std::uint8_t>(extra), false)) << k;
    EXPECT_EQ(out, std::vector<std::uint8_t>(512, 0xA5)) << k;
    EXPECT_EQ(extra, std::vector<std::uint8_t>(512, 0x5A)) << k;
  }
  std::vector<std::uint8_t> wrong(511, 0xA5);
  EXPECT_FALSE(compose_locked(*rig, good, wrong, std::nullopt, false));
  EXPECT_EQ(wrong, std::vector<std::uint8_t>(511, 0xA5));
}

TEST(ComposeDriver, NothingStaysBehindBetweenFrames) {
  auto rig = make_rig(rig_of({fixture_of({{1}}), fixture_of({{1}}, 2)}));
  // Frame n: fixture 1 has a section-7 record; frame n + 1 has none.
  EXPECT_EQ(compose_on(*rig, FrameBuilder(2).values(7, 1, {{1, 1.0}}).build())[1], 255);
  EXPECT_EQ(compose_on(*rig, FrameBuilder(2).build())[1], 0);
  // A refused frame whose section 7 named fixture 0 before a bad record:
  // the next frame never reads that offset.
  FrameBuilder refused(2);
  refused.values(7, 0, {{1, 1.0}});
  refused.begin(7, 5).u32(0);  // fixture index out of range
  std::vector<std::uint8_t> out(512);
  EXPECT_FALSE(compose_locked(*rig, refused.build(), out, std::nullopt, false));
  EXPECT_EQ(compose_on(*rig, FrameBuilder(2).values(0, 1, {{1, 0.2}}).build())[0], 0);
  // Same again with the next frame holding other section-7 records.
  EXPECT_FALSE(compose_locked(*rig, refused.build(), out, std::nullopt, false));
  const auto next = compose_on(*rig, FrameBuilder(2).values(7, 1, {{1, 0.2}}).build());
  EXPECT_EQ(next[0], 0);
  EXPECT_EQ(next[1], 51);
}

TEST(ComposeDriver, ExtraBuffer) {
  // One universe: the extra buffer is that universe, then the pass of universe 0's entries.
  auto one = make_rig(rig_of({fixture_of({{16}})}));
  FrameBuilder f(1);
  f.values(0, 0, {{16, 1.0}}).universe(19, 0, {5u << 8 | 9});
  std::vector<std::uint8_t> out(512), extra(512, 0xCC);
  ASSERT_TRUE(compose_locked(*one, f.build(), out, std::span<std::uint8_t>(extra), false));
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(extra[0], 255);
  EXPECT_EQ(out[5], 0);
  EXPECT_EQ(extra[5], 9);
  // Several universes: fixtures composed at their own start addresses.
  FixtureSpec second = fixture_of({{16}}, 3);
  second.universe = 2;
  auto two = make_rig(rig_of({fixture_of({{16}}), second}));
  std::vector<std::uint8_t> out2(1024);
  FrameBuilder g(2);
  g.values(0, 0, {{16, 1.0}}).values(0, 1, {{16, 0.2}}).state(0, 0x04);
  ASSERT_TRUE(compose_locked(*two, g.build(), out2, std::span<std::uint8_t>(extra), false));
  EXPECT_EQ(extra[0], 0);  // state 0x04
  EXPECT_EQ(extra[2], 51);
  EXPECT_EQ(out2[512 + 2], 51);
}

// A rig keeps its record index from frame to frame while a section keeps its
// layout; frames of the same size whose records moved, swapped fixtures or
// changed length, and a frame without the section, compose as on a new rig.
TEST(ComposeDriver, RecordIndexFollowsEveryLayoutChange) {
  const RigSpec s = rig_of({fixture_of({{0}}, 1), fixture_of({{0}}, 2), fixture_of({{0}}, 3)});
  FrameBuilder a(3), swapped(3), resized(3), later(3);
  a.values(0, 0, {{0, 1.0}}).values(0, 1, {{0, 0.5}}).values(0, 2, {{0, 0.2}});
  swapped.values(0, 1, {{0, 1.0}}).values(0, 0, {{0, 0.5}}).values(0, 2, {{0, 0.2}});
  // Same section size: fixture 0 carries two values, fixture 1 none.
  resized.values(0, 0, {{0, 0.4}, {1, 0.9}}).values(0, 1, {}).values(0, 2, {{0, 0.6}});
  later.values(0, 0, {{0, 0.1}}).values(0, 1, {{0, 0.3}}).values(0, 2, {{0, 0.7}});
  const std::vector<std::vector<std::uint8_t>> frames = {a.build(),       swapped.build(),
                                                         resized.build(), FrameBuilder(3).build(),
                                                         a.build(),       later.build()};
  ASSERT_EQ(frames[0].size(), frames[1].size());
  ASSERT_EQ(frames[0].size(), frames[2].size());
  auto kept = make_rig(s);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    auto fresh = make_rig(s);
    EXPECT_EQ(compose_on(*kept, frames[k]), compose_on(*fresh, frames[k])) << k;
  }
}

// On the pool, the record checks of a kept index run over the records of all
// sections at once, split into pieces that cross section ends. A frame of the
// same sizes whose last records of one section changed (another fixture, a
// word moved into the next record) composes as on a new rig, serial.
TEST(ComposeDriver, KeptIndexOnThePoolFollowsALateChange) {
  const RigSpec s = mixed_rig_spec(1024);
  const auto fixtures = static_cast<std::uint32_t>(s.fixtures.size());
  enum Late { kSame, kOtherFixture, kMovedWord };
  auto frame = [&](Late late) {
    FrameBuilder f(fixtures, 0.9);
    for (std::uint32_t i = 0; i < fixtures; ++i) {
      const double a = (i % 100) / 100.0;
      f.values(0, i, {{0, a}, {1, 1.0 - a}, {11, a}});
      if (i % 3 == 0) f.values(5, i, {{1, a}, {3, 1.0}});
    }
    // Section 11: its last two records, each one word, unless changed.
    for (std::uint32_t i = 0; i + 2 < fixtures; i += 2) f.entries(11, i, {2u << 8 | 40});
    const std::uint32_t last = fixtures - 1;
    if (late == kSame) f.entries(11, last - 1, {2u << 8 | 90}).entries(11, last, {1u << 8 | 70});
    if (late == kOtherFixture)
      f.entries(11, last - 2, {2u << 8 | 90}).entries(11, last, {1u << 8 | 70});
    if (late == kMovedWord) f.entries(11, last - 1, {2u << 8 | 90, 1u << 8 | 70}).entries(11, last, {});
    return f.build();
  };
  const std::vector<std::vector<std::uint8_t>> frames = {
      frame(kSame), frame(kSame), frame(kOtherFixture), frame(kSame), frame(kMovedWord),
      frame(kSame)};
  ASSERT_EQ(frames[0].size(), frames[2].size());
  ASSERT_EQ(frames[0].size(), frames[4].size());
  auto kept = make_rig(s);
  ASSERT_GE(kept->work_groups.size(), 2u);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    auto fresh = make_rig(s);
    EXPECT_EQ(compose_on(*kept, frames[k], true), compose_on(*fresh, frames[k], false)) << k;
  }
}

// Serial and parallel composes of a rig of several work groups give the
// same bytes.
TEST(ComposeDriver, SerialAndParallelGiveTheSameBytes) {
  const RigSpec s = mixed_rig_spec();
  auto serial = make_rig(s);
  auto pooled = make_rig(s);
  ASSERT_GE(pooled->work_groups.size(), 2u);
  for (std::uint32_t seed = 0; seed < 6; ++seed) {
    const auto f = mixed_frame(s.fixtures.size(), seed);
    EXPECT_EQ(compose_on(*serial, f, false), compose_on(*pooled, f, true)) << seed;
  }
  // The binding front at threshold 0 asks for the pool.
  const std::uint32_t before = compo_parallel_threshold();
  compo_set_parallel_threshold(0);
  const auto f = mixed_frame(s.fixtures.size(), 9);
  auto bound = pooled->compose(f);
  compo_set_parallel_threshold(before);
  ASSERT_TRUE(bound);
  EXPECT_EQ(
      std::vector<std::uint8_t>(bound.value().data(), bound.value().data() + bound.value().size()),
      compose_on(*serial, f, false));
}

TEST(ComposeDriver, NoWorkGroupsGiveZeroUniverses) {
  RigSpec s;
  s.keys = {4, 9};
  s.values = {{9, {}, {{3, 8}}}};
  auto rig = make_rig(s);
  const auto out = compose_on(*rig, FrameBuilder(0).build());
  std::vector<std::uint8_t> want(1024, 0);
  want[512 + 2] = 8;
  EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace vntcore::compo
