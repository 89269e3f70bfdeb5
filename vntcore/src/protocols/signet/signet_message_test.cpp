/*
 * Pins the wire format byte by byte and checks that signet_parse accepts and refuses the right
 * datagrams. The build tests compare output with hand-worked hex, including option deltas and
 * their extension bytes. The parse tests start either from signet_build, to show that the two
 * agree, or from raw_message, whose option list can be edited into forms signet_build does not
 * write. Refusal tests also fix which error wins when two rules are broken.
 */
#include <gtest/gtest.h>

#include "signet/signet.hpp"
#include "signet/testing/signet_testing.hpp"

namespace vntcore::signet {
namespace {

using namespace vntcore::signet::testing;

const std::vector<std::uint8_t> kSender = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// 4 header bytes, then options of 4, 10, 4, 6, 6 and 2 bytes make 36. Options with value zero are
// written in full, and the missing tag still costs its two header bytes.
TEST(SignetBuild, MinimalMessageIs36Bytes) {
  const SignetSecurityOptions o{0x01, kSender, 0, 0, 0};
  auto r = signet_build({}, o, {}, std::nullopt, 0x1234);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(hex(r.value()),
            "50021234"
            "e1070f01"              // 2076, delta 2076 = 269 + 0x070f
            "d8131122334455667788"  // 2108, delta 32 = 13 + 0x13
            "d2130000"              // 2140
            "d41300000000"          // 2172
            "d41300000000"          // 2204
            "d013");                // 2236, empty
  EXPECT_EQ(r.value().size(), 36u);
}

TEST(SignetBuild, UriSegmentsComeFirstAndShiftTheModeDelta) {
  const SignetSecurityOptions o{0x01, kSender, 0, 0, 0};
  auto r = signet_build(level_uri(), o, {}, std::nullopt, 0x1234);
  ASSERT_TRUE(r.ok());
  const std::string h = hex(r.value());
  // Header 0xB7 is delta 11 with length 7; the later segments repeat option 11, so their headers
  // 02, 05 and 01 hold only the length. The four options take 8 + 3 + 6 + 2 = 19 bytes.
  EXPECT_EQ(h.substr(0, 8 + 2 * 19),
            "50021234"
            "b7" +
                hex(bytes("sig-net")) + "02" + hex(bytes("v1")) + "05" + hex(bytes("level")) +
                "01" + hex(bytes("1")));
  // 2076 - 11 = 2065 = 269 + 0x0704. The delta still needs two extension bytes, so the message
  // grows by just the 19 segment bytes.
  EXPECT_EQ(h.substr(8 + 2 * 19, 8), "e1070401");  // delta 2065 from option 11
  EXPECT_EQ(r.value().size(), 36u + 19u);
}

TEST(SignetBuild, AuthOptionByModeAndKey) {
  const std::vector<std::uint8_t> key = bytes("sender key");
  const std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5};
  struct Case {
    std::uint32_t mode;
    bool with_key;
    bool tagged;
  };
  // A tag appears only with both mode 0x00 and a key. A missing key is not an error, and a key
  // given in another mode is ignored.
  for (const Case& c : {Case{0x00, true, true}, Case{0x00, false, false}, Case{0x01, true, false},
                        Case{0xFF, true, false}}) {
    const SignetSecurityOptions o = sample_options(c.mode);
    auto r =
        signet_build(level_uri(), o, payload, c.with_key ? std::optional(key) : std::nullopt, 1);
    ASSERT_TRUE(r.ok());
    const std::vector<std::uint8_t>& m = r.value();
    // Ends with one payload marker and the payload.
    ASSERT_GE(m.size(), 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(m.end() - 6, m.end()),
              (std::vector<std::uint8_t>{0xFF, 1, 2, 3, 4, 5}));
    const auto auth_end = m.end() - 6;
    if (c.tagged) {
      const auto input = signet_hmac_input(signet_uri_text(level_uri()), o, payload);
      ASSERT_TRUE(input.ok());
      // Delta 32 and length 32 are both 13 + 0x13, giving header 0xDD and two extension bytes.
      // With the 32-byte tag that makes the 35 bytes compared below.
      std::vector<std::uint8_t> expected = {0xDD, 0x13, 0x13};
      const std::vector<std::uint8_t> tag = signet_hmac(key, input.value());
      expected.insert(expected.end(), tag.begin(), tag.end());
      EXPECT_EQ(std::vector<std::uint8_t>(auth_end - 35, auth_end), expected);
    } else {
      // The same delta with length 0: only the option's header and its one extension byte remain.
      EXPECT_EQ(std::vector<std::uint8_t>(auth_end - 2, auth_end),
                (std::vector<std::uint8_t>{0xD0, 0x13}))
          << "mode " << c.mode;
    }
  }
  // Without a payload there is no marker: the message ends with the tag option.
  auto r = signet_build(level_uri(), sample_options(1), {}, std::nullopt, 1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().back(), 0x13);
  // Counting over the whole message works because no option header, extension or sample value in
  // it contains 0xFF.
  EXPECT_EQ(std::count(r.value().begin(), r.value().end(), 0xFF), 0);
}

TEST(SignetBuild, Refusals) {
  struct Case {
    const char* what;
    std::vector<std::string> uri;
    SignetSecurityOptions options;
    std::uint32_t message_id;
    // Empty means that the build must succeed.
    std::optional<VntCoreError> error;
  };
  auto opts = [](std::uint32_t mode, std::size_t sender_len, std::uint32_t mfg) {
    return SignetSecurityOptions{mode, std::vector<std::uint8_t>(sender_len, 1), mfg, 0, 0};
  };
  const std::vector<std::string> uri = level_uri();
  // Rows with two faults fix the order of the checks: mode before sender length, and sender length
  // before message id. The NUL row passes an explicit length because a std::string made from the
  // literal alone would stop at the NUL. The last two rows sit on either side of the option length
  // limit; an overlong segment is reported as Length by coap_write_option, while a forbidden
  // character is Range. A list without segments builds, although signet_parse requires four.
  const std::vector<Case> cases = {
      {"mode 2", uri, opts(2, 8, 0), 0, VntCoreError::Range},
      {"mode 254", uri, opts(254, 8, 0), 0, VntCoreError::Range},
      {"mode 255", uri, opts(255, 8, 0), 0, std::nullopt},
      {"mfg 65535", uri, opts(0, 8, 0xFFFF), 0, std::nullopt},
      {"mfg 65536", uri, opts(0, 8, 0x10000), 0, VntCoreError::Range},
      {"6-byte sender", uri, opts(0, 6, 0), 0, VntCoreError::Length},
      {"9-byte sender", uri, opts(0, 9, 0), 0, VntCoreError::Length},
      {"message id 65535", uri, opts(0, 8, 0), 0xFFFF, std::nullopt},
      {"message id 65536", uri, opts(0, 8, 0), 0x10000, VntCoreError::Range},
      {"mode first, then sender", uri, opts(7, 6, 0), 0, VntCoreError::Range},
      {"sender before message id", uri, opts(0, 6, 0), 0x10000, VntCoreError::Length},
      {"segment with /", {"sig-net", "v1", "level/1", "x"}, opts(0, 8, 0), 0, VntCoreError::Range},
      {"segment with space",
       {"sig-net", "v1", "le vel", "1"},
       opts(0, 8, 0),
       0,
       VntCoreError::Range},
      {"segment with NUL",
       {"sig-net", "v1", std::string("1\0", 2), "1"},
       opts(0, 8, 0),
       0,
       VntCoreError::Range},
      {"segment with DEL", {"sig-net", "v1", "\x7f", "1"}, opts(0, 8, 0), 0, VntCoreError::Range},
      {"segment with UTF-8",
       {"sig-net", "v1", "caf\xc3\xa9", "1"},
       opts(0, 8, 0),
       0,
       VntCoreError::Range},
      {"empty segment", {"sig-net", "v1", "", "1"}, opts(0, 8, 0), 0, std::nullopt},
      {"no segments", {}, opts(0, 8, 0), 0, std::nullopt},
      {"65,803-byte segment", {std::string(65803, 'a')}, opts(0, 8, 0), 0, std::nullopt},
      {"65,804-byte segment", {std::string(65804, 'a')}, opts(0, 8, 0), 0, VntCoreError::Length},
  };
  for (const Case& c : cases) {
    auto r = signet_build(c.uri, c.options, {}, std::vector<std::uint8_t>{1}, c.message_id);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), *c.error) << c.what;
    } else {
      EXPECT_TRUE(r.ok()) << c.what;
    }
  }
}

