// sACN (ANSI E1.31) data packets, whole frames of them, priority clamping and
// the multicast group of a universe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.hpp"
#include "error/error.hpp"

namespace vntcore::sacn {

inline constexpr std::size_t kPacketSize = 638;
inline constexpr std::size_t kChannels = 512;
inline constexpr std::size_t kCidSize = 16;
inline constexpr std::size_t kSourceNameSize = 64;
inline constexpr std::uint32_t kMaxUniverse = 63999;
inline constexpr std::uint8_t kMaxPriority = 200;

using SourceNameField = std::array<std::uint8_t, kSourceNameSize>;

// The 64-byte Source Name field: the UTF-8 bytes of `source_name` cut to at
// most 63 bytes on a character boundary, then zero bytes.
SourceNameField sacn_source_name_field(std::string_view source_name);

// Checks universe (Universe), CID length (Cid) and sequence (Range) in that
// order; on success writes one 638-byte data packet carrying `channels` (at
// most 512, padded with zeros) at the start of `out`, which must have room
// for it; on a refusal writes nothing.
Result<void> sacn_write_data(std::span<std::uint8_t> out, std::uint32_t universe,
                             std::uint32_t sequence, std::uint32_t priority, bool terminated,
                             std::span<const std::uint8_t> cid, const SourceNameField& source_name,
                             std::span<const std::uint8_t> channels);

// One data packet. Refuses Length (0 or more than 512 channels) before the
// checks of the packet writer.
Result<ByteList> sacn_data(std::uint32_t universe, std::uint32_t sequence, std::uint32_t priority,
                           bool terminated, std::span<const std::uint8_t> cid,
                           std::string_view source_name, std::span<const std::uint8_t> data);

// n data packets of 638 bytes end to end; universe i takes channels 512*i to
// 512*i+511 of `data`. Refuses Length when lists and data do not match, then
// the first refusal of the packet writer, packet by packet. The channel data
// is read in place; the result is allocated once, n * 638 bytes.
Result<ByteList> sacn_data_frame(const std::vector<std::uint32_t>& universes,
                                 const std::vector<std::uint32_t>& sequences,
                                 std::uint32_t priority, bool terminated,
                                 std::span<const std::uint8_t> cid, std::string_view source_name,
                                 std::span<const std::uint8_t> data);

// A signed priority brought into 1 to 200.
std::uint8_t sacn_clamp_priority(std::int32_t priority) noexcept;

// "239.255.<high byte>.<low byte>" of a universe 1 to 63999, else Universe.
Result<std::string> sacn_multicast_group(std::uint32_t universe);

}  // namespace vntcore::sacn
