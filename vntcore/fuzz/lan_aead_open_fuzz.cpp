// Opens arbitrary bytes as a sealed LAN message: the first 8 bytes are the
// sequence, the next byte the length of the additional data, the rest the
// sealed message. Only a message that verifies opens, and it must seal back
// to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "lan_wire/lan_wire.hpp"

using namespace vntcore::lan_wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  static const std::uint8_t key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                       12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                       23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  std::uint64_t seq = 0;
  for (int i = 0; i < 8; ++i) seq = seq << 8 | data[i];
  const std::size_t aad_len = std::min<std::size_t>(data[8], size - 9);
  const std::span<const std::uint8_t> aad(data + 9, aad_len);
  const std::span<const std::uint8_t> sealed(data + 9 + aad_len, size - 9 - aad_len);
  auto opened = lan_aead_open(key, seq, aad, sealed);
  if (sealed.size() < kAeadTagBytes) {
    VNT_FUZZ_CHECK(!opened.ok() && opened.error() == vntcore::VntCoreError::Length);
    return 0;
  }
  if (!opened.ok()) {
    VNT_FUZZ_CHECK(opened.error() == vntcore::VntCoreError::Range);
    return 0;
  }
  VNT_FUZZ_CHECK(opened.value().size() + kAeadTagBytes == sealed.size());
  auto& plain = opened.value();
  auto again = lan_aead_seal(key, seq, aad, {plain.data(), plain.size()});
  VNT_FUZZ_CHECK(again.ok() && std::equal(again.value().data(),
                                          again.value().data() + again.value().size(),
                                          sealed.begin()));
  return 0;
}
