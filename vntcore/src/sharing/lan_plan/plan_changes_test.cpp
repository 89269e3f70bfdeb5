// Change list readers and writer, plan numbers, ids, keyed lists and equality.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "lan_plan/lan_plan.hpp"
#include "lan_plan/testing/plan_testing.hpp"

namespace vntcore::lan_plan {
namespace {

using namespace testing;

// Pins down the exact behaviour of the change list readers and writer, number normalisation, id
// folding, keyed lists, equality and the shot index. Most tests run a table of JSON texts through
// one function and print the input when a row fails. Reader results are checked by writing them
// back with this helper, which turns a refused list into a marker text so that refusals fit in the
// same table.
std::string read_back(std::string_view list, bool wire) {
  const JsonValue v = parse(list);
  auto changes = wire ? plan_changes_read_wire(v) : plan_changes_read(v);
  return changes ? text(plan_changes_write(*changes)) : "<refused>";
}

// The rows with null show the one difference between the readers. The row with "value" ahead of
// "path" and an extra "x" shows that unknown members are dropped and that the writer puts "path"
// first whatever the input order.
TEST(PlanChangeList, BothReadersAndTheWriter) {
  struct Case {
    const char* in;
    const char* plain;  // change list parser, written back
    const char* wire;   // wire change list parser, written back
  } cases[] = {
      {"[]", "[]", "[]"},
      {R"([{"path":["a"]}])", R"([{"path":["a"]}])", R"([{"path":["a"]}])"},
      {R"([{"path":["a"],"value":null}])", R"([{"path":["a"],"value":null}])",
       R"([{"path":["a"]}])"},
      {R"([{"path":[]}])", R"([{"path":[]}])", R"([{"path":[]}])"},
      {R"([{"value":5,"path":[],"x":1}])", R"([{"path":[],"value":5}])",
       R"([{"path":[],"value":5}])"},
      {R"([{"path":["b","@x"],"value":{"n":[1,2.5]}}])",
       R"([{"path":["b","@x"],"value":{"n":[1,2.5]}}])",
       R"([{"path":["b","@x"],"value":{"n":[1,2.5]}}])"},
      // One bad element refuses the whole list.
      {R"([{"path":["ok"]},{"path":["a",0]}])", "<refused>", "<refused>"},
      {R"([{"path":"a"}])", "<refused>", "<refused>"},
      {R"([{"path":["ok"]},3])", "<refused>", "<refused>"},
      {R"([{"value":1}])", "<refused>", "<refused>"},
      {R"({"path":["a"]})", "<refused>", "<refused>"},
      {"null", "<refused>", "<refused>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_back(c.in, false), c.plain) << c.in;
    EXPECT_EQ(read_back(c.in, true), c.wire) << c.in;
  }
}

TEST(PlanChangeList, ValuesAndRemovalsAreKeptApart) {
  // Without a "value" member the second change is a removal even for the plain reader.
  auto changes = plan_changes_read(parse(R"([{"path":["x"],"value":3},{"path":["y"]}])"));
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 2u);
  ASSERT_TRUE((*changes)[0].value);
  // The text says 3, an integer, so this holds only because the reader normalises the values it
  // copies.
  EXPECT_TRUE((*changes)[0].value->as_number().is_f64());
  EXPECT_EQ((*changes)[0].value->as_number().f64(), 3.0);
  EXPECT_FALSE((*changes)[1].value);
  EXPECT_TRUE(plan_changes_have_deletion(*changes));
  // Drops the only removal, so the same list must now report none.
  changes->pop_back();
  EXPECT_FALSE(plan_changes_have_deletion(*changes));
}

TEST(PlanNumbers, EveryKindBecomesTheNearestDouble) {
  JsonValue v = parse(R"({"i":-7,"u":18446744073709551615,"big":123456789012345678901234567890,)"
                      R"("neg":-0.12345678901234567890123,"f":[2.5,{"deep":9007199254740993}]})");
  plan_normalise_numbers(v);
  // 18446744073709551615 is 2^64 - 1 and rounds to 2^64, hence 1.8446744073709552e+19. The nested
  // 9007199254740993 is 2^53 + 1, which no double holds, and becomes 9007199254740992.
  EXPECT_EQ(compact(v), R"({"i":-7,"u":1.8446744073709552e+19,"big":1.2345678901234568e+29,)"
                        R"("neg":-0.12345678901234568,"f":[2.5,{"deep":9007199254740992}]})");
  const JsonObject& o = v.as_object();
  // Looks at the top-level members only; the numbers inside "f" are covered by the text comparison
  // above.
  for (const auto& m : o) {
    if (m.value.is_number()) {
      EXPECT_TRUE(m.value.as_number().is_f64()) << m.key;
    }
  }
}

TEST(PlanIds, UuidShapedIdsFoldCaseOthersStayByteForByte) {
  const std::string lower = "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d";
  const std::string upper = "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D";
  EXPECT_EQ(plan_id_normalise(lower), upper);
  EXPECT_EQ(plan_id_normalise(upper), upper);
  EXPECT_TRUE(plan_id_matches(lower, upper));
  // Apart from the first, each of these misses the UUID shape by one detail. All must come back
  // unchanged, lower-case letters included, and still match themselves.
  for (std::string other : {
           std::string("fixture-a"),
           std::string("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5g"),    // a non-hex letter
           std::string("0a1b2c3d4-e5f-6a7b-8c9d-0e1f2a3b4c5d"),    // a dash moved
           std::string("{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}"),  // braces
           std::string("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5"),     // 35 bytes
       }) {
    EXPECT_EQ(plan_id_normalise(other), other);
    EXPECT_TRUE(plan_id_matches(other, other));
  }
  // Letter case counts for ids that are not UUID-shaped. In the second check 'f' against 'F'
  // passes the early loop as a hex letter, and 'i' against 'I' is what refuses it.
  EXPECT_FALSE(plan_id_matches("Fixture-A", "fixture-a"));
  EXPECT_FALSE(plan_id_matches("fixture-a", "FIXTURE-A"));
  EXPECT_EQ(plan_item_ref("x-1"), "@x-1");
}

// The two UUIDs that differ only in case are one id and so a duplicate, while "a" and "A" are two
// ids. The empty list counts as keyed.
TEST(PlanKeyedList, WhichListsAreKeyed) {
  struct Case {
    const char* list;
    bool keyed;
  } cases[] = {
      {"[]", true},
      {R"([{"id":"a"},{"id":"b","v":1}])", true},
      {R"([{"id":"a"},{"id":"A"}])", true},  // not UUID-shaped: different ids
      {R"([{"id":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"},)"
       R"({"id":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D"}])",
       false},
      {R"([{"id":"a"},{"id":"a"}])", false},
      {R"([{"id":"a"},"b"])", false},
      {R"([{"id":"a"},{}])", false},
      {R"([{"id":"a"},{"id":7}])", false},
      {R"([{"id":"a"},{"name":"b"}])", false},
  };
  for (const Case& c : cases) {
    const JsonValue v = plan(c.list);
    const auto index = plan_keyed_index(v.as_array());
    EXPECT_EQ(index.has_value(), c.keyed) << c.list;
  }
  const JsonValue v = plan(R"([{"id":"x"},{"id":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"}])");
  const auto index = plan_keyed_index(v.as_array());
  ASSERT_TRUE(index);
  // The index has to be searched with the folded id, although the list spells it in lower case.
  const auto it = index->find("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D");
  ASSERT_NE(it, index->end());
  // The entry keeps the spelling used in the list, and the position counts from zero.
  EXPECT_EQ(*it->second.raw_id, "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");
  EXPECT_EQ(it->second.position, 1u);
}

