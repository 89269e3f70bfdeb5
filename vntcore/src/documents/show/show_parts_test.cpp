/*
 * Tests the two ways an opened show is cut apart: into a control and a design part, and into
 * packed chunks of its large sections plus the rest. Small documents with hand-written expected
 * bytes fix the rules for which member goes where and when a new chunk starts. A large generated
 * document then checks that the sequential, forced parallel and automatic modes give identical
 * bytes, and that joining the chunks restores the sections. The helpers split and sections record
 * a failed opening as a test failure and return an empty result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.hpp"
#include "show/show.hpp"
#include "show/testing/show_testing.hpp"

namespace vntcore::show {
namespace {

using testing::canonical;
using testing::text;
using testing::view;

// ASSERT macros can't be used in a function that returns a value, so a failure is recorded with
// EXPECT and an empty ShowParts lets the caller run on.
ShowParts split(const std::string& doc) {
  auto r = show_split_document(view(doc));
  EXPECT_TRUE(r.ok()) << doc;
  return r.ok() ? std::move(r).value() : ShowParts{};
}

TEST(ShowParts, BothPartsCarryTheWriterMark) {
  const ShowParts p = split(
      R"({"fixtures":[{"b":1,"a":2}],"corvalisDesign":{"z":1,"y":2},"corvalisDesignSequences":[1],)"
      R"("corvalisCurrentDesignShotID":"s","corvalisCurrentDesignSequenceID":null,"corvalisWriterSchema":3,)"
      R"("corvalisWriterFields":["iris"],"corvalisPublishedBy":{"device":"d"}})");
  // The null corvalisCurrentDesignSequenceID is missing here as well: design members are taken out
  // of control before their value is looked at, and a null is then dropped.
  EXPECT_EQ(text(p.control),
            R"({"corvalisPublishedBy":{"device":"d"},"corvalisWriterFields":["iris"],)"
            R"("corvalisWriterSchema":3,"fixtures":[{"a":2,"b":1}]})");
  // The writer schema and fields are copied, not moved, so they show up in both parts, while
  // corvalisPublishedBy stays in control alone. Members come out sorted by name at all levels.
  EXPECT_EQ(text(p.design), R"({"corvalisCurrentDesignShotID":"s","corvalisDesign":{"y":2,"z":1},)"
                            R"("corvalisDesignSequences":[1],"corvalisWriterFields":["iris"],)"
                            R"("corvalisWriterSchema":3})");
}

TEST(ShowParts, NullMarksAndMissingDesign) {
  // A null schema goes to the design part too; null fields stay in control only.
  ShowParts p =
      split(R"({"corvalisDesign":[],"corvalisWriterSchema":null,"corvalisWriterFields":null})");
  EXPECT_EQ(text(p.control), R"({"corvalisWriterFields":null,"corvalisWriterSchema":null})");
  // An empty array still counts as a design; only a null or missing corvalisDesign prevents the
  // part.
  EXPECT_EQ(text(p.design), R"({"corvalisDesign":[],"corvalisWriterSchema":null})");

  // Without a design the other design members belong to neither part.
  p = split(R"({"corvalisDesignSequences":[1],"corvalisWriterSchema":3,"a":1})");
  EXPECT_EQ(text(p.control), R"({"a":1,"corvalisWriterSchema":3})");
  EXPECT_FALSE(p.design.has_value());
  p = split(R"({"corvalisDesign":null,"corvalisCurrentDesignShotID":"s"})");
  // The shot id is taken from control even though no design part is made to receive it, which
  // leaves an empty object.
  EXPECT_EQ(text(p.control), "{}");
  EXPECT_FALSE(p.design.has_value());

  // A design without a mark carries none; the design of a project is read at its root.
  p = split(R"({"id":"p","name":"n","show":{"corvalisDesign":1},"corvalisDesign":{}})");
  EXPECT_EQ(text(p.design), R"({"corvalisDesign":{}})");
  // The corvalisDesign inside the project's show is not looked at and remains in control.
  EXPECT_EQ(text(p.control), R"({"id":"p","name":"n","show":{"corvalisDesign":1}})");
}

TEST(ShowParts, OpeningFailuresAreErrors) {
  // Members are already in sorted order here, so the design part can be compared with the input
  // text itself.
  const std::string marked = R"({"corvalisDesign":1,"corvalisWriterSchema":4})";
  const Bytes file = show_container_encode(view(marked), 3);
  auto ok = show_split_document(file);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(text(ok.value().design), marked);
  EXPECT_EQ(text(ok.value().control), R"({"corvalisWriterSchema":4})");

  // The error from opening must come back from show_split_document unchanged. The last input nests
  // 513 arrays inside the root object, 514 levels in all.
  struct Case {
    std::string input;
    VntCoreError error;
  } const cases[] = {
      {"not json", VntCoreError::ShowJson},
      {"[]", VntCoreError::ShowNotObject},
      {"VNTPROJ3 1 2 " + std::string(64, '0') + "\n{}", VntCoreError::ShowContainer},
      {"VNTPROJ9\n{}", VntCoreError::ShowContainerVersion},
      {"{\"a\":" + std::string(513, '[') + std::string(513, ']') + "}", VntCoreError::ShowDepth},
  };
  for (const Case& c : cases) {
    auto r = show_split_document(view(c.input));
    // Reading the error needs a failed result, hence ASSERT. The message shows only the first 20
    // characters because the deeply nested input is over a thousand long.
    ASSERT_FALSE(r.ok()) << c.input.substr(0, 20);
    EXPECT_EQ(r.error(), c.error) << c.input.substr(0, 20);
  }
}

// Sequential unless a test asks otherwise; passing an empty optional selects the automatic mode.
ShowSections sections(const std::string& doc, std::uint32_t chunk_bytes,
                      std::optional<bool> parallel = false) {
  auto r = show_sections_of(view(doc), chunk_bytes, parallel);
  EXPECT_TRUE(r.has_value()) << doc;
  return r ? std::move(*r) : ShowSections{};
}

std::vector<std::string> chunk_texts(const ShowSection& s) {
  std::vector<std::string> out;
  for (const Bytes& c : s.chunks) out.push_back(text(c));
  return out;
}

using Texts = std::vector<std::string>;

// The size is compared before an element is added, and counts the opening bracket but not the
// closing one. In the object row with size 9, the open chunk holds 18 bytes after "z", so "a"
// starts a new one; that holds 6 bytes, so the last member joins it.
TEST(ShowSections, PackingWhileTheOpenChunkIsShorterThanTheChunkSize) {
  struct Case {
    std::string section;
    std::uint32_t chunk_bytes;
    Texts chunks;
  } const cases[] = {
      // Texts of 10 bytes: "[" and one text is 11, still below 12, so a second joins.
      {R"(["aaaaaaaa","bbbbbbbb","cccccccc"])",
       12,
       {R"(["aaaaaaaa","bbbbbbbb"])", R"(["cccccccc"])"}},
      {R"(["aaaaaaaa","bbbbbbbb","cccccccc"])",
       11,
       {R"(["aaaaaaaa"])", R"(["bbbbbbbb"])", R"(["cccccccc"])"}},
      // 0 counts as 1: every element in its own chunk.
      {"[1,2,3]", 0, {"[1]", "[2]", "[3]"}},
      // A long text joins a chunk still short enough, and the next one opens a new chunk.
      {R"([1,"a long element text",2,3])", 4, {R"([1,"a long element text"])", "[2,3]"}},
      {R"(["a long element text",2])", 4, {R"(["a long element text"])", "[2]"}},
      {"[1,2,3]", 1000, {"[1,2,3]"}},
      // Values are written sorted; object sections keep their member order.
      {R"([{"b":1,"a":[{"d":0,"c":0}]}])", 0, {R"([{"a":[{"c":0,"d":0}],"b":1}])"}},
      {R"({"z":{"y":1,"x":2},"a":1,"m\/":"\u00e9"})",
       9,
       {R"({"z":{"x":2,"y":1}})", R"({"a":1,"m\/":"é"})"}},
      // Empty sections have no chunks.
      {"[]", 5, {}},
      {"{}", 5, {}},
  };
  for (const Case& c : cases) {
    // The extra member proves that what is not a section stays behind, while "levels" must vanish
    // from the rest even when it is empty.
    const ShowSections s = sections(R"({"other":1,"levels":)" + c.section + "}", c.chunk_bytes);
    EXPECT_EQ(text(s.rest), R"({"other":1})") << c.section;
    // An empty section is still listed, with its key and no chunks, so the count is 1 in the rows
    // with [] and {} too.
    ASSERT_EQ(s.sections.size(), 1u) << c.section;
    EXPECT_EQ(s.sections[0].key, "levels");
    EXPECT_EQ(chunk_texts(s.sections[0]), c.chunks) << c.section << " / " << c.chunk_bytes;
  }
}

// The input lists the sections in another order than the expected keys: the result follows the
// section table, not the document. Names that merely begin like a section, such as "fixturesX",
// stay in the rest.
TEST(ShowSections, OnlyArraysAndObjectsAreGivenApartInTableOrder) {
  const ShowSections s = sections(
      R"({"channelAttrs":{"c":1},"exactRoles":[],"sceneRawChannels":null,"scenes":"x","levels":4,)"
      R"("patches":[true],"fixtures":[1],"other":[5],"fixturesX":[],"fixtures2":{}})",
      100);
  EXPECT_EQ(
      text(s.rest),
      canonical(
          R"({"fixtures2":{},"fixturesX":[],"levels":4,"other":[5],"sceneRawChannels":null,"scenes":"x"})"));
  std::vector<std::string> keys;
  for (const ShowSection& sec : s.sections) keys.push_back(sec.key);
  // "exactRoles" appears although its array is empty, whereas the null, text and number values are
  // left in the rest.
  EXPECT_EQ(keys, (Texts{"fixtures", "patches", "exactRoles", "channelAttrs"}));
  EXPECT_EQ(chunk_texts(s.sections[3]), Texts{R"({"c":1})"});
}

TEST(ShowSections, ProjectSectionsComeFromInsideTheShow) {
  const ShowSections s = sections(
      R"({"id":"p","name":"n","fixtures":[9],"show":{"fixtures":[1,2],"levels":{"a":1},"version":1},"z":{"b":1,"a":2}})",
      0);
  // In a project the root's own "fixtures" is not a section and stays; the sections are taken only
  // from inside show, which keeps its version.
  EXPECT_EQ(text(s.rest),
            R"({"fixtures":[9],"id":"p","name":"n","show":{"version":1},"z":{"a":2,"b":1}})");
  ASSERT_EQ(s.sections.size(), 2u);
  EXPECT_EQ(chunk_texts(s.sections[0]), (Texts{"[1]", "[2]"}));
  EXPECT_EQ(chunk_texts(s.sections[1]), Texts{R"({"a":1})"});

  // A project whose show is not an object, and input that does not open, give nothing.
  for (const std::string doc : {R"({"id":"p","name":"n","show":[{"fixtures":[1]}]})",
                                R"({"id":"p","name":"n"})", "{", "[1]", "VNTPROJ3 0 0 x\n"})
    EXPECT_FALSE(show_sections_of(view(doc), 8, std::nullopt).has_value()) << doc;

  // A container opens to its content.
  const std::string doc = R"({"scenes":[1,2]})";
  // With a chunk size of 3 the open chunk "[1" has 2 bytes, so the second element still joins and
  // a single chunk results.
  const ShowSections c = sections(text(show_container_encode(view(doc), 4)), 3);
  EXPECT_EQ(text(c.rest), "{}");
  EXPECT_EQ(chunk_texts(c.sections.at(0)), (Texts{"[1,2]"}));
}

// Large enough that the automatic path reads and writes on the pool.
std::string large_show() {
  // The fixed seed is meant to give the same document on each run, so a failure can be repeated.
  testing::Gen g(77);
  json::JsonObject root;
  for (std::string_view key : {"fixtures", "patches", "levels", "scenes", "sceneRawChannels",
                               "exactRoles", "channelAttrs", "other"}) {
    // A section becomes an array or an object by chance, so both forms of packing and rebuilding
    // can be exercised at size.
    if (g.chance(50)) {
      json::JsonArray items;
      for (int i = 0; i < 3000; ++i) items.push_back(testing::any_value(g, 4));
      root.push_back({std::string(key), json::JsonValue(std::move(items))});
    } else {
      json::JsonObject members;
      for (int i = 0; i < 3000; ++i)
        members.push_back({"m" + std::to_string(g.next()), testing::any_value(g, 4)});
      root.push_back({std::string(key), json::JsonValue(std::move(members))});
    }
  }
  return json::json_to_string(json::JsonValue(std::move(root)), false);
}

TEST(ShowSections, PoolAndSequentialGiveTheSameBytesAndTheChunksRebuildEachSection) {
  const std::string doc = large_show();
  // Stops the test if the generated text falls short of this size, since a small document would
  // make the comparison with the automatic mode say less.
  ASSERT_GE(doc.size(), 393216u);
  const json::JsonValue original = testing::parse(doc);
  // Size 0 acts as 1 and gives each element its own chunk; the larger sizes put several small
  // elements together.
  for (std::uint32_t chunk_bytes : {0u, 700u, 65536u}) {
    const ShowSections seq = sections(doc, chunk_bytes, false);
    // Forced parallel and automatic mode are both held against the sequential result. The
    // automatic mode also builds the element texts on the pool, whatever the document size.
    for (const std::optional<bool> mode : {std::optional<bool>(true), std::optional<bool>()}) {
      const ShowSections other = sections(doc, chunk_bytes, mode);
      EXPECT_EQ(other.rest, seq.rest);
      ASSERT_EQ(other.sections.size(), seq.sections.size());
      for (std::size_t i = 0; i < seq.sections.size(); ++i) {
        EXPECT_EQ(other.sections[i].key, seq.sections[i].key);
        EXPECT_EQ(other.sections[i].chunks, seq.sections[i].chunks);
      }
    }
    EXPECT_EQ(text(seq.rest),
              canonical(R"({"other":)" +
                        json::json_to_string(*json::json_object_get(original.as_object(), "other"),
                                             false) +
                        "}"));
    // The document holds the seven section names and "other", and all seven are arrays or objects,
    // so none may be missing.
    ASSERT_EQ(seq.sections.size(), 7u);
    for (const ShowSection& s : seq.sections) {
      const json::JsonValue& whole = *json::json_object_get(original.as_object(), s.key);
      json::JsonArray items;
      json::JsonObject members;
      for (const Bytes& chunk : s.chunks) {
        // A chunk must parse on its own as a complete array or object of the same kind as its
        // section; that is what lets chunks be decoded independently.
        json::JsonValue v = testing::parse(text(chunk));
        ASSERT_EQ(v.is_array(), whole.is_array());
        if (v.is_array()) {
          for (json::JsonValue& e : v.as_array()) items.push_back(std::move(e));
        } else {
          for (json::JsonMember& m : v.as_object()) members.push_back(std::move(m));
        }
        // Only the last element may take a chunk to the chunk size or beyond.
        if (chunk_bytes > 1 && &chunk != &s.chunks.back()) {
          // A chunk is left behind only when its size without the closing bracket has reached the
          // limit, so any chunk but the last is at least that long.
          EXPECT_GE(chunk.size(), chunk_bytes);
        }
      }
      const json::JsonValue rebuilt = whole.is_array() ? json::JsonValue(std::move(items))
                                                       : json::JsonValue(std::move(members));
      // Elements are gathered in chunk order, so a lost, repeated or misplaced array element would
      // show up here. Both sides are written sorted because the chunks already hold sorted values
      // while the original does not.
      EXPECT_EQ(json::json_to_string(rebuilt, true), json::json_to_string(whole, true)) << s.key;
      if (whole.is_object()) {
        EXPECT_EQ(rebuilt.as_object().size(), whole.as_object().size());
      }
    }
  }
}

}  // namespace
}  // namespace vntcore::show
