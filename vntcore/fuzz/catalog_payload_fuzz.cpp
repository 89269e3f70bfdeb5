// Arbitrary bytes through the version-3 payload reader.
//
// What must hold for every input:
//   - the sequential and the parallel reading give the same outcome and the
//     same blob;
//   - a decoded blob starts with "VCAT" and its length is a multiple of 4;
//   - the same bytes as the main text of a split container's chunk readers
//     never fault.
// fuzz-options: -rss_limit_mb=512 -timeout=5
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "catalog/catalog.hpp"

using namespace vntcore::catalog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  const auto seq = catalog_decode_v3(input, CatalogDecodeMode::Sequential);
  const auto par = catalog_decode_v3(input, CatalogDecodeMode::Parallel);
  if (static_cast<bool>(seq) != static_cast<bool>(par)) __builtin_trap();
  if (!seq) {
    if (seq.error != par.error || seq.error == CatalogDecodeError::SealRefused) __builtin_trap();
  } else {
    const Bytes& blob = seq.value->blob;
    if (blob != par.value->blob || blob.size() < 96 || blob.size() % 4 != 0 ||
        std::memcmp(blob.data(), "VCAT", 4) != 0)
      __builtin_trap();
  }
  (void)catalog_slot_list_read(input);
  (void)catalog_record_list_read(input);
  return 0;
}
