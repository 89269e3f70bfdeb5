/*
 * Checks that the splitter finds two elements in an object even when an array holds a bracket
 * inside a string.
 */
#include "parallel/json_parallel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parallel/parallel.hpp"

namespace vntcore::json {
namespace {

TEST(JsonSpans, Smoke) {
  auto s = json_element_spans(R"({"a":1, "b" : [1,"]"]})", 0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->elements.size(), 2u);
}

}  // namespace
}  // namespace vntcore::json
