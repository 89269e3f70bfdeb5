#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "show/show.hpp"
#include "show/testing/show_testing.hpp"
#include "test_random.hpp"

namespace vntcore::show {
namespace {

using testing::canonical;
using testing::text;
using testing::view;

Result<Bytes> write(std::string_view doc, std::string_view preserved,
                    std::optional<bool> parallel = std::nullopt) {
  return show_write_document(view(doc), view(preserved), parallel);
}

std::string written(std::string_view doc, std::string_view preserved) {
  auto r = write(doc, preserved);
  EXPECT_TRUE(r.ok()) << doc;
  return r.ok() ? text(r.value()) : std::string();
}

TEST(ShowWrite, Refusals) {
  const std::string deep = "{\"a\":" + std::string(513, '[') + std::string(513, ']') + "}";
  const std::string deep_ok = "{\"a\":" + std::string(512, '[') + std::string(512, ']') + "}";
  struct Case {
    std::string doc, preserved;
    VntCoreError error;
  } const cases[] = {
      {"{", "", VntCoreError::ShowJson},
      {"", "", VntCoreError::ShowJson},
      {"{\"a\":\"\xff\"}", "", VntCoreError::ShowJson},
      {deep, "", VntCoreError::ShowDepth},
      {"[]", "", VntCoreError::ShowNotObject},
      {"\"x\"", "", VntCoreError::ShowNotObject},
      {"{}", "[]", VntCoreError::ShowJson},
      {"{}", "{", VntCoreError::ShowJson},
      {"{}", " ", VntCoreError::ShowJson},
      {"{}", deep, VntCoreError::ShowJson},
  };
  for (const Case& c : cases) {
    auto r = write(c.doc, c.preserved);
    ASSERT_FALSE(r.ok()) << c.doc << " / " << c.preserved;
    EXPECT_EQ(r.error(), c.error) << c.doc << " / " << c.preserved;
  }
  EXPECT_TRUE(write(deep_ok, "").ok());
}

TEST(ShowWrite, PutsPreservedMembersBack) {
  // Empty preserved bytes only re-sort.
  EXPECT_EQ(written(R"({"b":1,"a":{"d":2,"c":3}})", ""), R"({"a":{"c":3,"d":2},"b":1})");
  // The document's own members win over preserved ones.
  EXPECT_EQ(written(R"({"version":2,"x":"mine"})", R"({"root":{"x":"old","y":[1]}})"),
            R"({"version":2,"x":"mine","y":[1]})");
  // Members of other names, and expected members of another kind, are ignored.
  EXPECT_EQ(written(R"({"version":2})", R"({"root":[1],"other":{"z":1},"lossy":5})"),
            R"({"version":2})");
  // A show at the root does not take the preserved show members.
  EXPECT_EQ(written(R"({"version":2})", R"({"show":{"z":1}})"), R"({"version":2})");
  // A project takes them into its show.
  EXPECT_EQ(written(R"({"show":{"version":2}})", R"({"root":{"r":1},"show":{"z":1}})"),
            R"({"r":1,"show":{"version":2,"z":1}})");
  // A project whose document has no show object gets only its root members.
  EXPECT_EQ(written(R"({"id":"a","name":"b"})",
                    R"({"root":{"r":1},"show":{"z":1},"lossy":{"fixtureLinkGroupsValue":"v"}})"),
            R"({"id":"a","name":"b","r":1})");
}

TEST(ShowWrite, SetAsideRootMembersCountForTheShapeAndTheLinkGroups) {
  struct Case {
    std::string_view doc;
    std::string_view preserved;
    std::string_view want;
  } const cases[] = {
      // A show object coming back makes a project, which takes the show members.
      {R"({"x":1})", R"({"root":{"show":{"a":1}},"show":{"z":2}})",
       R"({"show":{"a":1,"z":2},"x":1})"},
      // Link groups go back into a list that came back itself.
      {R"({"version":2})",
       R"({"root":{"fixtureLinkGroups":[{"k":1}]},"lossy":{"fixtureLinkGroups":[[0,{"g":0}]]}})",
       R"({"fixtureLinkGroups":[{"g":0},{"k":1}],"version":2})"},
      {R"({"a":1})", R"({"root":{"b":2,"version":3}})", R"({"a":1,"b":2,"version":3})"},
      // Other members come back beside the document's own, in canonical order.
      {R"({"version":2,"fixtureLinkGroups":[{"k":1}]})",
       R"({"root":{"zz":[2,1],"aa":{"d":1,"c":2},"version":1},"lossy":{"fixtureLinkGroups":[[1,{"g":0}]]}})",
       R"({"aa":{"c":2,"d":1},"fixtureLinkGroups":[{"k":1},{"g":0}],"version":2,"zz":[2,1]})"},
      {"{}", R"({"root":{"b":1,"a":2}})", R"({"a":2,"b":1})"},
  };
  for (const Case& c : cases) {
    for (const std::optional<bool> mode :
         {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
      auto r = write(c.doc, c.preserved, mode);
      ASSERT_TRUE(r.ok()) << c.doc;
      EXPECT_EQ(text(r.value()), c.want) << c.doc << " " << c.preserved;
    }
  }
}

TEST(ShowWrite, LinkGroupsGoBackToTheirPlaces) {
  const std::string doc = R"({"version":2,"fixtureLinkGroups":["a","b","c"]})";
  struct Case {
    const char* what;
    std::string lossy;
    std::string groups;
  } const cases[] = {
      {"middle", R"([[1,"x"]])", R"(["a","x","b","c"])"},
      {"in order", R"([[0,"x"],[2,"y"]])", R"(["x","a","y","b","c"])"},
      {"past the end", R"([[7,"x"]])", R"(["a","b","c","x"])"},
      {"negative", R"([[-3,"x"]])", R"(["x","a","b","c"])"},
      {"double index", R"([[1.0,"x"]])", R"(["a","b","c"])"},
      {"unsigned index", R"([[18446744073709551615,"x"]])", R"(["a","b","c"])"},
      {"three elements", R"([[1,"x","y"]])", R"(["a","b","c"])"},
      {"not a pair", R"([5,[1]])", R"(["a","b","c"])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(doc, R"({"lossy":{"fixtureLinkGroups":)" + c.lossy + "}}"),
              R"({"fixtureLinkGroups":)" + c.groups + R"(,"version":2})")
        << c.what;
  }
  // A document without the member, or with one of another kind, gets a new list.
  EXPECT_EQ(written(R"({"version":2})", R"({"lossy":{"fixtureLinkGroups":[[3,"x"]]}})"),
            R"({"fixtureLinkGroups":["x"],"version":2})");
  EXPECT_EQ(written(R"({"version":2,"fixtureLinkGroups":"s"})",
                    R"({"lossy":{"fixtureLinkGroups":[[0,"x"]]}})"),
            R"({"fixtureLinkGroups":["x"],"version":2})");
  // A whole value set aside comes back unless the application wrote its own.
  EXPECT_EQ(written(R"({"version":2})", R"({"lossy":{"fixtureLinkGroupsValue":{"s":1}}})"),
            R"({"fixtureLinkGroups":{"s":1},"version":2})");
  EXPECT_EQ(written(R"({"version":2,"fixtureLinkGroups":[]})",
                    R"({"lossy":{"fixtureLinkGroupsValue":"s"}})"),
            R"({"fixtureLinkGroups":[],"version":2})");
}

// The groups go back in one merge; it must give the places that inserting
// them one after the other gives, in whatever order the indexes come (the
// reader writes them ascending; the host may send anything).
TEST(ShowWrite, LinkGroupsMergeGivesThePlacesOfInsertionsInTurn) {
  test_random::XorShift32 rng(0x6b43a9b5u);
  auto below = [&rng](std::uint32_t n) { return rng.below(n); };
  for (int round = 0; round < 300; ++round) {
    const std::size_t kept = below(6);
    const std::size_t added = below(9);
    const bool ascending = round % 3 == 0;
    std::vector<std::string> expected;
    std::string doc = R"({"fixtureLinkGroups":[)";
    for (std::size_t i = 0; i < kept; ++i) {
      expected.push_back("\"k" + std::to_string(i) + "\"");
      doc += (i ? "," : "") + expected.back();
    }
    doc += "]}";
    std::string pairs;
    std::int64_t last = -1;
    for (std::size_t k = 0; k < added; ++k) {
      const std::int64_t index =
          ascending ? (last += 1 + below(3)) : static_cast<std::int64_t>(below(14)) - 3;
      const std::string group = "\"g" + std::to_string(k) + "\"";
      pairs += (k ? ",[" : "[") + std::to_string(index) + "," + group + "]";
      // The reference: one insertion at a time.
      const std::size_t at =
          index <= 0 ? 0 : std::min(static_cast<std::size_t>(index), expected.size());
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), group);
    }
    std::string list;
    for (std::size_t i = 0; i < expected.size(); ++i) list += (i ? "," : "") + expected[i];
    ASSERT_EQ(written(doc, R"({"lossy":{"fixtureLinkGroups":[)" + pairs + "]}}"),
              R"({"fixtureLinkGroups":[)" + list + "]}")
        << pairs;
  }
}

// Reads a generated document and writes it back with its preserved value:
// every member comes back, in sorted form, the link groups set aside at their
// places. A project loses exactly its writer keys.
TEST(ShowWrite, ReadThenWriteRestoresEverything) {
  testing::Gen g(2024);
  for (int round = 0; round < 200; ++round) {
    const bool project = round % 2 == 1;
    json::JsonObject doc = testing::document(g, project);
    const std::string input =
        json::json_to_string(json::JsonValue(json::json_object_clone(doc)), false);
    const ShowReadResult r = show_read_document(view(input), std::nullopt);
    ASSERT_TRUE(r.document_json.has_value());
    auto back = show_write_document(*r.document_json, r.preserved, std::nullopt);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(text(back.value()), json::json_to_string(json::JsonValue(std::move(doc)), true))
        << input;
  }

  // A project's writer keys are dropped, at the root and in its show.
  const std::string project =
      R"({"id":"p","name":"n","corvalisWriterSchema":3,"u":1,"show":{"version":2,"corvalisPublishedBy":"m","v":2}})";
  const ShowReadResult r = show_read_document(view(project), std::nullopt);
  auto back = show_write_document(*r.document_json, r.preserved, std::nullopt);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(text(back.value()),
            canonical(R"({"id":"p","name":"n","u":1,"show":{"version":2,"v":2}})"));
}

TEST(ShowWrite, SequentialAndParallelWritesGiveTheSameBytes) {
  testing::Gen g(99);
  const std::string doc =
      json::json_to_string(json::JsonValue(testing::document(g, false, 450000)), false);
  ASSERT_GT(doc.size(), 400000u);
  const ShowReadResult r = show_read_document(view(doc), false);
  ASSERT_TRUE(r.document_json.has_value());
  auto seq = show_write_document(*r.document_json, r.preserved, false);
  auto par = show_write_document(*r.document_json, r.preserved, true);
  auto autom = show_write_document(*r.document_json, r.preserved, std::nullopt);
  ASSERT_TRUE(seq.ok() && par.ok() && autom.ok());
  EXPECT_EQ(seq.value(), par.value());
  EXPECT_EQ(seq.value(), autom.value());
  EXPECT_EQ(text(seq.value()), canonical(doc));
}

}  // namespace
}  // namespace vntcore::show
