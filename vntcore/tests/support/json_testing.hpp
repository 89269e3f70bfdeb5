// The tests' JSON literals read into trees.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "json/json.hpp"

namespace vntcore::json_testing {

// The tree of text; a text that does not read fails the test and gives null.
inline json::JsonValue parse(std::string_view text) {
  auto r = json::json_parse(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? std::move(r).value() : json::JsonValue();
}

}  // namespace vntcore::json_testing
