// Test helper: writes packets into a capture file and reads them back with
// Wireshark's command-line dissector (tshark), so tests can check that the
// packets the codecs build are what the protocol dissectors expect. Tests
// skip when tshark is not installed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pcap.hpp"

namespace vntcore::dissector_testing {

using Bytes = std::vector<std::uint8_t>;
using Row = std::vector<std::string>;  // one dissected packet, one entry per field

inline std::filesystem::path scratch_path(const std::string& name) {
  static const std::string tag = [] {
    std::random_device rd;
    return std::to_string(rd()) + std::to_string(rd());
  }();
  return std::filesystem::temp_directory_path() / ("vnt_dissect_" + tag + "_" + name);
}

inline bool tshark_available() {
  static const bool available = [] {
    const auto out = scratch_path("version.txt");
    const std::string cmd = "tshark -v > \"" + out.string() + "\" 2>&1";
    const bool ok = std::system(cmd.c_str()) == 0;
    std::filesystem::remove(out);
    return ok;
  }();
  return available;
}

using vnttest::write_pcap;

// An IPv4 datagram carrying `payload` in UDP from and to `port`, no UDP checksum.
inline Bytes ipv4_udp(const Bytes& payload, std::uint16_t port) {
  const std::size_t udp_len = 8 + payload.size();
  const std::size_t total = 20 + udp_len;
  Bytes ip = {0x45,
              0x00,
              static_cast<std::uint8_t>(total >> 8),
              static_cast<std::uint8_t>(total),
              0x00,
              0x00,
              0x00,
              0x00,
              64,
              17,
              0x00,
              0x00,
              10,
              0,
              0,
              1,
              10,
              0,
              0,
              2};
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 20; i += 2) sum += (std::uint32_t{ip[i]} << 8) | ip[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  const auto check = static_cast<std::uint16_t>(~sum);
  ip[10] = static_cast<std::uint8_t>(check >> 8);
  ip[11] = static_cast<std::uint8_t>(check);
  const Bytes udp = {static_cast<std::uint8_t>(port >> 8),
                     static_cast<std::uint8_t>(port),
                     static_cast<std::uint8_t>(port >> 8),
                     static_cast<std::uint8_t>(port),
                     static_cast<std::uint8_t>(udp_len >> 8),
                     static_cast<std::uint8_t>(udp_len),
                     0x00,
                     0x00};
  ip.insert(ip.end(), udp.begin(), udp.end());
  ip.insert(ip.end(), payload.begin(), payload.end());
  return ip;
}

using vnttest::kLinkTypeIpv4;
using vnttest::kLinkTypeUser0;

// Dissects the packets and returns, per packet, the expert-info text, the
// malformed marker, then the requested fields (several occurrences joined by
// commas). `options` are extra tshark options.
inline std::vector<Row> dissect(const std::string& name, std::uint32_t linktype,
                                const std::vector<Bytes>& packets, const std::string& options,
                                const std::vector<std::string>& fields) {
  const auto pcap = scratch_path(name + ".pcap");
  const auto out = scratch_path(name + ".txt");
  write_pcap(pcap, linktype, packets);
  std::string cmd = "tshark -n -r \"" + pcap.string() + "\" " + options +
                    " -T fields -E separator=/t -E occurrence=a -E aggregator=, -e _ws.expert"
                    " -e _ws.malformed";
  for (const std::string& f : fields) cmd += " -e " + f;
  cmd += " > \"" + out.string() + "\" 2>&1";
  const int status = std::system(cmd.c_str());
  std::vector<Row> rows;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Running as user", 0) == 0) continue;  // tshark's note when run as root
    Row row;
    std::stringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) row.push_back(cell);
    while (row.size() < fields.size() + 2) row.emplace_back();
    rows.push_back(row);
  }
  EXPECT_EQ(status, 0) << cmd;
  std::filesystem::remove(pcap);
  std::filesystem::remove(out);
  return rows;
}

// Checks that every packet was dissected with no expert note and not marked
// malformed, and returns the requested fields alone.
inline std::vector<Row> dissect_clean(const std::string& name, std::uint32_t linktype,
                                      const std::vector<Bytes>& packets, const std::string& options,
                                      const std::vector<std::string>& fields) {
  std::vector<Row> rows = dissect(name, linktype, packets, options, fields);
  EXPECT_EQ(rows.size(), packets.size()) << name;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], "") << name << " packet " << i << ": expert note";
    EXPECT_EQ(rows[i][1], "") << name << " packet " << i << ": malformed";
    rows[i].erase(rows[i].begin(), rows[i].begin() + 2);
  }
  return rows;
}

}  // namespace vntcore::dissector_testing
