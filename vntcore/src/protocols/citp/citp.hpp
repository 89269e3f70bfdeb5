// CITP messages read from a peer: the 20-byte common header and five message
// kinds (peer location, fixture selection, fixture patch, DMX channel block,
// media-server stream frame). Little-endian; every bound is taken against the
// message size of the header, and bytes after it are ignored.
//
// Decoding only, without state; a malformed or unsupported message gives the
// absent result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vntcore::citp {

inline constexpr std::size_t kHeaderSize = 20;

struct CuCitpHeader {
  std::uint32_t version_major = 0;
  std::uint32_t version_minor = 0;
  std::uint32_t request_index = 0;
  std::uint32_t message_size = 0;  // the whole message, header included
  std::uint32_t message_part_count = 0;
  std::uint32_t message_part = 0;
  std::string content_type;  // the four-letter layer code
};

struct CuCitpMessage {
  // No member initialisers: the variant needs every alternative complete here.
  struct PinfPloc {
    std::uint32_t listening_tcp_port;
    std::string peer_type;
    std::string name;
    std::string state;
  };
  struct FselSelect {
    bool complete;
    std::vector<std::uint32_t> fixture_ids;
  };
  struct FptcPatch {
    std::uint32_t fixture_id;
    std::uint32_t universe;
    std::uint32_t channel;
    std::uint32_t channel_count;
    std::string make_name;
    std::string fixture_name;
  };
  struct SdmxChannelBlock {
    bool blind;
    std::uint32_t universe_index;
    std::uint32_t first_channel;
    std::vector<std::uint8_t> channel_levels;
  };
  struct MsexStreamFrame {
    std::uint32_t version_major;  // the layer's version bytes
    std::uint32_t version_minor;
    std::uint32_t source_id;
    std::string frame_format;
    std::uint32_t frame_width;
    std::uint32_t frame_height;
    std::vector<std::uint8_t> frame_data;
  };
  std::variant<PinfPloc, FselSelect, FptcPatch, SdmxChannelBlock, MsexStreamFrame> value;
};

struct CuCitpPacket {
  CuCitpHeader header;
  CuCitpMessage message;
};

// Reads one message. Absent when the input is shorter than the header, lacks
// the "CITP" cookie, has a message size below 20 or above the input, is of
// another layer or message type, or when a field, a counted part or a
// zero-ended string runs past the message size.
std::optional<CuCitpPacket> cu_citp_decode_packet(std::span<const std::uint8_t> bytes);

}  // namespace vntcore::citp
