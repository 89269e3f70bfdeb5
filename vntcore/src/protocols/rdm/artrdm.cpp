#include <algorithm>
#include <array>

#include "artnet/artnet.hpp"
#include "ffi_guard/fault.hpp"
#include "rdm/rdm.hpp"
#include "rdm/rdm_wire.hpp"

namespace vntcore::rdm {
namespace {

using artnet::artnet_header_matches;
using artnet::artnet_write_header;
using artnet::kMaxPortAddress;

constexpr std::size_t kArtRdmHeadSize = 24;
constexpr std::size_t kTodDataHeadSize = 28;
constexpr std::size_t kUidWireSize = 6;
constexpr std::uint8_t kRdmVersion = 0x01;
constexpr std::uint8_t kArProcess = 0x00;
constexpr std::uint8_t kTodFull = 0x00;
constexpr std::uint8_t kTodNak = 0xFF;

bool valid_port_address(std::int32_t port_address) {
  return port_address >= 0 && static_cast<std::uint32_t>(port_address) <= kMaxPortAddress;
}

std::uint32_t clamp_port_address(std::int32_t port_address) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int32_t>(port_address, 0, static_cast<std::int32_t>(kMaxPortAddress)));
}

// Header, then the nine bytes from offset 12 to 20 (RdmVer and fillers for
// ArtRdm, fillers and spares for the ToD packets), then Net, Command and the
// byte at offset 23.
void write_head(std::vector<std::uint8_t>& out, std::uint8_t opcode_high, std::uint8_t byte12,
                std::uint8_t net, std::uint8_t command, std::uint8_t byte23) {
  artnet_write_header(out, opcode_high);
  out.push_back(byte12);
  out.insert(out.end(), 8, 0x00);
  out.push_back(net);
  out.push_back(command);
  out.push_back(byte23);
}

std::uint32_t read_port_address(std::span<const std::uint8_t> packet) {
  return (std::uint32_t{packet[21] & 0x7Fu} << 8) | packet[23];
}

}  // namespace

Result<std::vector<std::uint8_t>> artrdm_rdm(std::int32_t port_address,
                                             std::span<const std::uint8_t> rdm) {
  if (!valid_port_address(port_address)) return VntCoreError::Universe;
  const auto address = static_cast<std::uint32_t>(port_address);
  if (!rdm.empty() && rdm[0] == kStartCode) rdm = rdm.subspan(1);
  std::vector<std::uint8_t> out;
  out.reserve(kArtRdmHeadSize + rdm.size());
  write_head(out, artnet::kOpRdm, kRdmVersion, static_cast<std::uint8_t>(address >> 8), kArProcess,
             static_cast<std::uint8_t>(address & 0xFF));
  out.insert(out.end(), rdm.begin(), rdm.end());
  return out;
}

std::optional<ArtRdmData> artrdm_parse_rdm(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kArtRdmHeadSize) return std::nullopt;
  if (!artnet_header_matches(bytes, artnet::kOpRdm)) return std::nullopt;
  if (bytes[12] != kRdmVersion) return std::nullopt;
  if (bytes[22] != kArProcess) return std::nullopt;

  const auto message = bytes.subspan(kArtRdmHeadSize);
  std::optional<RdmCommand> command;
  if (!message.empty() && message[0] == kStartCode) {
    command = rdm_decode(message);
  } else {
    // Put the START code back in front. The decoder reads no more than one
    // whole frame, so a frame's worth of bytes is all that needs copying.
    std::array<std::uint8_t, kMaxFrameSize> frame{};
    frame[0] = kStartCode;
    const std::size_t taken = std::min(message.size(), frame.size() - 1);
    std::copy_n(message.begin(), taken, frame.begin() + 1);
    command = rdm_decode(std::span(frame).first(taken + 1));
  }
  if (!command) return std::nullopt;
  return ArtRdmData{read_port_address(bytes), std::move(*command)};
}

