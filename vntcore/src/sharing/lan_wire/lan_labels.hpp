// Fixed labels of the LAN protocol. Every peer must use exactly these bytes:
// changing one makes this build unable to talk to any other.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vntcore::lan_wire {

// Prefix of the UDP key message: 14 ASCII characters and a zero byte.
inline constexpr std::array<std::uint8_t, 15> kUdpKeyLabel = {
    'v', 'n', 't', '-', 'l', 'a', 'n', '-', 'u', 'd', 'p', 'k', 'e', 'y', 0};

// HKDF info of the AEAD session key: 15 ASCII characters, no terminator.
inline constexpr std::string_view kAeadKeyLabel = "vnt-lan2-aead-k";

// Domain label in front of the signed bytes of a realtime envelope: 26 ASCII
// characters and a zero byte.
inline constexpr std::string_view kRealtimeDomainLabel{"vnt-lan-realtime-frame-sig\0", 27};

// Wire codes of the handshake refusals, in the order of LanRefuseReason.
inline constexpr std::array<std::string_view, 5> kRefuseCodes = {
    "bad_secret", "wrong_show", "version_mismatch", "session_full", "key_rotation_refused"};

// The "k" of the ten session frame kinds, in the order of SessionFrame's
// variants.
inline constexpr std::array<std::string_view, 10> kSessionWireKinds = {
    "hello", "ready", "rp", "gone", "full", "lan.refuse", "b", "p", "ping", "pong"};

static_assert(kAeadKeyLabel.size() == 15);
static_assert(kRealtimeDomainLabel.size() == 27 && kRealtimeDomainLabel.back() == '\0');

}  // namespace vntcore::lan_wire
