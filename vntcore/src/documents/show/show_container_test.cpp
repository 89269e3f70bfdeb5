/*
 * Pins the show container format from both ends: the exact bytes the encoder writes and the header
 * lines the decoder accepts or refuses. Fixed expectations come first, then a round trip over
 * several revisions and content lengths, then a table of hand-written headers, and last the limit
 * on how far the header may reach. Decoded content points into the encoded input, so a test that
 * reads those bytes keeps the input in a named variable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cctype>
#include <limits>
#include <string>

#include "show/show.hpp"

namespace vntcore::show {
namespace {

// SHA-256 of zero bytes, in lower case because the decoder compares the digest as text.
constexpr std::string_view kEmptySha =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kAbcSha =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Borrows the string's bytes, so the string must outlive every use of the view and of content
// decoded from it.
ByteView view(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(ShowContainer, WrapsEmptyContentExactly) {
  EXPECT_EQ(text(show_container_encode({}, 0)), "VNTPROJ3 0 0 " + std::string(kEmptySha) + "\n");
  const Bytes wrapped = show_container_encode(view("abc"), 42);
  EXPECT_EQ(text(wrapped), "VNTPROJ3 42 3 " + std::string(kAbcSha) + "\nabc");
  // The encoded bytes are a temporary that ends with this statement; afterwards only the revision
  // and the content's size may be read.
  auto empty = show_container_decode(show_container_encode({}, 0));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().revision, 0u);
  EXPECT_TRUE(empty.value().content.empty());
}

TEST(ShowContainer, WrapThenUnwrapIsTheIdentity) {
  std::string content;
  // 37 is odd, so any 256 consecutive values of i give every byte value once. Index 194 gives a
  // line feed (194 * 37 = 7178, low byte 10), which shows that only the first line feed ends the
  // header.
  for (int i = 0; i < 600; ++i) content += static_cast<char>((i * 37) & 0xFF);
  for (std::uint64_t revision : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 40,
                                 std::numeric_limits<std::uint64_t>::max()}) {
    for (std::size_t len : {0u, 1u, 255u, 256u, 600u}) {
      const std::string c = content.substr(0, len);
      const Bytes wrapped = show_container_encode(view(c), revision);
      auto r = show_container_decode(wrapped);
      ASSERT_TRUE(r.ok()) << revision << " " << len;
      EXPECT_EQ(r.value().revision, revision);
      EXPECT_EQ(std::string(r.value().content.begin(), r.value().content.end()), c);
      // The content is a view into the input, not a copy.
      if (len > 0) {
        // Compares end pointers: the content must stop at the last byte of the input.
        EXPECT_EQ(r.value().content.data() + len, wrapped.data() + wrapped.size());
      }
    }
  }
}

enum class Want { Ok, Damaged, Newer };

TEST(ShowContainer, HeaderCases) {
  const std::string sha(kAbcSha);
  // The right digest in the wrong case: it has 64 characters and fails only at the final text
  // comparison.
  const std::string upper = [&] {
    std::string u = sha;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }();
  struct Case {
    std::string input;
    Want want;
    // Checked for Ok rows only; the other rows carry 0.
    std::uint64_t revision;
  };
  // Well formed but wrong, so the header checks pass and the content's digest decides.
  const std::string bad_sha(64, '0');
  // The magic is judged before the number of pieces, so "VNTPROJ04 garbage" is newer although it
  // has two pieces. "VNTPROJ03" reads as generation 3 but is not the exact magic, hence damaged,
  // and 4294967296 no longer fits 32 bits. Only spaces separate pieces: a carriage return sticks
  // to the digest and makes it 65 bytes long.
  const Case cases[] = {
      {"VNTPROJ3 7 3 " + sha + "\nabc", Want::Ok, 7},
      {"VNTPROJ3 007 3 " + sha + "\nabc", Want::Ok, 7},
      {"VNTPROJ3 18446744073709551615 3 " + sha + "\nabc", Want::Ok, 18446744073709551615u},
      {"VNTPROJ3  7   3  " + sha + "\nabc", Want::Ok, 7},
      {"   VNTPROJ3 7 3 " + sha + "   \nabc", Want::Ok, 7},
      {"VNTPROJ3 7 003 " + sha + "\nabc", Want::Ok, 7},
      {"VNTPROJ3 7 -0 " + std::string(kEmptySha) + "\n", Want::Ok, 7},
      // Newer generations, whatever follows.
      {"VNTPROJ4 7 3 " + sha + "\nabc", Want::Newer, 0},
      {"VNTPROJ04 garbage\n", Want::Newer, 0},
      {"VNTPROJ+4\n", Want::Newer, 0},
      {"VNTPROJ12 1 2 3 4 5\nxyz", Want::Newer, 0},
      {"VNTPROJ4294967295\n", Want::Newer, 0},
      // Damaged.
      {"VNTPROJ 7 3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ03 7 3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ+3 7 3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ2 7 3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJx 7 3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ-4 7 3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ+\n", Want::Damaged, 0},
      {"VNTPROJ12345678901\n", Want::Damaged, 0},
      {"VNTPROJ4294967296\n", Want::Damaged, 0},
      {"VNTPROX3 7 3 " + sha + "\nabc", Want::Damaged, 0},
      {"\nabc", Want::Damaged, 0},
      {"    \nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 3 " + sha + "\r\nabc", Want::Damaged, 0},
      {"VNTPROJ3\t7 3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 3 " + sha + " extra\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 +7 3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 -7 3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 18446744073709551616 3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 +3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 -3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 - " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 9223372036854775808 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 2 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 4 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 3 " + sha + "\nabcd", Want::Damaged, 0},
      {"VNTPROJ3 7 3 " + upper + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 3 " + bad_sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 3 " + sha.substr(1) + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 3 " + sha + "\xff\nabc", Want::Damaged, 0},
      {"VNTPROJ3 \xC3\xA9 3 " + sha + "\nabc", Want::Damaged, 0},
      {"VNTPROJ3 7 3 " + sha, Want::Damaged, 0},
      {"", Want::Damaged, 0},
  };
  for (const Case& c : cases) {
    auto r = show_container_decode(view(c.input));
    switch (c.want) {
      case Want::Ok:
        // Stops the whole table at the first wrong verdict, before value() is called on an error;
        // the printed input names the row.
        ASSERT_TRUE(r.ok()) << c.input;
        EXPECT_EQ(r.value().revision, c.revision) << c.input;
        break;
      case Want::Damaged:
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.error(), VntCoreError::ShowContainer) << c.input;
        break;
      case Want::Newer:
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.error(), VntCoreError::ShowContainerVersion) << c.input;
        break;
    }
  }
}

TEST(ShowContainer, HeaderLineFeedMustStandWithinTheFirst256Bytes) {
  // Padding spaces before the line feed are accepted; the line feed may be
  // byte index 255 at the latest.
  const std::string core = "VNTPROJ3 7 3 " + std::string(kAbcSha);
  // core is 77 bytes long, so 178 spaces put the line feed at index 255.
  const std::string at255 = core + std::string(255 - core.size(), ' ') + "\nabc";
  ASSERT_EQ(at255.find('\n'), 255u);
  EXPECT_TRUE(show_container_decode(view(at255)).ok());
  const std::string at256 = core + std::string(256 - core.size(), ' ') + "\nabc";
  ASSERT_EQ(at256.find('\n'), 256u);
  auto r = show_container_decode(view(at256));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), VntCoreError::ShowContainer);
  // A newer generation past the window is not recognised either.
  auto newer = show_container_decode(view("VNTPROJ4" + std::string(300, ' ') + "\n"));
  // The line feed is at index 308, and its search fails before the magic is looked at.
  ASSERT_FALSE(newer.ok());
  EXPECT_EQ(newer.error(), VntCoreError::ShowContainer);
}

}  // namespace
}  // namespace vntcore::show
