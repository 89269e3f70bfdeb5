/*
 * Pins the payload functions to exact bytes and exact answers, mostly through tables of inputs
 * with their expected results. Payloads are written as hex and converted by the shared test
 * helpers, and one test feeds a built level payload back through the decoder. Several cases break
 * two rules at once, which fixes the order of the checks as well as the checks themselves.
 */
#include <gtest/gtest.h>

#include "signet/signet.hpp"
#include "signet/testing/signet_testing.hpp"

namespace vntcore::signet {
namespace {

using namespace vntcore::signet::testing;
using Issue = SignetPassphraseIssue;

TEST(SignetTlvDecode, WholePayloads) {
  auto r = signet_tlv_decode({});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());

  r = signet_tlv_decode(unhex("00010000"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<SignetTlv>{{1, {}}}));

  // Two records back to back: type 0x0101 (257) with length 2 and AA BB, then type 0x0102 (258)
  // with length 1 and 05.
  r = signet_tlv_decode(unhex("01010002AABB0102000105"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<SignetTlv>{{257, {0xAA, 0xBB}}, {258, {0x05}}}));

  // Largest type and length.
  std::vector<std::uint8_t> big = {0xFF, 0xFF, 0xFF, 0xFF};
  // The four header bytes are already in the vector, so resizing appends exactly 65,535 value
  // bytes.
  big.resize(4 + 65535, 0x11);
  r = signet_tlv_decode(big);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].tid, 65535u);
  EXPECT_EQ((*r)[0].value.size(), 65535u);
}

TEST(SignetTlvDecode, TruncatedPayloadsAreAbsent) {
  // In turn: a three-byte header, a length of 5 with four bytes left, a whole record followed by
  // two stray bytes, a lone byte, and a whole record followed by three bytes of a header. The
  // split literals join into one string and mark where the first record ends.
  for (const char* h : {"010100", "0101000511223344",
                        "0101000111"
                        "2233",
                        "00",
                        "0101000111"
                        "000100"}) {
    EXPECT_FALSE(signet_tlv_decode(unhex(h)).has_value()) << h;
  }
}

TEST(SignetLevelPayload, LayoutAndRefusals) {
  auto r = signet_level_payload(std::vector<std::uint8_t>(512, 9), std::nullopt);
  ASSERT_TRUE(r.ok());
  // 512 slots plus one 4-byte header; the length 512 appears in that header as 0200.
  ASSERT_EQ(r.value().size(), 516u);
  EXPECT_EQ(hex({r.value().begin(), r.value().begin() + 4}), "01010200");

  r = signet_level_payload(std::vector<std::uint8_t>{0x7F}, 100u);
  ASSERT_TRUE(r.ok());
  // The priority record is 0102 0001 64, with 100 as 0x64, and the level record 0101 0001 7f
  // follows it.
  EXPECT_EQ(hex(r.value()), "0102000164010100017f");

  r = signet_level_payload(std::vector<std::uint8_t>{0x7F}, 0u);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(hex(r.value()), "0102000100010100017f");
  r = signet_level_payload(std::vector<std::uint8_t>{0x7F}, 255u);
  ASSERT_TRUE(r.ok());
  // Index 4 is the first byte after the priority record's header. 255 is the highest priority
  // accepted; 256 is refused below.
  EXPECT_EQ(r.value()[4], 0xFF);

  // The result reads back as the priority then the levels.
  auto tlvs = signet_tlv_decode(r.value());
  ASSERT_TRUE(tlvs.has_value());
  EXPECT_EQ(*tlvs, (std::vector<SignetTlv>{{kTidPriority, {0xFF}}, {kTidLevel, {0x7F}}}));

  struct Case {
    std::size_t slots;
    std::optional<std::uint32_t> priority;
    VntCoreError error;
  };
  // The cases pairing a bad slot count with priority 300 must answer Length, which shows that the
  // count is checked first.
  for (const Case& c :
       {Case{0, std::nullopt, VntCoreError::Length}, Case{513, std::nullopt, VntCoreError::Length},
        Case{0, 300u, VntCoreError::Length}, Case{513, 300u, VntCoreError::Length},
        Case{1, 256u, VntCoreError::Range}}) {
    auto e = signet_level_payload(std::vector<std::uint8_t>(c.slots), c.priority);
    ASSERT_FALSE(e.ok()) << c.slots;
    EXPECT_EQ(e.error(), c.error) << c.slots;
  }
}

