// The packets the Art-Net writers build, read back by Wireshark's Art-Net
// dissector: no expert note, no malformed mark, and the fields it reads are
// the ones written.
#include <gtest/gtest.h>

#include "artnet/artnet.hpp"
#include "dissector_testing.hpp"
#include "packet_testing.hpp"

namespace vntcore::artnet {
namespace {

using packet_testing::built;

namespace dt = dissector_testing;

// Compares a padded single packet, one at the upper limits, three packets cut from a frame and a
// sync packet with an independent reader. Without tshark the test is skipped, not failed.
TEST(ArtnetDissector, DmxFrameAndSyncReadAsWritten) {
  if (!dt::tshark_available()) GTEST_SKIP() << "tshark not installed";
  std::vector<dt::Bytes> packets;
  packets.push_back(built(artnet_dmx(0x0123, 1, 3, dt::Bytes{0xAB})).value());
  // 511 channels exercise the padding at the top end: the expected Length is 512.
  packets.push_back(built(artnet_dmx(32767, 255, 255, dt::Bytes(511, 0x80))).value());
  const dt::Bytes frame =
      built(artnet_dmx_frame({0, 0x7F00, 4660}, {7, 0, 200}, dt::Bytes(3 * 512, 0x42))).value();
  // A frame is plain concatenation, so each 530-byte slice must stand as a datagram of its own.
  for (std::size_t i = 0; i < 3; ++i) {
    packets.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(530 * i),
                         frame.begin() + static_cast<std::ptrdiff_t>(530 * (i + 1)));
  }
  packets.push_back(artnet_sync());
  std::vector<dt::Bytes> datagrams;
  for (const auto& p : packets) datagrams.push_back(dt::ipv4_udp(p, 6454));

  const auto rows =
      dt::dissect_clean("artnet", dt::kLinkTypeIpv4, datagrams, "",
                        {"artnet.header.id", "artnet.header.opcode", "artnet.header.protver",
                         "artnet.output.sequence", "artnet.output.physical",
                         "artnet.output.universe", "artnet.output.length"});
  // Rows follow the order of the packets, and numbers are decimal text: 0x0123 appears as 291 and
  // 0x7F00 as 32512. The sync row leaves the last four columns empty because that packet carries
  // no such fields.
  const std::vector<dt::Row> expected = {
      {"Art-Net", "0x5000", "14", "1", "3", "291", "2"},
      {"Art-Net", "0x5000", "14", "255", "255", "32767", "512"},
      {"Art-Net", "0x5000", "14", "7", "0", "0", "512"},
      {"Art-Net", "0x5000", "14", "0", "0", "32512", "512"},
      {"Art-Net", "0x5000", "14", "200", "0", "4660", "512"},
      {"Art-Net", "0x5200", "14", "", "", "", ""},
  };
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace vntcore::artnet
