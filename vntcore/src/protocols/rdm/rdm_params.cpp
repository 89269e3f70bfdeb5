#include <algorithm>
#include <array>

#include "rdm/rdm.hpp"
#include "rdm/rdm_wire.hpp"

namespace vntcore::rdm {
namespace {

constexpr std::size_t kDeviceInfoSize = 19;

std::uint32_t clamp_to(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return static_cast<std::uint32_t>(std::clamp(v, lo, hi));
}

// Code points with the Unicode White_Space property.
constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white_space(char32_t c) {
  return std::find(kWhiteSpace.begin(), kWhiteSpace.end(), c) != kWhiteSpace.end();
}

constexpr char32_t kReplacement = 0xFFFD;

// UTF-8 decoding that replaces each maximal ill-formed subsequence with one
// U+FFFD: a lead byte that cannot start a character is one subsequence; after
// a valid lead, the bytes that still fit the allowed continuation ranges are
// consumed with it, and the first byte that does not fit starts afresh.
std::u32string decode_utf8(std::span<const std::uint8_t> in) {
  std::u32string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t lead = in[i++];
    if (lead < 0x80) {
      out.push_back(lead);
      continue;
    }
    std::size_t need = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      cp = lead & 0x0F;
      if (lead == 0xE0) lower = 0xA0;  // no overlong forms
      if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      cp = lead & 0x07;
      if (lead == 0xF0) lower = 0x90;  // no overlong forms
      if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
      out.push_back(kReplacement);
      continue;
    }
    bool complete = true;
    for (std::size_t k = 0; k < need; ++k) {
      if (i >= in.size() || in[i] < lower || in[i] > upper) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (in[i] & 0x3F);
      ++i;
      lower = 0x80;
      upper = 0xBF;
    }
    out.push_back(complete ? cp : kReplacement);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

Result<std::vector<std::uint8_t>> rdm_device_info_body(std::uint32_t model_id,
                                                       std::int32_t channel_count,
                                                       std::int32_t personality,
                                                       std::int32_t personality_count,
                                                       std::int32_t address,
                                                       std::int32_t sensor_count,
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
  const std::u32string text = decode_utf8(data.first(static_cast<std::size_t>(end - data.begin())));
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_white_space(text[first])) ++first;
  while (last > first && is_white_space(text[last - 1])) --last;
  std::string out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) append_utf8(out, text[i]);
  return out;
}

}  // namespace vntcore::rdm
