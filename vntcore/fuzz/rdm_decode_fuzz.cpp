// Reads arbitrary bytes as an RDM frame; an accepted frame must encode back
// into exactly its own bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "rdm/rdm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  const auto command = vntcore::rdm::rdm_decode(in);
  (void)vntcore::rdm::rdm_checksum16(in);
  if (!command) return 0;
  const auto frame = vntcore::rdm::rdm_encode(*command);
  if (!frame.ok()) __builtin_trap();
  const auto& bytes = frame.value();
  if (bytes.size() > size || !std::equal(bytes.begin(), bytes.end(), in.begin())) __builtin_trap();
  return 0;
}
