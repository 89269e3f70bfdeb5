/*
 * Pins the byte-level contract of the binding codec: which inputs lift_value accepts, the exact
 * text of its refusals, the bytes lower_value and core_error_lower write, and what run_export
 * reports when its body throws. Refused inputs go through refusal(), which turns the outcome into
 * a string, so acceptance and a wrong text both show up as a plain mismatch. A ByteBuffer returned
 * to a test is owned by it: its content is copied or checked first and buffer_release comes last.
 * The tests share no state and can run in any order.
 */
#include "binding/codec.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "binding/call.hpp"

namespace vntcore::binding {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lifts a T from the bytes and returns the text of the ReadError, or the marker if none was
// thrown. Other exception types pass through and fail the test instead of counting as a refusal.
template <class T>
std::string refusal(const Bytes& b) {
  try {
    (void)lift_value<T>(b);
  } catch (const ReadError& e) {
    return e.text;
  }
  return "<accepted>";
}

// The index counts the valid bytes before the fault, the length the bytes of the broken sequence
// that were still well formed: in 'x' E2 82 'y' the 'y' breaks off a three-byte character, so 2
// bytes from index 1. A sequence cut off by the end of the input is reported as incomplete,
// without a length.
TEST(Utf8, RefusalTextsFollowTheHostDecoder) {
  struct Case {
    Bytes bytes;
    const char* text;  // nullptr: valid
  };
  // C0 80 and E0 80 80 are overlong forms and F4 90 80 80 lies above U+10FFFF; their first two
  // bytes already rule them out, so just one byte is counted.
  const Case cases[] = {
      {{'a', 0xC3, 0xA9}, nullptr},
      {{0xF0, 0x9F, 0x98, 0x80}, nullptr},
      {{'a', 0x80}, "invalid utf-8 sequence of 1 bytes from index 1"},
      {{0xC0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xE0, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xED, 0xA0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {{'x', 0xE2, 0x82, 'y'}, "invalid utf-8 sequence of 2 bytes from index 1"},
      {{0xF0, 0x9F, 0x98, 'z'}, "invalid utf-8 sequence of 3 bytes from index 0"},
      {{0xF4, 0x90, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{'a', 'b', 0xE2, 0x82}, "incomplete utf-8 byte sequence from index 2"},
      {{0xF0}, "incomplete utf-8 byte sequence from index 0"},
  };
  for (const Case& c : cases) {
    auto err = utf8_error(c.bytes);
    if (c.text == nullptr) {
      // The streamed dereference runs only when the expectation fails, which is when err holds a
      // value.
      EXPECT_FALSE(err.has_value()) << *err;
    } else {
      // ASSERT stops the test here, since the next line dereferences err.
      ASSERT_TRUE(err.has_value()) << c.text;
      EXPECT_EQ(*err, c.text);
    }
  }
}

TEST(Reader, RefusalTable) {
  EXPECT_EQ(refusal<std::uint32_t>({0, 0, 0}), "not enough bytes remaining in buffer (3 < 4)");
  // A value has to use up the whole input, so one byte after a complete number is an error.
  EXPECT_EQ(refusal<std::uint32_t>({0, 0, 0, 0, 9}),
            "junk data left in buffer after lifting (count: 1)");
  EXPECT_EQ(refusal<bool>({2}), "unexpected byte for Boolean");
  EXPECT_EQ(refusal<std::optional<std::uint32_t>>({2}), "unexpected tag byte for Option");
  // The length prefix is a signed big-endian 32-bit number: FF FF FF FF is -1 and fails as a
  // conversion, not as missing bytes.
  EXPECT_EQ(refusal<std::string>({0xFF, 0xFF, 0xFF, 0xFF}),
            "out of range integral type conversion attempted");
  // The index counts from the start of the text, after the four length bytes.
  EXPECT_EQ(refusal<std::string>({0, 0, 0, 2, 'a', 0xFF}),
            "invalid utf-8 sequence of 1 bytes from index 1");
  EXPECT_EQ(refusal<std::string>({0, 0, 0, 5, 'a'}),
            "not enough bytes remaining in buffer (1 < 5)");
  // An absurd count is refused from the remaining bytes, without reserving for it.
  Bytes huge = {0x77, 0x35, 0x94, 0x00, 0, 0, 0, 1, 0, 0, 0, 2};  // 2,000,000,000 elements
  // The eight bytes left hold one whole element, so the refusal comes at the second, with 0 of 8
  // bytes.
  EXPECT_EQ(refusal<std::vector<std::uint64_t>>(huge),
            "not enough bytes remaining in buffer (0 < 8)");
  // A byte list is measured as one block, so the full count is compared with the eight bytes left.
  EXPECT_EQ(refusal<std::vector<std::uint8_t>>(huge),
            "not enough bytes remaining in buffer (8 < 2000000000)");
}

// Lists of numbers are read as one block when they fit; a truncated one is
// refused at the element that does not fit, and bytes after a whole list are
// left over as with any other value.
TEST(Reader, NumberListsOfEveryWidth) {
  const auto round_trip = [](auto list) {
    using List = decltype(list);
    ByteBuffer b = lower_value(list);
    const Bytes encoded(b.data, b.data + b.len);
    buffer_release(b);
    EXPECT_EQ(lift_value<List>(encoded), list);
  };
  round_trip(std::vector<std::uint16_t>{0, 1, 0x1234, 0xFFFF});
  round_trip(std::vector<std::uint32_t>{0, 0x01020304, 0xFFFFFFFF});
  round_trip(std::vector<std::uint64_t>{0x0102030405060708ull, ~0ull});
  // The last entry is the smallest int32, written as a subtraction because the literal 0x80000000
  // is unsigned and would not fit the braces.
  round_trip(std::vector<std::int32_t>{-1, 0, 0x7FFFFFFF, -0x7FFFFFFF - 1});
  round_trip(std::vector<std::int64_t>{-5, 1ll << 40});
  round_trip(std::vector<float>{1.5f, -0.0f, 3.0e38f});
  round_trip(std::vector<double>{1.0 / 3.0, -2.5e300});
  round_trip(std::vector<std::uint32_t>{});
  // Fixed bytes pin the big-endian order, which a round trip alone would not notice if both
  // directions were swapped.
  EXPECT_EQ(lift_value<std::vector<std::uint32_t>>(Bytes{0, 0, 0, 2, 1, 2, 3, 4, 0xA, 0xB, 0xC, 0xD}),
            (std::vector<std::uint32_t>{0x01020304, 0x0A0B0C0D}));
  EXPECT_EQ(lift_value<std::vector<std::uint16_t>>(Bytes{0, 0, 0, 1, 0xBE, 0xEF}),
            (std::vector<std::uint16_t>{0xBEEF}));
  // Nine content bytes hold two whole elements, and the third finds one byte of its four.
  EXPECT_EQ(refusal<std::vector<std::uint32_t>>({0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
            "not enough bytes remaining in buffer (1 < 4)");
  EXPECT_EQ(refusal<std::vector<std::uint16_t>>({0, 0, 0, 2, 1, 2, 3}),
            "not enough bytes remaining in buffer (1 < 2)");
  EXPECT_EQ(refusal<std::vector<std::uint32_t>>({0, 0, 0, 1, 1, 2, 3, 4, 5}),
            "junk data left in buffer after lifting (count: 1)");
  EXPECT_EQ(refusal<std::vector<std::int32_t>>({0x80, 0, 0, 0}),
            "out of range integral type conversion attempted");
}

TEST(Writer, EncodingsOfEmptyAndNestedValues) {
  auto encode = [](auto v) {
    ByteBuffer b = lower_value(v);
    Bytes out(b.data, b.data + b.len);
    buffer_release(b);
    return out;
  };
  EXPECT_EQ(encode(std::vector<std::uint8_t>{}), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(encode(std::optional<std::uint32_t>{}), (Bytes{0}));
  // The length counts UTF-8 bytes, not characters: one letter, two bytes.
  EXPECT_EQ(encode(std::optional<std::string>("é")), (Bytes{1, 0, 0, 0, 2, 0xC3, 0xA9}));
  // A pair adds no header: after the list count come the string's length and byte, then the bits
  // of 1.0f, 3F800000.
  EXPECT_EQ(encode(std::vector<std::pair<std::string, float>>{{"a", 1.0f}}),
            (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 'a', 0x3F, 0x80, 0, 0}));
  using Nested = std::vector<std::optional<std::int64_t>>;
  Nested n{std::nullopt, -2};
  EXPECT_EQ(lift_value<Nested>(encode(n)), n);
}

TEST(CoreErrorLower, NumberThenLengthPrefixedMessage) {
  ByteBuffer u = core_error_lower(VntCoreError::Universe);
  // 4 bytes of error number, 4 of message length and 18 of text. ASSERT protects the reads below
  // from a shorter buffer.
  ASSERT_EQ(u.len, 26u);
  EXPECT_EQ(Bytes(u.data, u.data + 8), (Bytes{0, 0, 0, 1, 0, 0, 0, 0x12}));
  EXPECT_EQ(std::memcmp(u.data + 8, "univers hors plage", 18), 0);
  buffer_release(u);
  ByteBuffer p = core_error_lower(VntCoreError::Panic);
  EXPECT_EQ(p.len, 33u);
  EXPECT_EQ(p.data[3], 13);
  buffer_release(p);
  ByteBuffer w = core_error_lower(VntCoreError::ShowNewerWriter);
  // Byte 7 is the low byte of the message length, here 46.
  EXPECT_EQ(w.data[7], 0x2E);
  buffer_release(w);
}

// A fault outside the guard answers status 2 with the engine's own text, and
// "Unknown panic!" for what the engine did not raise itself.
TEST(RunExport, UnexpectedFailureTexts) {
  // Runs raise inside run_export and returns the reported text. The body would return 1, so the 0
  // checked below shows that the fault replaced the result.
  const auto text_of = [](auto raise) {
    CallStatus st{0, ByteBuffer{}};
    const int r = run_export<int>(&st, [&]() -> int {
      raise();
      return 1;
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(st.code, VNTCORE_CALL_UNEXPECTED);
    // The text fills error_buf without a length prefix, unlike the message in core_error_lower, so
    // len is the text length.
    std::string text(reinterpret_cast<const char*>(st.error_buf.data),
                     static_cast<std::size_t>(st.error_buf.len));
    buffer_release(st.error_buf);
    return text;
  };
  EXPECT_EQ(text_of([] { fault("internal text"); }), "internal text");
  EXPECT_EQ(text_of([] { throw BridgeFault("null ForeignBytes had non-zero length"); }),
            "null ForeignBytes had non-zero length");
  EXPECT_EQ(text_of([] { refuse_arg("n", "unexpected byte for Boolean"); }),
            "Failed to convert arg 'n':\nunexpected byte for Boolean");
  // Neither the what() text of a standard exception nor a thrown int reaches the host.
  EXPECT_EQ(text_of([] { throw std::bad_alloc(); }), "Unknown panic!");
  EXPECT_EQ(text_of([] { (void)std::vector<int>{}.at(1); }), "Unknown panic!");
  EXPECT_EQ(text_of([] { throw 5; }), "Unknown panic!");
}

}  // namespace
}  // namespace vntcore::binding
