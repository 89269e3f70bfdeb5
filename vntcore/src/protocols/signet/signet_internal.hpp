// Helpers shared by the Sig-Net sources.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "digest/digest.hpp"
#include "signet/signet.hpp"

namespace vntcore::signet::internal {

inline void put_be16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The 19 option bytes of the HMAC input that follow the URI.
std::array<std::uint8_t, 19> hmac_option_bytes(const SignetSecurityOptions& options);

// Absorbs the HMAC input of a message with these segments, options and
// payload, without building it in memory.
void absorb_hmac_input(digest::HmacSha256& state, const std::vector<std::string>& segments,
                       const SignetSecurityOptions& options, std::span<const std::uint8_t> payload);

// Range or Length for options that cannot be signed or sent, in the order
// mode and manufacturer code, then sender id.
std::optional<VntCoreError> check_options(const SignetSecurityOptions& options);

}  // namespace vntcore::signet::internal
