// The applier: lenient paths, item references, the order marker, shot moves,
// edits that follow a moved shot and the design mirror.
#include <gtest/gtest.h>

#include <string>

#include "lan_plan/lan_plan.hpp"
#include "lan_plan/testing/plan_testing.hpp"
#include "test_random.hpp"

namespace vntcore::lan_plan {
namespace {

using namespace testing;

std::string apply_text(std::string_view changes, std::string_view to) {
  return text(lan_plan_apply(view(changes), view(to)));
}

TEST(PlanApply, PathsItemsAndOrder) {
  struct Case {
    const char* plan;
    const char* changes;
    const char* result;
  } cases[] = {
      // No change: numbers still come back as doubles (written alike).
      {R"({"a":[1,2.50]})", "[]", R"({"a":[1,2.5]})"},
      {R"({"a":{}})", R"([{"path":["a","b"],"value":1}])", R"({"a":{"b":1}})"},
      {"{}", R"([{"path":["a","b"],"value":1}])", "{}"},
      {R"({"a":1,"b":2})", R"([{"path":["a"]},{"path":["c"]}])", R"({"b":2})"},
      {R"({"a":1,"b":2})", R"([{"path":["a"],"value":null}])", R"({"a":null,"b":2})"},
      {R"({"a":1})", R"([{"path":[],"value":{"x":1}}])", R"({"x":1})"},
      {R"({"a":1})", R"([{"path":[]}])", "null"},
      {R"({"a":"t"})", R"([{"path":["a","b"],"value":1}])", R"({"a":"t"})"},
      // "@" and "#" mean nothing in an object.
      {R"({"@x":1})", R"([{"path":["@x"],"value":2},{"path":["#order"],"value":3}])",
       R"({"@x":2,"#order":3})"},
      // Item references: append only a value carrying the same id.
      {R"({"l":[{"id":"a"}]})", R"([{"path":["l","@b"],"value":{"id":"b","v":1}}])",
       R"({"l":[{"id":"a"},{"id":"b","v":1}]})"},
      {R"({"l":[{"id":"a"}]})",
       R"([{"path":["l","@b"],"value":{"id":"c"}},{"path":["l","@b"],"value":5},{"path":["l","@b"]}])",
       R"({"l":[{"id":"a"}]})"},
      {R"({"l":[{"id":"a","v":1},{"id":"b"}]})", R"([{"path":["l","@a"],"value":{"id":"z"}}])",
       R"({"l":[{"id":"z"},{"id":"b"}]})"},
      {R"({"l":[{"id":"a","v":1},{"id":"b"}]})",
       R"([{"path":["l","@a","v"],"value":2},{"path":["l","@b"]}])", R"({"l":[{"id":"a","v":2}]})"},
      {R"({"l":[{"id":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"}]})",
       R"([{"path":["l","@0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","v"],"value":1}])",
       R"({"l":[{"id":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d","v":1}]})"},
      // Lists are never addressed by position.
      {R"({"items":[1,2,3,4]})", R"([{"path":["items","3"],"value":9},{"path":["items",""]}])",
       R"({"items":[1,2,3,4]})"},
      // An item reference still reaches the first match of an unkeyed list.
      {R"({"l":[5,{"id":"a"},{"id":"a"}]})", R"([{"path":["l","@a","v"],"value":1}])",
       R"({"l":[5,{"id":"a","v":1},{"id":"a"}]})"},
      // Order marker.
      {R"({"items":[{"id":"a"},{"id":"b"},{"id":"c"}]})",
       R"([{"path":["items","#order"],"value":["c","a"]}])",
       R"({"items":[{"id":"c"},{"id":"a"},{"id":"b"}]})"},
      {R"({"items":[{"id":"a"},{"id":"b"},{"id":"c"}]})",
       R"([{"path":["items","#order"],"value":["b","x",1,"b","a"]}])",
       R"({"items":[{"id":"b"},{"id":"a"},{"id":"c"}]})"},
      {R"({"items":[{"id":"a"},{"id":"a"},{"id":"c"}]})",
       R"([{"path":["items","#order"],"value":["c"]}])",
       R"({"items":[{"id":"a"},{"id":"a"},{"id":"c"}]})"},
      {R"({"items":[{"id":"a"},{"n":1},{"id":"c"}]})",
       R"([{"path":["items","#order"],"value":["c"]}])",
       R"({"items":[{"id":"a"},{"n":1},{"id":"c"}]})"},
      {R"({"items":[{"id":"a"},{"id":"c"}]})",
       R"([{"path":["items","#order","x"],"value":["c"]},{"path":["items","#order"],"value":"c"}])",
       R"({"items":[{"id":"a"},{"id":"c"}]})"},
      // Reordered items keep all they hold; ids compare normalised.
      {R"({"items":[{"id":"a","v":[1,{"w":"x"}]},{"id":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d",)"
       R"("n":{"m":null}},{"id":"c","t":true}]})",
       R"([{"path":["items","#order"],"value":["c","0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D"]}])",
       R"({"items":[{"id":"c","t":true},{"id":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d",)"
       R"("n":{"m":null}},{"id":"a","v":[1,{"w":"x"}]}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_text(c.changes, c.plan), c.result) << c.changes;
  EXPECT_EQ(apply_text(R"({"path":["a"]})", "{}"), "<absent>");
  EXPECT_EQ(apply_text(R"([{"path":[1]}])", "{}"), "<absent>");
  EXPECT_EQ(apply_text("[", "{}"), "<absent>");
  EXPECT_EQ(apply_text("[]", "{"), "<absent>");
}

