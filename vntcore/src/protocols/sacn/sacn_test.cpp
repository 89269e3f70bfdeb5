/*
 * Checks the sACN writers against literal bytes and against each other. Single packets are first
 * pinned down at fixed offsets, along with the priority limits, the name cut and the order of
 * refusals. Whole frames are then compared with packets written one at a time, so the frame path
 * relies on the single-packet path being right. The tests share a constant CID and small helpers
 * but no changing state, so they can run in any order. Clamping a signed priority and building the
 * multicast address are tested apart from the packets.
 */
#include "sacn/sacn.hpp"
#include "packet_testing.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace vntcore::sacn {
namespace {

using packet_testing::built;

using Bytes = std::vector<std::uint8_t>;

// Sixteen different values, so a CID copied from the wrong place or in the wrong order shows up in
// a comparison.
const Bytes kCid = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                    0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};

// Copies `count` bytes starting at `from`. Nothing is bounds-checked, so from + count must not
// exceed the size of `b`; the tests check the packet or frame size first or use a fixed layout.
Bytes slice(const Bytes& b, std::size_t from, std::size_t count) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

TEST(SacnData, OneChannelPacketFieldByField) {
  auto r = built(sacn_data(1, 0, 100, false, kCid, "A", Bytes{0xFF}));
  ASSERT_TRUE(r.ok());
  const Bytes& p = r.value();
  ASSERT_EQ(p.size(), 638u);
  // The last eight bytes are flags and length 0x726E (0x7 in the top nibble, 0x26E = 622 below
  // it), then the four-byte vector 4.
  const Bytes root = {0x00, 0x10, 0x00, 0x00, 'A',  'S',  'C',  '-',  'E',  '1',  '.',
                      '1',  '7',  0x00, 0x00, 0x00, 0x72, 0x6E, 0x00, 0x00, 0x00, 0x04};
  EXPECT_EQ(slice(p, 0, 22), root);
  EXPECT_EQ(slice(p, 22, 16), kCid);
  EXPECT_EQ(slice(p, 38, 6), (Bytes{0x72, 0x58, 0x00, 0x00, 0x00, 0x02}));
  EXPECT_EQ(p[44], 0x41);
  // The name field covers bytes 44 to 107; after the single "A", the other 63 must be zero.
  EXPECT_EQ(slice(p, 45, 63), Bytes(63, 0));
  // Priority, sync address, sequence, options, universe.
  EXPECT_EQ(slice(p, 108, 7), (Bytes{100, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}));
  // The property count 0x0201 is 513: the start code, which is the final 0x00 here, plus 512
  // channels.
  const Bytes dmp = {0x72, 0x0B, 0x02, 0xA1, 0x00, 0x00, 0x00, 0x01, 0x02, 0x01, 0x00};
  EXPECT_EQ(slice(p, 115, 11), dmp);
  EXPECT_EQ(p[126], 0xFF);
  // One channel was given, yet the packet keeps its full size: the remaining 511 values are
  // written as zeros.
  EXPECT_EQ(slice(p, 127, 511), Bytes(511, 0));
}

TEST(SacnData, PriorityRuleInPacket) {
  // Zero is raised to 1 and values above 200 are lowered to 200. Out-of-range priorities are
  // adjusted, not refused, unlike universes and sequences.
  const std::pair<std::uint32_t, std::uint8_t> cases[] = {
      {0, 1}, {1, 1}, {100, 100}, {200, 200}, {201, 200}, {250, 200}, {0xFFFFFFFF, 200}};
  for (auto [in, out] : cases) {
    auto r = built(sacn_data(1, 0, in, false, kCid, "", Bytes{0}));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value()[108], out) << in;
  }
}

