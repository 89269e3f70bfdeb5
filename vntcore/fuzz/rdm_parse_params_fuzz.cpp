// Feeds arbitrary bytes to every parameter-data reader, and as the parameter
// data of ACK_TIMER and NACK_REASON responses. Labels must come out as valid
// UTF-8 in their final form.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "rdm/rdm.hpp"

namespace {

// Well-formed UTF-8 check (shortest forms, no surrogates, at most U+10FFFF).
bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
      cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      cp = b & 0x07u;
    } else {
      return false;
    }
    if (s.size() - i - 1 < n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// A label is valid UTF-8 and already in its final form: reading its own
// bytes as a label changes nothing (no zero byte, nothing left to trim).
void check_label(const std::string& label) {
  if (!valid_utf8(label)) __builtin_trap();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(label.data());
  if (vntcore::rdm::rdm_parse_label(std::span(bytes, label.size())) != label) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace rdm = vntcore::rdm;
  const std::span<const std::uint8_t> in(data, size);
  (void)rdm::rdm_parse_device_info(in);
  (void)rdm::rdm_parse_personality(in);
  (void)rdm::rdm_parse_sensor_value(in);
  (void)rdm::rdm_parse_start_address(in);
  check_label(rdm::rdm_parse_label(in));
  if (const auto d = rdm::rdm_parse_personality_description(in)) check_label(d->label);

  rdm::RdmCommand response;
  response.source = {1, 1};
  response.command_class = rdm::kGetCommandResponse;
  response.parameter_data.assign(in.begin(), in.end());
  for (std::uint32_t type = 0; type <= 3; ++type) {
    response.port_or_response_type = type;
    (void)rdm::rdm_parse_ack_timer(response);
    (void)rdm::rdm_parse_nack_reason(response);
  }
  return 0;
}
