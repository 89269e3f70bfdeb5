// The show exports of the built library, called as the host's bridge calls
// them: borrowed bytes in, results in the binding encoding. Only sequential
// paths run here: the pool-configuration test of this host must be the first
// to start the worker pool, whatever order the tests run in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host.hpp"

namespace vnthost {
namespace {

// The Host is a function-local static, built when a test first calls core() and shared by the
// calls after it. Calls look up an export by name and signature through fn, pass a Status for the
// outcome, and turn a returned buffer into Bytes with take.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The encoded form of a byte argument or result: a four-byte big-endian length, then the bytes, so
// "{}" becomes 00 00 00 02 7b 7d. bytes_of gives the bare form that borrowed arguments use;
// swapping the two shifts the content by four bytes.
Bytes byte_list(const std::string& s) {
  Bytes out;
  put_str(out, s);
  return out;
}

// Big-endian, high byte first: 258 gives six zero bytes, then 01 02. The shift count has to be
// signed, because the loop ends when it drops from 0 to -8.
void put_u64(Bytes& b, std::uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

void append(Bytes& b, const Bytes& tail) { b.insert(b.end(), tail.begin(), tail.end()); }

using WrapFn = ByteBuffer(ForeignBytes, uint64_t, CallStatus*);
using UnwrapFn = ByteBuffer(ForeignBytes, CallStatus*);
using ReadFn = ByteBuffer(ForeignBytes, CallStatus*);
using ReadForcedFn = ByteBuffer(ForeignBytes, int8_t, CallStatus*);
using WriteFn = ByteBuffer(ForeignBytes, ForeignBytes, CallStatus*);
using WriteForcedFn = ByteBuffer(ForeignBytes, ForeignBytes, int8_t, CallStatus*);

Bytes wrap(const Bytes& payload, std::uint64_t revision) {
  Status s;
  const ByteBuffer r =
      core().fn<WrapFn>("bind_vntcore_fn_func_show_vntproject_wrap")(borrow(payload), revision, &s);
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns Bytes.
  EXPECT_EQ(s.code(), 0);
  return core().take(r);
}

Bytes unwrap(const Bytes& file) {
  Status s;
  const ByteBuffer r =
      core().fn<UnwrapFn>("bind_vntcore_fn_func_show_vntproject_unwrap")(borrow(file), &s);
  EXPECT_EQ(s.code(), 0);
  return core().take(r);
}

TEST(ShowExports, WrapAndUnwrapInTheBindingEncoding) {
  // The header line carries the revision (258), the payload length in bytes (2 for "{}") and 64
  // hex digits, and ends in a newline; the payload follows directly.
  const std::string header =
      "VNTPROJ3 258 2 44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a\n";
  const Bytes wrapped = wrap(bytes_of("{}"), 258);
  EXPECT_EQ(wrapped, byte_list(header + "{}"));

  // wrap returns an encoded byte list, while unwrap borrows the bare file, so the four length
  // bytes are cut off first.
  const Bytes container(wrapped.begin() + 4, wrapped.end());
  // An optional record starts with a presence byte. Here: 1, eight bytes of revision, then the
  // payload as a byte list, 15 bytes in total. Absent is the single byte 0, which Bytes{0} spells
  // as a vector of one element.
  Bytes expected = {1};
  put_u64(expected, 258);
  append(expected, byte_list("{}"));
  EXPECT_EQ(unwrap(container), expected);

  // Both refusal kinds are absent.
  EXPECT_EQ(unwrap(bytes_of("VNTPROJ4\n")), Bytes{0});
  // The header has the right shape and length field, but its 64 characters differ from those that
  // wrap writes for "{}", so the payload is refused. The unwrap helper also expects status 0, so a
  // refusal is an answer and not an error.
  EXPECT_EQ(unwrap(bytes_of("VNTPROJ3 1 2 " + std::string(64, 'a') + "\n{}")), Bytes{0});
  EXPECT_EQ(unwrap({}), Bytes{0});
}

TEST(ShowExports, ReadResultEncoding) {
  Status s;
  // "[1]" is valid JSON whose root is not an object. Reading reports that as an issue inside a
  // successful result, while the write and stamp exports return an error for such a document.
  const Bytes unreadable = bytes_of("[1]");
  const Bytes r =
      core().take(core().fn<ReadFn>("bind_vntcore_fn_func_show_read")(borrow(unreadable), &s));
  ASSERT_EQ(s.code(), 0);
  // No document, preserved "{}", schema 0, no migration, one issue, not
  // read-only, no revision.
  Bytes expected = {0};
  append(expected, byte_list("{}"));
  put_u32(expected, 0);
  expected.push_back(0);
  put_u32(expected, 1);
  put_str(expected, "");
  put_str(expected, "la racine n'est pas un objet");
  expected.push_back(0);
  expected.push_back(0);
  EXPECT_EQ(r, expected);

  // A container of an unmarked show at the root without version: migrated.
  const Bytes file = [] {
    // The document lacks a version and has a member "zz" that the reader does not know; revision 5
    // is put in the container so that it can be found again at the end of the result.
    Bytes w = wrap(bytes_of(R"({"fixtures":[],"zz":1})"), 5);
    return Bytes(w.begin() + 4, w.end());
  }();
  Status s2;
  const Bytes read = core().take(
      core().fn<ReadForcedFn>("bind_vntcore_fn_func_show_read_forced")(borrow(file), 0, &s2));
  ASSERT_EQ(s2.code(), 0);
  Bytes want = {1};
  append(want,
         byte_list(R"({"fixtureLineages":{},"fixtures":[],"nextRecordedTimelineCreationNumber":1,)"
                   R"("nextSavedSequenceCreationNumber":1,"version":1})"));
  // The unknown member leaves the document and is kept under "root" in the preserved part, from
  // where a later write can put it back.
  append(want, byte_list(R"({"root":{"zz":1}})"));
  put_u32(want, 0);
  // The migration is an optional number: presence byte 1, then its value 0 in four bytes. The
  // second four zero bytes are the issue count. In the unreadable case above, the absent migration
  // is one 0 byte and the count follows at once.
  want.push_back(1);
  put_u32(want, 0);
  put_u32(want, 0);
  want.push_back(0);
  want.push_back(1);
  put_u64(want, 5);
  EXPECT_EQ(read, want);
}

TEST(ShowExports, ParallelFlagOtherThanZeroOrOneIsRefusedBeforeTheBody) {
  Status s;
  const Bytes doc = bytes_of("{}");
  const ByteBuffer r =
      core().fn<ReadForcedFn>("bind_vntcore_fn_func_show_read_forced")(borrow(doc), 2, &s);
  // Status 2 means that an argument could not be converted, and the error buffer then holds plain
  // text. Status 1 is an error raised by the export itself, encoded as a variant number and a
  // message, so the two need different readers.
  EXPECT_EQ(s.code(), 2);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_NE(core().take_text(s.st.error_buf).find("unexpected byte for Boolean"),
            std::string::npos);
}

TEST(ShowExports, WriteResultsAndErrors) {
  const Bytes doc = bytes_of(R"({"version":2,"b":1})");
  const Bytes preserved = bytes_of(R"({"root":{"a":[true]}})");
  {
    Status s;
    const Bytes r = core().take(core().fn<WriteForcedFn>("bind_vntcore_fn_func_show_write_forced")(
        borrow(doc), borrow(preserved), 0, &s));
    ASSERT_EQ(s.code(), 0);
    // The members under the preserved "root" are merged back into the document's root and the keys
    // come out sorted: "a" from the preserved part, then "b" and "version" from the document.
    EXPECT_EQ(r, byte_list(R"({"a":[true],"b":1,"version":2})"));
  }

  // The 513 nested arrays are well-formed JSON, so depth alone is what refuses them. A root that
  // is not an object gives variant 7 in the document but variant 5 in the preserved part, so the
  // same text "[]" has two outcomes depending on the argument.
  struct Case {
    std::string doc, preserved;
    std::int32_t variant;
    std::string message;
  } const cases[] = {
      {"{", "", 5, "show : JSON illisible"},
      {"{\"a\":" + std::string(513, '[') + std::string(513, ']') + "}", "", 6,
       "show : imbrication trop profonde"},
      {"[]", "", 7, "show : la racine n'est pas un objet"},
      {"{}", "[]", 5, "show : JSON illisible"},
  };
  for (const Case& c : cases) {
    Status s;
    const Bytes d = bytes_of(c.doc), p = bytes_of(c.preserved);
    const ByteBuffer r =
        core().fn<WriteFn>("bind_vntcore_fn_func_show_write")(borrow(d), borrow(p), &s);
    // A fatal check, because the error buffer is decoded below on the assumption that the status
    // is 1.
    ASSERT_EQ(s.code(), 1) << c.doc;
    EXPECT_EQ(r.data, nullptr);
    Bytes expected;
    put_u32(expected, static_cast<std::uint32_t>(c.variant));
    put_str(expected, c.message);
    EXPECT_EQ(core().take(s.st.error_buf), expected) << c.doc;
  }
}

using DocFn = ByteBuffer(ForeignBytes, CallStatus*);
using SchemaFn = uint32_t(CallStatus*);
using SchemaOfFn = uint32_t(ForeignBytes, CallStatus*);
using SectionsFn = ByteBuffer(ForeignBytes, uint32_t, CallStatus*);

// Calls a one-document export; the status code goes to code.
Bytes call_doc(const char* name, const std::string& doc, int& code, Bytes* error = nullptr) {
  Status s;
  const Bytes d = bytes_of(doc);
  const ByteBuffer r = core().fn<DocFn>(name)(borrow(d), &s);
  code = s.code();
  // The error is decoded only for status 1, the one that carries a variant and a message, and only
  // for callers that ask for it.
  if (error != nullptr && code == 1) *error = core().take(s.st.error_buf);
  return core().take(r);
}

Bytes error_of(std::uint32_t variant, const std::string& message) {
  Bytes e;
  put_u32(e, variant);
  put_str(e, message);
  return e;
}

TEST(ShowExports, StampAndWriterQueries) {
  int code = -1;
  Bytes error;
  const Bytes stamped =
      call_doc("bind_vntcore_fn_func_show_stamp", R"({"corvalisWriterSchema":4.5,"a":1})", code);
  ASSERT_EQ(code, 0);
  const std::string json(stamped.begin() + 4, stamped.end());
  // rfind with position 0 can match only at the start, so this is a prefix test. Together with the
  // next check it pins the two ends of the field list and leaves the names between them free to
  // change. The schema 4.5 comes back as 4: the fraction is dropped, and the number stays above
  // this writer's own 3.
  EXPECT_EQ(json.rfind(R"({"a":1,"corvalisWriterFields":["bankPages",)", 0), 0u);
  EXPECT_NE(json.find(R"("valueReferenceMode"],"corvalisWriterSchema":4})"), std::string::npos);
  EXPECT_TRUE(call_doc("bind_vntcore_fn_func_show_stamp", "[1]", code, &error).empty());
  EXPECT_EQ(code, 1);
  EXPECT_EQ(error, error_of(7, "show : la racine n'est pas un objet"));

  Status s;
  EXPECT_EQ(core().fn<SchemaFn>("bind_vntcore_fn_func_show_writer_schema")(&s), 3u);
  // 4294967296 is one more than 32 bits can hold. The answer stops at the maximum; wrapping round
  // would give 0, the same answer as for an unreadable document.
  const Bytes marked = bytes_of(R"({"corvalisWriterSchema":4294967296})");
  EXPECT_EQ(core().fn<SchemaOfFn>("bind_vntcore_fn_func_show_writer_schema_of")(borrow(marked), &s),
            4294967295u);
  const Bytes unreadable = bytes_of("{");
  EXPECT_EQ(
      core().fn<SchemaOfFn>("bind_vntcore_fn_func_show_writer_schema_of")(borrow(unreadable), &s),
      0u);
  EXPECT_EQ(s.code(), 0);

  Bytes id = {1};
  put_str(id, "Desk 2");
  // In a raw string the escapes reach the JSON parser, so the device name really starts with an em
  // space and ends in a newline. Both are trimmed and the inner space stays; a name of blanks
  // alone counts as absent.
  EXPECT_EQ(call_doc("bind_vntcore_fn_func_show_writer_id",
                     R"({"corvalisPublishedBy":{"device":"\u2003Desk 2\n"}})", code),
            id);
  EXPECT_EQ(call_doc("bind_vntcore_fn_func_show_writer_id",
                     R"({"corvalisPublishedBy":{"device":" "}})", code),
            Bytes{0});
  EXPECT_EQ(code, 0);
}

TEST(ShowExports, PartsAndSectionsEncoding) {
  int code = -1;
  Bytes error;
  // The first part is a byte list, the second an optional one. The design member moves to the
  // second part, and the writer schema is written to both. Without a design member the second part
  // is a single 0.
  Bytes want = byte_list(R"({"corvalisWriterSchema":3,"x":1})");
  want.push_back(1);
  append(want, byte_list(R"({"corvalisDesign":{"a":1},"corvalisWriterSchema":3})"));
  EXPECT_EQ(call_doc("bind_vntcore_fn_func_show_split_parts",
                     R"({"x":1,"corvalisDesign":{"a":1},"corvalisWriterSchema":3})", code),
            want);
  want = byte_list(R"({"x":1})");
  want.push_back(0);
  EXPECT_EQ(call_doc("bind_vntcore_fn_func_show_split_parts", R"({"x":1})", code), want);
  EXPECT_TRUE(call_doc("bind_vntcore_fn_func_show_split_parts", "nope", code, &error).empty());
  EXPECT_EQ(code, 1);
  EXPECT_EQ(error, error_of(5, "show : JSON illisible"));

  const auto sections = [](const std::string& doc, std::uint32_t chunk_bytes) {
    Status s;
    const Bytes d = bytes_of(doc);
    const ByteBuffer r = core().fn<SectionsFn>("bind_vntcore_fn_func_show_decode_sections")(
        borrow(d), chunk_bytes, &s);
    EXPECT_EQ(s.code(), 0);
    return core().take(r);
  };
  // Present: the rest, then each section as its key and its chunks; an empty
  // section has a count of zero chunks. (Sections of one element at most keep
  // the pool unstarted here.)
  want = {1};
  append(want, byte_list(R"({"z":0})"));
  // Sections come in the order fixtures, patches, levels, although the input has them reversed.
  // With a limit of 4 bytes, the 7 bytes of [[1,2]] still form one chunk: a single element larger
  // than the limit is not cut.
  put_u32(want, 3);
  put_str(want, "fixtures");
  put_u32(want, 1);
  append(want, byte_list("[[1,2]]"));
  put_str(want, "patches");
  put_u32(want, 1);
  append(want, byte_list(R"({"k":"v"})"));
  put_str(want, "levels");
  put_u32(want, 0);
  EXPECT_EQ(sections(R"({"levels":{},"patches":{"k":"v"},"fixtures":[[1,2]],"z":0})", 4), want);
  EXPECT_EQ(sections(R"({"id":"p","name":"n"})", 4), Bytes{0});
  EXPECT_EQ(sections("[]", 4), Bytes{0});
}

using MergeFn = ByteBuffer(ForeignBytes, ByteBuffer, ByteBuffer, ByteBuffer, CallStatus*);
using MergeMapsFn = ByteBuffer(ForeignBytes, ByteBuffer, ByteBuffer, ByteBuffer, ByteBuffer,
                               CallStatus*);

Bytes strings(const std::vector<std::string>& list) {
  Bytes out;
  put_u32(out, static_cast<std::uint32_t>(list.size()));
  for (const std::string& s : list) put_str(out, s);
  return out;
}

Bytes some_bytes(const std::string& s) {
  Bytes out = {1};
  append(out, byte_list(s));
  return out;
}

// The fields follow one another without names or separators, so this order has to match the
// library's. Flags take one byte each, and an empty list is four zero bytes.
Bytes merge_result(const std::string& merged, bool older, bool keeps,
                   const std::vector<std::string>& restored,
                   const std::vector<std::string>& missing,
                   const std::vector<std::string>& vocabulary) {
  Bytes out = byte_list(merged);
  out.push_back(older ? 1 : 0);
  out.push_back(keeps ? 1 : 0);
  append(out, strings(restored));
  append(out, strings(missing));
  append(out, strings(vocabulary));
  return out;
}

TEST(ShowExports, PrepareIncomingInTheBindingEncoding) {
  const Bytes incoming = bytes_of(R"({"fixtures":[{"id":"B"}]})");
  const Bytes local = some_bytes(R"({"fixtures":[{"id":"A"},{"id":"B","notes":"n"}]})");
  Status s;
  // Fixture B gets its notes back from the local copy. Fixture A is not put back, only named as
  // missing. The vocabulary lists the incoming keys, without "notes", merged with the host's
  // entries, and the repeated "|x" appears once.
  const Bytes r = core().take(core().fn<MergeFn>("bind_vntcore_fn_func_show_prepare_incoming")(
      borrow(incoming), core().buffer(local), core().buffer({0}),
      core().buffer(strings({"|x", "|x"})), &s));
  ASSERT_EQ(s.code(), 0);
  EXPECT_EQ(r, merge_result(R"({"fixtures":[{"id":"B","notes":"n"}]})", true, true,
                            {".fixtures[B].notes"}, {".fixtures[A]"},
                            {"/fixtures[]|id", "|fixtures", "|x"}));

  // A host template makes the root member a dictionary: nothing comes back,
  // the incoming bytes are returned as they came; writer_schema 3 is current.
  const Bytes plain = bytes_of(R"({ "m":{"b":1} })");
  Bytes schema = {1};
  put_u32(schema, 3);
  Status s2;
  const Bytes r2 =
      core().take(core().fn<MergeMapsFn>("bind_vntcore_fn_func_show_prepare_incoming_maps")(
          borrow(plain), core().buffer(some_bytes(R"({"m":{"opticalRole":"r"}})")),
          core().buffer(schema), core().buffer(strings({})), core().buffer(strings({"/m"})), &s2));
  ASSERT_EQ(s2.code(), 0);
  EXPECT_EQ(r2, merge_result(R"({ "m":{"b":1} })", false, false, {}, {}, {}));
}

TEST(ShowExports, PrepareIncomingArgumentThatDoesNotLiftIsNamed) {
  const Bytes incoming = bytes_of("{}");
  Status s;
  // The vocabulary bytes announce one string and then end. The other arguments convert, so the
  // error has to name this one.
  const ByteBuffer r = core().fn<MergeFn>("bind_vntcore_fn_func_show_prepare_incoming")(
      borrow(incoming), core().buffer({0}), core().buffer({0}), core().buffer({0, 0, 0, 1}), &s);
  EXPECT_EQ(r.data, nullptr);
  ASSERT_EQ(s.code(), 2);
  EXPECT_NE(core().take_text(s.st.error_buf).find("'known_vocabulary'"), std::string::npos);
}

}  // namespace
}  // namespace vnthost
