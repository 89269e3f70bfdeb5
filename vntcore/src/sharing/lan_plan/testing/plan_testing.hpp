// Test helpers: JSON texts in and out of the plan operations.
#pragma once

#include <cstdint>
#include <string>

#include "json/json.hpp"
#include "lan_plan/lan_plan.hpp"

namespace vntcore::lan_plan::testing {

inline ByteView view(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline std::string text(const std::optional<Bytes>& b) {
  return b ? text(*b) : std::string("<absent>");
}

inline JsonValue parse(std::string_view s) {
  auto r = json::json_parse(s);
  VNT_CHECK(r.ok(), "test JSON does not parse");
  return std::move(r).value();
}

// A plan value read from text.
inline JsonValue plan(std::string_view s) {
  JsonValue v = parse(s);
  plan_normalise_numbers(v);
  return v;
}

inline std::string compact(const JsonValue& v) { return json::json_to_string(v, false); }

}  // namespace vntcore::lan_plan::testing
