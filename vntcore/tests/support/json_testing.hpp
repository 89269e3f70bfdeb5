// The tests' JSON literals read into trees.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace vntcore::json_testing {

// The tree of text; a text that does not read fails the test and gives null.
inline json::JsonValue parse(std::string_view text) {
  auto r = json::json_parse(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? std::move(r).value() : json::JsonValue();
}

// {"k0aa…":{"k1aa…":{… {leaf} …}}}: depth records nested under keys of
// key_length bytes, each distinct.
inline std::string nested_records(std::size_t depth, std::size_t key_length,
                                  std::string_view leaf) {
  std::string s = "{";
  for (std::size_t d = 0; d < depth; ++d) {
    std::string k = "k" + std::to_string(d);
    k.resize(key_length, 'a');
    s += "\"" + k + "\":{";
  }
  s += leaf;
  s += std::string(depth + 1, '}');
  return s;
}

}  // namespace vntcore::json_testing
