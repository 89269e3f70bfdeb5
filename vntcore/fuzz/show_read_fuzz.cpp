// Arbitrary bytes through show reading, then the document read written back.
//
// What must hold for every input:
//   - the sequential and the parallel reading give the same result;
//   - a result without document carries exactly one issue, with "{}" as its
//     preserved value;
//   - a document read is a JSON object, its preserved value too, and writing
//     the document back with its preserved value succeeds, sequentially and
//     in parallel with the same bytes, to a show that reads again.
#include <cstddef>
#include <cstdint>

#include "json/json.hpp"
#include "show/show.hpp"

using namespace vntcore::show;

namespace {

bool same(const ShowReadResult& a, const ShowReadResult& b) {
  if (a.document_json != b.document_json || a.preserved != b.preserved || a.writer_schema != b.writer_schema ||
      a.migrated_from != b.migrated_from || a.read_only != b.read_only ||
      a.container_revision != b.container_revision || a.partial_loss.size() != b.partial_loss.size())
    return false;
  for (std::size_t i = 0; i < a.partial_loss.size(); ++i)
    if (a.partial_loss[i].path != b.partial_loss[i].path || a.partial_loss[i].reason != b.partial_loss[i].reason)
      return false;
  return true;
}

bool is_object(const Bytes& b) {
  auto r = vntcore::json::json_parse(b);
  return r.ok() && r.value().is_object();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  const ShowReadResult seq = show_read_document(input, false);
  const ShowReadResult par = show_read_document(input, true);
  if (!same(seq, par)) __builtin_trap();
  if (!seq.document_json) {
    if (seq.partial_loss.size() != 1 || seq.preserved != Bytes{'{', '}'}) __builtin_trap();
    return 0;
  }
  if (!is_object(*seq.document_json) || !is_object(seq.preserved)) __builtin_trap();
  auto written = show_write_document(*seq.document_json, seq.preserved, false);
  auto written_par = show_write_document(*seq.document_json, seq.preserved, true);
  if (!written || !written_par || written.value() != written_par.value()) __builtin_trap();
  if (!show_read_document(written.value(), false).document_json) __builtin_trap();
  return 0;
}
