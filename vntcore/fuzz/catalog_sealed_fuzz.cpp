// Arbitrary bytes through the sealed container opener, with the key material
// the seed containers were sealed under.
//
// What must hold for every input:
//   - the sequential and the parallel opening agree on outcome, blob and
//     digests;
//   - only split containers carry an index digest.
// fuzz-options: -rss_limit_mb=512 -timeout=5
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "catalog/catalog.hpp"

using namespace vntcore::catalog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kKey = "catalog test key material";
  const ByteView input(data, size);
  const ByteView key(reinterpret_cast<const std::uint8_t*>(kKey.data()), kKey.size());
  const auto seq = catalog_open_sealed(input, key, CatalogDecodeMode::Sequential);
  const auto par = catalog_open_sealed(input, key, CatalogDecodeMode::Parallel);
  if (static_cast<bool>(seq) != static_cast<bool>(par)) __builtin_trap();
  if (!seq) {
    if (seq.error != par.error) __builtin_trap();
    return 0;
  }
  const CatalogSealedDecode& a = *seq.value;
  const CatalogSealedDecode& b = *par.value;
  if (a.blob.blob != b.blob.blob || a.digest != b.digest || a.index_digest != b.index_digest)
    __builtin_trap();
  const bool split =
      size >= 7 && (std::memcmp(data, "VNTCAT2", 7) == 0 || std::memcmp(data, "VNTCAT3", 7) == 0);
  if (a.index_digest.has_value() != split) __builtin_trap();
  return 0;
}
