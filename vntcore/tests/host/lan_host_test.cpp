// The document-transfer exports of the built library, called as the host's
// bridge calls them: the reassembler handle and its progress encoding, the
// send plan's record and errors, optional results and argument refusals.
#include <gtest/gtest.h>

#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

// Runs the document-transfer exports through a whole exchange: a document is cut into chunks, the
// chunks are fed to a reassembler out of order, and the encoded progress is compared after each
// step. The reassembler lives in the library behind a handle, which the Reassembler struct
// creates, clones for each call and frees at the end. The other tests check the chunk bound, the
// send plan and the request, split, digest and expand exports. Status code 1 comes with an encoded
// error record, and code 2 with a plain text that names the refused argument.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

using NewFn = void*(CallStatus*);
using HandleFn = void*(void*, CallStatus*);
using FreeFn = void(void*, CallStatus*);
using AcceptFn = ByteBuffer(void*, ForeignBytes, ByteBuffer, CallStatus*);
using IdleFn = std::int8_t(void*, CallStatus*);
using ResetFn = void(void*, CallStatus*);
using ChunksFn = ByteBuffer(ForeignBytes, ByteBuffer, ByteBuffer, std::uint32_t, CallStatus*);
using PlanFn = ByteBuffer(ForeignBytes, ByteBuffer, ByteBuffer, ForeignBytes, ByteBuffer,
                          CallStatus*);
using AllowedFn = std::int8_t(std::uint32_t, std::uint32_t, CallStatus*);
using RequestFn = ByteBuffer(ByteBuffer, ByteBuffer, ByteBuffer, std::int8_t, CallStatus*);
using OneBytesFn = ByteBuffer(ForeignBytes, CallStatus*);

// Holds one reference to a library object for its lifetime. Do not copy it: each copy would free
// the same handle in its destructor.
struct Reassembler {
  void* handle;
  Reassembler() {
    Status s;
    handle = core().fn<NewFn>("bind_vntcore_fn_constructor_landocreassembler_new")(&s);
    EXPECT_EQ(s.code(), 0);
  }
  ~Reassembler() {
    Status s;
    core().fn<FreeFn>("bind_vntcore_fn_free_landocreassembler")(handle, &s);
  }
  // Each call takes over one reference: hand it a clone.
  void* clone() const {
    Status s;
    return core().fn<HandleFn>("bind_vntcore_fn_clone_landocreassembler")(handle, &s);
  }
  // The payload is borrowed, so p has to stay alive through the call; the recipient goes over as a
  // buffer the library takes. The answer starts with a four-byte variant number, followed by that
  // variant's fields.
  Bytes accept(const std::string& payload, const std::string& recipient) const {
    Status s;
    const Bytes p = text_bytes(payload);
    const Bytes out =
        core().take(core().fn<AcceptFn>("bind_vntcore_fn_method_landocreassembler_accept")(
            clone(), borrow(p), core().buffer(text_bytes(recipient)), &s));
    EXPECT_EQ(s.code(), 0);
    return out;
  }
  bool idle() const {
    Status s;
    return core().fn<IdleFn>("bind_vntcore_fn_method_landocreassembler_is_idle")(clone(), &s) == 1;
  }
};

// The chunk payloads of a document, as the JSON array lan_doc_chunks answers.
std::string chunks(const std::string& doc, std::uint32_t size) {
  // The chunks are addressed to "me", so a reassembler accepting for another recipient must pass
  // them over.
  Status s;
  const Bytes d = text_bytes(doc);
  const Bytes out = core().take(core().fn<ChunksFn>("bind_vntcore_fn_func_lan_doc_chunks")(
      borrow(d), core().buffer(text_bytes("x")), core().buffer(text_bytes("me")), size, &s));
  EXPECT_EQ(s.code(), 0);
  EXPECT_GE(out.size(), 4u);  // a bytes result: its length, then the bytes
  return std::string(out.begin() + 4, out.end());
}

// The n-th element of a compact array of flat objects (no nested brackets).
std::string element(const std::string& array, int n) {
  // Starts behind the opening bracket; each step goes past a closing brace and the comma after it.
  // For [{a},{b}] and n = 1, the brace at 3 moves the start to 5 and the result is {b}. n must be
  // below the number of elements.
  std::size_t at = 1;
  for (int i = 0; i < n; ++i) at = array.find('}', at) + 2;
  return array.substr(at, array.find('}', at) + 1 - at);
}

