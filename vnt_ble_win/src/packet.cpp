#include "packet.hpp"

#include <algorithm>

namespace vnt_ble {

std::vector<Packet> ble_packet_encode(std::span<const std::uint8_t> frame,
                                      std::optional<std::span<const std::uint8_t>> previous,
                                      std::size_t max_payload, std::size_t merge_gap) {
  std::vector<Packet> packets;
  if (frame.size() != dmx_slots || max_payload < 3) return packets;
  const std::size_t limit_bytes = std::min(max_payload, max_packet_bytes);
  const bool whole = !previous || previous->size() != dmx_slots;
  auto changed = [&](std::size_t j) { return whole || frame[j] != (*previous)[j]; };

  Packet current;
  std::size_t i = 0;
  for (;;) {
    while (i < dmx_slots && !changed(i)) ++i;
    if (i == dmx_slots) break;
    const std::size_t s = i;
    std::size_t remaining = limit_bytes - current.size();
    if (remaining <= 2) {
      packets.push_back(std::move(current));
      current = Packet{};
      remaining = limit_bytes;
    }
    const std::size_t room = remaining - 2;
    const std::size_t limit = std::min(room, max_run_slots);
    std::size_t e = s + 1;
    if (s != dmx_slots - 1 && room >= 2) {
      if (whole) {
        e = std::min(s + limit, dmx_slots);
      } else {
        std::size_t quiet = 0;
        for (std::size_t j = s + 1; j < s + limit && j < dmx_slots; ++j) {
          if (changed(j)) {
            e = j + 1;
            quiet = 0;
          } else if (++quiet > merge_gap) {
            break;
          }
        }
      }
    }
    const std::size_t length = e - s;
    current.push_back(static_cast<std::uint8_t>(s & 0xFF));
    current.push_back(static_cast<std::uint8_t>((s >> 8) | (length << 1)));
    current.insert(current.end(), frame.begin() + static_cast<std::ptrdiff_t>(s),
                   frame.begin() + static_cast<std::ptrdiff_t>(e));
    i = e;
  }
  if (!current.empty()) packets.push_back(std::move(current));
  return packets;
}

}  // namespace vnt_ble
