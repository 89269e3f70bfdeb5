// The plan wire message: member order on writing, the field rules on reading.
#include <gtest/gtest.h>

#include <string>

#include "lan_plan/lan_plan.hpp"
#include "lan_plan/testing/plan_testing.hpp"

namespace vntcore::lan_plan {
namespace {

using namespace testing;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Only the four required parts are set, so each test adds just the optional fields it is about.
LanPlanMessage minimal() {
  LanPlanMessage m;
  m.id = "m1";
  m.epoch = "e/1";
  m.revision = 7;
  m.changes_json = bytes(R"([{"path":["x"],"value":3}])");
  return m;
}

TEST(PlanMessage, EncodeWritesMembersInTheirFixedOrder) {
  // The slash of "e/1" is expected as "\/": the writer escapes it, and the comparison is of exact
  // text.
  EXPECT_EQ(text(lan_plan_message_encode(minimal())),
            R"({"id":"m1","epoch":"e\/1","revision":7,"changes":[{"path":["x"],"value":3}]})");
  LanPlanMessage m = minimal();
  m.revision = -1;
  m.snapshot_json = bytes(R"({"n":2,"b":[1]})");
  m.acknowledged_id = "m0";
  m.acknowledged_actor = "peer";
  m.known_fields = std::vector<std::string>{"pulse", "iris"};
  // False is used on purpose: an encoder that tested the value instead of its presence would lose
  // the member.
  m.acknowledged_rejected = false;
  m.plan_schema = 3;
  EXPECT_EQ(text(lan_plan_message_encode(m)),
            R"({"id":"m1","epoch":"e\/1","revision":-1,"changes":[{"path":["x"],"value":3}],)"
            R"("snapshot":{"n":2,"b":[1]},"acknowledgedID":"m0","acknowledgedActor":"peer",)"
            R"("knownFields":["pulse","iris"],"acknowledgedRejected":false,"planSchema":3})");
  // The record goes back whole.
  const auto back = lan_plan_message_decode(*lan_plan_message_encode(m));
  // ASSERT ends the test here, since the lines below dereference the result.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->revision, -1);
  // "n" still stands before "b", so a snapshot keeps its member order through both directions.
  EXPECT_EQ(text(*back->snapshot_json), R"({"n":2,"b":[1]})");
  EXPECT_EQ(back->known_fields, m.known_fields);
  EXPECT_EQ(back->acknowledged_rejected, false);
  EXPECT_EQ(back->plan_schema, 3);
  EXPECT_EQ(back->acknowledged_actor, "peer");

  // A snapshot whose text is null counts as present and is written, unlike an empty snapshot_json.
  m.snapshot_json = bytes("null");
  EXPECT_NE(text(lan_plan_message_encode(m)).find(R"("snapshot":null,)"), std::string::npos);
  // A snapshot that does not parse fails the whole encoding instead of being left out.
  m.snapshot_json = bytes("{");
  EXPECT_FALSE(lan_plan_message_encode(m));
  // The record is reset because the broken snapshot would make the next encodings fail whatever
  // the change list holds.
  m = minimal();
  // This text is valid JSON but an object instead of a list, so it is plan_changes_read that
  // refuses it; the "[" below already fails in the parser.
  m.changes_json = bytes(R"({"path":["x"]})");
  EXPECT_FALSE(lan_plan_message_encode(m));
  m.changes_json = bytes("[");
  EXPECT_FALSE(lan_plan_message_encode(m));
}

TEST(PlanMessage, ExplicitNullTravelsAsARemoval) {
  LanPlanMessage m = minimal();
  m.changes_json = bytes(R"([{"path":["x"],"value":null}])");
  const auto wire = lan_plan_message_encode(m);
  // The sender's text still carries the null; it is the reading side that turns it into a change
  // without a value.
  EXPECT_NE(text(wire).find(R"("value":null)"), std::string::npos);
  const auto back = lan_plan_message_decode(*wire);
  ASSERT_TRUE(back);
  // A change with a path and no value is the form that lan_plan_apply treats as a deletion.
  EXPECT_EQ(text(back->changes_json), R"([{"path":["x"]}])");
  // So the receiver removes the member instead of setting it to null.
  EXPECT_EQ(text(lan_plan_apply(back->changes_json, view(R"({"x":1,"y":2})"))), R"({"y":2})");
}

// Completes a message from a fixed start and sums up the decoded record as one line. The start has
// no "revision", so extra must supply it, beginning with its own comma. The stray "x" in the
// change makes each readable case also check that unknown change members are dropped.
std::string decoded(std::string_view extra) {
  std::string msg = R"({"id":"m","epoch":"e","changes":[{"path":["a"],"value":1,"x":0}])";
  msg += extra;
  msg += "}";
  const auto r = lan_plan_message_decode(view(msg));
  if (!r) return "<unreadable>";
  // The order is fixed: revision, change list, then a labelled part for each printed optional
  // field that is present. Revision 1 with planSchema 4.0 ends in " schema 4".
  std::string out = std::to_string(r->revision);
  out += " " + text(r->changes_json);
  if (r->plan_schema) out += " schema " + std::to_string(*r->plan_schema);
  if (r->known_fields) out += " fields " + std::to_string(r->known_fields->size());
  if (r->snapshot_json) out += " snapshot " + text(*r->snapshot_json);
  if (r->acknowledged_id) out += " ack " + *r->acknowledged_id;
  if (r->acknowledged_rejected) out += *r->acknowledged_rejected ? " rejected" : " accepted";
  return out;
}

TEST(PlanMessage, DecodeFieldRules) {
  // The leading space matches the one decoded puts between the revision and the change list.
  const std::string ch = R"( [{"path":["a"],"value":1}])";
  // The cases probe both sides of each rule. For the revision, 9223372036854775807 is the largest
  // accepted value and one more is refused. Null is refused for the required revision but counts
  // as absent for the optional members.
  struct Case {
    const char* extra;
    std::string result;
  } cases[] = {
      {R"(,"revision":7)", "7" + ch},
      {R"(,"revision":7.0)", "7" + ch},
      {R"(,"revision":-7e2)", "-700" + ch},
      {R"(,"revision":9223372036854775807)", "9223372036854775807" + ch},
      {R"(,"revision":7.5)", "<unreadable>"},
      {R"(,"revision":"7")", "<unreadable>"},
      {R"(,"revision":null)", "<unreadable>"},
      {"", "<unreadable>"},
      {R"(,"revision":9223372036854775808)", "<unreadable>"},
      {R"(,"revision":9.2e18)", "<unreadable>"},
      {R"(,"revision":true)", "<unreadable>"},
      {R"(,"revision":1,"planSchema":3.5)", "<unreadable>"},
      {R"(,"revision":1,"planSchema":null)", "1" + ch},
      {R"(,"revision":1,"planSchema":4.0)", "1" + ch + " schema 4"},
      {R"(,"revision":1,"knownFields":null)", "1" + ch},
      {R"(,"revision":1,"knownFields":[])", "1" + ch + " fields 0"},
      {R"(,"revision":1,"knownFields":["a",1])", "<unreadable>"},
      {R"(,"revision":1,"knownFields":"a")", "<unreadable>"},
      {R"(,"revision":1,"acknowledgedRejected":0)", "<unreadable>"},
      {R"(,"revision":1,"acknowledgedRejected":true)", "1" + ch + " rejected"},
      {R"(,"revision":1,"acknowledgedID":12)", "<unreadable>"},
      {R"(,"revision":1,"acknowledgedID":"q","acknowledgedActor":null)", "1" + ch + " ack q"},
      {R"(,"revision":1,"acknowledgedActor":[])", "<unreadable>"},
      {R"(,"revision":1,"snapshot":null)", "1" + ch},
      {R"(,"revision":1,"snapshot":{"n":[1,2.0]},"other":{"x":1})",
       "1" + ch + R"( snapshot {"n":[1,2]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.extra), c.result) << c.extra;
  // These are whole messages because decoded always supplies a good id, epoch and change list.
  // Here those members are missing or of the wrong type in turn, followed by a root that is an
  // array and a text that breaks off.
  for (const char* bad : {
           R"({"epoch":"e","revision":1,"changes":[]})",
           R"({"id":1,"epoch":"e","revision":1,"changes":[]})",
           R"({"id":"m","revision":1,"changes":[]})",
           R"({"id":"m","epoch":"e","revision":1})",
           R"({"id":"m","epoch":"e","revision":1,"changes":{}})",
           R"({"id":"m","epoch":"e","revision":1,"changes":[{"path":[1]}]})",
           R"([{"id":"m"}])",
           "{",
       })
    EXPECT_FALSE(lan_plan_message_decode(view(bad))) << bad;
}

}  // namespace
}  // namespace vntcore::lan_plan
