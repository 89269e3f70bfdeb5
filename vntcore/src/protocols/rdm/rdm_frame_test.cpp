#include <gtest/gtest.h>

#include <random>

#include "rdm/rdm.hpp"
#include "rdm/testing/rdm_testing.hpp"

namespace vntcore::rdm {
namespace {

using testing::Bytes;
using testing::hex;

RdmCommand sample_get() {
  RdmCommand c;
  c.destination = {1, 2};
  c.source = {3, 4};
  c.transaction_number = 5;
  c.port_or_response_type = 1;
  c.message_count = 0;
  c.sub_device = 0;
  c.command_class = kGetCommand;
  c.parameter_id = 0x60;
  return c;
}

// Re-computes the checksum after a test changed a frame's bytes.
void reseal(Bytes& frame) {
  const std::size_t l = frame[2];
  const std::uint32_t sum = rdm_checksum16(std::span(frame).first(l));
  frame[l] = static_cast<std::uint8_t>(sum >> 8);
  frame[l + 1] = static_cast<std::uint8_t>(sum & 0xFF);
}

TEST(RdmEncode, GetDeviceInfoKnownAnswer) {
  const Bytes expected =
      hex("cc 01 18 00 01 00 00 00 02 00 03 00 00 00 04 05 01 00 00 00 20 00 60 00 01 75");
  auto r = rdm_encode(sample_get());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), expected);
  const auto back = rdm_decode(expected);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, sample_get());
}

TEST(RdmEncode, LargestParameterDataAndOverLongRefused) {
  RdmCommand c = sample_get();
  c.command_class = kSetCommand;
  c.parameter_data.assign(231, 0xA5);
  auto r = rdm_encode(c);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().size(), 257u);
  EXPECT_EQ(r.value()[2], 255);
  EXPECT_EQ(r.value()[23], 231);
  EXPECT_EQ(rdm_decode(r.value()), c);

  c.parameter_data.assign(232, 0xA5);
  auto refused = rdm_encode(c);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), VntCoreError::Length);
  c.parameter_data.assign(300, 0xA5);
  EXPECT_EQ(rdm_encode(c).error(), VntCoreError::Length);
}

TEST(RdmEncode, RefusalsInOrder) {
  struct Case {
    const char* what;
    void (*change)(RdmCommand&);
    VntCoreError expected;
  };
  const Case cases[] = {
      {"command class 0x22", [](RdmCommand& c) { c.command_class = 0x22; }, VntCoreError::Range},
      {"command class 0", [](RdmCommand& c) { c.command_class = 0; }, VntCoreError::Range},
      {"command class before length",
       [](RdmCommand& c) {
         c.command_class = 0x12;
         c.parameter_data.assign(232, 0);
       },
       VntCoreError::Range},
      {"length before fields",
       [](RdmCommand& c) {
         c.parameter_data.assign(232, 0);
         c.transaction_number = 256;
       },
       VntCoreError::Length},
      {"destination manufacturer", [](RdmCommand& c) { c.destination.manufacturer = 0x10000; },
       VntCoreError::Range},
      {"source manufacturer", [](RdmCommand& c) { c.source.manufacturer = 0x10000; },
       VntCoreError::Range},
      {"transaction", [](RdmCommand& c) { c.transaction_number = 256; }, VntCoreError::Range},
      {"port", [](RdmCommand& c) { c.port_or_response_type = 256; }, VntCoreError::Range},
      {"message count", [](RdmCommand& c) { c.message_count = 256; }, VntCoreError::Range},
      {"sub-device", [](RdmCommand& c) { c.sub_device = 0x10000; }, VntCoreError::Range},
      {"parameter id", [](RdmCommand& c) { c.parameter_id = 0x10000; }, VntCoreError::Range},
  };
  for (const Case& k : cases) {
    RdmCommand c = sample_get();
    k.change(c);
    auto r = rdm_encode(c);
    ASSERT_FALSE(r.ok()) << k.what;
    EXPECT_EQ(r.error(), k.expected) << k.what;
  }
}

TEST(RdmEncode, AcceptsWhatTheDecoderRefuses) {
  RdmCommand broadcast = sample_get();
  broadcast.destination = {0xFFFF, 0xFFFFFFFF};
  auto b = rdm_encode(broadcast);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(rdm_decode(b.value()), broadcast);  // destination is not checked by the reader

  RdmCommand sub600 = sample_get();
  sub600.sub_device = 600;
  RdmCommand zero_source = sample_get();
  zero_source.source = {0, 0};
  for (const RdmCommand& c : {sub600, zero_source}) {
    auto r = rdm_encode(c);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(rdm_decode(r.value()).has_value());
  }
}

