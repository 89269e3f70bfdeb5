/*
 * Reads mover-world fixtures from a JSON array, one per call, with a position that the caller
 * keeps between calls. The list reader repeats that call until nothing is left. Unusable items are
 * passed over and missing numbers take defaults, so a bad entry never fails the whole array.
 */
#include "fx_generator/fx_mover_fixture.hpp"

#include "fx_generator/fx_values.hpp"

namespace vntcore::fx_generator {

using json::JsonObject;
using json::JsonValue;

namespace {

// One bad element drops the whole list instead of shortening it. An empty array gives a present
// but empty list, which differs from none.
std::optional<std::vector<std::pair<double, double>>> stops_read(const JsonObject& o) {
  const JsonValue* v = json::json_object_get(o, "stops");
  if (v == nullptr || !v->is_array()) return std::nullopt;
  std::vector<std::pair<double, double>> out;
  out.reserve(v->as_array().size());
  for (const JsonValue& item : v->as_array()) {
    const JsonObject* p = item.if_object();
    if (p == nullptr) return std::nullopt;
    const auto lateral = json_object_number(*p, "lateral");
    const auto depth = json_object_number(*p, "depth");
    if (!lateral || !depth) return std::nullopt;
    out.emplace_back(*lateral, *depth);
  }
  return out;
}

}  // namespace

std::optional<FxMoverFixture> fx_mover_fixture_read(const json::JsonArray& items, std::size_t& at) {
  while (at < items.size()) {
    // The position moves on before any check, so a skipped item is used up too and the loop must
    // end.
    const JsonObject* o = items[at++].if_object();
    if (o == nullptr || o->empty()) continue;
    const JsonValue* id = json::json_object_get(*o, "fixtureID");
    if (id == nullptr || !id->is_string()) continue;
    FxMoverFixture f;
    f.stops = stops_read(*o);
    f.id = id->as_string();
    f.heading = json_object_number(*o, "heading").value_or(0.0);
    f.tilt_offset = json_object_number(*o, "tiltOffset").value_or(0.0);
    const auto sign = json_object_number(*o, "panSign");
    // Only the sign counts: -0.5 gives -1, while 0 or a missing number gives +1.
    f.pan_sign = sign && *sign < 0.0 ? -1.0 : 1.0;
    f.pan_zero = json_object_number(*o, "panZero").value_or(0.0);
    f.tilt_zero = json_object_number(*o, "tiltZero").value_or(0.0);
    f.pan_min = json_object_number(*o, "panMin").value_or(-270.0);
    f.pan_max = json_object_number(*o, "panMax").value_or(270.0);
    f.tilt_min = json_object_number(*o, "tiltMin").value_or(-135.0);
    f.tilt_max = json_object_number(*o, "tiltMax").value_or(135.0);
    f.rank = json_object_number(*o, "rank").value_or(0.0);
    const JsonValue* hung = json::json_object_get(*o, "hung");
    // Only a JSON false clears this; a number 0 leaves it true.
    f.hung = hung == nullptr || !hung->is_bool() || hung->as_bool();
    return f;
  }
  return std::nullopt;
}

std::vector<FxMoverFixture> fx_mover_fixtures_read(const json::JsonArray& items) {
  std::vector<FxMoverFixture> out;
  std::size_t at = 0;
  while (auto f = fx_mover_fixture_read(items, at)) out.push_back(std::move(*f));
  return out;
}

}  // namespace vntcore::fx_generator
