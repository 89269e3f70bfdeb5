// Realtime frames ("VLR2", "VLR3", "VLR4"), their signed envelope ("VLA1")
// and the routed form ("VRL2").
//
// A realtime frame carries one snapshot of a sender's live values: per
// fixture sixteen scalars in 0..1 and a few optional values, raw channel
// values set or released per fixture, the master level, the blackout state
// and acknowledgements of other senders' sequence numbers. The host holds
// frames in the flat record LanRealtimeFrame; RealtimeFrame is the
// structured form between that record and the wire bytes.
//
// Signatures: the engine never signs, verifies or holds a key. The sender
// signs the bytes of lan_realtime_signed_payload with Ed25519 and seals the
// signature into the envelope. lan_realtime_unwrap returns the envelope's
// fields and frame BEFORE any signature check: the host must verify the
// Ed25519 signature in `signature` over `signed_payload` with the sender's
// public key before it applies the frame, and drop the frame otherwise.
//
// All functions are pure. Refused input gives an empty optional; only
// lan_realtime_encode answers an error (Length).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace vntcore::lan_wire {

inline constexpr std::size_t kRealtimeScalars = 16;
// Decoder limits; lan_realtime_encode refuses frames beyond them.
inline constexpr std::size_t kRealtimeMaxFixtures = 8192;
inline constexpr std::size_t kRealtimeMaxEntries = 8192;    // raw sets, and raw clears
inline constexpr std::size_t kRealtimeMaxRawItems = 32768;  // set items + clear offsets
inline constexpr std::size_t kRealtimeMaxAcks = 64;
// Envelope limits.
inline constexpr std::size_t kEnvelopeMaxText = 512;
inline constexpr std::size_t kEnvelopeMaxBytes = std::size_t{1} << 24;  // 16 MiB
inline constexpr std::size_t kRoutedMaxTarget = 255;

// The flat form of one realtime frame, as the host builds and reads it. With
// n fixtures: scalars 16n (fixture i at 16i..16i+15), optional_mask n (bit 0
// position, 1 hue, 2 saturation, 3 source, 4 wheel, 5 gobo, 6 prism),
// optional_normalized 3n (position, hue, saturation), optional_bytes 4n
// (source, wheel, gobo, prism), provenance n (0x80 | origin, or 0x7F for
// none). Raw-set entry j owns the next raw_set_counts[j] items of
// raw_set_offsets / raw_set_values; raw clears likewise.
struct LanRealtimeFrame {
  std::string sender_id;
  std::uint32_t sequence = 0;
  std::uint64_t sent_at_nanos = 0;
  bool reliable_checkpoint = false;
  bool grabbing = false;
  bool engine_preview = false;
  std::string author;
  std::uint32_t wire_version = 0;  // 0..2 VLR2, 3 VLR3, 4 and above VLR4
  std::vector<std::string> fixture_ids;
  std::vector<double> scalars;
  std::vector<std::uint8_t> optional_mask;
  std::vector<double> optional_normalized;
  std::vector<std::uint8_t> optional_bytes;
  std::vector<std::uint8_t> provenance;
  std::vector<std::string> raw_set_ids;
  std::vector<std::uint32_t> raw_set_counts;
  std::vector<std::int32_t> raw_set_offsets;
  std::vector<std::uint8_t> raw_set_values;
  std::vector<std::string> raw_clear_ids;
  std::vector<std::uint32_t> raw_clear_counts;
  std::vector<std::int32_t> raw_clear_offsets;
  std::optional<double> master;
  std::optional<bool> blackout;
  std::vector<std::string> ack_senders;
  std::vector<std::uint32_t> ack_sequences;
};

// An unwrapped envelope. The signature is NOT verified: see the top of this
// file.
struct LanRealtimeEnvelope {
  std::string show_id;
  std::string session_epoch;
  std::string nonce;
  std::uint32_t signed_sequence = 0;
  std::vector<std::uint8_t> signature;
  std::vector<std::uint8_t> signed_payload;  // the bytes the signature must verify against
  LanRealtimeFrame frame;
};

struct LanRouted {
  std::string target;  // empty: all peers
  std::vector<std::uint8_t> realtime;
};

struct RealtimeFixture {
  std::string id;
  std::array<double, kRealtimeScalars> scalars{};
  std::optional<double> position, hue, saturation;
  std::optional<double> color_saturation;  // carried by VLR4 only
  std::optional<std::uint8_t> source, wheel, gobo, prism;
  std::optional<std::uint8_t> origin;  // 0..127
};

struct RawSetItem {
  std::int32_t offset = 0;
  std::uint8_t value = 0;
};
struct RawSetEntry {
  std::string id;
  std::vector<RawSetItem> items;
};
struct RawClearEntry {
  std::string id;
  std::vector<std::int32_t> offsets;
};
struct RealtimeAck {
  std::string sender;
  std::uint32_t sequence = 0;
};

