/*
 * Prepares lookup data for a generator program and runs the evaluation of a chunk of its sources.
 * Words become enum values, parameter names become positions in the sorted name table, and named
 * map values are copied into fixed slots, so that later code can index instead of search. Sources
 * with identical fixtures are mapped to one earlier source. The index tables depend on the name
 * table and the lower-base list, so both must be final before they are built.
 */
#include "fx_generator/fx_generator.hpp"

#include <algorithm>
#include <bit>

#include "ffi_guard/fault.hpp"
#include "fx_generator/fx_fields.hpp"

namespace vntcore::fx_generator {

std::optional<FxGeneratorFamily> fx_generator_family_from_name(std::string_view word) noexcept {
  // A word's position is cast straight to the enum, so this order must match the enum's
  // declaration; "strobe" at position 2 becomes the family with value 2.
  static constexpr std::array<std::string_view, 11> kWords = {
      "chase",   "pulse", "strobe", "fire",       "copcar",   "mover",
      "sparkle", "storm", "random", "colorCycle", "faderWave"};
  for (std::size_t i = 0; i < kWords.size(); ++i)
    if (kWords[i] == word) return static_cast<FxGeneratorFamily>(i);
  return std::nullopt;
}

// An absent word equals none of the texts and so ends as Other, like an unknown one.
FxParameterEncoding fx_parameter_encoding_from_name(std::optional<std::string_view> word) noexcept {
  if (word == "normalized") return FxParameterEncoding::Normalized;
  if (word == "physical") return FxParameterEncoding::Physical;
  if (word == "rawByte") return FxParameterEncoding::RawByte;
  return FxParameterEncoding::Other;
}

// An unknown word gives 0, which adds nothing when results are OR-ed into a mask.
std::uint8_t fx_color_model_bit(std::string_view word) noexcept {
  if (word == "rgb") return kFxColorModelRgb;
  if (word == "hsb") return kFxColorModelHsb;
  if (word == "xy") return kFxColorModelXy;
  return 0;
}

namespace {

// Comparing bits lets a NaN match itself and keeps 0.0 apart from -0.0, which == would not do.
bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_points(const std::vector<std::pair<double, double>>& a,
                 const std::vector<std::pair<double, double>>& b) noexcept {
  // The four-iterator form also compares lengths, so a list never matches its own prefix.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return same_bits(x.first, y.first) && same_bits(x.second, y.second);
  });
}

bool same_spec(const FxParameterSpec& a, const FxParameterSpec& b) noexcept {
  if (a.parameter != b.parameter || a.unit_has_k != b.unit_has_k || a.encoding != b.encoding ||
      !same_bits(a.lower, b.lower) || !same_bits(a.upper, b.upper) ||
      a.discrete_stops.has_value() != b.discrete_stops.has_value() ||
      !same_points(a.raw_frequency_points, b.raw_frequency_points) ||
      !same_points(a.excluded_zones, b.excluded_zones))
    return false;
  // Both sides agree on having stops by now, so testing a alone is enough before reading b's.
  return !a.discrete_stops ||
         std::equal(a.discrete_stops->begin(), a.discrete_stops->end(), b.discrete_stops->begin(),
                    b.discrete_stops->end(), same_bits);
}

// Equal fixtures get mapped to one record, so a field that evaluation depends on has to be
// compared here. Parameter order counts too.
bool same_fixture(const FxGeneratorFixture& a, const FxGeneratorFixture& b) noexcept {
  return a.auto_crossfade_on == b.auto_crossfade_on &&
         a.auto_crossfade_off == b.auto_crossfade_off && a.color_models == b.color_models &&
         std::equal(a.parameters.begin(), a.parameters.end(), b.parameters.begin(),
                    b.parameters.end(), same_spec);
}

}  // namespace

