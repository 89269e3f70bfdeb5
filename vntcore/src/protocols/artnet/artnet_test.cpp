/*
 * Tests the Art-Net DMX codec against literal bytes, against a slower packet-by-packet reference
 * and by round trips. Writer results are passed through a shared helper before they are examined.
 * The refusal tables combine several faults in one input, so they fix the order of the checks as
 * well as the checks themselves. Reader tests use hand-built datagrams, which can carry
 * contradictions that the writer refuses to produce.
 */
#include "artnet/artnet.hpp"
#include "packet_testing.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <random>
#include <vector>

namespace vntcore::artnet {
namespace {

using packet_testing::built;

using Bytes = std::vector<std::uint8_t>;

// Values wrap after 255, so a ramp longer than 256 bytes repeats; the start value shifts the
// pattern.
Bytes ramp(std::size_t n, std::uint8_t start = 1) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), start);
  return b;
}

// Spelled out by hand rather than built with the header writer, so a mistake in that writer cannot
// hide in the expected bytes.
const Bytes kDmxHeader = {'A', 'r', 't', '-', 'N', 'e', 't', 0x00, 0x00, 0x50, 0x00, 0x0E};

// The 0xEE already in the vector shows that the header is appended and existing content is kept.
TEST(ArtnetHeader, WritesIdOpcodeLowFirstAndVersion14) {
  Bytes out = {0xEE};
  artnet_write_header(out, 0x83);
  EXPECT_EQ(out, (Bytes{0xEE, 'A', 'r', 't', '-', 'N', 'e', 't', 0x00, 0x00, 0x83, 0x00, 0x0E}));
}

TEST(ArtnetDmx, OneChannelIsPaddedToEvenLength) {
  auto r = built(artnet_dmx(0x0102, 7, 3, Bytes{0xAB}));
  ASSERT_TRUE(r.ok());
  Bytes expected = kDmxHeader;
  // The two byte orders meet here: port address 0x0102 is sent as 0x02, 0x01, while Length 2 is
  // sent as 0x00, 0x02.
  expected.insert(expected.end(), {7, 3, 0x02, 0x01, 0x00, 0x02, 0xAB, 0x00});
  EXPECT_EQ(r.value(), expected);
}

TEST(ArtnetDmx, LengthAndPaddingByChannelCount) {
  struct Case {
    std::size_t n;
    std::size_t packet;
    std::size_t length;
  };
  // An odd count and the next even one share a packet size: 511 and 512 channels both take 530
  // bytes.
  for (const Case c : {Case{2, 20, 2}, Case{3, 22, 4}, Case{511, 530, 512}, Case{512, 530, 512}}) {
    const Bytes data(c.n, 0x5A);
    auto r = built(artnet_dmx(1, 0, 0, data));
    ASSERT_TRUE(r.ok()) << c.n;
    const Bytes& p = r.value();
    ASSERT_EQ(p.size(), c.packet) << c.n;
    EXPECT_EQ((std::size_t{p[16]} << 8) | p[17], c.length) << c.n;
    for (std::size_t i = 0; i < c.length; ++i) {
      // Positions past the given channels must be zero, which covers the single padding byte of
      // the odd counts.
      EXPECT_EQ(p[18 + i], i < c.n ? 0x5A : 0x00) << c.n << " at " << i;
    }
  }
}

