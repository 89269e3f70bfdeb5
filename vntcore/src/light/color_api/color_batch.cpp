// The colour batch: 35 operations over little-endian f64 records, run on the
// calling thread or over the worker pool in fixed chunks, and the colour
// parallel thresholds.
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "color/color.hpp"
#include "ffi_guard/fault.hpp"
#include "color_api/color_api.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::color_api {

using namespace vntcore::color;

namespace {

// Marks an absent result. Records have a fixed size, so one that cannot be computed fills its
// output slots with NaN and the rest of the batch goes on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Valid paths are 0 to 4. The limit is checked for every operation, including those that ignore
// the path.
constexpr std::uint32_t kPathCount = 5;

// Shared by all callers in the process. Each value stands alone and guards no other data, so
// relaxed loads and stores are enough. A change moves work between the two run modes but does not
// alter the bytes produced.
std::atomic<std::uint32_t> g_thresholds[kColorClasses] = {
    kInitialThreshold[0], kInitialThreshold[1], kInitialThreshold[2], kInitialThreshold[3]};

// Operation table: index = op number; in = 0 marks an invalid number.
constexpr std::uint32_t kLastOp = 44;
// Built at compile time. Slots that no set() call touches, 0 and 31 to 39, keep in = 0 and so read
// as invalid. The counts are in f64 values, not bytes, and must match what the case in apply()
// reads and writes; cls picks both the threshold and the chunk size.
constexpr std::array<ColorBatchShape, kLastOp + 1> kShapes = [] {
  std::array<ColorBatchShape, kLastOp + 1> t{};
  auto set = [&t](std::uint32_t op, std::uint32_t in, std::uint32_t out, std::uint32_t cls) {
    t[op] = ColorBatchShape{in, out, cls};
  };
  set(1, 3, 3, 0);
  set(2, 3, 3, 0);
  set(3, 3, 3, 0);
  set(4, 3, 3, 0);
  set(5, 1, 1, 1);
  set(6, 1, 1, 1);
  set(7, 3, 3, 1);
  set(8, 3, 2, 1);
  set(9, 3, 3, 1);
  set(10, 2, 2, 0);
  set(11, 2, 2, 0);
  set(12, 2, 2, 0);
  set(13, 2, 2, 0);
  set(14, 1, 2, 0);
  set(15, 2, 2, 0);
  set(16, 2, 2, 2);
  set(17, 2, 1, 0);
  set(18, 3, 1, 2);
  set(19, 1, 2, 0);
  set(20, 1, 1, 0);
  set(21, 1, 1, 0);
  set(22, 5, 2, 0);
  set(23, 1, 1, 0);
  set(24, 2, 3, 1);
  set(25, 3, 1, 0);
  set(26, 3, 1, 0);
  set(27, 4, 1, 0);
  set(28, 2, 1, 0);
  set(29, 2, 2, 0);
  set(30, 5, 4, 0);
  set(40, 7, 3, 1);
  set(41, 5, 2, 1);
  set(42, 3, 1, 0);
  set(43, 5, 1, 0);
  set(44, 15, 6, 1);
  return t;
}();

// Goes through memcpy because a record may start at any byte address, where a direct double read
// could be misaligned.
double load_le(const std::uint8_t* p) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, p, 8);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
  return std::bit_cast<double>(bits);
}

// Mirror of load_le: the bit pattern is kept as it is, so NaN and negative zero reach the output
// bytes unchanged.
void store_le(std::uint8_t* p, double v) noexcept {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
  std::memcpy(p, &bits, 8);
}

