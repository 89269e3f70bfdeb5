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

// Parsed trees keep their nodes in memory owned by the root. Each case below
// drops the tree a value came from or went into and then reads the value: a
// node left pointing into freed memory shows under AddressSanitizer.
constexpr const char* kTreeText =
    R"({"name":"a string long enough to be allocated","list":[1,"second string of the list",)"
    R"({"deep":["nested strings are allocated as well",[true,null]]}],"n":2.5})";

std::string long_text(char c) { return std::string(40, c); }

TEST(JsonArena, ValuesTakenOutOfATreeOutliveIt) {
  const JsonValue expected = parse_ok(kTreeText);
  JsonValue moved_member, copied_member, moved_list, assigned;
  JsonObject moved_object;
  {
    JsonValue tree = parse_ok(kTreeText);
    JsonObject& o = tree.as_object();
    moved_member = std::move(o[0].value);  // assignment
    EXPECT_TRUE(o[0].value.is_null());     // a move leaves Null, copying or not
    copied_member = o[1].value;
    JsonValue list(std::move(o[1].value));  // construction
    moved_list = std::move(list);
    assigned = o[2].value;
    JsonMember member = std::move(o[2]);  // a member, key and value
    moved_object.push_back(std::move(member));
  }
  EXPECT_EQ(moved_member, expected.as_object()[0].value);
  EXPECT_EQ(copied_member, expected.as_object()[1].value);
  EXPECT_EQ(moved_list, expected.as_object()[1].value);
  EXPECT_EQ(assigned, expected.as_object()[2].value);
  EXPECT_EQ(moved_object[0], expected.as_object()[2]);
  // A container moved out whole is copied too.
  JsonValue whole;
  {
    JsonValue tree = parse_ok(kTreeText);
    whole = JsonValue(std::move(tree.as_object()));
  }
  EXPECT_EQ(whole, expected);
}

TEST(JsonArena, ValuesStoredIntoATreeFollowItsRoot) {
  JsonValue tree = parse_ok(kTreeText);
  JsonObject& o = tree.as_object();
  JsonArray& list = o[1].value.as_array();
  list[0] = JsonValue(long_text('h'));  // a heap value assigned
  list.push_back(JsonValue(JsonArray{JsonValue(long_text('p')), JsonValue::from_i64(7)}));
  json_object_insert(o, "name", JsonValue(long_text('r')));  // replaced
  list.erase(list.begin() + 1);
  list.back().as_array().pop_back();
  {
    // A value moved from another tree, which is then dropped.
    JsonValue other = parse_ok(R"(["from another tree, long enough to allocate"])");
    list[1] = std::move(other.as_array()[0]);
    JsonValue third = parse_ok(R"({"third":"a whole parsed tree stored as a node"})");
    list.push_back(std::move(third));
  }
  json_object_insert(o, long_text('k'), parse_ok("[\"" + long_text('x') + "\"]"));  // appended root
  // Moving the root keeps every node.
  JsonValue root = std::move(tree);
  EXPECT_TRUE(tree.is_null());
  const std::string expected =
      R"({"name":")" + long_text('r') + R"(","list":[")" + long_text('h') +
      R"(","from another tree, long enough to allocate",[")" + long_text('p') +
      R"("],{"third":"a whole parsed tree stored as a node"}],)" + R"("n":2.5,")" + long_text('k') +
      R"(":[")" + long_text('x') + R"("]})";
  EXPECT_EQ(json_to_string(root, false), expected);
  const JsonValue copy = root;
  EXPECT_EQ(copy, root);
  EXPECT_EQ(json_to_string(copy, true), json_to_string(root, true));
}

TEST(JsonArena, MovesWithinATreeKeepTheirStorage) {
  JsonValue tree = parse_ok(R"([["an element long enough to be allocated"],"x"])");
  JsonArray& a = tree.as_array();
  const JsonValue* inner = a[0].as_array().data();
  const char* text = inner->as_string().data();
  a[1] = std::move(a[0]);
  EXPECT_TRUE(a[0].is_null());
  EXPECT_EQ(a[1].as_array().data(), inner);
  EXPECT_EQ(a[1].as_array()[0].as_string().data(), text);
  // Swapping two nodes of one tree, and a node with a free-standing value.
  a[0] = JsonValue(long_text('s'));
  std::swap(a[0], a[1]);
  JsonValue loose(long_text('l'));
  std::swap(loose, a[1]);
  tree = std::move(tree.as_array()[0]);  // a child becomes the root
  EXPECT_EQ(json_to_string(tree, false), R"(["an element long enough to be allocated"])");
  EXPECT_EQ(loose.as_string(), long_text('s'));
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

// Trees read on threads that end before the trees are written, compared and
// freed on another thread, wave after wave, so that the memory kept from
// freed trees and the reader's and writer's scratch pass between threads
// that come and go.
TEST(JsonArena, TreesOutliveTheThreadsThatReadThem) {
  std::string doc = "{\"list\":[";
  for (int i = 0; i < 3000; ++i)
    doc += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) +
           ",\"name\":\"n\\u00e9" + std::to_string(i) + "\",\"v\":[1.5,true,null]}";
  doc += "],\"z\":{\"b\":1,\"a\":2}}";
  const std::string canonical = json_to_string(parse_ok(doc), true);
  std::vector<JsonValue> trees(6);
  for (int wave = 0; wave < 6; ++wave) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < trees.size(); ++i)
      threads.emplace_back([&, i] {
        JsonResult<JsonValue> r = json_parse(doc);
        if (r) trees[i] = std::move(r).value();
        (void)json_to_string(trees[i], (i % 2) != 0);
      });
    for (std::thread& t : threads) t.join();
    for (JsonValue& t : trees) {
      EXPECT_EQ(json_to_string(t, true), canonical);
      t = JsonValue();
    }
  }
}

}  // namespace
}  // namespace vntcore::json
