// Capture files for the tests that hand built packets to a dissector: the
// classic pcap format (version 2.4, little-endian), one record per packet,
// the n-th packet stamped n seconds after the start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vnttest {

inline constexpr std::uint32_t kLinkTypeEthernet = 1;
inline constexpr std::uint32_t kLinkTypeUser0 = 147;
inline constexpr std::uint32_t kLinkTypeIpv4 = 228;

inline std::vector<std::uint8_t> pcap_bytes(std::uint32_t linktype,
                                            const std::vector<std::vector<std::uint8_t>>& packets) {
  std::vector<std::uint8_t> out;
  const auto le32 = [&out](std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  le32(0xA1B2C3D4);
  le32(2 | (4u << 16));  // version 2.4
  le32(0);               // time zone
  le32(0);               // timestamp accuracy
  le32(65535);           // snapshot length
  le32(linktype);
  std::uint32_t second = 0;
  for (const std::vector<std::uint8_t>& p : packets) {
    le32(second++);
    le32(0);
    le32(static_cast<std::uint32_t>(p.size()));
    le32(static_cast<std::uint32_t>(p.size()));
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

inline void write_pcap(const std::filesystem::path& path, std::uint32_t linktype,
                       const std::vector<std::vector<std::uint8_t>>& packets) {
  const std::vector<std::uint8_t> bytes = pcap_bytes(linktype, packets);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vnttest
