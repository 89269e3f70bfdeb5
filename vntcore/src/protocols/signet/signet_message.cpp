/*
 * Writes and reads Sig-Net messages in CoAP framing. signet_build checks its arguments, then emits
 * the header, the options through coap_write_option, an authentication option that may be empty,
 * and the payload. signet_parse walks the same layout back into a SignetParsedPacket but does not
 * check the tag; that is left to signet_verify. Options are stored as differences between
 * ascending numbers, so both directions carry the previous number along. The segment rule is
 * applied on both sides, because the signed text does not mark where the URI ends.
 */
#include <algorithm>

#include "bytes/secure_wipe.hpp"
#include "signet/signet.hpp"
#include "signet/signet_internal.hpp"

namespace vntcore::signet {
namespace {

// Nibble and extension bytes of a delta or length value.
std::uint8_t nibble_of(std::uint32_t v) {
  // Values up to 12 stand in the nibble itself, 13 announces one extension byte (13 to 268) and 14
  // announces two (from 269). 15 is never produced, which keeps an option header distinct from the
  // 0xFF payload marker.
  return v < 13 ? static_cast<std::uint8_t>(v) : v < 269 ? 13 : 14;
}

// Must use the same limits as nibble_of. 32 is written as 0x13 (32 - 13), 2076 as 0x070F (2076 -
// 269), and a value below 13 adds nothing.
void put_extension(std::vector<std::uint8_t>& out, std::uint32_t v) {
  if (v >= 269) {
    internal::put_be16(out, v - 269);
  } else if (v >= 13) {
    out.push_back(static_cast<std::uint8_t>(v - 13));
  }
}

bool is_mode(std::uint32_t mode) { return mode == 0x00 || mode == 0x01 || mode == 0xFF; }

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads the extension of a delta or length nibble at data[pos]; false when
// the datagram ends inside it.
bool read_extension(std::span<const std::uint8_t> data, std::size_t& pos, std::uint32_t nibble,
                    std::uint32_t& value) {
  // Undoes put_extension and moves pos past the bytes it used. Nibble 15 would come out as plain
  // 15 here, so the caller has to refuse it first.
  if (nibble == 13) {
    if (pos + 1 > data.size()) return false;
    value = data[pos] + 13u;
    pos += 1;
  } else if (nibble == 14) {
    if (pos + 2 > data.size()) return false;
    value = load_be16(data.data() + pos) + 269u;
    pos += 2;
  } else {
    value = nibble;
  }
  return true;
}

}  // namespace

namespace internal {

std::optional<VntCoreError> check_options(const SignetSecurityOptions& o) {
  if (!is_mode(o.mode) || o.mfg_code > 0xFFFF) return VntCoreError::Range;
  if (o.sender_id.size() != 8) return VntCoreError::Length;
  return std::nullopt;
}

}  // namespace internal

// Allows 0x21 to 0x7E except "/"; an empty segment passes. The mode byte that follows the URI in
// the signed input is 0x00, 0x01 or 0xFF, none of which is allowed here, so the end of the URI can
// be found from the bytes alone.
bool signet_is_safe_segment(std::string_view segment) {
  return std::all_of(segment.begin(), segment.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x21 && c <= 0x7E && c != '/';
  });
}

// An empty list and a single empty segment both give "/", and {"a", ""} gives "/a/". The result
// must match what absorb_hmac_input hashes.
std::string signet_uri_text(const std::vector<std::string>& segments) {
  if (segments.empty()) return "/";
  std::size_t size = 0;
  for (const std::string& s : segments) size += s.size() + 1;
  std::string text;
  text.reserve(size);
  for (const std::string& s : segments) text.append("/").append(s);
  return text;
}

// Refusals happen before the first byte is appended, so out is unchanged on error. The caller
// passes the number of the option written last, or 0 at the start.
Result<void> coap_write_option(std::vector<std::uint8_t>& out, std::uint32_t number,
                               std::uint32_t previous, std::span<const std::uint8_t> value) {
  // CoAP option numbers are 16-bit, so every delta has an encoding.
  if (number < previous || number > 0xFFFF) return VntCoreError::Range;
  if (value.size() > kMaxOptionValue) return VntCoreError::Length;
  const std::uint32_t delta = number - previous;
  const auto length = static_cast<std::uint32_t>(value.size());
  // Option 2076 as the first one, with a 1-byte value, gives 0xE1 and then 07 0F. The delta's
  // extension has to precede the length's, as signet_parse reads them in that order.
  out.push_back(static_cast<std::uint8_t>((nibble_of(delta) << 4) | nibble_of(length)));
  put_extension(out, delta);
  put_extension(out, length);
  out.insert(out.end(), value.begin(), value.end());
  return {};
}

