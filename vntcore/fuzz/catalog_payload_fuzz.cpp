// Arbitrary bytes through the version-3 payload reader.
//
// What must hold for every input:
//   - the sequential and the parallel reading give the same outcome and the
//     same blob, and so does the decode through the decoded catalog;
//   - a decoded blob starts with "VCAT" and its length is a multiple of 4;
//   - the same bytes as the main text of a split container's chunk readers
//     never fault.
// fuzz-options: -rss_limit_mb=512 -timeout=5
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "catalog/catalog.hpp"
#include "catalog/testing/catalog_structured_testing.hpp"

using namespace vntcore::catalog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  const auto seq = catalog_decode_v3(input, CatalogDecodeMode::Sequential);
  const auto par = catalog_decode_v3(input, CatalogDecodeMode::Parallel);
  const auto structured = catalog_decode_structured_testing(input, CatalogDecodeMode::Sequential);
  for (const auto* other : {&par, &structured}) {
    if (static_cast<bool>(seq) != static_cast<bool>(*other)) __builtin_trap();
    if (!seq) {
      if (seq.error != other->error) __builtin_trap();
    } else if (seq.value->blob != other->value->blob ||
               seq.value->fixtures != other->value->fixtures ||
               seq.value->modes != other->value->modes) {
      __builtin_trap();
    }
  }
  if (!seq) {
    if (seq.error == CatalogDecodeError::SealRefused) __builtin_trap();
  } else {
    const Bytes& blob = seq.value->blob;
    if (blob.size() < 96 || blob.size() % 4 != 0 || std::memcmp(blob.data(), "VCAT", 4) != 0)
      __builtin_trap();
  }
  (void)catalog_slot_list_read(input);
  (void)catalog_record_list_read(input);
  return 0;
}