TEST(SignetMulticastGroup, FoldsUniversesOntoGroups) {
  // 1, 110 and 219 lie 109 apart and share a group. Values below 1 are clamped to 1 and those
  // above 63999 to 63999, whose group is 16, so both integer extremes have a defined answer.
  const std::vector<std::pair<std::int32_t, const char*>> cases = {
      {1, "239.254.0.1"},      {110, "239.254.0.1"},        {219, "239.254.0.1"},
      {0, "239.254.0.1"},      {-5, "239.254.0.1"},         {INT32_MIN, "239.254.0.1"},
      {2, "239.254.0.2"},      {111, "239.254.0.2"},        {109, "239.254.0.109"},
      {218, "239.254.0.109"},  {63999, "239.254.0.16"},     {64000, "239.254.0.16"},
      {70000, "239.254.0.16"}, {INT32_MAX, "239.254.0.16"},
  };
  for (const auto& [u, group] : cases) EXPECT_EQ(signet_multicast_group(u), group) << u;
}

TEST(SignetIsValidScope, UnreservedBytesOnly) {
  for (const std::string& s :
       {std::string("a"), std::string(32, 'Z'), std::string("Stage-1.left_~")}) {
    EXPECT_TRUE(signet_is_valid_scope(s)) << s;
  }
  // The explicit length 3 keeps the NUL byte inside the string; without it the literal would end
  // after "a" and be a valid scope.
  for (const std::string& s :
       {std::string(), std::string(33, 'a'), std::string("a b"), std::string("a/b"),
        std::string("caf\xc3\xa9"), std::string("a\0b", 3), std::string("a%20")}) {
    EXPECT_FALSE(signet_is_valid_scope(s)) << s;
  }
}

TEST(SignetPassphraseIssue, RulesInOrder) {
  const std::string e_acute = "\xc3\xa9";
  std::string accented;
  // Alternating two characters gives the bytes C3 A0 C3 A9 and so on, with no triple and no
  // sequential run, so the case gets as far as the class rule and has no class at all.
  for (int i = 0; i < 10; ++i) accented += (i % 2 ? "\xc3\xa9" : "\xc3\xa0");
  struct Case {
    std::string passphrase;
    std::optional<Issue> issue;
  };
  // Inputs that break several rules expect the issue checked first: length, then triples, then
  // runs, then classes. In "Qx7!abdcLm" the steps +1, +2, -1 never build a run longer than two.
  const std::vector<Case> cases = {
      {"aaa1B!", Issue::TooShort},                      // 6 bytes, also a triple
      {"Ab1!xyzQr", Issue::TooShort},                   // 9 bytes
      {"Ab1!xQr7pZ", std::nullopt},                     // 10 bytes: fine
      {"Ab1!" + std::string(61, 'k'), Issue::TooLong},  // 65 bytes
      {"Qx7!zzz9Lm", Issue::ConsecutiveIdentical},
      {"Qx7!zzzabcd", Issue::ConsecutiveIdentical},  // triple beats the run
      {"Qx7!abcdLm", Issue::ConsecutiveSequential},
      {"Qx7!4567Lm", Issue::ConsecutiveSequential},
      {"Qx7!dcbaLm", Issue::ConsecutiveSequential},
      {"Qx7!9876Lm", Issue::ConsecutiveSequential},
      {"Qx7!abcLmn", std::nullopt},  // runs of three are fine
      {"Qx7!abdcLm", std::nullopt},
      {"qx7mz2kw9p", Issue::InsufficientClasses},            // lower case and digits
      {"qx7mz2kw9p!", std::nullopt},                         // plus a special character
      {"qx7mz2kw9p ", Issue::InsufficientClasses},           // a space is no class
      {"qx7mz2kw9p~", Issue::InsufficientClasses},           // nor a tilde
      {"qx7mz2kw9p" + e_acute, Issue::InsufficientClasses},  // nor a non-ASCII letter
      {"qx7mz2kw9p\"", Issue::InsufficientClasses},
      {"qx7mz2kw9p/", std::nullopt},
      {accented, Issue::InsufficientClasses},  // 20 bytes pass the length rule
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signet_passphrase_issue(c.passphrase), c.issue) << c.passphrase;
  }
  // 10 + 54 = 64 bytes is still an accepted length, so the answer comes from the repeated k and
  // not from TooLong.
  EXPECT_EQ(signet_passphrase_issue("Ab1!xQr7pZ" + std::string(54, 'k')),
            Issue::ConsecutiveIdentical);  // 64 bytes
}

TEST(SignetPassphraseIssue, FaultAnswerIsAnIssue) {
  EXPECT_EQ(signet_passphrase_fault_answer(), Issue::TooShort);
}

}  // namespace
}  // namespace vntcore::signet
