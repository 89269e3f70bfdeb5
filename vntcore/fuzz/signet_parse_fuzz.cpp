// signet_parse on arbitrary datagrams, after a key taken from the input (the
// first byte is its length). Whatever it accepts must verify under that key
// without fault and rebuild into a message that reads back the same. Signed
// with the key, the rebuilt message must verify; one flipped tag bit or
// another key must not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.hpp"
#include "signet/signet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vntcore::signet;
  if (size == 0) return 0;
  const std::size_t key_len = std::min<std::size_t>(data[0], size - 1);
  const std::vector<std::uint8_t> key(data + 1, data + 1 + key_len);
  const auto packet =
      signet_parse(std::span<const std::uint8_t>(data + 1 + key_len, size - 1 - key_len));
  if (!packet) return 0;

  (void)signet_verify(*packet, key);

  auto rebuilt = signet_build(packet->uri_segments, packet->options, packet->payload, std::nullopt,
                              packet->message_id);
  if (!rebuilt.ok()) {
    // Only a segment too long for the writer's option limit may stop it.
    bool too_long = false;
    for (const auto& seg : packet->uri_segments) too_long |= seg.size() > kMaxOptionValue;
    VNT_FUZZ_CHECK(rebuilt.error() == vntcore::VntCoreError::Length && too_long);
    return 0;
  }
  auto again = signet_parse(rebuilt.value());
  VNT_FUZZ_CHECK(again.has_value());
  SignetParsedPacket expected = *packet;
  expected.auth.clear();
  VNT_FUZZ_CHECK(*again == expected);

  // The success path: signed under the input's key, the message verifies.
  bool signable = packet->options.mode == 0 && packet->options.sender_id.size() == 8 &&
                  packet->options.mfg_code <= 0xFFFF;
  for (const auto& seg : packet->uri_segments) signable &= signet_is_safe_segment(seg);
  if (!signable) return 0;
  auto signed_msg =
      signet_build(packet->uri_segments, packet->options, packet->payload, key, packet->message_id);
  VNT_FUZZ_CHECK(signed_msg.ok());
  auto parsed = signet_parse(signed_msg.value());
  VNT_FUZZ_CHECK(parsed.has_value() && parsed->auth.size() == 32);
  VNT_FUZZ_CHECK(signet_verify(*parsed, key));
  std::vector<std::uint8_t> other = key;
  other.push_back(0x01);
  VNT_FUZZ_CHECK(!signet_verify(*parsed, other));
  parsed->auth[data[0] % 32] ^= 0x01;
  VNT_FUZZ_CHECK(!signet_verify(*parsed, key));
  return 0;
}
