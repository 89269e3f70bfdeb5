// The catalog search, normalisation and role-code exports of the built
// library, called as the host's bridge calls them. Only sequential paths run
// here (see show_host_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

// The function-local static builds the Host on the first call and shares it with every later call
// in this file, so the tests work on one loaded library and any state it keeps.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

// The content of a byte result (big-endian length prefix checked).
Bytes unwrap(const Bytes& all) {
  // EXPECT_GE records a failure but lets the function go on, so the size test after it is what
  // keeps all[0] to all[3] in bounds.
  EXPECT_GE(all.size(), 4u);
  if (all.size() < 4) return {};
  // For a result of two 4-byte codes the prefix is 00 00 00 08, so n is 8 and the whole buffer
  // must be 12 bytes. Both a short and an overlong result fail.
  const std::uint32_t n = (std::uint32_t{all[0]} << 24) | (std::uint32_t{all[1]} << 16) |
                          (std::uint32_t{all[2]} << 8) | all[3];
  EXPECT_EQ(n + 4u, all.size());
  return Bytes(all.begin() + 4, all.end());
}

// Code 2 means an argument could not be converted, and the error buffer then holds plain text.
// Code 1 comes with a lowered error record, which must not be read through this helper.
std::string failure_text(Status& s) {
  EXPECT_EQ(s.code(), 2);
  return core().take_text(s.st.error_buf);
}