TEST(CoapWriteOption, NibblesExtensionsAndLimits) {
  struct Case {
    std::uint32_t number, previous;
    std::size_t length;
    const char* header;  // header and extension bytes
  };
  // The values sit on the edges of the encodings: 12 is the last to fit in a nibble, 13 to 268 use
  // one extension byte, 269 starts the two-byte form. In "de57fffe" the delta is 100 = 13 + 0x57
  // and the length 65803 = 269 + 0xFFFE. In "e0fef2" the delta is 65535 = 269 + 0xFEF2.
  const std::vector<Case> cases = {
      {12, 0, 12, "cc"},           {13, 0, 13, "dd0000"},   {268, 0, 268, "ddffff"},
      {269, 0, 269, "ee00000000"}, {11, 11, 0, "00"},       {2236, 2204, 32, "dd1313"},
      {100, 0, 65803, "de57fffe"}, {65535, 0, 0, "e0fef2"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(
        coap_write_option(out, c.number, c.previous, std::vector<std::uint8_t>(c.length, 0xAB))
            .ok());
    const std::vector<std::uint8_t> header = unhex(c.header);
    // Together with the header comparison this shows that nothing is added besides the header, its
    // extensions and the value.
    ASSERT_EQ(out.size(), header.size() + c.length);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(),
                                        out.begin() + static_cast<std::ptrdiff_t>(header.size())),
              header)
        << c.header;
  }
  // Starts with one byte in place so that a refusal which cleared or extended the buffer would be
  // noticed.
  std::vector<std::uint8_t> out = {0x42};
  auto below = coap_write_option(out, 10, 11, {});
  ASSERT_FALSE(below.ok());
  EXPECT_EQ(below.error(), VntCoreError::Range);
  auto too_long = coap_write_option(out, 11, 0, std::vector<std::uint8_t>(65804));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), VntCoreError::Length);
  auto far = coap_write_option(out, 65536, 0, {});
  ASSERT_FALSE(far.ok());
  EXPECT_EQ(far.error(), VntCoreError::Range);
  EXPECT_EQ(out, std::vector<std::uint8_t>{0x42});  // nothing appended on a refusal
}