// A white-point code (1 to 5) read from an f64, or 0 for no code.
std::uint8_t white_point_code(double v) noexcept {
  // The finite and range tests come before the narrowing cast, which would be undefined for a
  // value that does not fit. Fractions are cut, not rounded: 2.9 gives 2, 0.9 gives 0, and 6 gives
  // 0.
  if (!std::isfinite(v) || !(v >= 0.0) || v > 4'294'967'295.0) return 0;
  const double n = std::trunc(v);
  return (n >= 1.0 && n <= 5.0) ? static_cast<std::uint8_t>(n) : 0;
}

// NaN fails both comparisons and comes back as NaN, so callers deal with it before or after the
// call.
double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

void put2(double* out, double a, double b) {
  out[0] = a;
  out[1] = b;
}
void put3(double* out, const ColorRgb& c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
}
// An empty optional becomes a NaN pair, so both slots are written in either case.
void put_xy(double* out, const std::optional<ColorXy>& p) {
  if (p) {
    put2(out, p->x, p->y);
  } else {
    put2(out, kNaN, kNaN);
  }
}
double or_nan(const std::optional<double>& v) { return v ? *v : kNaN; }

ColorXyz srgb_to_xyz(const double* in) {
  return color_linear_to_xyz({color_srgb_decode_clamped(in[0]), color_srgb_decode_clamped(in[1]),
                              color_srgb_decode_clamped(in[2])});
}

// Hue comes out in degrees, unlike operation 1, which gives it as a fraction of a turn. Inputs are
// clamped first, so the divisions work on values within the unit range.
void hsv_degrees_from_rgb(const double* in, double* out) {
  const double r = color_unit_clamp(in[0]);
  const double g = color_unit_clamp(in[1]);
  const double b = color_unit_clamp(in[2]);
  const double mx = std::max({r, g, b});
  const double mn = std::min({r, g, b});
  const double d = mx - mn;
  const double s = mx == 0.0 ? 0.0 : d / mx;
  double h = 0.0;
  // Greys have no spread between channels; they keep hue 0 and skip a division by zero.
  if (d != 0.0) {
    // On a tie for the largest channel red wins over green, and green over blue. For {1, 0, 0.5}
    // the red branch gives (0 - 0.5) / 1 * 60 = -30, which the wrap below turns into 330.
    if (mx == r) {
      h = std::fmod((g - b) / d, 6.0) * 60.0;
    } else if (mx == g) {
      h = ((b - r) / d + 2.0) * 60.0;
    } else {
      h = ((r - g) / d + 4.0) * 60.0;
    }
  }
  h = std::fmod(h, 360.0);
  // fmod keeps the sign of its first argument, so a negative hue needs one full turn added.
  if (h < 0.0) h += 360.0;
  if (!std::isfinite(h)) h = 0.0;
  out[0] = h;
  out[1] = color_unit_clamp(s);
  out[2] = mx;
}

void rgb_from_hsv_degrees(const double* in, double* out) {
  // Any finite angle is accepted: -30 becomes 330. An infinite or NaN hue makes fmod return NaN,
  // which the finite test below replaces with 0.
  double h = std::fmod(in[0], 360.0);
  if (h < 0.0) h += 360.0;
  if (!std::isfinite(h)) h = 0.0;
  const double s = color_unit_clamp(in[1]);
  const double v = color_unit_clamp(in[2]);
  const ColorRgb rgb = color_hsv_degrees_sector(h, s, v);
  out[0] = color_unit_clamp(rgb.r);
  out[1] = color_unit_clamp(rgb.g);
  out[2] = color_unit_clamp(rgb.b);
}

void locus_cubic(double kelvin, double* out) {
  if (!std::isfinite(kelvin)) return put2(out, kNaN, kNaN);
  const ColorXy p = color_locus_xy(kelvin);
  // A finite temperature can still give a point that is not finite, so the result is tested as
  // well as the input.
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return put2(out, kNaN, kNaN);
  put2(out, p.x, p.y);
}

// Input is x, y, luminance, source code, target code; output is x, y, luminance and a flag that is
// 1 when the point was adapted and 0 when it passed through. A bad target or an unusable point
// makes all four slots NaN, the flag included.
void adapt(const double* in, double* out) {
  const std::uint8_t target = white_point_code(in[4]);
  if (target == 0 || !color_xy_is_usable(in[0], in[1])) {
    out[0] = out[1] = out[2] = out[3] = kNaN;
    return;
  }
  const std::uint8_t source = white_point_code(in[3]);
  // An unknown source, or one equal to the target, leaves the point as it is. With codes 5 and 5,
  // {0.4, 0.4, 0.5} comes back unchanged with flag 0.
  if (source != 0 && source != target) {
    // A NaN luminance means that none was given. The point can still be adapted, and the output
    // luminance is then whatever the optional holds, or NaN.
    const bool with_luminance = !std::isnan(in[2]);
    const std::optional<ColorAdapted> a =
        color_adapt_white_point(in[0], in[1], with_luminance, in[2], source, target);
    if (!a) {
      out[0] = out[1] = out[2] = out[3] = kNaN;
      return;
    }
    out[0] = a->x;
    out[1] = a->y;
    out[2] = or_nan(a->luminance);
    out[3] = 1.0;
    return;
  }
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
  out[3] = 0.0;
}

// Reads three values at from and three at to, so callers can point into the middle of a record.
void fade_rgb(const double* from, const double* to, double t, std::uint8_t path, double* out) {
  const std::optional<ColorRgb> c =
      color_fade_by_path({from[0], from[1], from[2]}, {to[0], to[1], to[2]}, t, path);
  if (c) {
    put3(out, *c);
  } else {
    out[0] = out[1] = out[2] = kNaN;
  }
}

void fade_hue_sat(const double* in, double t, std::uint8_t path, double* out) {
  const std::optional<ColorHueSat> hs = color_fade_hue_sat(in[0], in[1], in[2], in[3], t, path);
  if (hs) {
    put2(out, hs->hue, hs->saturation);
  } else {
    put2(out, kNaN, kNaN);
  }
}

// One record of a valid operation; inlined into the per-operation loops.
[[gnu::always_inline]] inline void apply(std::uint32_t op, std::uint8_t p, const double* in,
                                         double* out) {
  // In run_records the operation is a template argument, so the switch can be resolved once per
  // loop instead of per record. The out array must not overlap in: operation 44 writes its first
  // slots before it reads later inputs.
  switch (op) {
    case 1: {
      const ColorHsv hsv = color_rgb_to_hsv({in[0], in[1], in[2]});
      out[0] = hsv.hue;
      out[1] = hsv.saturation;
      out[2] = hsv.value;
      return;
    }
    case 2: return put3(out, color_hsv_to_rgb(in[0], in[1], in[2]));
    case 3: return hsv_degrees_from_rgb(in, out);
    case 4: return rgb_from_hsv_degrees(in, out);
    case 5: out[0] = color_srgb_decode_clamped(in[0]); return;
    case 6: out[0] = color_srgb_encode(in[0]); return;
    case 7: {
      const ColorXyz c = srgb_to_xyz(in);
      out[0] = c.X;
      out[1] = c.Y;
      out[2] = c.Z;
      return;
    }
    case 8: {
      const ColorXyz c = srgb_to_xyz(in);
      const double s = c.X + c.Y + c.Z;
      // Black sums to 0 and has no chromaticity; dividing would give NaN, so the fixed white point
      // is returned instead.
      if (!std::isfinite(s) || s <= 1e-7) return put2(out, kD65Fallback.x, kD65Fallback.y);
      return put2(out, c.X / s, c.Y / s);
    }
    case 9: return put3(out, color_xyy_to_srgb(in[0], in[1], in[2]));
    case 10: {
      const ColorUv uv = color_xy_to_uv(in[0], in[1]);
      return put2(out, uv.u, uv.v);
    }
    case 11: {
      const ColorXy xy = color_uv_to_xy(in[0], in[1]);
      return put2(out, xy.x, xy.y);
    }
    case 12: {
      // Same denominator as the usual u'v' formula. For (0.3127, 0.329) it is 3.948 - 0.6254 + 3 =
      // 6.3226, giving about (0.1978, 0.4683). A denominator near zero yields (0, 0).
      const double d = 12.0 * in[1] - 2.0 * in[0] + 3.0;
      if (!std::isfinite(d) || std::fabs(d) <= 1e-12) return put2(out, 0.0, 0.0);
      return put2(out, 4.0 * in[0] / d, 9.0 * in[1] / d);
    }
    case 13: {
      // Inverse of operation 12. The input (0, 0.75) gives 0 - 12 + 12 = 0, which has no inverse,
      // so the white point is returned.
      const double d = 6.0 * in[0] - 16.0 * in[1] + 12.0;
      if (!std::isfinite(d) || std::fabs(d) <= 1e-12)
        return put2(out, kD65Fallback.x, kD65Fallback.y);
      return put2(out, 9.0 * in[0] / d, 4.0 * in[1] / d);
    }
    case 14: return locus_cubic(in[0], out);
    case 15: return put_xy(out, color_cct_to_xy(in[0], in[1]));
    case 16: {
      const std::optional<ColorCct> c = color_xy_to_cct(in[0], in[1]);
      if (c) return put2(out, c->kelvin, c->duv);
      return put2(out, kNaN, kNaN);
    }
    case 17:
      out[0] = color_xy_is_usable(in[0], in[1]) ? or_nan(color_mccamy_cct(in[0], in[1])) : kNaN;
      return;
    // A NaN third input means the value is absent; the flag passed beside it tells the callee to
    // disregard it.
    case 18: out[0] = or_nan(color_xy_to_cct_tens(in[0], in[1], !std::isnan(in[2]), in[2])); return;
    case 19: {
      const std::optional<ColorUv> n = color_locus_normal_uv(in[0]);
      if (n) return put2(out, n->u, n->v);
      return put2(out, kNaN, kNaN);
    }
    // Maps 0..1 onto -0.02..0.02 with 0.5 at zero: 0.75 gives (1.5 - 1) * 0.02 = 0.01. A
    // non-finite input falls to the middle, 0.
    case 20: out[0] = std::isfinite(in[0]) ? (2.0 * clamp01(in[0]) - 1.0) * 0.02 : 0.0; return;
    // Inverse of operation 20: 0.01 / 0.04 + 0.5 = 0.75. Values beyond the range saturate at 0 or
    // 1.
    case 21: out[0] = std::isfinite(in[0]) ? clamp01(in[0] / 0.04 + 0.5) : 0.5; return;
    case 22: {
      for (int k = 0; k < 5; ++k) {
        if (!std::isfinite(in[k])) return put2(out, kNaN, kNaN);
      }
      const double t = clamp01(in[4]);
      // Returning the endpoints directly makes them exact; a + (b - a) may differ from b in its
      // last bits.
      if (t == 0.0) return put2(out, in[0], in[1]);
      if (t == 1.0) return put2(out, in[2], in[3]);
      return put2(out, in[0] + t * (in[2] - in[0]), in[1] + t * (in[3] - in[1]));
    }
    case 23: {
      if (!std::isfinite(in[0])) {
        out[0] = 0.0;
        return;
      }
      // std::round takes halves away from zero, so 0.5 becomes 32767.5 and then 32768.
      const double v = std::round(clamp01(in[0]) * 65535.0);
      out[0] = v < 0.0 ? 0.0 : (v > 65535.0 ? 65535.0 : v);
      return;
    }
    case 24: return put3(out, color_xy_to_rgb_swatch(in[0], in[1]));
    case 25: {
      // Written with >= so that NaN fails the test and counts as 0, the start of the ramp.
      const double t = in[0] >= 0.0 ? (in[0] > 1.0 ? 1.0 : in[0]) : 0.0;
      out[0] = in[1] + (in[2] - in[1]) * t;
      return;
    }
    case 26: {
      const double d = in[2] - in[1];
      // The span is held at 1 or more, which avoids dividing by zero when both bounds are equal.
      // For {6, 5, 5.5} the result is (6 - 5) / 1 = 1, not 2 before clamping.
      const double span = d > 1.0 ? d : 1.0;
      const double v = (in[0] - in[1]) / span;
      out[0] = std::isnan(v) ? 0.0 : clamp01(v);
      return;
    }
    case 27: {
      const ColorUv a = color_xy_to_uv(in[0], in[1]);
      const ColorUv b = color_xy_to_uv(in[2], in[3]);
      out[0] = std::hypot(a.u - b.u, a.v - b.v);
      return;
    }
    case 28: out[0] = color_point_in_emitter_gamut(in[0], in[1]) ? 1.0 : 0.0; return;
    case 29: {
      const std::uint8_t code = white_point_code(in[1]);
      if (code == 0) return put2(out, kNaN, kNaN);
      return put_xy(out, color_mired_shift_to_xy(in[0], code));
    }
    case 30: return adapt(in, out);
    case 40: return fade_rgb(in, in + 3, in[6], p, out);
    case 41: return fade_hue_sat(in, in[4], p, out);
    case 42: out[0] = or_nan(color_kelvin_lerp_mired(in[0], in[1], in[2])); return;
    case 43:
      out[0] = or_nan(color_fade_cct_level(in[0], in[1], in[2], p != 0, in[3], in[4]));
      return;
    case 44: {
      // Record layout: 0 to 5 the two RGB colours, 6 to 9 the two hue and saturation pairs, 10 and
      // 11 the levels, 12 and 13 the temperatures, 14 the shared fade position.
      const double t = in[14];
      fade_rgb(in, in + 3, t, p, out);
      // Only the two hues decide whether this part is present. When either is NaN its slots become
      // NaN while the RGB part still stands.
      if (std::isnan(in[6]) || std::isnan(in[8])) {
        put2(out + 3, kNaN, kNaN);
      } else {
        fade_hue_sat(in + 6, t, p, out + 3);
      }
      out[5] = std::isnan(in[12])
                   ? kNaN
                   : or_nan(color_fade_cct_level(in[10], in[11], t, p != 0, in[12], in[13]));
      return;
    }
    // Reached if the shape table lists an operation that has no case here, so a new entry needs
    // both.
    default: ::vntcore::fault("colour batch operation without a kernel");
  }
}

// Records [0, n) of a chunk, read and written in place.
template <std::uint32_t Op>
void run_records(std::uint8_t path, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  // The table fixes the record sizes at compile time, so the local arrays have constant length.
  // Each record is copied in before any of its output is stored.
  constexpr std::uint32_t kIn = kShapes[Op].in;
  constexpr std::uint32_t kOut = kShapes[Op].out;
  double a[kIn];
  double b[kOut];
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint32_t k = 0; k < kIn; ++k) a[k] = load_le(in + (i * kIn + k) * 8);
    apply(Op, path, a, b);
    for (std::uint32_t k = 0; k < kOut; ++k) store_le(out + (i * kOut + k) * 8, b[k]);
  }
}