Result<std::vector<std::uint8_t>> artrdm_tod_request(
    const std::vector<std::int32_t>& port_addresses) {
  if (!std::all_of(port_addresses.begin(), port_addresses.end(), valid_port_address)) {
    return VntCoreError::Universe;
  }
  const std::uint32_t net =
      port_addresses.empty() ? 0 : static_cast<std::uint32_t>(port_addresses.front()) >> 8;
  std::array<bool, 256> taken{};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kMaxTodRequestAddresses);
  for (std::int32_t a : port_addresses) {
    if (bytes.size() == kMaxTodRequestAddresses) break;
    const auto address = static_cast<std::uint32_t>(a);
    if ((address >> 8) != net) continue;
    const auto low = static_cast<std::uint8_t>(address & 0xFF);
    if (taken[low]) continue;
    taken[low] = true;
    bytes.push_back(low);
  }
  if (bytes.empty()) bytes.push_back(0x00);

  std::vector<std::uint8_t> out;
  out.reserve(kArtRdmHeadSize + bytes.size());
  write_head(out, artnet::kOpTodRequest, 0x00, static_cast<std::uint8_t>(net), kTodFull,
             static_cast<std::uint8_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

std::vector<std::vector<std::uint32_t>> artrdm_tod_request_groups(
    const std::vector<std::int32_t>& port_addresses) {
  constexpr std::size_t kNets = (kMaxPortAddress >> 8) + 1;
  // Position of each Net's group in order of opening, or -1 before its first address.
  std::array<int, kNets> group_of_net;
  group_of_net.fill(-1);
  std::vector<bool> seen(kMaxPortAddress + 1, false);
  std::vector<std::vector<std::uint32_t>> groups;
  for (std::int32_t a : port_addresses) {
    const std::uint32_t address = clamp_port_address(a);
    if (seen[address]) continue;
    seen[address] = true;
    const std::uint32_t net = address >> 8;
    if (group_of_net[net] < 0) {
      group_of_net[net] = static_cast<int>(groups.size());
      groups.emplace_back();
    }
    groups[static_cast<std::size_t>(group_of_net[net])].push_back(address);
  }
  std::vector<std::vector<std::uint32_t>> lists;
  for (const auto& group : groups) {
    for (std::size_t at = 0; at < group.size(); at += kMaxTodRequestAddresses) {
      const std::size_t end = std::min(group.size(), at + kMaxTodRequestAddresses);
      lists.emplace_back(group.begin() + static_cast<std::ptrdiff_t>(at),
                         group.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return lists;
}

Result<std::vector<std::uint8_t>> artrdm_tod_control(std::int32_t port_address,
                                                     std::uint32_t command) {
  if (command > kAtcIncOff) return VntCoreError::Range;
  if (!valid_port_address(port_address)) return VntCoreError::Universe;
  const auto address = static_cast<std::uint32_t>(port_address);
  std::vector<std::uint8_t> out;
  out.reserve(kArtRdmHeadSize);
  write_head(out, artnet::kOpTodControl, 0x00, static_cast<std::uint8_t>(address >> 8),
             static_cast<std::uint8_t>(command), static_cast<std::uint8_t>(address & 0xFF));
  return out;
}

std::optional<ArtTodData> artrdm_parse_tod_data(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kTodDataHeadSize) return std::nullopt;
  if (!artnet_header_matches(bytes, artnet::kOpTodData)) return std::nullopt;
  if (bytes[12] != kRdmVersion) return std::nullopt;
  const std::uint8_t response = bytes[22];
  if (response != kTodFull && response != kTodNak) return std::nullopt;
  const std::size_t count = bytes[27];
  if (count > kMaxTodDataUids) return std::nullopt;
  if (bytes.size() < kTodDataHeadSize + kUidWireSize * count) return std::nullopt;

  ArtTodData tod;
  tod.port_address = read_port_address(bytes);
  tod.command_response = response;
  tod.uid_total = get_u16(bytes.subspan(24));
  tod.block_count = bytes[26];
  tod.uids.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const RdmUid uid = get_uid(bytes.subspan(kTodDataHeadSize + kUidWireSize * k));
    if (uid.device == 0xFFFFFFFF) continue;
    if (uid.manufacturer == 0 && uid.device == 0) continue;
    tod.uids.push_back(uid);
  }
  return tod;
}

}  // namespace vntcore::rdm
