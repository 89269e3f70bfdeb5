// signet_parse on arbitrary datagrams. Whatever it accepts must verify
// without fault and rebuild into a message that reads back the same.
#include <cstddef>
#include <cstdint>
#include <span>

#include "signet/signet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto packet = vntcore::signet::signet_parse(std::span<const std::uint8_t>(data, size));
  if (!packet) return 0;

  static const std::uint8_t kKey[32] = {1, 2, 3};
  (void)vntcore::signet::signet_verify(*packet, kKey);

  auto rebuilt = vntcore::signet::signet_build(packet->uri_segments, packet->options, packet->payload,
                                               std::nullopt, packet->message_id);
  if (!rebuilt.ok()) {
    // Only a segment too long for the writer's option limit may stop it.
    bool too_long = false;
    for (const auto& seg : packet->uri_segments) too_long |= seg.size() > vntcore::signet::kMaxOptionValue;
    if (rebuilt.error() != vntcore::VntCoreError::Length || !too_long) __builtin_trap();
    return 0;
  }
  auto again = vntcore::signet::signet_parse(rebuilt.value());
  if (!again) __builtin_trap();
  vntcore::signet::SignetParsedPacket expected = *packet;
  expected.auth.clear();
  if (!(*again == expected)) __builtin_trap();
  return 0;
}
