// TXT announcements, hub choice, device keys and direct addresses.
#include "lan_wire/lan_discovery.hpp"

#include <gtest/gtest.h>

namespace vntcore::lan_wire {
namespace {

// Pins the rules for announcements, hub choice, device keys and addresses as tables of input and
// expected result. txt builds a record that is accepted for "show-9" and "Laptop" unless an
// argument or the caller spoils it, and ann builds a bare announcement for the hub table. The
// tests share only these builders, so each can run alone. The address tests also feed the
// formatter's output back to the parser.
LanTxtRecord txt(std::string_view v, std::string_view u, std::string_view pn = "Desk#2",
                 std::string_view role = "relay") {
  return {{"v", std::string(v)},   {"show", "show-9"},    {"role", std::string(role)},
          {"pn", std::string(pn)}, {"u", std::string(u)}, {"extra", "ignored"}};
}

TEST(LanDiscovery, AnnouncementTable) {
  // One port text covers both the sign and the leading zeros that "u" may have; "v" gets no such
  // leeway, as the rows "+2" and "03" below show.
  const auto a = lan_announcement_parse(txt("3", "+007001"), "show-9", "Laptop");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->peer_name, "Desk#2");
  EXPECT_EQ(a->role, "relay");
  EXPECT_EQ(a->udp_port, 7001u);
  // A guest makes a valid announcement, and only the hub choice passes it over. The port is the
  // largest one allowed.
  EXPECT_TRUE(lan_announcement_parse(txt("2", "65535", "Desk", "guest"), "show-9", "Laptop"));

  struct Case {
    LanTxtRecord record;
    std::string_view why;
  };
  const Case refused[] = {
      {txt("03", "7001"), "leading zero"},
      {txt("+2", "7001"), "sign"},
      {txt("4", "7001"), "version 4"},
      {txt(" 3", "7001"), "space"},
      {txt("3", "0"), "port 0"},
      {txt("3", "65536"), "port too big"},
      {txt("3", "70000"), "port too big"},
      {txt("3", "+"), "lone sign"},
      {txt("3", "-1"), "negative port"},
      {txt("3", "7001 "), "space in port"},
      {txt("3", "7001", "Laptop#other"), "local device"},
      {txt("3", "7001", "Laptop"), "local device"},
      {txt("3", "7001", ""), "no peer name"},
      {txt("3", "7001", "Desk", "Host"), "role case"},
      {{}, "empty"},
      {{{"show", "show-9"}, {"role", "host"}, {"pn", "x"}, {"u", "1"}}, "no version"},
  };
  for (const Case& c : refused)
    EXPECT_FALSE(lan_announcement_parse(c.record, "show-9", "Laptop")) << c.why;
  // The record is good in itself, so only the comparison with the other show can refuse it.
  EXPECT_FALSE(lan_announcement_parse(txt("3", "7001"), "show-8", "Laptop"));
  // A key given twice counts with its later value.
  LanTxtRecord twice = txt("4", "7001");
  // The first "v" is "4", which is refused on its own in the table above; the appended "2" has to
  // win for the record to pass.
  twice.emplace_back("v", "2");
  EXPECT_TRUE(lan_announcement_parse(twice, "show-9", "Laptop"));
}

TEST(LanDiscovery, DeviceKey) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Studio#4F2A", "Studio"}, {"a#b#c", "a#b"}, {"#abc", "#abc"},
      {"Studio", "Studio"},      {"", ""},         {"x#", "x"}};
  for (const auto& [name, key] : cases) EXPECT_EQ(lan_device_key(name), key) << name;
}

LanAnnouncement ann(std::string name, std::string role, std::uint32_t port = 1) {
  return {std::move(name), std::move(role), port};
}

