// Test helpers of the document transfer: byte views of texts and JSON reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "lan/lan.hpp"

namespace vntcore::lan::testing {

inline ByteView view(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline json::JsonValue parse(std::string_view s) {
  auto r = json::json_parse(s);
  VNT_CHECK(r.ok(), "test JSON does not parse");
  return std::move(r).value();
}
inline json::JsonValue parse(const Bytes& b) { return parse(std::string_view(text(b))); }

// The elements of a JSON array text, as values.
inline json::JsonArray items_of(const Bytes& array_json) { return parse(array_json).as_array(); }

// The elements of a JSON array text, each written back compactly in its own order.
inline std::vector<std::string> array_items(const Bytes& array_json) {
  std::vector<std::string> out;
  for (const auto& v : items_of(array_json)) out.push_back(json::json_to_string(v, false));
  return out;
}

}  // namespace vntcore::lan::testing
