// signet_tlv_decode on arbitrary payloads. An accepted payload is exactly
// the concatenation of its TLVs, so writing them again gives the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "signet/signet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const auto tlvs = vntcore::signet::signet_tlv_decode(input);
  if (!tlvs) return 0;
  std::vector<std::uint8_t> out;
  for (const auto& t : *tlvs) vntcore::signet::signet_tlv_write(out, t.tid, t.value);
  if (out.size() != size || !std::equal(out.begin(), out.end(), input.begin())) __builtin_trap();
  return 0;
}
