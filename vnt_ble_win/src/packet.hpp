// Delta packets for the transmitter's DMX characteristic: runs of channels,
// each behind a two-byte little-endian header (start slot in bits 0-8, run
// length 1-127 in bits 9-15).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vnt_ble {

inline constexpr std::size_t dmx_slots = 512;
inline constexpr std::size_t max_packet_bytes = 244;
inline constexpr std::size_t max_run_slots = 127;

using Packet = std::vector<std::uint8_t>;

// The packets that carry `frame` (exactly 512 values) to a receiver that
// holds `previous`: only changed slots, with up to `merge_gap` unchanged
// slots in a row carried inside a run, or every slot when there is no usable
// previous frame. Empty when the frame is not 512 values or max_payload < 3.
std::vector<Packet> ble_packet_encode(std::span<const std::uint8_t> frame,
                                      std::optional<std::span<const std::uint8_t>> previous,
                                      std::size_t max_payload, std::size_t merge_gap);

}  // namespace vnt_ble
