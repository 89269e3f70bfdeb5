// Arbitrary bytes as a GDTF archive through the mesh extraction: every mesh
// comes from under "models/" with a mesh format, no two share a lower-cased
// name and format, the order is the sort order, and the kept bytes stay under
// the ceiling.
// fuzz-options: -malloc_limit_mb=512 -rss_limit_mb=512 -timeout=5
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <variant>

#include "gdtf/gdtf_models.hpp"
#include "gdtf/gdtf_utf8.hpp"

using namespace vntcore::gdtf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  auto r = gdtf_models_extract(in, false);
  const auto* models = std::get_if<std::vector<GdtfModel>>(&r);
  if (models == nullptr) return 0;
  std::set<std::pair<std::string, std::uint32_t>> seen;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < models->size(); ++i) {
    const GdtfModel& m = (*models)[i];
    if (m.format > 2) __builtin_trap();
    if (!lower_full(m.path).starts_with("models/")) __builtin_trap();
    if (!seen.emplace(lower_full(m.name), m.format).second) __builtin_trap();
    if (i > 0 && gdtf_model_less(m, (*models)[i - 1])) __builtin_trap();
    total += m.data.size();
  }
  if (total > kModelTotalCeiling) __builtin_trap();
  return 0;
}
