/*
 * Feeds a chunk reassembler the JSON chunk payloads that a sender would put on the network and
 * checks the outcome that each call returns. One call takes one payload and the receiver's name,
 * and answers that more chunks are needed, that the document is complete, or why the payload was
 * not used. The reassembler holds one transfer at a time, so many tests depend on the order of
 * their calls: an early chunk sets up the state that a later line probes. Payloads come either
 * from the real chunking functions or from a hand-built JSON text that can hold values the sender
 * would not produce.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lan/lan.hpp"
#include "lan/testing/lan_testing.hpp"

namespace vntcore::lan {
namespace {

using testing::array_items;
using testing::bytes;
using testing::parse;
using testing::text;
using testing::view;

using P = LanDocProgress;

// Compares both counters, because a wrong count of held chunks would otherwise pass as long as the
// transfer stayed open.
bool is_need_more(const P& p, std::uint32_t received, std::uint32_t total) {
  const auto* m = std::get_if<P::NeedMore>(&p.value);
  return m != nullptr && m->received == received && m->total == total;
}
template <class V>
bool is(const P& p) {
  return std::holds_alternative<V>(p.value);
}
std::optional<Bytes> completed(const P& p) {
  if (const auto* c = std::get_if<P::Complete>(&p.value)) return c->data;
  return std::nullopt;
}

// The default receiver matches the default of chunk(), so a test names a receiver only where the
// address itself is under test.
P feed(LanDocReassembler& r, const std::string& payload, std::string_view to = "me") {
  return r.accept(view(payload), to);
}

// Joins the text without escaping or range checks, which lets a test announce i = -1 or n = 0. The
// arguments must therefore be valid inside a JSON string unless a broken payload is wanted.
std::string chunk(std::string_view xid, long long i, long long n, std::string_view b,
                  std::string_view sha, std::string_view to = "me") {
  return "{\"to\":\"" + std::string(to) + "\",\"xid\":\"" + std::string(xid) +
         "\",\"i\":" + std::to_string(i) + ",\"n\":" + std::to_string(n) + ",\"b\":\"" +
         std::string(b) + "\",\"sha\":\"" + std::string(sha) + "\"}";
}

// A show document with a design part large enough for several chunks once
// compressed.
std::string show_document() {
  std::string s = R"({"version":2,"corvalisWriterSchema":3,"masterLevel":0.5,"fixtures":[)";
  // The fixed seed repeats the same text from run to run, and the random digits compress poorly,
  // which keeps the design part large.
  std::mt19937 rng(5);
  for (int i = 0; i < 4000; ++i) {
    if (i) s += ',';
    s += "{\"id\":\"f" + std::to_string(i) + "\",\"universe\":" + std::to_string(rng() % 64) +
         ",\"address\":" + std::to_string(rng() % 512) + ",\"salt\":\"" + std::to_string(rng()) +
         "\"}";
  }
  s += R"(],"corvalisDesign":{"objects":[)";
  for (int i = 0; i < 6000; ++i) {
    if (i) s += ',';
    s += "{\"k\":" + std::to_string(rng()) + ",\"x\":" + std::to_string(rng() % 1000) + "}";
  }
  s += R"(]},"corvalisDesignSequences":[{"id":"s1"}]})";
  return s;
}

TEST(LanDocReassembler, EndToEndThroughPlansShuffledDuplicatedAndMixed) {
  const std::string doc = show_document();
  const LanDocParts parts = *lan_doc_split(view(doc));
  // The requests cover a receiver that holds nothing, one that names a control digest, and one
  // that names a design digest with the last flag off and on. The final two are raw texts that
  // bypass lan_doc_request, down to an empty object.
  const std::string requests[] = {
      text(lan_doc_request("me", std::nullopt, std::nullopt, false)),
      text(lan_doc_request("me", parts.control_digest, std::nullopt, false)),
      text(lan_doc_request("me", std::nullopt, parts.design_digest, false)),
      text(lan_doc_request("me", std::nullopt, parts.design_digest, true)),
      R"({"to":"me","split":1})",
      "{}",
  };
  std::mt19937 rng(11);
  for (const std::string& request : requests) {
    const auto plan = lan_doc_send_plan(view(doc), "me", "Show", view(request), {"x1", "x2"});
    ASSERT_TRUE(plan.ok()) << request;
    // Noise: the chunks of the same document for another receiver.
    const auto other = lan_doc_send_plan(view(doc), "you", "Show", view(request), {"y1", "y2"});
    for (const LanDocBatch& batch : plan.value().batches) {
      std::vector<std::string> mine = array_items(batch.payloads_json);
      ASSERT_GE(mine.size(), 1u);
      const std::size_t n = mine.size();
      std::vector<std::pair<std::string, bool>> wire;  // payload, is mine
      for (const auto& p : mine) wire.push_back({p, true});
      // With a single chunk, n / 2 is 0, so even a one-chunk batch gets a duplicate.
      wire.push_back({mine[n / 2], true});  // a duplicate
      for (const auto& b : other.value().batches)
        for (const auto& p : array_items(b.payloads_json)) wire.push_back({p, false});
      std::shuffle(wire.begin(), wire.end(), rng);
      // The last of my distinct chunks must come last to complete the transfer.
      LanDocReassembler r;
      std::uint32_t held = 0;
      std::vector<bool> seen(n, false);
      std::optional<Bytes> result;
      for (const auto& [payload, is_mine] : wire) {
        const P p = feed(r, payload);
        if (!is_mine) {
          EXPECT_TRUE(is<P::Ignored>(p));
          continue;
        }
        // Reads the index by position: the third member of a generated chunk has to be "i".
        // Changing the member order in the sender breaks this line.
        const auto i =
            static_cast<std::size_t>(parse(payload).as_object()[2].value.as_number().i64());
        // A repeated chunk must not raise the count, so held follows distinct indices only and is
        // the number the reassembler has to report.
        if (!seen[i]) {
          seen[i] = true;
          ++held;
        }
        // Completion is due on the very call that brings the last distinct chunk. If the duplicate
        // arrives after that, it opens a new transfer, so its outcome is left unchecked.
        if (held == n && !result) {
          result = completed(p);
          ASSERT_TRUE(result) << request;
          EXPECT_TRUE(r.is_idle());
        } else if (!result) {
          EXPECT_TRUE(is_need_more(p, held, static_cast<std::uint32_t>(n))) << request;
        }
      }
      ASSERT_TRUE(result);
      // Expanding works for both kinds of payload, since data without the compression magic comes
      // back unchanged.
      const auto expanded = lan_wire_expand(*result);
      ASSERT_TRUE(expanded);
      // A batch without a part name carries the whole document; otherwise "c" stands for the
      // control bytes and the other name for the design bytes.
      const Bytes& expected = !batch.part          ? bytes(doc)
                              : *batch.part == "c" ? parts.control
                                                   : *parts.design;
      EXPECT_EQ(*expanded, expected) << request;
      if (batch.part == "d") {
        // The 3 is the corvalisWriterSchema value from show_document, readable from the first
        // design chunk alone.
        EXPECT_EQ(lan_doc_chunk_writer_schema(view(mine[0])), std::optional<std::uint32_t>(3));
      }
    }
  }
}

TEST(LanDocReassembler, OrderDuplicatesAndOtherRecipients) {
  const std::string sha = lan_digest(view("hello"));
  // Five bytes cut at 3 give "hel" and "lo", which are "aGVs" and "bG8" in base64.
  const auto items = array_items(lan_doc_chunks(view("hello"), "t", "me", 3));
  ASSERT_EQ(items.size(), 2u);
  LanDocReassembler r;
  EXPECT_TRUE(r.is_idle());
  EXPECT_TRUE(is<P::Ignored>(feed(r, chunk("t", 0, 2, "aGVs", sha, "you"))));
  // A missing or non-text "to" counts as not addressed to this receiver, so the result is Ignored
  // and not Malformed.
  EXPECT_TRUE(is<P::Ignored>(feed(r, R"({"xid":"t","i":0,"n":2,"b":"aGVs","sha":"x"})")));
  EXPECT_TRUE(is<P::Ignored>(feed(r, R"({"to":7})")));
  // The receiver name is compared exactly; a trailing space is enough to miss, although xid and
  // sha are trimmed.
  EXPECT_TRUE(is<P::Ignored>(feed(r, chunk("t", 0, 2, "aGVs", sha), "me ")));
  EXPECT_TRUE(r.is_idle());
  // The second chunk goes first, and its repeat below leaves the count at 1 of 2.
  EXPECT_TRUE(is_need_more(feed(r, items[1]), 1, 2));
  EXPECT_FALSE(r.is_idle());
  EXPECT_TRUE(is_need_more(feed(r, items[1]), 1, 2));
  // This is the one chunk still needed, yet under another receiver name it must not complete the
  // transfer.
  EXPECT_TRUE(is<P::Ignored>(feed(r, items[0], "other")));
  EXPECT_EQ(completed(feed(r, items[0])), bytes("hello"));
  EXPECT_TRUE(r.is_idle());
  // One chunk completes on its own.
  EXPECT_EQ(completed(feed(r, chunk("u", 0, 1, "aGVsbG8", sha))), bytes("hello"));
  EXPECT_TRUE(r.is_idle());
}

TEST(LanDocReassembler, MalformedPayloadsLeaveTheTransferAlone) {
  const std::string sha = lan_digest(view("hello"));
  LanDocReassembler r;
  // Opens a transfer holding "hel". It has to survive every refused payload below, which is proved
  // when the last chunk completes it.
  ASSERT_TRUE(is_need_more(feed(r, chunk("t", 0, 2, "aGVs", sha)), 1, 2));
  // Text that is not a JSON object is Malformed, and so is an object addressed to "me" with bad
  // members. A chunk with the held xid but a different n or sha is refused too; it does not
  // restart the transfer.
  const std::string cases[] = {
      "",
      "not json",
      "[1]",
      R"({"to":"me"})",
      chunk("t", 2, 2, "bG8", sha),      // i == n
      chunk("t", -1, 2, "bG8", sha),     // negative i
      chunk("t", 0, 0, "bG8", sha),      // n 0
      chunk("", 1, 2, "bG8", sha),       // blank xid
      chunk(" \t ", 1, 2, "bG8", sha),   // spaces only
      chunk("t", 1, 2, "b*8", sha),      // not base64
      chunk("t", 1, 2, "bG8", "  "),     // blank sha
      chunk("t", 1, 3, "bG8", sha),      // another n
      chunk("t", 1, 2, "bG8", "other"),  // another sha
      R"({"to":"me","xid":"t","i":"1","n":2,"b":"bG8","sha":")" + sha + "\"}",
      R"({"to":"me","xid":"t","i":1,"n":null,"b":"bG8","sha":")" + sha + "\"}",
      R"({"to":"me","xid":"t","i":1,"n":2,"b":7,"sha":")" + sha + "\"}",
      R"({"to":"me","xid":5,"i":1,"n":2,"b":"bG8","sha":")" + sha + "\"}",
      R"({"to":"me","xid":"t","i":1,"n":2,"sha":")" + sha + "\"}",
  };
  for (const std::string& c : cases) EXPECT_TRUE(is<P::Malformed>(feed(r, c))) << c;
  // 8,193 chunks announced: refused, the transfer goes on.
  EXPECT_TRUE(is<P::TooLarge>(feed(r, chunk("big", 0, 8193, "bG8", sha))));
  // The same xid with n = 3 was Malformed above, while 8193 gives TooLarge, so the chunk limit is
  // tested before the comparison with the held transfer.
  EXPECT_TRUE(is<P::TooLarge>(feed(r, chunk("t", 0, 8193, "bG8", sha))));
  // Surrounding white space of xid and sha is trimmed; numbers read as whole
  // numbers (1.7 is 1, true is 1); "=" padding and the standard alphabet pass.
  const std::string last =
      R"({"to":"me","xid":"\u00a0t ","i":1.7,"n":2,"b":"bG8=","sha":" )" + sha + "\"}";
  EXPECT_EQ(completed(feed(r, last)), bytes("hello"));
  // "+/8=" decodes to the bytes FB FF, which uses both characters that differ between the standard
  // and the URL alphabet.
  const std::string bool_index = R"({"to":"me","xid":"w","i":true,"n":2,"b":"+/8=","sha":")" +
                                 lan_digest(Bytes{'a', 0xFB, 0xFF}) + "\"}";
  EXPECT_TRUE(is_need_more(feed(r, bool_index), 1, 2));
  EXPECT_EQ(completed(feed(r, chunk("w", 0, 2, "YQ", lan_digest(Bytes{'a', 0xFB, 0xFF})))),
            (Bytes{'a', 0xFB, 0xFF}));
}

TEST(LanDocReassembler, NewTransferRestartsAndResetForgets) {
  const std::string sha = lan_digest(view("hello"));
  LanDocReassembler r;
  EXPECT_TRUE(is_need_more(feed(r, chunk("a", 0, 3, "aGU", sha)), 1, 3));
  EXPECT_TRUE(is_need_more(feed(r, chunk("a", 1, 3, "bGw", sha)), 2, 3));
  // A valid chunk with a new xid drops the two chunks held for "a", so the count falls back to 1.
  EXPECT_TRUE(is_need_more(feed(r, chunk("b", 1, 3, "bGw", sha)), 1, 3));
  EXPECT_TRUE(is_need_more(feed(r, chunk("b", 2, 3, "bw", sha)), 2, 3));
  r.reset();
  EXPECT_TRUE(r.is_idle());
  // Chunks 1 and 2 of "b" were held before the reset. Had they survived, this chunk would complete
  // "hello" instead of counting 1 of 3.
  EXPECT_TRUE(is_need_more(feed(r, chunk("b", 0, 3, "aGU", sha)), 1, 3));
}

TEST(LanDocReassembler, OneChangedByteIsADigestMismatch) {
  const std::string doc(70000, 'k');
  std::vector<std::string> items = array_items(lan_doc_chunks(view(doc), "t", "me", 30000));
  ASSERT_EQ(items.size(), 3u);
  // Flips the lowest bit of one byte in the middle chunk, byte 30,100 of the document. Length,
  // index and announced sha stay valid, so only the digest of the joined bytes can reveal it.
  auto o = parse(items[1]);
  Bytes b = *base64url_decode(json::json_object_get(o.as_object(), "b")->as_string());
  b[100] ^= 1;
  json::json_object_insert(o.as_object(), "b", json::JsonValue(base64url_encode(b)));
  items[1] = json::json_to_string(o, false);
  LanDocReassembler r;
  EXPECT_TRUE(is_need_more(feed(r, items[0]), 1, 3));
  EXPECT_TRUE(is_need_more(feed(r, items[1]), 2, 3));
  // The damaged chunk was accepted earlier because the digest is checked once all chunks are in.
  // The mismatch then discards everything held.
  EXPECT_TRUE(is<P::DigestMismatch>(feed(r, items[2])));
  EXPECT_TRUE(r.is_idle());
}

TEST(LanDocReassembler, ByteBoundOverrunIsTooLargeAndIdle) {
  // 2,048 chunks of 64 KiB are exactly 128 MiB; one more byte crosses.
  const std::size_t kChunk = 65536;
  // The digest is never compared here, because the transfer does not reach its last chunk.
  const std::string sha(43, 'A');
  const std::string full = base64url_encode(Bytes(kChunk, 0x5A));
  LanDocReassembler r;
  for (long long i = 0; i < 2048; ++i)
    ASSERT_TRUE(is_need_more(feed(r, chunk("big", i, 2050, full, sha)),
                             static_cast<std::uint32_t>(i + 1), 2050));
  // "AA" is one zero byte. With n = 2050 the index is valid and the chunk limit is respected,
  // leaving the byte total as the only reason to refuse.
  EXPECT_TRUE(is<P::TooLarge>(feed(r, chunk("big", 2048, 2050, "AA", sha))));
  EXPECT_TRUE(r.is_idle());
  // The same xid starts again from 1, which shows that the 128 MiB held before are gone.
  EXPECT_TRUE(is_need_more(feed(r, chunk("big", 0, 2050, "AA", sha)), 1, 2050));
}

TEST(LanDocReassembler, TwoThreadsFeedOneTransfer) {
  std::string doc;
  for (int i = 0; i < 4000; ++i) doc += std::to_string(i * 7919) + ",";
  const std::vector<std::string> items = array_items(lan_doc_chunks(view(doc), "t", "me", 97));
  ASSERT_GT(items.size(), 100u);
  for (int round = 0; round < 3; ++round) {
    LanDocReassembler r;
    // Each thread appends to its own list and the lists are read after both joins, so the
    // reassembler is the only object the threads change together.
    std::vector<P> results[2];
    auto run = [&](int who) {
      // Each thread sends every chunk, the two in opposite orders.
      for (std::size_t k = 0; k < items.size(); ++k) {
        const std::size_t i = who == 0 ? k : items.size() - 1 - k;
        results[who].push_back(r.accept(view(items[i]), "me"));
        // The answer is discarded; the call makes a state query overlap with accept in the other
        // thread.
        if (k % 16 == 0) (void)r.is_idle();
      }
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    // Exactly one call completed the document; everything else asked for more
    // or, after completion, started a new transfer of the same id.
    int complete = 0;
    for (const auto& list : results)
      for (const P& p : list) {
        if (const auto c = completed(p)) {
          ++complete;
          EXPECT_EQ(*c, bytes(doc));
        } else {
          EXPECT_TRUE(is<P::NeedMore>(p));
        }
      }
    // Two completions are possible: if one thread finishes before the other starts, each delivers
    // the whole document.
    EXPECT_GE(complete, 1);
  }
}

}  // namespace
}  // namespace vntcore::lan