using RecordRunner = void (*)(std::uint8_t, const std::uint8_t*, std::uint8_t*, std::size_t);

// Invalid numbers get a null runner. Naming run_records<Ops> instantiates it even in a branch not
// taken, and in = 0 would give it an empty array, so those slots name operation 1 instead.
template <std::uint32_t... Ops>
constexpr std::array<RecordRunner, kLastOp + 1> make_runners(
    std::integer_sequence<std::uint32_t, Ops...>) {
  std::array<RecordRunner, kLastOp + 1> t{};
  ((t[Ops] = kShapes[Ops].in != 0 ? &run_records<(kShapes[Ops].in != 0 ? Ops : 1)> : nullptr), ...);
  return t;
}

constexpr std::array<RecordRunner, kLastOp + 1> kRunners =
    make_runners(std::make_integer_sequence<std::uint32_t, kLastOp + 1>{});

}  // namespace

// ---------------------------------------------------------------------------
// Thresholds

std::uint32_t color_threshold(std::uint32_t cls) noexcept {
  // An unknown class reads as 0, which callers cannot tell from a threshold that was set to 0.
  return cls < kColorClasses ? g_thresholds[cls].load(std::memory_order_relaxed) : 0;
}

std::vector<std::uint32_t> color_parallel_thresholds() {
  std::vector<std::uint32_t> out(kColorClasses);
  // Each class is loaded separately, so a concurrent setter can show up in part of the list.
  for (std::uint32_t c = 0; c < kColorClasses; ++c) out[c] = color_threshold(c);
  return out;
}

