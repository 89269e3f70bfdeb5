#include <gtest/gtest.h>

#include <string>

#include "rdm/rdm.hpp"
#include "rdm/testing/rdm_testing.hpp"

namespace vntcore::rdm {
namespace {

using testing::Bytes;
using testing::hex;

TEST(RdmDeviceInfo, ClampedBodyKnownAnswerAndReadBack) {
  auto r = rdm_device_info_body(0x0102, 600, -3, 300, 70000, 2, 0x01020304);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), hex("01 00 01 02 00 00 01 02 03 04 02 00 00 ff ff ff 00 00 02"));
  const auto info = rdm_parse_device_info(r.value());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(*info, (RdmDeviceInfo{0x0102, 512, 0, 255, 0xFFFF, 2, 0x01020304}));

  EXPECT_EQ(rdm_device_info_body(0x10000, 0, 0, 0, 0, 0, 0).error(), VntCoreError::Range);
  auto low = rdm_device_info_body(0xFFFF, -1, 0, -1, -1, -7, 0xFFFFFFFF);
  ASSERT_TRUE(low.ok());
  EXPECT_EQ(low.value(), hex("01 00 ff ff 00 00 ff ff ff ff 00 00 00 00 00 00 00 00 00"));
}

TEST(RdmDeviceInfo, ReaderNeedsNineteenBytes) {
  Bytes body = rdm_device_info_body(7, 16, 1, 3, 100, 0, 9).value();
  EXPECT_FALSE(rdm_parse_device_info(Bytes(body.begin(), body.end() - 1)).has_value());
  body.push_back(0xEE);
  const auto info = rdm_parse_device_info(body);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(*info, (RdmDeviceInfo{7, 16, 1, 3, 100, 0, 9}));
}

