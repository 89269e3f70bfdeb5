/*
 * Runs the legacy migration on small JSON documents and compares both the resulting document and
 * the list of reported changes. The cases sit in one table and share text fragments that stand for
 * an already migrated show, so a row spells out little more than what it is about. A loop parses
 * the document, migrates it in place and compares it without sorting its members, which makes the
 * position of added and replaced members part of the expectation. The lineage id encoding is
 * checked separately, against hex written out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show/show.hpp"
#include "show/testing/show_testing.hpp"

namespace vntcore::show {
namespace {

using Changes = std::vector<std::string>;

// Spelled out again because the constant in the migration source has internal linkage; the copy
// also makes an accidental change of the prefix fail here.
constexpr std::string_view kLegacy = "fixture-lineage-legacy-v1-";

// Expects hex digits, not a patch id: it does no encoding, so the expected ids don't depend on the
// function under test.
std::string lineage(std::string_view patch_hex) {
  return std::string(kLegacy) + std::string(patch_hex);
}

// The last input is three bytes, C3 A9 for one accented letter and 5A for "Z", which shows that
// bytes and not characters are encoded, and that bytes above 7F work. An empty patch id gives the
// bare prefix.
TEST(ShowMigrate, LegacyLineageIdIsTheHexOfThePatchId) {
  EXPECT_EQ(show_legacy_lineage_id("10"), lineage("3130"));
  EXPECT_EQ(show_legacy_lineage_id(""), lineage(""));
  EXPECT_EQ(show_legacy_lineage_id("\xC3\xA9Z"), lineage("c3a95a"));
}

// Each case: the document before, the document after (stored order kept, so
// compared as written unsorted), and the change list.
TEST(ShowMigrate, Cases) {
  // The text in what serves only to name the row in a failure message. The changes are compared in
  // order, so they must be listed in the order the migration steps run.
  struct Case {
    const char* what;
    std::string before;
    std::string after;
    Changes changes;
  };
  // A fragment without braces or outer commas, so a row has to supply the commas around it. Both
  // counters are already 1 and cause no change.
  const std::string done =
      R"("nextRecordedTimelineCreationNumber":1,"nextSavedSequenceCreationNumber":1)";
  // Left without its closing brace on purpose: a row either appends "}" or adds further members
  // first. Closed as it stands, it is a document the migration leaves unchanged.
  const std::string base = R"({"version":1,)" + done + R"(,"fixtureLineages":{})";
  // Some rows depend on order. For patches "2" and "10" the lineage of "10" is added first, since
  // names are taken in code point order. Where lineages "b" and "a" both claim "p", "a" wins
  // although "b" is stored first. In the row with the taken legacy id, the base id and "-2" exist
  // without a valid claim, so "p" gets "-3". With the numeric engine id the lineage step backs out
  // and "p" gets no lineage, yet the version, cue stack and counter changes still happen.
  const Case cases[] = {
      {"fixtures only",
       R"({"fixtures":[]})",
       R"({"fixtures":[],"version":1,)" + done + R"(,"fixtureLineages":{}})",
       {"version", "nextRecordedTimelineCreationNumber", "nextSavedSequenceCreationNumber",
        "fixtureLineages"}},
      {"nothing to do", base + "}", base + "}", {}},
      {"cue stack",
       R"({"version":1,"cueStack":[1],)" + done + R"(,"fixtureLineages":{}})",
       base + "}",
       {"cueStack"}},
      {"counter zero",
       R"({"version":1,"nextRecordedTimelineCreationNumber":0,"nextSavedSequenceCreationNumber":-5,"fixtureLineages":{}})",
       base + "}",
       {"nextRecordedTimelineCreationNumber", "nextSavedSequenceCreationNumber"}},
      {"counter null",
       R"({"version":1,"nextRecordedTimelineCreationNumber":null,"nextSavedSequenceCreationNumber":1,"fixtureLineages":{}})",
       base + "}",
       {"nextRecordedTimelineCreationNumber"}},
      {"counters of other kinds stay",
       R"({"version":1,"nextRecordedTimelineCreationNumber":7,"nextSavedSequenceCreationNumber":0.5,"fixtureLineages":{}})",
       R"({"version":1,"nextRecordedTimelineCreationNumber":7,"nextSavedSequenceCreationNumber":0.5,"fixtureLineages":{}})",
       {}},
      {"counter text stays",
       R"({"version":1,"nextRecordedTimelineCreationNumber":"0","nextSavedSequenceCreationNumber":-0.5,"fixtureLineages":{}})",
       R"({"version":1,"nextRecordedTimelineCreationNumber":"0","nextSavedSequenceCreationNumber":-0.5,"fixtureLineages":{}})",
       {}},
      {"order with holes and repeats",
       base + R"(,"cellsGridOrder":["a","","b","a"]})",
       base + R"(,"cellsGridOrder":["a","b"]})",
       {"cellsGridOrder"}},
      {"order with a number",
       base + R"(,"cellsGridOrder":["a",1],"sourceDisplayOrder":"x"})",
       base + "}",
       {"cellsGridOrder", "sourceDisplayOrder"}},
      {"clean order untouched",
       base + R"(,"sourceDisplayOrder":["b","a"]})",
       base + R"(,"sourceDisplayOrder":["b","a"]})",
       {}},
      {"patches without lineages",
       R"({"version":1,)" + done + R"(,"patches":{"2":{},"10":{}}})",
       R"({"version":1,)" + done + R"(,"patches":{"2":{},"10":{}},"fixtureLineages":{")" +
           lineage("3130") + R"(":{"currentEngineID":"10"},")" + lineage("32") +
           R"(":{"currentEngineID":"2"}}})",
       {"fixtureLineages"}},
      {"two lineages claim one patch",
       R"({"version":1,)" + done +
           R"(,"patches":{"p":{}},"fixtureLineages":{"b":{"currentEngineID":"p"},"a":{"currentEngineID":"p"}}})",
       R"({"version":1,)" + done +
           R"(,"patches":{"p":{}},"fixtureLineages":{"b":{},"a":{"currentEngineID":"p"}}})",
       {"fixtureLineages"}},
      {"lineage of a missing patch",
       R"({"version":1,)" + done +
           R"(,"patches":{"p":{}},"fixtureLineages":{"x":{"currentEngineID":"q","n":1},"y":{"currentEngineID":null}}})",
       R"({"version":1,)" + done +
           R"(,"patches":{"p":{}},"fixtureLineages":{"x":{"n":1},"y":{},")" + lineage("70") +
           R"(":{"currentEngineID":"p"}}})",
       {"fixtureLineages"}},
      {"no patches at all",
       R"({"version":1,)" + done + R"(,"fixtureLineages":{"x":{"currentEngineID":"q"}}})",
       R"({"version":1,)" + done + R"(,"fixtureLineages":{"x":{}}})",
       {"fixtureLineages"}},
      {"legacy id taken",
       R"({"version":1,)" + done + R"(,"patches":{"p":{}},"fixtureLineages":{")" + lineage("70") +
           R"(":{},")" + lineage("70") + R"(-2":{"currentEngineID":"zz"}}})",
       R"({"version":1,)" + done + R"(,"patches":{"p":{}},"fixtureLineages":{")" + lineage("70") +
           R"(":{},")" + lineage("70") + R"(-2":{},")" + lineage("70") +
           R"(-3":{"currentEngineID":"p"}}})",
       {"fixtureLineages"}},
      {"lineage engine id a number: no lineage change",
       R"({"cueStack":1,"patches":{"p":{}},"fixtureLineages":{"x":{"currentEngineID":5}}})",
       R"({"patches":{"p":{}},"fixtureLineages":{"x":{"currentEngineID":5}},"version":1,)" + done +
           "}",
       {"version", "cueStack", "nextRecordedTimelineCreationNumber",
        "nextSavedSequenceCreationNumber"}},
      {"lineage not an object",
       R"({"version":1,)" + done + R"(,"patches":{},"fixtureLineages":{"x":[]}})",
       R"({"version":1,)" + done + R"(,"patches":{},"fixtureLineages":{"x":[]}})",
       {}},
      {"lineages not an object",
       R"({"version":1,)" + done + R"(,"fixtureLineages":[]})",
       R"({"version":1,)" + done + R"(,"fixtureLineages":[]})",
       {}},
      {"patches an array",
       R"({"version":1,)" + done + R"(,"patches":[]})",
       R"({"version":1,)" + done + R"(,"patches":[]})",
       {}},
      {"lineages null",
       R"({"version":1,)" + done + R"(,"fixtureLineages":null})",
       base + "}",
       {"fixtureLineages"}},
      {"project",
       R"({"show":{"fixtures":[]},"x":1})",
       R"({"show":{"fixtures":[],"version":1,)" + done + R"(,"fixtureLineages":{}},"x":1})",
       {"version", "nextRecordedTimelineCreationNumber", "nextSavedSequenceCreationNumber",
        "fixtureLineages"}},
      {"project without a show object",
       R"({"id":"a","name":"b","show":null})",
       R"({"id":"a","name":"b","show":null})",
       {}},
      {"unknown shape", R"({})", R"({})", {}},
      {"unknown shape with members", R"({"cueStack":1})", R"({"cueStack":1})", {}},
  };
  // Only EXPECT checks are used inside the loop, so one failing row does not hide the results of
  // the rows after it.
  for (const Case& c : cases) {
    json::JsonValue doc = testing::parse(c.before);
    // The migration works on the parsed document itself, so doc holds the result once this call
    // returns.
    const Changes changes = show_migrate_legacy(doc.as_object());
    // The expected text is parsed and written again too, so both sides go through the same writer
    // and only content and member order can differ.
    EXPECT_EQ(json::json_to_string(doc, false),
              json::json_to_string(testing::parse(c.after), false))
        << c.what;
    // An empty list is as much an expectation as a filled one: it shows that an unchanged document
    // is not reported as changed.
    EXPECT_EQ(changes, c.changes) << c.what;
  }
}

}  // namespace
}  // namespace vntcore::show
