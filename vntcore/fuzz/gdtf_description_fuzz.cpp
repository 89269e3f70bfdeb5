// Reads arbitrary bytes as a GDTF description: decoding, the entity check,
// the XML tree and the walk. Also feeds the collected attribute names to the
// role words, which must always give a word, and builds every mode: each
// slot the built mode names lies inside its slot count.
// fuzz-options: -malloc_limit_mb=256 -rss_limit_mb=512 -timeout=5
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "gdtf/gdtf_description.hpp"
#include "gdtf/gdtf_mode.hpp"
#include "gdtf/gdtf_roles.hpp"

using namespace vntcore::gdtf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  const auto r = gdtf_collect_description(in);
  if (const auto* e = std::get_if<GdtfDescriptionError>(&r)) {
    if (e->code() != 5 && e->code() != 6) __builtin_trap();
    if (e->code() == 5 && e->detail.empty()) __builtin_trap();
    return 0;
  }
  const auto& d = std::get<GdtfCollectedDescription>(r);
  for (const GdtfDmxMode& m : d.modes) {
    for (const GdtfDmxChannel& c : m.channels) {
      const std::string role = gdtf_role(c.attribute);
      if (role.empty() || gdtf_fine_role(role).empty()) __builtin_trap();
    }
  }
  for (const auto& ref : d.context.refs_by_geometry) {
    for (const GdtfReferenceRange& r : ref.second) {
      if (r.first >= r.end || r.end > d.context.geometry_references.size()) __builtin_trap();
    }
  }
  for (const GdtfDmxMode& m : d.modes) {
    const auto built = gdtf_mode_build(m, d.attribute_units, d.context, d.quirk_flag);
    if (!built) continue;
    const std::uint32_t n = built->channel_count;
    const auto in_range = [&](std::uint32_t slot) {
      if (slot >= n) __builtin_trap();
    };
    if (built->roles.size() != n) __builtin_trap();
    for (const auto& s : built->strobes) in_range(s.slot);
    for (const auto& s : built->cie) in_range(s.slot);
    for (const auto& s : built->defaults) in_range(s.slot);
    for (const auto s : built->inverted_slots) in_range(s);
    for (const auto& s : built->gm_wire_ranges) in_range(s.slot);
    for (const auto& s : built->channel_functions) in_range(s.slot);
    for (const auto& cell : built->pixel_cells) {
      if (cell.count == 0 || cell.start + cell.count > n) __builtin_trap();
      for (const auto r : cell.routes) {
        if (r < cell.start || r >= cell.start + cell.count) __builtin_trap();
      }
    }
    if (built->input_footprints) {
      std::uint64_t sum = 0;
      for (const auto f : *built->input_footprints) sum += f;
      if (sum != n) __builtin_trap();
    }
  }
  return 0;
}