TEST(RdmBuilders, ClampedOneAndTwoByteBodies) {
  struct Case {
    const char* what;
    Bytes got;
    Bytes expected;
  };
  const Case cases[] = {
      {"identify on", rdm_identify_data(true), {0x01}},
      {"identify off", rdm_identify_data(false), {0x00}},
      {"start address 0", rdm_dmx_start_address_data(0), {0x00, 0x01}},
      {"start address -5", rdm_dmx_start_address_data(-5), {0x00, 0x01}},
      {"start address 300", rdm_dmx_start_address_data(300), {0x01, 0x2C}},
      {"start address 512", rdm_dmx_start_address_data(512), {0x02, 0x00}},
      {"start address 513", rdm_dmx_start_address_data(513), {0x02, 0x00}},
      {"personality 0", rdm_dmx_personality_data(0), {0x01}},
      {"personality 7", rdm_dmx_personality_data(7), {0x07}},
      {"personality 300", rdm_dmx_personality_data(300), {0xFF}},
      {"sensor -1", rdm_sensor_value_data(-1), {0x00}},
      {"sensor 3", rdm_sensor_value_data(3), {0x03}},
      {"sensor 256", rdm_sensor_value_data(256), {0xFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(rdm_queued_message_data(2).value(), Bytes{0x02});
  EXPECT_EQ(rdm_queued_message_data(255).value(), Bytes{0xFF});
  EXPECT_EQ(rdm_queued_message_data(256).error(), VntCoreError::Range);
}

TEST(RdmReaders, ShortInputIsAbsent) {
  EXPECT_FALSE(rdm_parse_personality(hex("01")).has_value());
  EXPECT_EQ(rdm_parse_personality(hex("02 05 ff")), (RdmPersonality{2, 5}));
  EXPECT_FALSE(rdm_parse_sensor_value(hex("07 ff")).has_value());
  EXPECT_EQ(rdm_parse_sensor_value(hex("07 ff 38")), (RdmSensorReading{7, -200}));
  EXPECT_EQ(rdm_parse_sensor_value(hex("01 7f ff 00 00 00 00 00 00")),
            (RdmSensorReading{1, 32767}));
  EXPECT_EQ(rdm_parse_sensor_value(hex("01 80 00")), (RdmSensorReading{1, -32768}));
  EXPECT_FALSE(rdm_parse_start_address(hex("01")).has_value());
  EXPECT_EQ(rdm_parse_start_address(hex("ff ff")), 0xFFFFu);  // no range check
  EXPECT_FALSE(rdm_parse_personality_description(hex("02 00")).has_value());
  EXPECT_EQ(rdm_parse_personality_description(hex("02 00 10")),
            (RdmPersonalityDescription{2, 16, ""}));
  EXPECT_EQ(rdm_parse_personality_description(hex("02 00 10 20 34 2d 63 68 20 52 47 42 57 00 ff")),
            (RdmPersonalityDescription{2, 16, "4-ch RGBW"}));
}

RdmCommand response(std::uint32_t type, Bytes data,
                    std::uint32_t command_class = kGetCommandResponse) {
  RdmCommand c;
  c.source = {1, 1};
  c.port_or_response_type = type;
  c.command_class = command_class;
  c.parameter_data = std::move(data);
  return c;
}

TEST(RdmResponseReaders, AckTimerInSeconds) {
  EXPECT_EQ(rdm_parse_ack_timer(response(1, hex("00 0a"))), 1.0);
  EXPECT_EQ(rdm_parse_ack_timer(response(1, hex("00 03"))), 3.0 * 0.1);  // not 3.0 / 10
  EXPECT_NE(3.0 * 0.1, 3.0 / 10);
  EXPECT_EQ(rdm_parse_ack_timer(response(1, hex("ff ff 00"))), 65535.0 * 0.1);
  EXPECT_FALSE(rdm_parse_ack_timer(response(0, hex("00 0a"))).has_value());
  EXPECT_FALSE(rdm_parse_ack_timer(response(2, hex("00 0a"))).has_value());
  EXPECT_FALSE(rdm_parse_ack_timer(response(1, hex("0a"))).has_value());
}

TEST(RdmResponseReaders, NackReasonWhateverTheCommandClass) {
  EXPECT_EQ(rdm_parse_nack_reason(response(2, hex("00 06"))), 6u);
  EXPECT_EQ(rdm_parse_nack_reason(response(2, hex("00 06"), kSetCommandResponse)), 6u);
  EXPECT_EQ(rdm_parse_nack_reason(response(2, hex("00 06"), kGetCommand)), 6u);
  EXPECT_FALSE(rdm_parse_nack_reason(response(1, hex("00 06"))).has_value());
  EXPECT_FALSE(rdm_parse_nack_reason(response(2, hex("06"))).has_value());
}

TEST(RdmParseLabel, ZeroTerminationDecodingAndTrimming) {
  struct Case {
    const char* what;
    Bytes in;
    std::string expected;
  };
  const Case cases[] = {
      {"trim and stop at zero", hex("20 41 42 20 00 43"), "AB"},
      {"lone invalid byte", hex("ff"), "\xEF\xBF\xBD"},
      {"Unicode spaces at both ends", hex("c2 a0 41 e3 80 80"), "A"},
      {"empty", Bytes{}, ""},
      {"leading zero", hex("00 41"), ""},
      {"inner space kept", hex("09 41 20 20 42 0a 0d"), "A  B"},
      {"only white space", hex("20 09 0b 0c c2 85 e1 9a 80 e2 80 a8"), ""},
      {"every space between 2000 and 200a",
       hex("e2 80 80 e2 80 81 e2 80 82 e2 80 83 e2 80 84 e2 80 85 e2 80 86 e2 80 87 e2 80 88"
           "e2 80 89 e2 80 8a 5a e2 80 af e2 81 9f e2 80 a9"),
       "Z"},
      {"zero-width space is not white space", hex("e2 80 8b 41"),
       "\xE2\x80\x8B"
       "A"},
      {"replacement is not trimmed", hex("20 80 20"), "\xEF\xBF\xBD"},
      {"truncated sequence then ASCII", hex("e3 80 41"),
       "\xEF\xBF\xBD"
       "A"},
      {"overlong lead C0", hex("c0 af"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", hex("ed a0 80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"E0 overlong", hex("e0 80 80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"F0 then two good continuations, cut", hex("f0 9f 8e 41"),
       "\xEF\xBF\xBD"
       "A"},
      {"above U+10FFFF", hex("f4 90 80 80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"F5 lead", hex("f5 41"),
       "\xEF\xBF\xBD"
       "A"},
      {"four-byte character", hex("f0 9f 8e ad"), "\xF0\x9F\x8E\xAD"},
      {"highest code point", hex("f4 8f bf bf"), "\xF4\x8F\xBF\xBF"},
      {"French label", hex("20 50 72 c3 a9 73 65 74 20"), "Pr\xC3\xA9set"},
  };
  for (const Case& c : cases) EXPECT_EQ(rdm_parse_label(c.in), c.expected) << c.what;
}

}  // namespace
}  // namespace vntcore::rdm
