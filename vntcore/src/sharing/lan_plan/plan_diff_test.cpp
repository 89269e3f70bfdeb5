// The diff: its exact output on small plans, the move of a shot, and the
// round trip apply(diff(a, b), a) = b on generated plans, with the cases
// where the round trip is not meant to hold shown one by one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lan_plan/lan_plan.hpp"
#include "lan_plan/testing/plan_testing.hpp"

namespace vntcore::lan_plan {
namespace {

using namespace testing;

std::string diff_text(std::string_view from, std::string_view to) {
  const auto r = lan_plan_changes(view(from), view(to));
  return r ? text(r->changes_json) : "<absent>";
}

// The plan apply(diff(from, to), from) gives, as compact JSON.
std::string round_trip(std::string_view from, std::string_view to) {
  const auto r = lan_plan_changes(view(from), view(to));
  if (!r) return "<absent>";
  return text(lan_plan_apply(r->changes_json, view(from)));
}

// The same operations as walks over the plans as read.
std::string walked_diff(std::string_view from, std::string_view to) {
  return compact(plan_changes_to_json(plan_changes_build(plan(from), plan(to))));
}
std::string walked_apply(std::string_view changes, std::string_view to) {
  JsonValue v = plan(to);
  return plan_changes_apply(v, *plan_changes_read(parse(changes))) ? compact(v) : "<refused>";
}

TEST(PlanDiff, WorkedExampleInItsExactOrder) {
  const auto r =
      lan_plan_changes(view(R"({"a":1,"b":[{"id":"x","v":1},{"id":"y"}]})"),
                       view(R"({"b":[{"id":"y"},{"id":"z"},{"id":"x","v":2}],"c":true})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(text(r->changes_json),
            R"([{"path":["a"]},{"path":["b","@z"],"value":{"id":"z"}},)"
            R"({"path":["b","@x","v"],"value":2},{"path":["b","#order"],"value":["y","z","x"]},)"
            R"({"path":["c"],"value":true}])");
  EXPECT_TRUE(r->has_deletion);
}

TEST(PlanDiff, SmallPlans) {
  const std::string u_low = "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d";
  const std::string u_up = "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D";
  struct Case {
    std::string from, to, changes;
  } cases[] = {
      // Equal plans, whatever the member order, "modifiedAt" or number form.
      {R"({"a":1,"b":{"c":[1,2]}})", R"({"b":{"c":[1.0,2]},"a":1.0})", "[]"},
      {R"({"l":[{"id":"x","modifiedAt":1,"v":1}],"modifiedAt":5})",
       R"({"l":[{"id":"x","modifiedAt":2,"v":1}],"modifiedAt":6})", "[]"},
      // Nested members, in ascending name order.
      {R"({"z":{"b":1,"a":1},"y":0})", R"({"z":{"a":2,"c":3},"y":0})",
       R"([{"path":["z","a"],"value":2},{"path":["z","b"]},{"path":["z","c"],"value":3}])"},
      // An item replaced by one with another id.
      {R"({"l":[{"id":"a"},{"id":"b"}]})", R"({"l":[{"id":"a"},{"id":"c"}]})",
       R"([{"path":["l","@b"]},{"path":["l","@c"],"value":{"id":"c"}},)"
       R"({"path":["l","#order"],"value":["a","c"]}])"},
      // Removals come sorted by raw id.
      {R"({"l":[{"id":"q"},{"id":"b"},{"id":"k"}]})", R"({"l":[]})",
       R"([{"path":["l","@b"]},{"path":["l","@k"]},{"path":["l","@q"]},)"
       R"({"path":["l","#order"],"value":[]}])"},
      // A reorder alone.
      {R"({"l":[{"id":"a"},{"id":"b"},{"id":"c"}]})", R"({"l":[{"id":"c"},{"id":"a"},{"id":"b"}]})",
       R"([{"path":["l","#order"],"value":["c","a","b"]}])"},
      // Lists that cannot be keyed change as a whole.
      {R"({"l":[1,2,3]})", R"({"l":[1,3]})", R"([{"path":["l"],"value":[1,3]}])"},
      {R"({"l":[{"n":1}]})", R"({"l":[{"n":2}]})", R"([{"path":["l"],"value":[{"n":2}]}])"},
      {R"({"l":[{"id":"a"},{"id":"b"}]})", R"({"l":[{"id":"a"},{"id":"a","v":1}]})",
       R"([{"path":["l"],"value":[{"id":"a"},{"id":"a","v":1}]}])"},
      // A UUID whose letter case changed is the same item.
      {R"({"l":[{"id":")" + u_low + R"("}]})", R"({"l":[{"id":")" + u_up + R"("}]})",
       R"([{"path":["l","@)" + u_up + R"(","id"],"value":")" + u_up + R"("}])"},
      // A change of kind, and roots that cannot be walked together.
      {R"({"a":{"x":1}})", R"({"a":[1]})", R"([{"path":["a"],"value":[1]}])"},
      {"1", "2", R"([{"path":[],"value":2}])"},
      {R"({"a":1})", "[1]", R"([{"path":[],"value":[1]}])"},
      {"[1]", R"([{"id":"a"}])", R"([{"path":[],"value":[{"id":"a"}]}])"},
      // Root "timeline" and "advancedShow" only when both plans have them.
      {R"({"advancedShow":{"p":1}})", R"({"timeline":{"t":1}})", "[]"},
      {R"({"timeline":{"t":1}})", R"({"timeline":{"t":2}})",
       R"([{"path":["timeline","t"],"value":2}])"},
      {R"({"x":{"timeline":1}})", R"({"x":{}})", R"([{"path":["x","timeline"]}])"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(diff_text(c.from, c.to), c.changes) << c.from << " -> " << c.to;
  EXPECT_EQ(diff_text("{", "{}"), "<absent>");
  EXPECT_EQ(diff_text("{}", "[1,"), "<absent>");
  const auto equal = lan_plan_changes(view("{}"), view("{}"));
  ASSERT_TRUE(equal);
  EXPECT_FALSE(equal->has_deletion);
}

TEST(PlanDiff, MovedShotIsOneMoveThenItsEditsAtTheNewPlace) {
  const std::string from = R"({"sequences":[{"id":"A","shots":[{"id":"s1","n":1},{"id":"s2"}]},)"
                           R"({"id":"B","shots":[{"id":"s3"}]}]})";
  const std::string to = R"({"sequences":[{"id":"A","shots":[{"id":"s2"}]},)"
                         R"({"id":"B","shots":[{"id":"s3"},{"id":"s1","n":2}]}]})";
  const auto r = lan_plan_changes(view(from), view(to));
  ASSERT_TRUE(r);
  EXPECT_EQ(text(r->changes_json),
            R"([{"path":["sequences","#moveShot","s1","B"]},)"
            R"({"path":["sequences","@A","shots","#order"],"value":["s2"]},)"
            R"({"path":["sequences","@B","shots","#order"],"value":["s3","s1"]},)"
            R"({"path":["sequences","@B","shots","@s1","n"],"value":2}])");
  EXPECT_TRUE(r->has_deletion);
  EXPECT_TRUE(plan_value_equal(parse(round_trip(from, to)), plan(to)));

  // The old sequence removed with the shot: no move, the shot is inserted.
  const std::string gone = R"({"sequences":[{"id":"B","shots":[{"id":"s3"},{"id":"s1","n":1}]}]})";
  EXPECT_EQ(diff_text(from, gone),
            R"([{"path":["sequences","@A"]},)"
            R"({"path":["sequences","@B","shots","@s1"],"value":{"id":"s1","n":1}},)"
            R"({"path":["sequences","@B","shots","#order"],"value":["s3","s1"]},)"
            R"({"path":["sequences","#order"],"value":["B"]}])");
}

// The documented cases where applying the diff does not rebuild `to`.
TEST(PlanDiff, RoundTripExceptions) {
  // A one-sided root advanced show or timeline is neither sent nor removed.
  EXPECT_EQ(round_trip(R"({"a":1})", R"({"a":1,"timeline":{"t":1}})"), R"({"a":1})");
  EXPECT_EQ(round_trip(R"({"advancedShow":{},"a":1})", R"({"a":2})"),
            R"({"advancedShow":{},"a":2})");
  // A modification time is never compared.
  EXPECT_EQ(round_trip(R"({"x":{"modifiedAt":1,"v":1}})", R"({"x":{"modifiedAt":2,"v":2}})"),
            R"({"x":{"modifiedAt":1,"v":2}})");
  // The design mirror: with a shot snapshot, "design" ends equal to it.
  EXPECT_EQ(
      round_trip(
          R"({"design":{"d":1},"sequences":[{"id":"A","shots":[{"id":"s","snapshot":{"d":1}}]}]})",
          R"({"design":{"d":1},"sequences":[{"id":"A","shots":[{"id":"s","snapshot":{"d":2}}]}]})"),
      R"({"design":{"d":2},"sequences":[{"id":"A","shots":[{"id":"s","snapshot":{"d":2}}]}]})");
}

// xorshift32
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : s_(seed) {}
  std::uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
  bool chance(std::uint32_t percent) { return below(100) < percent; }

 private:
  std::uint32_t s_;
};

// Random values with no "modifiedAt", no root "timeline" or "advancedShow"
// and no shot snapshot: the cases above where the round trip does not hold.
class PlanGen {
 public:
  explicit PlanGen(Gen& g) : g_(g) {}

  JsonValue scalar() {
    switch (g_.below(5)) {
      case 0: return JsonValue();
      case 1: return JsonValue(g_.chance(50));
      case 2: return JsonValue::from_f64(static_cast<double>(g_.below(7)) / 2);
      case 3: return JsonValue(std::string(1, static_cast<char>('a' + g_.below(3))));
      default: return JsonValue::from_f64(static_cast<double>(g_.below(3)));
    }
  }
  std::string name() {
    static const char* names[] = {"a", "b", "c", "id", "x", "@a", "#order", ""};
    return names[g_.below(8)];
  }
  JsonValue value(int depth) {
    if (depth <= 0 || g_.chance(40)) return scalar();
    switch (g_.below(3)) {
      case 0: {
        JsonObject o;
        for (std::uint32_t i = g_.below(4); i > 0; --i) {
          std::string k = name();
          if (!json::json_object_contains(o, k)) o.push_back({k, value(depth - 1)});
        }
        return JsonValue(std::move(o));
      }
      case 1: {
        JsonArray a;
        for (std::uint32_t i = g_.below(4); i > 0; --i) a.push_back(value(depth - 1));
        return JsonValue(std::move(a));
      }
      default: return keyed(depth - 1);
    }
  }
  JsonValue item(std::string id, int depth) {
    JsonObject o;
    o.push_back({"id", JsonValue(std::move(id))});
    for (std::uint32_t i = g_.below(3); i > 0; --i) {
      std::string k = name();
      if (!json::json_object_contains(o, k)) o.push_back({k, value(depth)});
    }
    return JsonValue(std::move(o));
  }
  std::string item_id() {
    static const char* ids[] = {"p",
                                "q",
                                "r",
                                "s",
                                "t",
                                "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d",
                                "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5E"};
    return ids[g_.below(7)];
  }
  JsonValue keyed(int depth) {
    JsonArray a;
    std::vector<std::string> used;
    for (std::uint32_t i = g_.below(5); i > 0; --i) {
      std::string id = item_id();
      if (std::find(used.begin(), used.end(), plan_id_normalise(id)) != used.end()) continue;
      used.push_back(plan_id_normalise(id));
      a.push_back(item(id, depth));
    }
    return JsonValue(std::move(a));
  }
  // A plan with fixtures, a design and sequences of shots with unique ids.
  JsonValue plan() {
    JsonObject root;
    root.push_back({"design", value(3)});
    root.push_back({"fixtures", keyed(2)});
    JsonArray sequences;
    for (int s = 0; s < 3; ++s) {
      JsonArray shots;
      for (int k = 0; k < 3; ++k)
        if (g_.chance(60)) shots.push_back(item("shot" + std::to_string(s * 3 + k), 1));
      JsonObject seq;
      seq.push_back({"id", JsonValue("seq" + std::to_string(s))});
      seq.push_back({"shots", JsonValue(std::move(shots))});
      sequences.emplace_back(std::move(seq));
    }
    root.push_back({"sequences", JsonValue(std::move(sequences))});
    if (g_.chance(50)) root.push_back({"misc", value(3)});
    return JsonValue(std::move(root));
  }

  // A copy of the plan edited in place: values replaced, members and items
  // added or dropped, lists shuffled, shots moved between sequences.
  void mutate(JsonValue& v, int depth) {
    if (v.is_object()) {
      JsonObject& o = v.as_object();
      for (auto it = o.begin(); it != o.end();) {
        if (it->key != "id" && it->key != "shots" && it->key != "sequences" && g_.chance(10)) {
          it = o.erase(it);
          continue;
        }
        if (it->key != "id" && it->key != "shots" && it->key != "sequences" && g_.chance(15))
          it->value = value(depth);
        else if (it->key != "id")
          mutate(it->value, depth);
        ++it;
      }
      if (g_.chance(15)) {
        std::string k = name();
        if (!json::json_object_contains(o, k) && k != "id") o.push_back({k, value(depth)});
      }
    } else if (v.is_array()) {
      JsonArray& a = v.as_array();
      for (auto& e : a) mutate(e, depth);
      if (a.size() > 1 && g_.chance(20)) std::swap(a[0], a[a.size() - 1]);
    }
  }
  void move_shot(JsonValue& p) {
    JsonArray& seqs = json::json_object_get(p.as_object(), "sequences")->as_array();
    JsonArray& from = json::json_object_get(seqs[g_.below(3)].as_object(), "shots")->as_array();
    JsonArray& to = json::json_object_get(seqs[g_.below(3)].as_object(), "shots")->as_array();
    if (from.empty() || &from == &to) return;
    to.push_back(std::move(from.front()));
    from.erase(from.begin());
  }

 private:
  Gen& g_;
};

TEST(PlanDiff, ApplyingTheDiffRebuildsGeneratedPlans) {
  Gen g(0x5eed1234);
  PlanGen gen(g);
  int moves = 0;
  for (int round = 0; round < 600; ++round) {
    const JsonValue a = gen.plan();
    JsonValue b = a;
    gen.mutate(b, 2);
    if (g.chance(50)) gen.move_shot(b);
    const std::string ta = compact(a), tb = compact(b);
    const auto r = lan_plan_changes(view(ta), view(tb));
    ASSERT_TRUE(r);
    if (text(r->changes_json).find("#moveShot") != std::string::npos) ++moves;
    const auto applied = lan_plan_apply(r->changes_json, view(ta));
    ASSERT_TRUE(applied);
    EXPECT_TRUE(plan_value_equal(parse(text(*applied)), b))
        << "from " << ta << "\nto   " << tb << "\nchanges " << text(r->changes_json) << "\ngot  "
        << text(*applied);
    // The same inputs give the same bytes.
    EXPECT_EQ(lan_plan_changes(view(ta), view(tb))->changes_json, r->changes_json);
    // The text operations give what the walks give on the plans as read.
    EXPECT_EQ(text(r->changes_json), walked_diff(ta, tb));
    EXPECT_EQ(text(*applied), walked_apply(text(r->changes_json), ta));
  }
  EXPECT_GT(moves, 50);
}

// Numbers of every kind the reader makes, in the values the diff copies out
// and in the parts of a plan the applier leaves alone: the text operations
// write each as its double, as the walks over normalised plans do.
TEST(PlanDiff, TextOperationsWriteEveryNumberAsItsDouble) {
  const char* numbers[] = {"0", "-0", "7", "-12", "2.50", "1e2", "9007199254740992",
                           "-9007199254740992", "9007199254740993", "-9007199254740993",
                           "99999999999999999", "100000000000000001", "9223372036854775807",
                           "-9223372036854775808", "18446744073709551615",
                           "123456789012345678901234567890", "0.12345678901234567890", "-1.5e-300"};
  for (const char* n : numbers) {
    const std::string from = std::string(R"({"a":1,"k":)") + n + R"(,"l":[{"id":"x","v":1}]})";
    const std::string to = std::string(R"({"a":[)") + n + R"(,{"m":)" + n + R"(}],"k":)" + n +
                           R"(,"l":[{"id":"x","v":)" + n + R"(},{"id":"y","w":)" + n + "}]}";
    const auto r = lan_plan_changes(view(from), view(to));
    ASSERT_TRUE(r) << n;
    EXPECT_EQ(text(r->changes_json), walked_diff(from, to)) << n;
    for (const std::string& changes : {std::string("[]"), text(r->changes_json)}) {
      EXPECT_EQ(text(lan_plan_apply(view(changes), view(from))), walked_apply(changes, from)) << n;
      EXPECT_EQ(text(lan_plan_apply(view(changes), view(to))), walked_apply(changes, to)) << n;
    }
  }
}

// Plans large enough to be read and written on the worker pool: the text
// operations give what the walks give, and broken text is refused as before.
TEST(PlanDiff, LargePlansGiveWhatTheWalksGive) {
  const char* numbers[] = {"3", "-0", "2.50", "9007199254740993", "1e2", "0.1"};
  auto big_plan = [&](bool edited) {
    std::string s = R"({"design":{"name":"Plan"},"fixtures":[)";
    for (int i = 0; i < 4000; ++i) {
      if (edited && i % 500 == 7) continue;
      if (i > 0 && s.back() != '[') s += ',';
      const char* n = numbers[i % 6];
      s += R"({"id":"fixture-)" + std::to_string(i) + R"(","name":"Fixture number )" +
           std::to_string(i) + R"(","level":)" + (edited && i % 97 == 3 ? "0.75" : n) +
           R"(,"position":{"x":)" + n + R"(,"y":)" + std::to_string(i) + R"(},"tags":["a",)" +
           n + "]}";
      if (edited && i % 700 == 11) s += R"(,{"id":"new-)" + std::to_string(i) + R"(","level":1})";
    }
    return s + "]}";
  };
  const std::string a = big_plan(false), b = big_plan(true);
  ASSERT_GT(a.size() + b.size(), std::size_t{400000});
  const auto r = lan_plan_changes(view(a), view(b));
  ASSERT_TRUE(r);
  EXPECT_EQ(text(r->changes_json), walked_diff(a, b));
  EXPECT_TRUE(r->has_deletion);
  for (const std::string& changes : {std::string("[]"), text(r->changes_json)}) {
    EXPECT_EQ(text(lan_plan_apply(view(changes), view(a))), walked_apply(changes, a));
    EXPECT_EQ(text(lan_plan_apply(view(changes), view(b))), walked_apply(changes, b));
  }
  const std::size_t cut = a.find(R"("level")", a.size() / 2);
  const std::string broken = a.substr(0, cut) + "]" + a.substr(cut);
  EXPECT_FALSE(lan_plan_changes(view(broken), view(b)));
  EXPECT_FALSE(lan_plan_changes(view(a), view(broken)));
  EXPECT_FALSE(lan_plan_apply(r->changes_json, view(broken)));
  EXPECT_FALSE(lan_plan_apply(view("[{]"), view(a)));
}

}  // namespace
}  // namespace vntcore::lan_plan