// The last row has 18 members in reverse order. That is above the limit of 16 and differs at the
// first name, so it takes the hashed comparison, while the first row takes the linear search.
TEST(PlanEquality, DeepOrderFreeForMembersOrderedForLists) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {R"({"a":1,"b":[1,2]})", R"({"b":[1.0,2],"a":1.0})", true},
      {R"([1,2])", R"([2,1])", false},
      {R"({"a":null})", R"({"a":false})", false},
      {R"({"a":1})", R"({"a":1,"b":1})", false},
      {R"("1")", "1", false},
      {R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"ka":10,)"
       R"("kb":11,"kc":12,"kd":13,"ke":14,"kf":15,"kg":16,"kh":17})",
       R"({"kh":17,"kg":16,"kf":15,"ke":14,"kd":13,"kc":12,"kb":11,"ka":10,"k9":9,"k8":8,)"
       R"("k7":7,"k6":6,"k5":5,"k4":4,"k3":3,"k2":2,"k1":1,"k0":0})",
       true},
  };
  for (const Case& c : cases) {
    // Compared as the raw reader gives them too: 1 and 1.0 are one value.
    EXPECT_EQ(plan_value_equal(parse(c.a), parse(c.b)), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(plan_value_equal(plan(c.a), plan(c.b)), c.equal) << c.a << " " << c.b;
  }
  const JsonValue nan = JsonValue::from_f64(std::numeric_limits<double>::quiet_NaN());
  // Follows from comparing as doubles: a value that contains NaN is never equal to its own copy.
  EXPECT_FALSE(plan_value_equal(nan, nan));
}

// Shot "a" occurs in s1 and s3, and the later sequence must win.
TEST(PlanShots, IndexSkipsMalformedAndLaterDuplicatesWin) {
  const JsonValue p = plan(R"({"sequences":[
      {"id":"s1","shots":[{"id":"a"},{"id":"b"},"junk",{"id":3}]},
      {"id":7,"shots":[{"id":"c"}]},
      {"id":"s2","shots":{"id":"d"}},
      {"id":"s3","shots":[{"id":"a"}]}]})");
  const PlanShotIndex index = plan_shot_index(p);
  // Only "a" and "b" remain: "c" sits in a sequence whose id is a number, "d" in a "shots" that is
  // an object, and the junk entries have no string id.
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(*index.at("a").sequence_id, "s3");
  EXPECT_EQ(*index.at("b").sequence_id, "s1");
  // A "sequences" member of the wrong kind and a root that is no object both give an empty index
  // instead of an error.
  EXPECT_TRUE(plan_shot_index(plan(R"({"sequences":{}})")).empty());
  EXPECT_TRUE(plan_shot_index(plan("[]")).empty());
}

}  // namespace
}  // namespace vntcore::lan_plan
