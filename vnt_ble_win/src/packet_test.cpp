#include "packet.hpp"

#include <gtest/gtest.h>

#include <random>

#include "packet_testing.hpp"

namespace vnt_ble {
namespace {

using testing::Frame;

std::vector<Packet> encode(const Frame& frame, const std::optional<Frame>& previous,
                           std::size_t max_payload, std::size_t gap = 2) {
  std::optional<std::span<const std::uint8_t>> prev;
  if (previous) prev = std::span<const std::uint8_t>(*previous);
  return ble_packet_encode(frame, prev, max_payload, gap);
}

struct DeltaCase {
  const char* name;
  std::vector<std::pair<std::size_t, std::uint8_t>> set;
  std::vector<Packet> expected;
};

TEST(PacketEncode, DeltaVectorsOverZeros) {
  std::vector<std::pair<std::size_t, std::uint8_t>> first15;
  for (std::size_t s = 0; s < 15; ++s) first15.emplace_back(s, 1);
  Packet fifteen = {0x00, 0x1E};
  fifteen.insert(fifteen.end(), 15, 1);
  fifteen.insert(fifteen.end(), {0x14, 0x02, 0x05});
  auto with = [](std::vector<std::pair<std::size_t, std::uint8_t>> a,
                 std::initializer_list<std::pair<std::size_t, std::uint8_t>> b) {
    a.insert(a.end(), b);
    return a;
  };
  const DeltaCase cases[] = {
      {"two-slot gap bridged",
       {{0, 255}, {3, 255}, {7, 10}},
       {{0x00, 0x08, 0xFF, 0x00, 0x00, 0xFF, 0x07, 0x02, 0x0A}}},
      {"last slot", {{511, 1}}, {{0xFF, 0x03, 0x01}}},
      {"gap of two", {{10, 1}, {13, 2}}, {{0x0A, 0x08, 0x01, 0x00, 0x00, 0x02}}},
      {"gap of three", {{10, 1}, {14, 2}}, {{0x0A, 0x02, 0x01, 0x0E, 0x02, 0x02}}},
      {"run squeezed into the last three bytes",
       with(first15, {{20, 5}, {21, 6}}),
       {fifteen, {0x15, 0x02, 0x06}}},
      {"slot 256 sets header bit 8", {{256, 9}}, {{0x00, 0x03, 0x09}}},
  };
  for (const DeltaCase& c : cases) {
    Frame frame{};
    for (auto [slot, value] : c.set) frame[slot] = value;
    EXPECT_EQ(encode(frame, Frame{}, 20), c.expected) << c.name;
  }
}

TEST(PacketEncode, LongChangeIsCutAtTheRunLimit) {
  Frame frame{};
  for (std::size_t s = 0; s < 200; ++s) frame[s] = 0x80;
  const auto packets = encode(frame, Frame{}, 244);
  ASSERT_EQ(packets.size(), 1u);
  ASSERT_EQ(packets[0].size(), 204u);
  EXPECT_EQ(packets[0][0], 0x00);
  EXPECT_EQ(packets[0][1], 0xFE);  // 127 slots from slot 0
  EXPECT_EQ(packets[0][129], 0x7F);
  EXPECT_EQ(packets[0][130], 73 << 1);  // 73 slots from slot 127
}

TEST(PacketEncode, WholeFrameSizesByLimit) {
  struct Case {
    std::size_t max_payload;
    std::vector<std::size_t> sizes;
  };
  std::vector<std::size_t> p20(28, 20);
  p20.push_back(10);
  const Case cases[] = {
      {20, p20}, {185, {185, 185, 154}}, {244, {244, 244, 34}}, {600, {244, 244, 34}}};
  const Frame zeros{};
  for (const Case& c : cases) {
    const auto packets = encode(zeros, std::nullopt, c.max_payload);
    std::vector<std::size_t> sizes;
    for (const auto& p : packets) sizes.push_back(p.size());
    EXPECT_EQ(sizes, c.sizes) << "max_payload " << c.max_payload;
    Frame held;
    held.fill(0xAA);
    EXPECT_EQ(testing::apply_packets(held, packets, 244), "");
    EXPECT_EQ(held, zeros) << "every slot travels, zeros included";
  }
}

TEST(PacketEncode, NothingToSendOrRefused) {
  Frame frame{};
  frame[5] = 1;
  EXPECT_TRUE(encode(frame, frame, 20).empty());
  const std::vector<std::uint8_t> short_frame(511, 1);
  EXPECT_TRUE(ble_packet_encode(short_frame, std::nullopt, 20, 2).empty());
  EXPECT_TRUE(encode(frame, std::nullopt, 2).empty());
  // A previous frame of the wrong size is ignored: the frame goes whole.
  const std::vector<std::uint8_t> short_prev(511, 0);
  EXPECT_EQ(ble_packet_encode(frame, std::span<const std::uint8_t>(short_prev), 244, 2).size(), 3u);
}

TEST(PacketEncode, RandomDeltasRebuildTheFrameWithinLimits) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 400; ++round) {
    Frame previous{}, frame{};
    for (auto& v : previous) v = static_cast<std::uint8_t>(rng() % 4);
    frame = previous;
    const unsigned density = rng() % 100;
    for (auto& v : frame) {
      if (rng() % 100 < density) v = static_cast<std::uint8_t>(rng());
    }
    const std::size_t max_payload = 3 + rng() % 260;
    const std::size_t gap = rng() % 5;
    const auto packets = encode(frame, previous, max_payload, gap);
    Frame held = previous;
    ASSERT_EQ(testing::apply_packets(held, packets, std::min<std::size_t>(max_payload, 244)), "");
    ASSERT_EQ(held, frame) << "round " << round;
    for (const auto& p : packets) {
      const std::vector<testing::Run> runs = testing::packet_runs(p).value();
      for (const auto& run : runs) {
        // Runs start and end on changed slots; quiet stretches inside stay within the gap.
        ASSERT_NE(frame[run.start], previous[run.start]);
        ASSERT_NE(frame[run.start + run.length - 1], previous[run.start + run.length - 1]);
        std::size_t quiet = 0;
        for (std::size_t k = run.start; k < run.start + run.length; ++k) {
          quiet = frame[k] == previous[k] ? quiet + 1 : 0;
          ASSERT_LE(quiet, gap);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vnt_ble
