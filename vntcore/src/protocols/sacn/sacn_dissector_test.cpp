// The packets the sACN writers build, read back by Wireshark's ACN (E1.31)
// dissector: no expert note, no malformed mark, and the fields it reads are
// the ones written.
#include <gtest/gtest.h>

#include "dissector_testing.hpp"
#include "packet_testing.hpp"
#include "sacn/sacn.hpp"

namespace vntcore::sacn {
namespace {

using packet_testing::built;

namespace dt = dissector_testing;

// Four packets, two from the single-packet writer and two cut from one frame, must each come back
// from the dissector as one row.
TEST(SacnDissector, DataPacketsReadAsWritten) {
  if (!dt::tshark_available()) GTEST_SKIP() << "tshark not installed";
  const dt::Bytes cid = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                         0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
  std::vector<dt::Bytes> packets;
  packets.push_back(built(sacn_data(1, 0, 100, false, cid, "A", dt::Bytes{0xFF})).value());
  // Universe and sequence sit at their upper limits here. Priority 0 is written as 1, the 70-byte
  // name is cut to 63 bytes, and the terminated flag must read back as option_s = 1.
  packets.push_back(
      built(sacn_data(63999, 255, 0, true, cid, std::string(70, 'n'), dt::Bytes(512, 1))).value());
  // Priority 250 is written as 200 in both packets. The two-byte character ends the name, well
  // inside the 63-byte limit, so it must survive whole.
  const dt::Bytes frame = built(sacn_data_frame({7, 4660}, {17, 18}, 250, false, cid,
                                                "Pupitre \xC3\xA9", dt::Bytes(1024, 9)))
                              .value();
  // Packets lie end to end without a separator, so byte 638 is the first byte of the second one.
  packets.emplace_back(frame.begin(), frame.begin() + 638);
  packets.emplace_back(frame.begin() + 638, frame.end());
  std::vector<dt::Bytes> datagrams;
  for (const auto& p : packets) datagrams.push_back(dt::ipv4_udp(p, 5568));

  const auto rows = dt::dissect_clean(
      "sacn", dt::kLinkTypeIpv4, datagrams, "--enable-heuristic acn -o acn.dmx_enable:TRUE",
      {"acn.packet_identifier", "acn.protocol_id", "acn.pdu.length", "acn.cid",
       "acn.dmx.source_name", "acn.dmx.priority", "acn.dmx.seq_number", "acn.dmx.option_s",
       "acn.dmx.option_p", "acn.dmx.universe", "acn.dmx.first_property_address",
       "acn.dmx.increment", "acn.dmx.count"});
  const std::string id = "ASC-E1.17";
  const std::string c = "01020304-0506-0708-090a-0b0c0d0e0f10";
  // Each layer's length runs from its own flags field to the end of the packet: 638 - 16 = 622,
  // 638 - 38 = 600 and 638 - 115 = 523.
  const std::string lengths = "622,600,523";
  // Rows follow the order of `packets`, and columns the order of the field names passed above;
  // changing either list means changing this table too.
  const std::vector<dt::Row> expected = {
      {id, "4", lengths, c, "A", "100", "0", "0", "0", "1", "0", "1", "513"},
      {id, "4", lengths, c, std::string(63, 'n'), "1", "255", "1", "0", "63999", "0", "1", "513"},
      {id, "4", lengths, c, "Pupitre \xC3\xA9", "200", "17", "0", "0", "7", "0", "1", "513"},
      {id, "4", lengths, c, "Pupitre \xC3\xA9", "200", "18", "0", "0", "4660", "0", "1", "513"},
  };
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace vntcore::sacn
