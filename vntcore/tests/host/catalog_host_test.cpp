// The catalog decode exports of the built library, called as the host's
// bridge calls them: borrowed bytes in, CatalogDecodeResult in the binding
// encoding out. Only sequential paths run here (see show_host_test.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "host.hpp"
#include "meta.hpp"

namespace vnthost {
namespace {

// Feeds catalog files and small JSON texts to the decode exports and checks the records they
// return. payload() and sealed() make the call, require status 0 and pass the bytes to lift(),
// which turns them into a Decoded. A catalog that cannot be decoded is reported in the outcome of
// a successful call, whereas a malformed argument fails the call itself with code 2. The last test
// uses panic_count() to tell such refusals from internal faults.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

Bytes testdata(const std::string& name) {
  std::ifstream in(std::string(VNT_CATALOG_TESTDATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Decoded {
  std::uint32_t outcome = 0;
  Bytes blob;
  std::string digest;
  std::optional<std::string> index_digest;
  std::uint32_t fixtures = 0;
  std::uint32_t modes = 0;
};

// Reads the encoded record; every byte must be used.
Decoded lift(const Bytes& b) {
  Decoded d;
  std::size_t p = 0;
  auto u32 = [&] {
    std::uint32_t v = 0;
    // Big-endian, as in the other results: 00 00 00 02 gives 2.
    for (int i = 0; i < 4 && p < b.size(); ++i) v = (v << 8) | b[p++];
    return v;
  };
  auto bytes = [&] {
    const std::uint32_t n = u32();
    Bytes out(b.begin() + static_cast<std::ptrdiff_t>(p),
              b.begin() + static_cast<std::ptrdiff_t>(p + n));
    p += n;
    return out;
  };
  // The record carries no names or offsets, so these reads must follow the encoded order exactly.
  d.outcome = u32();
  d.blob = bytes();
  const Bytes digest = bytes();
  d.digest.assign(digest.begin(), digest.end());
  // The tag 1 is followed by a string; otherwise the fixture count comes next at once.
  if (b.at(p++) == 1) {
    const Bytes index = bytes();
    d.index_digest = std::string(index.begin(), index.end());
  }
  d.fixtures = u32();
  d.modes = u32();
  EXPECT_EQ(p, b.size());
  return d;
}

using PayloadFn = ByteBuffer(ForeignBytes, CallStatus*);
using PayloadForcedFn = ByteBuffer(ForeignBytes, int8_t, CallStatus*);
using SealedFn = ByteBuffer(ForeignBytes, ForeignBytes, CallStatus*);
using SealedForcedFn = ByteBuffer(ForeignBytes, ForeignBytes, int8_t, CallStatus*);

Decoded payload(const Bytes& in) {
  Status s;
  const ByteBuffer r =
      core().fn<PayloadFn>("bind_vntcore_fn_func_catalog_decode_payload")(borrow(in), &s);
  // Holds for refused catalogs too, since those are reported through the outcome.
  EXPECT_EQ(s.code(), 0);
  return lift(core().take(r));
}

Decoded sealed(const Bytes& in, const Bytes& key) {
  Status s;
  const ByteBuffer r = core().fn<SealedFn>("bind_vntcore_fn_func_catalog_decode_sealed")(
      borrow(in), borrow(key), &s);
  EXPECT_EQ(s.code(), 0);
  return lift(core().take(r));
}

std::uint64_t panic_count() {
  Status s;
  return core().fn<uint64_t(CallStatus*)>("bind_vntcore_fn_func_vntcore_panic_count")(&s);
}

const Bytes kKey = bytes_of("catalog test key material");

TEST(CatalogExports, PayloadDecodes) {
  const Bytes in = testdata("v1.payload");
  const Decoded d = payload(in);
  EXPECT_EQ(d.outcome, 0u);
  EXPECT_EQ(std::string(d.blob.begin(), d.blob.begin() + 4), "VCAT");
  EXPECT_EQ(d.digest.size(), 64u);
  // A payload decoded directly has no index digest; only the v3 container below yields one.
  EXPECT_FALSE(d.index_digest);
  EXPECT_EQ(d.fixtures, 2u);
  EXPECT_EQ(d.modes, 1u);

  Status s;
  // Passing 0 forces the sequential path, which must give the same blob and digest as the plain
  // call.
  const Decoded forced = lift(core().take(core().fn<PayloadForcedFn>(
      "bind_vntcore_fn_func_catalog_decode_payload_forced")(borrow(in), 0, &s)));
  EXPECT_EQ(s.code(), 0);
  EXPECT_EQ(forced.blob, d.blob);
  EXPECT_EQ(forced.digest, d.digest);

  // Empty input and a sealed container have outcomes of their own, 3 and 2.
  EXPECT_EQ(payload({}).outcome, 3u);
  EXPECT_EQ(payload(testdata("v1.vntcat")).outcome, 2u);
  // A catalog without fixtures is valid and still gives a blob of 96 bytes.
  const Decoded empty = payload(bytes_of(R"({"v":3,"fx":[]})"));
  EXPECT_EQ(empty.blob.size(), 96u);
}

TEST(CatalogExports, SealedDecodes) {
  const Decoded v1 = sealed(testdata("v1.vntcat"), kKey);
  EXPECT_EQ(v1.outcome, 0u);
  EXPECT_FALSE(v1.index_digest);
  // The digest belongs to the decoded content, so the sealed file and its plain payload must
  // agree.
  EXPECT_EQ(v1.digest, payload(testdata("v1.payload")).digest);
  const Decoded v3 = sealed(testdata("v3.vntcat"), kKey);
  EXPECT_EQ(v3.outcome, 0u);
  // Must stop the test here, because the next line dereferences the optional.
  ASSERT_TRUE(v3.index_digest);
  EXPECT_EQ(v3.index_digest->size(), 64u);
  EXPECT_EQ(v3.digest, payload(testdata("v3.reassembled")).digest);

  // An unsealed payload and a wrong key end in the same outcome, 1, and the refused payload leaves
  // the blob empty.
  const Decoded refused = sealed(testdata("v1.payload"), kKey);
  EXPECT_EQ(refused.outcome, 1u);
  EXPECT_TRUE(refused.blob.empty());
  EXPECT_EQ(sealed(testdata("v3.vntcat"), bytes_of("wrong")).outcome, 1u);
}

// The bindings generated from the interface carry this warning to the host:
// a VNTCAT2 index is in clear, so only the digest tells a trimmed catalog.
TEST(CatalogExports, SealedDecodeDocumentsTheClearIndex) {
  // The symbol is a data record, not a function, so it is looked up by address and cast.
  const auto* record =
      static_cast<const uint8_t*>(core().sym("BIND_META_VNTCORE_FUNC_CATALOG_DECODE_SEALED"));
  ASSERT_NE(record, nullptr);
  const std::string doc = callable_doc(record);
  // The searched text contains a line break, so rewrapping that documentation makes this test
  // fail.
  EXPECT_NE(doc.find("VNTCAT2 container is in\nclear and not authenticated"), std::string::npos)
      << doc;
  EXPECT_NE(doc.find("compares the returned digest"), std::string::npos) << doc;
}

TEST(CatalogExports, BadArgumentsFailTheCallWithoutAFault) {
  // Taken before the bad calls and compared at the end: refusing an argument must not count as a
  // panic.
  const std::uint64_t before = panic_count();
  const Bytes in = bytes_of(R"({"v":3,"fx":[]})");
  Status s;
  // Both byte arguments are valid, so only the 2 passed for parallel can cause the refusal.
  const ByteBuffer r = core().fn<SealedForcedFn>(
      "bind_vntcore_fn_func_catalog_decode_sealed_forced")(borrow(in), borrow(kKey), 2, &s);
  EXPECT_EQ(s.code(), 2);
  EXPECT_EQ(r.len, 0);
  EXPECT_EQ(core().take_text(s.st.error_buf),
            "Failed to convert arg 'parallel':\nunexpected byte for Boolean");

  Status neg;
  // A negative length is refused even with a valid pointer; here only the code is compared, not
  // the wording.
  core().fn<PayloadFn>("bind_vntcore_fn_func_catalog_decode_payload")(ForeignBytes{-1, in.data()},
                                                                      &neg);
  EXPECT_EQ(neg.code(), 2);
  core().take_text(neg.st.error_buf);
  Status null_data;
  // The opposite case: a length of 3 with no data behind it.
  core().fn<PayloadFn>("bind_vntcore_fn_func_catalog_decode_payload")(ForeignBytes{3, nullptr},
                                                                      &null_data);
  EXPECT_EQ(null_data.code(), 2);
  core().take_text(null_data.st.error_buf);
  EXPECT_EQ(panic_count(), before);
}

}  // namespace
}  // namespace vnthost
