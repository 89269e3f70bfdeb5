/*
 * Tests the discovery answer and the discovery request against fixed byte strings, then against
 * altered and random input. One known answer, kSampleResponse, serves as the base: the parser
 * tests shorten it, extend it or change single bytes in copies of it. Its offsets are used
 * throughout: preamble at 0 to 6, separator at 7, coded UID at 8 to 19 and coded checksum at 20 to
 * 23.
 */
#include <gtest/gtest.h>

#include <random>

#include "rdm/rdm.hpp"
#include "rdm/testing/rdm_testing.hpp"

namespace vntcore::rdm {
namespace {

using testing::Bytes;
using testing::hex;

// The coded UID bytes of the response add up to 0x0864, which is sent as the pairs aa 5d and ee
// 75.
const RdmUid kSample = {0x1234, 0x56789ABC};
const Bytes kSampleResponse =
    hex("fe fe fe fe fe fe fe aa ba 57 be 75 fe 57 fa 7d ba df be fd aa 5d ee 75");

TEST(RdmEuidResponse, KnownAnswer) {
  auto r = rdm_euid_response(kSample);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), kSampleResponse);
  EXPECT_EQ(rdm_euid_response({0x10000, 0}).error(), VntCoreError::Range);
}

TEST(RdmParseEuidResponse, AnyPreambleFromZeroToSeven) {
  // Dropping seven leaves the separator as the first byte, the shortest form accepted.
  for (std::size_t drop = 0; drop <= 7; ++drop) {
    const Bytes in(kSampleResponse.begin() + static_cast<std::ptrdiff_t>(drop),
                   kSampleResponse.end());
    EXPECT_EQ(rdm_parse_euid_response(in), kSample) << "without " << drop << " preamble bytes";
  }
  Bytes extra = kSampleResponse;
  extra.insert(extra.end(), {0x00, 0xFF, 0x12});
  EXPECT_EQ(rdm_parse_euid_response(extra), kSample);
}

TEST(RdmParseEuidResponse, RefusedResponses) {
  // Changes one byte in a fresh copy. At offset 8, 0x2A lacks bit 0x80; at offset 9, 0x17 lacks
  // bit 0x40.
  auto with = [](std::size_t at, std::uint8_t v) {
    Bytes b = kSampleResponse;
    b[at] = v;
    return b;
  };
  Bytes eight = kSampleResponse;
  eight.insert(eight.begin(), 0xFE);
  struct Case {
    const char* what;
    Bytes in;
  };
  const Case cases[] = {
      {"empty", Bytes{}},
      {"eight preamble bytes", eight},
      {"only preamble", Bytes(5, 0xFE)},
      {"seven preamble, nothing else", Bytes(7, 0xFE)},
      {"no separator", with(7, 0xAB)},
      {"15 coded bytes", Bytes(kSampleResponse.begin(), kSampleResponse.end() - 1)},
      {"first of pair lacks an 0xAA bit", with(8, 0x2A)},
      {"second of pair lacks a 0x55 bit", with(9, 0x17)},
      {"checksum pair badly coded", with(22, 0x00)},
  };
  for (const Case& c : cases) EXPECT_FALSE(rdm_parse_euid_response(c.in).has_value()) << c.what;
}

TEST(RdmParseEuidResponse, EveryValidOneBitChangeOfTheUidFailsTheChecksum) {
  // In each coded byte the bits outside the fixed mask carry data: flipping
  // one keeps the pair valid but changes the UID.
  for (std::size_t at = 8; at < 20; ++at) {
    // Even offsets hold the first byte of a pair, where the 0xAA bits are fixed, and odd offsets
    // the second, where the 0x55 bits are. One flip moves the sum by 1 to 128 while the sent
    // checksum stays the same, so the two can no longer match.
    const std::uint8_t free_bits = (at % 2 == 0) ? 0x55 : 0xAA;
    for (int bit = 0; bit < 8; ++bit) {
      const std::uint8_t mask = static_cast<std::uint8_t>(1u << bit);
      if ((free_bits & mask) == 0) continue;
      Bytes b = kSampleResponse;
      b[at] ^= mask;
      EXPECT_FALSE(rdm_parse_euid_response(b).has_value()) << at << " bit " << bit;
    }
  }
}

TEST(RdmEuid, RoundTripProperty) {
  // The fixed seed makes a failure repeatable. Manufacturers stop at 0xFFFF because the builder
  // refuses more, while devices cover all 32 bits.
  std::mt19937 rng(77);
  std::uniform_int_distribution<std::uint32_t> m(0, 0xFFFF);
  std::uniform_int_distribution<std::uint32_t> d;
  for (int i = 0; i < 1000; ++i) {
    const RdmUid uid = {m(rng), d(rng)};
    auto r = rdm_euid_response(uid);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(rdm_parse_euid_response(r.value()), uid);
  }
}

TEST(RdmDiscUniqueBranch, KnownAnswerAndDecodes) {
  auto r = rdm_disc_unique_branch({0, 0}, {0xFFFF, 0xFFFFFFFF}, {1, 2}, 0);
  ASSERT_TRUE(r.ok());
  // The length byte 0x24 is 36: 24 bytes before the data plus 12 of data. The two checksum bytes
  // are not counted, so the frame has 38.
  EXPECT_EQ(r.value(), hex("cc 01 24 ff ff ff ff ff ff 00 01 00 00 00 02 00 01 00 00 00 10 00 01 0c"
                           "00 00 00 00 00 00 ff ff ff ff ff ff 0d 06"));
  const auto c = rdm_decode(r.value());
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->command_class, kDiscoveryCommand);
  EXPECT_EQ(c->parameter_id, 1u);
  // Bounds in the wrong order are sent as given.
  auto swapped = rdm_disc_unique_branch({5, 6}, {1, 2}, {1, 2}, 9);
  ASSERT_TRUE(swapped.ok());
  EXPECT_EQ(Bytes(swapped.value().begin() + 24, swapped.value().begin() + 36),
            hex("0005 00000006 0001 00000002"));
}

TEST(RdmDiscUniqueBranch, Refusals) {
  const RdmUid ok = {1, 2};
  const RdmUid bad = {0x10000, 2};
  EXPECT_EQ(rdm_disc_unique_branch(bad, ok, ok, 0).error(), VntCoreError::Range);
  EXPECT_EQ(rdm_disc_unique_branch(ok, bad, ok, 0).error(), VntCoreError::Range);
  EXPECT_EQ(rdm_disc_unique_branch(ok, ok, bad, 0).error(), VntCoreError::Range);
  // The transaction number is one byte on the wire, so 255 is the last value accepted.
  EXPECT_EQ(rdm_disc_unique_branch(ok, ok, ok, 256).error(), VntCoreError::Range);
  EXPECT_TRUE(rdm_disc_unique_branch(ok, ok, ok, 255).ok());
}

}  // namespace
}  // namespace vntcore::rdm
