// The LAN datagram, replay and sealing exports of the built library, called
// as the host's bridge calls them: record encodings, optional results,
// argument refusals and error variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host.hpp"

namespace vnthost {
namespace {

const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

void put_u64(Bytes& b, std::uint64_t v) {
  put_u32(b, static_cast<std::uint32_t>(v >> 32));
  put_u32(b, static_cast<std::uint32_t>(v));
}

// LanDatagram in the binding encoding.
Bytes datagram(std::uint32_t flags, const Bytes& payload) {
  Bytes b;
  for (std::uint32_t v : {flags, 2u, 0x8001u, 7u, 9u, 3u}) put_u32(b, v);
  put_u64(b, 123456);
  put_u32(b, static_cast<std::uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// An owned bytes argument: length, then the bytes.
ByteBuffer owned(const Bytes& content) {
  Bytes b;
  put_u32(b, static_cast<std::uint32_t>(content.size()));
  b.insert(b.end(), content.begin(), content.end());
  return core().buffer(b);
}

using EncodeFn = ByteBuffer(ByteBuffer, ForeignBytes, CallStatus*);
using DecodeFn = ByteBuffer(ForeignBytes, ForeignBytes, CallStatus*);
using ReplayFn = ByteBuffer(ByteBuffer, std::uint32_t, CallStatus*);
using SealFn = ByteBuffer(ByteBuffer, std::uint64_t, ByteBuffer, ByteBuffer, CallStatus*);

bool contains(const std::uint8_t* data, std::size_t n, const Bytes& part) {
  return n >= part.size() && std::search(data, data + n, part.begin(), part.end()) != data + n;
}

// The shared secret handed over as an argument is wiped before its memory is
// freed, and the derived key reaches the host without a copy left behind:
// chunks of their size that the allocator hands out next hold neither (the
// allocator keeps its own links in the first 16 bytes of a free chunk, so
// the last 16 are compared). The result buffer itself is the host's, freed
// as the host left it, so its chunk is not searched for the key.
TEST(LanWireExport, SecretsDoNotStayInFreedMemory) {
  using KeyFn = ByteBuffer(ByteBuffer, ByteBuffer, ByteBuffer, ByteBuffer, CallStatus*);
  using ReserveFn = ByteBuffer(ByteBuffer, std::uint64_t, CallStatus*);
  auto derive = core().fn<KeyFn>("bind_vntcore_fn_func_lan_derive_aead_key");
  auto reserve = core().fn<ReserveFn>("ffi_vntcore_buffer_reserve");
  auto release = core().fn<decltype(ffi_vntcore_buffer_free)>("ffi_vntcore_buffer_free");
  const std::string secret_text = "a shared secret of 32 bytes ...!";
  ASSERT_EQ(secret_text.size(), 32u);
  const Bytes secret(secret_text.begin(), secret_text.end());
  auto call = [&](ByteBuffer secret_arg, Status& s) {
    return derive(secret_arg, core().buffer({'l'}), owned({'g'}), owned({'h'}), &s);
  };
  // A first call tells the key. Everything the probe needs is allocated
  // before the second call, so no chunk that call frees goes to the test.
  Status first;
  const Bytes key_list = core().take(call(core().buffer(secret), first));
  ASSERT_EQ(key_list.size(), 36u);
  const Bytes secret_tail(secret.begin() + 16, secret.end());
  const Bytes key_tail(key_list.begin() + 20, key_list.end());
  std::vector<ByteBuffer> probes;
  probes.reserve(8);

  const ByteBuffer secret_arg = core().buffer(secret);
  Status s;
  const ByteBuffer result = call(secret_arg, s);
  ASSERT_EQ(s.code(), 0);
  Status freed;
  release(result, &freed);  // as the host does, without a copy
  bool recycled = false;
  for (std::uint64_t size : {32u, 32u, 32u, 32u, 36u, 36u, 36u, 36u}) {
    Status r;
    const ByteBuffer p = reserve(ByteBuffer{0, 0, nullptr}, size, &r);
    ASSERT_EQ(r.code(), 0);
    probes.push_back(p);
    recycled = recycled || p.data == secret_arg.data;
    EXPECT_FALSE(contains(p.data, p.capacity, secret_tail)) << "the secret, in a chunk of " << size;
    if (p.data != result.data) {
      EXPECT_FALSE(contains(p.data, p.capacity, key_tail)) << "the key, in a chunk of " << size;
    }
  }
  for (const ByteBuffer& p : probes) core().take(p);
  if (!recycled) GTEST_SKIP() << "the allocator did not hand the freed chunks out again";
}

TEST(LanWireExport, DatagramRoundTripAndAbsentAnswers) {
  const Bytes key = {'k', 'e', 'y'};
  auto encode = core().fn<EncodeFn>("bind_vntcore_fn_func_lan_datagram_encode");
  auto decode = core().fn<DecodeFn>("bind_vntcore_fn_func_lan_datagram_decode");
  const Bytes record = datagram(1, {'{', '}'});
  Status s;
  const Bytes wire = core().take(encode(core().buffer(record), borrow(key), &s));
  ASSERT_EQ(s.code(), 0);
  ASSERT_EQ(wire.size(), 1u + 4u + 48u);  // presence byte, length, datagram
  EXPECT_EQ(wire[0], 1);
  const Bytes dgram(wire.begin() + 5, wire.end());
  Status d;
  const Bytes back = core().take(decode(borrow(dgram), borrow(key), &d));
  ASSERT_EQ(d.code(), 0);
  Bytes expected = {1};
  expected.insert(expected.end(), record.begin(), record.end());
  EXPECT_EQ(back, expected);

  Status refused;
  EXPECT_EQ(core().take(encode(core().buffer(datagram(256, {})), borrow(key), &refused)), Bytes{0});
  EXPECT_EQ(refused.code(), 0);
  Status other;
  const Bytes wrong_key = {'x'};
  EXPECT_EQ(core().take(decode(borrow(dgram), borrow(wrong_key), &other)), Bytes{0});
  EXPECT_EQ(other.code(), 0);
}

TEST(LanWireExport, ReplayWindowRecordAndItsSize) {
  auto step = core().fn<ReplayFn>("bind_vntcore_fn_func_lan_replay_step");
  Bytes window;
  put_u32(window, 10);
  put_u64(window, 1);
  Status s;
  Bytes expected = {1};
  put_u32(expected, 10);
  put_u64(expected, 3);
  EXPECT_EQ(core().take(step(core().buffer(window), 9, &s)), expected);
  EXPECT_EQ(s.code(), 0);
  window.push_back(0);
  Status bad;
  ByteBuffer nothing = step(core().buffer(window), 9, &bad);
  EXPECT_EQ(bad.code(), 2);
  EXPECT_EQ(nothing.data, nullptr);
  EXPECT_NE(core().take_text(bad.st.error_buf).find("window"), std::string::npos);
}

TEST(LanWireExport, SealAndOpenErrors) {
  auto seal = core().fn<SealFn>("bind_vntcore_fn_func_lan_aead_seal");
  auto open = core().fn<SealFn>("bind_vntcore_fn_func_lan_aead_open");
  const Bytes key(32, 0x42), aad = {'a'}, plain = {'h', 'i'};
  Status s;
  const Bytes sealed_list = core().take(seal(owned(key), 258, owned(aad), owned(plain), &s));
  ASSERT_EQ(s.code(), 0);
  ASSERT_EQ(sealed_list.size(), 4u + 2u + 16u);  // a byte list: length, then the bytes
  const Bytes sealed(sealed_list.begin() + 4, sealed_list.end());
  Status o;
  EXPECT_EQ(core().take(open(owned(key), 258, owned(aad), owned(sealed), &o)),
            (Bytes{0, 0, 0, 2, 'h', 'i'}));
  EXPECT_EQ(o.code(), 0);
  struct Case {
    Bytes key;
    std::uint64_t seq;
    Bytes sealed;
    std::uint32_t variant;
  } cases[] = {{Bytes(31, 0x42), 258, sealed, 2}, {key, 258, Bytes(15), 2}, {key, 259, sealed, 4}};
  for (const auto& c : cases) {
    Status e;
    ByteBuffer none = open(owned(c.key), c.seq, owned(aad), owned(c.sealed), &e);
    EXPECT_EQ(e.code(), 1);
    EXPECT_EQ(none.data, nullptr);
    const Bytes err = core().take(e.st.error_buf);
    ASSERT_GE(err.size(), 4u);
    EXPECT_EQ(err[3], c.variant);  // 2 Length, 4 Range
  }
}

}  // namespace
}  // namespace vnthost