TEST(SacnData, SequenceOptionsAndUniverseFields) {
  auto r = built(sacn_data(63999, 255, 100, true, kCid, "", Bytes(512, 7)));
  ASSERT_TRUE(r.ok());
  const Bytes& p = r.value();
  EXPECT_EQ(p[111], 255);
  EXPECT_EQ(p[112], 0x40);
  // 63999 is 0xF9FF, sent high byte first.
  EXPECT_EQ(p[113], 0xF9);
  EXPECT_EQ(p[114], 0xFF);
  EXPECT_EQ(slice(p, 126, 512), Bytes(512, 7));
  // With all 512 channels given, the count is the same as in the one-channel packet, because it
  // describes the padded size.
  EXPECT_EQ(slice(p, 123, 2), (Bytes{0x02, 0x01}));  // count stays 513
}

TEST(SacnData, RefusalsInOrder) {
  struct Case {
    std::uint32_t universe;
    std::uint32_t sequence;
    std::size_t cid;
    std::size_t n;
    VntCoreError expected;
  };
  // Several rows break more than one rule at once; the expected error shows which check comes
  // first: channel count, universe, CID length, then sequence.
  const Case cases[] = {
      {0, 0, 16, 0, VntCoreError::Length},  // channel count first
      {1, 0, 16, 513, VntCoreError::Length},
      {0, 0, 16, 1, VntCoreError::Universe},
      {64000, 256, 15, 1, VntCoreError::Universe},  // universe before CID and sequence
      {1, 256, 15, 1, VntCoreError::Cid},           // CID before sequence
      {1, 0, 17, 1, VntCoreError::Cid},
      {1, 0, 0, 1, VntCoreError::Cid},
      {1, 256, 16, 1, VntCoreError::Range},
  };
  for (const Case& c : cases) {
    const Bytes cid(c.cid, 0xC1);
    const Bytes data(c.n, 0);
    auto r = built(sacn_data(c.universe, c.sequence, 100, false, cid, "x", data));
    ASSERT_FALSE(r.ok()) << c.universe << " " << c.n;
    EXPECT_EQ(r.error(), c.expected) << c.universe << " " << c.cid << " " << c.n;
  }
  // 255 is the largest sequence accepted, the neighbour of the refused 256 above.
  EXPECT_TRUE(built(sacn_data(1, 255, 100, false, kCid, "", Bytes{0})).ok());
}

TEST(SacnSourceName, CutOnCharacterBoundary) {
  struct Case {
    std::string name;
    std::size_t kept;
  };
  const std::string two = "\xC3\xA9";           // é
  const std::string four = "\xF0\x9F\x8E\xAD";  // U+1F3AD
  // At most 63 bytes are kept, and a character that would be split is dropped whole. With 62
  // letters and a two-byte character, byte 63 is a continuation byte, so the cut moves back to 62.
  // With 61 letters and the four-byte character it steps from 63 to 62 to 61. With 59 letters that
  // character ends exactly at byte 63 and stays.
  const Case cases[] = {
      {"", 0},
      {"Console", 7},
      {std::string(63, 'a'), 63},
      {std::string(64, 'a'), 63},
      {std::string(70, 'a'), 63},
      {std::string(62, 'a') + two, 62},
      {std::string(61, 'a') + two, 63},
      {std::string(61, 'a') + four, 61},
      {std::string(59, 'a') + four, 63},
      {std::string(60, 'a') + four + "b", 60},
  };
  for (const Case& c : cases) {
    const SourceNameField f = sacn_source_name_field(c.name);
    const Bytes expected_prefix(c.name.begin(),
                                c.name.begin() + static_cast<std::ptrdiff_t>(c.kept));
    EXPECT_EQ(Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(c.kept)), expected_prefix)
        << c.name.size();
    // Since `kept` never exceeds 63, this tail has at least one byte, so the field always ends in
    // a zero.
    EXPECT_EQ(Bytes(f.begin() + static_cast<std::ptrdiff_t>(c.kept), f.end()),
              Bytes(64 - c.kept, 0))
        << c.name.size();
  }
  // The same cut must reach the packet itself, at bytes 44 to 107.
  auto r = built(sacn_data(1, 0, 100, false, kCid, std::string(70, 'Z'), Bytes{0}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(slice(r.value(), 44, 64), [] {
    Bytes b(63, 'Z');
    b.push_back(0);
    return b;
  }());
}

TEST(SacnDataFrame, PacketsEndToEndMatchSinglePackets) {
  const std::vector<std::uint32_t> universes = {1, 2, 63999};
  const std::vector<std::uint32_t> seqs = {0, 17, 255};
  Bytes data(3 * 512);
  // The byte counter starts at 3 and wraps from 255 to 0.
  std::iota(data.begin(), data.end(), std::uint8_t{3});
  auto r = built(sacn_data_frame(universes, seqs, 250, true, kCid, "Desk", data));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().size(), 3u * 638);
  for (std::size_t i = 0; i < 3; ++i) {
    // Packet i of the frame must equal a single packet built from channels 512*i to 512*i+511 with
    // the same priority, name and options.
    auto single =
        built(sacn_data(universes[i], seqs[i], 250, true, kCid, "Desk", slice(data, 512 * i, 512)));
    ASSERT_TRUE(single.ok());
    EXPECT_EQ(slice(r.value(), 638 * i, 638), single.value()) << i;
  }
  auto two = built(sacn_data_frame({1, 2}, {0, 0}, 100, false, kCid, "", Bytes(1024, 0)));
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two.value().size(), 1276u);
  // Offset 114 within a packet is the low byte of the universe.
  EXPECT_EQ(two.value()[638 + 114], 2);  // second packet starts at byte 638
}

