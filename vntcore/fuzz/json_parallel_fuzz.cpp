// Arbitrary bytes through the parallel JSON reader and writer, with cut
// points small enough that short inputs reach every split path.
//
// The first byte picks the cut points; the rest is the document. What must
// hold for every input:
//   - the parallel read gives exactly json_parse's answer (the same value or
//     the same error kind), and so does the attempt with the small cut points
//     whenever it succeeds; it succeeds whenever json_parse reads an object;
//   - the element spans of the root container lie in order inside the text;
//   - for an object read, the parallel writer gives json_write's bytes, sorted
//     and unsorted.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "json/json_parallel.hpp"

namespace {

using namespace vntcore::json;

bool same_answer(const JsonResult<JsonValue>& a, const JsonResult<JsonValue>& b) {
  if (a.ok() != b.ok()) return false;
  return a.ok() ? json_value_eq(a.value(), b.value()) : a.error() == b.error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  detail::JsonParallelLimits limits;
  limits.split_value_bytes = 1 + (pick & 0x1F);
  limits.run_bytes = 1 + ((pick >> 5) & 0x07) * 3;
  limits.write_split_elements = 2;
  limits.write_split_members = 1 + (pick & 0x07);
  limits.write_min_member_run = 1 + ((pick >> 3) & 0x03);
  limits.scan_batch_bytes = 1 + ((pick >> 2) & 0x0F) * 4;

  const JsonResult<JsonValue> seq = json_parse(bytes);
  if (!same_answer(seq, json_parse_parallel(bytes, JsonParseMode::Parallel))) __builtin_trap();
  if (!same_answer(seq, json_parse_parallel(bytes, JsonParseMode::Auto))) __builtin_trap();

  const std::optional<JsonValue> attempt = detail::json_parse_parallel_attempt(bytes, limits);
  if (attempt && (!seq || !json_value_eq(*attempt, seq.value()))) __builtin_trap();
  if (!attempt && seq && seq.value().is_object()) __builtin_trap();

  std::size_t open = 0;
  while (open < text.size() &&
         (text[open] == ' ' || text[open] == '\n' || text[open] == '\t' || text[open] == '\r'))
    ++open;
  if (const auto spans = json_element_spans(text, open)) {
    std::size_t last = open;
    for (const JsonElementSpan& e : spans->elements) {
      if (e.key_start > e.key_end || (e.key_end != 0 && e.key_start <= last) ||
          e.value_start < e.key_end || e.value_start < last || e.value_end <= e.value_start ||
          e.value_end > spans->end)
        __builtin_trap();
      last = e.value_end;
    }
    if (spans->end > text.size() || spans->end <= open) __builtin_trap();
  }

  if (!seq || !seq.value().is_object()) return 0;
  for (const bool sort : {false, true}) {
    const std::vector<std::uint8_t> expected = json_to_bytes(seq.value(), sort);
    std::vector<std::uint8_t> out;
    detail::json_write_object_parallel(out, seq.value().as_object(), sort, true, limits);
    if (out != expected) __builtin_trap();
  }
  if (json_object_to_canonical_bytes(seq.value().as_object(), 1u << 17) !=
      json_to_bytes(seq.value(), true))
    __builtin_trap();
  return 0;
}
