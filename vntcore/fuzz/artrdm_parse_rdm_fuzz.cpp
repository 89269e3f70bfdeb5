// Reads arbitrary datagrams as ArtRdm; an accepted one must wrap back into an
// ArtRdm packet that reads the same.
#include <cstddef>
#include <cstdint>
#include <span>

#include "rdm/rdm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = vntcore::rdm::artrdm_parse_rdm(std::span<const std::uint8_t>(data, size));
  if (!read) return 0;
  const auto frame = vntcore::rdm::rdm_encode(read->command);
  if (!frame.ok()) __builtin_trap();
  const auto packet =
      vntcore::rdm::artrdm_rdm(static_cast<std::int32_t>(read->port_address), frame.value());
  if (!packet.ok()) __builtin_trap();
  const auto again = vntcore::rdm::artrdm_parse_rdm(packet.value());
  if (!again || !(*again == *read)) __builtin_trap();
  return 0;
}
