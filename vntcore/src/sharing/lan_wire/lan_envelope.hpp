// Sealed JSON envelopes: a control frame, the sender's nonce, the version 1
// and an HMAC-SHA-256 over them under SHA-256 of the session secret.
//
// As sealed, an envelope is the compact canonical text (keys in the JSON
// writer's canonical order at every depth, "/" written "\/")
//   {"f":<frame>,"m":"<base64 MAC>","n":"<nonce>","v":1}
// and the MAC covers the canonical text of {"f":..,"n":..,"v":1}.
//
// Two openers: lan_envelope_open also accepts a MAC over the sender's own
// text with its "m" member and one comma cut out (peers that write JSON
// their own way); lan_envelope_open_strict accepts only the exact bytes
// lan_envelope_seal writes. Neither keeps state: nonces and replay of
// envelopes are the host's business. Refused input gives none, never an
// error; MACs are compared in constant time over all 32 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vntcore::lan_wire {

struct LanOpenedEnvelope {
  std::string nonce;                     // the "n" member
  std::optional<std::string> kind;       // the frame's first "k" member when it is a string
  std::vector<std::uint8_t> frame_json;  // the frame written again in canonical form
};

// The envelope of any JSON value (a byte-order mark and white space around
// it are allowed), or none when the secret is empty or the frame does not
// read as JSON. An empty nonce or a frame that is not an object seals, but
// no opener accepts the result. A fault inside is recorded as "lan_api".
std::optional<std::vector<std::uint8_t>> lan_envelope_seal(std::span<const std::uint8_t> frame_json,
                                                           std::string_view secret,
                                                           std::string_view nonce);

// The nonce, kind and canonical frame of an envelope whose first byte is
// "{", whose version reads as 1, nonce is a non-empty string, frame is an
// object and MAC verifies over the sender's text or the canonical form.
std::optional<LanOpenedEnvelope> lan_envelope_open(std::span<const std::uint8_t> data,
                                                   std::string_view secret);

// As lan_envelope_open, but the MAC must verify over the canonical form and
// the data must be byte for byte what lan_envelope_seal writes for it. A
// fault inside is recorded as "lan_api".
std::optional<LanOpenedEnvelope> lan_envelope_open_strict(std::span<const std::uint8_t> data,
                                                          std::string_view secret);

}  // namespace vntcore::lan_wire