TEST(LanDiscovery, HubChoice) {
  struct Case {
    std::vector<LanAnnouncement> list;
    std::optional<std::pair<std::string, std::uint32_t>> hub;  // name and port
  };
  // In the first row "M" beats the earlier "Z" by name, and "A" loses despite its smaller name
  // because it is a relay. In the row with unsigned bytes, 0xC3 is 195 and sorts after "z" at 122;
  // as a signed char it would be negative and sort first.
  const Case cases[] = {
      {{ann("A", "relay"), ann("Z", "host"), ann("M", "host"), ann("B", "guest")}, {{"M", 1}}},
      {{ann("a", "relay"), ann("z", "host")}, {{"z", 1}}},
      {{ann("b", "host"), ann("ab", "host")}, {{"ab", 1}}},
      {{ann("ab", "host"), ann("a", "host")}, {{"a", 1}}},  // a prefix comes first
      {{ann("h", "host", 5), ann("h", "host", 6)}, {{"h", 5}}},
      {{ann("\xC3\xA9", "relay", 2), ann("z", "relay", 3)}, {{"z", 3}}},  // unsigned bytes
      {{ann("x", "relay", 0), ann("A", "guest")}, {{"x", 0}}},
      {{ann("A", "guest")}, std::nullopt},
      {{ann("A", "Host"), ann("B", "RELAY")}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto hub = lan_choose_hub(c.list);
    // The assertion ends the test on a mismatch, so past the next line both sides hold a value.
    ASSERT_EQ(hub.has_value(), c.hub.has_value());
    if (!hub) continue;
    EXPECT_EQ(hub->peer_name, c.hub->first);
    EXPECT_EQ(hub->udp_port, c.hub->second);
  }
  EXPECT_EQ(lan_choose_hub({ann("r", "relay")})->role, "relay");
}

TEST(LanDiscovery, DirectAddressFormatAndRoundTrip) {
  EXPECT_EQ(lan_direct_address_format("192.168.1.20", 7000), "192.168.1.20:7000");
  EXPECT_EQ(lan_direct_address_format("fe80::1%en0", 7000), "[fe80::1%25en0]:7000");
  // The formatter writes a port that the parser would refuse, as it does no range check.
  EXPECT_EQ(lan_direct_address_format("h", 4294967295u), "h:4294967295");
  // "fe80::1%25x" goes out with "%2525x" and must come back with "%25x", which shows that text
  // already replaced is not scanned again.
  for (std::string_view host : {"fe80::1%en0", "fe80::1%25x", "::1", "10.0.0.1", "name.local"}) {
    const auto back = lan_direct_addresses_parse(lan_direct_address_format(host, 7000));
    ASSERT_EQ(back.size(), 1u) << host;
    EXPECT_EQ(back[0].host, host);
    EXPECT_EQ(back[0].port, 7000u);
  }
}

TEST(LanDiscovery, DirectAddressListTable) {
  using List = std::vector<std::pair<std::string, std::uint32_t>>;
  const std::pair<std::string_view, List> cases[] = {
      {" 10.0.0.2:7000\t,bad,10.0.0.3:+7001,10.0.0.4:7002,10.0.0.5:7003",
       {{"10.0.0.2", 7000}, {"10.0.0.3", 7001}, {"10.0.0.4", 7002}}},
      // Empty pieces are skipped without counting.
      {",,a:1,,b:2,c:3,d:4,e:5,", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}},
      {"[fe80::1%25en0]:7000", {{"fe80::1%en0", 7000}}},
      {"fe80::1:7000", {{"fe80::1", 7000}}},
      {"\xE2\x80\x83host:9\xC2\xA0", {{"host", 9}}},  // Unicode white space
      {"host:9\n", {}},
      {"\rhost:9", {{"\rhost", 9}}},
      {"host:0", {}},
      {":7000", {}},
      {"[]:7000", {}},
      {"[:7000", {{"[", 7000}}},
      {"host:-1", {}},
      {"host:65536", {}},
      {"host:", {}},
      {"host", {}},
      {"", {}},
      {" , ,a:1,b:2,c:3", {{"a", 1}, {"b", 2}}},  // blank pieces still count
  };
  for (const auto& [raw, expected] : cases) {
    const auto got = lan_direct_addresses_parse(raw);
    // LanAddress declares no equality, so the results are copied into pairs that can be compared.
    List list;
    for (const auto& a : got) list.emplace_back(a.host, a.port);
    EXPECT_EQ(list, expected) << raw;
  }
}

}  // namespace
}  // namespace vntcore::lan_wire
