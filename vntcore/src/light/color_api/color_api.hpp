// Colour operations of the interface: batches of colour kernels over
// little-endian f64 records, the colour parallel thresholds, pixels to DMX,
// colour decomposition of video pixels, and gel equivalence.
//
// Record buffers are borrowed and read in place; each result is allocated
// once at its final size and belongs to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bytes/bytes.hpp"
#include "error/error.hpp"

namespace vntcore::color_api {

// ---------------------------------------------------------------------------
// Parallel thresholds

// Operation classes of the threshold table.
inline constexpr std::uint32_t kClassLight = 0;
inline constexpr std::uint32_t kClassTransfer = 1;
inline constexpr std::uint32_t kClassLocus = 2;
inline constexpr std::uint32_t kClassPixels = 3;
inline constexpr std::uint32_t kColorClasses = 4;

// Initial thresholds (records) and chunk sizes (records per task) per class.
inline constexpr std::uint32_t kInitialThreshold[kColorClasses] = {65'536, 4'096, 64, 10'000};
inline constexpr std::size_t kChunkRecords[kColorClasses] = {8'192, 1'024, 16, 4'096};

// The current threshold of a class (0 to 3); one relaxed atomic read.
std::uint32_t color_threshold(std::uint32_t cls) noexcept;

// The four thresholds in class order.
std::vector<std::uint32_t> color_parallel_thresholds();

// Sets the threshold of a class for every later call; Range for a class
// above 3 (the table is then unchanged).
Result<void> color_set_parallel_threshold(std::uint32_t cls, std::uint32_t records);

// Where a batch runs: by the class threshold, or on an imposed path.
enum class RunMode { ByThreshold, Sequential, Parallel };

// Whether `records` records of a class go parallel in a mode.
bool color_runs_parallel(RunMode mode, std::uint32_t cls, std::size_t records) noexcept;

// ---------------------------------------------------------------------------
// Colour batch

// Shape of one batch operation: input and output arity in f64 values and
// threshold class.
struct ColorBatchShape {
  std::uint32_t in;
  std::uint32_t out;
  std::uint32_t cls;
};

// The shape of a valid operation (1 to 30, 40 to 44), else nothing.
const ColorBatchShape* color_batch_shape(std::uint32_t op) noexcept;

// One record: `in` and `out` hold exactly the operation's arities. Only for a
// valid operation and a path below 5.
void color_batch_apply(std::uint32_t op, std::uint8_t path, const double* in, double* out);

// The batch body: ColorInput for an unknown operation, a path of 5 or more,
// or an input that is not a whole number of records.
Result<ByteList> color_batch_run(std::uint32_t op, std::uint32_t path,
                                 std::span<const std::uint8_t> input, RunMode mode);

Result<ByteList> color_batch(std::uint32_t op, std::uint32_t path,
                             std::span<const std::uint8_t> input);
Result<ByteList> color_batch_forced(std::uint32_t op, std::uint32_t path,
                                    std::span<const std::uint8_t> input, bool parallel);

// ---------------------------------------------------------------------------
// Pixels to DMX

// A unit value as a DMX byte: not finite gives 0, above 1 gives 255, else
// u x 255 rounded half away from zero and clamped to 0..255.
std::uint8_t byte_from_unit(float u) noexcept;

// The body: ColorInput for a layout other than 3 or 4 or an input length that
// is not a multiple of 3.
Result<ByteList> color_pixels_run(std::uint32_t layout, std::span<const std::uint8_t> rgb,
                                  RunMode mode);

Result<ByteList> color_pixels_to_dmx(std::uint32_t layout, std::span<const std::uint8_t> rgb);
Result<ByteList> color_pixels_to_dmx_forced(std::uint32_t layout, std::span<const std::uint8_t> rgb,
                                            bool parallel);

// ---------------------------------------------------------------------------
// Colour decomposition

// The body: ColorInput for an input length that is not a multiple of 16.
Result<ByteList> color_decompose_run(std::uint32_t roles, bool color_enabled,
                                     std::span<const std::uint8_t> input);

Result<ByteList> color_decompose(std::uint32_t roles, bool color_enabled,
                                 std::span<const std::uint8_t> input);

// ---------------------------------------------------------------------------
// Gel equivalence

// The light behind the filter.
struct GelLight {
  double x;
  double y;
  double transmission;  // NaN when absent
  bool estimated;
};

// A fixture's colour control; a range counts when neither bound is NaN.
struct GelFixtureCaps {
  double xy_min;
  double xy_max;
  double kelvin_min;
  double kelvin_max;
  bool has_green_magenta;
  std::vector<std::uint32_t> emitters;  // emitter kind codes
  bool has_hsi;
  bool has_cmy;
};

// The match on one fixture; absent values are NaN.
struct GelEquivalenceResult {
  std::uint32_t route;
  double target_x;
  double target_y;
  double achieved_x;
  double achieved_y;
  double delta_uv;
  std::uint32_t reasons;
  bool estimated;
  double kelvin;
  double duv;
  std::vector<double> emitter_levels;  // always 7, by kind code
  double hue;
  double saturation;
  std::vector<double> cmy;  // 3 on the CMY route, else empty
  double relative_output;
  double transmission;
  bool approximate;
};

GelEquivalenceResult gel_equivalence_for_fixture(const GelLight& light, const GelFixtureCaps& caps);

// One result per fixture, in order.
std::vector<GelEquivalenceResult> gel_equivalence(GelLight light,
                                                  std::vector<GelFixtureCaps> fixtures);

}  // namespace vntcore::color_api