TEST(SignetUriText, JoinsWithSlashes) {
  EXPECT_EQ(signet_uri_text(level_uri()), "/sig-net/v1/level/1");
  EXPECT_EQ(signet_uri_text({}), "/");
  // An empty list and one empty segment share the same text, so the text alone cannot tell them
  // apart.
  EXPECT_EQ(signet_uri_text({""}), "/");
  EXPECT_EQ(signet_uri_text({"a", ""}), "/a/");
}

TEST(SignetParse, ReadsBackWhatWasBuilt) {
  const std::vector<std::uint8_t> payload = {0x01, 0x01, 0x00, 0x02, 0x10, 0x20};
  for (std::uint32_t mode : {0x00u, 0x01u, 0xFFu}) {
    // Five segments: four is a minimum, and further ones must be kept in order.
    const std::vector<std::string> uri = {"sig-net", "v1", "level", "517", "extra"};
    const SignetSecurityOptions o = sample_options(mode);
    auto built = signet_build(uri, o, payload, bytes("k"), 0xABCD);
    ASSERT_TRUE(built.ok());
    const auto p = signet_parse(built.value());
    ASSERT_TRUE(p.has_value()) << mode;
    EXPECT_EQ(p->message_id, 0xABCDu);
    EXPECT_EQ(p->uri_segments, uri);
    EXPECT_EQ(p->options, o);
    // The key is passed in all three modes, but only mode 0x00 produces a tag.
    EXPECT_EQ(p->auth.size(), mode == 0 ? 32u : 0u);
    EXPECT_EQ(p->payload, payload);
  }
}