Result<std::vector<std::uint8_t>> signet_build(const std::vector<std::string>& uri_segments,
                                               const SignetSecurityOptions& options,
                                               std::span<const std::uint8_t> payload,
                                               const std::optional<std::vector<std::uint8_t>>& key,
                                               std::uint32_t message_id) {
  if (const auto refused = internal::check_options(options)) return *refused;
  if (message_id > 0xFFFF) return VntCoreError::Range;
  // A segment holding "/" or a non-printable byte would let a signed message
  // be re-framed under other options; such a URI is never written.
  if (!std::all_of(uri_segments.begin(), uri_segments.end(),
                   [](const std::string& s) { return signet_is_safe_segment(s); })) {
    return VntCoreError::Range;
  }

  std::vector<std::uint8_t> out;
  // Only a capacity hint; long URIs make the vector grow.
  out.reserve(payload.size() + 96);
  out.push_back(0x50);  // version 1, non-confirmable, no token
  out.push_back(0x02);  // POST
  internal::put_be16(out, message_id);

  std::uint32_t previous = 0;
  for (const std::string& segment : uri_segments) {
    if (auto r = coap_write_option(out, kOptUriPath, previous, as_bytes(segment)); !r)
      return r.error();
    // From the second segment on the delta is 0, which is how CoAP repeats an option.
    previous = kOptUriPath;
  }

  const std::array<std::uint8_t, 19> fields = internal::hmac_option_bytes(options);
  const std::span<const std::uint8_t> f(fields);
  struct OptionField {
    std::uint32_t number;
    std::span<const std::uint8_t> value;
  };
  // Must stay in ascending order of number, since coap_write_option refuses a number below the
  // previous one.
  const OptionField fields_in_order[] = {{kOptSecurityMode, f.subspan(0, 1)},
                                         {kOptSenderId, f.subspan(1, 8)},
                                         {kOptMfgCode, f.subspan(9, 2)},
                                         {kOptSessionId, f.subspan(11, 4)},
                                         {kOptSequence, f.subspan(15, 4)}};
  for (const OptionField& p : fields_in_order) {
    if (auto r = coap_write_option(out, p.number, previous, p.value); !r) return r.error();
    previous = p.number;
  }

  // Declared outside the block because auth is only a view of it and is read after the block ends.
  digest::Sha256Digest tag{};
  std::span<const std::uint8_t> auth;
  if (key && options.mode == kModeAuthenticated) {
    digest::HmacSha256 state = digest::hmac_sha256_key(*key);
    internal::absorb_hmac_input(state, uri_segments, options, payload);
    tag = digest::hmac_sha256_finish(state);
    secure_wipe(&state, sizeof state);
    auth = tag;
  }
  // Without a key, or in another mode, the option is still written, with length 0.
  if (auto r = coap_write_option(out, kOptAuth, previous, auth); !r) return r.error();

  if (!payload.empty()) {
    out.push_back(0xFF);
    out.insert(out.end(), payload.begin(), payload.end());
  }
  return out;
}

std::optional<SignetParsedPacket> signet_parse(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  // Only the version bits are compared; the two type bits below them may hold any value.
  if ((data[0] >> 6) != 1) return std::nullopt;
  if (data[1] != 0x02) return std::nullopt;
  const std::size_t token_length = data[0] & 0x0F;
  if (token_length > 8 || data.size() < 4 + token_length) return std::nullopt;

  SignetParsedPacket packet;
  bool have_mode = false, have_sender = false, have_session = false, have_sequence = false;
  // Views into data; they are copied into the packet only once the whole datagram has been
  // accepted.
  std::span<const std::uint8_t> sender, auth, payload;

  std::size_t pos = 4 + token_length;
  std::uint32_t number = 0;
  while (pos < data.size()) {
    const std::uint8_t header = data[pos++];
    // Tested before the nibbles are split, because 0xFF would otherwise be refused as nibble 15.
    if (header == 0xFF) {
      payload = data.subspan(pos);
      break;
    }
    const std::uint32_t delta_nibble = header >> 4;
    const std::uint32_t length_nibble = header & 0x0F;
    if (delta_nibble == 15 || length_nibble == 15) return std::nullopt;
    std::uint32_t delta = 0, length = 0;
    if (!read_extension(data, pos, delta_nibble, delta)) return std::nullopt;
    if (!read_extension(data, pos, length_nibble, length)) return std::nullopt;
    // pos never exceeds data.size() here, so the subtraction cannot wrap.
    if (length > data.size() - pos) return std::nullopt;
    const std::span<const std::uint8_t> value = data.subspan(pos, length);
    pos += length;
    // number is at most 65535 and delta at most 65535 + 269, so the sum fits in 32 bits before it
    // is checked.
    number += delta;
    if (number > 0xFFFF) return std::nullopt;

    // A repeated option overwrites the earlier value, except Uri-Path, which adds a segment.
    switch (number) {
      case kOptUriPath: {
        // Printable ASCII without "/" (which is also valid UTF-8).
        const std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
        if (!signet_is_safe_segment(text)) return std::nullopt;
        packet.uri_segments.emplace_back(text);
        break;
      }
      case kOptSecurityMode:
        if (value.size() != 1 || !is_mode(value[0])) return std::nullopt;
        packet.options.mode = value[0];
        have_mode = true;
        break;
      case kOptSenderId:
        if (value.size() != 8) return std::nullopt;
        sender = value;
        have_sender = true;
        break;
      case kOptMfgCode:
        if (value.size() != 2) return std::nullopt;
        // No flag is kept: a message without this option is accepted and leaves the field at its
        // default.
        packet.options.mfg_code = load_be16(value.data());
        break;
      case kOptSessionId:
        if (value.size() != 4) return std::nullopt;
        packet.options.session_id = load_be32(value.data());
        have_session = true;
        break;
      case kOptSequence:
        if (value.size() != 4) return std::nullopt;
        packet.options.sequence = load_be32(value.data());
        have_sequence = true;
        break;
      // A tag of another length still parses; signet_verify is what insists on 32 bytes.
      case kOptAuth: auth = value; break;
      default: break;  // options of other numbers are skipped
    }
  }

  const auto& segs = packet.uri_segments;
  // The size test comes first, so indexing the first two segments is valid. Segments from the
  // third on may hold other text.
  if (segs.size() < 4 || segs[0] != "sig-net" || segs[1] != "v1") return std::nullopt;
  if (!have_mode || !have_sender || !have_session || !have_sequence) return std::nullopt;

  packet.message_id = load_be16(data.data() + 2);
  packet.options.sender_id.assign(sender.begin(), sender.end());
  packet.auth.assign(auth.begin(), auth.end());
  packet.payload.assign(payload.begin(), payload.end());
  return packet;
}

}  // namespace vntcore::signet
