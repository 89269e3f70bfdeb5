/*
 * Checks the digest functions against fixed answers, against each other and by counting
 * compressions. The EveryImplementation tests run once for each entry of implementations(), at the
 * vector level their fixture sets for the length of the test. The counting tests instead put
 * counting_blocks into the shared kernel table and read g_blocks_compressed, which they set to
 * zero before each call they measure. Both switches are undone by destructors, so a test that
 * stops early still leaves the next one the earlier setting.
 */
#include "digest/digest.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "digest/sha256_block.hpp"

namespace vntcore::digest {
namespace {

using detail::Sha256BlockFn;
using platform::VectorLevel;

// The length comes from the string_view, so a literal ends at its first NUL: "other\x01" gives six
// bytes, without the terminator.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> repeat(std::uint8_t b, std::size_t n) {
  // Parentheses select the count-and-value constructor; with braces the two arguments would be
  // taken as a list of two elements.
  return std::vector<std::uint8_t>(n, b);
}

// Takes two digits at a time, so "0b0c" gives the bytes 11 and 12. A leftover single digit at the
// end is dropped, and std::stoi throws if a pair does not start with a hex digit.
std::vector<std::uint8_t> unhex(std::string_view h) {
  std::vector<std::uint8_t> out;
  // Written as i + 1 < size because size - 1 would wrap around for an empty string.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Digits are lower case, high half first (0xb0 gives "b0"), because the results are compared as
// text with the lower-case literals below.
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& a) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : a) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

// Bytes (7i + 3) mod 256: a message that is not one repeated byte.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // The cast keeps the low eight bits: i = 36 gives 255 and i = 37 gives 262 - 256 = 6. As 7 is
  // odd, values repeat only after 256 bytes, so neighbouring 64-byte blocks differ and mixing them
  // up changes the digest.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return v;
}

// Puts a compression function in place of the chosen one for the life of
// the object.
class UseBlockFunction {
 public:
  // The table is handed a pointer to this object's own kernels_, so the object must outlive every
  // digest call made through it. Nested objects have to end in reverse order, since each puts back
  // the pointer it found.
  explicit UseBlockFunction(Sha256BlockFn fn)
      : kernels_{fn}, previous_(detail::sha256_table().exchange_substitute(&kernels_)) {}
  ~UseBlockFunction() { detail::sha256_table().exchange_substitute(previous_); }
  // A copy would put previous_ back a second time, and the table would still point into the first
  // object.
  UseBlockFunction(const UseBlockFunction&) = delete;
  UseBlockFunction& operator=(const UseBlockFunction&) = delete;

 private:
  // Must stay declared before previous_: members are initialised in declaration order, and
  // previous_'s initialiser already gives the address of kernels_ to the table.
  detail::Sha256Kernels kernels_;
  const detail::Sha256Kernels* previous_;
};

// Runs at one vector level for the life of the object.
class UseLevel {
 public:
  // Holds the level that was in force before, so objects nested in scopes unwind to the right one.
  explicit UseLevel(VectorLevel level) : previous_(platform::exchange_vector_level(level)) {}
  ~UseLevel() { platform::exchange_vector_level(previous_); }
  UseLevel(const UseLevel&) = delete;
  UseLevel& operator=(const UseLevel&) = delete;

 private:
  VectorLevel previous_;
};

// A compression function that counts the blocks it compresses.
std::size_t g_blocks_compressed = 0;
// Sha256BlockFn is a plain function pointer with no room for a context, hence the global counter.
// The real work goes to the portable version, so digests stay correct while they are counted.
void counting_blocks(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) noexcept {
  g_blocks_compressed += blocks;
  detail::sha256_blocks_portable(state, data, blocks);
}

// The portable level, and the SSE2 level when it takes the SHA extensions.
std::vector<std::pair<std::string, VectorLevel>> implementations() {
  std::vector<std::pair<std::string, VectorLevel>> v = {{"portable", VectorLevel::Portable}};
  // Added only if the table has an entry for this level; without one the parameterised tests run
  // for the portable version alone.
  if (detail::sha256_table().has(VectorLevel::Sse2)) v.emplace_back("x86-sha", VectorLevel::Sse2);
  return v;
}

// The parameter pairs a label, used for the test name, with the level to run at.
class EveryImplementation : public ::testing::TestWithParam<std::pair<std::string, VectorLevel>> {
 protected:
  // As a fixture member it is built before the test body and destroyed after it, so all hashing in
  // the body runs at the chosen level.
  UseLevel use_{GetParam().second};
};

