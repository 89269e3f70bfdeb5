/*
 * Runs the incoming merge on small document pairs and checks the merged bytes, the reported paths,
 * the writer age and the learned vocabulary. Most behaviour sits in one table of cases, which a
 * single loop feeds through the `merge` helper. Separate checks cover containers, the built-in
 * dictionary templates, matching of template texts, wide objects and the bound on reports. The
 * template sweep builds its own documents from each template, so it follows the built-in list
 * without being edited.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "show/show.hpp"
#include "show/testing/show_testing.hpp"
#include "json_testing.hpp"

namespace vntcore::show {
namespace {

using testing::canonical;
using testing::text;
using testing::view;
using Texts = std::vector<std::string>;

// Asks for output identical to the incoming bytes, so even the spaces of { "b":1 } must survive.
constexpr const char* kVerbatim = "<verbatim>";
// Stands for an absent local copy, which differs from a local copy that is present but does not
// parse, such as "[".
constexpr const char* kNoLocal = "<none>";

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The defaults describe the most common row: no writer schema argument, no known vocabulary and no
// host templates. An incoming document without a mark is then from an older writer.
ShowMergeResult merge(std::string_view incoming, std::string_view local,
                      std::optional<std::uint32_t> schema = {}, const Texts& vocabulary = {},
                      const Texts& templates = {}) {
  std::optional<Bytes> loc;
  // The comparison is by content, since `local` is a string_view; on a match the optional stays
  // empty.
  if (local != kNoLocal) loc = bytes(local);
  return show_merge_incoming(view(incoming), loc, schema, vocabulary, templates);
}

// Searches from front to back and does not rely on the list being sorted.
bool has(const Texts& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Rows are filled by position, so moving or inserting a field shifts the values of the whole
// table. The two last fields have defaults and can be left off.
struct Case {
  const char* what;
  const char* incoming;
  const char* local;
  // The argument beside the document's own mark; {} passes none. The higher of the two decides, so
  // 3 lifts a document marked 2 to current but cannot lower one marked 6.
  std::optional<std::uint32_t> schema;
  // Given as the known vocabulary, and each entry must also be found in the result. Duplicates and
  // disorder are allowed here.
  Texts vocabulary;
  const char* merged;  // kVerbatim, or the expected document (compared canonically)
  // Compared as a whole list, so paths must stand in sorted order and not in document order:
  // ".l[1].t" comes before ".l[7].s" although item 7 is first.
  Texts restored;
  // Also an exact list. An id lost twice appears twice, and items paired by content show their
  // local position, as in ".l[#2]".
  Texts missing;
  // False for current and newer writers, and also when a side is absent or does not parse, because
  // the merge then stops before it sets the flag.
  bool older;
  // Goes with `missing`: true when an older writer lost at least one reported item, false
  // otherwise.
  bool keeps;
  // Entries that must be present, not the full list, so a row names only the learned entries it is
  // about.
  Texts vocabulary_has = {};
  // Dictionary templates from the host. With "/m" the local {"a":1} loses its entry against
  // {"b":1}; without it the same object is a record and "a" comes back.
  Texts templates = {};
};

// Writer age, verbatim output, restoring and missing items, one document pair
// per row. The writer is older unless the row marks it.
const Case kCases[] = {
    {"no local copy",
     R"({ "b":1 })",
     kNoLocal,
     {},
     {"x|b", "a|y", "x|b"},
     kVerbatim,
     {},
     {},
     false,
     false},
    {"incoming is not JSON", R"({"a":)", R"({"a":1})", {}, {}, kVerbatim, {}, {}, false, false},
    {"local copy is not JSON", R"({"a":1})", "[", {}, {}, kVerbatim, {}, {}, false, false},
    {"newer writer is untouched",
     R"({"corvalisWriterSchema":5})",
     R"({"notes":"n","opticalRole":"r"})",
     {},
     {},
     kVerbatim,
     {},
     {},
     false,
     false},
    {"mark 6 beats argument 3",
     R"({"corvalisWriterSchema":6})",
     R"({"opticalRole":"r"})",
     3,
     {},
     kVerbatim,
     {},
     {},
     false,
     false},
    {"unmarked without argument is older",
     R"({"a":1})",
     R"({"a":2})",
     {},
     {},
     kVerbatim,
     {},
     {},
     true,
     false,
     {"|a"}},
    {"a negative mark is older",
     R"({"corvalisWriterSchema":-1})",
     R"({"notes":"n"})",
     {},
     {},
     R"({"corvalisWriterSchema":-1,"notes":"n"})",
     {".notes"},
     {},
     true,
     false},
    {"mark 4 is current",
     R"({"corvalisWriterSchema":4})",
     R"({"notes":"n"})",
     {},
     {},
     kVerbatim,
     {},
     {},
     false,
     false},
    {"argument 3 makes it current",
     R"({"a":1})",
     R"({"notes":"n"})",
     3,
     {},
     kVerbatim,
     {},
     {},
     false,
     false},
    {"mark 2 with argument 3 is current",
     R"({"corvalisWriterSchema":2})",
     R"({"notes":"n","opticalRole":"r"})",
     3,
     {},
     R"({"corvalisWriterSchema":2,"opticalRole":"r"})",
     {".opticalRole"},
     {},
     false,
     false},
    {"older writer: an unknown member is restored",
     R"({"a":1,"b":[2]})",
     R"({"a":1,"notes":"text"})",
     {},
     {},
     R"({"a":1,"b":[2],"notes":"text"})",
     {".notes"},
     {},
     true,
     false,
     {"|a", "|b"}},
    {"a member in the vocabulary is not restored",
     R"({"a":1})",
     R"({"notes":"text"})",
     {},
     {"|notes"},
     kVerbatim,
     {},
     {},
     true,
     false,
     {"|a", "|notes"}},
    {"current writer: only its own fields come back",
     R"({"corvalisWriterSchema":3})",
     R"({"opticalRole":"spot","notes":"n"})",
     {},
     {},
     R"({"corvalisWriterSchema":3,"opticalRole":"spot"})",
     {".opticalRole"},
     {},
     false,
     false},
    {"current writer: a declared field is never restored",
     R"({"corvalisWriterSchema":4,"corvalisWriterFields":["opticalRole"]})",
     R"({"opticalRole":"spot"})",
     {},
     {},
     kVerbatim,
     {},
     {},
     false,
     false},
    {"empty values are never restored, an empty text is",
     R"({})",
     R"({"a":null,"b":[],"c":{},"d":"","e":0,"f":false})",
     {},
     {},
     R"({"d":"","e":0,"f":false})",
     {".d", ".e", ".f"},
     {},
     true,
     false},
    {"a member another record holds is known",
     R"({"list":[{"id":1,"a":1},{"id":2,"b":0}]})",
     R"({"list":[{"id":1,"a":1,"b":2}]})",
     {},
     {},
     kVerbatim,
     {},
     {},
     true,
     false,
     {"/list[]|a", "/list[]|b", "/list[]|id"}},
    {"lost items with ids: older writer keeps the local copy",
     R"({"fixtures":[{"id":"B"}]})",
     R"({"fixtures":[{"id":"A"},{"id":"B","secret":1}]})",
     {},
     {},
     R"({"fixtures":[{"id":"B","secret":1}]})",
     {".fixtures[B].secret"},
     {".fixtures[A]"},
     true,
     true},
    {"lost items with ids: a current writer reports none",
     R"({"fixtures":[{"id":"B"}]})",
     R"({"fixtures":[{"id":"A","opticalRole":"r"},{"id":"B"}]})",
     3,
     {},
     kVerbatim,
     {},
     {},
     false,
     false},
    {"repeated local id is reported per occurrence",
     R"({"l":[]})",
     R"({"l":[{"id":"Z"},{"id":"Z"}]})",
     {},
     {},
     kVerbatim,
     {},
     {".l[Z]", ".l[Z]"},
     true,
     true},
    {"uuid ids pair across case, paths in upper case",
     R"({"l":[{"id":"7a1d0c55-3e2b-4f60-9b8e-2d4c6a1f0e93"}]})",
     R"({"l":[{"id":"7A1D0C55-3E2B-4F60-9B8E-2D4C6A1F0E93","s":1}]})",
     {},
     {},
     R"({"l":[{"id":"7a1d0c55-3e2b-4f60-9b8e-2d4c6a1f0e93","s":1}]})",
     {".l[7A1D0C55-3E2B-4F60-9B8E-2D4C6A1F0E93].s"},
     {},
     true,
     false},
    {"a text shaped almost like a uuid stays as it is",
     R"({"l":[{"id":"7a1d0c55-3e2b-4f60-9b8e-2d4c6a1f0e9g"}]})",
     R"({"l":[{"id":"7a1d0c55-3e2b-4f60-9b8e-2d4c6a1f0e9g","s":1}]})",
     {},
     {},
     R"({"l":[{"id":"7a1d0c55-3e2b-4f60-9b8e-2d4c6a1f0e9g","s":1}]})",
     {".l[7a1d0c55-3e2b-4f60-9b8e-2d4c6a1f0e9g].s"},
     {},
     true,
     false},
    {"number 7, text 7 and true/1 are the same ids",
     R"({"l":[{"id":7},{"id":true}]})",
     R"({"l":[{"id":"7","s":1},{"id":"1","t":2}]})",
     {},
     {},
     R"({"l":[{"id":7,"s":1},{"id":true,"t":2}]})",
     {".l[1].t", ".l[7].s"},
     {},
     true,
     false},
    {"pairing by content restores into the unchanged item",
     R"({"list":[{"x":1},{"x":9}]})",
     R"({"list":[{"x":1,"secret":2}]})",
     {},
     {},
     R"({"list":[{"x":1,"secret":2},{"x":9}]})",
     {".list[#0].secret"},
     {},
     true,
     false},
    {"pairing by content: a changed item loses the local one",
     R"({"list":[{"x":9}]})",
     R"({"list":[{"x":1,"secret":2}]})",
     {},
     {},
     kVerbatim,
     {},
     {".list[#0]"},
     true,
     true},
    {"an item without id makes the list pair by content",
     R"({"l":[{"id":1,"x":1},{"x":2}]})",
     R"({"l":[{"id":1,"x":1,"s":3}]})",
     {},
     {},
     R"({"l":[{"id":1,"x":1,"s":3},{"x":2}]})",
     {".l[#0].s"},
     {},
     true,
     false},
    {"equal items pair in order, each local item once",
     R"({"l":[{"x":1},{"x":1}]})",
     R"({"l":[{"x":1,"s":"a"},{"x":1,"s":"b"},{"x":1,"s":"c"}]})",
     {},
     {},
     R"({"l":[{"x":1,"s":"a"},{"x":1,"s":"b"}]})",
     {".l[#0].s", ".l[#1].s"},
     {".l[#2]"},
     true,
     true},
    {"an item whose only unknown member is id is not missing",
     R"({"l":[{"x":1}]})",
     R"({"l":[{"id":5}]})",
     {},
     {},
     kVerbatim,
     {},
     {},
     true,
     false},
    {"lists of scalars are never merged",
     R"({"l":[1,2]})",
     R"({"l":[1,2,3],"m":["a"]})",
     {},
     {},
     R"({"l":[1,2],"m":["a"]})",
     {".m"},
     {},
     true,
     false},
    {"another kind on the incoming side wins",
     R"({"a":[1],"b":1,"c":{}})",
     R"({"a":{"x":1},"b":{"y":2},"c":[1]})",
     {},
     {},
     kVerbatim,
     {},
     {},
     true,
     false},
    {"a dictionary by its keys loses entries for good",
     R"({"m":{"Cue 1":{"a":1}},"n":{}})",
     R"({"m":{"Cue 1":{"a":1,"b":2},"Front":{"a":3}},"n":{"12":1,"":2}})",
     {},
     {},
     R"({"m":{"Cue 1":{"a":1,"b":2}},"n":{}})",
     {".m.Cue 1.b"},
     {},
     true,
     false,
     {"/m/*|a"}},
    {"a dictionary by a built-in template",
     R"({"patches":{"p":{"a":1}}})",
     R"({"patches":{"p":{"a":1,"b":2},"q":{"a":1}}})",
     {},
     {},
     R"({"patches":{"p":{"a":1,"b":2}}})",
     {".patches.p.b"},
     {},
     true,
     false,
     {"/patches/*|a"}},
    {"a dictionary by a template of the host",
     R"({"m":{"b":1}})",
     R"({"m":{"a":1}})",
     {},
     {},
     kVerbatim,
     {},
     {},
     true,
     false,
     {},
     {"/m"}},
    {"without that template the same object is a record",
     R"({"m":{"b":1}})",
     R"({"m":{"a":1}})",
     {},
     {},
     R"({"m":{"a":1,"b":1}})",
     {".m.a"},
     {},
     true,
     false},
    {"writer keys are never restored",
     R"({})",
     R"({"corvalisPublishedBy":{"device":"d"},"corvalisWriterFields":[1]})",
     {},
     {},
     kVerbatim,
     {},
     {},
     true,
     false},
    {"current writer: linkedFixtureID comes back in a grip",
     R"({"corvalisWriterSchema":3,"rig":{"grip":{}}})",
     R"({"rig":{"grip":{"linkedFixtureID":"F"}}})",
     {},
     {},
     R"({"corvalisWriterSchema":3,"rig":{"grip":{"linkedFixtureID":"F"}}})",
     {".rig.grip.linkedFixtureID"},
     {},
     false,
     false},
    {"a writer declaring rigging knows linkedFixtureID in a grip",
     R"({"corvalisWriterSchema":3,"corvalisWriterFields":["rigging"],"rig":{"grip":{}}})",
     R"({"rig":{"grip":{"linkedFixtureID":"F"}}})",
     {},
     {},
     kVerbatim,
     {},
     {},
     false,
     false},
};

TEST(ShowMerge, CasesOfTheIncomingMerge) {
  for (const Case& c : kCases) {
    // Puts the row's name into each failure message, as the checks below share the same source
    // lines for the whole table.
    SCOPED_TRACE(c.what);
    const ShowMergeResult r = merge(c.incoming, c.local, c.schema, c.vocabulary, c.templates);
    if (std::string_view(c.merged) == kVerbatim) {
      // Exact bytes: a rewrite that only changed spacing or member order would fail here.
      EXPECT_EQ(text(r.merged), c.incoming);
    } else {
      // A restored member forces the document to be written anew, so the expected text is brought
      // to canonical form before comparing.
      EXPECT_EQ(text(r.merged), canonical(c.merged));
    }
    EXPECT_EQ(r.restored_fields, c.restored);
    EXPECT_EQ(r.missing_items, c.missing);
    EXPECT_EQ(r.older_writer, c.older);
    EXPECT_EQ(r.keeps_local_copy, c.keeps);
    // Holds for untouched rows too, because the vocabulary is put in order before the first early
    // return. The first row checks this with {"x|b", "a|y", "x|b"}.
    EXPECT_TRUE(std::is_sorted(r.writer_vocabulary.begin(), r.writer_vocabulary.end()));
    EXPECT_TRUE(std::adjacent_find(r.writer_vocabulary.begin(), r.writer_vocabulary.end()) ==
                r.writer_vocabulary.end());
    // Nothing the caller already knew may be dropped, whatever the writer's age.
    for (const std::string& v : c.vocabulary) EXPECT_TRUE(has(r.writer_vocabulary, v)) << v;
    for (const std::string& v : c.vocabulary_has) EXPECT_TRUE(has(r.writer_vocabulary, v)) << v;
  }
}

TEST(ShowMerge, VocabularyLearnedPerWriterAge) {
  // Holds one ordinary member, one field of the writer's own and one linked fixture in a grip, so
  // the three results below differ by writer age. Expected lists follow byte order: '/' sorts
  // before 'z', and 'z' before '|'.
  const char* incoming = R"({"notes":1,"opticalRole":2,"rig":{"grip":{"linkedFixtureID":"F"}}})";
  // A local copy must open for anything to be learned. Its "x" is restored for the older writer
  // but must not turn up as "|x", since names are surveyed before the merge adds to the document.
  const char* local = R"({"x":1})";
  // Untouched: the given entries, sorted without duplicates, nothing learned.
  EXPECT_EQ(merge(incoming, kNoLocal, {}, {"z|a", "|b", "z|a"}).writer_vocabulary,
            (Texts{"z|a", "|b"}));
  // Older: every member name at every template.
  EXPECT_EQ(
      merge(incoming, local, {}, {"|zz"}).writer_vocabulary,
      (Texts{"/rig/grip|linkedFixtureID", "/rig|grip", "|notes", "|opticalRole", "|rig", "|zz"}));
  // Current: only the writer's own fields and linkedFixtureID in a grip.
  EXPECT_EQ(merge(incoming, local, 3, {"|zz"}).writer_vocabulary,
            (Texts{"/rig/grip|linkedFixtureID", "|opticalRole", "|zz"}));
}

TEST(ShowMerge, ContainerStaysAContainerUnlessSomethingIsRestored) {
  // The space and the order of "b" before "a" are deliberate: a rewrite would change both and so
  // become visible.
  const Bytes plain = bytes(R"({"b":1, "a":2})");
  const Bytes file = show_container_encode(plain, 9);
  // Holds nothing the incoming document lacks, so no member is restored.
  const std::optional<Bytes> same = bytes(R"({"a":2})");
  // The local copy may be a container as well; its "notes" is the one member to come back.
  const std::optional<Bytes> more = show_container_encode(bytes(R"({"a":2,"notes":"n"})"), 1);

  // Compares the container's bytes themselves, not the document inside, so encoding it again would
  // not pass unnoticed unless it gave the same bytes.
  EXPECT_EQ(show_merge_incoming(file, same, {}, {}, {}).merged, file);
  const ShowMergeResult r = show_merge_incoming(file, more, {}, {}, {});
  // After a restore the document is written again, with members in sorted order and without the
  // original space.
  EXPECT_EQ(text(r.merged), R"({"a":2,"b":1,"notes":"n"})");
  EXPECT_EQ(r.restored_fields, Texts{".notes"});
}

TEST(ShowMerge, BuiltInTemplates) {
  const Texts t = show_map_templates();
  // The exact count makes an added or removed template a deliberate change here. It is an ASSERT,
  // so the front and back checks below do not run on an empty list.
  ASSERT_EQ(t.size(), 140u);
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
  EXPECT_TRUE(std::adjacent_find(t.begin(), t.end()) == t.end());
  // With the sorted order checked above, the first and last entries pin both ends of the list.
  EXPECT_EQ(t.front(), "/advancedShow/palettes[]/cellFaderFX");
  EXPECT_EQ(t.back(), "/videoMapSources[]/pixelFixture/fixtureGrades");
  // Samples the harder shapes: dictionaries inside dictionaries, dictionaries below list items,
  // and one template that ends in "[]".
  for (const char* want :
       {"/patches", "/patches/*/roleOffsets", "/sceneRawChannels", "/sceneRawChannels/*",
        "/sceneRawChannels/*/*", "/scenes[]/effectSettings/recipes/*/advanced/palettes",
        "/corvalisFxLibrary[]/content/generator/*/storage/current/values[]/perParameterBounds/*",
        "/fxFaderPresets[]/recipe/advanced/stepPalettes[]"})
    EXPECT_TRUE(has(t, want)) << want;
}

// Builds the value found along a template: members for "/name", a one-item
// list (the item with id "i") for "[]", and the entry "0" for "/*", with
// `leaf` at the end; `path` gets the document path of the leaf.
json::JsonValue along(std::string_view tmpl, json::JsonValue leaf, std::string& path) {
  // The leaf goes in where the template ends, and the levels around it are built as the recursion
  // returns.
  if (tmpl.empty()) return leaf;
  if (tmpl.starts_with("[]")) {
    // The path grows on the way down, so its steps come out in document order.
    path += "[i]";
    json::JsonValue item = along(tmpl.substr(2), std::move(leaf), path);
    // The id makes both sides pair the item by id, which is why the path says "[i]" and not a
    // position such as "[#0]".
    json::json_object_insert(item.as_object(), "id", json::JsonValue("i"));
    return json::JsonValue(json::JsonArray{std::move(item)});
  }
  std::string_view rest = tmpl.substr(1);
  // A step ends at the next '/' or '[', whichever is nearer. In "scenes[]/effectSettings" those
  // are at 8 and 6, so the key is "scenes" and the rest starts with "[]". When neither is found,
  // both are npos and the key takes everything left.
  const std::size_t end = std::min(rest.find('/'), rest.find('['));
  std::string key(rest.substr(0, end));
  if (key == "*") key = "0";
  path += "." + key;
  json::JsonObject o;
  json::json_object_insert(
      o, key, along(end == std::string_view::npos ? "" : rest.substr(end), std::move(leaf), path));
  return json::JsonValue(std::move(o));
}

// At every built-in template the walk arrives with the object taken as a
// dictionary: an entry lost by the incoming side stays lost, while an entry
// both sides hold is merged member by member (through as many nested
// dictionary levels as the templates name).
TEST(ShowMerge, EveryBuiltInTemplateIsReachedAsADictionary) {
  using testing::parse;
  const Texts templates = show_map_templates();
  for (const std::string& tmpl : templates) {
    SCOPED_TRACE(tmpl);
    // The innermost record differs only in "y", which the incoming side does not know and must get
    // back. `tail` is the path to it below the template.
    std::string inner_inc = R"({"x":1})", inner_loc = R"({"x":1,"y":2})", tail = ".y";
    for (std::string t = tmpl;; t += "/*") {
      inner_inc = R"({"a":)" + inner_inc + "}";
      tail = ".a" + tail;
      if (!has(templates, t + "/*")) {
        // Only the deepest dictionary gets the local entry "b". Both "a" and "b" are valid field
        // names, so the template alone makes the object a dictionary; taken as a record, it would
        // get "b" back.
        inner_loc = R"({"b":{"z":1},"a":)" + inner_loc + "}";
        break;
      }
      inner_loc = R"({"a":)" + inner_loc + "}";
    }
    // Both documents follow the same template and so give the same path; the second one is
    // discarded.
    std::string path, unused;
    const std::string incoming = json::json_to_string(along(tmpl, parse(inner_inc), path), false);
    const std::string local = json::json_to_string(along(tmpl, parse(inner_loc), unused), false);
    const ShowMergeResult r = merge(incoming, local);
    // Expecting exactly one path proves two things at once: "y" was reached and restored, and "b"
    // was not.
    EXPECT_EQ(r.restored_fields, Texts{path + tail});
    EXPECT_TRUE(r.missing_items.empty());
  }
}

using json_testing::nested_records;

// Templates are shared texts: a vocabulary entry, a dictionary template and a
// record's own keys meet however their text was put together.
TEST(ShowMerge, TemplatesMatchByTheirWholeText) {
  // "/a/b|c" names the member c of records at /a/b: c is known, not restored.
  EXPECT_TRUE(merge(R"({"a":{"b":{}}})", R"({"a":{"b":{"c":1}}})", {}, {"/a/b|c"})
                  .restored_fields.empty());
  // Neither entry equals "/a/b|c": the first names "c" one level higher, the second belongs to a
  // longer template that merely begins alike. "c" therefore stays unknown and is restored.
  EXPECT_EQ(merge(R"({"a":{"b":{}}})", R"({"a":{"b":{"c":1}}})", {}, {"/a|c", "/a/bc|"})
                .restored_fields,
            Texts{".a.b.c"});
  // A host template that is a prefix of a deeper one stays its own text.
  EXPECT_TRUE(merge(R"({"m":{"n":{}}})", R"({"m":{"n":{"c":1}}})", {}, {}, {"/m/n"})
                  .restored_fields.empty());
  // "/m/nn" and "/m/" lie close to "/m/n" but are other texts, so the object at "/m/n" remains a
  // record.
  EXPECT_EQ(merge(R"({"m":{"n":{}}})", R"({"m":{"n":{"c":1}}})", {}, {}, {"/m/nn", "/m/"})
                .restored_fields,
            Texts{".m.n.c"});
  // Grips are found by the end of the template text.
  EXPECT_EQ(merge(R"({"corvalisWriterSchema":3,"x":{"grip":{}}})",
                  R"({"x":{"grip":{"linkedFixtureID":"F"}}})")
                .restored_fields,
            Texts{".x.grip.linkedFixtureID"});
}

// Large objects on both sides: members are matched through an index, with
// the same answer as small ones.
TEST(ShowMerge, WideObjectsMatchMembersByName) {
  // Schema 3 makes the writer current, so only the writer's own fields, here "opticalRole", may be
  // restored.
  std::string inc = R"({"corvalisWriterSchema":3)", loc = "{";
  for (int i = 0; i < 300; ++i) {
    inc += ",\"m" + std::to_string(i) + "\":{\"v\":1}";
    // The local members run backwards, from m299 down to m0, so pairing by position would join the
    // wrong ones. The value `i` shows which local member was used: m0 is written last and carries
    // 299.
    loc += (i ? "," : "") + std::string("\"m") + std::to_string(299 - i) + "\":{\"opticalRole\":" +
           std::to_string(i) + "}";
  }
  // One more restorable member at the root is appended after the 300 pairs, so the lookup is also
  // used for a name that is not there.
  loc += ",\"opticalRole\":\"r\"}";
  const ShowMergeResult r = merge(inc + "}", loc);
  // One field from each of the 300 nested records plus the one at the root.
  ASSERT_EQ(r.restored_fields.size(), 301u);
  // Paths are sorted as text, so those starting with ".m" come before ".opticalRole".
  EXPECT_EQ(r.restored_fields.front(), ".m0.opticalRole");
  EXPECT_EQ(r.restored_fields.back(), ".opticalRole");
  // Confirms that m0 received the value of the local m0, and not that of the member at the same
  // position, which would be 0.
  EXPECT_NE(text(r.merged).find(R"("m0":{"opticalRole":299,"v":1})"), std::string::npos);
}

// What a merge reports is bounded by a multiple of its input: a document of
// records hundreds of levels deep under long keys, whose older writer would
// learn every template at every level, gives the untouched result, as a
// document that does not open does. The same shape, less deep, merges.
TEST(ShowMerge, ReportsPastTheirBoundGiveTheUntouchedResult) {
  // Each learned entry spells its whole path, so their total grows with the square of the depth
  // while the document grows in step with it. With keys of equal length, 500 levels add up to
  // roughly 125000 key lengths of templates, against about 500 in each document.
  const std::string incoming = nested_records(500, 4000, R"("z":1)");
  const ShowMergeResult r = merge(incoming, nested_records(500, 4000, R"("z":1,"notes":"x")"), {}, {"|b"});
  EXPECT_EQ(text(r.merged), incoming);
  // The writer has no mark and would count as older, but the flag is set only after the reports
  // have fitted their bound.
  EXPECT_FALSE(r.older_writer);
  EXPECT_TRUE(r.restored_fields.empty());
  // Just the given entry: nothing learned before the bound was hit may leak into the result.
  EXPECT_EQ(r.writer_vocabulary, Texts{"|b"});

  // At 20 levels the same sum is about 210 key lengths against 20 per document, which stays within
  // the bound.
  const ShowMergeResult small = merge(nested_records(20, 100, R"("z":1)"),
                                      nested_records(20, 100, R"("z":1,"notes":"x")"), {}, {"|b"});
  EXPECT_TRUE(small.older_writer);
  // "notes" is the only member the incoming side lacks, so one path is reported however deep it
  // lies.
  EXPECT_EQ(small.restored_fields.size(), 1u);
  EXPECT_EQ(small.writer_vocabulary.size(), 22u);  // 21 levels of records and |b
}

}  // namespace
}  // namespace vntcore::show
