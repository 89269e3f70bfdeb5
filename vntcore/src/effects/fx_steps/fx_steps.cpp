/*
 * Provides the small readers the step compiler builds on and the loop that evaluates a chunk of
 * sources. The readers skip unsuitable JSON members instead of failing. The chunk loop cuts a
 * slice into state records and passes each, with its source index, to the function held by the
 * context, which appends to one shared buffer.
 */
#include "fx_steps/fx_steps.hpp"

#include <algorithm>

#include "fx_math/numeric.hpp"

namespace vntcore::fx_steps {

std::vector<std::int64_t> fx_even_group_of(std::int64_t first, std::int64_t end, std::int64_t n,
                                           std::int64_t g) {
  std::vector<std::int64_t> out;
  if (end <= first) return out;
  out.reserve(static_cast<std::size_t>(end - first));
  // With n = 10 and g = 4, items 0 to 9 fall in groups 0 0 0 1 1 2 2 2 3 3.
  const std::int64_t m = n >= 2 ? n : 1;
  for (std::int64_t k = first; k < end; ++k)
    out.push_back(std::min(fx_math::fx_wrap_mul(k, g) / m, g - 1));
  return out;
}

FxBoundsMap fx_bounds_by_parameter_read(const json::JsonObject& members) {
  FxBoundsMap out;
  for (const json::JsonMember& m : members) {
    const json::JsonObject* o = m.value.if_object();
    if (o == nullptr) continue;
    const auto lower = fx_generator::json_object_number(*o, "lower");
    const auto upper = fx_generator::json_object_number(*o, "upper");
    if (!lower || !upper) continue;
    out.insert_or_assign(m.key, FxBounds{*lower, *upper});
  }
  return out;
}

std::string fx_gate_stream_id(std::optional<std::string_view> given, std::string_view parameter) {
  if (given) return std::string(*given);
  std::string out(parameter);
  out += ".gate";
  return out;
}

void json_string_items_append(std::vector<std::string>& list, const json::JsonArray& items) {
  for (const json::JsonValue& item : items)
    if (item.is_string()) list.push_back(item.as_string());
}

std::vector<std::uint8_t> fx_steps_parallel_chunk(std::size_t chunk, std::span<double> slice,
                                                  std::size_t r, const FxStepsEvalContext& ctx) {
  std::vector<std::uint8_t> out;
  // The reserve guesses 64 bytes per record; the buffer still grows when more is written.
  out.reserve(64 * (r == 0 ? 0 : slice.size() / r));
  fx_steps_parallel_chunk_into(chunk, slice, r, ctx, out);
  return out;
}

void fx_steps_parallel_chunk_into(std::size_t chunk, std::span<double> slice, std::size_t r,
                                  const FxStepsEvalContext& ctx, std::vector<std::uint8_t>& out) {
  // A record length of 0 gives no records instead of a division by zero, and a trailing partial
  // record is ignored.
  const std::size_t records = r == 0 ? 0 : slice.size() / r;
  for (std::size_t k = 0; k < records; ++k) {
    // Chunk 2 starts at source 128, so the caller must cut its slices at 64 records.
    const auto source = static_cast<std::uint32_t>(chunk * 64 + k);
    ctx.evaluate(ctx, source, slice.subspan(k * r, r), out);
  }
}

}  // namespace vntcore::fx_steps