// Entry lists are little-endian, unlike the big-endian prefix that unwrap reads: 8 is written as
// 08 00 00 00.
void le32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void le_text(Bytes& b, const std::string& s) {
  le32(b, static_cast<std::uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// n entries, every other one by the brand "Robe".
Bytes entry_list(std::uint32_t n) {
  Bytes b;
  le32(b, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Odd positions get "Robe", so a list of 10 has it at 1, 3, 5, 7 and 9. The query test below
    // relies on those five positions.
    le_text(b, i % 2 ? "Robe" : "Acme");
    le_text(b, "Spot " + std::to_string(i));
    le_text(b, "");
    le32(b, 1);
    le_text(b, "Std");
    le32(b, 8 + i % 3);
  }
  return b;
}

TEST(CatalogSearchHost, TextsAndTokens) {
  auto normalize =
      core().fn<ByteBuffer(ByteBuffer, CallStatus*)>("bind_vntcore_fn_func_catalog_normalize");
  auto tokens =
      core().fn<ByteBuffer(ByteBuffer, CallStatus*)>("bind_vntcore_fn_func_catalog_search_tokens");
  Status s;
  // The literals are split because a hex escape takes every hex digit that follows: without the
  // break, the c of "clairage" and the b of "ber" would become part of the escape.
  EXPECT_EQ(core().take_text(normalize(core().buffer(bytes_of("\xC3\x89"
                                                              "clairage \xC3\x9C"
                                                              "ber")),
                                       &s)),
            "eclairage uber");
  // Three words go in and two tokens come out, because the number 16 and "ch" are joined into
  // "16ch".
  Bytes expect;
  put_u32(expect, 2);
  put_str(expect, "robe");
  put_str(expect, "16ch");
  EXPECT_EQ(core().take(tokens(core().buffer(bytes_of("Robe 16 ch")), &s)), expect);
  EXPECT_EQ(s.code(), 0);
}

TEST(CatalogSearchHost, RoleCodesAndFramingRoles) {
  auto codes =
      core().fn<ByteBuffer(ForeignBytes, CallStatus*)>("bind_vntcore_fn_func_catalog_role_codes");
  Status s;
  // Empty input gives no codes at all, not one code for an empty line. The temporary passed to
  // borrow lives until the end of the full expression, so the bytes stay valid during the call.
  EXPECT_TRUE(unwrap(core().take(codes(borrow({}), &s))).empty());
  // Each code is a little-endian u32. The empty text after the last newline counts as a token too,
  // so "a\n" gives two codes.
  EXPECT_EQ(unwrap(core().take(codes(borrow(bytes_of("a\n")), &s))),
            (Bytes{0x2A, 0, 0, 0, 0x26, 0, 0, 0}));
  // Split at the newlines this is "a", "", "b" and "", so four codes of 4 bytes make 16.
  EXPECT_EQ(unwrap(core().take(codes(borrow(bytes_of("a\n\nb\n")), &s))).size(), 16u);
  EXPECT_EQ(unwrap(core().take(codes(borrow(Bytes{'p', 'a', 'n', '\n', 0xFF, 0xFE}), &s))),
            (Bytes{0x12, 0x0E, 0, 0, 0x2A, 0, 0, 0}));  // invalid bytes: one replaced token
  EXPECT_EQ(s.code(), 0);

  auto framing = core().fn<ByteBuffer(ByteBuffer, ByteBuffer, CallStatus*)>(
      "bind_vntcore_fn_func_catalog_framing_roles");
  Bytes roles;
  put_u32(roles, 10);
  for (int i = 0; i < 9; ++i) put_str(roles, "blade");
  put_str(roles, "bladefine");
  // An optional text starts with a tag byte: 1 is followed by the text, 0 means absent, and 2 is
  // refused further down.
  Bytes name{1};
  put_str(name, "Huracan");
  Bytes expect;
  put_u32(expect, 10);
  // The first eight roles stay as they are; the ninth "blade" becomes "bladeRotation" and
  // "bladefine" becomes "bladeRotationFine". The count stays 10.
  for (int i = 0; i < 8; ++i) put_str(expect, "blade");
  put_str(expect, "bladeRotation");
  put_str(expect, "bladeRotationFine");
  EXPECT_EQ(core().take(framing(core().buffer(roles), core().buffer(name), &s)), expect);
  EXPECT_EQ(s.code(), 0);

  Status bad_tag;
  core().take(framing(core().buffer(roles), core().buffer(Bytes{2}), &bad_tag));
  EXPECT_EQ(failure_text(bad_tag),
            "Failed to convert arg 'fixture_name':\nunexpected tag byte for Option");
  Status junk;
  Bytes long_roles = roles;
  long_roles.push_back(0);
  core().take(framing(core().buffer(long_roles), core().buffer(Bytes{0}), &junk));
  EXPECT_EQ(failure_text(junk),
            "Failed to convert arg 'roles':\njunk data left in buffer after lifting (count: 1)");
}

TEST(CatalogSearchHost, IndexLifecycleAndQueries) {
  auto make =
      core().fn<void*(ForeignBytes, CallStatus*)>("bind_vntcore_fn_func_catalog_search_index_new");
  auto forced = core().fn<void*(ForeignBytes, std::int8_t, CallStatus*)>(
      "bind_vntcore_fn_func_catalog_search_index_new_forced");
  auto clone = core().fn<void*(void*, CallStatus*)>("bind_vntcore_fn_clone_catalogsearchindex");
  auto release = core().fn<void(void*, CallStatus*)>("bind_vntcore_fn_free_catalogsearchindex");
  auto keys = core().fn<ByteBuffer(void*, CallStatus*)>(
      "bind_vntcore_fn_method_catalogsearchindex_keys_flat");
  auto search = core().fn<ByteBuffer(void*, ByteBuffer, CallStatus*)>(
      "bind_vntcore_fn_method_catalogsearchindex_search_fixtures");
  auto pool = core().fn<ByteBuffer(void*, ByteBuffer, ForeignBytes, CallStatus*)>(
      "bind_vntcore_fn_method_catalogsearchindex_search_pool");

  // Three bytes cannot hold the 4-byte entry count. The list is borrowed and parsed by the body,
  // so this is a lowered error with code 1 and not a conversion text with code 2.
  Status short_list;
  EXPECT_EQ(make(borrow(Bytes{0, 0, 0}), &short_list), nullptr);
  ASSERT_EQ(short_list.code(), 1);
  const Bytes err = core().take(short_list.st.error_buf);
  ASSERT_GE(err.size(), 4u);
  EXPECT_EQ(err[3], 2);  // Length

  Status s;
  // A count of zero is a valid list and still gives a real handle.
  void* empty = make(borrow(Bytes{0, 0, 0, 0}), &s);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(unwrap(core().take(keys(empty, &s))).empty());  // the call took the only reference

  Status bad_flag;
  EXPECT_EQ(forced(borrow(entry_list(1)), 2, &bad_flag), nullptr);
  EXPECT_EQ(failure_text(bad_flag),
            "Failed to convert arg 'parallel':\nunexpected byte for Boolean");

  void* h = forced(borrow(entry_list(10)), 0, &s);
  ASSERT_NE(h, nullptr);
  // A method call uses up the reference it is given, so each call gets a clone and h stays valid
  // for the next one.
  const Bytes found =
      unwrap(core().take(search(clone(h, &s), core().buffer(bytes_of("robe")), &s)));
  // Five matches of 4 bytes each; the first index is 1, with its low byte in front.
  EXPECT_EQ(found.size(), 20u);
  EXPECT_EQ(found[0], 1);
  // An empty query finds nothing here, while search_pool below gives the pool back for the same
  // query.
  EXPECT_TRUE(unwrap(core().take(search(clone(h, &s), core().buffer({}), &s))).empty());
  // The first four bytes are index 3; the three left over do not form an index and are dropped.
  const Bytes seven{3, 0, 0, 0, 0, 9, 0};  // one whole index
  EXPECT_EQ(unwrap(core().take(pool(clone(h, &s), core().buffer({}), borrow(seven), &s))),
            (Bytes{3, 0, 0, 0}));
  const Bytes far{0, 0x09, 0x3D, 0};  // 4,000,000, beyond the list
  EXPECT_EQ(unwrap(core().take(pool(clone(h, &s), core().buffer({}), borrow(far), &s))), far);
  EXPECT_EQ(s.code(), 0);

  // A method on a clone still works after the host dropped its own reference.
  void* last = clone(h, &s);
  // This gives up the reference of h itself, and the keys call then uses up last, so no handle
  // remains to be released.
  release(h, &s);
  EXPECT_FALSE(unwrap(core().take(keys(last, &s))).empty());
  EXPECT_EQ(s.code(), 0);
}

}  // namespace
}  // namespace vnthost
