/*
 * Checks that generator and step programs return identical bytes on the calling thread and on the
 * worker pool, and that buffers of the wrong length are refused. Most tests plug in small
 * per-source functions whose records can be predicted by hand, with helpers building matching
 * programs and buffers. test_source also notes the evaluating thread in g_ran_on, which the path
 * test reads after each call. Other tests compile real effect families from text, to cover shared
 * fixture records and concurrent calls.
 */
#include "fx_api/fx_programs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fx_api/fx_api.hpp"
#include "fx_api/testing/fx_programs_testing.hpp"
#include "fx_generator/fx_intention.hpp"

namespace vntcore::fx_api {
namespace {

using fx_generator::FxGenerator;
using fx_generator::FxGeneratorFrameInput;
using fx_generator::FxIntention;

// Threads that evaluated each source, for the path checks.
std::vector<std::thread::id> g_ran_on(256);

// Two or three records per source, from the source's lower base and the frame.
void test_source(const FxGenerator& g, std::uint32_t s, const FxGeneratorFrameInput& in,
                 std::vector<FxIntention>& scratch, std::vector<std::uint8_t>& out) {
  // The tests using this function have at most 130 sources, so with 256 slots no two sources of a
  // call write the same element, even from different workers.
  g_ran_on[s % g_ran_on.size()] = std::this_thread::get_id();
  scratch.clear();
  // Reads the first lower-base value of source s, as the index counts doubles: with two
  // parameters, source 3 reads index 6, which lower_base_of fills with 1.5. Without parameters the
  // buffer is empty and must not be read.
  const double base = g.lower_base.empty()
                          ? 0.0
                          : fx_generator::fx_le_f64_at(in.lower_base, s * g.lower_base.size());
  fx_generator::fx_intention_upsert(scratch, {1, false, base + in.phase});
  fx_generator::fx_intention_upsert(scratch, {4, false, in.cycle_seconds});
  // The uneven record count makes a source's byte offset differ from a fixed stride, so a wrong
  // join order shows up in the bytes.
  if (s % 3 == 0)
    fx_generator::fx_intention_upsert(scratch, {6, false, in.humanization_present ? 1.0 : 0.0});
  for (const FxIntention& i : scratch) fx_generator::fx_intention_record_append(out, s, i);
}

// Source 100 lies in the second chunk (64 to 127), so in a split run the exception starts after
// the first chunk's range, inside a pool task.
void faulting_source(const FxGenerator& g, std::uint32_t s, const FxGeneratorFrameInput& in,
                     std::vector<FxIntention>& scratch, std::vector<std::uint8_t>& out) {
  if (s == 100) throw std::logic_error("source 100");
  test_source(g, s, in, scratch, out);
}

FxGenerator generator_of(std::size_t sources, std::size_t lower_base) {
  FxGenerator g;
  for (std::size_t i = 0; i < sources; ++i) g.source_ids.push_back("f" + std::to_string(i));
  for (std::size_t k = 0; k < lower_base; ++k)
    g.lower_base.push_back(static_cast<std::uint32_t>(k));
  // test_source writes parameters 1, 4 and 6, which all lie below these seven names.
  g.parameter_names = {"a", "b", "c", "d", "e", "f", "g"};
  g.cycle_seconds = 4.0;
  return g;
}

// Multiples of 0.25 are exact in binary and differ for each index, so a value read from the wrong
// place can't pass an exact comparison. The step tests also use this to fill state buffers.
std::vector<std::uint8_t> lower_base_of(std::size_t sources, std::size_t per_source) {
  std::vector<double> v(sources * per_source);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.25 * static_cast<double>(i);
  std::vector<std::uint8_t> out;
  fx_generator::fx_le_f64_append(out, v);
  return out;
}

// Assembles four bytes with the lowest first, whatever the host's byte order; at + 3 must be
// inside the buffer.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

TEST(FxGeneratorEvaluate, SplitAndSequentialGiveTheSameBytes) {
  // 130 sources make two full chunks of 64 and a last one of 2, so the join covers a partial chunk
  // too.
  const FxGeneratorProgram p(generator_of(130, 2), &test_source);
  const auto lb = lower_base_of(130, 2);
  const auto seq = p.evaluate_forced(0.5, 1.0, NAN, NAN, lb, false);
  const auto split = p.evaluate_forced(0.5, 1.0, NAN, NAN, lb, true);
  // Whichever path the current threshold selects here, the bytes have to agree.
  const auto automatic = p.evaluate(0.5, 1.0, NAN, NAN, lb);
  ASSERT_TRUE(seq.ok() && split.ok() && automatic.ok());
  EXPECT_EQ(seq.value(), split.value());
  EXPECT_EQ(seq.value(), automatic.value());
  // 130 sources, 44 of them with a third record; source 64 follows 63.
  ASSERT_EQ(seq.value().size(), 16u * (130 * 2 + 44));
  std::size_t at = 0;
  std::uint32_t previous = 0;
  // Records are 16 bytes and start with the source number. Steps of 0 or 1 up to 129 show that no
  // source is missing or out of order, also across chunk borders.
  for (; at < seq.value().size(); at += 16) {
    const std::uint32_t s = u32_at(seq.value(), at);
    EXPECT_GE(s, previous);
    EXPECT_LE(s - previous, 1u);
    previous = s;
  }
  EXPECT_EQ(previous, 129u);
  // NaN cycle: the compiled one; a given cycle is used as is.
  EXPECT_EQ(fx_generator::fx_le_f64_at(seq.value(), 3), 4.0);
  const auto zero_cycle = p.evaluate(0.5, 1.0, 0.0, 0.0, lb);
  EXPECT_EQ(fx_generator::fx_le_f64_at(zero_cycle.value(), 3), 0.0);
  EXPECT_EQ(fx_generator::fx_le_f64_at(zero_cycle.value(), 5), 1.0);  // humanization 0 is present
  EXPECT_EQ(fx_generator::fx_le_f64_at(seq.value(), 5), 0.0);
}

TEST(FxGeneratorEvaluate, PathFollowsThresholdAndSourceCount) {
  // The threshold is shared by all programs, so the test saves it here and puts it back at the
  // end.
  const std::uint32_t before = fx_parallel_threshold();
  const auto me = std::this_thread::get_id();
  const FxGeneratorProgram one(generator_of(1, 1), &test_source);
  const FxGeneratorProgram two(generator_of(2, 1), &test_source);
  // With 0 the count always reaches the threshold, which leaves the two-source minimum as the only
  // thing keeping one source on this thread.
  fx_set_parallel_threshold(0);
  ASSERT_TRUE(one.evaluate(0, 0, NAN, NAN, lower_base_of(1, 1)).ok());
  EXPECT_EQ(g_ran_on[0], me);
  ASSERT_TRUE(one.evaluate_forced(0, 0, NAN, NAN, lower_base_of(1, 1), true).ok());
  EXPECT_EQ(g_ran_on[0], me);
  ASSERT_TRUE(two.evaluate(0, 0, NAN, NAN, lower_base_of(2, 1)).ok());
  // Both sources fit in one chunk, so this also shows that a split with a single chunk still goes
  // to the pool.
  EXPECT_NE(g_ran_on[1], me);
  // The largest 32-bit value puts two sources far below the threshold, so Automatic stays here
  // while the forced call below still splits.
  fx_set_parallel_threshold(4294967295u);
  ASSERT_TRUE(two.evaluate(0, 0, NAN, NAN, lower_base_of(2, 1)).ok());
  EXPECT_EQ(g_ran_on[1], me);
  ASSERT_TRUE(two.evaluate_forced(0, 0, NAN, NAN, lower_base_of(2, 1), true).ok());
  EXPECT_NE(g_ran_on[1], me);
  fx_set_parallel_threshold(before);
}

TEST(FxGeneratorEvaluate, LowerBaseMustMatchExactly) {
  const FxGeneratorProgram none(generator_of(5, 0), &test_source);
  EXPECT_TRUE(none.evaluate(0, 0, NAN, NAN, {}).ok());
  // Without lower-base parameters the required length is 0, so a single byte is already too many.
  const std::uint8_t stray[1] = {0};
  EXPECT_EQ(none.evaluate(0, 0, NAN, NAN, stray).error(), VntCoreError::FxInput);
  const FxGeneratorProgram p(generator_of(3, 2), &test_source);
  auto lb = lower_base_of(3, 2);
  // Leaves 47 of the 3 x 2 x 8 = 48 bytes; the length is compared in bytes, not in whole doubles.
  lb.pop_back();
  EXPECT_EQ(p.evaluate(0, 0, NAN, NAN, lb).error(), VntCoreError::FxInput);
  // Zero sources need zero bytes even with two lower-base parameters, and the result is a success
  // with no records.
  const FxGeneratorProgram empty(generator_of(0, 2));
  EXPECT_TRUE(empty.evaluate(0, 0, NAN, NAN, {}).value().empty());
  EXPECT_EQ(p.lower_base_parameters(), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(p.parameter_names().size(), 7u);
  EXPECT_EQ(p.source_order().size(), 3u);
  EXPECT_EQ(p.source_order()[2], 2u);
}

// An exception from a per-source function leaves the call as an exception on both paths, rather
// than turning into an error Result.
TEST(FxGeneratorEvaluate, FaultInAChunkReachesTheCaller) {
  const FxGeneratorProgram p(generator_of(130, 1), &faulting_source);
  const auto lb = lower_base_of(130, 1);
  EXPECT_THROW((void)p.evaluate_forced(0, 0, NAN, NAN, lb, true), std::logic_error);
  EXPECT_THROW((void)p.evaluate_forced(0, 0, NAN, NAN, lb, false), std::logic_error);
}

// A compiled program of a family over `sources` fixtures of three kinds in
// turn (a moving head, a colour fixture, a moving head whose pan starts at
// -0.0, which may not share the first kind's record), every seventh source
// without a fixture.
std::unique_ptr<FxGeneratorProgram> family_program(const std::string& family, std::size_t sources,
                                                   std::string_view values) {
  std::string negative_zero(testing::kFxMovingHeadFixture);
  // The 16 characters replaced are exactly the searched text. If the fixture text no longer
  // contains it, find returns npos and replace throws std::out_of_range. The two zeros compare
  // equal as doubles but differ in bits.
  negative_zero.replace(negative_zero.find(R"("pan":{"lower":0)"), 16, R"("pan":{"lower":-0.0)");
  const std::string text =
      testing::fx_program_text(family, sources, [&](std::size_t i) -> std::string_view {
        // Must be tested first: source 6 is also a multiple of 3 and would otherwise get the
        // moving head.
        if (i % 7 == 6) return {};
        if (i % 3 == 1) return testing::kFxColorFixture;
        return i % 3 == 0 ? testing::kFxMovingHeadFixture : std::string_view(negative_zero);
      }, values);
  auto p = fx_generator_compile({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  EXPECT_TRUE(p.ok()) << family;
  // A failed compile gives nullptr, so callers assert on the pointer before using it.
  return p.ok() ? std::move(p.value()) : nullptr;
}

TEST(FxGeneratorEvaluate, FamiliesGiveTheSameBytesOnOneAndOnAllWorkers) {
  const std::string movement(testing::kFxMovementValues);
  const struct {
    const char* family;
    std::string values;
  } cases[] = {
      {"pulse", R"("color":{"color":{"_0":{"red":1,"green":0.5,"blue":0}}},)"
                R"("waveform":{"choice":{"_0":"Triangle"}},"attackSeconds":{"number":{"_0":0.2}})"},
      {"mover", movement},
      {"chase", movement},
      {"strobe", R"("randomRate":{"number":{"_0":0.5}})"},
      {"fire", ""},
  };
  for (const auto& c : cases) {
    const auto p = family_program(c.family, 1000, c.values);
    ASSERT_NE(p, nullptr);
    // Three records in turn, the -0.0 one apart from the 0 one; no record
    // for source 6.
    const std::vector<std::uint32_t> shares =
        fx_generator::fx_fixture_shares(p->generator().fixtures);
    // Each entry names the first source with the same record: source 3 points to 0, source 5 to 2,
    // and source 6 to itself. After the gap, source 7 is again of kind 7 % 3 = 1 and points to 1.
    EXPECT_EQ(std::vector<std::uint32_t>(shares.begin(), shares.begin() + 11),
              (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2, 6, 1, 2, 0, 1}));
    std::vector<double> lb(p->lower_base_parameters().size() * 1000);
    for (std::size_t i = 0; i < lb.size(); ++i) lb[i] = static_cast<double>(i % 97);
    std::vector<std::uint8_t> lower_base;
    fx_generator::fx_le_f64_append(lower_base, lb);
    for (double t : {0.0, 0.37, 1.5}) {
      const auto one = p->evaluate_forced(t, 2.0 * t, NAN, NAN, lower_base, false);
      const auto all = p->evaluate_forced(t, 2.0 * t, NAN, NAN, lower_base, true);
      // Repeating the split checks that a call doesn't depend on what an earlier one left behind
      // in the workers.
      const auto again = p->evaluate_forced(t, 2.0 * t, NAN, NAN, lower_base, true);
      ASSERT_TRUE(one.ok() && all.ok() && again.ok());
      EXPECT_FALSE(one.value().empty()) << c.family;
      EXPECT_EQ(one.value(), all.value()) << c.family << " at " << t;
      EXPECT_EQ(one.value(), again.value()) << c.family << " at " << t;
      // Each source on its own fixture record gives the same bytes as the
      // shared records.
      fx_generator::FxGeneratorFrameInput in;
      // This input skips the program's run, which would replace a NaN cycle by the compiled one,
      // so the cycle is set by hand. fixture_share keeps its default, which is what separates this
      // evaluation from the one above.
      in.cycle_seconds = p->generator().cycle_seconds;
      in.lower_base = lower_base;
      in.phase = t;
      in.elapsed = 2.0 * t;
      EXPECT_EQ(one.value(), fx_generator::fx_generator_chunk_task(p->generator(), in,
                                                                   p->source_order()))
          << c.family << " at " << t;
    }
  }
}

TEST(FxGeneratorEvaluate, ConcurrentSplitCallsOfOneProgramAgree) {
  const auto p = family_program("pulse", 3000, R"("color":{"color":{"_0":{"red":1,"green":0,"blue":0}}})");
  ASSERT_NE(p, nullptr);
  // An empty lower base succeeds only if the compiled program has no lower-base parameters;
  // otherwise 3000 sources would need a longer buffer.
  const auto expected = p->evaluate_forced(0.3, 0.6, NAN, NAN, {}, false);
  ASSERT_TRUE(expected.ok());
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 20; ++i) {
        const auto r = p->evaluate_forced(0.3, 0.6, NAN, NAN, {}, true);
        // Each thread counts in its own element, so the counters need no lock, and they are
        // checked only after all threads have joined.
        if (!r.ok() || r.value() != expected.value()) ++mismatches[static_cast<std::size_t>(k)];
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, (std::vector<int>(4, 0)));
}

// A step body that counts frames in the state and intends its tracked values.
void step_source(const fx_steps::FxStepsEvalContext& ctx, std::uint32_t s, std::span<double> state,
                 std::vector<std::uint8_t>& out) {
  const std::size_t t = ctx.program->parameter_names.size();
  // A record has 2T + 1 doubles. The last one is the counter, the first T are overwritten below,
  // and the T in between pass through unchanged.
  state[2 * t] += 1.0;
  for (std::size_t k = 0; k < t; ++k) {
    state[k] = ctx.timing.elapsed * ctx.timing.rate + static_cast<double>(s);
    fx_generator::fx_intention_record_append(out, s,
                                             {static_cast<std::uint32_t>(k), k % 2 == 1, state[k]});
  }
}

// The source count is only a number and nothing is allocated per source, which lets the length
// tests ask for 2^62 sources.
fx_steps::FxStepsCompiled steps_of(std::size_t sources, std::size_t params,
                                   std::size_t lower_base) {
  fx_steps::FxStepsCompiled p;
  p.source_count = sources;
  for (std::size_t k = 0; k < params; ++k) p.parameter_names.push_back("p" + std::to_string(k));
  for (std::size_t k = 0; k < lower_base; ++k)
    p.lower_base.push_back(static_cast<std::uint32_t>(k));
  p.cycle = 8.0;
  p.segment_scale = 0.5;
  return p;
}

TEST(FxStepsEvaluate, SplitAndSequentialGiveTheSameStateAndRecords) {
  const FxStepsProgram p(steps_of(130, 2, 1), &step_source);
  EXPECT_EQ(p.state_record(), 5u);
  EXPECT_EQ(p.cycle_timing(), (std::vector<double>{8.0, 0.5}));
  const auto lb = lower_base_of(130, 1);
  std::vector<std::uint8_t> state = lower_base_of(130, 5);
  // Three bytes don't make up a double, so the decoded count stays at 130 x 5 = 650 and the check
  // passes.
  state.insert(state.end(), {1, 2, 3});  // trailing bytes are ignored
  const auto seq = p.evaluate_forced(2.0, 0.5, lb, state, false);
  const auto split = p.evaluate_forced(2.0, 0.5, lb, state, true);
  ASSERT_TRUE(seq.ok() && split.ok());
  EXPECT_EQ(seq.value(), split.value());
  const std::size_t state_bytes = 130 * 5 * 8;
  // The state takes 5200 bytes and the two records per source 4160, so the output has 9360.
  ASSERT_EQ(seq.value().size(), state_bytes + 130 * 2 * 16);
  // Source 7's frame counter went up by one; its second record is relative.
  EXPECT_EQ(fx_generator::fx_le_f64_at(seq.value(), 7 * 5 + 4), 0.25 * (7 * 5 + 4) + 1.0);
  // Record 15 is source 7's second, as 7 x 2 + 1 = 15. Its word at offset 4 holds parameter 1 with
  // the top bit set for relative. Record 128 below is the first of source 64, where the second
  // chunk begins.
  EXPECT_EQ(u32_at(seq.value(), state_bytes + 16 * 15 + 4), 0x80000001u);
  EXPECT_EQ(u32_at(seq.value(), state_bytes + 16 * 128), 64u);
}

TEST(FxStepsEvaluate, BufferChecks) {
  const FxStepsProgram p(steps_of(3, 1, 2), &step_source);
  const auto lb = lower_base_of(3, 2);
  // One parameter gives a state record of 2 x 1 + 1 = 3 doubles, so three sources need 9.
  const auto state = lower_base_of(3, 3);
  EXPECT_TRUE(p.evaluate(0, 1, lb, state).ok());
  auto short_state = state;
  short_state.resize(state.size() - 8);
  EXPECT_EQ(p.evaluate(0, 1, lb, short_state).error(), VntCoreError::FxInput);
  auto long_lb = lb;
  // The lower base is measured in bytes, so one extra byte fails here, whereas a partial double at
  // the end of the state is ignored.
  long_lb.push_back(0);
  EXPECT_EQ(p.evaluate(0, 1, long_lb, state).error(), VntCoreError::FxInput);

  const FxStepsProgram empty(steps_of(0, 3, 1), &step_source);
  // Seven bytes decode to no double, which matches zero sources; eight decode to one and are
  // refused.
  const std::uint8_t seven[7] = {};
  EXPECT_TRUE(empty.evaluate(0, 1, {}, seven).value().empty());
  const std::uint8_t eight[8] = {};
  EXPECT_EQ(empty.evaluate(0, 1, {}, eight).error(), VntCoreError::FxInput);
  EXPECT_EQ(FxStepsProgram(steps_of(1, 0, 0)).state_record(), 1u);
}

TEST(FxStepsEvaluate, WrappedLengthsNeverAcceptAShortBuffer) {
  // 2^62 sources x 4 parameters x 8 bytes wraps to 0 in 64 bits.
  const FxStepsProgram huge(steps_of(std::size_t{1} << 62, 0, 4), &step_source);
  EXPECT_EQ(huge.evaluate(0, 1, {}, {}).error(), VntCoreError::FxInput);
  // 2^63 sources x a state record of 2: the state count wraps to 0.
  const FxStepsProgram wide(steps_of(std::size_t{1} << 63, 0, 0), &step_source);
  EXPECT_EQ(wide.evaluate(0, 1, {}, {}).error(), VntCoreError::FxInput);
  // The first step, 2^62 x 4 = 2^64, already exceeds 64 bits, so the factor 8 is never applied.
  EXPECT_FALSE(fx_checked_product(std::uint64_t{1} << 62, 4, 8).has_value());
  EXPECT_EQ(fx_checked_product(3, 4, 8), 96u);
}

}  // namespace
}  // namespace vntcore::fx_api