TEST(SignetParse, RefusedDatagrams) {
  // Checked first, so that a case derived from it fails because of its one change and not because
  // the base was already refused.
  const std::vector<std::uint8_t> good = raw_message(valid_options(), {7});
  ASSERT_TRUE(signet_parse(good).has_value());

  auto with_byte = [&](std::size_t i, std::uint8_t b) {
    std::vector<std::uint8_t> d = good;
    d[i] = b;
    return d;
  };
  // A valid message with one more, empty option numbered 65,536 after the tag.
  std::vector<std::uint8_t> huge_number = raw_message(valid_options());
  for (int b : {0xE0, 0xF6, 0x37})
    huge_number.push_back(static_cast<std::uint8_t>(b));  // delta 63,300 = 269 + 0xF637
  // 2236 + 269 + 0xF636 = 65535, the largest number allowed. It has no meaning here and is
  // skipped, which shows that huge_number is refused for its number alone.
  std::vector<std::uint8_t> largest_number = raw_message(valid_options());
  for (int b : {0xE0, 0xF6, 0x36}) largest_number.push_back(static_cast<std::uint8_t>(b));
  EXPECT_TRUE(signet_parse(largest_number).has_value());
  // 0xE0 announces two extension bytes for the delta, but only one follows.
  std::vector<std::uint8_t> cut_extension = {0x50, 0x02, 0, 0, 0xE0, 0x07};
  std::vector<std::uint8_t> runs_past_end = good;
  // The tag option still declares 32 bytes while 31 remain.
  runs_past_end.resize(good.size() - 3);  // drops the payload, its marker and the tag's last byte

  struct Case {
    const char* what;
    std::vector<std::uint8_t> datagram;
  };
  // Replacement header bytes keep their other fields valid: 0x10 and 0x90 change only the version
  // bits, and 0x59 only the token length. In the 6-byte datagram 0x54 calls for a 4-byte token, so
  // at least 8 bytes would be needed.
  const std::vector<Case> cases = {
      {"3 bytes", {0x50, 0x02, 0x00}},
      {"version 0", with_byte(0, 0x10)},
      {"version 2", with_byte(0, 0x90)},
      {"GET", with_byte(1, 0x01)},
      {"token length 9", with_byte(0, 0x59)},
      {"token length 4 in 6 bytes", {0x54, 0x02, 0, 0, 1, 2}},
      {"2-byte mode", raw_message(with_option(kOptSecurityMode, {0, 0}))},
      {"mode 0x02", raw_message(with_option(kOptSecurityMode, {0x02}))},
      {"7-byte sender", raw_message(with_option(kOptSenderId, std::vector<std::uint8_t>(7)))},
      {"3-byte mfg", raw_message(with_option(kOptMfgCode, {0, 0, 0}))},
      {"2-byte session", raw_message(with_option(kOptSessionId, {0, 0}))},
      {"3-byte sequence", raw_message(with_option(kOptSequence, {0, 0, 0}))},
      {"header 0xF1",
       [] {
         auto d = raw_message(valid_options());
         // The upper nibble is 15 but the byte is not 0xFF, so it must not be taken for the
         // payload marker.
         d.push_back(0xF1);
         d.push_back(0);
         return d;
       }()},
      {"length nibble 15",
       [] {
         auto d = raw_message(valid_options());
         // The same rule for the lower nibble, with a delta of 0.
         d.push_back(0x0F);
         return d;
       }()},
      {"value past the end", runs_past_end},
      {"missing extension byte", cut_extension},
      {"option number above 65,535", huge_number},
      {"no session", raw_message(without_option(kOptSessionId))},
      {"no mode", raw_message(without_option(kOptSecurityMode))},
      {"no sender", raw_message(without_option(kOptSenderId))},
      {"no sequence", raw_message(without_option(kOptSequence))},
      {"three segments", raw_message({{11, bytes("sig-net")},
                                      {11, bytes("v1")},
                                      {11, bytes("poll")},
                                      {2076, {0}},
                                      {2108, std::vector<std::uint8_t>(8)},
                                      {2172, {0, 0, 0, 0}},
                                      {2204, {0, 0, 0, 0}}})},
      {"Sig-Net", raw_message(with_option(kOptUriPath, bytes("Sig-Net")))},
      {"v2",
       [] {
         auto o = valid_options();
         o[1].value = bytes("v2");
         return raw_message(o);
       }()},
      {"invalid UTF-8 segment",
       [] {
         auto o = valid_options();
         // 0xC3 alone is enough for the refusal; 0x28 is "(", which a segment may hold.
         o[3].value = {0xC3, 0x28};
         return raw_message(o);
       }()},
      {"segment with /",
       [] {
         auto o = valid_options();
         o[3].value = bytes("1/2");
         return raw_message(o);
       }()},
      {"segment with space",
       [] {
         auto o = valid_options();
         o[3].value = bytes("1 2");
         return raw_message(o);
       }()},
      {"segment with NUL",
       [] {
         auto o = valid_options();
         o[3].value = {'1', 0};
         return raw_message(o);
       }()},
      {"UTF-8 segment",
       [] {
         auto o = valid_options();
         // This is well-formed UTF-8, yet its bytes above 0x7E are refused too.
         o[3].value = bytes("caf\xc3\xa9");
         return raw_message(o);
       }()},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(signet_parse(c.datagram).has_value()) << c.what;
  }
}

