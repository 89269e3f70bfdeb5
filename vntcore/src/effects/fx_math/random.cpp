/*
 * Turns seeds, names and indices into repeatable values through integer hashes or a sine hash,
 * then shapes them into offsets, orders, range values and waves. Nothing is remembered between
 * calls. Wave settings travel in an FxWaveState, which should come from fx_wave_state_init because
 * fx_wave_state_sample does not check the fields again.
 */
#include "fx_math/random.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "fx_math/numeric.hpp"

namespace vntcore::fx_math {
namespace {

// Decimal text of a signed 64-bit value into buf (20 bytes are enough).
std::string_view decimal(std::int64_t v, char (&buf)[20]) noexcept {
  // Negating in unsigned arithmetic also handles the smallest value, whose magnitude 2^63 has no
  // signed form.
  std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char* end = buf + sizeof buf;
  char* p = end;
  // The loop runs at least once so that 0 yields the digit 0.
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (v < 0) *--p = '-';
  // The view points into the caller's buffer and is valid only as long as that buffer.
  return std::string_view(p, static_cast<std::size_t>(end - p));
}

}  // namespace

double fx_random_unit(std::uint64_t seed, std::string_view fixture, std::string_view parameter,
                      std::int64_t bucket) noexcept {
  char buf[20];
  std::uint64_t h = fx_fnv1a64(fixture, seed ^ kFnvOffsetBasis);
  // The separator keeps pairs such as "ab", "c" and "a", "bc" from hashing the same bytes.
  h = fx_fnv1a64("|", h);
  h = fx_fnv1a64(parameter, h);
  h = fx_fnv1a64("|", h);
  h = fx_fnv1a64(decimal(bucket, buf), h);
  return fx_unit_from_key(h);
}

double fx_humanize_offset(double t, double amount, std::uint64_t seed,
                          std::string_view name) noexcept {
  if (!std::isfinite(amount) || !std::isfinite(t)) return 0.0;
  const double a = fx_clamp(amount, 0.0, 1.0);
  if (!(a > 0.0)) return 0.0;
  const double k = std::floor(t);
  // This limit also keeps the cast of k to a 64-bit integer in range.
  if (std::fabs(k) > 9007199254740992.0) return 0.0;
  const std::uint64_t n = fx_fnv1a64(name);
  const std::uint64_t b =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(k)) * kGoldenIncrement;
  const double p = fx_unit_from_key(seed ^ b ^ n) - 0.5;
  // Adding the increment gives the key of k + 1, so the end value of one unit is the start value
  // of the next, also across zero.
  const double q = fx_unit_from_key(seed ^ (b + kGoldenIncrement) ^ n) - 0.5;
  const double u = fx_clamp(t - k, 0.0, 1.0);
  // Algebraically this is the smoothstep of u: t = 2.25 gives u = 0.25 and s = 0.15625.
  const double s = ((3.0 - 2.0 * u) * u * u - u) + u;
  return a * ((q - p) * s + p);
}

std::optional<std::vector<std::uint64_t>> fx_random_order(std::int64_t count, double amount,
                                                          std::uint64_t seed) {
  if (!std::isfinite(amount) || count < 2) return std::nullopt;
  const double x = fx_clamp(amount, 0.0, 1.0);
  if (!(x > 0.0)) return std::nullopt;
  const auto n = static_cast<std::size_t>(count);
  const double dn = static_cast<double>(count);
  std::vector<double> key(n);
  std::string fixture;
  for (std::size_t i = 0; i < n; ++i) {
    fixture = "rank-";
    fixture += std::to_string(i);
    // The draw depends on the seed and i alone, so changing count leaves an item's random part as
    // it was.
    const double r = fx_random_unit(seed, fixture, "orderRandom", 0);
    // At amount 1 the key is purely random; smaller amounts pull it towards the item's evenly
    // spaced natural place (i + 0.5) / n.
    key[i] = r * x + ((static_cast<double>(i) + 0.5) * (1.0 - x)) / dn;
  }
  std::vector<std::uint64_t> items(n);
  for (std::size_t i = 0; i < n; ++i) items[i] = i;
  // Equal keys fall back to the index, which makes the result independent of how the sort treats
  // ties.
  std::sort(items.begin(), items.end(), [&](std::uint64_t i, std::uint64_t j) {
    return key[i] < key[j] || (!(key[j] < key[i]) && i < j);
  });
  std::vector<std::uint64_t> position(n);
  // Inverts the sorted list: items 2, 0, 1 become positions 1, 2, 0.
  for (std::size_t p = 0; p < n; ++p) position[items[p]] = p;
  return position;
}

