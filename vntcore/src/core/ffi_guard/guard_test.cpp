#include "ffi_guard/guard.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes/bytes.hpp"
#include "ffi_guard/fault.hpp"

namespace vntcore::ffi_guard {
namespace {

TEST(FaultMessage, CutAtCharacterBoundaryWithin240Bytes) {
  struct Case {
    std::string text;
    std::size_t expected;
  };
  // Context "x" plus " : " is 4 bytes.
  const std::vector<Case> cases = {
      {std::string(236, 'a'), 240},                   // exactly 240: whole
      {std::string(237, 'a'), 240},                   // 241 ASCII: cut to 240
      {std::string(235, 'a') + "\xC3\xA9", 239},      // é at bytes 240-241
      {std::string(234, 'a') + "\xE2\x82\xAC", 238},  // € at bytes 239-241
      {std::string(233, 'a') + "\xE2\x82\xAC", 240},  // € ends at byte 240
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_fault_message("x", c.text).size(), c.expected) << c.text.size();
  }
}

TEST(Guard, FaultIsCountedRecordedAndAnswered) {
  const std::uint64_t before = fault_count();
  Result<int> r = guard("artnet_dmx", []() -> Result<int> { fault("abc"); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), VntCoreError::Panic);
  EXPECT_EQ(fault_count(), before + 1);
  EXPECT_EQ(last_fault_message(), std::optional<std::string>("artnet_dmx : abc"));

  // A fault carrying no text leaves the message ending with the blank.
  std::vector<int> empty = guard("sacn_multicast_group", []() -> std::vector<int> { throw 42; });
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(last_fault_message(), std::optional<std::string>("sacn_multicast_group : "));

  EXPECT_FALSE(guard("b", []() -> bool { fault("x"); }));
  EXPECT_EQ(guard("o", []() -> std::optional<int> { fault("x"); }), std::nullopt);
  EXPECT_EQ(guard_or("f", 5, []() -> int { fault("x"); }), 5);
  EXPECT_EQ(fault_count(), before + 5);
}

// Only the engine's own faults carry a text into the record; what the
// standard library throws records the empty text, whatever its what() says.
TEST(Guard, OnlyEngineFaultsCarryText) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"fixed", [] { fault("fixed text"); }, "c : fixed text"},
      {"formatted", [] { fault("index " + std::to_string(7)); }, "c : index 7"},
      {"check", [] { VNT_CHECK(1 + 1 == 3, "sum"); }, "c : sum"},
      {"bridge", [] { throw BridgeFault("bridge text"); }, "c : bridge text"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, "c : "},
      {"range", [] { (void)std::vector<int>{}.at(3); }, "c : "},
      {"logic", [] { throw std::logic_error("library text"); }, "c : "},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = fault_count();
    EXPECT_EQ(guard_or("c", -1,
                       [&] {
                         c.raise();
                         return 0;
                       }),
              -1)
        << c.name;
    EXPECT_EQ(fault_count(), before + 1) << c.name;
    EXPECT_EQ(last_fault_message(), std::optional<std::string>(c.message)) << c.name;
  }
}

// A declared fault answer is built only after a fault, from what the body
// was given; one that faults itself is recorded too and gives the answer of
// the result's kind.
TEST(Guard, DeclaredAnswerIsBuiltAfterTheFault) {
  const std::uint64_t before = fault_count();
  int built = 0;
  const auto answer = [&] {
    ++built;
    return std::vector<int>{7, 7};
  };
  EXPECT_EQ(guard_with("ok", [] { return std::vector<int>{1}; }, answer), std::vector<int>{1});
  EXPECT_EQ(built, 0);
  EXPECT_EQ(guard_with("w", []() -> std::vector<int> { fault("body"); }, answer),
            (std::vector<int>{7, 7}));
  EXPECT_EQ(built, 1);
  EXPECT_EQ(fault_count(), before + 1);
  EXPECT_EQ(last_fault_message(), std::optional<std::string>("w : body"));

  EXPECT_EQ(guard_with("w", []() -> std::optional<int> { fault("body"); },
                       []() -> std::optional<int> { fault("answer"); }),
            std::nullopt);
  EXPECT_EQ(fault_count(), before + 3);
  EXPECT_EQ(last_fault_message(), std::optional<std::string>("w : answer"));
}

TEST(Guard, BodyResultPassesUnchanged) {
  const std::uint64_t before = fault_count();
  EXPECT_EQ(guard("ok", []() -> Result<int> { return VntCoreError::Range; }).error(),
            VntCoreError::Range);
  EXPECT_EQ(guard("ok", [] { return 3; }), 3);
  EXPECT_EQ(fault_count(), before);
}

}  // namespace
}  // namespace vntcore::ffi_guard
