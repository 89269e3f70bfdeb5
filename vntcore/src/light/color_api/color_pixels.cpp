// Pixels to DMX: 8-bit RGB pixels to RGB or RGBW DMX bytes by the colour
// decomposition without a dimmer, on the calling thread or over the worker
// pool in chunks of 4,096 pixels.
#include <cmath>

#include "color/decompose.hpp"
#include "color_api/color_api.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::color_api {

using color::VideoColorDecomposer;

namespace {

constexpr std::uint32_t kRolesRgb = color::kRoleColour;
constexpr std::uint32_t kRolesRgbw = color::kRoleColour | color::kRoleWhite;

// out must have room for Layout x n bytes and in must hold 3 x n. The layout is a template
// argument, so the three-byte form contains no write to o[3], which would land on the next pixel's
// red.
template <std::size_t Layout>
void convert_pixels(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  constexpr std::uint32_t roles = Layout == 4 ? kRolesRgbw : kRolesRgb;
  for (std::size_t i = 0; i < n; ++i) {
    const float r = static_cast<float>(in[3 * i]) / 255.0f;
    const float g = static_cast<float>(in[3 * i + 1]) / 255.0f;
    const float b = static_cast<float>(in[3 * i + 2]) / 255.0f;
    // With white in the roles, the grey share moves out of the colours: 200, 180, 100 becomes 100,
    // 80, 0 plus white 100.
    const color::DecomposedPixel d = VideoColorDecomposer::decompose(r, g, b, 0.0f, roles, true);
    std::uint8_t* o = out + Layout * i;
    o[0] = byte_from_unit(d[color::kSlotRed]);
    o[1] = byte_from_unit(d[color::kSlotGreen]);
    o[2] = byte_from_unit(d[color::kSlotBlue]);
    if constexpr (Layout == 4) o[3] = byte_from_unit(d[color::kSlotWhite]);
  }
}

}  // namespace

std::uint8_t byte_from_unit(float u) noexcept {
  double v = u;
  // Tested before the upper bound, so +infinity gives 0 and not 255, and NaN does not reach the
  // integer cast, where it would be undefined.
  if (!std::isfinite(v)) v = 0.0;
  if (v > 1.0) v = 1.0;
  double b = std::round(v * 255.0);
  // Negative input is caught here, after scaling: -0.5 gives -127.5, rounds to -128 and ends as 0.
  if (b < 0.0) b = 0.0;
  if (b > 255.0) b = 255.0;
  return static_cast<std::uint8_t>(b);
}

Result<ByteList> color_pixels_run(std::uint32_t layout, std::span<const std::uint8_t> rgb,
                                  RunMode mode) {
  // The layout sizes the output and picks the converter below, where everything but 4 would be
  // taken as 3.
  if (layout != 3 && layout != 4) return VntCoreError::ColorInput;
  if (rgb.size() % 3 != 0) return VntCoreError::ColorInput;
  const std::size_t n = rgb.size() / 3;
  ByteList output(n * layout);
  auto convert = layout == 4 ? &convert_pixels<4> : &convert_pixels<3>;
  if (color_runs_parallel(mode, kClassPixels, n)) {
    const std::size_t chunk = kChunkRecords[kClassPixels];
    std::span<std::uint8_t> out_bytes(output.data(), output.size());
    // Both chunk sizes must cover the same pixels: 4,096 of them are 12,288 bytes in and, for
    // RGBW, 16,384 bytes out.
    parallel::pool_for_chunk_pairs(out_bytes, chunk * layout, rgb, chunk * 3,
                                   [&](std::span<std::uint8_t> o, std::span<const std::uint8_t> i) {
                                     // The pixel count comes from the span itself, so a shorter
                                     // last chunk converts just its own pixels.
                                     convert(i.data(), o.data(), i.size() / 3);
                                   });
  } else if (n != 0) {
    convert(rgb.data(), output.data(), n);
  }
  return output;
}

Result<ByteList> color_pixels_to_dmx(std::uint32_t layout, std::span<const std::uint8_t> rgb) {
  return color_pixels_run(layout, rgb, RunMode::ByThreshold);
}

Result<ByteList> color_pixels_to_dmx_forced(std::uint32_t layout, std::span<const std::uint8_t> rgb,
                                            bool parallel) {
  return color_pixels_run(layout, rgb, parallel ? RunMode::Parallel : RunMode::Sequential);
}

}  // namespace vntcore::color_api
