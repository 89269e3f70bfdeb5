#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "json/json.hpp"

namespace vntcore::json {
namespace {

JsonValue parse_ok(std::string_view text) {
  auto r = json_parse(text);
  EXPECT_TRUE(r.ok()) << "text: " << text;
  if (!r) return JsonValue();
  return std::move(r).value();
}

TEST(JsonValue, Equality) {
  struct Case {
    JsonValue a, b;
    bool equal;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Case> cases;
  cases.push_back({JsonValue(), JsonValue(nullptr), true});
  cases.push_back({JsonValue(true), JsonValue(true), true});
  cases.push_back({JsonValue(true), JsonValue(false), false});
  cases.push_back({JsonValue(), JsonValue(false), false});
  cases.push_back({JsonValue::from_i64(1), JsonValue::from_f64(1.0), false});
  cases.push_back({JsonValue::from_i64(1), JsonValue::from_u64(1), false});
  cases.push_back({JsonValue::from_u64(7), JsonValue::from_u64(7), true});
  cases.push_back({JsonValue::from_f64(0.0), JsonValue::from_f64(-0.0), true});
  cases.push_back({JsonValue::from_f64(nan), JsonValue::from_f64(nan), false});
  cases.push_back({parse_ok("1.23456789012345678"), parse_ok("1.234567890123456780"), true});
  cases.push_back({parse_ok("1.23456789012345678"), parse_ok("-1.23456789012345678"), false});
  cases.push_back({parse_ok("123456789012345678e1"), parse_ok("123456789012345678e2"), false});
  cases.push_back({JsonValue("a"), JsonValue(std::string("a")), true});
  cases.push_back({JsonValue(std::string("a\0b", 3)), JsonValue(std::string("a\0c", 3)), false});
  cases.push_back({JsonValue("1"), JsonValue::from_i64(1), false});
  cases.push_back({parse_ok("[1,[2]]"), parse_ok("[1,[2]]"), true});
  cases.push_back({parse_ok("[1,[2]]"), parse_ok("[1,[2],3]"), false});
  cases.push_back({parse_ok("[1,[2]]"), parse_ok("[1,[3]]"), false});
  cases.push_back({parse_ok("[]"), parse_ok("{}"), false});
  cases.push_back({parse_ok(R"({"a":1,"b":2})"), parse_ok(R"({"a":1,"b":2})"), true});
  cases.push_back({parse_ok(R"({"a":1,"b":2})"), parse_ok(R"({"b":2,"a":1})"), false});
  cases.push_back({parse_ok(R"({"a":1})"), parse_ok(R"({"A":1})"), false});
  cases.push_back({parse_ok(R"({"a":{"x":[null]}})"), parse_ok(R"({"a":{"x":[false]}})"), false});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(json_value_eq(cases[i].a, cases[i].b), cases[i].equal);
    EXPECT_EQ(json_value_eq(cases[i].b, cases[i].a), cases[i].equal);
  }
}

TEST(JsonValue, CloneIsDeep) {
  JsonValue v = parse_ok(R"({"a":[1,"s",{"b":null}],"c":1.5})");
  JsonValue c = json_value_clone(v);
  EXPECT_TRUE(json_value_eq(v, c));
  c.as_object()[0].value.as_array()[1].as_string() = "changed";
  EXPECT_EQ(v.as_object()[0].value.as_array()[1].as_string(), "s");
  JsonObject members = json_object_clone(v.as_object());
  EXPECT_TRUE(json_value_eq(JsonValue(std::move(members)), v));
  // Copy construction and assignment are clones too; moves leave null.
  JsonValue copy = v;
  EXPECT_TRUE(json_value_eq(copy, v));
  JsonValue moved = std::move(copy);
  EXPECT_TRUE(copy.is_null());
  EXPECT_TRUE(json_value_eq(moved, v));
}

TEST(JsonValue, AssignFromOwnChild) {
  JsonValue v = parse_ok(R"({"a":{"b":[1,2]}})");
  v = std::move(v.as_object()[0].value);  // the child outlives its parent
  EXPECT_TRUE(json_value_eq(v, parse_ok(R"({"b":[1,2]})")));
  v = v.as_object()[0].value;  // copy from a child
  EXPECT_TRUE(json_value_eq(v, parse_ok("[1,2]")));
}

TEST(JsonValue, ObjectHelpers) {
  JsonObject o = parse_ok(R"({"a":1,"b":2})").as_object();
  ASSERT_NE(json_object_get(o, "b"), nullptr);
  EXPECT_TRUE(json_value_eq(*json_object_get(o, "b"), JsonValue::from_i64(2)));
  EXPECT_EQ(json_object_get(o, "B"), nullptr);
  EXPECT_TRUE(json_object_contains(o, "a"));
  EXPECT_FALSE(json_object_contains(o, "a "));
  // Replacing keeps the position; a new key goes at the end.
  json_object_insert(o, "a", JsonValue("x"));
  json_object_insert(o, "c", JsonValue(true));
  EXPECT_EQ(json_to_string(JsonValue(JsonObject(o)), false), R"({"a":"x","b":2,"c":true})");
  // get finds the first of equal keys (objects built by code may repeat one).
  o.push_back(JsonMember{"a", JsonValue::from_i64(9)});
  EXPECT_EQ(json_object_get(o, "a")->as_string(), "x");
  const JsonObject& co = o;
  EXPECT_EQ(json_object_get(co, "c")->as_bool(), true);
}

TEST(JsonValue, WrongVariantIsAFault) {
  JsonValue v = JsonValue::from_i64(3);
  EXPECT_THROW((void)v.as_string(), Fault);
  EXPECT_THROW((void)v.as_number().f64(), Fault);
  EXPECT_EQ(v.as_number().i64(), 3);
  EXPECT_EQ(v.if_array(), nullptr);
  auto bad = json_parse("[");
  EXPECT_THROW((void)bad.value(), Fault);
  auto good = json_parse("1");
  EXPECT_THROW((void)good.error(), Fault);
}

TEST(JsonValue, DeepTreesOnAThread) {
  // Copy, compare and destroy a tree far deeper than the reader allows, on a
  // thread of its own: none of them recurses without bound.
  std::thread t([] {
    JsonValue v;
    for (int i = 0; i < 300000; ++i) {
      JsonArray a;
      a.push_back(std::move(v));
      a.push_back(JsonValue::from_i64(i));
      v = JsonValue(std::move(a));
    }
    JsonValue c = json_value_clone(v);
    EXPECT_TRUE(json_value_eq(c, v));
    c.as_array()[1] = JsonValue::from_i64(-1);
    EXPECT_FALSE(json_value_eq(c, v));
  });
  t.join();
}

TEST(JsonValue, StringHelpers) {
  const std::vector<std::string> list = {"b", "a", "b", ""};
  const std::vector<std::string> copy = string_list_clone(list);
  EXPECT_EQ(copy, list);
  StringSet set = string_set_from_list(copy);
  EXPECT_EQ(set.size(), 3u);
  const std::string* found = string_set_find(set, "a");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, "a");
  EXPECT_NE(string_set_find(set, ""), nullptr);
  EXPECT_EQ(string_set_find(set, "A"), nullptr);
  // Sets made on other threads (with other hash keys) find the same members.
  StringSet other;
  std::thread t([&] { other = string_set_from_list({"x", "y"}); });
  t.join();
  EXPECT_NE(string_set_find(other, "y"), nullptr);
  EXPECT_EQ(string_set_find(other, "z"), nullptr);
}

}  // namespace
}  // namespace vntcore::json
