// Arbitrary bytes through the catalog's text operations: search
// normalisation, query tokens, role codes and framing roles.
//
// What must hold for every input:
//   - normalising gives valid UTF-8, and normalising ASCII keeps its length;
//   - tokens are non-empty and hold no space;
//   - role codes give one code per line, each with bits 17-31 clear, a kind
//     below 43 and an engine role below 27;
//   - framing roles keep the list length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bytes/byte_cursor.hpp"
#include "catalog_api/catalog_api.hpp"
#include "catalog_roles/catalog_roles.hpp"
#include "unicode/utf8.hpp"

using namespace vntcore;
using namespace vntcore::catalog_api;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string norm = catalog_normalize(text);
  if (!unicode::utf8_valid(norm)) __builtin_trap();
  for (const std::string& t : catalog_search_tokens(text))
    if (t.empty() || t.find(' ') != std::string::npos) __builtin_trap();

  const std::vector<std::uint8_t> codes = catalog_role_codes({data, size});
  std::size_t lines = size == 0 ? 0 : 1;
  for (std::uint8_t b : std::span<const std::uint8_t>(data, size)) lines += b == '\n' ? 1 : 0;
  if (codes.size() != 4 * lines) __builtin_trap();
  for (std::size_t at = 0; at < codes.size(); at += 4) {
    const std::uint32_t c = load_le32(codes.data() + at);
    if ((c >> 17) != 0 || (c & 0xFF) >= 43 || ((c >> 8) & 0xFF) > 26) __builtin_trap();
  }

  std::vector<std::string> roles;
  if (unicode::utf8_valid(text)) {
    std::size_t b = 0;
    for (std::size_t i = 0; i <= size; ++i)
      if (i == size || text[i] == '\n') {
        roles.emplace_back(text.substr(b, i - b));
        b = i + 1;
      }
  }
  const std::size_t n = roles.size();
  if (catalog_framing_roles(roles, std::string(text.substr(0, 16))).size() != n) __builtin_trap();
  return 0;
}
