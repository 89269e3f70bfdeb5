/*
 * Checks the frame writer against a plain byte-by-byte model, and the range check at its bounds.
 * reference_frame builds the expected bytes from the same head, fields, universes, sequences and
 * channels that go to write_frame_at and write_frame, and the results must match exactly. Random
 * input comes from a fixed seed, so a failing case comes back on the next run. The fault tests
 * rely on the head and field check running ahead of the packet loop.
 */
#include "dmx_frame/dmx_frame.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ffi_guard/fault.hpp"

namespace vntcore::dmx_frame {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The frame written byte by byte, as the packet layout says.
Bytes reference_frame(const Bytes& head, PacketFields fields, const std::vector<std::uint32_t>& u,
                      const std::vector<std::uint32_t>& s, const Bytes& channels) {
  // Needs one sequence and 512 channel bytes for each universe in `u`. Of a universe 0x0102ABCD
  // only CD and AB reach the packet.
  Bytes out;
  for (std::size_t i = 0; i < u.size(); ++i) {
    Bytes packet = head;
    packet[fields.sequence] = static_cast<std::uint8_t>(s[i]);
    packet[fields.universe_low] = static_cast<std::uint8_t>(u[i]);
    packet[fields.universe_high] = static_cast<std::uint8_t>(u[i] >> 8);
    out.insert(out.end(), packet.begin(), packet.end());
    out.insert(out.end(), channels.begin() + 512 * i, channels.begin() + 512 * (i + 1));
  }
  return out;
}

// Every way, every head length around the vector widths, both byte orders of
// the universe and frames long enough for packets to start at every offset
// within a vector: the same bytes as the reference, and nothing written
// before or after the frame.
TEST(DmxFrameWrite, EveryWayGivesTheReferenceBytesAndStaysInside) {
  struct Case {
    std::size_t head_size;
    PacketFields fields;
  };
  const Case cases[] = {
      {3, {0, 1, 2}},       {18, {12, 14, 15}},    {31, {30, 0, 1}},    {32, {5, 31, 30}},
      {33, {32, 7, 8}},     {64, {63, 62, 61}},    {65, {0, 64, 33}},   {100, {50, 99, 98}},
      {126, {111, 114, 113}}, {127, {126, 1, 0}}, {128, {127, 64, 63}},
  };
  constexpr std::size_t kGuard = 64;
  std::mt19937 rng(20250107);
  for (const Case& c : cases) {
    Bytes head(c.head_size);
    for (auto& b : head) b = static_cast<std::uint8_t>(rng());
    // With a 3-byte head a packet takes 515 bytes, so each start moves on by 3 within a 32-byte
    // vector and 32 packets go through every offset.
    for (std::size_t n : {1, 2, 3, 17, 33}) {
      std::vector<std::uint32_t> universes(n), sequences(n);
      for (auto& v : universes) v = rng();
      for (auto& v : sequences) v = rng();
      Bytes channels(512 * n);
      for (auto& b : channels) b = static_cast<std::uint8_t>(rng());
      const Bytes want = reference_frame(head, c.fields, universes, sequences, channels);
      for (platform::VectorLevel way :
           {platform::VectorLevel::Portable, platform::VectorLevel::Avx2}) {
        Bytes out(want.size() + 2 * kGuard, 0xA5);
        write_frame_at(way, out.data() + kGuard, head, c.fields, universes.data(),
                       sequences.data(), channels.data(), n);
        const Bytes inside(out.begin() + kGuard, out.end() - kGuard);
        EXPECT_EQ(inside, want) << c.head_size << " " << n << " " << static_cast<int>(way);
        for (std::size_t k = 0; k < kGuard; ++k) {
          ASSERT_EQ(out[k], 0xA5) << c.head_size << " " << n;
          ASSERT_EQ(out[out.size() - 1 - k], 0xA5) << c.head_size << " " << n;
        }
      }
      Bytes best(want.size());
      write_frame(best.data(), head, c.fields, universes.data(), sequences.data(),
                  channels.data(), n);
      EXPECT_EQ(best, want) << c.head_size << " " << n;
    }
  }
}

TEST(DmxFrameWrite, NoPacketsWritesNothing) {
  const Bytes head(18, 1);
  std::uint8_t untouched = 0x5A;
  // The head is checked even when n is 0, so it has to be a valid one here; the null arrays are
  // not read.
  write_frame(&untouched, head, {0, 1, 2}, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(untouched, 0x5A);
}

TEST(DmxFrameWrite, HeadAndFieldsOutsideTheLimitsAreFaults) {
  const std::uint32_t v = 1;
  const Bytes channels(512);
  Bytes out(1024);
  EXPECT_THROW(write_frame(out.data(), Bytes{}, {0, 0, 0}, &v, &v, channels.data(), 1), Fault);
  EXPECT_THROW(write_frame(out.data(), Bytes(kMaxHeadSize + 1), {0, 1, 2}, &v, &v,
                           channels.data(), 1),
               Fault);
  // Index 18 is one past the last byte of an 18-byte head; each field takes its turn out of range.
  for (PacketFields f : {PacketFields{18, 0, 1}, PacketFields{0, 18, 1}, PacketFields{0, 1, 18}}) {
    EXPECT_THROW(write_frame(out.data(), Bytes(18), f, &v, &v, channels.data(), 1), Fault);
  }
}

TEST(DmxFrameAllWithin, BoundsAreInclusive) {
  const std::vector<std::uint32_t> v = {1, 5, 200};
  EXPECT_TRUE(all_within(v, 1, 200));
  // 1 - 2 wraps to 0xFFFFFFFF, which exceeds 200 - 2 = 198, so one unsigned comparison also
  // catches values below the range.
  EXPECT_FALSE(all_within(v, 2, 200));
  EXPECT_FALSE(all_within(v, 1, 199));
  EXPECT_TRUE(all_within({}, 1, 200));
}

}  // namespace
}  // namespace vntcore::dmx_frame
