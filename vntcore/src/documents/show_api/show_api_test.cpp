#include <gtest/gtest.h>

#include <string>

#include "show_api/show_api.hpp"

namespace vntcore::show {
namespace {

TEST(ShowApi, ReadFaultAnswerIsTheUnreadableResult) {
  const ShowReadResult r = show_read_fault_answer();
  EXPECT_FALSE(r.document_json.has_value());
  EXPECT_EQ(std::string(r.preserved.begin(), r.preserved.end()), "{}");
  ASSERT_EQ(r.partial_loss.size(), 1u);
  EXPECT_EQ(r.partial_loss[0].path, "");
  EXPECT_EQ(r.partial_loss[0].reason, "panique du c\xC5\x93ur");
  EXPECT_FALSE(r.read_only);
}

TEST(ShowApi, MergeFaultAnswerIsTheIncomingBytesAndTheVocabularyAsGiven) {
  const Bytes incoming = {'{', '}'};
  const std::vector<std::string> vocabulary = {"|b", "|a", "|b"};
  const ShowMergeResult r = show_merge_fault_answer(incoming, vocabulary);
  EXPECT_EQ(r.merged, incoming);
  EXPECT_FALSE(r.older_writer);
  EXPECT_FALSE(r.keeps_local_copy);
  EXPECT_TRUE(r.restored_fields.empty());
  EXPECT_TRUE(r.missing_items.empty());
  EXPECT_EQ(r.writer_vocabulary, vocabulary);
}

TEST(ShowApi, WriterQueries) {
  EXPECT_EQ(show_writer_schema(), 3u);
  const std::string doc =
      R"({"corvalisWriterSchema":4,"corvalisPublishedBy":{"device":"\u3000Desk\u0085"}})";
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size());
  EXPECT_EQ(show_writer_schema_of(bytes), 4u);
  EXPECT_EQ(show_writer_id(bytes), "Desk");
}

}  // namespace
}  // namespace vntcore::show