// Each entry is the source's own index or that of an earlier source with an equal fixture, and
// that earlier source always points to itself. Fixtures A, B, A, none give 0, 1, 0, 3.
std::vector<std::uint32_t> fx_fixture_shares(
    const std::vector<std::optional<FxGeneratorFixture>>& fixtures) {
  // Sources are compared with the few distinct records met last, so a rig
  // of many fixtures of a few kinds shares them at a bounded cost.
  constexpr std::size_t kRecent = 8;
  std::vector<std::uint32_t> share(fixtures.size());
  std::array<std::uint32_t, kRecent> recent{};
  std::size_t known = 0;
  for (std::size_t s = 0; s < fixtures.size(); ++s) {
    share[s] = static_cast<std::uint32_t>(s);
    // A source without a fixture keeps its own index and never enters the ring, so entries read
    // from the ring always have a fixture.
    if (!fixtures[s]) continue;
    for (std::size_t k = 0; k < std::min(known, kRecent); ++k) {
      // Walks from the newest record back. With known at 10, k = 0 reads slot 9 % 8 = 1 and k = 7
      // reads slot 2; the bound on k keeps the subtraction from wrapping below zero.
      const std::uint32_t other = recent[(known - 1 - k) % kRecent];
      if (same_fixture(*fixtures[other], *fixtures[s])) {
        share[s] = other;
        break;
      }
    }
    // A ninth distinct record overwrites the oldest. A later repeat of that one then starts a new
    // record, which loses sharing but not correctness.
    if (share[s] == s) recent[known++ % kRecent] = static_cast<std::uint32_t>(s);
  }
  return share;
}

std::optional<std::uint32_t> fx_generator_parameter(const FxGenerator& g, std::string_view name) {
  const FxSortedFind f = fx_sorted_ids_find(g.parameter_names, name);
  if (!f.found) return std::nullopt;
  return f.index;
}

// Changing the parameter names or the lower-base list afterwards leaves these positions stale
// until this runs again.
void fx_generator_index_tables(FxGenerator& g) {
  for (std::size_t i = 0; i < kFxStandardParameterNames.size(); ++i) {
    const auto p = fx_generator_parameter(g, kFxStandardParameterNames[i]);
    VNT_CHECK(p.has_value(), "standard parameter missing from the table");
    g.standard_parameters[i] = *p;
  }
  for (std::size_t i = 0; i < kFxLegacyChannelNames.size(); ++i) {
    const auto p = fx_generator_parameter(g, kFxLegacyChannelNames[i]);
    // Unlike the standard parameters, a legacy channel may be missing; -1 marks that, hence the
    // signed type.
    g.channel_indices[i] = p ? static_cast<std::int32_t>(*p) : -1;
  }
  // Inverts lower_base. With five names and lower_base {4, 1}, slot 4 holds 0, slot 1 holds 1 and
  // the rest hold kFxNoSlot.
  g.lower_base_slot.assign(g.parameter_names.size(), kFxNoSlot);
  for (std::size_t k = 0; k < g.lower_base.size(); ++k) {
    VNT_CHECK(g.lower_base[k] < g.parameter_names.size(), "lower-base parameter outside the table");
    g.lower_base_slot[g.lower_base[k]] = static_cast<std::uint32_t>(k);
  }
}

FxFrameValues fx_frame_values_resolve(const FxParamMap& map) {
  FxFrameValues out;
  // Set even when names are missing from the map: an empty entry then means absent, and readers no
  // longer turn to the map.
  out.resolved = true;
  for (std::size_t i = 0; i < kFxFrameValueNames.size(); ++i)
    if (const FxParamValue* v = fx_values_get(map, kFxFrameValueNames[i])) out.entries[i] = *v;
  return out;
}

std::vector<std::uint8_t> fx_generator_chunk_task(const FxGenerator& g,
                                                  const FxGeneratorFrameInput& input,
                                                  std::span<const std::uint32_t> chunk,
                                                  FxGeneratorSourceFn evaluate) {
  std::vector<std::uint8_t> out;
  // A starting size of 64 bytes per source, not a limit; the buffer grows when more is written.
  out.reserve(64 * chunk.size());
  // Room for every parameter a family writes, so the list is allocated once
  // per chunk and not grown source by source.
  std::vector<FxIntention> scratch;
  scratch.reserve(16);
  fx_generator_evaluate_into(g, input, chunk, scratch, out, evaluate);
  return out;
}

void fx_generator_evaluate_into(const FxGenerator& g, const FxGeneratorFrameInput& input,
                                std::span<const std::uint32_t> chunk,
                                std::vector<FxIntention>& scratch, std::vector<std::uint8_t>& out,
                                FxGeneratorSourceFn evaluate) {
  // Neither buffer is cleared here, so evaluate receives them as the caller or the previous source
  // left them.
  for (std::uint32_t s : chunk) evaluate(g, s, input, scratch, out);
}

}  // namespace vntcore::fx_generator
