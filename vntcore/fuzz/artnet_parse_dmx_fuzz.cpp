// Reads arbitrary datagrams as ArtDmx; an accepted one must rebuild into the
// same bytes (up to the dropped top bit of Net and the protocol version).
#include <cstddef>
#include <cstdint>
#include <span>

#include "artnet/artnet.hpp"
#include "packet_testing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  const auto frame = vntcore::artnet::artnet_parse_dmx(in);
  if (!frame) return 0;
  const auto rebuilt = vntcore::packet_testing::built(vntcore::artnet::artnet_dmx(
      frame->port_address, frame->sequence, frame->physical, frame->data));
  if (!rebuilt.ok() || rebuilt.value().size() != 18 + frame->data.size()) __builtin_trap();
  for (std::size_t i = 0; i < rebuilt.value().size(); ++i) {
    if (i == 10 || i == 11) continue;  // any version from 14 on is read
    const std::uint8_t expected = i == 15 ? (in[i] & 0x7F) : in[i];
    if (rebuilt.value()[i] != expected) __builtin_trap();
  }
  return 0;
}
