/*
 * Checks the sending side of a document transfer, from base64 and digests through the cut into
 * control and design parts to the chunks and the send plan. Most cases compare exact JSON text, so
 * member order and escaping are part of what is fixed here. The plan tests join the chunk payloads
 * of a batch back together and compare the bytes with what lan_doc_split gives for the same
 * document. Requests are built from digests the code has just computed, so the tests follow the
 * same exchange as a requester and a sender.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_parallel.hpp"
#include "lan/lan.hpp"
#include "lan/testing/lan_testing.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::lan {
namespace {

using testing::array_items;
using testing::bytes;
using testing::items_of;
using testing::parse;
using testing::text;
using testing::view;

// The value must be an object. A missing key gives null, and most callers dereference the result
// at once, so they use it only for keys that have to be there.
const json::JsonValue* member(const json::JsonValue& o, std::string_view key) {
  return json::json_object_get(o.as_object(), key);
}

TEST(LanBase64, Rfc4648VectorsBothCodings) {
  struct Case {
    const char* in;
    const char* std;
    const char* url;
  };
  // The lengths 0 to 6 cover each remainder modulo 3: one byte left over needs two characters and
  // "==", two bytes need three characters and "=". The url coding drops the padding.
  const Case cases[] = {{"", "", ""},
                        {"f", "Zg==", "Zg"},
                        {"fo", "Zm8=", "Zm8"},
                        {"foo", "Zm9v", "Zm9v"},
                        {"foob", "Zm9vYg==", "Zm9vYg"},
                        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
                        {"foobar", "Zm9vYmFy", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    EXPECT_EQ(base64_encode(view(c.in)), c.std);
    EXPECT_EQ(base64url_encode(view(c.in)), c.url);
    EXPECT_EQ(base64_decode(c.std), bytes(c.in)) << c.std;
    EXPECT_EQ(base64url_decode(c.url), bytes(c.in)) << c.url;
  }
  // These 16 bits split into the sextets 62, 63 and 60. The first two are the only values the
  // alphabets write differently, "+/" against "-_".
  const Bytes fb = {0xFB, 0xFF};
  EXPECT_EQ(base64_encode(fb), "+/8=");
  EXPECT_EQ(base64url_encode(fb), "-_8");
}

TEST(LanBase64, DecodeRefusalsAndLeniency) {
  EXPECT_EQ(base64_decode("QQ=="), Bytes{0x41});
  // Q is 010000 and R is 010001; the first eight bits are 0x41 either way, and only the dropped
  // four differ.
  EXPECT_EQ(base64_decode("QR=="), Bytes{0x41});  // leftover bits ignored
  // In turn: padding too short, too long, data after the padding, the url alphabet, and white
  // space of two kinds. The standard decoder takes none of them.
  for (const char* bad : {"QQ=", "Q===", "QQ==QQ==", "QQ-_", "QQ Q", "Q\nQ="})
    EXPECT_FALSE(base64_decode(bad)) << bad;
  const Bytes fb = {0xFB, 0xFF};
  // The url decoder is the lenient one: padding is optional and the standard alphabet is accepted
  // too.
  for (const char* ok : {"-_8", "-_8=", "+/8="}) EXPECT_EQ(base64url_decode(ok), fb) << ok;
  // A fifth character holds only 6 bits, too few for another byte.
  EXPECT_FALSE(base64url_decode("QUJDR"));  // 5 characters
  EXPECT_FALSE(base64url_decode("QQ!="));
}

TEST(LanDigest, KnownAnswers) {
  // Fixed answers, because both ends of a transfer must arrive at the same text. The "-" and "_"
  // in them also pin the url alphabet, and the missing "=" the lack of padding.
  EXPECT_EQ(lan_digest({}), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
  EXPECT_EQ(lan_digest(view("abc")), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

TEST(LanDocSplit, RefusesWhatIsNotAnObject) {
  // Empty input, an array, plain text, a truncated object and a bare number all give no parts.
  for (const char* doc : {"", "[1,2]", "not json", "{\"a\":", "7"})
    EXPECT_FALSE(lan_doc_split(view(doc))) << doc;
}

TEST(LanDocSplit, CutsDesignMembersAndCarriesWriterFields) {
  // The input is out of order on purpose, both at the top level and inside corvalisDesign, so the
  // expected texts show the sorting at both depths. The null shot id must vanish from both parts,
  // and corvalisWriterFields must appear in both.
  const auto parts = lan_doc_split(view(
      R"({"z":1,"corvalisDesign":{"b":2,"a":1},"corvalisWriterSchema":3,)"
      R"("corvalisWriterFields":["x"],"corvalisDesignSequences":[1],"corvalisCurrentDesignShotID":null,"a":true})"));
  ASSERT_TRUE(parts);
  EXPECT_EQ(text(parts->control),
            R"({"a":true,"corvalisWriterFields":["x"],"corvalisWriterSchema":3,"z":1})");
  ASSERT_TRUE(parts->design);
  EXPECT_EQ(
      text(*parts->design),
      R"({"corvalisDesign":{"a":1,"b":2},"corvalisDesignSequences":[1],"corvalisWriterFields":["x"]})");
  EXPECT_EQ(parts->design_digest, lan_digest(*parts->design));
  EXPECT_EQ(parts->control_digest, lan_doc_control_digest(parts->control));
  EXPECT_EQ(parts->writer_schema, 3u);
}

TEST(LanDocSplit, NoDesignPartWithoutCorvalisDesign) {
  // The first document lacks corvalisDesign and the second has it as null; either way the
  // remaining design members do not make a part on their own.
  for (const char* doc :
       {R"({"a":1,"corvalisDesignSequences":[1],"corvalisCurrentDesignSequenceID":"s"})",
        R"({"a":1,"corvalisDesign":null,"corvalisWriterFields":["x"]})"}) {
    const auto parts = lan_doc_split(view(doc));
    ASSERT_TRUE(parts) << doc;
    EXPECT_FALSE(parts->design) << doc;
    EXPECT_FALSE(parts->design_digest) << doc;
    EXPECT_TRUE(parts->control_digest) << doc;
    // The search text is also the start of corvalisDesignSequences, so one search covers both
    // names.
    EXPECT_EQ(text(parts->control).find("corvalisDesign"), std::string::npos) << doc;
  }
}

TEST(LanDocSplit, WriterMarkReadings) {
  // Text and null have no whole number and fall back to 0. 5000000000 is cut to the uint32
  // maximum, 18446744073709551615 wraps to -1 and then gives 0, and the 30-digit number is pinned
  // to the int64 maximum before the cut to 32 bits.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"3.9", 3},
      {"true", 1},
      {"false", 0},
      {"\"3\"", 0},
      {"-5", 0},
      {"null", 0},
      {"5000000000", 4294967295u},
      {"18446744073709551615", 0},
      {"123456789012345678901234567890", 4294967295u}};
  for (const auto& [mark, expected] : cases) {
    const std::string doc = std::string(R"({"corvalisWriterSchema":)") + mark + "}";
    const auto parts = lan_doc_split(view(doc));
    ASSERT_TRUE(parts) << mark;
    EXPECT_EQ(parts->writer_schema, expected) << mark;
  }
  // A missing mark reads as 0, the same as an unusable one.
  EXPECT_EQ(lan_doc_split(view("{}"))->writer_schema, 0u);
}

TEST(LanDocSplit, ControlDigestIgnoresLiveStateOrderAndSpace) {
  const auto base = lan_doc_control_digest(view(R"({"a":1,"b":[1,2],"masterLevel":0.5})"));
  ASSERT_TRUE(base);
  // 32 digest bytes are 256 bits, and at 6 bits a character that takes 43 characters.
  EXPECT_EQ(base->size(), 43u);
  // Order, spacing, a different masterLevel and all the other live members change at once, and the
  // digest must still be equal.
  EXPECT_EQ(
      lan_doc_control_digest(view(R"( { "b" : [1,2], "a":1, "masterLevel":0.9, "levels":{"x":1},
      "rawChannels":[], "activeSceneID":"s", "activeFxId":"f", "fxPaused":true,
      "liveFixtureReservations":[1] } )")),
      base);
  // The counterpart: a changed member outside the live list must change the digest, or the sender
  // would wrongly leave the part out.
  EXPECT_NE(lan_doc_control_digest(view(R"({"a":2,"b":[1,2],"masterLevel":0.5})")), base);
  EXPECT_FALSE(lan_doc_control_digest(view("[]")));
  EXPECT_FALSE(lan_doc_control_digest(view("{")));
}

TEST(LanDocSplit, LargeDocumentCutOnThePoolMatchesSmallCut) {
  parallel::vntcore_configure_pool();
  std::string doc = R"({"corvalisDesign":{"k":[)";
  for (int i = 0; i < 60000; ++i) doc += (i ? "," : "") + std::to_string(i);
  doc += R"(]},"fixtures":[)";
  for (int i = 0; i < 60000; ++i)
    doc += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + "}";
  doc += "]}";
  // Guards the test itself: a document below this size would not show anything about the parallel
  // parse of large input.
  ASSERT_GT(doc.size(), json::kJsonParallelParseBytes);
  const auto parts = lan_doc_split(view(doc));
  ASSERT_TRUE(parts);
  // The expected texts come from a parse of the whole document that does not go through the cut,
  // so they are an independent check of it.
  const auto whole = parse(doc);
  EXPECT_EQ(text(parts->control),
            R"({"fixtures":)" + json::json_to_string(*member(whole, "fixtures"), true) + "}");
  EXPECT_EQ(
      text(*parts->design),
      R"({"corvalisDesign":)" + json::json_to_string(*member(whole, "corvalisDesign"), true) + "}");
}

TEST(LanDocChunks, PayloadsInOrderWithOneDigest) {
  EXPECT_EQ(text(lan_doc_chunks({}, "x", "r", 2)), "[]");
  // Five bytes in chunks of 2 are "he", "ll" and "o", which encode to aGU, bGw and bw. The digest
  // is that of the whole word, not of the slice.
  const auto items = array_items(lan_doc_chunks(view("hello"), "x1", "bob", 2));
  ASSERT_EQ(items.size(), 3u);
  const std::string sha = lan_digest(view("hello"));
  EXPECT_EQ(items[0], R"({"to":"bob","xid":"x1","i":0,"n":3,"b":"aGU","sha":")" + sha + "\"}");
  EXPECT_EQ(items[1], R"({"to":"bob","xid":"x1","i":1,"n":3,"b":"bGw","sha":")" + sha + "\"}");
  EXPECT_EQ(items[2], R"({"to":"bob","xid":"x1","i":2,"n":3,"b":"bw","sha":")" + sha + "\"}");
}

TEST(LanDocChunks, ChunkSizeZeroIsOneAndTheChunkBoundHolds) {
  // With a size of 0 taken as 1, each byte is its own chunk, so the text length equals the chunk
  // count: 8192 is just allowed and 8193 is answered like nothing to send.
  const std::string at_bound(8192, 'a');
  EXPECT_EQ(array_items(lan_doc_chunks(view("abc"), "x", "r", 0)).size(), 3u);
  EXPECT_EQ(array_items(lan_doc_chunks(view(at_bound), "x", "r", 0)).size(), 8192u);
  const std::string over(8193, 'a');
  EXPECT_EQ(text(lan_doc_chunks(view(over), "x", "r", 0)), "[]");
  // The same 8193 bytes pass in chunks of 2, since the bound is on the count: (8193 + 1) / 2 =
  // 4097.
  EXPECT_EQ(array_items(lan_doc_chunks(view(over), "x", "r", 2)).size(), 4097u);
}

TEST(LanDocSendAllowed, Bounds) {
  // Zero bytes are refused whatever the chunk size. The larger cases stand on either side of the
  // byte limit and of 8192 chunks, and the last three show a chunk size of 0 counting as 1.
  EXPECT_FALSE(lan_doc_send_allowed(0, 0));
  EXPECT_FALSE(lan_doc_send_allowed(0, 100));
  EXPECT_TRUE(lan_doc_send_allowed(134217728, 16384));
  EXPECT_FALSE(lan_doc_send_allowed(134217728, 16383));
  // The huge chunk size makes this a single chunk, so only the byte limit can refuse it.
  EXPECT_FALSE(lan_doc_send_allowed(134217729, 4294967295u));
  EXPECT_TRUE(lan_doc_send_allowed(5, 0));
  EXPECT_TRUE(lan_doc_send_allowed(8192, 0));
  EXPECT_FALSE(lan_doc_send_allowed(8193, 0));
}

TEST(LanDocRequest, MemberOrderAndChoices) {
  // Both a design digest and the live plan flag are given, and only "nd" may come out.
  EXPECT_EQ(text(lan_doc_request("hub", "C", "D", true)),
            R"({"to":"hub","split":1,"z":1,"hc":"C","nd":1})");
  EXPECT_EQ(text(lan_doc_request("hub", std::nullopt, std::nullopt, false)),
            R"({"to":"hub","split":1,"z":1})");
  EXPECT_EQ(text(lan_doc_request("hub", std::nullopt, "D", false)),
            R"({"to":"hub","split":1,"z":1,"hd":"D"})");
  // The writer escapes the slash as well as the quote, so a name holding either still gives valid
  // JSON.
  EXPECT_EQ(text(lan_doc_request("a/\"b", "C", std::nullopt, false)),
            R"({"to":"a\/\"b","split":1,"z":1,"hc":"C"})");
}

TEST(LanDocRequest, SplitFlag) {
  // Fractions are truncated first, so 0.9 is off and 1.5 is on. Text is not read as a number, and
  // a request that is not an object or not JSON counts as no split.
  const std::pair<const char*, bool> cases[] = {{R"({"split":1})", true},
                                                {R"({"split":2})", true},
                                                {R"({"split":true})", true},
                                                {R"({"split":1.5})", true},
                                                {R"({"split":0})", false},
                                                {R"({"split":0.5})", false},
                                                {R"({"split":0.9})", false},
                                                {R"({"split":"1"})", false},
                                                {R"({"split":null})", false},
                                                {R"({"split":false})", false},
                                                {"{}", false},
                                                {"[1]", false},
                                                {"split", false},
                                                {R"({"split":-1})", false}};
  for (const auto& [req, expected] : cases)
    EXPECT_EQ(lan_doc_wants_split(view(req)), expected) << req;
}

TEST(LanDocChunkWriterSchema, Readings) {
  // An empty expectation means no usable mark. Text and null are absent here, -1 is raised to 0,
  // and 1e12 is cut to the uint32 maximum.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {R"({"corvalisWriterSchema":3})", 3},
      {R"({"corvalisWriterSchema":-1})", 0},
      {R"({"corvalisWriterSchema":"3"})", {}},
      {R"({"corvalisWriterSchema":true})", 1},
      {R"({"corvalisWriterSchema":7.8})", 7},
      {R"({"corvalisWriterSchema":1e12})", 4294967295u},
      {R"({"corvalisWriterSchema":null})", {}},
      {R"({"to":"x"})", {}},
      {"[3]", {}},
      {"", {}}};
  for (const auto& [payload, expected] : cases)
    EXPECT_EQ(lan_doc_chunk_writer_schema(view(payload)), expected) << payload;
}

// The document a plan batch carries, joined from its chunk payloads.
Bytes joined_batch(const LanDocBatch& batch) {
  Bytes out;
  for (const auto& v : items_of(batch.payloads_json)) {
    // A piece that does not decode adds nothing, so the fault shows up when the joined bytes are
    // compared. The pieces are joined in array order, not by "i", so the payloads must be listed
    // in sequence.
    const Bytes piece = base64url_decode(member(v, "b")->as_string()).value_or(Bytes{});
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

// Two ids are the fewest lan_doc_send_plan accepts, one for each possible part.
const std::vector<std::string> kIds = {"t1", "t2"};

TEST(LanDocSendPlan, Refusals) {
  EXPECT_EQ(lan_doc_send_plan(view("{}"), "r", "n", view("[]"), kIds).error(),
            VntCoreError::ShowNotObject);
  // The request and the id list are both bad here; the error must be the request's, which fixes
  // the order of the checks.
  EXPECT_EQ(lan_doc_send_plan(view("{}"), "r", "n", view("nope"), {}).error(),
            VntCoreError::ShowNotObject);
  EXPECT_EQ(lan_doc_send_plan(view("{}"), "r", "n", view("{}"), {"t1"}).error(),
            VntCoreError::Length);
}

TEST(LanDocSendPlan, EmptyRequestSendsTheWholeDocumentPlain) {
  // The members are not in canonical order and a design is present, yet without "split" the bytes
  // must go out untouched as one batch.
  const std::string doc = R"({"corvalisDesign":{},"a":1})";
  const auto plan = lan_doc_send_plan(view(doc), "r", "show", view("{}"), kIds);
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan.value().batches.size(), 1u);
  const LanDocBatch& b = plan.value().batches[0];
  EXPECT_FALSE(b.part);
  EXPECT_EQ(text(joined_batch(b)), doc);
  EXPECT_EQ(plan.value().byte_count, doc.size());
  const auto items = array_items(b.payloads_json);
  ASSERT_EQ(items.size(), 1u);
  const std::string sha = lan_digest(view(doc));
  EXPECT_EQ(items[0], R"({"to":"r","xid":"t1","i":0,"n":1,"b":")" + base64url_encode(view(doc)) +
                          R"(","sha":")" + sha + R"(","name":"show"})");
}

TEST(LanDocSendPlan, SplitRequestOfANonJsonDocumentSendsItRaw) {
  // The document cannot be cut, so the split request falls back to sending the original bytes with
  // no part name.
  const auto plan = lan_doc_send_plan(view("not json"), "r", "n", view(R"({"split":1})"), kIds);
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan.value().batches.size(), 1u);
  EXPECT_FALSE(plan.value().batches[0].part);
  EXPECT_EQ(text(joined_batch(plan.value().batches[0])), "not json");
}

TEST(LanDocSendPlan, PartsAgainstTheRequestersDigests) {
  const std::string doc =
      R"({"a":1,"masterLevel":0.3,"corvalisDesign":{"p":2},"corvalisWriterSchema":3})";
  const auto parts = *lan_doc_split(view(doc));
  // The request, the parts that must be sent, and the parts that must be reported as already held,
  // each in order.
  struct Case {
    std::string request;
    std::vector<std::string> batches;
    std::vector<std::string> same;
  };
  const std::string hc = *parts.control_digest;
  const std::string hd = *parts.design_digest;
  // With "nd" the design appears in neither list, even when its digest matches. In the last row
  // "hc" is a number rather than text and counts as missing, and "hd" matches nothing, so both
  // parts are sent.
  const Case cases[] = {
      {R"({"split":1})", {"c", "d"}, {}},
      {R"({"split":1,"hc":")" + hc + R"(","hd":")" + hd + "\"}", {}, {"c", "d"}},
      {R"({"split":1,"hc":")" + hc + "\"}", {"d"}, {"c"}},
      {R"({"split":1,"hd":")" + hd + "\"}", {"c"}, {"d"}},
      {R"({"split":1,"nd":1,"hd":")" + hd + "\"}", {"c"}, {}},
      {R"({"split":1,"nd":true,"hc":")" + hc + "\"}", {}, {"c"}},
      {R"({"split":1,"hc":7,"hd":"other"})", {"c", "d"}, {}},
  };
  for (const Case& c : cases) {
    const auto plan = lan_doc_send_plan(view(doc), "r", "n", view(c.request), kIds);
    ASSERT_TRUE(plan.ok()) << c.request;
    std::vector<std::string> got;
    std::uint32_t bytes_sent = 0;
    for (const auto& b : plan.value().batches) {
      got.push_back(*b.part);
      const Bytes joined = joined_batch(b);
      bytes_sent += static_cast<std::uint32_t>(joined.size());
      EXPECT_EQ(joined, *b.part == "c" ? parts.control : *parts.design) << c.request;
      for (const auto& v : items_of(b.payloads_json)) {
        const auto& o = v.as_object();
        // The schema mark is appended after "part", and on design chunks only, so the last key
        // tells the two kinds apart.
        EXPECT_EQ(o.back().key, *b.part == "d" ? "corvalisWriterSchema" : "part");
        // Each payload is written back to text and read on its own, as a receiver would see a
        // single chunk.
        EXPECT_EQ(lan_doc_chunk_writer_schema(view(json::json_to_string(v, false))),
                  *b.part == "d" ? std::optional<std::uint32_t>(3) : std::nullopt);
      }
    }
    EXPECT_EQ(got, c.batches) << c.request;
    EXPECT_EQ(plan.value().same_parts, c.same) << c.request;
    EXPECT_EQ(plan.value().byte_count, bytes_sent) << c.request;
    EXPECT_EQ(plan.value().refused_byte_count, 0u);
    // Each batch took the next transfer id.
    for (std::size_t i = 0; i < plan.value().batches.size(); ++i)
      EXPECT_EQ(
          member(parse(plan.value().batches[i].payloads_json).as_array()[0], "xid")->as_string(),
          kIds[i]);
  }
  // The live value changes nothing for the requester's control digest.
  const std::string live =
      R"({"a":1,"masterLevel":0.9,"corvalisDesign":{"p":2},"corvalisWriterSchema":3})";
  const auto plan =
      lan_doc_send_plan(view(live), "r", "n", view(R"({"split":1,"hc":")" + hc + "\"}"), kIds);
  EXPECT_EQ(plan.value().same_parts, std::vector<std::string>{"c"});
}

TEST(LanDocSendPlan, CompressedPartsAndChunkSize) {
  // 24,577 bytes of incompressible-enough text in the control part.
  std::string filler;
  std::uint32_t x = 12345;
  // A fixed seed gives the same letters on each run. The 8 bytes held back are the six of {"a":"
  // and the closing two.
  while (filler.size() < 24577 - 8) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    filler += static_cast<char>('A' + x % 26);
  }
  filler.resize(24577 - 8);
  const std::string doc = R"({"a":")" + filler + "\"}";  // {"a":"..."} is 24,577 bytes
  ASSERT_EQ(doc.size(), 24577u);
  const auto plain = lan_doc_send_plan(view(doc), "r", "n", view(R"({"split":1})"), kIds);
  const auto items = parse(plain.value().batches.at(0).payloads_json).as_array();
  // The request has no "z", so the size is unchanged: 24577 bytes are one full chunk of 24576 and
  // a second holding a single byte.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(member(items[1], "i")->as_number().i64(), 1);
  EXPECT_EQ(member(items[1], "n")->as_number().i64(), 2);
  EXPECT_EQ(base64url_decode(member(items[1], "b")->as_string())->size(), 1u);

  // corvalisDesign is a string here, which the cut accepts: it asks only that the member is not
  // null.
  const std::string repetitive = R"({"a":")" + std::string(50000, 'q') + R"(","corvalisDesign":")" +
                                 std::string(3000, 'd') + "\"}";
  const auto zplan =
      lan_doc_send_plan(view(repetitive), "r", "n", view(R"({"split":1,"z":1})"), kIds);
  ASSERT_EQ(zplan.value().batches.size(), 2u);
  std::uint32_t total = 0;
  for (const auto& b : zplan.value().batches) {
    const Bytes sent = joined_batch(b);
    total += static_cast<std::uint32_t>(sent.size());
    ASSERT_GE(sent.size(), 4u);
    // A compressed part starts with this four-byte mark, and expanding it must give back exactly
    // the part that lan_doc_split makes.
    EXPECT_EQ(text(Bytes(sent.begin(), sent.begin() + 4)), "VZW1");
    const auto parts = *lan_doc_split(view(repetitive));
    EXPECT_EQ(*lan_wire_expand(sent), *b.part == "c" ? parts.control : *parts.design);
  }
  // The plan counts the compressed bytes that travel, not the size of the parts before
  // compression.
  EXPECT_EQ(zplan.value().byte_count, total);
  // The parts hold 53000 repeated letters, so a total this small shows that compression took
  // place.
  EXPECT_LT(total, 1000u);
  // "z" must read as exactly 1.
  const auto z2 = lan_doc_send_plan(view(repetitive), "r", "n", view(R"({"split":1,"z":2})"), kIds);
  // The plain control part alone is 50000 letters and 8 bytes around them, so a count above 50000
  // shows that nothing was compressed.
  EXPECT_GT(z2.value().byte_count, 50000u);
}

}  // namespace
}  // namespace vntcore::lan
