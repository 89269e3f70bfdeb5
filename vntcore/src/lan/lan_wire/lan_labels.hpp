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

static_assert(kAeadKeyLabel.size() == 15);
static_assert(kRealtimeDomainLabel.size() == 27 && kRealtimeDomainLabel.back() == '\0');

}  // namespace vntcore::lan_wire
