// Base64 (RFC 4648) as the LAN frames, envelopes and document chunks carry
// it: the standard alphabet with "=" padding, and the URL-safe alphabet
// without padding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vntcore::lan_wire {

// The padded text of the bytes; never fails.
std::string base64_encode(std::span<const std::uint8_t> data);

// The bytes of a padded text, or none unless its length is a multiple of 4,
// it ends in at most two "=" and every other character is of the alphabet.
// The unused low bits of the last character are not looked at, so more than
// one text decodes to the same bytes.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The URL-safe text of the bytes ("-" and "_" for "+" and "/"), unpadded.
std::string base64url_encode(std::span<const std::uint8_t> data);

// The bytes of a text in either alphabet, with or without padding; none
// when base64_decode refuses the text padded to a multiple of 4.
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

}  // namespace vntcore::lan_wire
