// Arbitrary JSON read as a legacy "state" object, and every accepted profile
// evaluated as shapes for a few fixtures at a few phases: no input may crash
// or trap a sanitizer, every write names one of the twelve legacy codes the
// fixture has, and every unit value handed to the view is a number the view
// can scale (the view clamps it; NaN and infinities read 0).
// fuzz-options: -max_len=8192
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "fx_generator/fx_generator.hpp"
#include "fx_legacy/fx_legacy.hpp"
#include "json/json.hpp"

namespace {

using namespace vntcore;

class CheckingParams final : public fx_legacy::FxFixtureParams {
 public:
  explicit CheckingParams(std::uint32_t mask) : mask_(mask) {}
  bool fx_params_has(std::uint8_t code) override {
    VNT_FUZZ_CHECK(code < fx_legacy::kFxLegacyCodes);
    return ((mask_ >> code) & 1U) != 0;
  }
  double fx_params_unit_value(std::uint8_t code) override {
    VNT_FUZZ_CHECK(code < fx_legacy::kFxLegacyCodes);
    return 0.25 * (code % 4);
  }
  double fx_params_raw_value(std::uint8_t code) override {
    VNT_FUZZ_CHECK(code < fx_legacy::kFxLegacyCodes);
    return 40.0 * code;
  }
  void fx_params_set_unit_value(std::uint8_t code, double) override {
    VNT_FUZZ_CHECK(code < fx_legacy::kFxLegacyCodes);
    ++writes;
  }
  int writes = 0;

 private:
  std::uint32_t mask_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = json::json_parse(std::span<const std::uint8_t>(data, size));
  if (!parsed) return 0;
  const auto program = fx_generator::fx_legacy_profile_compile(parsed.value());
  if (!program) return 0;
  const fx_legacy::FxLegacyProfile& p = program->profile;
  for (std::uint32_t mask : {0xFFFu, 0x00Eu, 0x080u, 0xF01u}) {
    for (double phase : {0.0, 0.37, 0.999, 1.5, -2.25, std::nan("")}) {
      for (std::uint32_t i = 0; i < 3; ++i) {
        CheckingParams view(mask);
        fx_legacy::fx_legacy_evaluate_shape(p, i, 3, phase, 2.0, static_cast<std::uint8_t>(i * 4),
                                            {}, view);
        VNT_FUZZ_CHECK(view.writes <= 64);
      }
    }
  }
  return 0;
}
