// The envelope, session-frame and announcement exports of the built library,
// called as the host's bridge calls them: whole-buffer strings, records,
// the TXT map, the refusal enumeration and argument refusals.
#include <gtest/gtest.h>

#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

Bytes text(std::string_view s) { return {s.begin(), s.end()}; }
// A whole-argument string: its bytes, no length prefix.
ByteBuffer whole(std::string_view s) { return core().buffer(text(s)); }

using SealFn = ByteBuffer(ForeignBytes, ByteBuffer, ByteBuffer, CallStatus*);
using OpenFn = ByteBuffer(ForeignBytes, ByteBuffer, CallStatus*);
using RecordFn = ByteBuffer(ByteBuffer, CallStatus*);
using RefuseFn = ByteBuffer(ByteBuffer, ByteBuffer, CallStatus*);
using AnnounceFn = ByteBuffer(ByteBuffer, ByteBuffer, ByteBuffer, CallStatus*);

TEST(LanSessionExport, SealedEnvelopeOpensThroughTheExports) {
  auto seal = core().fn<SealFn>("bind_vntcore_fn_func_lan_envelope_seal");
  auto open = core().fn<OpenFn>("bind_vntcore_fn_func_lan_envelope_open_strict");
  const Bytes frame = text(R"({"k":"ping","b":2})");
  Status s;
  const Bytes sealed = core().take(seal(borrow(frame), whole("secret"), whole("n1"), &s));
  ASSERT_EQ(s.code(), 0);
  ASSERT_GT(sealed.size(), 5u);
  ASSERT_EQ(sealed[0], 1);
  // Skips the presence byte and the 4-byte length to leave the bare envelope.
  const Bytes envelope(sealed.begin() + 5, sealed.end());
  Status o;
  const Bytes opened = core().take(open(borrow(envelope), whole("secret"), &o));
  ASSERT_EQ(o.code(), 0);
  // Opening gives the nonce text, then an optional kind, then the frame as JSON. The keys come
  // back sorted, b before k, although the sealed text had k first, so the texts are not compared
  // byte for byte with the input.
  Bytes expected = {1};
  put_str(expected, "n1");
  expected.push_back(1);
  put_str(expected, "ping");
  put_str(expected, R"({"b":2,"k":"ping"})");
  EXPECT_EQ(opened, expected);
  Status w;
  // A wrong secret gives an absent result with code 0, so a caller must look at the presence byte
  // and not only at the status.
  EXPECT_EQ(core().take(open(borrow(envelope), whole("other"), &w)), Bytes{0});
  EXPECT_EQ(w.code(), 0);
}

TEST(LanSessionExport, FrameRecordAndRefusalEnumeration) {
  auto encode = core().fn<RecordFn>("bind_vntcore_fn_func_lan_frame_encode");
  // LanFrame of kind ping: kind, eleven absent options, then the stamp 0.5.
  Bytes record;
  put_str(record, "ping");
  // An absent option is a single zero byte and leaves no key in the text, which therefore holds
  // only k and t.
  for (int i = 0; i < 11; ++i) record.push_back(0);
  record.push_back(1);
  // The big-endian bytes of the double 0.5, whose bit pattern is 0x3FE0000000000000.
  for (std::uint8_t b : {0x3F, 0xE0, 0, 0, 0, 0, 0, 0}) record.push_back(b);
  Status s;
  Bytes expected = {1};
  put_str(expected, R"({"k":"ping","t":0.5})");
  EXPECT_EQ(core().take(encode(core().buffer(record), &s)), expected);
  EXPECT_EQ(s.code(), 0);

  auto refuse = core().fn<RefuseFn>("bind_vntcore_fn_func_lan_refuse_encode");
  Bytes reason;
  // The enumeration travels as a 4-byte number; 4 must come out as session_full.
  put_u32(reason, 4);
  Bytes detail = {1};
  put_str(detail, "busy");
  Status r;
  Bytes frame;  // a bytes result carries its length
  put_str(frame, R"({"k":"lan.refuse","reason":"session_full","detail":"busy"})");
  EXPECT_EQ(core().take(refuse(core().buffer(reason), core().buffer(detail), &r)), frame);
  EXPECT_EQ(r.code(), 0);
  Bytes bad;
  // The number 6 names no reason. A failed call leaves no bytes at all, unlike the single zero
  // byte of an absent answer.
  put_u32(bad, 6);
  Status b;
  EXPECT_EQ(core().take(refuse(core().buffer(bad), core().buffer(Bytes{0}), &b)), Bytes{});
  ASSERT_EQ(b.code(), 2);
  EXPECT_EQ(core().take_text(b.st.error_buf),
            "Failed to convert arg 'reason':\nInvalid LanRefuseReason enum value: 6");
}

// Takes pairs in a vector rather than a std::map, so their order and any repeated key reach the
// library as written; the duplicate v below depends on it.
Bytes txt_map(const std::vector<std::pair<std::string, std::string>>& pairs) {
  Bytes b;
  put_u32(b, static_cast<std::uint32_t>(pairs.size()));
  for (const auto& [k, v] : pairs) {
    put_str(b, k);
    put_str(b, v);
  }
  return b;
}

TEST(LanSessionExport, AnnouncementMapKeepsTheLaterValueAndRefusesANegativeCount) {
  auto parse = core().fn<AnnounceFn>("bind_vntcore_fn_func_lan_announcement_parse");
  // The key v is sent as 4 and then as 3, and the later value counts. The text "7000" of u must
  // come back as a number.
  const Bytes map = txt_map(
      {{"v", "4"}, {"show", "s"}, {"role", "host"}, {"pn", "Desk#1"}, {"u", "7000"}, {"v", "3"}});
  Status s;
  Bytes expected = {1};
  put_str(expected, "Desk#1");
  put_str(expected, "host");
  put_u32(expected, 7000);
  EXPECT_EQ(core().take(parse(core().buffer(map), whole("s"), whole("Laptop"), &s)), expected);
  EXPECT_EQ(s.code(), 0);

  Bytes negative;
  // Read as a signed 32-bit count this is -1, which must be refused before any pair is read.
  put_u32(negative, 0xFFFFFFFF);
  Status n;
  EXPECT_EQ(core().take(parse(core().buffer(negative), whole("s"), whole("L"), &n)), Bytes{});
  ASSERT_EQ(n.code(), 2);
  // Searching with rfind at position 0 is a test for the prefix: the argument name is pinned, the
  // reason after it is not.
  EXPECT_EQ(core().take_text(n.st.error_buf).rfind("Failed to convert arg 'txt':\n", 0), 0u);
}

}  // namespace
}  // namespace vnthost