Result<void> color_set_parallel_threshold(std::uint32_t cls, std::uint32_t records) {
  if (cls >= kColorClasses) return VntCoreError::Range;
  g_thresholds[cls].store(records, std::memory_order_relaxed);
  return {};
}

bool color_runs_parallel(RunMode mode, std::uint32_t cls, std::size_t records) noexcept {
  // Comes first, so a lone record stays on the calling thread even when the parallel mode is
  // imposed or the threshold is 0.
  if (records <= 1) return false;
  switch (mode) {
    case RunMode::Parallel: return true;
    case RunMode::Sequential: return false;
    case RunMode::ByThreshold: return records >= color_threshold(cls);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Batch

const ColorBatchShape* color_batch_shape(std::uint32_t op) noexcept {
  // The range test must precede the table read. The returned pointer refers to a constant table
  // and stays valid for the whole run of the program.
  if (op > kLastOp || kShapes[op].in == 0) return nullptr;
  return &kShapes[op];
}

void color_batch_apply(std::uint32_t op, std::uint8_t path, const double* in, double* out) {
  // Unlike the batch entry points, which return an error, bad arguments here raise a fault. The
  // caller must supply arrays that match the shape's counts.
  VNT_CHECK(color_batch_shape(op) != nullptr && path < kPathCount,
            "invalid colour batch operation");
  apply(op, path, in, out);
}

Result<ByteList> color_batch_run(std::uint32_t op, std::uint32_t path,
                                 std::span<const std::uint8_t> input, RunMode mode) {
  const ColorBatchShape* shape = color_batch_shape(op);
  if (shape == nullptr) return VntCoreError::ColorInput;
  if (path >= kPathCount) return VntCoreError::ColorInput;
  const std::size_t in_size = std::size_t{8} * shape->in;
  const std::size_t out_size = std::size_t{8} * shape->out;
  // The shape is valid here, so in_size is at least 8 and the remainder is defined. Empty input
  // passes and gives empty output.
  if (input.size() % in_size != 0) return VntCoreError::ColorInput;
  const std::size_t n = input.size() / in_size;

  ByteList output(n * out_size);
  const RecordRunner run = kRunners[op];
  const auto p = static_cast<std::uint8_t>(path);
  if (color_runs_parallel(mode, shape->cls, n)) {
    const std::size_t chunk = kChunkRecords[shape->cls];
    std::span<std::uint8_t> out_bytes(output.data(), output.size());
    // Both chunk sizes are the same number of records in bytes, which keeps input and output in
    // step. Operation 8 pairs 24 bytes in with 16 bytes out per record. Each task writes its own
    // slice, so no locking is needed.
    parallel::pool_for_chunk_pairs(out_bytes, chunk * out_size, input, chunk * in_size,
                                   [&](std::span<std::uint8_t> o, std::span<const std::uint8_t> i) {
                                     // The count comes from the slice, not from chunk, because the
                                     // last slice may be shorter.
                                     run(p, i.data(), o.data(), i.size() / in_size);
                                   });
  } else if (n != 0) {
    run(p, input.data(), output.data(), n);
  }
  return output;
}

Result<ByteList> color_batch(std::uint32_t op, std::uint32_t path,
                             std::span<const std::uint8_t> input) {
  return color_batch_run(op, path, input, RunMode::ByThreshold);
}

Result<ByteList> color_batch_forced(std::uint32_t op, std::uint32_t path,
                                    std::span<const std::uint8_t> input, bool parallel) {
  return color_batch_run(op, path, input, parallel ? RunMode::Parallel : RunMode::Sequential);
}

}  // namespace vntcore::color_api