double fx_random_range_value(double u, std::int64_t index, double a, double b, double jitter_before,
                             double jitter_after) noexcept {
  // Wrapping arithmetic keeps large indices from overflowing.
  const double k = static_cast<double>(fx_wrap_add(fx_wrap_mul(index, 977), 13));
  const double y = std::sin(k * 12.9898) * 43758.5453;
  const double n = 2.0 * ((y - std::floor(y)) - 0.5);
  if (jitter_before > 0.0) u = fx_clamp(u + jitter_before * n, 0.0, 1.0);
  const double lo = a < b ? a : b;
  const double hi = a < b ? b : a;
  // A range covering all of [0, 1] passes u through unscaled. Otherwise a = 0.8, b = 0.2 and u =
  // 0.25 give 0.2 + 0.6 * 0.25 = 0.35.
  double v = (hi >= 1.0 && lo <= 0.0) ? u : lo + (hi - lo) * u;
  if (jitter_after > 0.0) v = v + jitter_after * n;
  return std::isfinite(v) ? fx_clamp(v, 0.0, 1.0) : 0.0;
}

FxWaveState fx_wave_state_init(std::uint8_t wave_type, double rate, double phase_offset,
                               double index_spread, bool reverse, bool mirror, double jitter,
                               double smoothness, std::uint64_t seed, double low,
                               double high) noexcept {
  FxWaveState s;
  s.rate = std::isfinite(rate) ? std::fmax(rate, 0.0) : 0.0;
  s.phase_offset = std::isfinite(phase_offset) ? phase_offset : 0.0;
  s.index_spread = std::isfinite(index_spread) ? index_spread : 0.0;
  s.jitter = fx_unit(jitter, 0.0);
  s.smoothness = fx_unit(smoothness, 0.0);
  s.seed = seed;
  // The order of low and high is not enforced; a low above high turns the wave upside down.
  s.low = fx_unit(low, 0.0);
  s.high = fx_unit(high, 0.0);
  s.wave_type = wave_type;
  s.reverse = reverse;
  s.mirror = mirror;
  return s;
}

double fx_wave_state_sample(const FxWaveState& state, double time, std::int64_t index) noexcept {
  const std::uint64_t index_key = static_cast<std::uint64_t>(index) * kGoldenIncrement;
  double c = 1.0;
  if (state.jitter > 0.0) {
    const double r = fx_unit_from_key(index_key ^ state.seed ^ kRateJitterStream);
    // With jitter 0.2 and r = 0.75 the rate factor is 1.1.
    c = state.jitter * (2.0 * r - 1.0) + 1.0;
    if (!(c >= 0.0)) c = 0.0;
  }
  const double t = std::isfinite(time) ? time : 0.0;
  // Negative indices add no spread, though they still have their own hash key.
  const double spread_steps = static_cast<double>(std::max<std::int64_t>(index, 0));
  // Jitter scales only the time term, so members drift apart over time while their offsets stay
  // fixed.
  double d = spread_steps * state.index_spread + (c * (t * state.rate) + state.phase_offset);
  // Negation must precede the wrap, which turns -0.25 into 0.75.
  if (state.reverse) d = -d;
  d = d - std::floor(d);
  // Folding can yield exactly 1, at d = 0.5.
  if (state.mirror) d = 2.0 * (d < 0.5 ? d : 1.0 - d);
  double w;
  switch (state.wave_type) {
    case 1: w = d < 0.5 ? 2.0 * d : 2.0 - 2.0 * d; break;
    case 2: w = d < 0.5 ? 1.0 : 0.0; break;
    case 3: w = d; break;
    case 4: {
      // Smoothness 0 gives one step, 0.5 gives 9 and 1 gives 16.
      const double steps = std::fmax(std::round(state.smoothness * 15.0 + 1.0), 1.0);
      // The upper bound keeps d = 1 in the last step.
      const double j = std::fmin(std::floor(steps * d), steps - 1.0);
      const auto step = static_cast<std::uint64_t>(fx_saturating_i64(j));
      // The cycle number is not part of the key, so the same steps repeat in each cycle.
      w = fx_unit_from_key(index_key ^ state.seed ^ (step * kMixMultiplier1));
      break;
    }
    default: w = 0.5 * std::sin(kTwoPi * d) + 0.5; break;
  }
  w = std::isfinite(w) ? fx_clamp(w, 0.0, 1.0) : 0.0;
  return (state.high - state.low) * w + state.low;
}

}  // namespace vntcore::fx_math