// The frame as the single-packet writer builds it: every packet checked in
// order, then written one by one.
Result<Bytes> frame_by_packets(const std::vector<std::uint32_t>& universes,
                               const std::vector<std::uint32_t>& seqs, std::uint32_t priority,
                               bool terminated, const Bytes& cid, std::string_view name,
                               const Bytes& data) {
  const std::size_t n = universes.size();
  if (n == 0 || seqs.size() != n || data.size() != n * 512) return VntCoreError::Length;
  // The name field does not depend on the packet, so it is prepared once before the loop.
  const SourceNameField field = sacn_source_name_field(name);
  Bytes out(n * kPacketSize);
  for (std::size_t i = 0; i < n; ++i) {
    // Each call gets a window of exactly one packet, so packet i lands at byte i * 638.
    auto written = sacn_write_data({out.data() + i * kPacketSize, kPacketSize}, universes[i],
                                   seqs[i], priority, terminated, cid, field,
                                   {data.data() + i * 512, 512});
    // The first refused packet ends the loop and the partly filled buffer is dropped, which is the
    // outcome sacn_data_frame must reproduce.
    if (!written) return written.error();
  }
  return out;
}

TEST(SacnDataFrame, SameBytesAndRefusalsAsPacketByPacket) {
  // A fixed seed gives the same number sequence on each run, so a failure reported by `n` and
  // `round` can be repeated.
  std::mt19937 rng(20240601);
  // The first two have the required 16 bytes; the last two, of 15 and 0 bytes, must be refused.
  const Bytes cids[] = {kCid, Bytes(16, 0xC1), Bytes(15, 1), Bytes{}};
  const char* names[] = {"", "Desk", "Console très longue au nom bien plus long que le champ"};
  const std::uint32_t priorities[] = {0, 100, 250};
  for (std::size_t n : {1, 2, 3, 7, 64, 1024, 1100}) {
    for (int round = 0; round < 12; ++round) {
      const auto f = packet_testing::generated_frame(rng, n, 1, kMaxUniverse);
      // About seven rounds in eight pick a valid CID, so most frames get past that check and have
      // their bytes compared, while the rest exercise the refusal.
      const Bytes& cid = cids[rng() % 8 < 7 ? rng() % 2 : 2 + rng() % 2];
      const char* name = names[rng() % 3];
      const std::uint32_t priority = priorities[rng() % 3];
      const bool terminated = rng() % 2 == 0;
      auto got = built(
          sacn_data_frame(f.universes, f.sequences, priority, terminated, cid, name, f.data));
      auto want =
          frame_by_packets(f.universes, f.sequences, priority, terminated, cid, name, f.data);
      // Both must agree on success before either the bytes or the errors can be compared.
      ASSERT_EQ(got.ok(), want.ok()) << n << " " << round;
      if (want.ok())
        ASSERT_EQ(got.value(), want.value()) << n << " " << round;
      else
        ASSERT_EQ(got.error(), want.error()) << n << " " << round;
    }
  }
}

