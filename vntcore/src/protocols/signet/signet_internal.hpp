// Helpers shared by the Sig-Net sources.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bytes/byte_cursor.hpp"
#include "digest/digest.hpp"
#include "signet/signet.hpp"

namespace vntcore::signet::internal {

using ::vntcore::put_be16;
using ::vntcore::put_be32;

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