// 32767 is 0x7FFF: the low byte 0xFF goes to byte 14 and the high byte 0x7F to byte 15. Sequence
// and Physical are at their upper limits too.
TEST(ArtnetDmx, HighestPortAddressSplitsIntoSubUniAndNet) {
  auto r = built(artnet_dmx(32767, 255, 255, Bytes{1, 2}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()[12], 255);
  EXPECT_EQ(r.value()[13], 255);
  EXPECT_EQ(r.value()[14], 0xFF);
  EXPECT_EQ(r.value()[15], 0x7F);
}

TEST(ArtnetDmx, RefusalsInOrder) {
  struct Case {
    std::uint32_t port;
    std::uint32_t sequence;
    std::uint32_t physical;
    std::size_t n;
    VntCoreError expected;
  };
  // Rows with more than one fault pin the precedence. Port 32768 with no channels and sequence 300
  // must report Universe, although the other two checks would fail as well.
  const Case cases[] = {
      {32768, 0, 0, 1, VntCoreError::Universe},
      {32768, 300, 300, 0, VntCoreError::Universe},  // Universe before Length and Range
      {0xFFFFFFFF, 0, 0, 1, VntCoreError::Universe},
      {0, 0, 0, 0, VntCoreError::Length},
      {0, 0, 0, 513, VntCoreError::Length},
      {0, 256, 0, 513, VntCoreError::Length},  // Length before Range
      {0, 256, 0, 1, VntCoreError::Range},
      {0, 0, 256, 1, VntCoreError::Range},
  };
  for (const Case& c : cases) {
    const Bytes data(c.n, 0);
    auto r = built(artnet_dmx(c.port, c.sequence, c.physical, data));
    ASSERT_FALSE(r.ok()) << c.port << " " << c.n;
    EXPECT_EQ(r.error(), c.expected) << c.port << " " << c.n;
  }
}

TEST(ArtnetDmxFrame, PacketsOfFullUniversesEndToEnd) {
  const std::vector<std::uint32_t> ports = {0, 0x0123, 32767};
  const std::vector<std::uint32_t> seqs = {1, 0, 255};
  const Bytes data = ramp(3 * 512);
  auto r = built(artnet_dmx_frame(ports, seqs, data));
  ASSERT_TRUE(r.ok());
  const Bytes& frame = r.value();
  // Three packets of 530 bytes.
  ASSERT_EQ(frame.size(), 1590u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto at = static_cast<std::ptrdiff_t>(i);
    const Bytes packet(frame.begin() + 530 * at, frame.begin() + 530 * (at + 1));
    const Bytes single_data(data.begin() + 512 * at, data.begin() + 512 * (at + 1));
    // The single-packet writer serves as the reference, with Physical 0 because frames have no
    // argument for it.
    auto single = built(artnet_dmx(ports[i], seqs[i], 0, single_data));
    ASSERT_TRUE(single.ok());
    EXPECT_EQ(packet, single.value()) << "packet " << i;
    EXPECT_EQ(packet[13], 0) << "Physical of packet " << i;
  }
  EXPECT_EQ(frame[1060 + 14], 0xFF);  // packet 2 starts at byte 1060
  EXPECT_EQ(frame[1060 + 15], 0x7F);
}

// The frame as the single-packet writer builds it: every packet checked in
// order, then written one by one.
Result<Bytes> frame_by_packets(const std::vector<std::uint32_t>& ports,
                               const std::vector<std::uint32_t>& seqs, const Bytes& data) {
  const std::size_t n = ports.size();
  if (n == 0 || seqs.size() != n || data.size() != n * 512) return VntCoreError::Length;
  // All packets are checked before the first is written, and the port address before the sequence,
  // so the error is that of the first failing packet.
  for (std::size_t i = 0; i < n; ++i) {
    if (ports[i] > kMaxPortAddress) return VntCoreError::Universe;
    if (seqs[i] > 0xFF) return VntCoreError::Range;
  }
  Bytes out(n * kFullDmxPacketSize);
  for (std::size_t i = 0; i < n; ++i) {
    artnet_write_dmx({out.data() + i * kFullDmxPacketSize, kFullDmxPacketSize}, ports[i], seqs[i],
                     0, {data.data() + i * 512, 512});
  }
  return out;
}

TEST(ArtnetDmxFrame, SameBytesAndRefusalsAsPacketByPacket) {
  // A fixed seed makes the engine give the same numbers in each run, so a failure can be repeated
  // from the size and round printed with it.
  std::mt19937 rng(20240531);
  for (std::size_t n : {1, 2, 3, 7, 64, 1024, 1100}) {
    for (int round = 0; round < 12; ++round) {
      const auto f = packet_testing::generated_frame(rng, n, 0, kMaxPortAddress);
      auto got = built(artnet_dmx_frame(f.universes, f.sequences, f.data));
      auto want = frame_by_packets(f.universes, f.sequences, f.data);
      // Success must agree first, since the value or the error is compared only after it is known
      // which of them both results hold.
      ASSERT_EQ(got.ok(), want.ok()) << n << " " << round;
      if (want.ok())
        ASSERT_EQ(got.value(), want.value()) << n << " " << round;
      else
        ASSERT_EQ(got.error(), want.error()) << n << " " << round;
    }
  }
}

TEST(ArtnetDmxFrame, RefusalsInOrder) {
  using V = std::vector<std::uint32_t>;
  struct Case {
    V ports;
    V seqs;
    std::size_t bytes;
    VntCoreError expected;
  };
  // Two universes need exactly 1024 bytes. 1023 leaves a remainder and 1536 is a whole multiple
  // but for three universes, so each half of the size test is exercised.
  const Case cases[] = {
      {{}, {}, 0, VntCoreError::Length},
      {{1, 2}, {0}, 1024, VntCoreError::Length},
      {{1, 2}, {0, 0}, 1023, VntCoreError::Length},
      {{1, 2}, {0, 0}, 1536, VntCoreError::Length},
      {{1}, {0}, 0, VntCoreError::Length},
      {{40000}, {300}, 1000, VntCoreError::Length},       // Length before per-packet checks
      {{1, 40000}, {300, 0}, 1024, VntCoreError::Range},  // the first failing packet decides
      {{40000, 1}, {0, 300}, 1024, VntCoreError::Universe},
      {{1, 2}, {0, 256}, 1024, VntCoreError::Range},
  };
  for (const Case& c : cases) {
    const Bytes data(c.bytes, 0);
    auto r = built(artnet_dmx_frame(c.ports, c.seqs, data));
    ASSERT_FALSE(r.ok()) << c.ports.size() << " " << c.bytes;
    EXPECT_EQ(r.error(), c.expected) << c.ports.size() << " " << c.bytes;
  }
}

TEST(ArtnetNextSequence, WrapsToOneAndNeverGivesZero) {
  // The largest 32-bit input matters because a plain increment would wrap it to 0, the value that
  // must not come out.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 1}, {1, 2}, {254, 255}, {255, 1}, {256, 1}, {1000, 1}, {0xFFFFFFFF, 1}};
  for (auto [in, out] : cases) EXPECT_EQ(artnet_next_sequence(in), out) << in;
}

TEST(ArtnetSync, FixedFourteenBytes) {
  const Bytes expected = {'A', 'r', 't', '-', 'N', 'e', 't', 0x00, 0x00, 0x52, 0x00, 0x0E, 0, 0};
  EXPECT_EQ(artnet_sync(), expected);
  EXPECT_EQ(artnet_sync(), artnet_sync());
}

// The declared length and the number of bytes carried are separate arguments, so a datagram can
// promise more or less than it holds. Sequence is 9 and Physical 4.
Bytes dmx_datagram(std::uint8_t net, std::uint8_t subuni, std::size_t length, std::size_t body) {
  Bytes p = kDmxHeader;
  p.insert(p.end(), {9, 4, subuni, net, static_cast<std::uint8_t>(length >> 8),
                     static_cast<std::uint8_t>(length & 0xFF)});
  const Bytes data = ramp(body, 0x10);
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

TEST(ArtnetParseDmx, ReadsOwnOneChannelPacket) {
  auto packet = built(artnet_dmx(0x0203, 17, 2, Bytes{0xAB}));
  ASSERT_TRUE(packet.ok());
  const auto frame = artnet_parse_dmx(packet.value());
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->port_address, 0x0203u);
  EXPECT_EQ(frame->sequence, 17u);
  EXPECT_EQ(frame->physical, 2u);
  // The padding byte is part of the data read back: the reader sees Length 2 and cannot tell that
  // one channel was written.
  EXPECT_EQ(frame->data, (Bytes{0xAB, 0x00}));
}

TEST(ArtnetParseDmx, NetTopBitDroppedAndTrailingBytesIgnored) {
  // Net 0x81 loses its top bit and becomes 1, which with low byte 0x02 gives 0x0102.
  const auto frame = artnet_parse_dmx(dmx_datagram(0x81, 0x02, 2, 2));
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->port_address, 0x0102u);
  EXPECT_EQ(frame->sequence, 9u);
  EXPECT_EQ(frame->physical, 4u);

  // The body has 552 bytes but 512 are declared, so the last 40 of the 570 must not reach the
  // frame.
  const Bytes long_one = dmx_datagram(0, 1, 512, 552);
  ASSERT_EQ(long_one.size(), 570u);
  const auto full = artnet_parse_dmx(long_one);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->data, Bytes(long_one.begin() + 18, long_one.begin() + 530));
}

