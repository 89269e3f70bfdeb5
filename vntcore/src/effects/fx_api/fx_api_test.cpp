/*
 * Exercises the binding-level operations with small hand-checked inputs. The helpers turn doubles
 * and text into the byte buffers the host would send and turn byte results back into doubles, so
 * the tests see the same interface as the host. Accepted calls are compared with exact values, and
 * refused ones must carry FxInput. The worker threshold is shared process state, so the test that
 * changes it puts it back.
 */
#include "fx_api/fx_api.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fx_generator/fx_intention.hpp"

namespace vntcore::fx_api {
namespace {

std::vector<std::uint8_t> doubles(std::initializer_list<double> v) {
  std::vector<std::uint8_t> out;
  fx_generator::fx_le_f64_append(out, std::vector<double>(v));
  return out;
}

std::vector<double> tempo(std::initializer_list<double> samples) {
  return fx_generator::fx_le_f64_list(fx_tempo_progress(doubles(samples)));
}

// Copies char by char without checking the encoding, so bytes such as 0xFF reach the parser
// unchanged.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(FxTempoProgress, PlayedTimeAfterEachSample) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The played flag of the later sample decides whether a gap counts: 0 to 1 adds 1, 1 to 3 adds
  // nothing because the sample at 3 has flag 0, and 3 to 4 adds 1.
  EXPECT_EQ(tempo({0, 1, 1, 1, 3, 0, 4, 1}), (std::vector<double>{0, 1, 1, 2}));
  // A step back in time adds nothing but becomes the new reference, so 2 to 3 then adds 1.
  EXPECT_EQ(tempo({5, 1, 2, 1, 3, 1}), (std::vector<double>{0, 0, 1}));
  // A time that is not finite adds nothing and leaves the reference at 0, so the sample at 2 adds
  // the full 2.
  EXPECT_EQ(tempo({0, 1, nan, 1, 2, 1}), (std::vector<double>{0, 0, 2}));
  EXPECT_EQ(tempo({0, 1, inf, 1, 2, 1}), (std::vector<double>{0, 0, 2}));
  // Any flag other than zero counts as played, NaN included, while -0.0 equals zero and does not.
  EXPECT_EQ(tempo({0, 0, 1, nan, 2, -0.0}), (std::vector<double>{0, 1, 1}));
  EXPECT_TRUE(fx_tempo_progress({}).empty());
  std::vector<std::uint8_t> short_buffer(15, 0);
  EXPECT_TRUE(fx_tempo_progress(short_buffer).empty());
  // Three doubles hold one whole sample and half of another, so one 8-byte result comes back.
  std::vector<std::uint8_t> b24 = doubles({1, 1, 2});
  EXPECT_EQ(fx_tempo_progress(b24).size(), 8u);
}

TEST(FxCompile, RefusesWhatIsNotAProgram) {
  for (const std::string& text : {std::string("[1]"), std::string("null"), std::string("\xFF\xFE"),
                                  std::string(""), std::string("{\"ids\": "), std::string("{}")}) {
    const auto t = bytes(text);
    auto g = fx_generator_compile(t);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error(), VntCoreError::FxInput) << text;
    auto r = fx_generator_compile_recipe(t);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), VntCoreError::FxInput) << text;
    auto s = fx_steps_compile(t);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), VntCoreError::FxInput) << text;
    auto q = fx_target_resolve(t);
    // The same text is still refused by the three compile calls above.
    if (text == "{}") {
      ASSERT_TRUE(q.ok());  // an empty request is a readable one
      continue;
    }
    ASSERT_FALSE(q.ok());
    EXPECT_EQ(q.error(), VntCoreError::FxInput) << text;
  }
}

TEST(FxCompose, ReadsThreeDoubleListsAndRefusesShortContributions) {
  // Buffers of 0 to 7 bytes are empty lists.
  const std::vector<std::uint8_t> seven(7, 0x40);
  auto empty = fx_compose(seven, seven, seven);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(fx_generator::fx_le_f64_list(empty.value()), (std::vector<double>{0, 0}));
  auto c = doubles({7, 0, 0, 0.5, 1, -1, 0, 1, 0, 0, 0.2});
  c.push_back(0x01);  // a trailing byte is ignored
  auto bounds = doubles({0, 0.45});
  bounds.push_back(0x02);
  auto one = fx_compose(c, bounds, doubles({0.4}));
  ASSERT_TRUE(one.ok());
  // The contribution's 0.5 comes out as 0.45, the upper bound.
  EXPECT_EQ(fx_generator::fx_le_f64_list(one.value()), (std::vector<double>{1, 0, 0, 0.45, 7}));
  // Differs from the accepted contribution just in the eighth double, 2 instead of 1.
  auto refused = fx_compose(doubles({7, 0, 0, 0.5, 1, -1, 0, 2, 0, 0, 0.2}), bounds, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), VntCoreError::FxInput);
}

TEST(FxTargetResolve, ReturnsTheResolverText) {
  const auto q = fx_target_resolve(bytes(R"({"ordered":["a"],"target":{"x":1}})"));
  ASSERT_TRUE(q.ok());
  // Compares the whole text, so key order and spacing are part of what is checked.
  EXPECT_EQ(std::string(q.value().begin(), q.value().end()),
            R"({"cycle":["a"],"released":[],"state":"ready"})");
}

TEST(FxThreshold, StoresAnyValue) {
  const std::uint32_t before = fx_parallel_threshold();
  // Holds as long as no earlier test in the process leaves another value behind.
  EXPECT_EQ(before, 2048u);
  for (std::uint32_t v : {0u, 4294967295u, 7u}) {
    fx_set_parallel_threshold(v);
    EXPECT_EQ(fx_parallel_threshold(), v);
  }
  fx_set_parallel_threshold(before);
}

TEST(FxMetrics, ReadsTheIntervalsAsDoubles) {
  EXPECT_EQ(fx_metrics_percentile(8, {}, 0.5), 0.0);
  auto b = doubles({3, 1, 2});
  b.push_back(0xFF);  // a trailing byte is ignored
  // The median of 3, 1, 2 is 2 whatever order they arrive in.
  EXPECT_EQ(fx_metrics_percentile(8, b, 0.5), 2.0);
}

}  // namespace
}  // namespace vntcore::fx_api
