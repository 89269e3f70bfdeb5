// Arbitrary host numbers through the flat and record fanning operations: the
// flat buffer is read as it comes (any length, any bit pattern), and every
// sample must keep its documented shape and ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fanning/fanning.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vntcore::fanning;

double f64_at(const std::uint8_t* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void check_sample(double weight, double normalized, bool hue) {
  VNT_FUZZ_CHECK(weight >= 0.0 && weight <= 1.0);
  // Values of a huge fan may overflow to NaN; any finite unit value stays in range.
  if (std::isfinite(normalized) && !hue) VNT_FUZZ_CHECK(normalized >= 0.0 && normalized <= 1.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 + 16) return 0;
  const std::uint32_t mode = data[0] % 6;       // 4 and 5 are refused codes
  const std::uint32_t parameter = data[1] % 8;  // 6 and 7 are refused codes
  const double start = f64_at(data + 2);
  const double end = f64_at(data + 10);
  std::vector<double> flat((size - 18) / 8);
  for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = f64_at(data + 18 + 8 * i);

  const std::vector<double> out = fanning_compute_flat(mode, parameter, start, end, flat);
  VNT_FUZZ_CHECK(out.size() % 5 == 0);
  VNT_FUZZ_CHECK(out.size() / 5 <= flat.size() / 11);
  for (std::size_t i = 0; i < out.size(); i += 5) {
    VNT_FUZZ_CHECK(out[i] >= 0.0 && out[i] < static_cast<double>(flat.size() / 11));
    VNT_FUZZ_CHECK(out[i + 4] == 0.0 || out[i + 4] == 1.0);
    check_sample(out[i + 1], out[i + 3], parameter == 2);
  }

  // The same numbers as records, when the codes are valid.
  if (mode < 4 && parameter < 6 && flat.size() % 11 == 0) {
    std::vector<FanningBounds> bounds;
    for (std::size_t i = 0; i + 11 <= flat.size(); i += 11) {
      FanningBounds b;
      b.cct_min_kelvin = flat[i];
      b.cct_max_kelvin = flat[i + 1];
      b.pan_min_degrees = flat[i + 2];
      b.pan_max_degrees = flat[i + 3];
      if (!std::isnan(flat[i + 4])) b.pan_limit_min_unit = flat[i + 4];
      if (!std::isnan(flat[i + 5])) b.pan_limit_max_unit = flat[i + 5];
      b.tilt_min_degrees = flat[i + 6];
      b.tilt_max_degrees = flat[i + 7];
      if (!std::isnan(flat[i + 8])) b.tilt_limit_min_unit = flat[i + 8];
      if (!std::isnan(flat[i + 9])) b.tilt_limit_max_unit = flat[i + 9];
      const double mask = flat[i + 10];
      const std::uint32_t bits =
          std::isfinite(mask) && mask >= 0.0
              ? (mask >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(mask))
              : 0u;
      b.supports_intensity = bits & 1;
      b.supports_cct = bits & 2;
      b.supports_color = bits & 4;
      b.supports_pan = bits & 8;
      b.supports_tilt = bits & 16;
      bounds.push_back(b);
    }
    const auto samples = fanning_compute_batch(
        bounds,
        {static_cast<FanningParameter>(parameter), static_cast<FanningMode>(mode), start, end});
    VNT_FUZZ_CHECK(samples.size() * 5 == out.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      VNT_FUZZ_CHECK(samples[i].index == out[5 * i]);
      VNT_FUZZ_CHECK(samples[i].weight == out[5 * i + 1]);
      VNT_FUZZ_CHECK(samples[i].clamped == (out[5 * i + 4] == 1.0));
    }
  }

  const auto rgb = fanning_hsv_to_rgb(start, end, size > 26 ? f64_at(data + 18) : 0.5);
  for (double c : rgb) VNT_FUZZ_CHECK(c >= 0.0 && c <= 1.0);
  const auto hsv = fanning_rgb_to_hsv(start, end, size > 26 ? f64_at(data + 18) : 0.5);
  VNT_FUZZ_CHECK(hsv[0] >= 0.0 && hsv[0] <= 360.0);
  VNT_FUZZ_CHECK(hsv[1] >= 0.0 && hsv[1] <= 1.0 && hsv[2] >= 0.0 && hsv[2] <= 1.0);
  (void)fanning_weight(data[0], data[1], static_cast<FanningMode>(mode % 4));
  return 0;
}
