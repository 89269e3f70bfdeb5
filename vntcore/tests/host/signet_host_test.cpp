// The Sig-Net exports of the built library, called as the host's bridge
// calls them: arguments and results in the binding encoding.
#include <gtest/gtest.h>

#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

// This file has its own Host, because the unnamed namespace keeps core() local to it. It is built
// at the first call and reused by the later ones.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

// A four-byte big-endian length, then the bytes: {9, 8} becomes 00 00 00 02 09 08. An empty list
// is four zero bytes, which differs from an empty buffer.
Bytes byte_list(const Bytes& b) {
  Bytes out;
  put_u32(out, static_cast<std::uint32_t>(b.size()));
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// A count, then each string with its own length. No segments at all is still four zero bytes, not
// an empty buffer.
Bytes segments(const std::vector<std::string>& list) {
  Bytes out;
  put_u32(out, static_cast<std::uint32_t>(list.size()));
  for (const std::string& s : list) put_str(out, s);
  return out;
}

// SignetSecurityOptions: mode, sender id, manufacturer code, session, sequence.
Bytes options(std::uint32_t mode, const Bytes& sender, std::uint32_t mfg, std::uint32_t session,
              std::uint32_t seq) {
  Bytes out;
  put_u32(out, mode);
  // The sender carries its own length, so a test can send one of the wrong size and still have a
  // record that converts. With eight sender bytes the record is 4 + 12 + 4 + 4 + 4 = 28 bytes, and
  // the sequence is its last four.
  Bytes s = byte_list(sender);
  out.insert(out.end(), s.begin(), s.end());
  put_u32(out, mfg);
  put_u32(out, session);
  put_u32(out, seq);
  return out;
}

const Bytes kSender = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

using BuildFn = ByteBuffer(ByteBuffer, ByteBuffer, ByteBuffer, ByteBuffer, uint32_t, CallStatus*);

// The outcome of one build call; code tells how to read bytes.
struct Built {
  int code;
  Bytes bytes;  // the encoded byte list, or the lowered error
};

Built build(const std::vector<std::string>& uri, const Bytes& opts, const Bytes& payload,
            const Bytes* key, std::uint32_t message_id) {
  auto fn = core().fn<BuildFn>("bind_vntcore_fn_func_signet_build");
  // An optional argument: 0 alone for no key, or 1 and then the key as a byte list. A null pointer
  // is therefore not the same as an empty key, which would be sent as 1 and four zero bytes.
  Bytes key_arg = {0};
  if (key != nullptr) {
    key_arg = {1};
    Bytes k = byte_list(*key);
    key_arg.insert(key_arg.end(), k.begin(), k.end());
  }
  Status s;
  ByteBuffer r = fn(core().buffer(segments(uri)), core().buffer(opts),
                    core().buffer(byte_list(payload)), core().buffer(key_arg), message_id, &s);
  // On a failure the result buffer is not read; the bytes come from the status instead.
  if (s.code() != 0) return {s.code(), core().take(s.st.error_buf)};
  return {0, core().take(r)};
}

TEST(SignetExports, MinimalMessageIsTheEncodedByteList) {
  // Mode 1 builds without a key, and an empty path and an empty payload are accepted. The message
  // id 0x1234 appears as the third and fourth bytes of the message.
  const Built b = build({}, options(0x01, kSender, 0, 0, 0), {}, nullptr, 0x1234);
  ASSERT_EQ(b.code, 0);
  const Bytes expected =
      byte_list({0x50, 0x02, 0x12, 0x34, 0xE1, 0x07, 0x0F, 0x01, 0xD8, 0x13, 0x11, 0x22,
                 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xD2, 0x13, 0x00, 0x00, 0xD4, 0x13,
                 0x00, 0x00, 0x00, 0x00, 0xD4, 0x13, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x13});
  EXPECT_EQ(b.bytes, expected);
}

TEST(SignetExports, RefusalsAreLoweredErrors) {
  struct Case {
    const char* what;
    std::vector<std::string> uri;
    Bytes opts;
    std::uint32_t message_id;
    std::uint8_t variant;
  };
  const std::vector<std::string> uri = {"sig-net", "v1", "level", "1"};
  // Each row breaks one rule. 65,536 is one more than the two bytes of a message id can hold. A
  // slash inside a segment would make "level/1" look like the two segments "level" and "1" once
  // the path is joined.
  const Case cases[] = {
      {"mode 2", uri, options(2, kSender, 0, 0, 0), 1, 4},
      {"6-byte sender", uri, options(0, Bytes(6, 1), 0, 0, 0), 1, 2},
      {"message id 65,536", uri, options(0, kSender, 0, 0, 0), 0x10000, 4},
      {"segment with /", {"sig-net", "v1", "level/1", "x"}, options(0, kSender, 0, 0, 0), 1, 4},
  };
  const Bytes key = {1, 2, 3};
  for (const Case& c : cases) {
    const Built b = build(c.uri, c.opts, {}, &key, c.message_id);
    EXPECT_EQ(b.code, 1) << c.what;
    // This has to stop the test when it fails, since the next line reads four bytes from the
    // start. They are the variant number, so the last of them tells the errors apart; the message
    // after it is not compared.
    ASSERT_GE(b.bytes.size(), 4u) << c.what;
    EXPECT_EQ(Bytes(b.bytes.begin(), b.bytes.begin() + 4), (Bytes{0, 0, 0, c.variant})) << c.what;
  }
}

TEST(SignetExports, MalformedOptionsArgumentIsRefusedBeforeTheBody) {
  auto fn = core().fn<BuildFn>("bind_vntcore_fn_func_signet_build");
  Bytes opts = options(0, kSender, 0, 0, 0);
  // The record converts in full, and one byte is left over. Leftover bytes are an error, so the
  // argument has to end exactly where its last field does.
  opts.push_back(0);
  Status s;
  ByteBuffer r = fn(core().buffer(segments({})), core().buffer(opts), core().buffer(byte_list({})),
                    core().buffer({0}), 1, &s);
  EXPECT_EQ(r.data, nullptr);
  ASSERT_EQ(s.code(), 2);
  EXPECT_EQ(core().take_text(s.st.error_buf),
            "Failed to convert arg 'options':\njunk data left in buffer after lifting (count: 1)");

  opts = options(0, kSender, 0, 0, 0);
  // Cutting one byte leaves three for the four-byte sequence at the end of the record, hence "3 <
  // 4" in the message.
  opts.resize(opts.size() - 1);
  Status cut;
  r = fn(core().buffer(segments({})), core().buffer(opts), core().buffer(byte_list({})),
         core().buffer({0}), 1, &cut);
  ASSERT_EQ(cut.code(), 2);
  EXPECT_EQ(core().take_text(cut.st.error_buf),
            "Failed to convert arg 'options':\nnot enough bytes remaining in buffer (3 < 4)");
}

TEST(SignetExports, BuildParseVerify) {
  const Bytes key(32, 0x5A);
  // One payload entry: a two-byte tid, a two-byte length of 2 and two value bytes.
  const Bytes payload = {0x01, 0x01, 0x00, 0x02, 0x10, 0x20};
  const Built b =
      build({"sig-net", "v1", "level", "7"}, options(0, kSender, 0x1234, 9, 10), payload, &key, 77);
  ASSERT_EQ(b.code, 0);

  // The built byte list is already the encoding of the parse argument.
  auto parse = core().fn<ByteBuffer(ByteBuffer, CallStatus*)>("bind_vntcore_fn_func_signet_parse");
  Status ps;
  const Bytes parsed = core().take(parse(core().buffer(b.bytes), &ps));
  ASSERT_EQ(ps.code(), 0);
  ASSERT_FALSE(parsed.empty());
  ASSERT_EQ(parsed[0], 1);  // present

  // Present record: message id, segments, options in place, auth, payload.
  Bytes expected;
  put_u32(expected, 77);
  const Bytes seg = segments({"sig-net", "v1", "level", "7"});
  expected.insert(expected.end(), seg.begin(), seg.end());
  const Bytes opts = options(0, kSender, 0x1234, 9, 10);
  expected.insert(expected.end(), opts.begin(), opts.end());
  // Without the presence byte, what remains is the bare record, which is the form that verify
  // takes as its first argument.
  const Bytes packet(parsed.begin() + 1, parsed.end());
  // Guards the two comparisons below, which take a range from the front and one from the back of
  // the packet.
  ASSERT_GT(packet.size(), expected.size() + 36);
  EXPECT_EQ(Bytes(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  // Ten bytes are the four-byte length and the six payload bytes. The auth field before them is
  // not compared here; the verify calls cover it.
  EXPECT_EQ(Bytes(packet.end() - 10, packet.end()), byte_list(payload));

  auto verify =
      core().fn<int8_t(ByteBuffer, ByteBuffer, CallStatus*)>("bind_vntcore_fn_func_signet_verify");
  Status v1, v2, v3;
  EXPECT_EQ(verify(core().buffer(packet), core().buffer(byte_list(key)), &v1), 1);
  // A wrong key is an ordinary answer of 0 with status 0, not an error. The two keys differ in one
  // bit of each byte.
  EXPECT_EQ(verify(core().buffer(packet), core().buffer(byte_list(Bytes(32, 0x5B))), &v2), 0);
  Bytes tampered = packet;
  // The last byte belongs to the payload value, so 0x20 becomes 0x21. The lengths stay intact and
  // the record still converts, which leaves the changed content as the reason for the 0.
  tampered.back() ^= 1;
  EXPECT_EQ(verify(core().buffer(tampered), core().buffer(byte_list(key)), &v3), 0);
  // The combined value is 0 only if the three codes are.
  EXPECT_EQ(v1.code() | v2.code() | v3.code(), 0);

  // A datagram that is not Sig-Net is the absent record.
  Status as;
  EXPECT_EQ(core().take(parse(core().buffer(byte_list({0x50, 0x01, 0, 0})), &as)), Bytes{0});
}

// A text argument of its own is passed as bare characters, since the buffer already has a size.
// Strings inside a list or record need the length that put_str writes.
Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Two digits make one byte, so 64 digits give 32 bytes. The condition i + 1 < size leaves out a
// last digit that has no partner.
Bytes unhex(const std::string& h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  }
  return out;
}

using OneArgFn = ByteBuffer(ByteBuffer, CallStatus*);
using TwoArgFn = ByteBuffer(ByteBuffer, ByteBuffer, CallStatus*);

TEST(SignetExports, KeysFromThePassphrase) {
  auto root = core().fn<OneArgFn>("bind_vntcore_fn_func_signet_root_key");
  Status s1, s2;
  EXPECT_EQ(core().take(root(core().buffer({}), &s1)), Bytes{0});  // empty passphrase: absent
  const Bytes k0 = core().take(root(core().buffer(text_bytes("Stage-Left_Lamp42!")), &s2));
  EXPECT_EQ(s1.code() | s2.code(), 0);
  Bytes expected_k0 = {1};
  const Bytes k0_list =
      byte_list(unhex("f46f9de3befda77b70f49fb6f09a887585914bd1b3c896ac6d7d3c8105a92bfa"));
  expected_k0.insert(expected_k0.end(), k0_list.begin(), k0_list.end());
  ASSERT_EQ(k0, expected_k0);

  // Role keys: three byte lists in the order sender, citizen, manager.
  auto roles = core().fn<OneArgFn>("bind_vntcore_fn_func_signet_role_keys");
  Status rs;
  // The role keys take the root key as a plain byte list, so k0_list goes in and not the optional
  // form, which has a presence byte in front. The result is three lists back to back without a
  // count, 3 * 36 = 108 bytes.
  const Bytes keys = core().take(roles(core().buffer(k0_list), &rs));
  ASSERT_EQ(rs.code(), 0);
  Bytes expected;
  for (const char* k : {"751955c5738e0a67e75fb8fab9c272643ec08cd74fb701ae98fc8856b1e2ef47",
                        "ffa194910af54c21ce0dfc134e8e326e8075bbf96a0dcd0249ac2fa3382781a5",
                        "f5ab94ae52d178ecf4f04db88410ca31a1e6e6276fbcf0efdbaa5a0b6edcd784"}) {
    const Bytes l = byte_list(unhex(k));
    expected.insert(expected.end(), l.begin(), l.end());
  }
  EXPECT_EQ(keys, expected);

  // A root key that is not 32 bytes is the lowered Length error.
  Status bad;
  EXPECT_EQ(roles(core().buffer(byte_list(Bytes(31, 1))), &bad).data, nullptr);
  ASSERT_EQ(bad.code(), 1);
  const Bytes err = core().take(bad.st.error_buf);
  ASSERT_GE(err.size(), 4u);
  EXPECT_EQ(Bytes(err.begin(), err.begin() + 4), (Bytes{0, 0, 0, 2}));

  auto expand = core().fn<TwoArgFn>("bind_vntcore_fn_func_signet_hkdf_expand");
  auto hmac = core().fn<TwoArgFn>("bind_vntcore_fn_func_signet_hmac");
  Status e1, h1;
  const Bytes prk(32, 0x42);
  // The first block of HKDF-Expand is the HMAC of the info followed by the byte 01. With empty
  // info that is the HMAC of 01 alone, so the two exports can be checked against each other.
  EXPECT_EQ(
      core().take(expand(core().buffer(byte_list(prk)), core().buffer(byte_list({})), &e1)),
      core().take(hmac(core().buffer(byte_list(prk)), core().buffer(byte_list({0x01})), &h1)));
  EXPECT_EQ(e1.code() | h1.code(), 0);
  Status h2;
  // An empty key and an empty message are valid input for the HMAC, unlike a root key of the wrong
  // length above.
  EXPECT_EQ(core().take(hmac(core().buffer(byte_list({})), core().buffer(byte_list({})), &h2)),
            byte_list(unhex("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad")));
}

TEST(SignetExports, HmacInputReadsTheOptionsRecord) {
  auto input = core().fn<ByteBuffer(ByteBuffer, ByteBuffer, ByteBuffer, CallStatus*)>(
      "bind_vntcore_fn_func_signet_hmac_input");
  Status s;
  const Bytes got =
      core().take(input(core().buffer(text_bytes("/sig-net/v1/level/1")),
                        core().buffer(options(0xFF, kSender, 0xBEEF, 0x01020304, 0x0A0B0C0D)),
                        core().buffer(byte_list({9, 8})), &s));
  ASSERT_EQ(s.code(), 0);
  // The fields are joined without lengths: 19 path characters, mode in one byte, sender in eight,
  // manufacturer code in two, session and sequence in four each, then the payload. The options
  // record holds mode and manufacturer code in four bytes, so both are narrowed here.
  Bytes raw = text_bytes("/sig-net/v1/level/1");
  for (int b : {0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xBE, 0xEF,
                1,    2,    3,    4,    10,   11,   12,   13,   9,    8}) {
    raw.push_back(static_cast<std::uint8_t>(b));
  }
  EXPECT_EQ(got, byte_list(raw));

  Status range;
  // Mode 3 is refused, while 0xFF was accepted above.
  input(core().buffer(text_bytes("/")), core().buffer(options(3, kSender, 0, 0, 0)),
        core().buffer(byte_list({})), &range);
  ASSERT_EQ(range.code(), 1);
  // The variant is big-endian, so a small number sits in the fourth byte; at() throws if the error
  // is shorter.
  EXPECT_EQ(Bytes(core().take(range.st.error_buf)).at(3), 4);  // Range
}

TEST(SignetExports, PayloadsAsRecordLists) {
  auto decode = core().fn<OneArgFn>("bind_vntcore_fn_func_signet_tlv_decode");
  Status d1, d2, d3;
  // Tag, count, then each entry's tid and value.
  EXPECT_EQ(core().take(decode(core().buffer(byte_list({0x01, 0x01, 0x00, 0x02, 0xAA, 0xBB, 0x01,
                                                        0x02, 0x00, 0x01, 0x05})),
                               &d1)),
            (Bytes{1, 0, 0, 0, 2, 0, 0, 1, 1, 0, 0, 0, 2, 0xAA, 0xBB, 0, 0, 1, 2, 0, 0, 0, 1, 5}));
  // An empty payload is a present list of no entries. A payload that ends inside an entry's header
  // is absent, so callers can tell the two apart.
  EXPECT_EQ(core().take(decode(core().buffer(byte_list({})), &d2)), (Bytes{1, 0, 0, 0, 0}));
  EXPECT_EQ(core().take(decode(core().buffer(byte_list({0x01, 0x01, 0x00})), &d3)), Bytes{0});
  EXPECT_EQ(d1.code() | d2.code() | d3.code(), 0);

  auto level = core().fn<TwoArgFn>("bind_vntcore_fn_func_signet_level_payload");
  Bytes priority = {1};
  put_u32(priority, 100);
  Status l1, l2;
  // The priority entry is written before the levels: 100 is the byte 0x64 under tid 0x0102, and
  // the level 0x7F follows under 0x0101. A priority of 256 does not fit in that single byte and is
  // refused.
  EXPECT_EQ(core().take(level(core().buffer(byte_list({0x7F})), core().buffer(priority), &l1)),
            byte_list({0x01, 0x02, 0x00, 0x01, 0x64, 0x01, 0x01, 0x00, 0x01, 0x7F}));
  ASSERT_EQ(l1.code(), 0);
  Bytes too_high = {1};
  put_u32(too_high, 256);
  level(core().buffer(byte_list({0x7F})), core().buffer(too_high), &l2);
  ASSERT_EQ(l2.code(), 1);
  EXPECT_EQ(Bytes(core().take(l2.st.error_buf)).at(3), 4);  // Range
}

TEST(SignetExports, PassphraseIssueAndScopeAnswers) {
  auto issue = core().fn<ByteBuffer(ByteBuffer, CallStatus*)>(
      "bind_vntcore_fn_func_signet_passphrase_issue");
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  Status s1, s2, s3;
  // The answer is an optional number: 1 and four bytes name an issue, 0 alone means there is none.
  // The last two inputs differ by one punctuation mark, which is enough to clear issue 5.
  EXPECT_EQ(core().take(issue(core().buffer(text("short")), &s1)), (Bytes{1, 0, 0, 0, 1}));
  EXPECT_EQ(core().take(issue(core().buffer(text("qx7mz2kw9p")), &s2)), (Bytes{1, 0, 0, 0, 5}));
  EXPECT_EQ(core().take(issue(core().buffer(text("qx7mz2kw9p!")), &s3)), Bytes{0});
  EXPECT_EQ(s1.code() | s2.code() | s3.code(), 0);

  auto scope =
      core().fn<int8_t(ByteBuffer, CallStatus*)>("bind_vntcore_fn_func_signet_is_valid_scope");
  Status t1, t2;
  // A yes or no comes back directly as an int8_t, so there is no buffer to take. The slash makes
  // the second scope invalid.
  EXPECT_EQ(scope(core().buffer(text("stage-left")), &t1), 1);
  EXPECT_EQ(scope(core().buffer(text("a/b")), &t2), 0);

  auto group =
      core().fn<ByteBuffer(int32_t, CallStatus*)>("bind_vntcore_fn_func_signet_multicast_group");
  Status g;
  EXPECT_EQ(core().take_text(group(110, &g)), "239.254.0.1");
}

}  // namespace
}  // namespace vnthost
