/*
 * Checks the stamp by comparing whole output texts, so member order, spacing and untouched members
 * are covered along with the mark itself. The same documents also go in as containers and as input
 * that must be refused. The last tests cover the two queries that read the mark and the publishing
 * device back, where input that does not open gives 0 or no value instead of an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "show/show.hpp"
#include "show/testing/show_testing.hpp"

namespace vntcore::show {
namespace {

using testing::canonical;
using testing::text;
using testing::view;

// Spelled out by hand instead of built from show_writer_fields(), so that a changed, dropped or
// reordered name makes the stamp tests fail.
const std::string kFieldsJson =
    R"(["bankPages","customViews","dimmerCurve","dynamicEntry","expression","faceShape","fadeCurve","garment",)"
    R"("hairColor","hairstyle","hardwareSettings","iris","jerseyNumber","linkedFixtures","miniConsoles",)"
    R"("morphotype","nacelle","opticalExplanation","opticalRole","panInvert","panLimitMax","panLimitMin",)"
    R"("panTiltSwap","pixelIntensityShaping","priorityTier","pulse","referencePoints",)"
    R"("riggedNacelleSlotOffsetMeters","riggedToNacelleID","rigging","selectionMatrix","sizeMasterIndex",)"
    R"("spectralStrategy","speedMasterIndex","stompSpec","textile","tiltInvert","tiltLimitMax","tiltLimitMin",)"
    R"("timelineSequenceBridge","trousers","typeModeColorModes","typeModeValues","universalValues","unpatched",)"
    R"("valueReferenceMode"])";

// A refused document is recorded as a failure and gives an empty string, so the comparison in the
// calling test fails too, without reading a missing value.
std::string stamp(const std::string& doc) {
  auto r = show_stamp_document(view(doc));
  EXPECT_TRUE(r.ok()) << doc;
  return r.ok() ? text(r.value()) : std::string();
}

TEST(ShowStamp, EmptyDocumentGetsExactlyTheMark) {
  // The root comes out in canonical key order, which puts corvalisWriterFields before
  // corvalisWriterSchema although the schema is inserted first.
  EXPECT_EQ(stamp("{}"),
            R"({"corvalisWriterFields":)" + kFieldsJson + R"(,"corvalisWriterSchema":3})");
  const auto fields = show_writer_fields();
  ASSERT_EQ(fields.size(), 46u);
  EXPECT_TRUE(std::is_sorted(fields.begin(), fields.end()));
  // In a sorted list equal names stand side by side, so finding no equal neighbours proves that
  // there are no duplicates at all.
  EXPECT_EQ(std::adjacent_find(fields.begin(), fields.end()), fields.end());
}

// The number rule decides what counts as a four: 4.9 is cut to 4, and 4.00000000000000000001 is 4
// in double precision. 18446744073709551620 is 2^64 + 4, which would pass for a 4 if it wrapped to
// 64 bits. The string "4" and the array [4] are no numbers and give 3.
TEST(ShowStamp, OnlyAFourIsKeptAsTheMark) {
  struct Case {
    std::string schema;
    int mark;
  } const cases[] = {
      {"4", 4},
      {"4.0", 4},
      {"4.9", 4},
      {"4.00000000000000000001", 4},
      {"5", 3},
      {"7", 3},
      {"-1", 3},
      {"\"4\"", 3},
      {"true", 3},
      {"null", 3},
      {"0", 3},
      {"3", 3},
      {"3.99", 3},
      {"[4]", 3},
      {"18446744073709551620", 3},
      {"1e300", 3},
      {"-4", 3},
  };
  for (const Case& c : cases) {
    const std::string doc = R"({"corvalisWriterSchema":)" + c.schema + R"(,"show":1})";
    EXPECT_EQ(stamp(doc), R"({"corvalisWriterFields":)" + kFieldsJson +
                              R"(,"corvalisWriterSchema":)" + std::to_string(c.mark) +
                              R"(,"show":1})")
        << c.schema;
  }
}

TEST(ShowStamp, FieldsAreReplacedAndThePublisherKept) {
  // Whatever stood under corvalisWriterFields, of the right kind or not, is replaced whole and not
  // merged: "mine" does not survive.
  for (const std::string fields : {"null", "7", R"(["mine"])", R"({"a":1})"}) {
    const std::string doc =
        R"({"corvalisPublishedBy":{"device":" x ","z":[2,1]},"corvalisWriterFields":)" + fields +
        R"(,"b":{"d":1,"c":2}})";
    // Sorting reaches nested objects, so c comes before d, but arrays keep their order, as z does.
    // The device keeps its spaces, since trimming happens only when the writer id is read.
    EXPECT_EQ(stamp(doc), R"({"b":{"c":2,"d":1},"corvalisPublishedBy":{"device":" x ","z":[2,1]},)"
                          R"("corvalisWriterFields":)" +
                              kFieldsJson + R"(,"corvalisWriterSchema":3})")
        << fields;
  }
}

TEST(ShowStamp, ContainersOpenToPlainJsonAndFailuresAreTheOpeningKinds) {
  const std::string doc = R"({"corvalisWriterSchema":4})";
  const Bytes file = show_container_encode(view(doc), 9);
  // The output is plain JSON without the container header, and the 4 inside the container is still
  // found and kept.
  EXPECT_EQ(stamp(std::string(file.begin(), file.end())),
            R"({"corvalisWriterFields":)" + kFieldsJson + R"(,"corvalisWriterSchema":4})");

  std::string damaged(file.begin(), file.end());
  // The first newline ends the header line, so this changes the digest and leaves the JSON after
  // it intact.
  damaged[damaged.find('\n') - 1] ^= 1;  // last digit of the digest
  struct Case {
    std::string input;
    VntCoreError error;
  } const cases[] = {
      {damaged, VntCoreError::ShowContainer},
      {"VNTPROJ4 1 2 x\n{}", VntCoreError::ShowContainerVersion},
      {"[1]", VntCoreError::ShowNotObject},
      {"{", VntCoreError::ShowJson},
      {"{\"a\":\xff}", VntCoreError::ShowJson},
      {"{\"a\":" + std::string(513, '[') + std::string(513, ']') + "}", VntCoreError::ShowDepth},
  };
  for (const Case& c : cases) {
    auto r = show_stamp_document(view(c.input));
    ASSERT_FALSE(r.ok()) << c.input.substr(0, 20);
    EXPECT_EQ(r.error(), c.error) << c.input.substr(0, 20);
  }
  // 512 levels inside the root still open.
  EXPECT_TRUE(
      show_stamp_document(view("{\"a\":" + std::string(512, '[') + std::string(512, ']') + "}"))
          .ok());
}

TEST(ShowStamp, DocumentWriteStampsACopyAndGivesTheSameBytesOnThePool) {
  // The mark starts at 5 so that both outcomes show: the stamped bytes must say 3, while the
  // opened document must still say 5.
  std::string doc = R"({"corvalisWriterSchema":5,"list":[)";
  for (int i = 0; i < 20000; ++i)
    doc += (i ? "," : "") + std::string(R"({"k":)") + std::to_string(i) + R"(,"a":"x"})";
  doc += "]}";
  // Guards the test's purpose: a list below this size would no longer stand for the documents that
  // show_stamp_document writes in parallel.
  ASSERT_GE(doc.size(), kShowParallelWriteBytes);
  auto opened = show_open_document(view(doc), json::JsonParseMode::Sequential);
  ASSERT_TRUE(opened.ok());
  const ShowOpenedDocument& d = opened.value();

  const Bytes plain = show_document_write(d, false, false);
  EXPECT_EQ(text(plain), canonical(doc));
  // The parallel flag may change only how the bytes are produced, never the bytes, both here and
  // for the stamped write below.
  EXPECT_EQ(show_document_write(d, false, true), plain);
  const Bytes stamped = show_document_write(d, true, false);
  EXPECT_EQ(show_document_write(d, true, true), stamped);
  // The opened document itself keeps its mark.
  EXPECT_EQ(show_writer_schema_number(d.root), 5);
  EXPECT_EQ(text(plain), canonical(doc));
  // The stamp gives what stamping the document through its bytes gives.
  EXPECT_EQ(text(stamped), stamp(doc));
  EXPECT_NE(text(stamped).find(R"("corvalisWriterSchema":3)"), std::string::npos);
}

// number is the signed 64-bit reading and of is the same value clamped to 32 unsigned bits: -3
// gives 0, and 4294967296 gives 4294967295. The integer 9223372036854775808 (2^63) wraps to
// INT64_MIN, whereas 1e300 and integers too long for 64 bits stop at INT64_MAX. Booleans read as 1
// and 0; strings, null and objects read as 0.
TEST(ShowWriterSchema, NumberRuleAndClampedQuery) {
  struct Case {
    std::string doc;
    std::int64_t number;
    std::uint32_t of;
  } const cases[] = {
      {"{}", 0, 0},
      {R"({"corvalisWriterSchema":"4"})", 0, 0},
      {R"({"corvalisWriterSchema":4})", 4, 4},
      {R"({"corvalisWriterSchema":-3})", -3, 0},
      {R"({"corvalisWriterSchema":4294967296})", 4294967296, 4294967295u},
      {R"({"corvalisWriterSchema":9223372036854775808})", INT64_MIN, 0},
      {R"({"corvalisWriterSchema":-4.9})", -4, 0},
      {R"({"corvalisWriterSchema":1e300})", INT64_MAX, 4294967295u},
      {R"({"corvalisWriterSchema":-1e300})", INT64_MIN, 0},
      {R"({"corvalisWriterSchema":1.00000000000000000001e100})", INT64_MAX, 4294967295u},
      // A decimal is computed in double precision: 2^53 + 1 reads as 2^53.
      {R"({"corvalisWriterSchema":-9007199254740993.00})", -9007199254740992, 0},
      {R"({"corvalisWriterSchema":123456789012345678901234})", INT64_MAX, 4294967295u},
      {R"({"corvalisWriterSchema":true})", 1, 1},
      {R"({"corvalisWriterSchema":false})", 0, 0},
      {R"({"corvalisWriterSchema":null})", 0, 0},
      {R"({"corvalisWriterSchema":{"v":4}})", 0, 0},
      // Only the root counts, also for a project.
      {R"({"show":{"corvalisWriterSchema":4}})", 0, 0},
  };
  for (const Case& c : cases) {
    auto opened = show_open_document(view(c.doc), json::JsonParseMode::Sequential);
    ASSERT_TRUE(opened.ok()) << c.doc;
    EXPECT_EQ(show_writer_schema_number(opened.value().root), c.number) << c.doc;
    EXPECT_EQ(show_document_writer_schema(view(c.doc)), c.of) << c.doc;
  }
  // None of these opens as a show, and the query answers 0 for each, the same as for a document
  // without a mark.
  for (const std::string bad : {"", "{", "[4]", "VNTPROJ3 x"})
    EXPECT_EQ(show_document_writer_schema(view(bad)), 0u);
  const std::string marked = R"({"corvalisWriterSchema":4})";
  const Bytes file = show_container_encode(view(marked), 1);
  EXPECT_EQ(show_document_writer_schema(file), 4u);
}

TEST(ShowWriterId, DeviceNameTrimmedOfWhiteSpace) {
  // device is pasted in as raw JSON, so a case can pass 7 or null as well as a quoted string, and
  // the escapes are decoded before the trimming sees them.
  const auto id = [](const std::string& device) {
    return show_document_writer_id(view(R"({"corvalisPublishedBy":{"device":)" + device + "}}"));
  };
  // White space inside the name stays, as in "Desk  A". The case ending in a surrogate pair makes
  // the trim step back over a four-byte character, and a name that is empty after trimming counts
  // as no name.
  struct Case {
    std::string device;  // JSON text
    std::optional<std::string> id;
  } const cases[] = {
      {R"("  Desk  A\n")", "Desk  A"},
      {R"("\u0085Desk\u3000")", "Desk"},
      {R"("\t\u000b\f\r \u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205fDesk\u2005")", "Desk"},
      // U+200B is not White_Space; U+180E no longer is either.
      {R"("\u200bDesk\u200b")",
       "\xE2\x80\x8B"
       "Desk\xE2\x80\x8B"},
      {R"("\u180eDesk")",
       "\xE1\xA0\x8E"
       "Desk"},
      {R"("\u00e9t\u00e9 \ud83c\udfa8")", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xA8"},
      {R"("   ")", std::nullopt},
      {R"("\u3000\n")", std::nullopt},
      {R"("")", std::nullopt},
      {"7", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(id(c.device), c.id) << c.device;

  // The publisher must be an object at the root with a string device: an array around it, another
  // member name or a place inside show gives no id, just like text that does not open.
  for (const std::string doc : {"{}", R"({"corvalisPublishedBy":[{"device":"a"}]})",
                                R"({"corvalisPublishedBy":{"name":"a"}})", "{", "[]",
                                R"({"show":{"corvalisPublishedBy":{"device":"a"}}})"})
    EXPECT_EQ(show_document_writer_id(view(doc)), std::nullopt) << doc;
  const std::string published = R"({"corvalisPublishedBy":{"device":" b "}})";
  EXPECT_EQ(show_document_writer_id(show_container_encode(view(published), 2)), "b");
}

}  // namespace
}  // namespace vntcore::show
