/*
 * Joins the legacy shapes to the generator's parameters. Compiling reads a legacy profile through
 * a set of JSON reader functions. During evaluation a shape addresses a parameter by a small code,
 * which is mapped to a parameter index and then to the fixture's record. Reads scale the
 * lower-base value into 0 to 1; writes scale back by the record's encoding and go into the shared
 * intention list.
 */
#include "fx_generator/fx_legacy_view.hpp"

#include <algorithm>
#include <cmath>

#include "ffi_guard/fault.hpp"
#include "fx_generator/fx_evaluate.hpp"

namespace vntcore::fx_generator {

namespace {

std::optional<fx_legacy::FxLegacyKeyframe> read_keyframe(const json::JsonValue& v) {
  return fx_legacy_keyframe_read(v);
}

std::optional<fx_legacy::FxEnvelopePoint> read_point(const json::JsonValue& v) {
  return fx_integer_keyframe_read(v);
}

std::optional<double> read_number(const json::JsonValue& v) { return json_number_as_f64(v); }

std::optional<std::int64_t> read_integral(const json::JsonValue& v) { return json_integral_i64(v); }

}  // namespace

std::optional<FxLegacyProgram> fx_legacy_profile_compile(const json::JsonValue& state) {
  // The readers are passed as plain function pointers in the order the struct expects, hence the
  // small wrappers above with exact signatures.
  const fx_legacy::FxLegacyReaders readers{&read_number, &read_integral, &read_keyframe,
                                           &read_point};
  auto profile = fx_legacy::fx_legacy_profile_read(state, readers);
  if (!profile) return std::nullopt;
  return FxLegacyProgram{std::move(*profile)};
}

// The code must lie inside the channel table; a negative entry there means the parameter doesn't
// exist in this generator.
std::optional<std::uint32_t> FxLegacyParams::parameter_of(std::uint8_t code) const {
  VNT_CHECK(code < g_.channel_indices.size(), "legacy parameter code outside the table");
  const std::int32_t p = g_.channel_indices[code];
  if (p < 0) return std::nullopt;
  return static_cast<std::uint32_t>(p);
}

const FxParameterSpec* FxLegacyParams::record_of(std::uint8_t code) const {
  const auto p = parameter_of(code);
  if (!p) return nullptr;
  // The binary search needs the records in ascending parameter order. With unsorted records a
  // present parameter could look absent.
  const auto it = std::lower_bound(
      records_.begin(), records_.end(), *p,
      [](const FxParameterSpec& r, std::uint32_t want) { return r.parameter < want; });
  return it != records_.end() && it->parameter == *p ? &*it : nullptr;
}

bool FxLegacyParams::fx_params_has(std::uint8_t code) { return record_of(code) != nullptr; }

double FxLegacyParams::fx_params_unit_value(std::uint8_t code) {
  const FxParameterSpec* r = record_of(code);
  if (r == nullptr) return 0.0;
  // Bounds may be given in reverse, so 1 and -1 are handled as -1 to 1.
  const double low = std::min(r->lower, r->upper), high = std::max(r->lower, r->upper);
  const double width = high - low;
  // Equal or infinite bounds give no usable width, and the value is 0 instead of a division by it.
  if (!(std::isfinite(width) && width > 0.0)) return 0.0;
  const double w = fx_params_raw_value(code);
  return (std::clamp(w, low, high) - low) / width;
}

double FxLegacyParams::fx_params_raw_value(std::uint8_t code) {
  const auto p = parameter_of(code);
  if (!p) return 0.0;
  return fx_lower_base_value(g_, lower_base_, source_, *p).value_or(0.0);
}

void FxLegacyParams::fx_params_set_unit_value(std::uint8_t code, double value) {
  const FxParameterSpec* r = record_of(code);
  if (r == nullptr) return;
  // NaN, negative numbers and also positive infinity become 0; only finite values above 1 are
  // capped at 1.
  const double x = std::isfinite(value) && value > 0.0 ? std::min(value, 1.0) : 0.0;
  const double low = std::min(r->lower, r->upper), high = std::max(r->lower, r->upper);
  const auto clamped = [&](double v) { return std::fmin(std::fmax(v, low), high); };
  const auto spread = [&] { return low + x * (high - low); };
  double v = 0.0;
  switch (r->encoding) {
    case FxParameterEncoding::Normalized: v = clamped(x); break;
    case FxParameterEncoding::Physical: v = spread(); break;
    // This encoding doesn't settle the scale, so name and range do. A gobo with bounds 0 to 1000
    // gets 127.5 for 0.5, not 500; a hue of 0 to 360 gets 180; bounds of -1 to 1 are too narrow to
    // be stretched over and get 0.5.
    case FxParameterEncoding::Other: {
      const std::string_view name = r->parameter < g_.parameter_names.size()
                                        ? std::string_view(g_.parameter_names[r->parameter])
                                        : std::string_view();
      if (name == "gobo" || name == "prism" || name == "colorWheel" || name == "colorSource" ||
          (r->lower == 0.0 && r->upper == 255.0))
        v = clamped(255.0 * x);
      else if (r->lower < r->upper && (r->upper > 1.01 || r->lower < -1.01))
        v = spread();
      else
        v = clamped(x);
      break;
    }
    default: v = clamped(255.0 * x); break;
  }
  // Written as an absolute value, replacing an earlier write to the same parameter in this list.
  fx_intention_upsert(list_, {r->parameter, false, v});
}

}  // namespace vntcore::fx_generator
