// Reads arbitrary bytes as a GDTF description: decoding, the entity check,
// the XML tree and the walk. Also feeds the collected attribute names to the
// role words, which must always give a word.
// fuzz-options: -malloc_limit_mb=256
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "gdtf/gdtf_description.hpp"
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
    for (std::size_t i : ref.second) {
      if (i >= d.context.geometry_references.size()) __builtin_trap();
    }
  }
  return 0;
}
