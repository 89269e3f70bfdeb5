// The design-plan exports of the built library, called as the host's bridge
// calls them: optional records and bytes, the LanPlanMessage argument and
// its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "host.hpp"

namespace vnthost {
namespace {

// Checks the design-plan exports in pairs that undo each other: the changes between two documents
// are applied to the first to give the second, and a message record is encoded to JSON and decoded
// back to the same bytes. Records are built by hand in message(), so the field order there is the
// layout the library must read and write. Two kinds of bad input are kept apart: content that
// cannot be used gives an absent answer with code 0, while a malformed record is refused with code
// 2 and a text naming the argument.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The high word goes first, which keeps the number big-endian over all eight bytes.
void put_u64(Bytes& b, std::uint64_t v) {
  put_u32(b, static_cast<std::uint32_t>(v >> 32));
  put_u32(b, static_cast<std::uint32_t>(v));
}

using TwoBytesFn = ByteBuffer(ForeignBytes, ForeignBytes, CallStatus*);
using EncodeFn = ByteBuffer(ByteBuffer, CallStatus*);
using DecodeFn = ByteBuffer(ForeignBytes, CallStatus*);

// A LanPlanMessage with a snapshot, a known-fields list and a plan schema,
// the other options absent.
Bytes message(std::int64_t revision, const std::string& changes) {
  Bytes b;
  put_str(b, "m1");
  put_str(b, "ep");
  put_u64(b, static_cast<std::uint64_t>(revision));
  put_str(b, changes);
  // From here on each field is optional: a tag byte 1 with the value behind it, or 0 alone.
  // Leaving out a tag would make the library read the next field in its place.
  b.push_back(1);
  put_str(b, "{}");
  b.push_back(0);
  b.push_back(0);
  b.push_back(1);
  // The known fields are a list inside an option: the tag above, then the count, then each string
  // with its length.
  put_u32(b, 1);
  put_str(b, "pulse");
  b.push_back(0);
  b.push_back(1);
  put_u64(b, 3);
  return b;
}

TEST(LanPlanExport, ChangesAndApplyAnswers) {
  auto changes = core().fn<TwoBytesFn>("bind_vntcore_fn_func_lan_plan_changes");
  auto apply = core().fn<TwoBytesFn>("bind_vntcore_fn_func_lan_plan_apply");
  const Bytes from = bytes(R"({"a":1})"), to = bytes(R"({"b":2})");
  Status s;
  const Bytes record = core().take(changes(borrow(from), borrow(to), &s));
  ASSERT_EQ(s.code(), 0);
  // A deletion is an entry with a path and no value, an addition one with both. "a" is gone from
  // the second document, so the flag below is 1.
  const std::string list = R"([{"path":["a"]},{"path":["b"],"value":2}])";
  Bytes expected = {1};
  put_str(expected, list);
  expected.push_back(1);  // has_deletion
  EXPECT_EQ(record, expected);

  const Bytes list_bytes = bytes(list);
  Status a;
  // Applying the list to the first document must give the second, so the two exports agree on the
  // list format.
  Bytes applied = {1};
  put_str(applied, R"({"b":2})");
  EXPECT_EQ(core().take(apply(borrow(list_bytes), borrow(from), &a)), applied);
  EXPECT_EQ(a.code(), 0);

  // Unreadable inputs give the absent answer with success status.
  const Bytes junk = bytes("{"), not_list = bytes(R"({"path":[]})");
  // Each row spoils one argument and keeps the other good, so both inputs of both exports are
  // tried. A path list wrapped in an object instead of an array counts as unreadable too.
  for (auto [fn, x, y] :
       {std::tuple{changes, &junk, &to}, std::tuple{changes, &from, &junk},
        std::tuple{apply, &not_list, &from}, std::tuple{apply, &list_bytes, &junk}}) {
    Status n;
    EXPECT_EQ(core().take(fn(borrow(*x), borrow(*y), &n)), Bytes{0});
    EXPECT_EQ(n.code(), 0);
  }
}

TEST(LanPlanExport, MessageRoundTripsThroughTheRecordForm) {
  auto encode = core().fn<EncodeFn>("bind_vntcore_fn_func_lan_plan_message_encode");
  auto decode = core().fn<DecodeFn>("bind_vntcore_fn_func_lan_plan_message_decode");
  const Bytes record = message(-1, R"([{"path":["x"],"value":1}])");
  // A revision of -1 travels as eight FF bytes.
  EXPECT_EQ(Bytes(record.begin() + 12, record.begin() + 20), Bytes(8, 0xFF));
  Status s;
  // buffer() hands the library its own copy, so record is still whole for the comparison with the
  // decoded message.
  const Bytes out = core().take(encode(core().buffer(record), &s));
  ASSERT_EQ(s.code(), 0);
  // Options absent from the record have no key in the JSON at all; they are not written as null.
  const std::string wire =
      R"({"id":"m1","epoch":"ep","revision":-1,"changes":[{"path":["x"],"value":1}],)"
      R"("snapshot":{},"knownFields":["pulse"],"planSchema":3})";
  Bytes expected = {1};
  put_str(expected, wire);
  EXPECT_EQ(out, expected);

  const Bytes wire_bytes = bytes(wire);
  Status d;
  // All bytes start as 1 and the copy overwrites all but the first, which remains as the presence
  // byte.
  Bytes back(record.size() + 1, 1);  // the presence byte, then the record
  std::copy(record.begin(), record.end(), back.begin() + 1);
  EXPECT_EQ(core().take(decode(borrow(wire_bytes), &d)), back);
  const Bytes junk = bytes("[]");
  Status n;
  EXPECT_EQ(core().take(decode(borrow(junk), &n)), Bytes{0});

  // A change list the encoder cannot read is an absent answer, not a refusal.
  Status bad;
  EXPECT_EQ(core().take(encode(core().buffer(message(1, R"({"path":[]})")), &bad)), Bytes{0});
  EXPECT_EQ(bad.code(), 0);
}

TEST(LanPlanExport, MessageArgumentRefusalsNameTheArgument) {
  auto encode = core().fn<EncodeFn>("bind_vntcore_fn_func_lan_plan_message_encode");
  const Bytes good = message(1, "[]");
  Bytes extra = good;
  extra.push_back(0);
  Bytes tag = good;
  // The sum is 26: the length and text of "m1" and "ep" (6 each), the revision (8) and "[]" with
  // its length (6). It fits these values alone; longer texts in message() would move the tag.
  tag[4 + 2 + 4 + 2 + 8 + 4 + 2] = 2;  // the snapshot's tag byte
  // The record ends with the eight-byte plan schema, so dropping three bytes leaves 5 of the 8,
  // the numbers in the expected reason.
  const Bytes cut(good.begin(), good.end() - 3);
  struct Case {
    const Bytes* buffer;
    std::string reason;
  } cases[] = {
      {&extra, "junk data left in buffer after lifting (count: 1)"},
      {&tag, "unexpected tag byte for Option"},
      {&cut, "not enough bytes remaining in buffer (5 < 8)"},
  };
  for (const Case& c : cases) {
    Status s;
    ByteBuffer none = encode(core().buffer(*c.buffer), &s);
    EXPECT_EQ(s.code(), 2);
    // A refused call returns no answer buffer, so there is just the error buffer to take and free.
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(core().take_text(s.st.error_buf), "Failed to convert arg 'message':\n" + c.reason);
  }
  Bytes flag;
  put_str(flag, "m1");
  put_str(flag, "ep");
  put_u64(flag, 1);
  put_str(flag, "[]");
  // Four absent options, then the fifth marked present with the value 2, which is no Boolean, and
  // last an absent plan schema. The tags are all valid, so the refusal concerns the value.
  for (std::uint8_t b : {0, 0, 0, 0, 1, 2, 0}) flag.push_back(b);
  Status s;
  encode(core().buffer(flag), &s);
  EXPECT_EQ(s.code(), 2);
  EXPECT_EQ(core().take_text(s.st.error_buf),
            "Failed to convert arg 'message':\nunexpected byte for Boolean");
}

}  // namespace
}  // namespace vnthost
