/*
 * Checks what callers get when a body behind the guards faults, and what the writer queries read
 * from a small document. Stub bodies that always fault are passed to the detail functions in place
 * of the real ones, which makes each fallback reachable without damaged input. The fault count and
 * last message are shared state, so counts are compared with a value taken at the start and each
 * message is read before the next faulting call.
 */
#include <gtest/gtest.h>

#include <string>

#include "ffi_guard/fault.hpp"
#include "ffi_guard/guard.hpp"
#include "show_api/show_api.hpp"

namespace vntcore::show {
namespace {

// The stubs have the exact signatures of the body pointer types and need no return statement,
// since fault does not come back.
ShowReadResult faulting_read(ByteView, std::optional<bool>) { fault("reader broke"); }
Bytes faulting_encode(ByteView, std::uint64_t) { fault("encoder broke"); }
Result<ShowContainerView> faulting_decode(ByteView) { fault("decoder broke"); }
std::uint32_t faulting_schema(ByteView) { fault("schema broke"); }
std::optional<std::string> faulting_id(ByteView) { fault("id broke"); }
ShowMergeResult faulting_merge(ByteView, const std::optional<Bytes>&, std::optional<std::uint32_t>,
                               const std::vector<std::string>&, const std::vector<std::string>&) {
  fault("merge broke");
}

TEST(ShowApi, FaultsAreRecordedUnderTheirContextAndGiveTheFallback) {
  const std::uint64_t before = ffi_guard::fault_count();
  const ShowReadResult r = detail::read_guarded("show_read_forced", {}, true, &faulting_read);
  EXPECT_EQ(ffi_guard::fault_count(), before + 1);
  EXPECT_EQ(ffi_guard::last_fault_message(), "show_read_forced : reader broke");
  EXPECT_FALSE(r.document_json.has_value());
  EXPECT_EQ(std::string(r.preserved.begin(), r.preserved.end()), "{}");
  ASSERT_EQ(r.partial_loss.size(), 1u);
  EXPECT_EQ(r.partial_loss[0].path, "");
  // The two escaped bytes are the UTF-8 form of the "œ" ligature. The hex escape ends at "u",
  // which is not a hex digit.
  EXPECT_EQ(r.partial_loss[0].reason, "panique du c\xC5\x93ur");
  EXPECT_FALSE(r.read_only);

  EXPECT_TRUE(detail::wrap_guarded({}, 1, &faulting_encode).empty());
  EXPECT_EQ(ffi_guard::last_fault_message(), "show_api : encoder broke");
  EXPECT_FALSE(detail::unwrap_guarded({}, &faulting_decode).has_value());
  EXPECT_EQ(ffi_guard::last_fault_message(), "show_api : decoder broke");
  // One fault each from read, wrap and unwrap; the two writer queries below bring the total to
  // five.
  EXPECT_EQ(ffi_guard::fault_count(), before + 3);

  EXPECT_EQ(detail::writer_schema_guarded({}, &faulting_schema), 0u);
  EXPECT_EQ(ffi_guard::last_fault_message(), "show_api : schema broke");
  EXPECT_FALSE(detail::writer_id_guarded({}, &faulting_id).has_value());
  EXPECT_EQ(ffi_guard::last_fault_message(), "show_api : id broke");
  EXPECT_EQ(ffi_guard::fault_count(), before + 5);
}

TEST(ShowApi, MergeFaultGivesTheIncomingBytesAndTheVocabularyAsGiven) {
  const std::uint64_t before = ffi_guard::fault_count();
  const Bytes incoming = {'{', '}'};
  // Unsorted and with a repeated entry, so a fallback that sorted or removed duplicates would fail
  // the last check.
  const std::vector<std::string> vocabulary = {"|b", "|a", "|b"};
  const ShowMergeResult r = detail::merge_guarded(
      "show_prepare_incoming_maps", incoming, Bytes{'{', '}'}, 1, vocabulary, {}, &faulting_merge);
  // Exactly one more fault also shows that building the fallback did not fault in turn.
  EXPECT_EQ(ffi_guard::fault_count(), before + 1);
  EXPECT_EQ(ffi_guard::last_fault_message(), "show_prepare_incoming_maps : merge broke");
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
