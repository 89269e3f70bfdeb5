// The digest functions never touch the heap. This program replaces the
// global allocation functions to count calls made while a digest runs, so it
// is built apart from the other digest tests.
#include <gtest/gtest.h>

#include <vector>

#include "counting_alloc.hpp"
#include "digest/digest.hpp"
#include "digest/sha256_block.hpp"

namespace vntcore::digest {
namespace {

using vnttest::allocations_in;

TEST(DigestAllocation, NoneOnAnyPathOfEitherBlockFunction) {
  // The counter itself must see an allocation.
  ASSERT_EQ(allocations_in([] {
              int* volatile p = new int(1);
              delete p;
            }),
            1u);

  const std::vector<std::uint8_t> big(100000, 0x61);
  const std::vector<std::uint8_t> long_key(200, 0x0b);
  std::vector<platform::VectorLevel> levels = {platform::VectorLevel::Portable};
  if (detail::sha256_table().has(platform::VectorLevel::Sse2))
    levels.push_back(platform::VectorLevel::Sse2);
  for (platform::VectorLevel level : levels) {
    const platform::VectorLevel previous = platform::exchange_vector_level(level);
    std::array<std::uint8_t, 72> derived{};
    bool ok = false;
    const std::size_t n = allocations_in([&] {
      Sha256Digest d = sha256_digest(big);
      d = sha256_digest_vec(big);
      HmacSha256 keyed = hmac_sha256_key(long_key);
      HmacSha256 s = keyed;
      hmac_sha256_update(s, std::span(big).first(99));
      hmac_sha256_update(s, big);
      d = hmac_sha256_finish(s);
      ok = hmac_sha256_verify(s, d);
      d = hkdf_sha256_expand_first(keyed, std::span(big).first(300));
      pbkdf2_hmac_sha256(long_key, std::span(big).first(20), 50, derived);
    });
    platform::exchange_vector_level(previous);
    EXPECT_TRUE(ok);
    EXPECT_EQ(n, 0u) << platform::vector_level_name(level);
  }
}

}  // namespace
}  // namespace vntcore::digest
