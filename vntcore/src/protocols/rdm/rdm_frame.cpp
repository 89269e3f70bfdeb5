#include "ffi_guard/fault.hpp"
#include "rdm/rdm.hpp"
#include "rdm/rdm_wire.hpp"

namespace vntcore::rdm {
namespace {

bool is_command_class(std::uint32_t cc) {
  return cc == kDiscoveryCommand || cc == kDiscoveryCommandResponse || cc == kGetCommand ||
         cc == kGetCommandResponse || cc == kSetCommand || cc == kSetCommandResponse;
}

bool is_request_class(std::uint32_t cc) {
  return cc == kDiscoveryCommand || cc == kGetCommand || cc == kSetCommand;
}

constexpr std::uint32_t kAllSubDevices = 0xFFFF;
constexpr std::uint32_t kMaxSubDevice = 512;

}  // namespace

Result<std::vector<std::uint8_t>> rdm_encode(const RdmCommand& command) {
  if (!is_command_class(command.command_class)) return VntCoreError::Range;
  // Cutting over-long parameter data would put a different message on the
  // wire than the caller asked for; refuse it instead.
  if (command.parameter_data.size() > kMaxParameterData) return VntCoreError::Length;
  const std::size_t pdl = command.parameter_data.size();

  if (command.destination.manufacturer > 0xFFFF) return VntCoreError::Range;
  if (command.source.manufacturer > 0xFFFF) return VntCoreError::Range;
  if (command.transaction_number > 0xFF) return VntCoreError::Range;
  if (command.port_or_response_type > 0xFF) return VntCoreError::Range;
  if (command.message_count > 0xFF) return VntCoreError::Range;
  if (command.sub_device > 0xFFFF) return VntCoreError::Range;
  if (command.parameter_id > 0xFFFF) return VntCoreError::Range;

  std::vector<std::uint8_t> out;
  out.reserve(kMinFrameSize + pdl);
  out.push_back(kStartCode);
  out.push_back(kSubStartCode);
  out.push_back(static_cast<std::uint8_t>(24 + pdl));
  put_uid(out, command.destination);
  put_uid(out, command.source);
  out.push_back(static_cast<std::uint8_t>(command.transaction_number));
  out.push_back(static_cast<std::uint8_t>(command.port_or_response_type));
  out.push_back(static_cast<std::uint8_t>(command.message_count));
  put_u16(out, command.sub_device);
  out.push_back(static_cast<std::uint8_t>(command.command_class));
  put_u16(out, command.parameter_id);
  out.push_back(static_cast<std::uint8_t>(pdl));
  out.insert(out.end(), command.parameter_data.begin(), command.parameter_data.end());
  put_u16(out, rdm_checksum16(out));
  VNT_CHECK(out.size() == kMinFrameSize + pdl, "RDM frame has the wrong size");
  return out;
}

std::optional<RdmCommand> rdm_decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMinFrameSize) return std::nullopt;
  if (bytes[0] != kStartCode || bytes[1] != kSubStartCode) return std::nullopt;
  const std::size_t length = bytes[2];
  if (length < 24 || bytes.size() < length + 2) return std::nullopt;
  const RdmUid source = get_uid(bytes.subspan(9));
  if (source.device == 0xFFFFFFFF || (source.manufacturer == 0 && source.device == 0)) {
    return std::nullopt;
  }
  const std::uint32_t command_class = bytes[20];
  if (!is_command_class(command_class)) return std::nullopt;
  const std::uint32_t sub_device = get_u16(bytes.subspan(18));
  const std::uint32_t response_type = bytes[16];
  const bool sub_device_ok =
      sub_device <= kMaxSubDevice ||
      (sub_device == kAllSubDevices &&
       (is_request_class(command_class) || response_type == kResponseNackReason));
  if (!sub_device_ok) return std::nullopt;
  const std::size_t pdl = bytes[23];
  if (pdl > kMaxParameterData || length != pdl + 24) return std::nullopt;
  if (get_u16(bytes.subspan(length)) != rdm_checksum16(bytes.first(length))) return std::nullopt;

  RdmCommand command;
  command.destination = get_uid(bytes.subspan(3));
  command.source = source;
  command.transaction_number = bytes[15];
  command.port_or_response_type = response_type;
  command.message_count = bytes[17];
  command.sub_device = sub_device;
  command.command_class = command_class;
  command.parameter_id = get_u16(bytes.subspan(21));
  const auto data = bytes.subspan(24, pdl);
  command.parameter_data.assign(data.begin(), data.end());
  return command;
}

std::uint32_t rdm_checksum16(std::span<const std::uint8_t> bytes) noexcept {
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes) sum = (sum + b) & 0xFFFF;
  return sum;
}

}  // namespace vntcore::rdm
