// Reads arbitrary bytes as a LAN datagram under a fixed key. Whatever the peek
// answers must agree with the framing, and an accepted datagram must encode
// back to exactly the bytes read. The first input byte also drives one
// replay step, which must never accept sequence 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "lan_wire/lan_wire.hpp"

using namespace vntcore::lan_wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  static const std::uint8_t key[] = {'f', 'u', 'z', 'z', ' ', 'k', 'e', 'y'};
  const auto link = lan_datagram_peek_link(in);
  VNT_FUZZ_CHECK(link.has_value() ==
                 (size >= kDatagramMinBytes && size <= kDatagramMaxBytes && in[0] == 'V' &&
                  in[1] == 'U' && in[2] == 'D' && in[3] == '2'));
  VNT_FUZZ_CHECK(lan_payload_kind(in) <= 3);
  if (const auto d = lan_datagram_decode(in, key)) {
    VNT_FUZZ_CHECK(link && *link == d->link_id);
    const auto again = lan_datagram_encode(*d, key);
    VNT_FUZZ_CHECK(again && again->size() == size &&
                   std::equal(again->begin(), again->end(), in.begin()));
  }
  if (size >= 16) {
    LanReplayWindow w;
    w.top = static_cast<std::uint32_t>(data[0]) << 24 | static_cast<std::uint32_t>(data[1]) << 16 |
            static_cast<std::uint32_t>(data[2]) << 8 | data[3];
    for (int i = 0; i < 8; ++i) w.bitmap = w.bitmap << 8 | data[4 + i];
    const std::uint32_t seq = static_cast<std::uint32_t>(data[12]) << 24 |
                              static_cast<std::uint32_t>(data[13]) << 16 |
                              static_cast<std::uint32_t>(data[14]) << 8 | data[15];
    const auto step = lan_replay_step(w, seq);
    VNT_FUZZ_CHECK(!(seq == 0 && step.accepted));
    if (step.accepted) VNT_FUZZ_CHECK(!lan_replay_step(step.window, seq).accepted);
  }
  return 0;
}
