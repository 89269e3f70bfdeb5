#include "fx_generator/fx_generator.hpp"

#include <algorithm>

#include "ffi_guard/fault.hpp"
#include "fx_generator/fx_fields.hpp"

namespace vntcore::fx_generator {

std::optional<FxGeneratorFamily> fx_generator_family_from_name(std::string_view word) noexcept {
  static constexpr std::array<std::string_view, 11> kWords = {
      "chase",   "pulse", "strobe", "fire",       "copcar",   "mover",
      "sparkle", "storm", "random", "colorCycle", "faderWave"};
  for (std::size_t i = 0; i < kWords.size(); ++i)
    if (kWords[i] == word) return static_cast<FxGeneratorFamily>(i);
  return std::nullopt;
}

FxParameterEncoding fx_parameter_encoding_from_name(std::optional<std::string_view> word) noexcept {
  if (word == "normalized") return FxParameterEncoding::Normalized;
  if (word == "physical") return FxParameterEncoding::Physical;
  if (word == "rawByte") return FxParameterEncoding::RawByte;
  return FxParameterEncoding::Other;
}

std::uint8_t fx_color_model_bit(std::string_view word) noexcept {
  if (word == "rgb") return kFxColorModelRgb;
  if (word == "hsb") return kFxColorModelHsb;
  if (word == "xy") return kFxColorModelXy;
  return 0;
}

const FxParameterSpec* fx_fixture_parameter(const FxGeneratorFixture& fixture,
                                            std::uint32_t parameter) {
  const auto it =
      std::lower_bound(fixture.parameters.begin(), fixture.parameters.end(), parameter,
                       [](const FxParameterSpec& p, std::uint32_t v) { return p.parameter < v; });
  return it != fixture.parameters.end() && it->parameter == parameter ? &*it : nullptr;
}

std::optional<std::uint32_t> fx_generator_parameter(const FxGenerator& g, std::string_view name) {
  const FxSortedFind f = fx_sorted_ids_find(g.parameter_names, name);
  if (!f.found) return std::nullopt;
  return f.index;
}

void fx_generator_index_tables(FxGenerator& g) {
  for (std::size_t i = 0; i < kFxStandardParameterNames.size(); ++i) {
    const auto p = fx_generator_parameter(g, kFxStandardParameterNames[i]);
    VNT_CHECK(p.has_value(), "standard parameter missing from the table");
    g.standard_parameters[i] = *p;
  }
  for (std::size_t i = 0; i < kFxLegacyChannelNames.size(); ++i) {
    const auto p = fx_generator_parameter(g, kFxLegacyChannelNames[i]);
    g.channel_indices[i] = p ? static_cast<std::int32_t>(*p) : -1;
  }
  g.lower_base_slot.assign(g.parameter_names.size(), kFxNoSlot);
  for (std::size_t k = 0; k < g.lower_base.size(); ++k) {
    VNT_CHECK(g.lower_base[k] < g.parameter_names.size(), "lower-base parameter outside the table");
    g.lower_base_slot[g.lower_base[k]] = static_cast<std::uint32_t>(k);
  }
}

std::vector<std::uint8_t> fx_generator_chunk_task(const FxGenerator& g,
                                                  const FxGeneratorFrameInput& input,
                                                  std::span<const std::uint32_t> chunk,
                                                  FxGeneratorSourceFn evaluate) {
  std::vector<std::uint8_t> out;
  out.reserve(64 * chunk.size());
  // Room for every parameter a family writes, so the list is allocated once
  // per chunk and not grown source by source.
  std::vector<FxIntention> scratch;
  scratch.reserve(16);
  for (std::uint32_t s : chunk) evaluate(g, s, input, scratch, out);
  return out;
}

}  // namespace vntcore::fx_generator
