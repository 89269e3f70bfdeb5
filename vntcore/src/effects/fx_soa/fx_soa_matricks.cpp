/*
 * Gives each fixture of a range a phase offset in cycles, a direction sign, a normalised position
 * and a membership flag. One pass finds the bounds, a seeded shuffle sets the ranks, and a final
 * loop places each fixture either by its coordinates or by its index, then applies wings, repeat
 * and invert. Results go to the slot's columns, indexed by fixture; rank is indexed from the start
 * of the range. Fixtures outside the range keep neutral values.
 */
#include "fx_soa/fx_soa_matricks.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx_soa/fx_soa_lut.hpp"

namespace vntcore::fx_soa {

namespace {

// Without this a single NaN or infinite coordinate could spoil the bounds for the whole range.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

float clamp01(float v) {
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return v;
}

float fract(float v) {
  if (!std::isfinite(v)) return 0.0f;
  const float f = v - std::floor(v);
  // A tiny negative v such as -1e-9 rounds to exactly 1 after the subtraction; it is folded to 0
  // to keep the result below 1.
  return f >= 1.0f ? 0.0f : f;
}

// Unlike (a + b - 1) / b this cannot overflow; b must not be 0.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

// The defaults reach only newly added elements; existing ones keep their values, which is why the
// mapping refills the columns itself.
void fx_soa_slot_resize(FxSoaSlotMapping& slot, std::size_t n) {
  slot.offset.resize(n, 0.0f);
  slot.sign.resize(n, 1.0f);
  slot.nx.resize(n, 0.0f);
  slot.ny.resize(n, 0.0f);
  slot.member.resize(n, 0);
}

// rank is scratch storage from the caller: its old content is overwritten, and its capacity can
// serve the next call.
void fx_soa_map_fixtures(FxSoaSlotMapping& slot, const FxSoaMapping& m,
                         const FxSoaFixtureColumns& fx, std::uint32_t first_fixture,
                         std::uint32_t end_fixture, std::vector<std::uint32_t>& rank) {
  const std::size_t n = fx.size();
  fx_soa_slot_resize(slot, n);
  std::fill(slot.offset.begin(), slot.offset.end(), 0.0f);
  std::fill(slot.sign.begin(), slot.sign.end(), 1.0f);
  std::fill(slot.nx.begin(), slot.nx.end(), 0.0f);
  std::fill(slot.ny.begin(), slot.ny.end(), 0.0f);
  std::fill(slot.member.begin(), slot.member.end(), std::uint8_t{0});
  // Set before the early returns, so an empty mapping leaves an empty range and not the previous
  // one.
  slot.start = slot.end = 0;
  if (n == 0) return;

  const std::size_t start = std::min<std::size_t>(n, first_fixture);
  // An end of 0 means up to the last fixture. An end before the start gives an empty range: with
  // 10 fixtures, first 4 and end 2 become 4 and 4.
  const std::size_t end =
      (end_fixture == 0 || end_fixture > n) ? n : std::max<std::size_t>(end_fixture, start);
  const std::size_t count = end - start;
  if (count == 0) return;
  slot.start = start;
  slot.end = end;

  auto px = [&](std::size_t p) { return finite_or_zero(fx.x[p]); };
  auto py = [&](std::size_t p) { return finite_or_zero(fx.y[p]); };
  auto pz = [&](std::size_t p) { return finite_or_zero(fx.z[p]); };

  float minx = px(start), maxx = minx, miny = py(start), maxy = miny, minz = pz(start), maxz = minz;
  for (std::size_t p = start; p < end; ++p) {
    minx = std::min(minx, px(p));
    maxx = std::max(maxx, px(p));
    miny = std::min(miny, py(p));
    maxy = std::max(maxy, py(p));
    minz = std::min(minz, pz(p));
    maxz = std::max(maxz, pz(p));
  }

  rank.resize(count);
  for (std::size_t i = 0; i < count; ++i) rank[i] = static_cast<std::uint32_t>(i);
  // Seed 0 keeps the fixture order. Any other seed gives a repeatable shuffle for the same count.
  if (m.shuffle_seed != 0) {
    std::uint64_t u = m.shuffle_seed;
    for (std::size_t k = count; k >= 2; --k) {
      u = fx_splitmix64_mix(u + kSplitMixGamma);
      const std::size_t j = static_cast<std::size_t>(u % k);
      std::swap(rank[k - 1], rank[j]);
    }
  }

  // Degrees become cycles: 90 to 270 gives a0 = 0.25 and a span of 0.5.
  const float a0 = finite_or_zero(m.phase_start) / 360.0f;
  const float a1 = finite_or_zero(m.phase_end) / 360.0f;
  const float span = a1 - a0;
  const float spread = finite_or_zero(m.cell_spread) / 360.0f;
  const float theta = finite_or_zero(m.direction) * std::numbers::pi_v<float> / 180.0f;
  const float dc = std::cos(theta);
  const float ds = std::sin(theta);
  const float cx = finite_or_zero(m.centre_x);
  const float cy = finite_or_zero(m.centre_y);
  const float cz = finite_or_zero(m.centre_z);

  const std::uint8_t spatial = m.spatial;
  const bool is_spatial = spatial >= 1 && spatial <= 6;
  auto coordinate = [&](std::size_t p) -> float {
    const float x = px(p), y = py(p), z = pz(p);
    switch (spatial) {
      case 1: return x;
      case 2: return y;
      case 3: return z;
      case 4: return x * dc + y * ds;
      case 5: return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz));
      // Reached only for mode 6, as callers check is_spatial first: the angle around the centre,
      // moved from -pi..pi to 0..2 pi.
      default: {
        float a = std::atan2(y - cy, x - cx);
        if (a < 0.0f) a += 2.0f * std::numbers::pi_v<float>;
        return a;
      }
    }
  };
  float lo = 0.0f, hi = 0.0f;
  if (is_spatial) {
    lo = hi = coordinate(start);
    for (std::size_t p = start; p < end; ++p) {
      const float c = coordinate(p);
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
  }

  std::uint32_t gmin = fx.cell[start], gmax = gmin;
  std::uint64_t pmax = 1;
  for (std::size_t p = start; p < end; ++p) {
    gmin = std::min(gmin, fx.cell[p]);
    gmax = std::max(gmax, fx.cell[p]);
    pmax = std::max<std::uint64_t>(pmax, std::max<std::uint16_t>(fx.pixels[p], 1));
  }
  // Widened before the subtraction, since cells 0 to 2^32 - 1 make a count that does not fit 32
  // bits.
  const std::uint64_t cell_count = static_cast<std::uint64_t>(gmax) - gmin + 1;

  // The lower limit avoids a division by zero when the fixtures share a coordinate.
  const float spatial_span = std::max(hi - lo, 1e-6f);
  const float x_span = std::max(maxx - minx, 1e-6f);
  const float y_span = std::max(maxy - miny, 1e-6f);
  // Depth differences below the limit count as none; otherwise 5e-7 would become a position of
  // 0.5.
  const bool flat_z = spatial == 3 && (maxz - minz) < 1e-6f;

  const std::uint64_t wings = m.wings;
  const std::uint64_t step = m.step;
  const std::uint64_t repeat = m.repeat;
  const std::uint64_t block = std::max<std::uint32_t>(m.block, 1);
  const bool select = m.step_mode == 1 && step >= 2;
  std::uint8_t order_mode = static_cast<std::uint8_t>(m.order_mode & 0xFF);
  if (order_mode >= 4) order_mode = 1;

  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t p = start + i;
    // Written before the step selection, so fixtures that are skipped still have a position.
    slot.nx[p] = clamp01((px(p) - minx) / x_span);
    slot.ny[p] = clamp01((py(p) - miny) / y_span);
    const std::uint64_t r = rank[i];
    // Selection goes by rank, after the shuffle: step 3 with index 4 keeps ranks 1, 4, 7 and so
    // on.
    if (select && r % step != m.step_index % step) continue;
    slot.member[p] = 1;

    std::uint64_t parity = 0;
    float offset;
    if (is_spatial) {
      float d = flat_z ? 0.0f : clamp01((coordinate(p) - lo) / spatial_span);
      if (wings >= 2) {
        d *= static_cast<float>(wings);
        const float fk = std::floor(d);
        // The cap puts d = 1 into the last wing, not one past it. Odd wings run backwards so that
        // neighbours meet: with 2 wings, 0.875 becomes 1.75, wing 1, fraction 0.75 and position
        // 0.25.
        const std::uint64_t k =
            std::min<std::uint64_t>(fk > 0.0f ? static_cast<std::uint64_t>(fk) : 0, wings - 1);
        const float f = clamp01(d - static_cast<float>(k));
        d = (k & 1) ? 1.0f - f : f;
        parity = k;
      }
      if (m.invert != 0) d = 1.0f - d;
      if (repeat >= 2) d = fract(d * static_cast<float>(repeat));
      offset = d * span + a0;
    } else {
      std::uint64_t q = 0, w = 1;
      float e = 0.0f;
      const std::uint32_t cell = fx.cell[p];
      const std::uint64_t own_pixels = std::max<std::uint16_t>(fx.pixels[p], 1);
      switch (order_mode) {
        case 0:
          q = cell - gmin;
          w = cell_count;
          break;
        case 2:
          w = own_pixels;
          q = std::min<std::uint64_t>(fx.pixel[p], w - 1);
          if (cell_count >= 2) {
            // Shifts whole cells against each other: the second of 4 cells at a spread of 180
            // degrees gets 0.125 cycles. It is added after invert and span, which do not affect
            // it.
            e = static_cast<float>(cell - gmin) / static_cast<float>(cell_count) * spread;
          }
          break;
        case 3:
          // Measured against the largest pixel count, so equal pixel indexes share a position even
          // in cells of different size.
          w = pmax;
          q = std::min<std::uint64_t>(fx.pixel[p], pmax - 1);
          break;
        default:
          q = r;
          w = count;
          break;
      }
      float x = 0.0f;
      if (w > 1) {
        if (step >= 2 && m.step_mode != 1) {
          // Interleaves the positions: with w = 6 and step 2, 0 to 5 become 0, 3, 1, 4, 2, 5. The
          // cap matters for uneven sizes: with w = 4 and step 3, position 2 would become 4.
          q = std::min(w - 1, (q % step) * ceil_div(w, step) + q / step);
        }
        const std::uint64_t blocks = ceil_div(w, block);
        const std::uint64_t b = std::min(blocks > 0 ? blocks - 1 : 0, q / block);
        std::uint64_t divisor, position;
        if (wings < 2 || blocks <= 1) {
          divisor = std::max<std::uint64_t>(blocks, 1);
          position = b;
        } else {
          // Deal the blocks to the wings: the first (blocks mod wings) wings
          // take one block more than the others.
          const std::uint64_t base = blocks / wings;
          const std::uint64_t extra = blocks % wings;
          std::uint64_t k, first, size;
          // For 7 blocks in 3 wings, base is 2 and extra is 1, so the sizes are 3, 2, 2 and block
          // 5 starts wing 2.
          if (b < extra * (base + 1)) {
            k = b / (base + 1);
            first = k * (base + 1);
            size = base + 1;
          } else {
            // base is not 0 here: with fewer blocks than wings, extra equals the block count and
            // the branch above takes them all.
            k = extra + (b - extra * (base + 1)) / base;
            first = extra * (base + 1) + (k - extra) * base;
            size = base;
          }
          divisor = std::max<std::uint64_t>(size, 1);
          const std::uint64_t t = std::min(b >= first ? b - first : 0, divisor - 1);
          position = (k & 1) ? divisor - 1 - t : t;
          parity = k;
        }
        if (repeat >= 2) {
          // The pattern restarts every repeat blocks and ignores the wing size: position 5 with
          // repeat 4 gives 0.25.
          x = static_cast<float>(position % repeat) / static_cast<float>(repeat);
        } else {
          // Divided by the count, not the count less one, so over a full cycle the last block does
          // not fall on the first: 4 blocks give 0, 0.25, 0.5, 0.75.
          x = divisor >= 2 ? static_cast<float>(position) / static_cast<float>(divisor) : 0.0f;
        }
      }
      // Invert follows repeat here but precedes it in the spatial branch.
      if (m.invert != 0) x = 1.0f - x;
      offset = e + x * span + a0;
    }
    slot.offset[p] = offset;
    // Mirror reverses the sign in odd wings and has no effect with fewer than two wings.
    slot.sign[p] = (wings >= 2 && m.mirror != 0 && (parity & 1)) ? -1.0f : 1.0f;
  }
}

}  // namespace vntcore::fx_soa
