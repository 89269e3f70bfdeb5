/*
 * Builds and reads Art-Net DMX packets. One header builder feeds the writers and the constant head
 * of full-universe packets, so the ID, OpCode and version bytes have a single source. Single
 * packets go through range checks and then the raw writer; whole frames are checked first and
 * handed to the shared frame writer with the constant head and the offsets of the fields that
 * vary. The reader shares its header check with other packet kinds through the OpCode argument.
 */
#include "artnet/artnet.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "ffi_guard/fault.hpp"
#include "dmx_frame/dmx_frame.hpp"

namespace vntcore::artnet {
namespace {

constexpr std::array<std::uint8_t, 8> kId = {'A', 'r', 't', '-', 'N', 'e', 't', 0x00};

// Being constexpr lets the same function fill kFullDmxHead at compile time. The version goes out
// high byte first, so 14 becomes 0x00, 0x0E.
constexpr std::array<std::uint8_t, kHeaderSize> header_bytes(std::uint8_t opcode_high) {
  return {kId[0],
          kId[1],
          kId[2],
          kId[3],
          kId[4],
          kId[5],
          kId[6],
          kId[7],
          0x00,
          opcode_high,
          static_cast<std::uint8_t>(kProtocolVersion >> 8),
          static_cast<std::uint8_t>(kProtocolVersion & 0xFF)};
}

// The 18 bytes before the channels of a full-universe ArtDmx packet:
// Sequence, Physical and the port address 0, Length 512.
constexpr std::array<std::uint8_t, kDmxHeaderSize> kFullDmxHead = [] {
  // Zero initialisation leaves bytes 12 to 15 at 0. The frame writer fills in Sequence and the
  // port address per packet, while Physical at byte 13 stays 0.
  std::array<std::uint8_t, kDmxHeaderSize> head{};
  const auto header = header_bytes(kOpDmx);
  std::copy(header.begin(), header.end(), head.begin());
  // Length is big-endian, unlike the port address: 512 is written as 0x02, 0x00.
  head[16] = static_cast<std::uint8_t>(kMaxChannels >> 8);
  head[17] = static_cast<std::uint8_t>(kMaxChannels & 0xFF);
  return head;
}();

// Sequence, then the port address low byte first.
constexpr dmx_frame::PacketFields kFrameFields{12, 14, 15};
// Frames are laid out with a fixed stride and a fixed channel count, so these constants must agree
// with those of the shared frame writer.
static_assert(kDmxHeaderSize + kMaxChannels == kFullDmxPacketSize &&
              kMaxChannels == dmx_frame::kChannels);

}  // namespace

void artnet_write_header(std::vector<std::uint8_t>& out, std::uint8_t opcode_high) {
  const auto header = header_bytes(opcode_high);
  out.insert(out.end(), header.begin(), header.end());
}

bool artnet_header_matches(std::span<const std::uint8_t> packet, std::uint8_t opcode_high) {
  VNT_CHECK(packet.size() >= kHeaderSize, "Art-Net header check on a short packet");
  if (!std::equal(kId.begin(), kId.end(), packet.begin())) return false;
  if (packet[8] != 0x00 || packet[9] != opcode_high) return false;
  // Later protocol versions pass: bytes 0x01, 0x0F read as 271 and are accepted, while 13 is
  // refused.
  const unsigned version = (unsigned{packet[10]} << 8) | packet[11];
  return version >= kProtocolVersion;
}

std::size_t artnet_write_dmx(std::span<std::uint8_t> out, std::uint32_t port_address,
                             std::uint32_t sequence, std::uint32_t physical,
                             std::span<const std::uint8_t> channels) {
  const std::size_t n = channels.size();
  // Length counts the padding byte: 1 channel gives length 2 and a packet of 20 bytes, 511
  // channels give 512 and 530.
  const std::size_t length = n + (n % 2);
  const std::size_t size = kDmxHeaderSize + length;
  VNT_CHECK(out.size() >= size, "no room for the ArtDmx packet");
  const auto header = header_bytes(kOpDmx);
  std::uint8_t* p = out.data();
  std::memcpy(p, header.data(), header.size());
  p[12] = static_cast<std::uint8_t>(sequence & 0xFF);
  p[13] = static_cast<std::uint8_t>(physical & 0xFF);
  p[14] = static_cast<std::uint8_t>(port_address & 0xFF);
  p[15] = static_cast<std::uint8_t>((port_address >> 8) & 0xFF);
  p[16] = static_cast<std::uint8_t>(length >> 8);
  p[17] = static_cast<std::uint8_t>(length & 0xFF);
  // An empty span may hold a null pointer, which memcpy must not receive even for zero bytes.
  if (n != 0) std::memcpy(p + kDmxHeaderSize, channels.data(), n);
  // The padding byte is written explicitly because the caller's buffer may hold any value there.
  if (length != n) p[kDmxHeaderSize + n] = 0x00;
  return size;
}

Result<ByteList> artnet_dmx(std::uint32_t port_address, std::uint32_t sequence,
                            std::uint32_t physical, std::span<const std::uint8_t> data) {
  // The order of these three checks decides which error a caller sees when several arguments are
  // bad.
  if (port_address > kMaxPortAddress) return VntCoreError::Universe;
  if (data.empty() || data.size() > kMaxChannels) return VntCoreError::Length;
  if (sequence > 0xFF || physical > 0xFF) return VntCoreError::Range;
  ByteList out(artnet_dmx_packet_size(data.size()));
  artnet_write_dmx({out.data(), out.size()}, port_address, sequence, physical, data);
  return out;
}

Result<ByteList> artnet_dmx_frame(const std::vector<std::uint32_t>& port_addresses,
                                  const std::vector<std::uint32_t>& sequences,
                                  std::span<const std::uint8_t> data) {
  const std::size_t n = port_addresses.size();
  // Dividing the data size avoids the product n * 512, which could overflow. For two universes,
  // 1023 bytes give quotient 1 and are refused, and 1536 give 3.
  if (n == 0 || sequences.size() != n || data.size() / kMaxChannels != n ||
      data.size() % kMaxChannels != 0) {
    return VntCoreError::Length;
  }
  // Checking every packet before the output is allocated gives the same
  // answer as checking while writing: the first failing packet decides. One
  // pass without branches tells whether any packet fails; only then is the
  // first one looked for.
  if (!dmx_frame::all_within(port_addresses, 0, kMaxPortAddress) ||
      !dmx_frame::all_within(sequences, 0, 0xFF)) {
    // Within a packet the port address is tested before the sequence, but an earlier packet wins
    // over a later one: ports {1, 40000} with sequences {300, 0} give Range from packet 0.
    for (std::size_t i = 0; i < n; ++i) {
      if (port_addresses[i] > kMaxPortAddress) return VntCoreError::Universe;
      if (sequences[i] > 0xFF) return VntCoreError::Range;
    }
  }
  ByteList out(n * kFullDmxPacketSize);
  dmx_frame::write_frame(out.data(), kFullDmxHead, kFrameFields, port_addresses.data(),
                         sequences.data(), data.data(), n);
  return out;
}

std::uint32_t artnet_next_sequence(std::uint32_t current) noexcept {
  // Values of 255 and above all give 1, so the addition cannot wrap round to 0.
  return current < 0xFF ? current + 1 : 1;
}

std::optional<ArtDmxFrame> artnet_parse_dmx(std::span<const std::uint8_t> packet) {
  // The smallest valid packet has 18 head bytes and 2 channels. This test must come first, since
  // the header check requires at least 12 bytes.
  if (packet.size() < kDmxHeaderSize + 2) return std::nullopt;
  if (!artnet_header_matches(packet, kOpDmx)) return std::nullopt;
  const std::size_t length = (std::size_t{packet[16]} << 8) | packet[17];
  if (length % 2 != 0) return std::nullopt;
  if (length < 2 || length > kMaxChannels) return std::nullopt;
  // The declared length decides how much is read; bytes after it are ignored.
  if (packet.size() < kDmxHeaderSize + length) return std::nullopt;
  ArtDmxFrame frame;
  // Only 15 bits form the port address, so the top bit of byte 15 is dropped: 0x81 and 0x02 read
  // as 0x0102.
  frame.port_address = (std::uint32_t{packet[15] & 0x7Fu} << 8) | packet[14];
  frame.sequence = packet[12];
  frame.physical = packet[13];
  const auto body = packet.subspan(kDmxHeaderSize, length);
  frame.data.assign(body.begin(), body.end());
  return frame;
}

std::vector<std::uint8_t> artnet_sync() {
  std::vector<std::uint8_t> out;
  out.reserve(kSyncPacketSize);
  artnet_write_header(out, kOpSync);
  out.push_back(0x00);  // Aux1
  out.push_back(0x00);  // Aux2
  return out;
}

}  // namespace vntcore::artnet
