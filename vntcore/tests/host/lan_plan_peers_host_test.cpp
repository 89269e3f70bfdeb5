// The design-plan exports for peers of other builds, called as the host's
// bridge calls them: the graft record, text and list answers, and the
// refusal of a list argument that does not fill its buffer.
#include <gtest/gtest.h>

#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

// The Host is a function-local static, built on the first call and then shared by the tests here,
// so function pointers and buffers come from one object.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Encodes a list argument as a big-endian count followed by the strings; an empty list is four
// zero bytes, not an empty buffer.
Bytes string_list(std::initializer_list<std::string> items) {
  Bytes b;
  put_u32(b, static_cast<std::uint32_t>(items.size()));
  for (const std::string& s : items) put_str(b, s);
  return b;
}

using GraftFn = ByteBuffer(ForeignBytes, ForeignBytes, ByteBuffer, CallStatus*);
using CompatibleFn = ByteBuffer(ForeignBytes, ByteBuffer, CallStatus*);
using NoArgFn = ByteBuffer(CallStatus*);
using NeedsFn = std::int8_t(ForeignBytes, ForeignBytes, CallStatus*);

TEST(LanPlanPeersExport, GraftRecordAndNeedsGraft) {
  auto graft = core().fn<GraftFn>("bind_vntcore_fn_func_lan_plan_graft");
  auto needs = core().fn<NeedsFn>("bind_vntcore_fn_func_lan_plan_needs_graft");
  const Bytes changes = text_bytes(R"([{"path":["looks","@A"],"value":{"id":"A"}}])");
  const Bytes base = text_bytes(R"({"looks":[{"id":"A","pulse":1}]})");
  Status s;
  const Bytes record =
      core().take(graft(borrow(changes), borrow(base), core().buffer(string_list({})), &s));
  ASSERT_EQ(s.code(), 0);
  // The change replaces looks/@A with a value that lacks pulse, which the base still has, so the
  // graft puts pulse 1 back. The record is a presence byte, the completed text, a list of one
  // grafted path and an empty list.
  Bytes expected = {1};
  put_str(expected, R"([{"path":["looks","@A"],"value":{"id":"A","pulse":1}}])");
  put_u32(expected, 1);
  put_str(expected, "looks/@A/pulse");
  put_u32(expected, 0);
  EXPECT_EQ(record, expected);
  Status n;
  EXPECT_EQ(needs(borrow(changes), borrow(base), &n), 1);
  const Bytes junk = text_bytes("[");
  // A text that does not parse gives an answer, not an error: needs returns 0 and graft a lone
  // absent byte, both with code 0.
  EXPECT_EQ(needs(borrow(junk), borrow(base), &n), 0);
  EXPECT_EQ(n.code(), 0);
  Status a;
  EXPECT_EQ(core().take(graft(borrow(junk), borrow(base), core().buffer(string_list({})), &a)),
            Bytes{0});
  EXPECT_EQ(a.code(), 0);
}

TEST(LanPlanPeersExport, BuiltInListsAndListArguments) {
  auto templates = core().fn<NoArgFn>("bind_vntcore_fn_func_lan_plan_map_templates");
  auto announcement = core().fn<NoArgFn>("bind_vntcore_fn_func_lan_plan_fields_announcement");
  Status s;
  const Bytes list = core().take(templates(&s));
  ASSERT_GE(list.size(), 4u);
  EXPECT_EQ(list[3], 23);
  EXPECT_EQ(core().take_text(announcement(&s)).size(), 833u);

  auto compatible = core().fn<CompatibleFn>("bind_vntcore_fn_func_lan_plan_compatible");
  const Bytes changes = text_bytes(R"([{"path":["f","pulse"]},{"path":["g"]}])");
  Status c;
  // With only name in the list, the change at f/pulse is dropped and the one at g is kept.
  Bytes expected = {1};
  put_str(expected, R"([{"path":["g"]}])");
  EXPECT_EQ(core().take(compatible(borrow(changes), core().buffer(string_list({"name"})), &c)),
            expected);
  EXPECT_EQ(c.code(), 0);
  // The list itself is complete; the one byte after it makes the argument fail, with code 2 and a
  // null result.
  Bytes extra = string_list({"pulse"});
  extra.push_back(0);
  Status bad;
  EXPECT_EQ(compatible(borrow(changes), core().buffer(extra), &bad).data, nullptr);
  EXPECT_EQ(bad.code(), 2);
  EXPECT_EQ(
      core().take_text(bad.st.error_buf),
      "Failed to convert arg 'known_fields':\njunk data left in buffer after lifting (count: 1)");
}

}  // namespace
}  // namespace vnthost