// implementations() is called before any test body runs, while the tests are registered. The table
// it asks is a function-local static, which exists from its first use.
INSTANTIATE_TEST_SUITE_P(Sha256, EveryImplementation, ::testing::ValuesIn(implementations()),
                         [](const auto& param_info) {
                           // GoogleTest names may hold only letters, digits and underscores, so
                           // the label "x86-sha" cannot be used as it is.
                           return param_info.param.first == "portable" ? std::string("Portable")
                                                                       : std::string("X86Sha");
                         });

// The lengths follow from the padding, which adds one 0x80 byte and an 8-byte length: 55 + 1 + 8
// is exactly 64, while 56 + 1 + 8 is 65 and spills into another block.
TEST_P(EveryImplementation, Sha256KnownAnswers) {
  struct Case {
    std::vector<std::uint8_t> message;
    const char* digest;
  };
  const std::vector<Case> cases = {
      // FIPS 180-4 examples and the empty message.
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {repeat('a', 1000000), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Endings: 55 fits one padded block, 56 to 63 need a second block,
      // 64 is whole, 65 leaves one byte; 119/120 and 128 repeat that after a block.
      {pattern(55), "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {pattern(56), "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {pattern(63), "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {pattern(64), "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {pattern(65), "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {pattern(119), "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {pattern(120), "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
      {pattern(128), "d2742f1f4ac6bb7ca2b239ee18402ba8b3f9f8e652d2a72973c2b9ba11c08cf6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(sha256_digest(c.message)), c.digest) << c.message.size() << " bytes";
    // The vector overload has no answers of its own; it must agree with the span version just
    // checked.
    EXPECT_EQ(sha256_digest_vec(c.message), sha256_digest(c.message));
  }
}

// One known answer; the length of the tag text decides how many leading bytes are compared.
struct HmacCase {
  std::vector<std::uint8_t> key;
  std::vector<std::uint8_t> data;
  const char* tag;  // may be a truncated tag (leading bytes)
};

std::vector<HmacCase> hmac_cases() {
  return {
      // RFC 4231 test cases 1 to 7 (case 5 publishes 128 bits).
      {repeat(0x0b, 20), bytes("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {bytes("Jefe"), bytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {repeat(0xaa, 20), repeat(0xdd, 50),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), repeat(0xcd, 50),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {repeat(0x0c, 20), bytes("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
      {repeat(0xaa, 131), bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {repeat(0xaa, 131),
       bytes("This is a test using a larger than block-size key and a larger than block-size data. "
             "The key "
             "needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      // A key of exactly one block is used as it is; one byte more is hashed
      // (tags from an independent HMAC implementation).
      // Empty key and empty message.
      {{}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
      {[] {
         // Bytes 0 to 63, all different, so a key byte put in the wrong place changes the tag.
         std::vector<std::uint8_t> k(64);
         for (std::size_t i = 0; i < 64; ++i) k[i] = static_cast<std::uint8_t>(i);
         return k;
       }(),
       bytes("Sixty-four byte key"),
       "2d56b67916959d6a99fff245f05d39f86331bfdffbc6bd413199bb69a34e8531"},
      {[] {
         std::vector<std::uint8_t> k(65);
         for (std::size_t i = 0; i < 65; ++i) k[i] = static_cast<std::uint8_t>(i);
         return k;
       }(),
       bytes("Sixty-four byte key"),
       "3bdd8f505e390e14d4706f4029966fd195a67d76ee481d0fff163a761f805339"},
  };
}

TEST_P(EveryImplementation, HmacKnownAnswers) {
  for (const HmacCase& c : hmac_cases()) {
    HmacSha256 s = hmac_sha256_key(c.key);
    hmac_sha256_update(s, c.data);
    const std::string tag = hex(hmac_sha256_finish(s));
    // Cuts the computed tag to the length of the expected text: 32 digits (16 bytes) for the
    // truncated case, all 64 for a full tag.
    EXPECT_EQ(tag.substr(0, std::string_view(c.tag).size()), c.tag)
        << "key of " << c.key.size() << " bytes";
  }
}

// However a message is cut up, the tag must be the same. This exercises the pending block: filling
// it, completing it and going past it.
TEST_P(EveryImplementation, HmacPiecewiseUpdatesMatchOneUpdate) {
  const std::vector<std::uint8_t> key = bytes("piecewise");
  const std::vector<std::uint8_t> msg = pattern(300);
  HmacSha256 whole = hmac_sha256_key(key);
  hmac_sha256_update(whole, msg);
  const Sha256Digest expected = hmac_sha256_finish(whole);

  // Sizes below, at and just above one 64-byte block, and 129 for two blocks and a byte in a
  // single call.
  for (std::size_t chunk : {1u, 7u, 55u, 63u, 64u, 65u, 129u}) {
    HmacSha256 s = hmac_sha256_key(key);
    for (std::size_t off = 0; off < msg.size(); off += chunk) {
      // The last piece is clipped to what remains: with chunks of 65 the offsets are 0, 65, 130,
      // 195 and 260, and the last piece has 40 bytes.
      hmac_sha256_update(s, std::span(msg).subspan(off, std::min(chunk, msg.size() - off)));
      // A block that becomes full has to be compressed within the same update; 64 must never be
      // left pending.
      EXPECT_LT(s.pending_length, 64);
    }
    // An empty update, here with an empty span, must leave the count and the tag unchanged.
    hmac_sha256_update(s, {});
    // The key block plus 300 / 64 = 4 whole message blocks gives 5; the other 44 bytes are still
    // pending.
    EXPECT_EQ(s.inner_block_count, 1u + msg.size() / 64) << chunk;
    EXPECT_EQ(hmac_sha256_finish(s), expected) << "chunks of " << chunk;
  }
}

TEST(Hmac, CopiesContinueIndependently) {
  HmacSha256 a = hmac_sha256_key(bytes("k"));
  hmac_sha256_update(a, bytes("common prefix "));
  // The 14 bytes absorbed so far are still in pending_block, so the copy must carry its own buffer
  // as well as the chaining values.
  HmacSha256 b = a;
  hmac_sha256_update(a, bytes("one"));
  hmac_sha256_update(b, bytes("two"));

  HmacSha256 one = hmac_sha256_key(bytes("k"));
  hmac_sha256_update(one, bytes("common prefix one"));
  HmacSha256 two = hmac_sha256_key(bytes("k"));
  hmac_sha256_update(two, bytes("common prefix two"));
  EXPECT_EQ(hmac_sha256_finish(a), hmac_sha256_finish(one));
  EXPECT_EQ(hmac_sha256_finish(b), hmac_sha256_finish(two));
}

TEST_P(EveryImplementation, HkdfFirstBlockOfRfc5869CaseOneAndKeyedStateUnchanged) {
  const std::vector<std::uint8_t> prk =
      unhex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
  const std::vector<std::uint8_t> info = unhex("f0f1f2f3f4f5f6f7f8f9");
  const HmacSha256 keyed = hmac_sha256_key(prk);
  const HmacSha256 before = keyed;
  EXPECT_EQ(hex(hkdf_sha256_expand_first(keyed, info)),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");
  // Compares the whole object, so a changed block count or pending byte would show as well as a
  // changed chaining value.
  EXPECT_EQ(std::memcmp(&before, &keyed, sizeof keyed), 0);

  // The same state serves another derivation: T(1) = HMAC(prk, info || 01).
  HmacSha256 manual = hmac_sha256_key(prk);
  // The trailing \x01 is the block counter that the function under test appends itself.
  hmac_sha256_update(manual, bytes("other\x01"));
  EXPECT_EQ(hkdf_sha256_expand_first(keyed, bytes("other")), hmac_sha256_finish(manual));
}

TEST(Verify, WrongLengthTagsAreRefusedWithoutFinishing) {
  HmacSha256 s = hmac_sha256_key(bytes("key"));
  hmac_sha256_update(s, bytes("message"));
  // Finishing takes the state by value, so s can still be verified below.
  const Sha256Digest tag = hmac_sha256_finish(s);
  std::vector<std::uint8_t> longer(tag.begin(), tag.end());
  // The first 32 bytes are still the right tag, and so are the 31 of the short one; only the
  // length can cause the refusal.
  longer.push_back(0);

  UseBlockFunction counting(&counting_blocks);
  for (std::span<const std::uint8_t> t :
       {std::span<const std::uint8_t>(tag).first(31), std::span<const std::uint8_t>(longer),
        std::span<const std::uint8_t>()}) {
    g_blocks_compressed = 0;
    EXPECT_FALSE(hmac_sha256_verify(s, t)) << t.size();
    EXPECT_EQ(g_blocks_compressed, 0u) << t.size();
  }
  g_blocks_compressed = 0;
  // The key blocks were compressed during keying. What is left is 7 message bytes plus padding in
  // one inner block, and the 32-byte inner digest plus padding in one outer block.
  EXPECT_TRUE(hmac_sha256_verify(s, tag));
  EXPECT_EQ(g_blocks_compressed, 2u);  // inner and outer finishing blocks
}

TEST_P(EveryImplementation, VerifyEveryByteOfTheTagCounts) {
  HmacSha256 s = hmac_sha256_key(bytes("key"));
  hmac_sha256_update(s, bytes("message"));
  const Sha256Digest tag = hmac_sha256_finish(s);
  ASSERT_TRUE(hmac_sha256_verify(s, tag));
  for (std::size_t i = 0; i < tag.size(); ++i) {
    // Lowest bit, highest bit and all bits: a comparison that passed over a byte, or over either
    // end of it, would accept one of these.
    for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xff}}) {
      Sha256Digest bad = tag;
      bad[i] ^= flip;
      EXPECT_FALSE(hmac_sha256_verify(s, bad)) << "byte " << i << " flip " << int{flip};
    }
  }
}

TEST_P(EveryImplementation, Pbkdf2KnownAnswers) {
  // 64 bytes need two output blocks, so the second line of each answer also checks that the block
  // index advances.
  std::array<std::uint8_t, 64> out{};
  pbkdf2_hmac_sha256(bytes("passwd"), bytes("salt"), 1, out);
  EXPECT_EQ(hex(out),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  pbkdf2_hmac_sha256(bytes("Password"), bytes("NaCl"), 80000, out);
  EXPECT_EQ(hex(out),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");

  // The widely published PBKDF2-HMAC-SHA256 vectors in the style of RFC 6070.
  std::array<std::uint8_t, 32> one{};
  struct Case {
    std::uint32_t iterations;
    const char* key;
  };
  // One iteration is the first HMAC output alone; two is the smallest count that combines a
  // further one with it.
  for (const Case& c :
       {Case{1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        Case{2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        Case{4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"}}) {
    pbkdf2_hmac_sha256(bytes("password"), bytes("salt"), c.iterations, one);
    EXPECT_EQ(hex(one), c.key) << c.iterations;
  }
  // 40 bytes take all 32 of the first output block and 8 of the second.
  std::array<std::uint8_t, 40> long_out{};
  pbkdf2_hmac_sha256(bytes("passwordPASSWORDpassword"),
                     bytes("saltSALTsaltSALTsaltSALTsaltSALTsalt"), 4096, long_out);
  EXPECT_EQ(hex(long_out),
            "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");

  // A length that is not a whole number of blocks takes the leading bytes.
  std::array<std::uint8_t, 40> part{};
  // Same inputs as the first check, so the answer is the first 40 bytes of that 64-byte result.
  pbkdf2_hmac_sha256(bytes("passwd"), bytes("salt"), 1, part);
  EXPECT_EQ(hex(part),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645");
}

TEST(Pbkdf2, EachIterationCostsTwoCompressions) {
  UseBlockFunction counting(&counting_blocks);
  std::array<std::uint8_t, 32> a{}, b{};
  g_blocks_compressed = 0;
  pbkdf2_hmac_sha256(bytes("pw"), bytes("salt"), 1, a);
  // The cost of keying, the salt and the first iteration, which is the same in both runs and so
  // cancels out.
  const std::size_t base = g_blocks_compressed;
  g_blocks_compressed = 0;
  pbkdf2_hmac_sha256(bytes("pw"), bytes("salt"), 101, b);
  // 100 more iterations at two compressions each. This holds for one output block; an output of 64
  // bytes would double the difference.
  EXPECT_EQ(g_blocks_compressed, base + 200u);
}

TEST(BlockFunctions, AgreeOnRandomInput) {
  if (!detail::sha256_x86_available()) GTEST_SKIP() << "this CPU has no SHA extensions";
  // A fixed seed makes a failing trial repeatable.
  std::mt19937_64 rng(20240601);
  // Room for the largest case, 9 blocks read from offset 3.
  std::vector<std::uint8_t> data(64 * 9 + 3);
  for (int trial = 0; trial < 2000; ++trial) {
    detail::Sha256State a;
    // Starts from arbitrary chaining values, as a later block of a long message would.
    for (auto& w : a) w = static_cast<std::uint32_t>(rng());
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    // Block counts run from 1 to 9 and offsets from 0 to 3. As 9 and 4 share no factor, 36 trials
    // in a row meet every pair; trial 35 has 9 blocks at offset 3 and ends exactly at the end of
    // data.
    const std::size_t blocks = 1 + static_cast<std::size_t>(trial % 9);
    const std::uint8_t* at = data.data() + trial % 4;  // caller's memory need not be aligned
    detail::Sha256State b = a;
    detail::sha256_blocks_portable(a.data(), at, blocks);
    detail::sha256_blocks_x86(b.data(), at, blocks);
    ASSERT_EQ(a, b) << "trial " << trial;
  }
}

TEST(BlockFunctions, FastestAvailableIsInUse) {
  EXPECT_EQ(detail::sha256_block_function(), detail::sha256_x86_available()
                                                 ? &detail::sha256_blocks_x86
                                                 : &detail::sha256_blocks_portable);
  // Has to be a named object: a temporary would restore the level before the next line runs.
  const UseLevel portable(VectorLevel::Portable);
  EXPECT_EQ(detail::sha256_block_function(), &detail::sha256_blocks_portable);
}

}  // namespace
}  // namespace vntcore::digest
