// JSON session frames of a LAN session (hello, ready, presence, gone, full,
// refusal, events, ping and pong), handshake refusals and the readers of the
// handshake's hello and ready frames.
//
// Each frame is one compact JSON object whose first member "k" names its
// kind; the other members of each kind are written in one fixed order that
// every peer uses:
//   hello       "d", "pv", "r", "s", "c", "a", "l", "u" (all but "d" optional)
//   ready       "a"
//   rp          "o", "m" (object)
//   gone        "o"
//   full        nothing
//   lan.refuse  "reason", "detail" (only when not empty)
//   b           "e", "p" (object)
//   p           "m" (object)
//   ping, pong  "t"
// Nothing here keeps state; refused input gives none (or false), never an
// error.
//
// Security: the hello and ready readers compare a challenge echo that
// crosses the network in the clear, so passing them proves nothing about the
// sender. Use them only on frames taken out of an envelope that opened under
// the session secret (lan_envelope.hpp), and let the handshake prove the
// secret (keys derived from it must verify) before trusting the peer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json.hpp"

namespace vntcore::lan_wire {

// The handshake refusals, in the order of their binding variant numbers.
enum class LanRefuseReason : std::uint32_t {
  BadSecret,
  WrongShow,
  VersionMismatch,
  SessionFull,
  KeyRotationRefused,
};

// "bad_secret", "wrong_show", "version_mismatch", "session_full",
// "key_rotation_refused".
std::string_view refuse_reason_code(LanRefuseReason reason) noexcept;
// The reason of an exact, case-sensitive code text.
std::optional<LanRefuseReason> refuse_reason_from_code(std::string_view code) noexcept;

// One frame in flat form: the union of what all kinds carry. `kind` is the
// record kind ("refuse" for the wire kind "lan.refuse"); fields a kind does
// not use are ignored when encoding and absent after decoding. meta_json is
// JSON text: the "m" object of rp and p, the "p" object of b, and for a
// refusal an object whose "detail" string is the detail.
struct LanFrame {
  std::string kind;
  std::optional<std::string> device;
  std::optional<std::uint32_t> protocol_version;
  std::optional<std::string> role;
  std::optional<std::string> show;
  std::optional<std::string> challenge;
  std::optional<std::string> answer;
  std::optional<std::uint32_t> link;
  std::optional<std::uint32_t> udp_port;
  std::optional<std::string> origin;
  std::optional<std::string> event;
  std::optional<std::vector<std::uint8_t>> meta_json;
  std::optional<double> stamp;
};

struct LanRefuseFrame {
  LanRefuseReason reason = LanRefuseReason::BadSecret;
  std::string code;                   // refuse_reason_code(reason)
  std::optional<std::string> detail;  // never empty when present
};

// A hello as a hub or guest reads it. challenge holds the 16 decoded bytes;
// link_id and udp_port are 0 for a guest's hello.
struct LanHello {
  std::string peer_name;
  std::string role;
  std::vector<std::uint8_t> challenge;
  std::uint32_t link_id = 0;
  std::uint32_t udp_port = 0;
};

// The typed frame between the record and the bytes.
struct SessionFrame {
  struct Hello {
    std::string device;
    std::optional<std::int64_t> protocol_version;
    std::optional<std::string> role, show, challenge, answer;
    std::optional<std::uint32_t> link, udp_port;
  };
  struct Ready {
    std::string answer;
  };
  struct Rp {
    std::string origin;
    json::JsonObject meta;
  };
  struct Gone {
    std::string origin;
  };
  struct Full {};
  struct Refuse {
    LanRefuseReason reason = LanRefuseReason::BadSecret;
    std::optional<std::string> detail;
  };
  struct B {
    std::string event;
    json::JsonObject payload;
  };
  struct P {
    json::JsonObject meta;
  };
  struct Ping {
    double stamp = 0;
  };
  struct Pong {
    double stamp = 0;
  };
  std::variant<Hello, Ready, Rp, Gone, Full, Refuse, B, P, Ping, Pong> value;
};

// A JSON number (integer, double or decimal) as a double; true 1.0 and
// false 0.0; none for anything else.
std::optional<double> lan_json_number(const json::JsonValue& value);

// A whole number below 1e15 in magnitude (negative ones too); none when the
// value is missing, a boolean, not a number or not whole.
std::optional<std::int64_t> lan_json_whole_number(const json::JsonValue* value);

// The compact frame text, members in the fixed order (never fails).
std::vector<std::uint8_t> session_frame_write(const SessionFrame& frame);

// The frame a JSON value holds, or none (not an object, no known "k", or a
// member the kind needs missing or mistyped).
std::optional<SessionFrame> session_frame_read(const json::JsonValue& value);

// The frame bytes of a record, or none when its kind is not one of the ten
// record kinds or lacks what the kind needs.
std::optional<std::vector<std::uint8_t>> lan_frame_encode(const LanFrame& frame);

// The record of received frame bytes, or none.
std::optional<LanFrame> lan_frame_decode(std::span<const std::uint8_t> data);

// The refusal frame; an empty detail is left out.
std::vector<std::uint8_t> lan_refuse_encode(LanRefuseReason reason,
                                            const std::optional<std::string>& detail);

// The refusal of a "lan.refuse" frame, or SessionFull for the older "full"
// frame; none for anything else.
std::optional<LanRefuseFrame> lan_refuse_decode(std::span<const std::uint8_t> data);

// A hub's (host or relay) hello as the guest reads it: protocol 2 or 3, the
// local show, a device other than the local one, the answer equal to the
// 16-byte expected echo, a 16-byte challenge, link 1 to 4294967295 and UDP
// port 1 to 65535. See the security note above.
std::optional<LanHello> lan_hello_parse_hub(std::span<const std::uint8_t> frame_json,
                                            std::string_view show_id,
                                            std::span<const std::uint8_t> expected_echo,
                                            std::string_view local_device_key);

// A guest's hello as the hub reads it: protocol 2 or 3, the local show, role
// "guest", a device other than the local one and a 16-byte challenge.
std::optional<LanHello> lan_hello_parse_guest(std::span<const std::uint8_t> frame_json,
                                              std::string_view show_id,
                                              std::string_view local_device_key);

// Whether the bytes are a ready frame whose answer is the 16-byte expected
// echo. See the security note above.
bool lan_ready_check(std::span<const std::uint8_t> frame_json,
                     std::span<const std::uint8_t> expected_echo);

}  // namespace vntcore::lan_wire
