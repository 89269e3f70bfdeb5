// Reads arbitrary bytes as a TXT record (pairs split at 0x00 and "=") for the
// announcement reader, feeds the accepted announcements to the hub choice,
// and reads the whole input as a direct-address list. Whatever is accepted
// must hold the promised ranges.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "lan_wire/lan_discovery.hpp"

using namespace vntcore::lan_wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  LanTxtRecord txt;
  std::vector<LanAnnouncement> seen;
  std::size_t start = 0;
  while (start <= in.size()) {
    std::size_t end = in.find('\0', start);
    if (end == std::string_view::npos) end = in.size();
    const std::string_view pair = in.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos)
      txt.emplace_back(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
    start = end + 1;
  }
  // Announcements of the show "s" from devices other than "me", and the same
  // record with every role.
  for (std::string_view role : {"", "host", "relay", "guest"}) {
    LanTxtRecord record = txt;
    if (!role.empty()) record.emplace_back("role", std::string(role));
    if (const auto a = lan_announcement_parse(record, "s", "me")) {
      VNT_FUZZ_CHECK(a->udp_port >= 1 && a->udp_port <= 65535 && !a->peer_name.empty());
      VNT_FUZZ_CHECK(lan_device_key(a->peer_name) != "me");
      VNT_FUZZ_CHECK(lan_peer_role_from_text(a->role).has_value());
      seen.push_back(*a);
    }
  }
  for (const auto& [k, v] : txt) seen.push_back({v, k, 1});
  if (const auto hub = lan_choose_hub(seen))
    VNT_FUZZ_CHECK(hub->role == "host" || hub->role == "relay");
  const auto addresses = lan_direct_addresses_parse(in);
  VNT_FUZZ_CHECK(addresses.size() <= 4);
  for (const auto& a : addresses) VNT_FUZZ_CHECK(!a.host.empty() && a.port >= 1 && a.port <= 65535);
  const std::string key = lan_device_key(in);
  VNT_FUZZ_CHECK(key.size() <= in.size() && in.substr(0, key.size()) == key);
  return 0;
}
