// Reading delta packets back, for tests and the fuzz target: applies packets
// to the frame a receiver holds, checking the format on the way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packet.hpp"

namespace vnt_ble::testing {

using Frame = std::array<std::uint8_t, dmx_slots>;

struct Run {
  std::size_t start;
  std::size_t length;
};

// The runs of one packet, or empty when it is malformed.
inline std::optional<std::vector<Run>> packet_runs(const Packet& packet) {
  std::vector<Run> runs;
  std::size_t at = 0;
  while (at < packet.size()) {
    if (packet.size() - at < 2) return std::nullopt;
    const unsigned header = packet[at] | (static_cast<unsigned>(packet[at + 1]) << 8);
    const Run run{header & 0x1FF, header >> 9};
    if (run.length == 0 || run.start + run.length > dmx_slots ||
        packet.size() - at - 2 < run.length)
      return std::nullopt;
    runs.push_back(run);
    at += 2 + run.length;
  }
  if (runs.empty()) return std::nullopt;
  return runs;
}

// What the receiver holds after the packets, or an error text when a packet
// is malformed, too long or out of slot order.
inline std::string apply_packets(Frame& held, const std::vector<Packet>& packets,
                                 std::size_t limit_bytes) {
  std::size_t next_slot = 0;
  for (const Packet& packet : packets) {
    if (packet.size() > limit_bytes) return "packet longer than the limit";
    const auto runs = packet_runs(packet);
    if (!runs) return "malformed packet";
    std::size_t at = 0;
    for (const Run& run : *runs) {
      if (run.start < next_slot) return "runs out of order";
      for (std::size_t k = 0; k < run.length; ++k) held[run.start + k] = packet[at + 2 + k];
      next_slot = run.start + run.length;
      at += 2 + run.length;
    }
  }
  return {};
}

}  // namespace vnt_ble::testing
