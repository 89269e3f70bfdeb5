// Sealed envelopes against MACs computed by an independent implementation
// (Python's hmac, hashlib and base64), peer-written envelopes and the
// refusals of both openers.
#include "lan_wire/lan_envelope.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ffi_guard/guard.hpp"
#include "lan_wire/lan_base64.hpp"

namespace vntcore::lan_wire {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Checks the sealer and both openers against fixed envelopes, and the base64 helpers against known
// vectors. kSealed ties the envelope tests together: the sealer must produce it, both openers must
// read it, and edited derives variants of it by replacing one piece of text. Envelopes in a peer's
// own style carry MACs over their exact text, while the remaining shapes are sealed inside the
// tests that need them. text and str convert between literals and the byte vectors that the
// functions use.
Bytes text(std::string_view s) { return {s.begin(), s.end()}; }
std::string str(const Bytes& b) { return {b.begin(), b.end()}; }

// Sealed under "s3cret" with nonce "n/1"; the MAC holds a "/".
constexpr std::string_view kSealed =
    R"({"f":{"b":2,"k":"ping"},"m":"mXLXeAO\/OS3l03LTTBQE0thA8B5fFOnL0WQEz\/jXUys=","n":"n\/1","v":1})";

TEST(LanEnvelope, SealWritesTheCanonicalEnvelope) {
  // The input has a byte-order mark, outer white space and "k" before "b". None of that is in
  // kSealed, so the frame must have been parsed and written anew, not copied.
  const auto ok =
      lan_envelope_seal(text("\xEF\xBB\xBF {\"k\":\"ping\",\"b\":2}\n"), "s3cret", "n/1");
  ASSERT_TRUE(ok);
  EXPECT_EQ(str(*ok), kSealed);

  EXPECT_FALSE(lan_envelope_seal(text("{}"), "", "n"));
  EXPECT_FALSE(lan_envelope_seal(text("{"), "s", "n"));
}

TEST(LanEnvelope, SealedEnvelopeOpensWithBothOpeners) {
  // Both openers have the same signature, so one loop over function pointers holds them to the
  // same results.
  for (auto open : {&lan_envelope_open, &lan_envelope_open_strict}) {
    const auto e = open(text(kSealed), "s3cret");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->nonce, "n/1");
    EXPECT_EQ(e->kind, "ping");
    EXPECT_EQ(str(e->frame_json), R"({"b":2,"k":"ping"})");
    EXPECT_FALSE(open(text(kSealed), "s3cret!"));
    EXPECT_FALSE(open(text(kSealed), ""));
  }
  // Round trip through the sealer with nested objects and a kindless frame.
  const auto sealed = lan_envelope_seal(text(R"({"z":{"y":1,"x":[{"b":0,"a":1}]}})"), "k", "n");
  ASSERT_TRUE(sealed);
  const auto e = lan_envelope_open_strict(*sealed, "k");
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->kind);
  // "x" now precedes "y", and "a" precedes "b" inside the array, so the keys are ordered at every
  // depth.
  EXPECT_EQ(str(e->frame_json), R"({"z":{"x":[{"a":1,"b":0}],"y":1}})");
}

TEST(LanEnvelope, PeerWrittenEnvelopesOpenOnlyWithTheTolerantOpener) {
  // Each MAC covers its row as written, less "m" and one comma, so changing even a space in a row
  // breaks it. The first row needs the comma after "m" removed, the others the comma before it.
  const std::string_view peers[] = {
      // MAC member first, spaces, unsorted keys.
      R"({"m":"tlyl41aLupOj2gBJMOFDI8L9kVTzAeaoJthP9UnI3NU=", "v": 1, "n": "abc", "f": {"k": "ping", "b": 2}})",
      // MAC member last.
      R"({"n": "abc", "f": {"k": "ping"}, "v": 1,"m":"EsVJLyyeyxW0sEI1L6p6k9RltLSckxodUu9mmLdzCaY="})",
      // MAC with a bare "/", and the same MAC written "\/".
      R"({"v":1,"n":"p3","f":{"k":"b"},"m":"K8fmp3gC9BCseQbFYM/j5+SJaDOixd0s9RXyHuc79Tk="})",
      R"({"v":1,"n":"p3","f":{"k":"b"},"m":"K8fmp3gC9BCseQbFYM\/j5+SJaDOixd0s9RXyHuc79Tk="})",
  };
  for (std::string_view peer : peers) {
    SCOPED_TRACE(peer);
    const auto e = lan_envelope_open(text(peer), "s3cret");
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->frame_json.empty());
    // The MAC was made over the peer's own key order and spacing, so it does not verify over the
    // canonical text.
    EXPECT_FALSE(lan_envelope_open_strict(text(peer), "s3cret"));
    EXPECT_FALSE(lan_envelope_open(text(peer), "other"));
  }
  const auto first = lan_envelope_open(text(peers[0]), "s3cret");
  EXPECT_EQ(first->nonce, "abc");
  EXPECT_EQ(first->kind, "ping");
  EXPECT_EQ(str(first->frame_json), R"({"b":2,"k":"ping"})");
}

// The sealed envelope with one piece of text replaced.
Bytes edited(std::string_view from, std::string_view to) {
  std::string s(kSealed);
  const auto at = s.find(from);
  // The expectation does not stop the function, but it names the missing piece before replace
  // throws on a position of npos.
  EXPECT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
  return text(s);
}

