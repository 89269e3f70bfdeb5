// The decode through the decoded catalog (catalog_read_v3, then
// catalog_build_blob): the structured path that catalog_decode_v3 must
// match byte for byte, refusals included.
#pragma once

#include <cstddef>

#include "catalog/catalog.hpp"

namespace vntcore::catalog {

inline CatalogOutcome<CatalogBlob> catalog_decode_structured_testing(
    ByteView payload, CatalogDecodeMode mode, CatalogReplacement* replacement = nullptr) {
  auto decoded = catalog_read_v3(payload, mode, replacement);
  if (!decoded) return CatalogOutcome<CatalogBlob>::fail(decoded.error);
  const CatalogDecoded& d = *decoded.value;
  CatalogBlob out;
  out.blob = catalog_build_blob(d);
  out.fixtures = static_cast<std::uint32_t>(d.fixtures.size());
  std::size_t modes = 0;
  for (const CatalogFixture& f : d.fixtures) modes += f.modes.size();
  out.modes = static_cast<std::uint32_t>(modes);
  return {std::move(out), CatalogDecodeError::Corrupt};
}

}  // namespace vntcore::catalog
