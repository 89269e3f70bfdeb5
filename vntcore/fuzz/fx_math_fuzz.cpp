// Arbitrary numbers through the effect maths kernels, as the batch operation
// and the generator programs hand them on from the host: no input may crash,
// trap a sanitizer, or leave a kernel's documented range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "fx_math/fx_math.hpp"

namespace {

using namespace vntcore::fx_math;

// Reads doubles and integers from the input, zeros once it runs out.
struct Input {
  // The next unread byte and the number of bytes left. Every read moves both together, so p never
  // passes the end of the input.
  const std::uint8_t* p;
  std::size_t n;
  // Copies any bit pattern, NaN and infinities included; memcpy is needed because p may be
  // unaligned. With fewer than eight bytes left it returns 0.0 and consumes nothing, so with five
  // left b() can still read those five.
  double f() {
    double v = 0.0;
    if (n >= 8) {
      std::memcpy(&v, p, 8);
      p += 8;
      n -= 8;
    }
    return v;
  }
  // Follows the same rule as f() at the end of the input, and covers the whole 64-bit range,
  // negative numbers included.
  std::int64_t i() {
    std::int64_t v = 0;
    if (n >= 8) {
      std::memcpy(&v, p, 8);
      p += 8;
      n -= 8;
    }
    return v;
  }
  // A small count, so that list kernels stay cheap.
  std::int64_t count() { return i() % 300; }
  std::uint8_t b() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// NaN fails both comparisons, so a check built on this rejects NaN as well as values outside the
// range.
bool unit(double v) { return v >= 0.0 && v <= 1.0; }

// An affine map of unit values may pass an end by a rounding step.
bool near_unit(double v) { return v >= -1e-12 && v <= 1.0 + 1e-12; }

// Takes 33 bytes, one flag and four doubles. The coordinates are filled even when present is
// false, so kernels also meet absent handles with arbitrary numbers in them.
FxCurveHandles handles(Input& in) {
  FxCurveHandles h;
  h.present = in.b() & 1;
  h.first_x = in.f();
  h.first_y = in.f();
  h.second_x_back = in.f();
  h.second_y_offset = in.f();
  return h;
}

// A full plan takes 334 bytes: 33 for the handles, 296 for the 37 doubles and 5 for the flags and
// codes. A shorter input leaves zeros in the fields it does not reach.
FxFaderPlan plan(Input& in) {
  FxFaderPlan p;
  p.handles = handles(in);
  // The order of this table decides which input bytes reach which field. Inserting an entry in the
  // middle shifts all later ones and changes what saved corpus inputs exercise; the pointers refer
  // to the local p and are used only before it is returned.
  double* fields[] = {&p.speed,
                      &p.mix,
                      &p.phase_offset,
                      &p.pulse_gap,
                      &p.crackle_divisions,
                      &p.crackle_density,
                      &p.crackle_size_low,
                      &p.crackle_size_high,
                      &p.copcar_repeats,
                      &p.copcar_duty,
                      &p.chase_count,
                      &p.chase_width,
                      &p.chase_tail,
                      &p.chase_head,
                      &p.chase_gap,
                      &p.flash_rate,
                      &p.flash_duty,
                      &p.flash_dropout,
                      &p.range_low,
                      &p.range_high,
                      &p.level_offset,
                      &p.duty,
                      &p.crackle_low,
                      &p.crackle_high,
                      &p.copcar_dropout,
                      &p.chase_extra,
                      &p.storm_density,
                      &p.storm_level,
                      &p.storm_level_range,
                      &p.gate_rate,
                      &p.gate_duty,
                      &p.gate_dropout,
                      &p.random_hold,
                      &p.random_linearity,
                      &p.humanize_phase,
                      &p.humanize_level,
                      &p.softness};
  for (double* f : fields) *f = in.f();
  const std::uint8_t flags = in.b();
  p.soft_edges = flags & 1;
  p.invert = flags & 2;
  p.chase_shift = in.b();
  p.sine_type = in.b() % 5;
  // The remainders limit the casts to values 0 to 9 here and 0 to 10 for the curve.
  p.wave_type = static_cast<FxFaderWaveType>(in.b() % 10);
  p.curve = static_cast<FxFaderWaveCurve>(in.b() % 11);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The selector byte below must exist; the arguments may be missing, since Input then yields
  // zeros.
  if (size == 0) return 0;
  Input in{data + 1, size - 1};
  // One byte picks the kernel group and the rest supplies its arguments, so a new group needs both
  // a case and a larger divisor, which also remaps the existing inputs.
  switch (data[0] % 12) {
    case 0: {
      const std::uint64_t seed = static_cast<std::uint64_t>(in.i());
      // Divides the remaining bytes into two names: a split of 4 with 10 bytes left gives 4 and 6.
      // The min keeps a larger split within the input and leaves the second name empty.
      const std::size_t split = in.b();
      // The view does not advance the reader, so the in.f() calls further down read the same bytes
      // again as numbers.
      const std::string_view rest(reinterpret_cast<const char*>(in.p), in.n);
      const std::string_view fixture = rest.substr(0, std::min(split, rest.size()));
      const std::string_view parameter = rest.substr(fixture.size());
      const double v = fx_random_unit(seed, fixture, parameter, static_cast<std::int64_t>(seed));
      VNT_FUZZ_CHECK(v >= 0.0 && v < 1.0);
      // The input only chooses between two amounts, one inside the unit range and one above it;
      // the offset must stay within half either way.
      const double amount = std::isfinite(in.f()) ? 0.7 : 2.0;
      VNT_FUZZ_CHECK(std::fabs(fx_humanize_offset(in.f(), amount, seed, fixture)) <= 0.5);
      break;
    }
    case 1: {
      const double x = in.f();
      const double v = fx_noise_layered(x, static_cast<std::uint64_t>(in.i()));
      VNT_FUZZ_CHECK(v >= -1.0 && v <= 1.0);
      break;
    }
    case 2: {
      // The remainder keeps the sign of the dividend, so counts run from -299 to 299 (-301 gives
      // -1) and negative ones are tried too.
      const std::int64_t n = in.count();
      const double amount = in.f();
      const auto order = fx_random_order(n, amount, static_cast<std::uint64_t>(in.i()));
      // A refused request has no order to check. Otherwise, as many entries as the list is long,
      // each below its size and none repeated, can only be a permutation.
      if (order) {
        std::vector<bool> seen(order->size());
        for (std::uint64_t p : *order) {
          VNT_FUZZ_CHECK(p < seen.size() && !seen[p]);
          seen[p] = true;
        }
      }
      break;
    }
    case 3: {
      const double u = in.f();
      const std::int64_t index = in.i();
      // Declarators are evaluated left to right, so the bytes reach a, b, jb and ja in that order.
      const double a = in.f(), b = in.f(), jb = in.f(), ja = in.f();
      VNT_FUZZ_CHECK(unit(fx_random_range_value(u, index, a, b, jb, ja)));
      const FxWaveState s =
          fx_wave_state_init(in.b() % 5, in.f(), in.f(), in.f(), in.b() & 1, in.b() & 1, in.f(),
                             in.f(), static_cast<std::uint64_t>(in.i()), in.f(), in.f());
      // The sample gets the small tolerance of near_unit, whereas the range value above must lie
      // strictly within 0 to 1.
      VNT_FUZZ_CHECK(near_unit(fx_wave_state_sample(s, in.f(), in.i())));
      break;
    }
    case 4: {
      const double x = in.f();
      // The same byte picks a code for both enumerations: 23 gives curve 3 and shape 1.
      const std::uint8_t code = in.b();
      const FxCurveHandles h = handles(in);
      (void)fx_curve_eval(x, static_cast<FxCurve>(code % 10), h);
      (void)fx_ease_shape(static_cast<FxFaderWaveCurve>(code % 11), x, h);
      (void)fx_ease_past_threshold(static_cast<FxFaderWaveCurve>(code % 11), in.f(), in.f(), in.f(),
                                   in.f(), h);
      break;
    }
    case 5: {
      // Between 0 and 15 stops, so the empty list is tried too, and sampling it must still give a
      // unit value.
      std::vector<FxLevelStop> stops(in.b() % 16);
      for (FxLevelStop& s : stops) {
        s.position = in.f();
        s.level = in.f();
        s.curve = static_cast<FxCurve>(in.b() % 10);
        s.handles = handles(in);
      }
      // The stops arrive in any order and with any position, NaN included; sampling is done on the
      // normalized list, not on the raw one.
      const auto sorted = fx_stops_normalize(stops);
      VNT_FUZZ_CHECK(unit(fx_stops_sample(sorted, in.f())));
      break;
    }
    case 6: {
      const std::int64_t n = in.count();
      // Unlike n, the number of groups is not reduced, so zero, negative and huge values all
      // occur.
      const std::int64_t groups = in.i();
      const auto arrangement = static_cast<FxGroupArrangement>(in.b() % 3);
      const auto positions = fx_arrangement_order(n, arrangement);
      const auto indices = fx_group_indices(n, groups, arrangement);
      const auto phases = fx_group_phases(n, groups, arrangement);
      // The loop indexes all three lists by one counter, so their sizes must agree first.
      VNT_FUZZ_CHECK(positions.size() == indices.size() && phases.size() == indices.size());
      for (std::size_t i = 0; i < indices.size(); ++i) {
        // A group index stays below 32 however many groups were asked for.
        VNT_FUZZ_CHECK(indices[i] >= 0 && indices[i] < 32 && unit(phases[i]));
        // No position can satisfy this when n is zero or negative, so the lists must then be
        // empty.
        VNT_FUZZ_CHECK(positions[i] >= 0 && positions[i] < n);
      }
      break;
    }
    case 7: {
      // None of the four is reduced, so zero divisors and the extremes of the 64-bit range reach
      // the index arithmetic. No result is checked; the sanitizers judge it.
      const std::int64_t index = in.i(), count = in.i(), width = in.i(), groups = in.i();
      (void)fx_group_of_index(index, count, groups);
      (void)fx_index_groups(index, count, width, in.b() % 4, groups);
      break;
    }
    case 8: {
      // One set of numbers feeds all the kernels of this case, which keeps the input short. Those
      // with a documented range are checked, the others only run.
      const double a = in.f(), b = in.f(), c = in.f(), d = in.f(), e = in.f(), f = in.f();
      // Seven codes for the kernels that take them all; the others reduce it again, so 6 becomes 1
      // under type % 5.
      const std::int64_t type = in.b() % 7;
      VNT_FUZZ_CHECK(unit(fx_waveform_duty(a, type % 5, b)));
      (void)fx_wave_cos_family(type, a);
      VNT_FUZZ_CHECK(unit(fx_hue_rotation(a, b, c, d, e, type)));
      VNT_FUZZ_CHECK(unit(fx_pulse_duty(a, b, c)));
      VNT_FUZZ_CHECK(unit(fx_shape_profile(type, a, b, c)));
      VNT_FUZZ_CHECK(unit(fx_clamp_to_half_width(a, b, type & 1)));
      (void)fx_near_edge(a, b);
      (void)fx_threshold_mix(a, b, c, true, d, e);
      (void)fx_quantize_steps(a, b, in.i());
      (void)fx_repeat_toggle(in.i(), in.i(), a, b, type & 1);
      (void)fx_duty_chase_step(in.i(), in.i(), a, b, type & 2, c, d);
      (void)fx_strobe_gate(in.i(), a, b, c, d);
      const FxDividedCycle dc = fx_divided_cycle(in.i(), a, b, c, d, e, f, in.f());
      VNT_FUZZ_CHECK(unit(dc.level));
      VNT_FUZZ_CHECK(unit(fx_wave_unit(type % 5, a)));
      (void)fx_wave_sin_family(type % 5, a, b);
      (void)fx_hsv_sector(a, b, c);
      (void)fx_smooth_switch(type & 1, type & 2, a, b);
      (void)fx_flash_decay(a, b);
      (void)fx_rate_clamp(a, b);
      VNT_FUZZ_CHECK(unit(fx_stagger_ramps(a, b, c)));
      break;
    }
    case 9: {
      double v[12];
      for (double& x : v) x = in.f();
      const std::int64_t figure = in.b() % 5;
      const FxOrbitPoint p = fx_orbit_position(figure, v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                                               v[7], v[8], in.b() & 1);
      // Only z may be NaN; a NaN in x or y fails the check.
      VNT_FUZZ_CHECK(unit(p.x) && unit(p.y) && (std::isnan(p.z) || unit(p.z)));
      const FxOrbitPoint q =
          fx_orbit_spread(figure, in.i(), in.i(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                          v[8], in.b() & 1, in.b() & 1, v[9], v[10]);
      VNT_FUZZ_CHECK(unit(q.x) && unit(q.y) && (std::isnan(q.z) || unit(q.z)));
      break;
    }
    case 10: {
      FxChaseSettings s;
      s.hold = in.f();
      // The integer settings keep their full 64-bit range, as do index, count and heads below, so
      // the level must hold for a zero width or a negative count as well.
      s.grid_width = in.i();
      s.groups = in.i();
      s.fade_mix = in.f();
      s.tail = in.f();
      s.edge = in.f();
      s.second_tail = in.f();
      s.smoothing = in.f();
      s.steps = in.i();
      s.lead = in.f();
      s.lag = in.f();
      s.divisions = in.f();
      s.grid_mode = in.b() % 4;
      s.doubled = in.b() & 1;
      const std::int64_t index = in.i(), count = in.i();
      const double phase = in.f();
      const std::int64_t heads = in.i();
      const double spread = in.f(), width = in.f();
      VNT_FUZZ_CHECK(near_unit(fx_chase_level(index, count, phase, heads, spread, width, s)));
      break;
    }
    case 11: {
      // The plan is read first, so an input needs more than 334 bytes after the selector before
      // base and time can differ from zero.
      const FxFaderPlan p = plan(in);
      const double base = in.f(), time = in.f();
      const bool present = in.b() & 1;
      VNT_FUZZ_CHECK(unit(fx_fader_wave_eval(p, base, time, present, in.f())));
      (void)fx_fader_sparkle(p, time);
      break;
    }
  }
  return 0;
}
