/*
 * Feeds JSON texts and containers to the show reader and compares the resulting document,
 * preserved text, losses and flags with exact expectations. Most cases go through the `read`
 * helper, which leaves the parallel choice to the reader unless a test sets it. The shape and
 * link-group checks are also called directly, on parsed values. Expected texts have sorted member
 * names, since the reader writes in canonical order; where that is awkward to type, `canonical`
 * prepares them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "show/show.hpp"
#include "show/testing/show_testing.hpp"

namespace vntcore::show {
namespace {

using testing::canonical;
using testing::text;
using testing::view;

ShowReadResult read(std::string_view s, std::optional<bool> parallel = std::nullopt) {
  return show_read_document(view(s), parallel);
}

// `depth` must be at least 2: nested(2) gives {"a":[]}, while 1 would leave the member without a
// value.
std::string nested(std::size_t depth) {
  // An object root holding arrays: depth containers in all.
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(ShowRead, UnreadableInputGivesTheReasonAndNoDocument) {
  // The header's second number is the content's length, 2 bytes for {}. The digest is wrong as
  // well, so this case also shows that the container version is judged first.
  const std::string v4 = "VNTPROJ4 1 2 " + std::string(64, 'a') + "\n{}";
  // Well-formed apart from the digest, so the failure can come from the digest comparison alone.
  const std::string bad_digest = "VNTPROJ3 1 2 " + std::string(64, 'a') + "\n{}";
  struct Case {
    std::string input;
    std::string_view reason;
    bool read_only;
  } const cases[] = {
      {"", "JSON illisible", false},
      {"{\"a\":}", "JSON illisible", false},
      {"{\"a\":\"\xff\"}", "JSON illisible", false},
      {"{} x", "JSON illisible", false},
      {"[1,2]", "la racine n'est pas un objet", false},
      {"42", "la racine n'est pas un objet", false},
      {nested(514), "plus de 513 conteneurs imbriqués", false},
      {v4, "conteneur .vntproject plus récent que VNTPROJ3", true},
      {bad_digest, "conteneur .vntproject abîmé (en-tête, taille ou SHA-256)", false},
      {"VNTPROJ", "conteneur .vntproject abîmé (en-tête, taille ou SHA-256)", false},
      // A wrong digest decides before the content's own faults.
      {"VNTPROJ3 1 6 " + std::string(64, 'a') + "\n{\"a\":}",
       "conteneur .vntproject abîmé (en-tête, taille ou SHA-256)", false},
      {text(show_container_encode(view("{\"a\":}"), 1)), "JSON illisible", false},
      {text(show_container_encode(view("[1]"), 1)), "la racine n'est pas un objet", false},
  };
  // The same on every path (a container's digest is computed beside the
  // reading on the pool).
  for (const std::optional<bool> mode :
       {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
    // Both explicit modes and the automatic one must agree, because the digest and the parse run
    // one after the other in one path and side by side in the other.
    for (const Case& c : cases) {
      // `c.input` includes bytes that are not valid UTF-8, which must be refused as unreadable
      // JSON.
      const ShowReadResult r = read(c.input, mode);
      EXPECT_FALSE(r.document_json.has_value()) << c.input;
      EXPECT_EQ(text(r.preserved), "{}");
      // An ASSERT, because the next lines index the first loss.
      ASSERT_EQ(r.partial_loss.size(), 1u);
      EXPECT_EQ(r.partial_loss[0].path, "");
      EXPECT_EQ(r.partial_loss[0].reason, c.reason) << c.input.substr(0, 40);
      EXPECT_EQ(r.read_only, c.read_only);
      // A failed open returns before the probe, so the schema keeps 0 and neither a migration nor
      // a revision is reported, even for an intact container whose content is bad.
      EXPECT_EQ(r.writer_schema, 0u);
      EXPECT_FALSE(r.migrated_from.has_value());
      EXPECT_FALSE(r.container_revision.has_value());
    }
  }
  // The reasons byte for byte (UTF-8).
  EXPECT_EQ(kReasonDepth, "plus de 513 conteneurs imbriqu\xC3\xA9s");
  EXPECT_EQ(kReasonContainer,
            "conteneur .vntproject ab\xC3\xAEm\xC3\xA9 (en-t\xC3\xAAte, taille ou SHA-256)");
  // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
  // and the c of "cent" would be one. The splits before e and c below have the same reason.
  EXPECT_EQ(kReasonContainerVersion,
            "conteneur .vntproject plus r\xC3\xA9"
            "cent que VNTPROJ3");
  EXPECT_EQ(kReasonPanic, "panique du c\xC5\x93ur");
  EXPECT_EQ(kReasonLinkList,
            "liste de liens illisible : gard\xC3\xA9"
            "e \xC3\xA0 part, r\xC3\xA9\xC3\xA9"
            "crite telle quelle");
  EXPECT_EQ(kReasonLinkGroup,
            "groupe de liens illisible par le mod\xC3\xA8le : gard\xC3\xA9 \xC3\xA0 part, "
            "r\xC3\xA9\xC3\xA9"
            "crit tel quel");
}

TEST(ShowRead, NestingOf513IsRead) {
  // The root object and 512 arrays make 513 containers, the deepest nesting accepted; the table
  // above shows 514 refused.
  const ShowReadResult r = read(nested(513));
  ASSERT_TRUE(r.document_json.has_value());
  EXPECT_TRUE(r.partial_loss.empty());
}

TEST(ShowRead, EmptyObjectIsReadAsItIs) {
  // An empty root has the Unknown shape and is read like a show. The migration finds nothing to
  // change in it, so migrated_from stays empty.
  const ShowReadResult r = read("{}");
  EXPECT_EQ(text(r.document_json), "{}");
  EXPECT_EQ(text(r.preserved), "{}");
  EXPECT_EQ(r.writer_schema, 0u);
  EXPECT_FALSE(r.migrated_from.has_value());
  EXPECT_FALSE(r.read_only);
}

// Fractions are cut before comparison, so 4.9 is still current and version 1.99 is still 1, while
// 5.9 and 2.5 make the document read-only. Strings count as 0 and `true` as 1.
TEST(ShowRead, WriterSchemaAndVersionDecideReadOnlyAndMigration) {
  struct Case {
    std::string doc;
    std::uint32_t schema;
    bool read_only;
    // Empty when the document is read-only or the migration changed nothing; otherwise the schema
    // before migration, which can be 0.
    std::optional<std::uint32_t> migrated_from;
  } const cases[] = {
      {R"({"corvalisWriterSchema":5,"fixtures":[]})", 5, true, std::nullopt},
      {R"({"corvalisWriterSchema":5.9,"fixtures":[]})", 5, true, std::nullopt},
      {R"({"corvalisWriterSchema":4,"fixtures":[]})", 4, false, 4},
      {R"({"corvalisWriterSchema":4.9,"fixtures":[]})", 4, false, 4},
      {R"({"corvalisWriterSchema":2,"version":2,"fixtures":[]})", 2, true, std::nullopt},
      {R"({"corvalisWriterSchema":true,"fixtures":[]})", 1, false, 1},
      {R"({"corvalisWriterSchema":"9","fixtures":[]})", 0, false, 0},
      {R"({"corvalisWriterSchema":-7,"fixtures":[]})", 0, false, 0},
      // Above the signed range an integer reads as negative: an older writer.
      {R"({"corvalisWriterSchema":18446744073709551615,"fixtures":[]})", 0, false, 0},
      // A decimal beyond both ranges saturates: a newer writer.
      {R"({"corvalisWriterSchema":-123456789012345678901234,"fixtures":[]})", 0, false, 0},
      {R"({"corvalisWriterSchema":4.0000000000000000001,"fixtures":[]})", 4, false, 4},
      {R"({"corvalisWriterSchema":123456789012345678901234,"fixtures":[]})", 4294967295u, true,
       std::nullopt},
      {R"({"fixtures":[]})", 0, false, 0},
      {R"({"version":2,"cueStack":[]})", 0, true, std::nullopt},
      {R"({"version":true,"cueStack":[]})", 0, false, 0},
      {R"({"version":"2","cueStack":[]})", 0, false, 0},
      {R"({"version":1.99,"cueStack":[]})", 0, false, 0},
      {R"({"version":2.5,"cueStack":[]})", 0, true, std::nullopt},
      // A migrated document that needs nothing is not reported.
      {R"({"version":1,"nextRecordedTimelineCreationNumber":1,"nextSavedSequenceCreationNumber":1,"fixtureLineages":{}})",
       0, false, std::nullopt},
      // The schema is looked for at the root of a project, the version inside its show.
      {R"({"corvalisWriterSchema":3,"show":{"version":2}})", 3, true, std::nullopt},
      {R"({"show":{"corvalisWriterSchema":9}})", 0, false, 0},
  };
  for (const Case& c : cases) {
    const ShowReadResult r = read(c.doc);
    // A read-only document must still be delivered; only a failed open leaves it out.
    ASSERT_TRUE(r.document_json.has_value()) << c.doc;
    EXPECT_EQ(r.writer_schema, c.schema) << c.doc;
    EXPECT_EQ(r.read_only, c.read_only) << c.doc;
    EXPECT_EQ(r.migrated_from, c.migrated_from) << c.doc;
  }
}

TEST(ShowRead, ReadOnlyDocumentKeepsOldDataUnmigrated) {
  // Version 2 blocks the migration, so the repeated "a" stays and cueStack, which is not a known
  // name, moves to the preserved text with its value intact.
  const ShowReadResult r = read(R"({"version":2,"cueStack":[1],"cellsGridOrder":["a","a"]})");
  EXPECT_EQ(text(r.document_json), R"({"cellsGridOrder":["a","a"],"version":2})");
  EXPECT_EQ(text(r.preserved), R"({"root":{"cueStack":[1]}})");
}

TEST(ShowRead, UnknownMembersMoveToPreservedUnchanged) {
  // The nested names come out sorted too, a before b, while the array [1.5,null] keeps its order.
  const ShowReadResult r =
      read(R"({"version":2,"zeta":{"b":1,"a":[1.5,null]},"levels":{},"alpha":"x"})");
  EXPECT_EQ(text(r.document_json), R"({"levels":{},"version":2})");
  EXPECT_EQ(text(r.preserved), R"({"root":{"alpha":"x","zeta":{"a":[1.5,null],"b":1}}})");
}

TEST(ShowRead, WriterKeysStayAtAShowRootAndLeaveAProject) {
  // Without a "show" object the root is itself the show, so the writer and design names are known
  // there and nothing is set aside.
  const ShowReadResult at_root = read(
      R"({"version":2,"corvalisWriterSchema":3,"corvalisDesign":{"d":1},"corvalisPublishedBy":"m"})");
  EXPECT_EQ(
      text(at_root.document_json),
      R"({"corvalisDesign":{"d":1},"corvalisPublishedBy":"m","corvalisWriterSchema":3,"version":2})");
  EXPECT_EQ(text(at_root.preserved), "{}");

  // In a project the writer keys vanish from both texts, at the root and inside the show.
  // corvalisDesign is not one of them, so it is preserved under "show" with the unknown member.
  const ShowReadResult project = read(
      R"({"id":"p","name":"n","corvalisWriterFields":["x"],"extra":1,)"
      R"("show":{"version":2,"corvalisDesign":{"d":1},"corvalisWriterSchema":3,"corvalisPublishedBy":"m","mine":true}})");
  EXPECT_EQ(text(project.document_json), R"({"id":"p","name":"n","show":{"version":2}})");
  EXPECT_EQ(text(project.preserved),
            R"({"root":{"extra":1},"show":{"corvalisDesign":{"d":1},"mine":true}})");
}

TEST(ShowRead, LinkGroupsTheModelCannotReadAreSetAside) {
  // The two readable groups use lower and upper case digits, and the second has no sources, so
  // both variations must pass.
  const std::string good1 = R"({"id":"0123abcd-0123-4567-89ab-0123456789ab","sourceIDs":["s"]})";
  const std::string good2 = R"({"id":"0123ABCD-0123-4567-89AB-0123456789AB","sourceIDs":[]})";
  const std::string bad = R"({"id":"not-a-uuid","sourceIDs":["s"]})";
  // The bad group stands in the middle so that the later good one has to move up by one place.
  const std::string links = "[" + good1 + "," + bad + "," + good2 + "]";

  const ShowReadResult r = read(R"({"version":2,"fixtureLinkGroups":)" + links + "}");
  EXPECT_EQ(text(r.document_json),
            canonical(R"({"version":2,"fixtureLinkGroups":[)" + good1 + "," + good2 + "]}"));
  // The 1 in the pair is the group's index in the list as read.
  EXPECT_EQ(text(r.preserved), canonical(R"({"lossy":{"fixtureLinkGroups":[[1,)" + bad + "]]}}"));
  ASSERT_EQ(r.partial_loss.size(), 1u);
  EXPECT_EQ(r.partial_loss[0].path, ".fixtureLinkGroups[1]");
  EXPECT_EQ(r.partial_loss[0].reason, kReasonLinkGroup);

  // The same list inside a project changes the reported path, but the preserved text has the same
  // "lossy" part without a mention of the show.
  const ShowReadResult p = read(R"({"show":{"version":2,"fixtureLinkGroups":)" + links + "}}");
  ASSERT_EQ(p.partial_loss.size(), 1u);
  EXPECT_EQ(p.partial_loss[0].path, ".show.fixtureLinkGroups[1]");
  EXPECT_EQ(text(p.preserved), canonical(R"({"lossy":{"fixtureLinkGroups":[[1,)" + bad + "]]}}"));

  // A list of the wrong type leaves the document altogether and is kept under the name ending in
  // Value.
  const ShowReadResult s = read(R"({"version":2,"fixtureLinkGroups":"links"})");
  EXPECT_EQ(text(s.document_json), R"({"version":2})");
  EXPECT_EQ(text(s.preserved), R"({"lossy":{"fixtureLinkGroupsValue":"links"}})");
  ASSERT_EQ(s.partial_loss.size(), 1u);
  EXPECT_EQ(s.partial_loss[0].path, ".fixtureLinkGroups");
  EXPECT_EQ(s.partial_loss[0].reason, kReasonLinkList);

  // Null counts as an absent list: it stays in the document and is no loss.
  const ShowReadResult n = read(R"({"version":2,"fixtureLinkGroups":null})");
  EXPECT_EQ(text(n.document_json), R"({"fixtureLinkGroups":null,"version":2})");
  EXPECT_TRUE(n.partial_loss.empty());
}

TEST(ShowRead, LinkGroupCheck) {
  // Mixed letter case and all sixteen hex digits; the failing cases below are made by altering
  // this id.
  const std::string id = "01234567-89ab-cdef-ABCD-EF0123456789";
  struct Case {
    std::string group;
    // The refused ids have 35 and 37 characters, then braces, an x in a hyphen's place and a g
    // among the digits. The braced one has the right length of 36, so it is the character test
    // that refuses it.
    bool valid;
  } const cases[] = {
      {R"({"id":")" + id + R"(","sourceIDs":["a","b"],"other":5})", true},
      {R"({"sourceIDs":[],"id":")" + id + R"("})", true},
      {R"({"id":")" + id.substr(1) + R"(","sourceIDs":[]})", false},
      {R"({"id":")" + id + R"(0","sourceIDs":[]})", false},
      {R"({"id":"{)" + id.substr(1, 34) + R"(}","sourceIDs":[]})", false},
      {R"({"id":"01234567x89ab-cdef-ABCD-EF0123456789","sourceIDs":[]})", false},
      {R"({"id":"g1234567-89ab-cdef-ABCD-EF0123456789","sourceIDs":[]})", false},
      {R"({"id":")" + id + R"(","sourceIDs":["a",1]})", false},
      {R"({"id":")" + id + R"(","sourceIDs":"a"})", false},
      {R"({"id":")" + id + R"("})", false},
      {R"({"sourceIDs":[]})", false},
      {R"({"id":42,"sourceIDs":[]})", false},
      {R"("group")", false},
      {R"(null)", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show_link_group_check(testing::parse(c.group)), c.valid) << c.group;
}

// Pairs that differ in one member show the precedence: "fixtures" beside id and name leaves a
// project, "levels" makes a show, and a "show" that is not an object does not count.
TEST(ShowRead, DocumentShapes) {
  struct Case {
    std::string doc;
    ShowDocumentShape shape;
  } const cases[] = {
      {"{}", ShowDocumentShape::Unknown},
      {R"({"x":1})", ShowDocumentShape::Unknown},
      {R"({"show":{}})", ShowDocumentShape::Project},
      {R"({"show":{},"version":1})", ShowDocumentShape::Project},
      {R"({"id":"a","name":"b","fixtures":[]})", ShowDocumentShape::Project},
      {R"({"id":"a","name":"b","levels":{}})", ShowDocumentShape::Show},
      {R"({"id":"a","name":7,"x":1})", ShowDocumentShape::Unknown},
      {R"({"show":5,"fixtures":[]})", ShowDocumentShape::Show},
      {R"({"corvalisWriterSchema":3})", ShowDocumentShape::Show},
      {R"({"masterLevel":1})", ShowDocumentShape::Show},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show_document_shape(testing::parse(c.doc).as_object()), c.shape) << c.doc;
}

TEST(ShowRead, ContainerGivesItsRevisionAndTheDocumentOfItsContent) {
  const std::string doc = R"({"version":2,"unknown":[1],"levels":{"b":1,"a":2}})";
  // Wrapping must change nothing but the revision: the container and its bare content have to give
  // equal bytes in both texts.
  const Bytes wrapped = show_container_encode(view(doc), 99);
  const ShowReadResult c = show_read_document(wrapped, std::nullopt);
  const ShowReadResult raw = read(doc);
  EXPECT_EQ(c.container_revision, std::optional<std::uint64_t>(99));
  EXPECT_FALSE(raw.container_revision.has_value());
  EXPECT_EQ(c.document_json, raw.document_json);
  EXPECT_EQ(c.preserved, raw.preserved);
}

TEST(ShowRead, SequentialAndParallelReadsGiveTheSameBytes) {
  testing::Gen g(7);
  // Both shapes are needed because a project's texts are written one after the other, while a
  // show's may be written side by side.
  for (bool project : {false, true}) {
    const std::string doc =
        json::json_to_string(json::JsonValue(testing::document(g, project, 450000)), false);
    // Makes sure the generated document is really large; a small one would say little about the
    // parallel paths.
    ASSERT_GT(doc.size(), 400000u);
    const ShowReadResult seq = read(doc, false);
    const ShowReadResult par = read(doc, true);
    // Here the reader's own size thresholds choose the path, and the bytes must still match both
    // forced modes.
    const ShowReadResult autom = read(doc);
    // The comparisons below would also hold if every read had failed, so a delivered document is
    // required first.
    ASSERT_TRUE(seq.document_json.has_value());
    EXPECT_EQ(seq.document_json, par.document_json);
    EXPECT_EQ(seq.document_json, autom.document_json);
    EXPECT_EQ(seq.preserved, par.preserved);
    EXPECT_EQ(seq.preserved, autom.preserved);
    EXPECT_EQ(seq.partial_loss.size(), par.partial_loss.size());
  }
}

}  // namespace
}  // namespace vntcore::show