struct RealtimeFrame {
  std::string sender_id;
  std::string author;
  std::uint64_t sent_at_nanos = 0;
  std::uint32_t sequence = 0;
  std::uint32_t wire_version = 0;
  bool reliable_checkpoint = false;
  bool grabbing = false;
  bool engine_preview = false;
  std::optional<double> master;
  std::optional<bool> blackout;
  std::vector<RealtimeFixture> fixtures;
  std::vector<RawSetEntry> raw_sets;
  std::vector<RawClearEntry> raw_clears;
  std::vector<RealtimeAck> acks;
};

// A unit value 0..1 as 16 bits: NaN and negatives 0, else min(v, 1) * 65535
// rounded half away from zero.
std::uint16_t realtime_unit_encode(double v) noexcept;
// The 16 bits back, snapped to the 1/255 grid, else the 1/1000 grid, when
// that value encodes to the same bits.
double realtime_unit_decode(std::uint16_t h) noexcept;

// The 32-bit id sent for a fixture in VLR3/VLR4: the hexadecimal number of a
// marker text (0x01 '#' then [+]hex, at most 0xFFFFFFFF), else the 32-bit
// FNV-1a hash of the text.
std::uint32_t lan_compact_fixture_id(std::string_view id) noexcept;
// The marker text of a compact id: 0x01 '#' and eight lower-case hex digits.
std::string lan_compact_fixture_marker(std::uint32_t compact);

// The wire bytes of a frame; never fails: texts are cut to 65,535 bytes,
// lists to their wire limits, raw offsets clamped to 0..65,535.
std::vector<std::uint8_t> realtime_frame_encode(const RealtimeFrame& frame);
// The frame, or none unless the bytes are exactly one well-formed frame
// within the decoder's limits. Repeated ids are merged (see the .cpp).
std::optional<RealtimeFrame> realtime_frame_decode(std::span<const std::uint8_t> data);

// The flat record to the structured frame (its lists must agree, as
// lan_realtime_encode checks first) and back.
RealtimeFrame realtime_frame_from_flat(const LanRealtimeFrame& flat);
LanRealtimeFrame realtime_frame_flatten(const RealtimeFrame& frame);

// The bytes the host signs: the domain label, the three texts (u16 length,
// cut to 65,535 bytes), the sequence and the frame (u32 length).
std::vector<std::uint8_t> realtime_signed_payload(std::string_view show_id,
                                                  std::string_view session_epoch,
                                                  std::string_view nonce, std::uint32_t sequence,
                                                  std::span<const std::uint8_t> frame_data);

struct RealtimeEnvelope {
  std::string show_id;
  std::string session_epoch;
  std::string nonce;
  std::uint32_t sequence = 0;
  std::vector<std::uint8_t> signature;
  std::vector<std::uint8_t> signed_payload;
  RealtimeFrame frame;
};

// The VLA1 envelope, or none when a text is empty or over 512 bytes, the
// signature is over 65,535 bytes or the envelope would exceed 16 MiB.
std::optional<std::vector<std::uint8_t>> realtime_envelope_seal(
    std::string_view show_id, std::string_view session_epoch, std::string_view nonce,
    std::uint32_t sequence, std::span<const std::uint8_t> frame_data,
    std::span<const std::uint8_t> signature);
// The envelope's parts, or none when it is malformed, its frame does not
// decode, its signature is empty or its sequence differs from the frame's.
std::optional<RealtimeEnvelope> realtime_envelope_unwrap(std::span<const std::uint8_t> data);

// Binding operations.

// Length when the flat buffers disagree, when there are more than 8,192
// fixtures, raw-set entries or raw-clear entries, more than 32,768 raw items
// in all, or a raw offset outside 0..65,535 (no receiver would accept the
// frame, or the offset would land on another channel).
Result<std::vector<std::uint8_t>> lan_realtime_encode(const LanRealtimeFrame& frame);
// None when the bytes are not a frame, or a fixture carries a colour
// saturation (the flat record cannot hold it).
std::optional<LanRealtimeFrame> lan_realtime_decode(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> lan_realtime_signed_payload(std::string_view show_id,
                                                      std::string_view session_epoch,
                                                      std::string_view nonce,
                                                      std::uint32_t sequence,
                                                      std::span<const std::uint8_t> frame_data);
std::optional<std::vector<std::uint8_t>> lan_realtime_seal(std::string_view show_id,
                                                           std::string_view session_epoch,
                                                           std::string_view nonce,
                                                           std::uint32_t sequence,
                                                           std::span<const std::uint8_t> frame_data,
                                                           std::span<const std::uint8_t> signature);
// The envelope's fields and flat frame, unverified; none as
// realtime_envelope_unwrap, or when a fixture carries a colour saturation.
std::optional<LanRealtimeEnvelope> lan_realtime_unwrap(std::span<const std::uint8_t> data);
// "VRL2", the target's length (one byte), the target, the bytes unchanged;
// none when the target is over 255 bytes.
std::optional<std::vector<std::uint8_t>> lan_routed_encode(std::string_view target,
                                                           std::span<const std::uint8_t> realtime);
// The target and the envelope bytes after it (not unwrapped); none unless the
// target is valid UTF-8 and a VLA1 envelope follows it.
std::optional<LanRouted> lan_routed_decode(std::span<const std::uint8_t> data);

}  // namespace vntcore::lan_wire
