// Expands arbitrary bytes as a LAN payload: a VZW1 payload gives exactly its
// declared length or nothing, anything else comes back unchanged. Input that
// compresses must expand back to itself.
// fuzz-options: -malloc_limit_mb=512
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz_check.hpp"
#include "lan/lan.hpp"

using namespace vntcore::lan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView in(data, size);
  const bool compressed = size >= 4 && std::memcmp(data, "VZW1", 4) == 0;
  const auto out = lan_wire_expand(in);
  if (!compressed) {
    VNT_FUZZ_CHECK(out && out->size() == size && std::equal(out->begin(), out->end(), data));
  } else if (out) {
    VNT_FUZZ_CHECK(size > 8);
    const std::size_t declared = static_cast<std::size_t>(data[4]) << 24 |
                                 static_cast<std::size_t>(data[5]) << 16 |
                                 static_cast<std::size_t>(data[6]) << 8 | data[7];
    VNT_FUZZ_CHECK(out->size() == declared && declared <= 1100 * (size - 8));
  }
  if (const auto z = lan_wire_compress(in)) {
    VNT_FUZZ_CHECK(z->size() < size && size >= 2048);
    const auto back = lan_wire_expand(*z);
    VNT_FUZZ_CHECK(back && *back == Bytes(in.begin(), in.end()));
  }
  return 0;
}
