// Arbitrary bytes through show reading, then the document read written back;
// the same bytes through the stamp, the writer queries, the cut into parts
// and the section chunks.
//
// What must hold for every input:
//   - the sequential and the parallel reading give the same result;
//   - a result without document carries exactly one issue, with "{}" as its
//     preserved value;
//   - a document read is a JSON object, its preserved value too, and writing
//     the document back with its preserved value succeeds, sequentially and
//     in parallel with the same bytes, to a show that reads again;
//   - the stamp, the cut into parts and the sections answer exactly when the
//     input opens, and fail with the opening's kind; a stamped document
//     carries the mark and stamps again to the same bytes;
//   - the writer schema is the probe's, a writer id is never empty nor
//     starts or ends with white space;
//   - the control part holds no design member, a design part holds the design;
//   - the sections are the same sequentially and on the pool, each chunk a
//     JSON array or object.
// fuzz-options: -rss_limit_mb=512 -timeout=5
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "json/json.hpp"
#include "show/show.hpp"
#include "unicode/unicode.hpp"

using namespace vntcore::show;

namespace {

bool same(const ShowReadResult& a, const ShowReadResult& b) {
  if (a.document_json != b.document_json || a.preserved != b.preserved ||
      a.writer_schema != b.writer_schema || a.migrated_from != b.migrated_from ||
      a.read_only != b.read_only || a.container_revision != b.container_revision ||
      a.partial_loss.size() != b.partial_loss.size())
    return false;
  for (std::size_t i = 0; i < a.partial_loss.size(); ++i)
    if (a.partial_loss[i].path != b.partial_loss[i].path ||
        a.partial_loss[i].reason != b.partial_loss[i].reason)
      return false;
  return true;
}

bool is_object(const Bytes& b) {
  auto r = vntcore::json::json_parse(b);
  return r.ok() && r.value().is_object();
}

std::optional<vntcore::json::JsonValue> parse(const Bytes& b) {
  auto r = vntcore::json::json_parse(b);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

bool same(const std::optional<ShowSections>& a, const std::optional<ShowSections>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->rest != b->rest || a->sections.size() != b->sections.size()) return false;
  for (std::size_t i = 0; i < a->sections.size(); ++i)
    if (a->sections[i].key != b->sections[i].key || a->sections[i].chunks != b->sections[i].chunks)
      return false;
  return true;
}

void check_stamp_and_parts(ByteView input) {
  using namespace vntcore;
  auto opened = show_open_document(input, json::JsonParseMode::Sequential);

  auto stamped = show_stamp_document(input);
  VNT_FUZZ_CHECK(stamped.ok() == opened.ok());
  if (!opened) {
    VNT_FUZZ_CHECK(stamped.error() == opened.error());
  } else {
    const auto doc = parse(stamped.value());
    VNT_FUZZ_CHECK(doc && doc->is_object());
    const std::int64_t mark = show_writer_schema_number(doc->as_object());
    VNT_FUZZ_CHECK(mark == 3 || mark == 4);
    const json::JsonValue* fields = json::json_object_get(doc->as_object(), "corvalisWriterFields");
    VNT_FUZZ_CHECK(fields != nullptr && fields->is_array() &&
                   fields->as_array().size() == show_writer_fields().size());
    auto again = show_stamp_document(stamped.value());
    VNT_FUZZ_CHECK(again.ok() && again.value() == stamped.value());
  }

  VNT_FUZZ_CHECK(show_document_writer_schema(input) ==
                 (opened ? show_writer_probe(opened.value()).writer_schema : 0));
  if (const auto id = show_document_writer_id(input)) {
    VNT_FUZZ_CHECK(!id->empty());
    const auto first = static_cast<unsigned char>(id->front());
    const auto last = static_cast<unsigned char>(id->back());
    VNT_FUZZ_CHECK(first >= 0x80 || !unicode::unicode_is_white_space(first));
    VNT_FUZZ_CHECK(last >= 0x80 || !unicode::unicode_is_white_space(last));
  }

  auto parts = show_split_document(input);
  VNT_FUZZ_CHECK(parts.ok() == opened.ok());
  if (parts) {
    const auto control = parse(parts.value().control);
    VNT_FUZZ_CHECK(control && control->is_object());
    for (const char* key : {"corvalisDesign", "corvalisDesignSequences",
                            "corvalisCurrentDesignSequenceID", "corvalisCurrentDesignShotID"})
      VNT_FUZZ_CHECK(!json::json_object_contains(control->as_object(), key));
    if (parts.value().design) {
      const auto design = parse(*parts.value().design);
      VNT_FUZZ_CHECK(design && design->is_object() &&
                     json::json_object_contains(design->as_object(), "corvalisDesign"));
    }
  } else {
    VNT_FUZZ_CHECK(parts.error() == opened.error());
  }

  const auto chunk_bytes = static_cast<std::uint32_t>(input.size() % 41);
  const auto seq = show_sections_of(input, chunk_bytes, false);
  VNT_FUZZ_CHECK(!seq || opened.ok());
  VNT_FUZZ_CHECK(same(seq, show_sections_of(input, chunk_bytes, true)));
  if (seq) {
    const auto rest = parse(seq->rest);
    VNT_FUZZ_CHECK(rest && rest->is_object());
    for (const ShowSection& s : seq->sections)
      for (const Bytes& chunk : s.chunks) {
        const auto v = parse(chunk);
        VNT_FUZZ_CHECK(v && (v->is_array() || v->is_object()));
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  check_stamp_and_parts(input);
  const ShowReadResult seq = show_read_document(input, false);
  const ShowReadResult par = show_read_document(input, true);
  VNT_FUZZ_CHECK(same(seq, par));
  if (!seq.document_json) {
    VNT_FUZZ_CHECK((seq.partial_loss.size() == 1 && seq.preserved == Bytes{'{', '}'}));
    return 0;
  }
  VNT_FUZZ_CHECK(is_object(*seq.document_json) && is_object(seq.preserved));
  auto written = show_write_document(*seq.document_json, seq.preserved, false);
  auto written_par = show_write_document(*seq.document_json, seq.preserved, true);
  VNT_FUZZ_CHECK(written.ok() && written_par.ok() && written.value() == written_par.value());
  VNT_FUZZ_CHECK(show_read_document(written.value(), false).document_json.has_value());
  return 0;
}
