/*
 * Checks the Art-Net side of RDM by comparing whole packets byte for byte and by feeding
 * hand-built packets to the parsers. Expected bytes are put together here from art_header and hex
 * literals, not by the builders under test, so a layout change on one side shows up. The builder
 * tests cover ArtRdm, ArtTodControl and ArtTodRequest, and the grouping test sends its lists back
 * through artrdm_tod_request. The parser tests start from a packet that is accepted and then alter
 * it, so a refusal can be traced to that change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "rdm/rdm.hpp"
#include "rdm/testing/rdm_testing.hpp"

namespace vntcore::rdm {
namespace {

using testing::Bytes;
using testing::hex;

// The 12 bytes that open the packets here: the ID with its closing zero at offsets 0 to 7, the
// OpCode low byte first at 8 and 9, and protocol version 14 high byte first at 10 and 11. Offsets
// used in the tests count from here.
Bytes art_header(std::uint8_t opcode_high) {
  return {'A', 'r', 't', '-', 'N', 'e', 't', 0x00, 0x00, opcode_high, 0x00, 0x0E};
}

// Takes the first part by value, so nested calls grow a copy and the caller's buffers stay as they
// were.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Fields not set here stay zero. With two data bytes the encoded frame is 28 bytes long, 26 plus
// 2.
RdmCommand sample_response() {
  RdmCommand c;
  c.destination = {0x7A70, 0x00000001};
  c.source = {0x4845, 0x12345678};
  c.transaction_number = 3;
  c.port_or_response_type = kResponseAck;
  c.command_class = kGetCommandResponse;
  c.parameter_id = 0x00F0;  // DMX_START_ADDRESS
  c.parameter_data = {0x00, 0x21};
  return c;
}

TEST(ArtrdmRdm, LayoutStartCodeDroppedAndPortAddressSplit) {
  const Bytes frame = rdm_encode(sample_response()).value();
  auto r = artrdm_rdm(0x0123, frame);
  ASSERT_TRUE(r.ok());
  // Port address 0x0123 splits into Net 0x01 at offset 21 and the low byte 0x23 at offset 23, with
  // the command byte 0 between them.
  const Bytes expected = concat(concat(art_header(0x83), hex("01 00 00000000000000 01 00 23")),
                                Bytes(frame.begin() + 1, frame.end()));
  EXPECT_EQ(r.value(), expected);

  // Without its START code the message begins with the Sub-START code 0x01, so there is no leading
  // 0xCC to drop and both inputs must give the same packet.
  const Bytes without = Bytes(frame.begin() + 1, frame.end());
  EXPECT_EQ(artrdm_rdm(0x0123, without).value(), expected);  // copied unchanged

  // An empty message is not an error: the result is the 24 fixed bytes alone.
  auto empty = artrdm_rdm(0, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), concat(art_header(0x83), hex("01 00 00000000000000 00 00 00")));

  // 32767 is 0x7FFF, the highest port address, giving Net 0x7F and low byte 0xFF. Of the two
  // message bytes only 0x01 is sent, hence 24 + 1 = 25.
  auto top = artrdm_rdm(32767, hex("cc 01"));
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(top.value().size(), 25u);
  EXPECT_EQ(top.value()[21], 0x7F);
  EXPECT_EQ(top.value()[23], 0xFF);
  EXPECT_EQ(top.value()[24], 0x01);
}

TEST(ArtrdmBuilders, PortAddressOutsideFifteenBitsIsRefused) {
  // The values sit on both sides of the range, with -1 and 32768 just outside it. The last check
  // puts the bad address second, since a valid first address must not hide it.
  for (std::int32_t bad : {-5, -1, 32768, 40000, INT32_MIN}) {
    EXPECT_EQ(artrdm_rdm(bad, hex("cc 01")).error(), VntCoreError::Universe) << bad;
    EXPECT_EQ(artrdm_tod_control(bad, kAtcFlush).error(), VntCoreError::Universe) << bad;
    EXPECT_EQ(artrdm_tod_request({bad}).error(), VntCoreError::Universe) << bad;
    EXPECT_EQ(artrdm_tod_request({0x0101, bad}).error(), VntCoreError::Universe) << bad;
  }
  // The command is checked before the port address.
  EXPECT_EQ(artrdm_tod_control(-1, 5).error(), VntCoreError::Range);
}

TEST(ArtrdmTodControl, Packet) {
  auto r = artrdm_tod_control(0x0123, kAtcFlush);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), concat(art_header(0x82), hex("00 00 00000000000000 01 01 23")));
  // Commands 0 to 4 are accepted and land at offset 22; 5 is the first one refused.
  for (std::uint32_t cmd = 0; cmd <= 4; ++cmd) {
    auto ok = artrdm_tod_control(0, cmd);
    ASSERT_TRUE(ok.ok()) << cmd;
    EXPECT_EQ(ok.value()[22], cmd);
  }
  EXPECT_EQ(artrdm_tod_control(0x0123, 5).error(), VntCoreError::Range);
}

TEST(ArtrdmTodRequest, NetOfFirstAddressDistinctUniverses) {
  // With no addresses the request still carries one entry: count 1 at offset 23 and universe 0 at
  // offset 24.
  auto empty = artrdm_tod_request({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), concat(art_header(0x80), hex("00 00 00000000000000 00 00 01 00")));

  // The first address sets Net 1, so 0x0305 is left out, and the repeated 0x0102 counts once. That
  // leaves count 2 and the low bytes 02 03.
  auto r = artrdm_tod_request({0x0102, 0x0305, 0x0103, 0x0102});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), concat(art_header(0x80), hex("00 00 00000000000000 01 00 02 02 03")));

  // Addresses run down from 0x0527 to 0x0500, so the result shows that the first 32 are kept in
  // the order given (39 down to 8) and are not sorted.
  std::vector<std::int32_t> forty;
  for (std::int32_t i = 0; i < 40; ++i) forty.push_back(0x0500 + 39 - i);
  auto capped = artrdm_tod_request(forty);
  ASSERT_TRUE(capped.ok());
  ASSERT_EQ(capped.value().size(), 24u + 32);
  EXPECT_EQ(capped.value()[23], 32);
  for (std::size_t k = 0; k < 32; ++k) EXPECT_EQ(capped.value()[24 + k], 39 - k);
}

TEST(ArtrdmTodRequestGroups, ByNetInOrderOfFirstAppearance) {
  using G = std::vector<std::vector<std::uint32_t>>;
  // The addresses with Net 1 join one list although 0x0305 stands between them; -1 is clamped to 0
  // and opens a third list.
  EXPECT_EQ(artrdm_tod_request_groups({0x0102, 0x0305, 0x0103, 0x0102, -1}),
            (G{{0x0102, 0x0103}, {0x0305}, {0}}));
  EXPECT_EQ(artrdm_tod_request_groups({}), G{});
  // Clamping comes before duplicates are dropped: 40000 becomes 32767 and -7 becomes 0, and each
  // then merges with the equal value.
  EXPECT_EQ(artrdm_tod_request_groups({40000, 32767, -7, 0}), (G{{32767}, {0}}));

  // All 70 share Net 0, so the split comes from the limit alone: 32 + 32 + 6, in unbroken order.
  std::vector<std::int32_t> seventy;
  for (std::int32_t i = 0; i < 70; ++i) seventy.push_back(i);
  const G lists = artrdm_tod_request_groups(seventy);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0].size(), 32u);
  EXPECT_EQ(lists[1].size(), 32u);
  EXPECT_EQ(lists[2].size(), 6u);
  EXPECT_EQ(lists[1].front(), 32u);
  EXPECT_EQ(lists[2].back(), 69u);
}

TEST(ArtrdmTodRequestGroups, EachListMakesOneRequestCoveringAllOnce) {
  std::vector<std::int32_t> addresses;
  // 37 and 700 have no common factor, so these are 300 different addresses below 700, scattered
  // over Nets 0, 1 and 2.
  for (std::int32_t i = 0; i < 300; ++i) addresses.push_back((i * 37) % 700);
  std::vector<int> requested(32768, 0);
  for (const auto& list : artrdm_tod_request_groups(addresses)) {
    std::vector<std::int32_t> as_args(list.begin(), list.end());
    auto packet = artrdm_tod_request(as_args);
    ASSERT_TRUE(packet.ok());
    const Bytes& p = packet.value();
    ASSERT_EQ(p[23], list.size());
    // Rebuilds the port address from the packet bytes, so the tally counts what is really sent and
    // not what the list says.
    for (std::size_t k = 0; k < list.size(); ++k)
      ++requested[(std::size_t{p[21]} << 8) | p[24 + k]];
  }
  // Walks the whole address range, so an address that was never asked for is caught as well as a
  // missing or repeated one.
  for (std::int32_t a = 0; a < 32768; ++a) {
    const bool wanted = std::find(addresses.begin(), addresses.end(), a) != addresses.end();
    EXPECT_EQ(requested[static_cast<std::size_t>(a)], wanted ? 1 : 0) << a;
  }
}

// Builds the packet by hand so that a test can set the Net top bit or keep the START code, neither
// of which artrdm_rdm would produce.
Bytes art_rdm_packet(std::uint8_t net, std::uint8_t address, const Bytes& message) {
  return concat(
      concat(art_header(0x83), Bytes{0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, net, 0x00, address}),
      message);
}

TEST(ArtrdmParseRdm, WithOrWithoutStartCode) {
  const Bytes frame = rdm_encode(sample_response()).value();
  const Bytes bare(frame.begin() + 1, frame.end());
  // Net 0x85 has its top bit set; the parser drops it, leaving 0x05 and port address 0x0510.
  const auto a = artrdm_parse_rdm(art_rdm_packet(0x85, 0x10, frame));
  const auto b = artrdm_parse_rdm(art_rdm_packet(0x85, 0x10, bare));
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->port_address, 0x0510u);
  EXPECT_EQ(a->command, sample_response());

  const auto own = artrdm_parse_rdm(artrdm_rdm(0x7FFF, frame).value());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->port_address, 0x7FFFu);
  EXPECT_EQ(own->command, sample_response());

  Bytes trailing = art_rdm_packet(0, 1, bare);
  trailing.insert(trailing.end(), 400, 0xAB);  // longer than any frame
  EXPECT_TRUE(artrdm_parse_rdm(trailing).has_value());
}

TEST(ArtrdmParseRdm, RefusedPackets) {
  const Bytes frame = rdm_encode(sample_response()).value();
  const Bytes good = art_rdm_packet(0, 1, frame);
  // Copies the accepted packet and changes one byte, so no case carries over a change from
  // another.
  auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes p = good;
    p[at] = v;
    return p;
  };
  Bytes bad_checksum = good;
  bad_checksum.back() ^= 1;
  struct Case {
    const char* what;
    Bytes packet;
  };
  const Case cases[] = {
      {"23 bytes", Bytes(good.begin(), good.begin() + 23)},
      {"24 bytes, no message", Bytes(good.begin(), good.begin() + 24)},
      {"ID", with(0, 'a')},
      {"OpCode low byte", with(8, 0x01)},
      {"OpCode ArtDmx", with(9, 0x50)},
      {"ProtVer 13", with(11, 13)},
      {"RdmVer 2", with(12, 0x02)},
      {"Command 1", with(22, 0x01)},
      {"bad RDM checksum", bad_checksum},
      {"only a START code", art_rdm_packet(0, 1, hex("cc"))},
  };
  for (const Case& c : cases) EXPECT_FALSE(artrdm_parse_rdm(c.packet).has_value()) << c.what;
  // Version 14 is a minimum, not an exact match: 13 is refused above, 15 is accepted.
  EXPECT_TRUE(artrdm_parse_rdm(with(11, 15)).has_value()) << "ProtVer 15";
}

// Lays out 28 fixed bytes and then the UIDs: Net 0x82 at offset 21, response at 22, address 0x45
// at 23, total at 24 and 25, block at 26 and UID count at 27.
Bytes tod_data(std::uint8_t response, std::uint8_t uid_count, const Bytes& uids,
               std::uint16_t total = 9, std::uint8_t block = 2) {
  Bytes p = art_header(0x81);
  p.insert(p.end(), {0x01, 0x07, 0, 0, 0, 0, 0, 0, 0x03, 0x82, response, 0x45,
                     static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total & 0xFF),
                     block, uid_count});
  return concat(p, uids);
}

TEST(ArtrdmParseTodData, ReadsUidsAndLeavesOutBroadcastAndZero) {
  // Device ffffffff is a broadcast even with a manufacturer set, and only the all-zero UID is
  // dropped: 0001:00000000 and 0000:00000001 stay. Five listed UIDs thus give three, while
  // uid_total keeps the packet's own 9.
  const Bytes uids =
      hex("4845 12345678  1234 ffffffff  0000 00000000  0001 00000000  0000 00000001");
  const auto tod = artrdm_parse_tod_data(tod_data(0x00, 5, uids));
  ASSERT_TRUE(tod.has_value());
  EXPECT_EQ(tod->port_address, 0x0245u);  // Net top bit dropped
  EXPECT_EQ(tod->uids, (std::vector<RdmUid>{{0x4845, 0x12345678}, {1, 0}, {0, 1}}));
  EXPECT_EQ(tod->command_response, 0u);
  EXPECT_EQ(tod->uid_total, 9u);
  EXPECT_EQ(tod->block_count, 2u);

  const auto nak = artrdm_parse_tod_data(tod_data(0xFF, 0, {}, 0x1234, 7));
  ASSERT_TRUE(nak.has_value());
  EXPECT_TRUE(nak->uids.empty());
  EXPECT_EQ(nak->command_response, 0xFFu);
  EXPECT_EQ(nak->uid_total, 0x1234u);
  EXPECT_EQ(nak->block_count, 7u);

  // The count decides how much is read: two UIDs take 12 bytes and the 13th is ignored.
  const auto extra = artrdm_parse_tod_data(tod_data(0, 2, hex("0001 00000002 0003 00000004 ee")));
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(extra->uids, (std::vector<RdmUid>{{1, 2}, {3, 4}}));

  // 200 UIDs of 6 bytes fill 1200 bytes, the largest list accepted. They are all equal, so repeats
  // are kept.
  const auto full = artrdm_parse_tod_data(tod_data(0, 200, Bytes(1200, 0x11)));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->uids.size(), 200u);
}

TEST(ArtrdmParseTodData, RefusedPackets) {
  const Bytes good = tod_data(0, 1, hex("0001 00000002"));
  auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes p = good;
    p[at] = v;
    return p;
  };
  struct Case {
    const char* what;
    Bytes packet;
  };
  // The 201 case supplies all 1206 bytes, so it fails on the count alone; the truncated list is
  // one byte short of the 12 that two UIDs need.
  const Case cases[] = {
      {"27 bytes", Bytes(good.begin(), good.begin() + 27)},
      {"ID", with(3, '_')},
      {"OpCode ArtTodRequest", with(9, 0x80)},
      {"ProtVer 13", with(11, 13)},
      {"RdmVer 0", with(12, 0x00)},
      {"CommandResponse 1", with(22, 0x01)},
      {"UidCount 201", tod_data(0, 201, Bytes(1206, 0x11))},
      {"truncated list", tod_data(0, 2, Bytes(11, 0x11))},
  };
  for (const Case& c : cases) EXPECT_FALSE(artrdm_parse_tod_data(c.packet).has_value()) << c.what;
  EXPECT_TRUE(artrdm_parse_tod_data(with(11, 15)).has_value()) << "ProtVer 15";
}

}  // namespace
}  // namespace vntcore::rdm