TEST(SacnDataFrame, RefusalsInOrder) {
  using V = std::vector<std::uint32_t>;
  struct Case {
    V universes;
    V seqs;
    std::size_t cid;
    std::size_t bytes;
    VntCoreError expected;
  };
  // Size mismatches come first, even when universe and CID are also bad. After that, the earliest
  // failing packet decides: for universes 1 and 64000 with sequences 256 and 0, packet 0 fails on
  // its sequence, so Range wins over the later Universe.
  const Case cases[] = {
      {{}, {}, 16, 0, VntCoreError::Length},
      {{1, 2}, {0}, 16, 1024, VntCoreError::Length},
      {{1, 2}, {0, 0}, 16, 1000, VntCoreError::Length},
      {{0}, {0}, 3, 100, VntCoreError::Length},
      {{1, 0}, {0, 0}, 16, 1024, VntCoreError::Universe},
      {{0, 1}, {0, 0}, 15, 1024, VntCoreError::Universe},  // first packet's universe before CID
      {{1, 0}, {0, 0}, 15, 1024, VntCoreError::Cid},       // CID reported on the first packet
      {{1, 2}, {0, 256}, 16, 1024, VntCoreError::Range},
      {{1, 64000}, {256, 0}, 16, 1024, VntCoreError::Range},  // first failing packet decides
  };
  for (const Case& c : cases) {
    const Bytes cid(c.cid, 0);
    const Bytes data(c.bytes, 0);
    auto r = built(sacn_data_frame(c.universes, c.seqs, 100, false, cid, "", data));
    ASSERT_FALSE(r.ok()) << c.universes.size() << " " << c.bytes;
    EXPECT_EQ(r.error(), c.expected) << c.universes.size() << " " << c.cid << " " << c.bytes;
  }
}

TEST(SacnClampPriority, SignedClamp) {
  // The signed extremes must clamp like any other value: negatives give 1, never a wrapped byte.
  const std::pair<std::int32_t, std::uint8_t> cases[] = {
      {-5, 1},    {0, 1},      {1, 1},         {100, 100},
      {200, 200}, {1000, 200}, {INT32_MIN, 1}, {INT32_MAX, 200}};
  for (auto [in, out] : cases) EXPECT_EQ(sacn_clamp_priority(in), out) << in;
}

TEST(SacnMulticastGroup, DottedFromUniverseBytes) {
  // The last two parts are the universe's high and low bytes: 4660 is 0x1234, giving 18 and 52.
  const std::pair<std::uint32_t, const char*> cases[] = {{1, "239.255.0.1"},
                                                         {256, "239.255.1.0"},
                                                         {63999, "239.255.249.255"},
                                                         {4660, "239.255.18.52"}};
  for (auto [u, text] : cases) {
    auto r = sacn_multicast_group(u);
    ASSERT_TRUE(r.ok()) << u;
    EXPECT_EQ(r.value(), text);
  }
  // Zero and everything from 64000 up have no group, so an error comes back instead of an address.
  for (std::uint32_t u : {0u, 64000u, 0xFFFFFFFFu}) {
    auto r = sacn_multicast_group(u);
    ASSERT_FALSE(r.ok()) << u;
    EXPECT_EQ(r.error(), VntCoreError::Universe);
  }
}

}  // namespace
}  // namespace vntcore::sacn
