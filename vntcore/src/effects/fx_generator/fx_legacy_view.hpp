// The parameter view the legacy shapes write through: a source's parameter
// records, its lower-base values and its working intention list, addressed
// by legacy parameter code.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fx_generator/fx_generator.hpp"
#include "fx_legacy/fx_legacy.hpp"

namespace vntcore::fx_generator {

class FxLegacyParams final : public fx_legacy::FxFixtureParams {
 public:
  FxLegacyParams(const FxGenerator& g, std::span<const FxParameterSpec> records,
                 std::span<const std::uint8_t> lower_base, std::vector<FxIntention>& list,
                 std::uint32_t source) noexcept
      : g_(g), records_(records), lower_base_(lower_base), list_(list), source_(source) {}

  bool fx_params_has(std::uint8_t code) override;
  double fx_params_unit_value(std::uint8_t code) override;
  double fx_params_raw_value(std::uint8_t code) override;
  void fx_params_set_unit_value(std::uint8_t code, double value) override;

 private:
  // The parameter index of a code; nothing when the table has no such name.
  std::optional<std::uint32_t> parameter_of(std::uint8_t code) const;
  const FxParameterSpec* record_of(std::uint8_t code) const;

  const FxGenerator& g_;
  std::span<const FxParameterSpec> records_;
  std::span<const std::uint8_t> lower_base_;
  std::vector<FxIntention>& list_;
  std::uint32_t source_;
};

}  // namespace vntcore::fx_generator
