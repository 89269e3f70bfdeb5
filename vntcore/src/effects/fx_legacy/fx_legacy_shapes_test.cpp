#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "fx_legacy/fx_legacy.hpp"
#include "fx_math/fx_math.hpp"

namespace vntcore::fx_legacy {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A fixture with the given codes, base unit and raw values, recording writes.
class FakeParams final : public FxFixtureParams {
 public:
  explicit FakeParams(std::vector<std::uint8_t> codes) {
    for (std::uint8_t c : codes) present[c] = true;
  }
  bool fx_params_has(std::uint8_t code) override { return present.count(code) != 0; }
  double fx_params_unit_value(std::uint8_t code) override {
    return unit.count(code) ? unit[code] : 0.0;
  }
  double fx_params_raw_value(std::uint8_t code) override {
    return raw.count(code) ? raw[code] : 0.0;
  }
  void fx_params_set_unit_value(std::uint8_t code, double value) override {
    if (!fx_params_has(code)) return;
    written[code] = value;
  }
  std::map<std::uint8_t, bool> present;
  std::map<std::uint8_t, double> unit, raw, written;
};

const std::vector<std::uint8_t> kRgbDimmer = {kCodeIntensity, kCodeRed, kCodeGreen, kCodeBlue};

FxLegacyKeyframe keyframe(double time, std::uint8_t code, std::optional<double> value,
                          std::uint8_t easing = kFxLegacyDefaultCurve, bool background = false) {
  FxLegacyKeyframe k;
  k.time = time;
  k.channels[code].value = value;
  k.channels[code].easing = easing;
  k.channels[code].background = background;
  return k;
}

// A profile whose tracks are built from keyframe records as the reader does.
FxLegacyProfile with_keyframes(std::vector<FxLegacyKeyframe> records) {
  FxLegacyProfile p;
  p.kind = FxLegacyKind::Keyframes;
  p.keyframe_records = std::move(records);
  for (std::size_t k = 0; k < p.keyframe_records.size(); ++k)
    for (std::size_t j = 0; j < kFxLegacyCodes; ++j) {
      const auto& ch = p.keyframe_records[k].channels[j];
      if (ch.value || ch.background)
        p.tracks[j].push_back({p.keyframe_records[k].time, ch.value.value_or(0.0), k});
    }
  return p;
}

FxEnvelopePoint point(std::int64_t time, std::int64_t value, bool hold = false) {
  FxEnvelopePoint e;
  e.time = time;
  e.value = value;
  e.hold_leaving = hold;
  return e;
}

TEST(FxLegacyCurves, BezierSolveAndCurveCodes) {
  EXPECT_NEAR(fx_bezier_solve(0, 1.0 / 3.0, 2.0 / 3.0, 1, 0.5), 0.5, std::ldexp(1.0, -24));
  EXPECT_NEAR(fx_bezier_solve(0, 0, 0, 1, 1.0 / 8.0), 0.5, 1e-6);  // t^3
  EXPECT_DOUBLE_EQ(fx_legacy_curve_eval(0.25, kFxLegacyDefaultCurve, {}, true),
                   fx_math::fx_smooth(0.25));
  EXPECT_DOUBLE_EQ(fx_legacy_curve_eval(0.25, kFxLegacyDefaultCurve, {}, false), 0.25);
  EXPECT_DOUBLE_EQ(fx_legacy_curve_eval(7.0, 0, {}, false), 1.0);
  EXPECT_DOUBLE_EQ(fx_legacy_curve_eval(0.3, 2, {}, false),
                   fx_math::fx_curve_eval(0.3, fx_math::FxCurve::EaseOut, {}));
}

TEST(FxLegacyTracks, PointsHoldsCurvesAndBase) {
  FakeParams view(kRgbDimmer);
  // One point: its value at every phase.
  const auto single = with_keyframes({keyframe(0.4, kCodeIntensity, 0.7)});
  for (double x : {0.0, 0.4, 0.9, 3.25, kNan})
    EXPECT_DOUBLE_EQ(*fx_legacy_track_value(single, kCodeIntensity, x, view), 0.7);
  EXPECT_FALSE(fx_legacy_track_value(single, kCodeRed, 0.5, view).has_value());

  // Default curve: the Bezier with thirds is the straight line.
  const auto linear =
      with_keyframes({keyframe(0.2, kCodeIntensity, 0.0), keyframe(0.6, kCodeIntensity, 1.0)});
  EXPECT_DOUBLE_EQ(*fx_legacy_track_value(linear, kCodeIntensity, 0.1, view), 0.0);
  EXPECT_NEAR(*fx_legacy_track_value(linear, kCodeIntensity, 0.4, view), 0.5, 1e-6);
  EXPECT_NEAR(*fx_legacy_track_value(linear, kCodeIntensity, 0.3, view), 0.25, 1e-6);
  EXPECT_DOUBLE_EQ(*fx_legacy_track_value(linear, kCodeIntensity, 0.8, view), 1.0);

  // Hold keeps the left value; ease-in starts slower than the line.
  const auto hold =
      with_keyframes({keyframe(0.0, kCodeIntensity, 0.2, 8), keyframe(1.0, kCodeIntensity, 0.9)});
  EXPECT_DOUBLE_EQ(*fx_legacy_track_value(hold, kCodeIntensity, 0.7, view), 0.2);
  const auto ease =
      with_keyframes({keyframe(0.0, kCodeIntensity, 0.0, 1), keyframe(1.0, kCodeIntensity, 1.0)});
  EXPECT_LT(*fx_legacy_track_value(ease, kCodeIntensity, 0.3, view), 0.2);

  // A keyframe that follows the base takes the fixture's value: its unit
  // value, or for hue the hue of the raw red, green and blue.
  view.unit[kCodeIntensity] = 0.35;
  const auto base = with_keyframes({keyframe(0.5, kCodeIntensity, std::nullopt, 10, true)});
  EXPECT_DOUBLE_EQ(*fx_legacy_track_value(base, kCodeIntensity, 0.1, view), 0.35);
  view.raw[kCodeRed] = 0.0;
  view.raw[kCodeGreen] = 200.0;
  view.raw[kCodeBlue] = 0.0;
  const auto hue = with_keyframes({keyframe(0.5, kCodeHue, 0.9, 10, true)});
  EXPECT_DOUBLE_EQ(*fx_legacy_track_value(hue, kCodeHue, 0.1, view), 1.0 / 3.0);
  view.raw[kCodeBlue] = 200.0;
  view.raw[kCodeGreen] = 0.0;
  view.raw[kCodeRed] = 100.0;
  EXPECT_DOUBLE_EQ(*fx_legacy_track_value(hue, kCodeHue, 0.1, view), 2.0 / 3.0 + 0.5 / 6.0);
  view.raw[kCodeRed] = view.raw[kCodeGreen] = view.raw[kCodeBlue] = 5.0;
  EXPECT_DOUBLE_EQ(*fx_legacy_track_value(hue, kCodeHue, 0.1, view), 0.0);
}

TEST(FxLegacyEnvelope, SegmentsHoldsAndOrder) {
  const std::vector<FxEnvelopePoint> none;
  EXPECT_DOUBLE_EQ(fx_legacy_envelope_value(none, 0.5, 10), 0.0);
  const std::vector<FxEnvelopePoint> ramp = {point(100, 100), point(0, 0)};  // unsorted
  EXPECT_NEAR(fx_legacy_envelope_value(ramp, 0.25, 10), 0.25, 1e-6);
  EXPECT_NEAR(fx_legacy_envelope_value(ramp, 1.25, 10), 0.25, 1e-6);  // wrapped
  EXPECT_DOUBLE_EQ(fx_legacy_envelope_value(ramp, 0.25, 0), 0.25);    // linear curve
  const std::vector<FxEnvelopePoint> held = {point(0, 40, true), point(50, 90), point(100, 10)};
  EXPECT_DOUBLE_EQ(fx_legacy_envelope_value(held, 0.3, 10), 0.4);
  EXPECT_DOUBLE_EQ(fx_legacy_envelope_value(held, 0.5, 10), 0.4);  // first segment
  EXPECT_NEAR(fx_legacy_envelope_value(held, 0.6, 10), 0.74, 1e-6);
  // Values above 100 are capped at 1 and negative ones give 0.
  const std::vector<FxEnvelopePoint> wild = {point(0, 300), point(100, -200)};
  EXPECT_DOUBLE_EQ(fx_legacy_envelope_value(wild, 0.1, 0), 1.0);
  EXPECT_DOUBLE_EQ(fx_legacy_envelope_value(wild, 0.9, 0), 0.0);
}

TEST(FxLegacyShapes, KindsWriteTheirCodes) {
  FxLegacyProfile p;
  // Sparkle: a flash of 0.6 + 0.4 h when the step's hash passes 0.72.
  p.kind = FxLegacyKind::Sparkle;
  p.phase_spread = 0.0;
  for (std::uint32_t i = 0; i < 6; ++i) {
    FakeParams v(kRgbDimmer);
    fx_legacy_evaluate_shape(p, i, 6, 0.33, 1.0, 10, {}, v);
    const double h = std::sin((i * 73.0 + 6.0 * 19.0) * 12.9898) * 43758.5453;
    const double f = h - std::floor(h);
    EXPECT_DOUBLE_EQ(v.written[kCodeIntensity], f > 0.72 ? 0.6 + 0.4 * f : 0.0) << i;
  }
  // Pulse: 0.12 outside the window, which a pulse delay of 1 halves.
  p = {};
  p.kind = FxLegacyKind::Pulse;
  p.pulse_delay = 1.0;
  p.keyframes = {point(0, 100), point(100, 100)};
  FakeParams pulse(kRgbDimmer);
  fx_legacy_evaluate_shape(p, 0, 1, 0.75, 1.0, 10, {}, pulse);
  EXPECT_DOUBLE_EQ(pulse.written[kCodeIntensity], 0.12);
  fx_legacy_evaluate_shape(p, 0, 1, 0.25, 1.0, 10, {}, pulse);
  EXPECT_NEAR(pulse.written[kCodeIntensity], 1.0, 1e-12);
  // Strobe follows the curve envelope; without one the level is 0.
  p = {};
  p.kind = FxLegacyKind::Strobe;
  FakeParams strobe(kRgbDimmer);
  fx_legacy_evaluate_shape(p, 0, 1, 0.5, 1.0, 10, {}, strobe);
  EXPECT_DOUBLE_EQ(strobe.written[kCodeIntensity], 0.0);
  p.curve_envelope = std::vector<FxEnvelopePoint>{point(0, 0), point(100, 100)};
  fx_legacy_evaluate_shape(p, 0, 1, 0.5, 1.0, 10, {}, strobe);
  EXPECT_NEAR(strobe.written[kCodeIntensity], 0.5, 1e-6);
  // Rainbow on a hue-only fixture stores the hue, with the fixture's place.
  p = {};
  p.kind = FxLegacyKind::Rainbow;
  p.phase_spread = 0.0;
  FakeParams hue({kCodeHue});
  fx_legacy_evaluate_shape(p, 1, 4, 0.5, 1.0, 10, {}, hue);
  EXPECT_DOUBLE_EQ(hue.written[kCodeHue], 0.75);
  // Colour loop: sixths of the hue, weakest component 0.05.
  p.kind = FxLegacyKind::ColorLoop;
  FakeParams loop(kRgbDimmer);
  fx_legacy_evaluate_shape(p, 0, 1, 0.2, 1.0, 10, {}, loop);
  EXPECT_NEAR(loop.written[kCodeRed], 1.0, 1e-12);
  EXPECT_NEAR(loop.written[kCodeGreen], 0.05 + 0.95, 1e-12);  // hue 1/6: yellow
  EXPECT_NEAR(loop.written[kCodeBlue], 0.05, 1e-12);
  // Storm colour is fixed.
  p.kind = FxLegacyKind::Storm;
  FakeParams storm(kRgbDimmer);
  fx_legacy_evaluate_shape(p, 2, 3, 0.4, 1.0, 10, {}, storm);
  EXPECT_DOUBLE_EQ(storm.written[kCodeRed], 0.86);
  EXPECT_DOUBLE_EQ(storm.written[kCodeGreen], 0.92);
  EXPECT_DOUBLE_EQ(storm.written[kCodeBlue], 1.0);
  // Keyframes on a dimmer-only fixture write only what it has.
  auto keys = with_keyframes({keyframe(0.0, kCodeIntensity, 0.6), keyframe(0.0, kCodeRed, 0.3)});
  FakeParams dim({kCodeIntensity});
  fx_legacy_evaluate_shape(keys, 0, 1, 0.5, 1.0, 10, {}, dim);
  EXPECT_EQ(dim.written.size(), 1u);
  EXPECT_DOUBLE_EQ(dim.written[kCodeIntensity], 0.6);
}

TEST(FxLegacyShapes, ChaseLevelAndKeyframeOverride) {
  FxLegacyProfile p;
  p.kind = FxLegacyKind::Chase;
  p.phase_spread = 0.0;
  p.chase_fade = 0.0;
  p.chase_slope = 0.0;
  p.chase_crossfade = 0.0;
  // One head over four members: member i lit in [i/4, (i+1)/4).
  for (std::uint32_t i = 0; i < 4; ++i) {
    FakeParams v(kRgbDimmer);
    fx_legacy_evaluate_shape(p, i, 4, 0.3, 1.0, 10, {}, v);
    EXPECT_DOUBLE_EQ(v.written[kCodeIntensity], i == 1 ? 1.0 : 0.1) << i;
    EXPECT_DOUBLE_EQ(v.written[kCodeRed], 1.0);
  }
  // Schema 1 keyframes that are not all full take over the level.
  p.keyframes = {point(0, 0), point(100, 100)};
  FakeParams over(kRgbDimmer);
  fx_legacy_evaluate_shape(p, 0, 2, 0.25, 1.0, 10, {}, over);
  EXPECT_NEAR(over.written[kCodeIntensity], 0.25, 1e-6);
  p.keyframes = {point(0, 100), point(100, 100)};
  fx_legacy_evaluate_shape(p, 1, 4, 0.3, 1.0, 10, {}, over);
  EXPECT_DOUBLE_EQ(over.written[kCodeIntensity], 1.0);
  // Schema 2 uses the intensity keyframe records, piecewise linear.
  p.schema_version = 2;
  p.keyframe_records = {keyframe(0.8, kCodeIntensity, 0.0), keyframe(0.4, kCodeIntensity, 1.0)};
  FakeParams v2(kRgbDimmer);
  fx_legacy_evaluate_shape(p, 0, 1, 0.6, 1.0, 10, {}, v2);
  EXPECT_NEAR(v2.written[kCodeIntensity], 0.5, 1e-12);
  fx_legacy_evaluate_shape(p, 0, 1, 0.1, 1.0, 10, {}, v2);
  EXPECT_DOUBLE_EQ(v2.written[kCodeIntensity], 1.0);
}

TEST(FxLegacyShapes, CopcarSidesAndMover) {
  FxLegacyProfile p;
  p.kind = FxLegacyKind::CopCar;
  p.copcar_split = true;
  p.hue_low = 0.0;
  p.hue_high = 2.0 / 3.0;
  p.phase_spread = 0.0;
  // Split: the first half takes the low hue (red), the second the high (blue).
  FakeParams a(kRgbDimmer), b(kRgbDimmer);
  fx_legacy_evaluate_shape(p, 0, 2, 0.1, 1.0, 10, {}, a);
  fx_legacy_evaluate_shape(p, 1, 2, 0.1, 1.0, 10, {}, b);
  EXPECT_DOUBLE_EQ(a.written[kCodeRed], 1.0);
  EXPECT_DOUBLE_EQ(a.written[kCodeBlue], 0.0);
  EXPECT_NEAR(b.written[kCodeBlue], 1.0, 1e-12);
  EXPECT_NEAR(b.written[kCodeRed], 0.0, 1e-12);
  EXPECT_NE(a.written[kCodeIntensity], b.written[kCodeIntensity]);

  p = {};
  p.kind = FxLegacyKind::Mover;
  p.mover_focus_size = 0.5;
  FakeParams m({kCodePan, kCodeTilt, kCodeZoom, kCodeFocus});
  fx_legacy_evaluate_shape(p, 0, 1, 0.25, 1.0, 10, {}, m);
  for (std::uint8_t c : {kCodePan, kCodeTilt, kCodeFocus}) {
    ASSERT_TRUE(m.written.count(c)) << int(c);
    EXPECT_GE(m.written[c], 0.0);
    EXPECT_LE(m.written[c], 1.0);
  }
  EXPECT_DOUBLE_EQ(m.written[kCodeFocus], 1.0);  // sin(pi/2) x 0.5 + 0.5
}

}  // namespace
}  // namespace vntcore::fx_legacy
