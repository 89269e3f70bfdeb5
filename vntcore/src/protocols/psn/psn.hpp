// PosiStageNet version 2: data and info packets written from a header and a
// list of trackers, and read back. A packet is a tree of little-endian chunks,
// each with a 32-bit header of id (bits 0-15), data length (bits 16-30) and a
// has-sub-chunks flag (bit 31).
//
// Pure functions without state. Encoding never splits a packet: the caller
// chooses how many trackers go into one and numbers the packets of a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vec3/vec3.hpp"

namespace vntcore::psn {

using vec3::CuVec3;

inline constexpr std::uint16_t kDataPacketId = 0x6755;
inline constexpr std::uint16_t kInfoPacketId = 0x6756;
// The packet chunk's 4-byte header and the largest chunk data length.
inline constexpr std::size_t kMaxPacketSize = 4 + 0x7FFF;
// Trackers a decoded packet returns at most; further ones are only checked.
inline constexpr std::size_t kMaxDecodedTrackers = 4096;

struct CuPsnHeader {
  std::uint64_t timestamp_us = 0;  // microseconds
  std::uint32_t version_high = 0;  // the last four are bytes on the wire
  std::uint32_t version_low = 0;
  std::uint32_t frame_id = 0;
  std::uint32_t frame_packet_count = 0;
};

struct CuPsnTrackerData {
  std::uint32_t id = 0;  // 16 bits on the wire
  std::optional<CuVec3> pos;
  std::optional<CuVec3> speed;
  std::optional<CuVec3> ori;
  std::optional<float> status;
  std::optional<CuVec3> accel;
  std::optional<CuVec3> target_pos;
  std::optional<std::uint64_t> timestamp_us;
};

struct CuPsnTrackerInfo {
  std::uint32_t id = 0;  // 16 bits on the wire
  std::string name;
};

struct CuPsnDataPacket {
  CuPsnHeader header;
  std::vector<CuPsnTrackerData> trackers;
};

struct CuPsnInfoPacket {
  CuPsnHeader header;
  std::string system_name;
  std::vector<CuPsnTrackerInfo> trackers;
};

// The data packet, written into one buffer of its exact size. Absent when a
// byte field of the header is above 255, a tracker id above 65535 or the
// packet would exceed 32771 bytes.
std::optional<std::vector<std::uint8_t>> cu_psn_encode_data(CuPsnHeader header,
                                                            std::vector<CuPsnTrackerData> trackers);

// The info packet; absent on the same refusals as the data packet.
std::optional<std::vector<std::uint8_t>> cu_psn_encode_info(CuPsnHeader header,
                                                            std::string_view system_name,
                                                            std::vector<CuPsnTrackerInfo> trackers);

// Reads a data packet; absent when it is malformed, has no header chunk or is
// not a data packet. Trackers come in chunk order over every tracker list,
// the first 4096 of them; bytes after the packet chunk are ignored.
std::optional<CuPsnDataPacket> cu_psn_decode_data(std::span<const std::uint8_t> bytes);

// Reads an info packet by the same rules. A name that is not valid UTF-8
// reads as the empty string.
std::optional<CuPsnInfoPacket> cu_psn_decode_info(std::span<const std::uint8_t> bytes);

}  // namespace vntcore::psn
