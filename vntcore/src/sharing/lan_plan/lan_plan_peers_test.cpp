// Peers of different builds: the fields announcement and compatibility
// filter, field removal for older peers, the changes after a rejection and
// the graft with its list matching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lan_plan/lan_plan_peers.hpp"
#include "lan_plan/testing/plan_testing.hpp"
#include "json_testing.hpp"

namespace vntcore::lan_plan {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

// The joined length fixes the table's total: 833 bytes less 61 commas leaves 772 bytes of names. A
// field added, dropped or renamed at another length fails here and in the count of 62.
TEST(PlanFields, AnnouncementIsTheSortedTableJoinedByCommas) {
  const std::string a = lan_plan_fields_announcement();
  EXPECT_EQ(a.size(), 833u);
  EXPECT_EQ(std::count(a.begin(), a.end(), ','), 61);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(a.rfind("arrangementLength,bankPages,bgImageAssetSHA,", 0), 0u);
  EXPECT_TRUE(a.ends_with(",universalValues,zoneMix,zonePriority"));
  // The commas on both sides make the search match whole names, so a longer name that merely
  // contains "rigging" would not satisfy it.
  EXPECT_NE(a.find(",rigging,rollDegrees,"), std::string::npos);
  EXPECT_NE(a.find(",pixelColorChannelsOnly,pixelExcludedSources,"), std::string::npos);
  EXPECT_EQ(lan_plan_fields_announcement(), a);
  EXPECT_EQ(plan_field_names().size(), 62u);
}

// One change through the compatibility filter: whether it is kept.
struct CompatibleCase {
  // JSON text of one bare change; the loop below adds the list brackets.
  const char* change;
  // The fields the author of the change announced, not those of this build.
  Strings known;
  bool kept;
};

// A missing value and null both count as deletions, while setting an unknown field to 1 passes.
// Deleting the whole "timeline" or "advancedShow" is refused even when the name is announced. A
// layer's "opacity" is judged only behind an item reference: "@L1" is filtered, plain "L1" is not.
// "linkedFixtureID" under "grip" is vouched for by "opticalRole" or "rigging", and a name outside
// the table is not filtered at all.
TEST(PlanFields, CompatibilityRules) {
  const CompatibleCase cases[] = {
      {R"({"path":["fixtures","@A","pulse"]})", {}, false},
      {R"({"path":["fixtures","@A","pulse"]})", {"pulse"}, true},
      {R"({"path":["fixtures","@A","pulse"],"value":null})", {}, false},
      {R"({"path":["fixtures","@A","pulse"],"value":1})", {}, true},
      {R"({"path":[]})", {}, true},
      {R"({"path":["timeline"]})", {"timeline"}, false},
      {R"({"path":["advancedShow"]})", {"advancedShow"}, false},
      {R"({"path":["timeline","transport"]})", {}, false},
      {R"({"path":["timeline","transport"]})", {"transport"}, true},
      {R"({"path":["scenes","layers","@L1","opacity"]})", {"blendModeExtended"}, true},
      {R"({"path":["scenes","layers","@L1","role"]})", {"revealsBelow"}, true},
      {R"({"path":["scenes","layers","@L1","blendMode"]})", {"blendMode"}, true},
      {R"({"path":["scenes","layers","@L1","opacity"]})", {}, false},
      {R"({"path":["scenes","layers","L1","opacity"]})", {}, true},
      {R"({"path":["opacity"]})", {}, true},
      {R"({"path":["fixtures","@A","grip","linkedFixtureID"]})", {"opticalRole"}, true},
      {R"({"path":["fixtures","@A","grip","linkedFixtureID"]})", {"rigging"}, true},
      {R"({"path":["fixtures","@A","grip","linkedFixtureID"]})", {"pulse"}, false},
      {R"({"path":["fixtures","@A","hand","linkedFixtureID"]})", {}, true},
      {R"({"path":["fixtures","@A","grip","rigging"]})", {}, false},
      {R"({"path":["fixtures","@A","grip","rigging"]})", {"rigging"}, true},
      {R"({"path":["fixtures","@A","rigging"]})", {}, true},
      {R"({"path":["fixtures","@A","notAPlanField"]})", {}, true},
  };
  for (const CompatibleCase& c : cases) {
    const std::string list = std::string("[") + c.change + "]";
    const std::string out = text(lan_plan_compatible(view(list), c.known));
    // A filtered change leaves an empty list, not an absent result; absence is kept for unreadable
    // input. The kept text is compared in compact form because the filter writes its list anew.
    EXPECT_EQ(out, c.kept ? compact(parse(list)) : "[]") << c.change;
  }
}

TEST(PlanFields, CompatibilityKeepsOrderAndRefusesWhatIsNoChangeList) {
  // Only the middle change goes, since nobody announced "pulse". The deletion of "a" survives
  // because "a" is not a plan field, and the survivors keep their order.
  EXPECT_EQ(text(lan_plan_compatible(
                view(R"([{"path":["b"],"value":2},{"path":["x","pulse"]},{"path":["a"]}])"), {})),
            R"([{"path":["b"],"value":2},{"path":["a"]}])");
  EXPECT_EQ(text(lan_plan_compatible(view("[]"), {})), "[]");
  // Three ways to be no change list: text that is not JSON, an object in place of the list, and a
  // path element that is a number.
  EXPECT_FALSE(lan_plan_compatible(view("not json"), {}));
  EXPECT_FALSE(lan_plan_compatible(view(R"({"path":[]})"), {}));
  EXPECT_FALSE(lan_plan_compatible(view(R"([{"path":[1]}])"), {}));
}

struct RemovingCase {
  // Plain names, or "grip." names that reach only the member under "grip".
  Strings fields;
  const char* changes;
  // Exact compact output, so member order and spacing count.
  const char* expected;
};

// A removed field anywhere in the path drops the change, even in mid-path as in "x", "pulse", "y";
// inside a value only the member goes and the change stays, if need be with an empty object.
// "rigging" counts only directly under "grip", whether "grip" is a key in the value or the last
// path element, and not through a list in between. "linkedFixtureID" goes when both "rigging" and
// "opticalRole" are removed, or when it is named with its "grip." prefix.
TEST(PlanFields, RemovingFieldsFromChanges) {
  const RemovingCase cases[] = {
      {{}, R"([ {"path":["a"], "value":1} ])", R"([{"path":["a"],"value":1}])"},
      {{"pulse"}, R"([{"path":["fixtures","@A","pulse"],"value":1}])", "[]"},
      {{"pulse"}, R"([{"path":["x","pulse","y"]}])", "[]"},
      {{"pulse"},
       R"([{"path":["fixtures","@A"],"value":{"id":"A","pulse":1,"name":"n"}}])",
       R"([{"path":["fixtures","@A"],"value":{"id":"A","name":"n"}}])"},
      {{"rigging"}, R"([{"path":["fixtures","@A","grip","rigging"],"value":1}])", "[]"},
      {{"rigging"},
       R"([{"path":["fixtures","@A","rigging"],"value":1}])",
       R"([{"path":["fixtures","@A","rigging"],"value":1}])"},
      {{"rigging"},
       R"([{"path":["f"],"value":{"grip":{"rigging":1,"x":2},"rigging":3}}])",
       R"([{"path":["f"],"value":{"grip":{"x":2},"rigging":3}}])"},
      {{"rigging"},
       R"([{"path":["grip"],"value":{"rigging":1}}])",
       R"([{"path":["grip"],"value":{}}])"},
      {{"rigging"},
       R"([{"path":["f"],"value":{"grip":{"linkedFixtureID":"L"}}}])",
       R"([{"path":["f"],"value":{"grip":{"linkedFixtureID":"L"}}}])"},
      {{"rigging", "opticalRole"},
       R"([{"path":["f"],"value":{"grip":{"linkedFixtureID":"L"}}}])",
       R"([{"path":["f"],"value":{"grip":{}}}])"},
      {{"grip.linkedFixtureID"},
       R"([{"path":["f"],"value":{"grip":{"linkedFixtureID":"L"},"linkedFixtureID":"M"}}])",
       R"([{"path":["f"],"value":{"grip":{},"linkedFixtureID":"M"}}])"},
      {{"grip.rigging"},
       R"([{"path":["f"],"value":{"grip":{"rigging":1,"linkedFixtureID":"L"},"rigging":2}}])",
       R"([{"path":["f"],"value":{"grip":{"linkedFixtureID":"L"},"rigging":2}}])"},
      {{"rigging"},
       R"([{"path":["f"],"value":{"grip":[{"rigging":1}]}}])",
       R"([{"path":["f"],"value":{"grip":[{"rigging":1}]}}])"},
      {{"pulse"},
       R"([{"path":["a","b"]},{"path":["c"],"value":null}])",
       R"([{"path":["a","b"]},{"path":["c"],"value":null}])"},
  };
  for (const RemovingCase& c : cases)
    EXPECT_EQ(text(lan_plan_removing_changes(c.fields, view(c.changes))), c.expected) << c.changes;
  // An empty field list does not skip the parse, so broken text still gives nothing.
  EXPECT_FALSE(lan_plan_removing_changes({}, view("[")));
}

TEST(PlanFields, RemovingFieldsFromAValue) {
  // Removal reaches through objects and list items; an item emptied by it stays as {}, which keeps
  // the positions of its neighbours.
  EXPECT_EQ(
      text(lan_plan_removing_value({"pulse"}, view(R"({"a":{"pulse":1,"b":[{"pulse":2}]}})"))),
      R"({"a":{"b":[{}]}})");
  // A 24-digit integer does not fit a double exactly, so it comes back rounded and in exponent
  // form.
  EXPECT_EQ(text(lan_plan_removing_value({}, view("123456789012345678901234"))),
            "1.2345678901234569e+23");
  // Members keep their order as sent; they are not sorted by key.
  EXPECT_EQ(text(lan_plan_removing_value({}, view(R"({"b":1,"a":2})"))), R"({"b":1,"a":2})");
  EXPECT_FALSE(lan_plan_removing_value({}, view("{")));
}

// The result as text, with "<absent>" standing for an unreadable argument, so that refusals and
// rewrites can be compared alike.
std::string after(std::string_view pending, std::string_view proposal, std::string_view current,
                  std::string_view authoritative) {
  return text(
      lan_plan_after_rejection(view(pending), view(proposal), view(current), view(authoritative)));
}

TEST(PlanRejection, CreatedItemsAreSentWhole) {
  const char* proposal = R"([{"path":["looks","@N"],"value":{"id":"N","name":"a"}}])";
  const char* current = R"({"looks":[{"id":"N","name":"b","color":"red"}]})";
  const char* hub = R"({"looks":[]})";
  const char* pending =
      R"([{"path":["looks","@N","name"],"value":"b"},{"path":["other"],"value":1}])";
  const char* rewritten =
      R"([{"path":["other"],"value":1},{"path":["looks","@N"],"value":{"id":"N","name":"b","color":"red"}}])";
  // The single pending edit of "name" becomes the whole item, moved behind the unrelated change.
  // It carries "color", which no pending change mentions: the authoritative plan lacks the item,
  // so an edit inside it would find nothing to apply to.
  EXPECT_EQ(after(pending, proposal, current, hub), rewritten);
  // A second proposal change of the same item leaves one change, at the end.
  const std::string twice =
      R"([{"path":["looks","@N"],"value":{}},{"path":["x"]},{"path":["looks","@N"],"value":{}}])";
  EXPECT_EQ(after(pending, twice, current, hub), rewritten);
  // Nothing pending at or under the item, the item already on the hub, a
  // proposal deletion and a proposal that does not end at an item: unchanged.
  const char* unrelated = R"([{"path":["other"],"value":1}])";
  EXPECT_EQ(after(unrelated, proposal, current, hub), unrelated);
  // Passing the current plan as the authoritative one makes "@N" exist there, so the fine-grained
  // edit can stand.
  EXPECT_EQ(after(pending, proposal, current, current), compact(parse(pending)));
  EXPECT_EQ(after(pending, R"([{"path":["looks","@N"]}])", current, hub), compact(parse(pending)));
  EXPECT_EQ(after(pending, R"([{"path":["looks","@N","color"],"value":1}])", current, hub),
            compact(parse(pending)));
  EXPECT_EQ(after("[]", proposal, current, hub), "[]");
  // Both unreadable cases give nothing instead of the pending list: "nope" is not JSON, while "{}"
  // is JSON but not a change list.
  EXPECT_EQ(after(pending, proposal, "nope", hub), "<absent>");
  EXPECT_EQ(after(pending, "{}", current, hub), "<absent>");
}

// UUID ids match in either letter case, other ids exactly: "@X" does not find "x". One repeated
// id, or one item without an id, stops the list from being keyed, so "@q" finds nothing in "dup"
// or "noid" although an item with that id is there.
TEST(PlanRejection, PathResolver) {
  const JsonValue p =
      plan(R"({"a":{"l":[{"id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","v":1},{"id":"x","v":2}]},)"
           R"("dup":[{"id":"q"},{"id":"q"}],"noid":[{"id":"q"},{"v":1}],"s":3})");
  const auto at = [&](Strings path) -> std::string {
    const JsonValue* v = plan_path_resolve(path, p);
    return v == nullptr ? "<none>" : compact(*v);
  };
  // The empty path designates the plan itself.
  EXPECT_EQ(at({}), compact(p));
  EXPECT_EQ(at({"a", "l", "@AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", "v"}), "1");
  EXPECT_EQ(at({"a", "l", "@x"}), R"({"id":"x","v":2})");
  EXPECT_EQ(at({"a", "l", "@X"}), "<none>");
  EXPECT_EQ(at({"a", "l", "x"}), "<none>");
  EXPECT_EQ(at({"dup", "@q"}), "<none>");
  EXPECT_EQ(at({"noid", "@q"}), "<none>");
  EXPECT_EQ(at({"s", "t"}), "<none>");
}

struct GraftText {
  std::string changes;
  Strings restored;
  Strings ambiguous;
};

// Grafts with the built-in dictionary templates; tests that need others call lan_plan_graft
// themselves.
GraftText graft(std::string_view changes, std::string_view baseline) {
  const auto g = lan_plan_graft(view(changes), view(baseline), lan_plan_map_templates());
  if (!g) return {"<absent>", {}, {}};
  return {text(g->changes_json), g->restored, g->ambiguous};
}

TEST(PlanGraft, UnmentionedMembersAreRestored) {
  const char* base = R"({"looks":[{"id":"A","name":"old","pulse":5},{"id":"B"}]})";
  GraftText g = graft(R"([{"path":["looks","@A"],"value":{"id":"A","name":"new"}}])", base);
  EXPECT_EQ(g.changes, R"([{"path":["looks","@A"],"value":{"id":"A","name":"new","pulse":5}}])");
  EXPECT_EQ(g.restored, Strings{"looks/@A/pulse"});
  // Another change mentions pulse: its absence is a real deletion.
  g = graft(
      R"([{"path":["looks","@A"],"value":{"id":"A"}},{"path":["looks","@B","pulse"],"value":1}])",
      base);
  // Mentions are collected by template, in which every item reference is "[]". The change to B's
  // "pulse" therefore also covers A's, and A's missing "pulse" stays deleted; "name" is mentioned
  // nowhere and comes back.
  EXPECT_EQ(g.changes, R"([{"path":["looks","@A"],"value":{"id":"A","name":"old"}},)"
                       R"({"path":["looks","@B","pulse"],"value":1}])");
  EXPECT_EQ(g.restored, Strings{"looks/@A/name"});
  // The whole plan: concrete paths start with "/".
  g = graft(R"([{"path":[],"value":{"x":1}}])", R"({"y":2,"x":0,"a":{}})");
  // Restored members follow the sent ones in baseline order, "y" then "a", while the report is
  // sorted. An empty object is restored too, and a baseline value never replaces a sent one: "x"
  // stays 1.
  EXPECT_EQ(g.changes, R"([{"path":[],"value":{"x":1,"y":2,"a":{}}}])");
  EXPECT_EQ(g.restored, (Strings{"/a", "/y"}));
}

TEST(PlanGraft, ChangesCopiedUnchanged) {
  const char* base = R"({"design":{"counters":{"a":0,"b":2}},"t":"x","o":[1],"v":{"k":1}})";
  const char* changes =
      R"([{"path":["design","counters"],"value":{"a":1}},{"path":["t"],"value":{"k":2}},)"
      R"({"path":["v"],"value":"text"},{"path":["v"]},{"path":["missing"],"value":{}},)"
      R"({"path":["sequences","#moveShot","s","q"]},{"path":["o"],"value":{"z":1}}])";
  const GraftText g = graft(changes, base);
  // Each change here has nothing to graft: a dictionary ("b" stays gone), an object over a text, a
  // text over an object, a deletion, a path the baseline lacks, a shot move marker, and an object
  // over a list.
  EXPECT_EQ(g.changes, compact(parse(changes)));
  EXPECT_TRUE(g.restored.empty());
  EXPECT_TRUE(g.ambiguous.empty());
  EXPECT_EQ(graft("[", base).changes, "<absent>");
  EXPECT_EQ(graft("[]", "{").changes, "<absent>");
}

TEST(PlanGraft, NeedsGraftAndBuiltInLists) {
  const char* base = R"({"looks":[{"id":"A"}],"o":[1]})";
  EXPECT_TRUE(lan_plan_needs_graft(view(R"([{"path":["looks","@A"],"value":{}}])"), view(base)));
  // A container on both sides is enough, even an object over a list, where the graft then restores
  // nothing. The answer is thus "may change something", not "will".
  EXPECT_TRUE(lan_plan_needs_graft(view(R"([{"path":["o"],"value":{}}])"), view(base)));
  EXPECT_FALSE(lan_plan_needs_graft(view(R"([{"path":["looks","@A"],"value":1}])"), view(base)));
  EXPECT_FALSE(lan_plan_needs_graft(view(R"([{"path":["x"],"value":{}}])"), view(base)));
  EXPECT_FALSE(lan_plan_needs_graft(view("]"), view(base)));
  EXPECT_FALSE(lan_plan_needs_graft(view("[]"), view("")));
  const Strings maps = lan_plan_map_templates();
  ASSERT_EQ(maps.size(), 23u);
  EXPECT_EQ(maps.front(), "/design/counters");
  EXPECT_EQ(maps.back(), "/videos[]/isf/audioSync/links");
  EXPECT_EQ(lan_plan_schema(), 3u);
}

// The list of a one-change graft at path ["l"].
GraftText graft_list(std::string_view list, std::string_view base_list,
                     std::string_view extra = "") {
  std::string changes = R"([{"path":["l"],"value":)";
  changes.append(list);
  changes.append("}");
  changes.append(extra);
  changes.append("]");
  std::string base = R"({"l":)";
  base.append(base_list);
  base.append("}");
  GraftText g = graft(changes, base);
  // Keep only the grafted list.
  const JsonValue v = parse(g.changes);
  // The graft gives one output change per input change, so the list under test is at index 0
  // whatever extra changes follow.
  g.changes = compact(*json::json_object_get(v.as_array()[0].as_object(), "value"));
  return g;
}

TEST(PlanGraftLists, PairingByIdAndContent) {
  // Plain baseline values: the new list as sent.
  EXPECT_EQ(graft_list(R"([{"a":1}])", "[1,2]").changes, R"([{"a":1}])");
  // Fully keyed: by id only; a dropped item is not ambiguous; UUID case folds.
  GraftText g = graft_list(
      R"([{"id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","n":1},{"id":"A","n":2},{"id":"A","n":3}])",
      R"([{"id":"A","n":0,"p":1},{"id":"C","p":2},{"id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE","p":3}])");
  // New item 0 finds baseline item 2 through the folded UUID and takes p 3; item 1 finds "A" and
  // takes p 1. A baseline item pairs once, so the second "A" gets nothing.
  EXPECT_EQ(g.changes, R"([{"id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","n":1,"p":3},)"
                       R"({"id":"A","n":2,"p":1},{"id":"A","n":3}])");
  EXPECT_EQ(g.restored, (Strings{"l[0]/p", "l[1]/p"}));
  EXPECT_TRUE(g.ambiguous.empty());
  // Without ids: equal known members pair (lowest index first); the rest of
  // the baseline with unmentioned content is ambiguous.
  g = graft_list(
      R"([{"name":"d"},{"name":"d"},{"name":"e"}])",
      R"([{"name":"a","p":0},{"name":"d","p":1},{"name":"d","p":2},{"name":"a","p":null},)"
      R"({"name":"d","p":3}])");
  // Baseline items 1, 2 and 4 all match "d", and the two new ones take 1 and 2.
  EXPECT_EQ(g.changes, R"([{"name":"d","p":1},{"name":"d","p":2},{"name":"e"}])");
  EXPECT_EQ(g.restored, (Strings{"l[0]/p", "l[1]/p"}));
  // Item 3 is left over too, but its only unmentioned member is null, which is not content.
  EXPECT_EQ(g.ambiguous, (Strings{"l[#0]", "l[#4]"}));
  // Different ids never pair, by content or by similarity.
  g = graft_list(R"([{"id":"X","name":"d"}])", R"([{"id":"A","name":"d","p":1},{"q":1}])");
  EXPECT_EQ(g.changes, R"([{"id":"X","name":"d"}])");
  EXPECT_EQ(g.ambiguous, (Strings{"l[#0]", "l[#1]"}));
  // A mentioned member counts only through its own content.
  g = graft_list(R"([{"name":"z"}])",
                 R"([{"name":"y","id":"B"},{"name":{"deep":{}}},{"name":{"deep":1}}])");
  // Item 0 holds nothing unmentioned besides its id, and item 1 only an empty object under "deep";
  // item 2 would lose the 1 there.
  EXPECT_EQ(g.ambiguous, Strings{"l[#2]"});
}

TEST(PlanGraftLists, PairingBySimilarity) {
  // Two of four known members equal: paired; one: not; ties go to the lower
  // index.
  GraftText g = graft_list(R"([{"a":1,"b":2,"c":3,"d":4}])",
                           R"([{"a":1,"b":0,"c":0,"d":0,"e":1},{"a":1,"b":2,"c":0,"d":0,"e":2},)"
                           R"({"a":1,"b":2,"c":9,"d":9,"e":3}])");
  // Against the four known members, baseline item 0 agrees on "a" alone, items 1 and 2 on "a" and
  // "b". Item 1 wins the tie, hence e is 2.
  EXPECT_EQ(g.changes, R"([{"a":1,"b":2,"c":3,"d":4,"e":2}])");
  g = graft_list(R"([{"a":1,"b":2,"c":3,"d":4}])", R"([{"a":1,"b":0,"c":0,"d":0,"e":1}])");
  EXPECT_EQ(g.changes, R"([{"a":1,"b":2,"c":3,"d":4}])");
  EXPECT_EQ(g.ambiguous, Strings{"l[#0]"});
}

// Each pair agrees on "k" and not on "y", one of two known members, which is just enough. 64 by 64
// items make 4096 comparisons and still pair; 64 by 65 make 4160 and do not.
TEST(PlanGraftLists, SimilarityBudget) {
  // Items pair only by similarity: {"k":i,"y":0} against {"k":i,"z":1}.
  const auto lists = [](int n_new, int n_base) {
    std::string n = "[", b = "[";
    for (int i = 0; i < n_new; ++i)
      n += (i ? "," : "") + std::string(R"({"k":)") + std::to_string(i) + R"(,"y":0})";
    for (int i = 0; i < n_base; ++i)
      b += (i ? "," : "") + std::string(R"({"k":)") + std::to_string(i) + R"(,"z":1})";
    return std::pair{n + "]", b + "]"};
  };
  auto [n64, b64] = lists(64, 64);
  GraftText g = graft_list(n64, b64);
  EXPECT_EQ(g.restored.size(), 64u);
  EXPECT_TRUE(g.ambiguous.empty());
  auto [n64b, b65] = lists(64, 65);
  g = graft_list(n64b, b65);
  // Past the budget similarity is skipped for the whole list, not cut off after the first items.
  EXPECT_TRUE(g.restored.empty());
  EXPECT_EQ(g.ambiguous.size(), 65u);
  EXPECT_EQ(g.ambiguous.front(), "l[#0]");
  EXPECT_EQ(g.ambiguous[1], "l[#10]");  // byte order: '0' before ']'
  // Ten entries, 10 to 19, sort between "l[#0]" and "l[#1]", which puts the latter at position 11.
  EXPECT_EQ(g.ambiguous[11], "l[#1]");
}

TEST(PlanGraftLists, HashAgreesWithEquality) {
  const char* equal_pairs[][2] = {
      {"1", "1.0"},
      {"0", "-0"},
      {"-0.0", "0e5"},
      {R"({"a":1,"b":[2]})", R"({"b":[2.0],"a":1})"},
  };
  for (const auto& p : equal_pairs) {
    const JsonValue a = plan(p[0]), b = plan(p[1]);
    // Equality is asserted first, since equal hashes are owed only to equal values.
    ASSERT_TRUE(plan_value_equal(a, b)) << p[0];
    EXPECT_EQ(plan_value_hash(a), plan_value_hash(b)) << p[0];
  }
  // List order and the kind of a value enter the hash, though member order and the spelling of a
  // number do not.
  EXPECT_NE(plan_value_hash(plan("[1,2]")), plan_value_hash(plan("[2,1]")));
  EXPECT_NE(plan_value_hash(plan(R"("1")")), plan_value_hash(plan("1")));
}

// Templates are texts: a key holding "/" spells the same template as two
// levels of keys, and the graft takes them alike (as the texts compare).
TEST(PlanGraft, TemplatesCompareAsWholeTexts) {
  const GraftText g = graft(R"([{"path":["p"],"value":{"a":{"b":1}}}])",
                            R"({"p":{"a":{"b":0,"c":1},"a/b":5,"d":2}})");
  // The sent a.b has the template "/p/a/b", which the baseline key "a/b" spells as well. That key
  // counts as mentioned, so its 5 is not restored, while "c" and "d" are.
  EXPECT_EQ(g.changes, R"([{"path":["p"],"value":{"a":{"b":1,"c":1},"d":2}}])");
  EXPECT_EQ(g.restored, (Strings{"p/a/c", "p/d"}));
  // A dictionary template given by the host is matched the same way.
  const auto maps = lan_plan_graft(view(R"([{"path":["p"],"value":{"a":{"b":{"x":1}}}}])"),
                                   view(R"({"p":{"a":{"b":{"y":2}}}})"), {"/p/a/b"});
  ASSERT_TRUE(maps.has_value());
  EXPECT_EQ(text(maps->changes_json), R"([{"path":["p"],"value":{"a":{"b":{"x":1}}}}])");
  EXPECT_TRUE(maps->restored.empty());
}

using json_testing::nested_records;

// The reports are bounded by a multiple of the input: a member restored at
// every level of a value hundreds of levels deep under long keys gives
// nothing; restored once at the bottom, the same value grafts.
TEST(PlanGraft, ReportsPastTheirBoundGiveNothing) {
  // Changes and baseline each run to about 2 million bytes, so the bound is near 49 million.
  // Restoring "w" at each of 500 levels reports paths growing by 4001 bytes a level, about 500
  // million together.
  const std::string changes = R"([{"path":["p"],"value":)" + nested_records(500, 4000, "") + "}]";
  std::string every = "{\"p\":{";
  for (std::size_t d = 0; d < 500; ++d) {
    // The level number keeps the keys distinct after padding. They must equal the keys of the
    // changes, or the graft would not descend past the first level.
    std::string k = "k" + std::to_string(d);
    k.resize(4000, 'a');
    every += "\"w\":1,\"" + k + "\":{";
  }
  // One brace for each of the 500 levels, one for "p" and one for the plan.
  every += std::string(502, '}');
  EXPECT_FALSE(lan_plan_graft(view(changes), view(every), {}).has_value());

  const auto once = lan_plan_graft(
      view(changes), view("{\"p\":" + nested_records(500, 4000, R"("w":1)") + "}"), {});
  ASSERT_TRUE(once.has_value());
  ASSERT_EQ(once->restored.size(), 1u);
  // "p/" is 2 bytes, each of the 500 keys brings 4000 and a slash, and "w" ends the path: 2000503
  // bytes, well inside the bound.
  EXPECT_EQ(once->restored.front().size(), 2 + 500 * 4001 + 1);
}

}  // namespace
}  // namespace vntcore::lan_plan
