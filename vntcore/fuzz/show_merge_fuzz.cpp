// Pairs of documents through the incoming merge. The input is a control byte,
// then the incoming document, a 0xFF byte (never part of UTF-8 JSON) and the
// local copy; without the separator there is no local copy. The control byte
// picks the assumed writer schema, a small vocabulary and a host template.
//
// What must hold for every input:
//   - the guarded operation gives the body's answer (no fault on any input);
//   - nothing restored: the incoming bytes come back exactly; something
//     restored: a JSON object;
//   - restored and missing paths are in byte order, missing ones and the
//     local-copy flag only for an older writer, the flag exactly when items
//     are missing;
//   - the vocabulary is sorted without duplicates and keeps every entry given;
//   - without a local copy the result is the untouched one.
// fuzz-options: -rss_limit_mb=512 -timeout=5
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "json/json.hpp"
#include "show/show.hpp"
#include "show_api/show_api.hpp"

using namespace vntcore::show;

namespace {

bool same(const ShowMergeResult& a, const ShowMergeResult& b) {
  return a.merged == b.merged && a.older_writer == b.older_writer &&
         a.keeps_local_copy == b.keeps_local_copy && a.restored_fields == b.restored_fields &&
         a.missing_items == b.missing_items && a.writer_vocabulary == b.writer_vocabulary;
}

bool sorted_unique(const std::vector<std::string>& v) {
  return std::is_sorted(v.begin(), v.end()) && std::adjacent_find(v.begin(), v.end()) == v.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const ByteView rest(data + 1, size - 1);
  const auto sep = std::find(rest.begin(), rest.end(), std::uint8_t{0xFF});
  const ByteView incoming(rest.data(), static_cast<std::size_t>(sep - rest.begin()));
  std::optional<Bytes> local;
  if (sep != rest.end()) local = Bytes(sep + 1, rest.end());

  std::optional<std::uint32_t> schema;
  if (control & 0x04) schema = control & 0x03 ? (control & 0x03) + 1u : 0u;  // 0, 2, 3 or 4
  std::vector<std::string> vocabulary;
  if (control & 0x08) vocabulary = {"|notes", "/list[]|secret", "|notes"};
  std::vector<std::string> templates;
  if (control & 0x10) templates = {"/m", "/list[]"};

  const ShowMergeResult r = show_merge_incoming(incoming, local, schema, vocabulary, templates);
  VNT_FUZZ_CHECK(
      same(r, show_prepare_incoming_maps(incoming, local, schema, vocabulary, templates)));
  if (templates.empty())
    VNT_FUZZ_CHECK(same(r, show_prepare_incoming(incoming, local, schema, vocabulary)));

  if (r.restored_fields.empty()) {
    VNT_FUZZ_CHECK(std::equal(r.merged.begin(), r.merged.end(), incoming.begin(), incoming.end()));
  } else {
    auto parsed = vntcore::json::json_parse(r.merged);
    VNT_FUZZ_CHECK(parsed.ok() && parsed.value().is_object());
  }
  VNT_FUZZ_CHECK(std::is_sorted(r.restored_fields.begin(), r.restored_fields.end()));
  VNT_FUZZ_CHECK(std::is_sorted(r.missing_items.begin(), r.missing_items.end()));
  VNT_FUZZ_CHECK(r.older_writer || r.missing_items.empty());
  VNT_FUZZ_CHECK(r.keeps_local_copy == !r.missing_items.empty());
  VNT_FUZZ_CHECK(sorted_unique(r.writer_vocabulary));
  for (const std::string& v : vocabulary)
    VNT_FUZZ_CHECK(std::binary_search(r.writer_vocabulary.begin(), r.writer_vocabulary.end(), v));

  if (!local) {
    VNT_FUZZ_CHECK(!r.older_writer && r.restored_fields.empty());
    std::vector<std::string> given = vocabulary;
    std::sort(given.begin(), given.end());
    given.erase(std::unique(given.begin(), given.end()), given.end());
    VNT_FUZZ_CHECK(r.writer_vocabulary == given);
  }
  return 0;
}