TEST(RdmDecode, AllSubDevicesOnlyForRequestsAndNacks) {
  struct Case {
    std::uint32_t command_class;
    std::uint32_t response_type;
    bool accepted;
  };
  const Case cases[] = {
      {kSetCommand, 0, true},
      {kGetCommand, 7, true},
      {kDiscoveryCommand, 0, true},
      {kGetCommandResponse, 2, true},
      {kGetCommandResponse, 0, false},
      {kSetCommandResponse, 1, false},
      {kDiscoveryCommandResponse, 3, false},
  };
  for (const Case& k : cases) {
    RdmCommand c = sample_get();
    c.sub_device = 0xFFFF;
    c.command_class = k.command_class;
    c.port_or_response_type = k.response_type;
    auto r = rdm_encode(c);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(rdm_decode(r.value()).has_value(), k.accepted)
        << std::hex << k.command_class << " type " << k.response_type;
  }
  for (std::uint32_t sub : {1u, 512u}) {
    RdmCommand c = sample_get();
    c.command_class = kGetCommandResponse;
    c.sub_device = sub;
    EXPECT_TRUE(rdm_decode(rdm_encode(c).value()).has_value()) << sub;
  }
  RdmCommand c = sample_get();
  c.sub_device = 513;
  EXPECT_FALSE(rdm_decode(rdm_encode(c).value()).has_value());
}

TEST(RdmDecode, RefusedFrames) {
  const Bytes good = rdm_encode(sample_get()).value();
  struct Case {
    const char* what;
    Bytes frame;
  };
  auto changed = [&](std::size_t at, std::uint8_t v, bool fix_checksum) {
    Bytes f = good;
    f[at] = v;
    if (fix_checksum) reseal(f);
    return f;
  };
  Bytes with_data = [] {
    RdmCommand c = sample_get();
    c.parameter_data = {1, 2, 3};
    return rdm_encode(c).value();
  }();
  Bytes length_mismatch = with_data;  // Message Length 27 but PDL 2
  length_mismatch[23] = 2;
  reseal(length_mismatch);
  Bytes source_all_ones = good;
  for (std::size_t i = 11; i < 15; ++i) source_all_ones[i] = 0xFF;
  reseal(source_all_ones);
  Bytes pdl_too_big = good;  // no one-byte Message Length can match a PDL of 232
  pdl_too_big[23] = 232;
  const Case cases[] = {
      {"empty", Bytes{}},
      {"25 bytes", Bytes(good.begin(), good.end() - 1)},
      {"START code", changed(0, 0xCD, true)},
      {"Sub-START code", changed(1, 0x02, true)},
      {"Message Length 23", changed(2, 23, false)},
      {"Message Length past the end", changed(2, 26, false)},
      {"source device all ones", source_all_ones},
      {"command class 0x22", changed(20, 0x22, true)},
      {"sub-device 0x0300", changed(18, 0x03, true)},
      {"PDL above 231", pdl_too_big},
      {"Message Length not PDL + 24", length_mismatch},
      {"checksum low byte + 1", changed(25, good[25] + 1, false)},
      {"checksum high byte + 1", changed(24, good[24] + 1, false)},
  };
  for (const Case& c : cases) EXPECT_FALSE(rdm_decode(c.frame).has_value()) << c.what;

  Bytes trailing = good;
  trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  EXPECT_EQ(rdm_decode(trailing), sample_get());
}

TEST(RdmChecksum16, SumModulo65536) {
  EXPECT_EQ(rdm_checksum16({}), 0u);
  EXPECT_EQ(rdm_checksum16(hex("cc 01")), 205u);
  EXPECT_EQ(rdm_checksum16(Bytes(257, 0xFF)), (257u * 255u) & 0xFFFF);
  EXPECT_EQ(rdm_checksum16(Bytes(300, 0xFF)), (300u * 255u) % 65536u);  // wraps past 65535
}

TEST(RdmFrame, EncodeDecodeRoundTripProperty) {
  std::mt19937 rng(20240611);
  const std::uint32_t classes[] = {0x10, 0x11, 0x20, 0x21, 0x30, 0x31};
  auto pick = [&](std::uint32_t bound) {
    return std::uniform_int_distribution<std::uint32_t>(0, bound)(rng);
  };
  int decoded = 0;
  for (int i = 0; i < 2000; ++i) {
    RdmCommand c;
    c.destination = {pick(0xFFFF), pick(0xFFFFFFFF)};
    c.source = {pick(0xFFFF), pick(0xFFFFFFFE)};
    if (c.source.manufacturer == 0 && c.source.device == 0) c.source.device = 1;
    c.transaction_number = pick(255);
    c.port_or_response_type = pick(255);
    c.message_count = pick(255);
    c.sub_device = pick(3) == 0 ? 0xFFFF : pick(512);
    c.command_class = classes[pick(5)];
    c.parameter_id = pick(0xFFFF);
    c.parameter_data.resize(pick(231));
    for (auto& b : c.parameter_data) b = static_cast<std::uint8_t>(pick(255));
    auto frame = rdm_encode(c);
    ASSERT_TRUE(frame.ok());
    ASSERT_EQ(frame.value().size(), 26 + c.parameter_data.size());
    const bool all_sub_ok = c.sub_device != 0xFFFF || (c.command_class & 1) == 0 ||
                            c.port_or_response_type == kResponseNackReason;
    const auto back = rdm_decode(frame.value());
    ASSERT_EQ(back.has_value(), all_sub_ok);
    if (back) {
      EXPECT_EQ(*back, c);
      ++decoded;
    }
  }
  EXPECT_GT(decoded, 1000);
}

}  // namespace
}  // namespace vntcore::rdm