TEST(PlanApply, ShotMovesAndEditsThatFollowTheShot) {
  const std::string plan = R"({"sequences":[{"id":"A","shots":[{"id":"s1","n":1},{"id":"s2"}]},)"
                           R"({"id":"B","shots":[{"id":"s3"}]},{"id":"C"}]})";
  struct Case {
    const char* changes;
    const char* result;
  } cases[] = {
      {R"([{"path":["sequences","#moveShot","s1","B"]}])",
       R"({"sequences":[{"id":"A","shots":[{"id":"s2"}]},)"
       R"({"id":"B","shots":[{"id":"s3"},{"id":"s1","n":1}]},{"id":"C"}]})"},
      // A move followed by an edit that still names the old sequence.
      {R"([{"path":["sequences","#moveShot","s1","B"],"value":7},)"
       R"({"path":["sequences","@A","shots","@s1","n"],"value":2}])",
       R"({"sequences":[{"id":"A","shots":[{"id":"s2"}]},)"
       R"({"id":"B","shots":[{"id":"s3"},{"id":"s1","n":2}]},{"id":"C"}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_text(c.changes, plan), c.result) << c.changes;
  // Moves that do nothing: into its own sequence, to an unknown sequence, of
  // an unknown shot, with a wrong length, or into a sequence without shots
  // (the shot stays where it is).
  for (const char* idle : {
           R"([{"path":["sequences","#moveShot","s1","A"]}])",
           R"([{"path":["sequences","#moveShot","s1","Z"]}])",
           R"([{"path":["sequences","#moveShot","s9","B"]}])",
           R"([{"path":["sequences","#moveShot","s1"]}])",
           R"([{"path":["sequences","#moveShot","s1","B","x"]}])",
           R"([{"path":["sequences","#moveShot","s1","C"]}])",
       })
    EXPECT_EQ(apply_text(idle, plan), plan) << idle;
  // An edit inside a shot goes where the shot is; a whole-shot change goes
  // where its path says.
  EXPECT_EQ(apply_text(R"([{"path":["sequences","@B","shots","@s1","n"],"value":5}])", plan),
            R"({"sequences":[{"id":"A","shots":[{"id":"s1","n":5},{"id":"s2"}]},)"
            R"({"id":"B","shots":[{"id":"s3"}]},{"id":"C"}]})");
  EXPECT_EQ(apply_text(R"([{"path":["sequences","@B","shots","@s1"],"value":{"id":"s1"}}])", plan),
            R"({"sequences":[{"id":"A","shots":[{"id":"s1","n":1},{"id":"s2"}]},)"
            R"({"id":"B","shots":[{"id":"s3"},{"id":"s1"}]},{"id":"C"}]})");
}

TEST(PlanApply, DesignMirrorsTheFirstShotSnapshot) {
  const std::string plan = R"({"design":{"x":1},"sequences":[{"id":"A","shots":[{"id":"s0"},)"
                           R"({"id":"s1","snapshot":{"x":1}},{"id":"s2","snapshot":{"x":1}}]}]})";
  struct Case {
    const char* changes;
    const char* result;
  } cases[] = {
      // Even without changes "design" takes the first snapshot.
      {"[]", plan.c_str()},
      // A design edit reaches the first snapshot only.
      {R"([{"path":["design","x"],"value":2}])",
       R"({"design":{"x":2},"sequences":[{"id":"A","shots":[{"id":"s0"},)"
       R"({"id":"s1","snapshot":{"x":2}},{"id":"s2","snapshot":{"x":1}}]}]})"},
      // With a change under "sequences" the design edit is not replayed and
      // "design" ends equal to the snapshot.
      {R"([{"path":["design","x"],"value":2},{"path":["sequences","@A","shots","@s0","n"],"value":1}])",
       R"({"design":{"x":1},"sequences":[{"id":"A","shots":[{"id":"s0","n":1},)"
       R"({"id":"s1","snapshot":{"x":1}},{"id":"s2","snapshot":{"x":1}}]}]})"},
      // Removing the whole design is not replayed into the snapshot: the
      // design comes back from it, as a new last member.
      {R"([{"path":["design"]}])",
       R"({"sequences":[{"id":"A","shots":[{"id":"s0"},{"id":"s1","snapshot":{"x":1}},)"
       R"({"id":"s2","snapshot":{"x":1}}]}],"design":{"x":1}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_text(c.changes, plan), c.result) << c.changes;
  EXPECT_EQ(
      apply_text(
          "[]",
          R"({"design":{"x":3},"sequences":[{"id":"A","shots":[{"id":"s","snapshot":{"x":1}}]}]})"),
      R"({"design":{"x":1},"sequences":[{"id":"A","shots":[{"id":"s","snapshot":{"x":1}}]}]})");
  // A snapshot that appears with the changes takes the design first.
  EXPECT_EQ(
      apply_text(R"([{"path":["sequences","@A","shots","@s","snapshot"],"value":{}}])",
                 R"({"design":{"x":3},"sequences":[{"id":"A","shots":[{"id":"s"}]}]})"),
      R"({"design":{"x":3},"sequences":[{"id":"A","shots":[{"id":"s","snapshot":{"x":3}}]}]})");
  // Without any snapshot "design" changes only where addressed.
  EXPECT_EQ(apply_text(R"([{"path":["design","y"],"value":1}])", R"({"design":{},"sequences":[]})"),
            R"({"design":{"y":1},"sequences":[]})");
}

// Each change may go deeper into what the last one put there: the applier
// walks paths without recursion, however deep the plan has grown.
TEST(PlanApply, PathsReachAsDeepAsThePlanHasGrown) {
  constexpr int kLevels = 500, kChanges = 120;
  JsonValue nested;
  for (int i = 0; i < kLevels; ++i) {
    JsonObject o;
    o.push_back({"x", std::move(nested)});
    nested = JsonValue(std::move(o));
  }
  const std::vector<std::string> path(kLevels * kChanges + 1, "x");
  const std::optional<JsonValue> value(nested);
  JsonValue plan = JsonValue(JsonObject{});
  for (int i = 0; i < kChanges; ++i)
    plan_path_apply(plan, std::span(path).first(static_cast<std::size_t>(i) * kLevels + 1), value);
  std::size_t depth = 0;
  for (const JsonValue* v = &plan; v->is_object(); v = &v->as_object().front().value) ++depth;
  EXPECT_EQ(depth, static_cast<std::size_t>(kLevels) * kChanges + 1);
}

// Long lists are searched through an index kept between changes; random
// change lists on a long list must give what the changes give one by one.
TEST(PlanApply, LongListsGiveTheSameAsOneChangeAtATime) {
  test_random::XorShift32 rng(0x9e3779b9u);
  auto below = [&rng](std::uint32_t n) { return rng.below(n); };
  auto id = [&below] { return "i" + std::to_string(below(60)); };
  for (int round = 0; round < 200; ++round) {
    JsonArray rig;
    for (int i = 0; i < 50; ++i) {
      JsonObject item;
      item.push_back({"id", JsonValue("i" + std::to_string(i))});
      item.push_back({"v", JsonValue::from_f64(i)});
      item.push_back({"sub", JsonValue(JsonArray{JsonValue::from_f64(1)})});
      rig.emplace_back(std::move(item));
    }
    JsonObject root;
    root.push_back({"rig", JsonValue(std::move(rig))});
    root.push_back({"other", JsonValue(JsonArray(40, JsonValue::from_f64(0)))});
    const JsonValue start{std::move(root)};

    PlanChangeList changes;
    for (int n = 0; n < 30; ++n) {
      const std::string ref = "@" + id();
      JsonObject fresh;
      fresh.push_back({"id", JsonValue(ref.substr(1))});
      switch (below(9)) {
        case 0: changes.push_back({{"rig", ref}, std::nullopt}); break;
        case 1: changes.push_back({{"rig", ref}, JsonValue(fresh)}); break;
        case 2: changes.push_back({{"rig", ref, "v"}, JsonValue::from_f64(n)}); break;
        case 3: changes.push_back({{"rig", ref, "id"}, JsonValue(id())}); break;
        case 4: changes.push_back({{"rig", ref, "sub"}, JsonValue(JsonArray{})}); break;
        case 5: changes.push_back({{"rig", ref, "w"}, JsonValue(true)}); break;
        case 6:
          changes.push_back({{"rig", "#order"}, JsonValue(JsonArray{JsonValue(id())})});
          break;
        case 7: {
          JsonObject other;
          other.push_back({"id", JsonValue(id())});
          changes.push_back({{"rig", ref}, JsonValue(std::move(other))});
          break;
        }
        default: changes.push_back({{"other"}, JsonValue(JsonArray{})}); break;
      }
    }
    JsonValue together = start;
    plan_changes_apply(together, changes);
    JsonValue one_by_one = start;
    for (const PlanChange& c : changes) plan_path_apply(one_by_one, c.path, c.value);
    ASSERT_EQ(compact(together), compact(one_by_one)) << text(plan_changes_write(changes));
  }
}

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A plan must always read back: a change that would put a value past the
// reader's 513 containers makes the whole apply answer nothing; one that
// reaches exactly 513, or addresses nothing, does not.
TEST(PlanApply, ChangesThatWouldNestPastTheReaderGiveNothing) {
  const std::string plan = R"({"a":{"b":{"c":{}}}})";
  const std::string mirrored = R"({"design":{"d":{}},"sequences":[{"id":"q","shots":)"
                               R"([{"id":"s","snapshot":{"d":{}}}]}]})";
  std::string chain = "{\"x\":";  // a value 300 objects deep, then a path down it
  std::string down = R"("a","b","c","d")";
  for (int i = 0; i < 299; ++i) {
    chain += "{\"x\":";
    down += ",\"x\"";
  }
  chain += "1" + std::string(300, '}');
  struct Case {
    std::string what, plan, changes;
    bool present;
  } const cases[] = {
      {"513 deep", plan, R"([{"path":["a","b","c","d"],"value":)" + arrays(509) + "}]", true},
      {"514 deep", plan, R"([{"path":["a","b","c","d"],"value":)" + arrays(510) + "}]", false},
      {"into an item", R"({"a":{"b":{"l":[{"id":"i"}]}}})",
       R"([{"path":["a","b","l","@i"],"value":{"id":"i","v":)" + arrays(509) + "}}]", false},
      {"addresses nothing", plan, R"([{"path":["z","b","c","d"],"value":)" + arrays(510) + "}]",
       true},
      {"grown by two changes", plan,
       R"([{"path":["a","b","c","d"],"value":)" + chain + R"(},{"path":[)" + down +
           R"(],"value":)" + chain + "}]",
       false},
      {"mirrored into the snapshot", mirrored,
       R"([{"path":["design","d","e"],"value":)" + arrays(507) + "}]", false},
      {"mirrored, within the limit", mirrored,
       R"([{"path":["design","d","e"],"value":)" + arrays(506) + "}]", true},
  };
  for (const Case& c : cases) {
    const std::optional<Bytes> r = lan_plan_apply(view(c.changes), view(c.plan));
    EXPECT_EQ(r.has_value(), c.present) << c.what;
    if (r) {
      EXPECT_TRUE(json::json_parse(*r).ok()) << c.what;
    }
  }
}

// Duplicate shot ids: an edit inside a shot stays in the sequence it names
// when that sequence holds the shot; only otherwise does it follow the shot
// (to the last holder, as the shot index keeps it).
TEST(PlanApply, InShotEditsStayInTheNamedSequenceThatHoldsTheShot) {
  const std::string plan = R"({"sequences":[{"id":"q1","shots":[{"id":"s","v":0}]},)"
                           R"({"id":"q2","shots":[{"id":"s","v":0},{"id":"t","v":0}]}]})";
  struct Case {
    const char* changes;
    const char* result;
  } const cases[] = {
      {R"([{"path":["sequences","@q1","shots","@s","v"],"value":1}])",
       R"({"sequences":[{"id":"q1","shots":[{"id":"s","v":1}]},)"
       R"({"id":"q2","shots":[{"id":"s","v":0},{"id":"t","v":0}]}]})"},
      {R"([{"path":["sequences","@q1","shots","@t","v"],"value":1}])",
       R"({"sequences":[{"id":"q1","shots":[{"id":"s","v":0}]},)"
       R"({"id":"q2","shots":[{"id":"s","v":0},{"id":"t","v":1}]}]})"},
      {R"([{"path":["sequences","@q9","shots","@s","v"],"value":1}])",
       R"({"sequences":[{"id":"q1","shots":[{"id":"s","v":0}]},)"
       R"({"id":"q2","shots":[{"id":"s","v":1},{"id":"t","v":0}]}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_text(c.changes, plan), c.result) << c.changes;
}

// Only the four-element form is a move marker; through a "sequences" object
// other changes reach its "#moveShot" member like any other.
TEST(PlanApply, OnlyTheMoveFormIsAMove) {
  const std::string plan = R"({"sequences":{"#moveShot":{"a":1}}})";
  EXPECT_EQ(apply_text(R"([{"path":["sequences","#moveShot","a"],"value":2}])", plan),
            R"({"sequences":{"#moveShot":{"a":2}}})");
  EXPECT_EQ(apply_text(R"([{"path":["sequences","#moveShot"]}])", plan), R"({"sequences":{}})");
  EXPECT_EQ(apply_text(R"([{"path":["sequences","#moveShot","a","b"]}])", plan), plan);
}

// The reaching walk of the applier, from the public pieces.
bool reaches_shot(const JsonValue& plan, const std::vector<std::string>& path) {
  const JsonValue* node = &plan;
  for (std::size_t i = 0; i < 4 && node != nullptr; ++i) {
    if (i % 2 == 0) {
      node = node->is_object() ? json::json_object_get(node->as_object(), path[i]) : nullptr;
      continue;
    }
    if (!node->is_array()) return false;
    const std::string k = plan_id_normalise(std::string_view(path[i]).substr(1));
    const JsonValue* found = nullptr;
    for (const JsonValue& item : node->as_array()) {
      const auto* id = item.is_object() && !item.as_object().empty() ? plan_item_id(item) : nullptr;
      if (id != nullptr && plan_id_matches(*id, k)) {
        found = &item;
        break;
      }
    }
    node = found;
  }
  return node != nullptr;
}

// The applier keeps its shot index across changes; random change lists on
// sequences of shots with repeated ids must give what a fresh index for every
// change gives.
TEST(PlanApply, KeptShotIndexGivesWhatAFreshOneGives) {
  test_random::XorShift32 rng(0x1b873593u);
  auto below = [&rng](std::uint32_t n) { return rng.below(n); };
  auto shot_id = [&below] { return "s" + std::to_string(below(40)); };
  auto seq_id = [&below] { return "q" + std::to_string(below(4)); };
  for (int round = 0; round < 150; ++round) {
    std::string text_plan = R"({"sequences":[)";
    for (int q = 0; q < 3; ++q) {
      text_plan += (q ? "," : "") + std::string(R"({"id":"q)") + std::to_string(q) +
                   R"(","shots":[)";
      const int shots = round % 2 ? 40 : 4;
      for (int k = 0; k < shots; ++k)
        text_plan += (k ? "," : "") + std::string(R"({"id":")") + shot_id() + R"(","v":0})";
      text_plan += "]}";
    }
    text_plan += "]}";
    const JsonValue start = plan(text_plan);

    PlanChangeList changes;
    for (int n = 0; n < 40; ++n) {
      const std::string q = "@" + seq_id(), s = "@" + shot_id();
      JsonObject fresh;
      fresh.push_back({"id", JsonValue(s.substr(1))});
      switch (below(10)) {
        case 0: changes.push_back({{"sequences", "#moveShot", s.substr(1), q.substr(1)}, {}}); break;
        case 1: changes.push_back({{"sequences", q, "shots", s, "id"}, JsonValue(shot_id())}); break;
        case 2: changes.push_back({{"sequences", q, "shots", s}, std::nullopt}); break;
        case 3: changes.push_back({{"sequences", q, "shots", s}, JsonValue(fresh)}); break;
        case 4: changes.push_back({{"sequences", q, "shots", s, "w"}, JsonValue(true)}); break;
        case 5:
          changes.push_back(
              {{"sequences", q, "shots", "#order"}, JsonValue(JsonArray{JsonValue(shot_id())})});
          break;
        case 6: changes.push_back({{"sequences", q, "id"}, JsonValue(seq_id())}); break;
        default:
          changes.push_back({{"sequences", q, "shots", s, "v"}, JsonValue::from_f64(n)});
          break;
      }
    }
    JsonValue together = start;
    ASSERT_TRUE(plan_changes_apply(together, changes));

    JsonValue fresh_each = start;
    for (const PlanChange& c : changes) {
      std::vector<std::string> path = c.path;
      if (path[1] == kMoveShotMarker) {
        const PlanShotIndex index = plan_shot_index(fresh_each);
        const auto it = index.find(std::string_view(path[2]));
        if (it == index.end() || *it->second.sequence_id == path[3]) continue;
        bool target = false;
        for (const JsonValue& sq : json::json_object_get(fresh_each.as_object(), "sequences")->as_array()) {
          const auto* id = plan_item_id(sq);
          if (id != nullptr && *id == path[3]) {
            const JsonValue* shots = json::json_object_get(sq.as_object(), "shots");
            target = shots != nullptr && shots->is_array();
            break;
          }
        }
        if (!target) continue;
        const JsonValue shot = *it->second.shot;
        const std::string from = plan_item_ref(*it->second.sequence_id);
        plan_path_apply(fresh_each, std::vector<std::string>{"sequences", from, "shots", "@" + path[2]},
                        std::nullopt);
        plan_path_apply(fresh_each,
                        std::vector<std::string>{"sequences", "@" + path[3], "shots", "@" + path[2]},
                        shot);
        continue;
      }
      if (path.size() >= 5 && !reaches_shot(fresh_each, path)) {
        const PlanShotIndex index = plan_shot_index(fresh_each);
        const auto it = index.find(std::string_view(path[3]).substr(1));
        if (it != index.end()) path[1] = plan_item_ref(*it->second.sequence_id);
      }
      plan_path_apply(fresh_each, path, c.value);
    }
    ASSERT_EQ(compact(together), compact(fresh_each)) << text(plan_changes_write(changes));
  }
}

}  // namespace
}  // namespace vntcore::lan_plan
