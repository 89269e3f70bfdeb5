// Reads arbitrary datagrams as ArtTodData; the UIDs read never outnumber the
// count sent and never include a broadcast or all-zero UID.
#include <cstddef>
#include <cstdint>
#include <span>

#include "rdm/rdm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto tod = vntcore::rdm::artrdm_parse_tod_data(std::span<const std::uint8_t>(data, size));
  if (!tod) return 0;
  if (tod->uids.size() > data[27] || tod->port_address > 0x7FFF) __builtin_trap();
  for (const auto& uid : tod->uids) {
    if (uid.device == 0xFFFFFFFF || (uid.manufacturer == 0 && uid.device == 0)) __builtin_trap();
    if (uid.manufacturer > 0xFFFF) __builtin_trap();
  }
  return 0;
}