TEST(LanDocExport, ReassemblerProgressEncodingAndHandle) {
  // Five characters in chunks of two give three payloads: "he", "ll" and "o".
  const std::string arr = chunks("hello", 2);
  Reassembler r;
  EXPECT_TRUE(r.idle());
  // Variant 1 is the answer to a chunk addressed to someone else; it leaves no trace in the counts
  // that follow.
  EXPECT_EQ(r.accept(element(arr, 0), "you"), (Bytes{0, 0, 0, 1}));
  // Variant 2 carries the chunks received and the total. The last chunk arrives first and counts
  // as 1 of 3, so the order of arrival is free.
  EXPECT_EQ(r.accept(element(arr, 2), "me"), (Bytes{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3}));
  EXPECT_EQ(r.accept(element(arr, 0), "me"), (Bytes{0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 3}));
  EXPECT_FALSE(r.idle());
  // A payload without the chunk fields is variant 4. It must not disturb the transfer in progress,
  // which the next call completes.
  EXPECT_EQ(r.accept("{\"to\":\"me\"}", "me"), (Bytes{0, 0, 0, 4}));
  // The missing middle chunk completes the document: variant 3, length 5 and the text in its
  // proper order. The reassembler is then idle again.
  EXPECT_EQ(r.accept(element(arr, 1), "me"),
            (Bytes{0, 0, 0, 3, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'}));
  EXPECT_TRUE(r.idle());
  // A chunk total of 8193 is refused as variant 5, one above the 8192 chunks that the send policy
  // below still allows.
  EXPECT_EQ(r.accept(R"({"to":"me","xid":"x","i":0,"n":8193,"b":"","sha":"s"})", "me"),
            (Bytes{0, 0, 0, 5}));
  // A changed chunk: DigestMismatch.
  std::string bad = element(chunks("hi", 8), 0);
  // "aGk" is the base64 of "hi" and "aGo" that of "hj". The text stays valid base64, so the digest
  // is what catches the change, and the single chunk completes the document at once.
  bad.replace(bad.find("aGk"), 3, "aGo");
  EXPECT_EQ(r.accept(bad, "me"), (Bytes{0, 0, 0, 6}));
  // Reset through the export.
  r.accept(element(arr, 0), "me");
  Status s;
  core().fn<ResetFn>("bind_vntcore_fn_method_landocreassembler_reset")(r.clone(), &s);
  EXPECT_EQ(s.code(), 0);
  EXPECT_TRUE(r.idle());
}

TEST(LanDocExport, SendPolicyAndChunkBound) {
  auto allowed = core().fn<AllowedFn>("bind_vntcore_fn_func_lan_doc_send_allowed");
  Status s;
  // 134217728 bytes in chunks of 16384 make exactly 8192 chunks, which is allowed. One byte less
  // per chunk needs 8193 and is refused, as is an empty document.
  EXPECT_EQ(allowed(134217728, 16384, &s), 1);
  EXPECT_EQ(allowed(134217728, 16383, &s), 0);
  EXPECT_EQ(allowed(0, 1, &s), 0);
  EXPECT_EQ(s.code(), 0);
  EXPECT_EQ(chunks("", 4), "[]");
  // A chunk size of 0 gives an empty array, not an error; chunks() itself expects code 0.
  EXPECT_EQ(chunks(std::string(8193, 'a'), 0), "[]");
}

TEST(LanDocExport, SendPlanRecordAndErrors) {
  auto plan = core().fn<PlanFn>("bind_vntcore_fn_func_lan_doc_send_plan");
  const Bytes doc = text_bytes("{\"a\":1}");
  const Bytes req = text_bytes("{}");
  const Bytes array = text_bytes("[]");
  // Encodes the list and returns a buffer that the plan call takes over, so each call needs a
  // fresh one.
  auto ids = [](std::initializer_list<std::string> list) {
    Bytes b;
    put_u32(b, static_cast<std::uint32_t>(list.size()));
    for (const auto& id : list) put_str(b, id);
    return core().buffer(b);
  };
  Status ok;
  const Bytes out =
      core().take(plan(borrow(doc), core().buffer(text_bytes("me")), core().buffer(text_bytes("N")),
                       borrow(req), ids({"t1", "t2"}), &ok));
  ASSERT_EQ(ok.code(), 0);
  // One batch: part absent, then the payload array; no same parts; 7 bytes; 0 refused.
  ASSERT_GE(out.size(), 9u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{0, 0, 0, 1, 0}));
  // The end of the record is three numbers: no same parts, 7 bytes, which is the length of
  // {"a":1}, and 0 refused.
  EXPECT_EQ(Bytes(out.end() - 12, out.end()), (Bytes{0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0}));

  Status not_object;
  EXPECT_TRUE(
      core()
          .take(plan(borrow(doc), core().buffer(text_bytes("me")), core().buffer(text_bytes("N")),
                     borrow(array), ids({"t1", "t2"}), &not_object))
          .empty());
  // Code 1 is an error the export declares: the answer is empty, and the error buffer holds an
  // encoded record whose first four bytes name the variant.
  ASSERT_EQ(not_object.code(), 1);
  const Bytes e1 = core().take(not_object.st.error_buf);
  EXPECT_EQ(Bytes(e1.begin(), e1.begin() + 4), (Bytes{0, 0, 0, 7}));  // ShowNotObject
  Status one_id;
  core().take(plan(borrow(doc), core().buffer(text_bytes("me")), core().buffer(text_bytes("N")),
                   borrow(req), ids({"t1"}), &one_id));
  ASSERT_EQ(one_id.code(), 1);
  const Bytes e2 = core().take(one_id.st.error_buf);
  EXPECT_EQ(Bytes(e2.begin(), e2.begin() + 4), (Bytes{0, 0, 0, 2}));  // Length
}

TEST(LanDocExport, RequestArgumentsAndOptionalResults) {
  auto request = core().fn<RequestFn>("bind_vntcore_fn_func_lan_doc_request");
  // An optional argument is a tag byte, 1 with the value behind it or 0 alone. This one is present
  // with "C"; the other optional below is absent.
  Bytes hc = {1};
  put_str(hc, "C");
  Status s;
  // The answer is bytes and not text, so a length comes first: 0x25 is the 37 characters of the
  // JSON. The explicit size 4 keeps the zero bytes, at which a plain literal would stop.
  EXPECT_EQ(core().take_text(request(core().buffer(text_bytes("hub")), core().buffer(hc),
                                     core().buffer({0}), 0, &s)),
            std::string("\0\0\0\x25", 4) + R"({"to":"hub","split":1,"z":1,"hc":"C"})");
  EXPECT_EQ(s.code(), 0);
  Status bad_tag;
  core().take(request(core().buffer(text_bytes("hub")), core().buffer({2}), core().buffer({0}), 0,
                      &bad_tag));
  EXPECT_EQ(bad_tag.code(), 2);
  const std::string msg = core().take_text(bad_tag.st.error_buf);
  EXPECT_NE(msg.find("control_digest"), std::string::npos) << msg;

  auto split = core().fn<OneBytesFn>("bind_vntcore_fn_func_lan_doc_split");
  const Bytes not_json = text_bytes("[1]");
  Status sp;
  // Valid JSON that is not an object gives the absent answer, a single zero byte, with success
  // status.
  EXPECT_EQ(core().take(split(borrow(not_json), &sp)), Bytes{0});
  const Bytes doc = text_bytes("{\"corvalisWriterSchema\":3}");
  const Bytes parts = core().take(split(borrow(doc), &sp));
  // Present, control bytes, no design, a control digest, no design digest, mark 3.
  Bytes expected = {1};
  // Nothing in this document belongs to a design, so the control part is the whole document
  // unchanged.
  put_str(expected, "{\"corvalisWriterSchema\":3}");
  expected.push_back(0);
  expected.push_back(1);
  // After the expected start come the digest's length (4), its 43 characters, the tag of the
  // absent design digest (1) and the mark (4). 43 characters is what 32 bytes take in base64
  // without padding.
  ASSERT_GE(parts.size(), expected.size() + 4 + 43 + 1 + 4);
  EXPECT_EQ(Bytes(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  EXPECT_EQ(Bytes(parts.end() - 5, parts.end()), (Bytes{0, 0, 0, 0, 3}));

  auto digest = core().fn<OneBytesFn>("bind_vntcore_fn_func_lan_digest");
  const Bytes abc = text_bytes("abc");
  EXPECT_EQ(core().take_text(digest(borrow(abc), &sp)),
            "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  auto expand = core().fn<OneBytesFn>("bind_vntcore_fn_func_lan_wire_expand");
  const Bytes damaged = text_bytes("VZW1");
  // The four bytes "VZW1" with nothing behind them give the absent answer, while "abc" below
  // passes through unchanged behind a presence byte and its length.
  EXPECT_EQ(core().take(expand(borrow(damaged), &sp)), Bytes{0});
  EXPECT_EQ(core().take(expand(borrow(abc), &sp)), (Bytes{1, 0, 0, 0, 3, 'a', 'b', 'c'}));
  EXPECT_EQ(sp.code(), 0);
}

}  // namespace
}  // namespace vnthost