TEST(ArtnetParseDmx, RefusedDatagrams) {
  struct Case {
    const char* what;
    Bytes packet;
  };
  // Starts from a valid 20-byte datagram and changes one byte, so a refusal can be put down to
  // that byte alone.
  auto with = [](std::size_t at, std::uint8_t v) {
    Bytes p = dmx_datagram(0, 1, 2, 2);
    p[at] = v;
    return p;
  };
  Bytes short_one = dmx_datagram(0, 1, 2, 2);
  short_one.pop_back();
  // The length rows carry enough body to get past the minimum size and reach the check they are
  // meant for: 513 falls to the even test, 514 to the upper limit. The truncated row has 21 bytes
  // where a declared length of 4 needs 22.
  const Case cases[] = {
      {"19 bytes", short_one},
      {"empty", Bytes{}},
      {"ID", with(6, 'T')},
      {"ID terminator", with(7, 0x20)},
      {"OpCode low byte", with(8, 0x01)},
      {"OpCode ArtSync", with(9, 0x52)},
      {"ProtVer 13", with(11, 13)},
      {"Length 0", dmx_datagram(0, 1, 0, 2)},
      {"Length 1", dmx_datagram(0, 1, 1, 2)},
      {"Length 513", dmx_datagram(0, 1, 513, 600)},
      {"Length 514", dmx_datagram(0, 1, 514, 600)},
      {"truncated data", dmx_datagram(0, 1, 4, 3)},
  };
  for (const Case& c : cases) EXPECT_FALSE(artnet_parse_dmx(c.packet).has_value()) << c.what;

  Bytes later = with(11, 15);
  EXPECT_TRUE(artnet_parse_dmx(later).has_value()) << "ProtVer 15";
  // With 0x01 in the high byte the version reads as 271, which is still at least 14.
  later[10] = 0x01;
  EXPECT_TRUE(artnet_parse_dmx(later).has_value()) << "ProtVer 0x010F";
}

TEST(ArtnetParseDmx, RoundTripsEveryEvenLength) {
  for (std::size_t n = 1; n <= 512; ++n) {
    const Bytes data = ramp(n, static_cast<std::uint8_t>(n));
    // The product reaches 31232 at n = 512, so the port address takes a different value for each
    // count and stays in range.
    const std::uint32_t port = static_cast<std::uint32_t>(n * 61) & 0x7FFF;
    auto packet = built(artnet_dmx(port, n & 0xFF, (n * 7) & 0xFF, data));
    ASSERT_TRUE(packet.ok());
    const auto frame = artnet_parse_dmx(packet.value());
    ASSERT_TRUE(frame.has_value()) << n;
    EXPECT_EQ(frame->port_address, port);
    EXPECT_EQ(frame->sequence, n & 0xFF);
    EXPECT_EQ(frame->physical, (n * 7) & 0xFF);
    // Odd counts come back one byte longer, so only the first n bytes are compared with the input.
    ASSERT_EQ(frame->data.size(), n + n % 2);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), frame->data.begin())) << n;
  }
}

}  // namespace
}  // namespace vntcore::artnet
