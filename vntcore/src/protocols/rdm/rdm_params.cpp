#include <algorithm>

#include "rdm/rdm.hpp"
#include "rdm/rdm_wire.hpp"
#include "unicode/unicode.hpp"
#include "unicode/utf8.hpp"

namespace vntcore::rdm {
namespace {

constexpr std::size_t kDeviceInfoSize = 19;

std::uint32_t clamp_to(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return static_cast<std::uint32_t>(std::clamp(v, lo, hi));
}

bool is_white_space(char32_t c) { return unicode::unicode_is_white_space(c); }

}  // namespace

Result<std::vector<std::uint8_t>> rdm_device_info_body(
    std::uint32_t model_id, std::int32_t channel_count, std::int32_t personality,
    std::int32_t personality_count, std::int32_t address, std::int32_t sensor_count,
    std::uint32_t software_version_id) {
  if (model_id > 0xFFFF) return VntCoreError::Range;
  std::vector<std::uint8_t> out;
  out.reserve(kDeviceInfoSize);
  out.push_back(0x01);  // RDM Protocol Version 1.0
  out.push_back(0x00);
  put_u16(out, model_id);
  put_u16(out, 0);  // Product Category
  put_u32(out, software_version_id);
  put_u16(out, clamp_to(channel_count, 0, 512));
  out.push_back(static_cast<std::uint8_t>(clamp_to(personality, 0, 255)));
  out.push_back(static_cast<std::uint8_t>(clamp_to(personality_count, 0, 255)));
  put_u16(out, clamp_to(address, 0, 0xFFFF));
  put_u16(out, 0);  // Sub-Device Count
  out.push_back(static_cast<std::uint8_t>(clamp_to(sensor_count, 0, 255)));
  return out;
}

std::vector<std::uint8_t> rdm_identify_data(bool on) {
  return {static_cast<std::uint8_t>(on ? 0x01 : 0x00)};
}

std::vector<std::uint8_t> rdm_sensor_value_data(std::int32_t sensor) {
  return {static_cast<std::uint8_t>(clamp_to(sensor, 0, 255))};
}

std::vector<std::uint8_t> rdm_dmx_personality_data(std::int32_t personality) {
  return {static_cast<std::uint8_t>(clamp_to(personality, 1, 255))};
}

std::vector<std::uint8_t> rdm_dmx_start_address_data(std::int32_t address) {
  std::vector<std::uint8_t> out;
  out.reserve(2);
  put_u16(out, clamp_to(address, 1, 512));
  return out;
}

Result<std::vector<std::uint8_t>> rdm_queued_message_data(std::uint32_t status_type) {
  if (status_type > 0xFF) return VntCoreError::Range;
  return std::vector<std::uint8_t>{static_cast<std::uint8_t>(status_type)};
}

std::optional<RdmDeviceInfo> rdm_parse_device_info(std::span<const std::uint8_t> data) {
  if (data.size() < kDeviceInfoSize) return std::nullopt;
  RdmDeviceInfo info;
  info.model_id = get_u16(data.subspan(2));
  info.software_version_id = get_u32(data.subspan(6));
  info.channel_count = get_u16(data.subspan(10));
  info.current_personality = data[12];
  info.personality_count = data[13];
  info.start_address = get_u16(data.subspan(14));
  info.sensor_count = data[18];
  return info;
}

std::optional<RdmPersonality> rdm_parse_personality(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return std::nullopt;
  return RdmPersonality{data[0], data[1]};
}

std::optional<RdmPersonalityDescription> rdm_parse_personality_description(
    std::span<const std::uint8_t> data) {
  if (data.size() < 3) return std::nullopt;
  return RdmPersonalityDescription{data[0], get_u16(data.subspan(1)),
                                   rdm_parse_label(data.subspan(3))};
}

std::optional<RdmSensorReading> rdm_parse_sensor_value(std::span<const std::uint8_t> data) {
  if (data.size() < 3) return std::nullopt;
  const auto raw = static_cast<std::uint16_t>(get_u16(data.subspan(1)));
  return RdmSensorReading{data[0], static_cast<std::int16_t>(raw)};
}

std::optional<std::uint32_t> rdm_parse_start_address(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return std::nullopt;
  return get_u16(data);
}

std::optional<double> rdm_parse_ack_timer(const RdmCommand& command) {
  if (command.port_or_response_type != kResponseAckTimer) return std::nullopt;
  if (command.parameter_data.size() < 2) return std::nullopt;
  // The delay is sent in units of 100 ms.
  return static_cast<double>(get_u16(command.parameter_data)) * 0.1;
}

std::optional<std::uint32_t> rdm_parse_nack_reason(const RdmCommand& command) {
  if (command.port_or_response_type != kResponseNackReason) return std::nullopt;
  if (command.parameter_data.size() < 2) return std::nullopt;
  return get_u16(command.parameter_data);
}

std::string rdm_parse_label(std::span<const std::uint8_t> data) {
  const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
  const std::u32string text =
      unicode::utf8_decode_replacing(data.first(static_cast<std::size_t>(end - data.begin())));
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_white_space(text[first])) ++first;
  while (last > first && is_white_space(text[last - 1])) --last;
  std::string out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) unicode::utf8_append(out, text[i]);
  return out;
}

}  // namespace vntcore::rdm
