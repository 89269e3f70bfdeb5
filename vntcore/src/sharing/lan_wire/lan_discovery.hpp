// Service announcements, the choice of the hub, device keys and direct
// addresses of LAN sessions. The host does all DNS-SD and socket work; these
// are pure functions over what it resolved.
//
// Security: announcements are not authenticated. Whatever lan_choose_hub
// picks is only a peer to try; the handshake must still prove the session
// secret before anything is trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vntcore::lan_wire {

// Peer roles in the order of the hub choice (host first).
enum class LanPeerRole : std::uint8_t { Host, Relay, Guest };

// The role of an exact, case-sensitive text: "host", "relay", "guest".
std::optional<LanPeerRole> lan_peer_role_from_text(std::string_view text) noexcept;
std::string_view lan_peer_role_text(LanPeerRole role) noexcept;

struct LanAnnouncement {
  std::string peer_name;
  std::string role;            // "host", "relay" or "guest"
  std::uint32_t udp_port = 0;  // 1 to 65535 when read from a TXT record
};

struct LanAddress {
  std::string host;
  std::uint32_t port = 0;  // 1 to 65535 when parsed
};

// A TXT record as key and value pairs; a key given twice counts with its
// later value.
using LanTxtRecord = std::vector<std::pair<std::string, std::string>>;

// The announcement of a TXT record: "v" exactly "2" or "3", "show" equal to
// show_id, "role" a role text, "pn" a non-empty peer name whose device key
// is not local_device_key, "u" a port 1 to 65535 (optional "+", leading
// zeros allowed). Other keys are ignored; anything else gives none.
std::optional<LanAnnouncement> lan_announcement_parse(const LanTxtRecord& txt,
                                                      std::string_view show_id,
                                                      std::string_view local_device_key);

// The hub among announcements: guests and unknown roles are skipped, a host
// beats a relay, then the smaller peer name in byte order wins, then the
// earlier announcement. None when no host or relay is left.
std::optional<LanAnnouncement> lan_choose_hub(const std::vector<LanAnnouncement>& announcements);

// The text before the last "#" of a peer name, unless that "#" is the first
// character or there is none: then the whole name.
std::string lan_device_key(std::string_view peer_name);

// host:port, or [host]:port with every "%" written "%25" when the host
// contains ":" (an IPv6 address with its zone). The port is not checked.
std::string lan_direct_address_format(std::string_view host, std::uint32_t port);

// The addresses of a comma-separated list, in order: empty pieces are
// skipped, only the first four others are read, each trimmed of white space
// other than line feed and carriage return; an unreadable piece (no ":",
// empty host, port not 1 to 65535) is left out but still counts.
std::vector<LanAddress> lan_direct_addresses_parse(std::string_view raw);

// An unsigned decimal of at most 65535 with an optional leading "+".
std::optional<std::uint16_t> lan_read_u16_decimal(std::string_view text) noexcept;

}  // namespace vntcore::lan_wire