TEST(LanEnvelope, CanonicalFormCarriesEditsOutsideTheMacInput) {
  struct Case {
    std::string_view from, to;
    bool tolerant;
  };
  // Where "v" is respelled or a member added and the row still opens, it is through the canonical
  // form: it is rebuilt from "n" and "f" with "v" set to 1, so 1.9 or true leaves the MAC input
  // unchanged. "Uy==" is valid base64 but gives 31 bytes in place of 32, so the MAC check refuses
  // it.
  const Case cases[] = {
      {"\"v\":1}", "\"v\":1,\"x\":0}", true},  // extra member
      {"\"v\":1}", "\"v\":1.0}", true},
      {"\"v\":1}", "\"v\":1.9}", true},
      {"\"v\":1}", "\"v\":true}", true},
      {"\"v\":1}", "\"v\":1.000000000000000000001}", true},  // a decimal
      {"\"v\":1}", "\"v\":2}", false},
      {"\"v\":1}", "\"v\":0.5}", false},
      {"\"v\":1}", "\"v\":\"1\"}", false},
      {",\"v\":1}", "}", false},
      {"Uys=", "Uyt=", true},  // non-zero padding bits decode to the same MAC
      {"Uys=", "Uy==", false},
      {"Uys=", "Uys", false},
      {"\"n\\/1\"", "\"\"", false},
      {"\"n\\/1\"", "1", false},
      {"{\"b\":2,\"k\":\"ping\"}", "[]", false},
      {"{\"b\":2,\"k\":\"ping\"}", "{\"b\":2}", false},  // MAC over another frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const Bytes data = edited(c.from, c.to);
    EXPECT_EQ(lan_envelope_open(data, "s3cret").has_value(), c.tolerant);
    // This holds for every row, as any edit makes the data differ from the sealer's bytes.
    EXPECT_FALSE(lan_envelope_open_strict(data, "s3cret"));
  }
}

TEST(LanEnvelope, OpenersRefuseWhatPrecedesTheBraceAndOtherShapes) {
  // The sealer accepts these same prefixes around a frame; an envelope must begin with the brace
  // itself.
  for (std::string_view prefix : {" ", "\xEF\xBB\xBF", "\n"}) {
    std::string s(prefix);
    s.append(kSealed);
    EXPECT_FALSE(lan_envelope_open(text(s), "s3cret"));
    EXPECT_FALSE(lan_envelope_open_strict(text(s), "s3cret"));
  }
  // The last text has all four members and fails because "m" is a number.
  for (std::string_view bad : {"", "{", "[]", "{}", "{\"v\":1,\"n\":\"a\",\"f\":{},\"m\":7}"}) {
    EXPECT_FALSE(lan_envelope_open(text(bad), "s3cret"));
    EXPECT_FALSE(lan_envelope_open_strict(text(bad), "s3cret"));
  }
}

TEST(LanEnvelope, SealedButUnopenable) {
  // An empty nonce, or a frame that is not an object, seals; no opener takes it.
  const auto empty_nonce = lan_envelope_seal(text("{}"), "k", "");
  const auto array = lan_envelope_seal(text("[1]"), "k", "n");
  const auto number = lan_envelope_seal(text("7"), "k", "n");
  // The loop goes through pointers, so one star gives the optional and two give the sealed bytes.
  for (const auto* sealed : {&empty_nonce, &array, &number}) {
    ASSERT_TRUE(*sealed);
    EXPECT_FALSE(lan_envelope_open(**sealed, "k"));
    EXPECT_FALSE(lan_envelope_open_strict(**sealed, "k"));
  }
}

TEST(LanEnvelope, FrameKindIsAStringOrNothing) {
  // An empty "k" is still a kind and differs from having none; a "k" inside a nested object is not
  // the frame's own.
  const struct {
    std::string_view frame;
    std::optional<std::string> kind;
  } cases[] = {
      {R"({"k":""})", ""}, {R"({"k":3})", std::nullopt}, {R"({"a":{"k":"x"}})", std::nullopt}};
  for (const auto& c : cases) {
    const auto sealed = lan_envelope_seal(text(c.frame), "k", "n");
    ASSERT_TRUE(sealed);
    const auto e = lan_envelope_open(*sealed, "k");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, c.kind);
  }
}

TEST(LanBase64, Rfc4648VectorsAndRefusals) {
  const std::pair<std::string_view, std::string_view> vectors[] = {{"", ""},
                                                                   {"f", "Zg=="},
                                                                   {"fo", "Zm8="},
                                                                   {"foo", "Zm9v"},
                                                                   {"foob", "Zm9vYg=="},
                                                                   {"fooba", "Zm9vYmE="},
                                                                   {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(base64_encode(text(plain)), coded);
    EXPECT_EQ(base64_decode(coded), text(plain));
  }
  // The bits group as 62, 63 and 60, which gives "+", "/" and "8", so both symbols of the standard
  // alphabet are covered.
  EXPECT_EQ(base64_encode(Bytes{0xFB, 0xFF}), "+/8=");
  // "Z" is 25 and "h" is 33: the first eight bits are 0x66, the letter f, and the four left over
  // are 0001 where "g" would have 0000.
  EXPECT_EQ(base64_decode("Zh=="), text("f"));  // unused bits not looked at
  // Among these are padding in the middle, a "-" from the URL alphabet and a space, so the decoder
  // neither skips nor substitutes characters.
  for (std::string_view bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9-", "Zm 9", "===="})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace
}  // namespace vntcore::lan_wire
