// Art-Net DMX codec: ArtDmx packets (one universe or a whole frame), ArtSync,
// sequence numbers, the ArtDmx reader, and the Art-Net header writer shared
// with the Art-Net RDM transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bytes/bytes.hpp"
#include "error/error.hpp"

namespace vntcore::artnet {

// Largest 15-bit Port-Address (Net in bits 8 to 14, Sub-Net and Universe in 0 to 7).
inline constexpr std::uint32_t kMaxPortAddress = 0x7FFF;
inline constexpr std::uint16_t kProtocolVersion = 14;
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kDmxHeaderSize = 18;
inline constexpr std::size_t kMaxChannels = 512;
// A full-universe ArtDmx packet, the size of every packet of a frame.
inline constexpr std::size_t kFullDmxPacketSize = kDmxHeaderSize + kMaxChannels;
inline constexpr std::size_t kSyncPacketSize = 14;

// High bytes of the OpCodes the system writes and reads (the low byte is 0x00).
inline constexpr std::uint8_t kOpDmx = 0x50;
inline constexpr std::uint8_t kOpSync = 0x52;
inline constexpr std::uint8_t kOpTodRequest = 0x80;
inline constexpr std::uint8_t kOpTodData = 0x81;
inline constexpr std::uint8_t kOpTodControl = 0x82;
inline constexpr std::uint8_t kOpRdm = 0x83;

// A received ArtDmx packet that passed every check.
struct ArtDmxFrame {
  std::uint32_t port_address = 0;
  std::uint32_t sequence = 0;
  std::uint32_t physical = 0;
  std::vector<std::uint8_t> data;  // exactly Length bytes, padding included
};

// Appends the 12-byte header: "Art-Net\0", OpCode 0x00 then `opcode_high`,
// ProtVer 14 big-endian.
void artnet_write_header(std::vector<std::uint8_t>& out, std::uint8_t opcode_high);

// True when `packet` starts with the Art-Net ID, the OpCode whose high byte is
// `opcode_high` and a ProtVer of at least 14. The caller has checked that at
// least 12 bytes are present.
bool artnet_header_matches(std::span<const std::uint8_t> packet, std::uint8_t opcode_high);

// Size of the ArtDmx packet for n channels: 18 + L, L being n rounded up to even.
constexpr std::size_t artnet_dmx_packet_size(std::size_t n) { return kDmxHeaderSize + n + (n % 2); }

// Writes one ArtDmx packet at the start of `out`, which must have room for
// artnet_dmx_packet_size(channels.size()) bytes, and returns that size.
// Writes the low bytes of sequence and physical; callers range-check them,
// the port address and the channel count (1 to 512).
std::size_t artnet_write_dmx(std::span<std::uint8_t> out, std::uint32_t port_address,
                             std::uint32_t sequence, std::uint32_t physical,
                             std::span<const std::uint8_t> channels);

// One ArtDmx packet. Refuses: Universe (port address above 32767), then Length
// (0 or more than 512 channels), then Range (sequence or physical above 255).
// The packet is built in a result list allocated once at its final size.
Result<ByteList> artnet_dmx(std::uint32_t port_address, std::uint32_t sequence,
                            std::uint32_t physical, std::span<const std::uint8_t> data);

// n full-universe ArtDmx packets of 530 bytes end to end, Physical 0; universe
// i takes channels 512*i to 512*i+511 of `data`. Refuses Length when the lists
// and data do not match, then per packet in order Universe or Range. The
// channel data is read in place; the result is allocated once, n * 530 bytes.
Result<ByteList> artnet_dmx_frame(const std::vector<std::uint32_t>& port_addresses,
                                  const std::vector<std::uint32_t>& sequences,
                                  std::span<const std::uint8_t> data);

// The sequence number after `current`: 1 to 255, never 0 (0 means no sequence).
std::uint32_t artnet_next_sequence(std::uint32_t current) noexcept;

// Reads a received ArtDmx datagram; absent for anything that is not a valid one.
std::optional<ArtDmxFrame> artnet_parse_dmx(std::span<const std::uint8_t> packet);

// The 14-byte ArtSync packet.
std::vector<std::uint8_t> artnet_sync();

}  // namespace vntcore::artnet
