/*
 * Pins the step-program readers and the chunk evaluator to small worked cases. Reader tests parse
 * literal JSON and check what is kept, skipped or named by default. The chunk test swaps in its
 * own evaluate callback, so it checks source numbering, state slicing and record output without a
 * compiled program.
 */
#include "fx_steps/fx_steps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json_testing.hpp"

namespace vntcore::fx_steps {
namespace {

using json_testing::parse;

TEST(FxStepsReaders, EvenGroups) {
  // Item i falls in group i * 3 / 10, rounded down: item 3 gives 0 and item 4 gives 1, so the
  // first group takes the extra item.
  EXPECT_EQ(fx_even_group_of(0, 10, 10, 3),
            (std::vector<std::int64_t>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(fx_even_group_of(0, 1, 1, 1), (std::vector<std::int64_t>{0}));
  EXPECT_EQ(fx_even_group_of(4, 6, 10, 3), (std::vector<std::int64_t>{1, 1}));
  EXPECT_TRUE(fx_even_group_of(3, 3, 10, 3).empty());
}

TEST(FxStepsReaders, BoundsByParameter) {
  const json::JsonValue o = parse(R"({
    "dimmer": {"lower": 0.2, "upper": 0.8},
    "half": {"lower": 1},
    "inf": {"lower": "inf", "upper": 1},
    "flat": 3,
    "swap": {"lower": 5, "upper": -5}
  })");
  const FxBoundsMap m = fx_bounds_by_parameter_read(o.as_object());
  // half lacks an upper bound and flat is no object, so both are dropped; swap stays with its
  // bounds unsorted.
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m.at("dimmer"), (FxBounds{0.2, 0.8}));
  EXPECT_EQ(m.at("inf"), (FxBounds{INFINITY, 1}));
  EXPECT_EQ(m.at("swap"), (FxBounds{5, -5}));
  EXPECT_EQ(m.count("half"), 0u);
}

TEST(FxStepsReaders, GateStreamsAndStringItems) {
  EXPECT_EQ(fx_gate_stream_id(std::nullopt, "dimmer"), "dimmer.gate");
  EXPECT_EQ(fx_gate_stream_id("g1", "dimmer"), "g1");
  std::vector<std::string> list = {"a"};
  json_string_items_append(list, parse(R"(["b", 1, null, "c"])").as_array());
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(FxStepsReaders, ParallelChunkNumbersItsSources) {
  FxStepsEvalContext ctx;
  ctx.evaluate = [](const FxStepsEvalContext&, std::uint32_t source, std::span<double> state,
                    std::vector<std::uint8_t>& out) {
    state[0] = static_cast<double>(source);
    fx_generator::fx_intention_record_append(out, source, {0, true, state[1]});
  };
  std::vector<double> slice(3 * 2 + 1, 7.0);  // two records of three and a stray double
  // Chunk 2 must start at source 128, and each source appends 16 bytes.
  const auto out = fx_steps_parallel_chunk(2, slice, 3, ctx);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[0], 128);
  EXPECT_EQ(out[16], 129);
  EXPECT_EQ(slice[0], 128.0);
  EXPECT_EQ(slice[3], 129.0);
  EXPECT_EQ(slice[6], 7.0);
}

}  // namespace
}  // namespace vntcore::fx_steps
