// RDM (ANSI E1.20): message frames, discovery, parameter data, and RDM carried
// over Art-Net (ArtRdm, ArtTodRequest, ArtTodControl, ArtTodData).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"

namespace vntcore::rdm {

// ---- Message frame ---------------------------------------------------------

inline constexpr std::uint8_t kStartCode = 0xCC;
inline constexpr std::uint8_t kSubStartCode = 0x01;
inline constexpr std::size_t kMaxParameterData = 231;
inline constexpr std::size_t kMinFrameSize = 26;
inline constexpr std::size_t kMaxFrameSize = kMinFrameSize + kMaxParameterData;

inline constexpr std::uint32_t kDiscoveryCommand = 0x10;
inline constexpr std::uint32_t kDiscoveryCommandResponse = 0x11;
inline constexpr std::uint32_t kGetCommand = 0x20;
inline constexpr std::uint32_t kGetCommandResponse = 0x21;
inline constexpr std::uint32_t kSetCommand = 0x30;
inline constexpr std::uint32_t kSetCommandResponse = 0x31;

inline constexpr std::uint32_t kResponseAck = 0;
inline constexpr std::uint32_t kResponseAckTimer = 1;
inline constexpr std::uint32_t kResponseNackReason = 2;
inline constexpr std::uint32_t kResponseAckOverflow = 3;

// An RDM unique identifier: a 16-bit manufacturer and a 32-bit device.
struct RdmUid {
  std::uint32_t manufacturer = 0;
  std::uint32_t device = 0;
  friend bool operator==(const RdmUid&, const RdmUid&) = default;
};

// One RDM message, request or response. Numeric fields are carried wide and
// range-checked by the encoder.
struct RdmCommand {
  RdmUid destination;
  RdmUid source;
  std::uint32_t transaction_number = 0;
  std::uint32_t port_or_response_type = 0;
  std::uint32_t message_count = 0;
  std::uint32_t sub_device = 0;
  std::uint32_t command_class = 0;
  std::uint32_t parameter_id = 0;
  std::vector<std::uint8_t> parameter_data;
  friend bool operator==(const RdmCommand&, const RdmCommand&) = default;
};

// The whole frame from START code to checksum. Refuses Range for a command
// class that is not one of the six, Length for more than 231 bytes of
// parameter data, then Range for the first field out of its wire range.
Result<std::vector<std::uint8_t>> rdm_encode(const RdmCommand& command);

// Checks a received frame (START code first) and reads it; absent when refused.
std::optional<RdmCommand> rdm_decode(std::span<const std::uint8_t> bytes);

// The 16-bit additive sum of all bytes.
std::uint32_t rdm_checksum16(std::span<const std::uint8_t> bytes) noexcept;

// ---- Discovery -------------------------------------------------------------

// The 38-byte DISC_UNIQUE_BRANCH request for the range lower..upper.
Result<std::vector<std::uint8_t>> rdm_disc_unique_branch(const RdmUid& lower, const RdmUid& upper,
                                                         const RdmUid& source,
                                                         std::uint32_t transaction_number);

// The 24-byte EUID-coded discovery response of one responder.
Result<std::vector<std::uint8_t>> rdm_euid_response(const RdmUid& uid);

// Reads a received discovery response; absent when truncated, badly coded or
// when its checksum fails (collisions).
std::optional<RdmUid> rdm_parse_euid_response(std::span<const std::uint8_t> bytes);

// ---- Parameter data --------------------------------------------------------

struct RdmDeviceInfo {
  std::uint32_t model_id = 0;
  std::uint32_t channel_count = 0;
  std::uint32_t current_personality = 0;
  std::uint32_t personality_count = 0;
  std::uint32_t start_address = 0;
  std::uint32_t sensor_count = 0;
  std::uint32_t software_version_id = 0;
  friend bool operator==(const RdmDeviceInfo&, const RdmDeviceInfo&) = default;
};

struct RdmPersonality {
  std::uint32_t current = 0;
  std::uint32_t total = 0;
  friend bool operator==(const RdmPersonality&, const RdmPersonality&) = default;
};

struct RdmPersonalityDescription {
  std::uint32_t personality = 0;
  std::uint32_t channel_count = 0;
  std::string label;
  friend bool operator==(const RdmPersonalityDescription&,
                         const RdmPersonalityDescription&) = default;
};

struct RdmSensorReading {
  std::uint32_t number = 0;
  std::int32_t value = 0;
  friend bool operator==(const RdmSensorReading&, const RdmSensorReading&) = default;
};

// DEVICE_INFO parameter data (19 bytes); out-of-range counts are clamped,
// a model id above 0xFFFF is refused with Range.
Result<std::vector<std::uint8_t>> rdm_device_info_body(
    std::uint32_t model_id, std::int32_t channel_count, std::int32_t personality,
    std::int32_t personality_count, std::int32_t address, std::int32_t sensor_count,
    std::uint32_t software_version_id);
std::vector<std::uint8_t> rdm_identify_data(bool on);
std::vector<std::uint8_t> rdm_sensor_value_data(std::int32_t sensor);
std::vector<std::uint8_t> rdm_dmx_personality_data(std::int32_t personality);
std::vector<std::uint8_t> rdm_dmx_start_address_data(std::int32_t address);
Result<std::vector<std::uint8_t>> rdm_queued_message_data(std::uint32_t status_type);

std::optional<RdmDeviceInfo> rdm_parse_device_info(std::span<const std::uint8_t> data);
std::optional<RdmPersonality> rdm_parse_personality(std::span<const std::uint8_t> data);
std::optional<RdmPersonalityDescription> rdm_parse_personality_description(
    std::span<const std::uint8_t> data);
std::optional<RdmSensorReading> rdm_parse_sensor_value(std::span<const std::uint8_t> data);
std::optional<std::uint32_t> rdm_parse_start_address(std::span<const std::uint8_t> data);
std::optional<double> rdm_parse_ack_timer(const RdmCommand& command);
std::optional<std::uint32_t> rdm_parse_nack_reason(const RdmCommand& command);

// An RDM text label: the bytes before the first zero byte, decoded as UTF-8
// (each maximal ill-formed subsequence becomes U+FFFD), trimmed of Unicode
// white space at both ends.
std::string rdm_parse_label(std::span<const std::uint8_t> data);

// ---- RDM over Art-Net ------------------------------------------------------

// Table-of-devices control commands (ArtTodControl).
inline constexpr std::uint32_t kAtcNone = 0;
inline constexpr std::uint32_t kAtcFlush = 1;
inline constexpr std::uint32_t kAtcEnd = 2;
inline constexpr std::uint32_t kAtcIncOn = 3;
inline constexpr std::uint32_t kAtcIncOff = 4;

inline constexpr std::size_t kMaxTodRequestAddresses = 32;
inline constexpr std::size_t kMaxTodDataUids = 200;

// A received ArtRdm packet.
struct ArtRdmData {
  std::uint32_t port_address = 0;
  RdmCommand command;
  friend bool operator==(const ArtRdmData&, const ArtRdmData&) = default;
};

// A received ArtTodData packet.
struct ArtTodData {
  std::uint32_t port_address = 0;
  std::vector<RdmUid> uids;
  std::uint32_t command_response = 0;
  std::uint32_t uid_total = 0;
  std::uint32_t block_count = 0;
  friend bool operator==(const ArtTodData&, const ArtTodData&) = default;
};

// One ArtRdm packet carrying `rdm` (given with or without its START code,
// sent without it). A port address outside 0 to 32767 is refused (Universe).
Result<std::vector<std::uint8_t>> artrdm_rdm(std::int32_t port_address,
                                             std::span<const std::uint8_t> rdm);

// Reads a received ArtRdm packet and its RDM message; absent when refused.
std::optional<ArtRdmData> artrdm_parse_rdm(std::span<const std::uint8_t> bytes);

// One ArtTodRequest for the distinct universes of the first address's Net
// (at most 32). Any address outside 0 to 32767 is refused (Universe).
Result<std::vector<std::uint8_t>> artrdm_tod_request(
    const std::vector<std::int32_t>& port_addresses);

// Splits port addresses (clamped to 0 to 32767, duplicates dropped) into
// lists that each fit one ArtTodRequest: grouped by Net, at most 32 a list.
std::vector<std::vector<std::uint32_t>> artrdm_tod_request_groups(
    const std::vector<std::int32_t>& port_addresses);

// One 24-byte ArtTodControl packet. Refuses Range for a command above 4,
// then Universe for a port address outside 0 to 32767.
Result<std::vector<std::uint8_t>> artrdm_tod_control(std::int32_t port_address,
                                                     std::uint32_t command);

// Reads a received ArtTodData packet; absent when refused.
std::optional<ArtTodData> artrdm_parse_tod_data(std::span<const std::uint8_t> bytes);

}  // namespace vntcore::rdm
