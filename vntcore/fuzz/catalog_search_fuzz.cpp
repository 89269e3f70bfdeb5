// Arbitrary bytes as a search entry list, through the index constructors.
//
// What must hold for every input:
//   - the automatic, sequential and parallel constructors agree on whether
//     the list decodes, and a refusal is Length;
//   - the built indexes give byte-identical keys, sized 8 + text per entry;
//   - queries taken from the input never fault, every ranked index is an
//     entry of the list, and the index's filters and word table change no
//     answer of the plain ranking.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bytes/byte_cursor.hpp"
#include "catalog_api/catalog_api.hpp"

using namespace vntcore;
using namespace vntcore::catalog_api;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  auto automatic = catalog_search_index_new(input);
  auto seq = catalog_search_index_new_forced(input, false);
  auto par = catalog_search_index_new_forced(input, true);
  if (automatic.ok() != seq.ok() || seq.ok() != par.ok()) __builtin_trap();
  if (!seq.ok()) {
    if (seq.error() != VntCoreError::Length || par.error() != VntCoreError::Length)
      __builtin_trap();
    return 0;
  }
  const CatalogSearchIndex& index = *seq.value();
  const std::vector<std::uint8_t> keys = index.keys_flat();
  if (keys != par.value()->keys_flat() || keys != automatic.value()->keys_flat()) __builtin_trap();
  std::size_t expect = 0;
  for (const auto& e : index.entries()) expect += 8 + e.haystack.size();
  if (keys.size() != expect) __builtin_trap();

  // The last bytes of the input as queries, the whole input as a pool.
  const std::string_view tail(reinterpret_cast<const char*>(data) + (size > 12 ? size - 12 : 0),
                              size > 12 ? 12 : size);
  const std::size_t count = index.entries().size();
  for (std::string_view q : {tail, tail.substr(0, tail.size() / 2), std::string_view("robe")}) {
    const std::vector<std::uint8_t> found = index.search_fixtures(q);
    const std::vector<std::uint32_t> plain =
        catalog_search::search_fixtures_run(index.entries(), q);
    if (found.size() != 4 * plain.size()) __builtin_trap();
    for (std::size_t at = 0; at + 4 <= found.size(); at += 4)
      if (load_le32(found.data() + at) >= count || load_le32(found.data() + at) != plain[at / 4])
        __builtin_trap();
    const std::vector<std::uint8_t> pooled = index.search_pool(q, input);
    if (pooled.size() > size - size % 4) __builtin_trap();
  }
  return 0;
}