TEST(SignetParse, AcceptedVariants) {
  // Confirmable type and a token that is skipped.
  auto p = signet_parse(raw_message(valid_options(), {9}, false, 0x43, {0xAA, 0xBB, 0xCC}));
  // 0x43 holds version 1, type 0 and token length 3, so the options start at byte 7.
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->message_id, 0xBEEFu);
  EXPECT_EQ(p->payload, std::vector<std::uint8_t>{9});

  // Another option number is skipped.
  auto opts = valid_options();
  // Number 12 goes between the Uri-Path options (11) and the mode (2076), which keeps the list
  // ascending.
  opts.insert(opts.begin() + 4, RawOption{12, {1, 2, 3}});
  p = signet_parse(raw_message(opts));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->uri_segments.size(), 4u);

  // Absent manufacturer code and auth read as 0 and empty.
  opts = without_option(kOptMfgCode);
  // The tag is the last option in the list.
  opts.pop_back();
  p = signet_parse(raw_message(opts));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->options.mfg_code, 0u);
  EXPECT_TRUE(p->auth.empty());

  // The last of repeated options wins; every Uri-Path adds a segment.
  opts = valid_options();
  // Placed right behind the existing sequence option at index 8, which is then set to 1. Both
  // edits come before the Uri-Path inserts below, as those shift the later indexes.
  opts.insert(opts.begin() + 9, RawOption{kOptSequence, {0, 0, 0, 2}});
  opts[8].value = {0, 0, 0, 1};
  opts.insert(opts.begin() + 4, RawOption{kOptUriPath, bytes("")});
  opts.insert(opts.begin() + 5, RawOption{kOptUriPath, bytes("z")});
  p = signet_parse(raw_message(opts));
  ASSERT_TRUE(p.has_value());
  // The second value, 2, replaces the 1 read before it.
  EXPECT_EQ(p->options.sequence, 2u);
  EXPECT_EQ(p->uri_segments, (std::vector<std::string>{"sig-net", "v1", "level", "1", "", "z"}));

  // A marker as the last byte gives an empty payload; so does no marker.
  p = signet_parse(raw_message(valid_options(), {}, true));
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->payload.empty());
  // A filler tag is handed over as it stands, because signet_parse does not verify it.
  EXPECT_EQ(p->auth, std::vector<std::uint8_t>(32, 0xA5));
}

}  // namespace
}  // namespace vntcore::signet
