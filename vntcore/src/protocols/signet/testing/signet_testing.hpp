// Helpers for the Sig-Net tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "signet/signet.hpp"

namespace vntcore::signet::testing {

inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline std::vector<std::uint8_t> unhex(std::string_view h) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (char c : h) {
    if (c != ' ') digits.push_back(c);
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string hex(const std::vector<std::uint8_t>& v) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : v) {
    s.push_back(d[b >> 4]);
    s.push_back(d[b & 15]);
  }
  return s;
}

inline SignetSecurityOptions sample_options(std::uint32_t mode = 0) {
  return {mode, {0x4C, 0x55, 0x4D, 0x00, 0x00, 0x2A, 0x00, 0x01}, 0x1234, 0xCAFEF00D, 7};
}

inline const std::vector<std::string>& level_uri() {
  static const std::vector<std::string> uri = {"sig-net", "v1", "level", "1"};
  return uri;
}

// One raw CoAP option, for writing datagrams by hand.
struct RawOption {
  std::uint32_t number;
  std::vector<std::uint8_t> value;
};

// A POST datagram with the given first byte, options (ascending numbers,
// repeats allowed) and payload (marker written when `marker` is set).
inline std::vector<std::uint8_t> raw_message(const std::vector<RawOption>& options,
                                             const std::vector<std::uint8_t>& payload = {},
                                             bool marker = false, std::uint8_t first = 0x50,
                                             std::vector<std::uint8_t> token = {}) {
  // Appended byte by byte: gcc 12 at -O2 misreads a range insert after the
  // four header bytes as an out-of-bounds copy.
  std::vector<std::uint8_t> out;
  out.reserve(16 + token.size() + payload.size());
  for (std::uint8_t b : {first, std::uint8_t{0x02}, std::uint8_t{0xBE}, std::uint8_t{0xEF}})
    out.push_back(b);
  for (std::uint8_t b : token) out.push_back(b);
  std::uint32_t previous = 0;
  for (const RawOption& o : options) {
    if (!coap_write_option(out, o.number, previous, o.value)) return {};
    previous = o.number;
  }
  if (marker || !payload.empty()) out.push_back(0xFF);
  for (std::uint8_t b : payload) out.push_back(b);
  return out;
}

// The options of a valid level message.
inline std::vector<RawOption> valid_options() {
  return {{kOptUriPath, bytes("sig-net")}, {kOptUriPath, bytes("v1")},
          {kOptUriPath, bytes("level")},   {kOptUriPath, bytes("1")},
          {kOptSecurityMode, {0x00}},      {kOptSenderId, {1, 2, 3, 4, 5, 6, 0, 9}},
          {kOptMfgCode, {0x12, 0x34}},     {kOptSessionId, {0, 0, 0, 5}},
          {kOptSequence, {0, 0, 0, 6}},    {kOptAuth, std::vector<std::uint8_t>(32, 0xA5)}};
}

// valid_options() with every option of `number` replaced by `value`.
inline std::vector<RawOption> with_option(std::uint32_t number, std::vector<std::uint8_t> value) {
  std::vector<RawOption> v = valid_options();
  for (RawOption& o : v) {
    if (o.number == number) o.value = value;
  }
  return v;
}

inline std::vector<RawOption> without_option(std::uint32_t number) {
  std::vector<RawOption> v;
  for (RawOption& o : valid_options()) {
    if (o.number != number) v.push_back(std::move(o));
  }
  return v;
}

}  // namespace vntcore::signet::testing
