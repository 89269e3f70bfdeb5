// Step-program JSON through the compiler and, when it compiles, a few frames
// of evaluation with the state handed from frame to frame: no input may
// crash, trap a sanitizer or allocate without bound, a compiled program
// keeps its table promises, and the split evaluation gives the calling
// thread's bytes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "fuzz_check.hpp"
#include "fx_api/fx_programs.hpp"
#include "fx_generator/fx_intention.hpp"
#include "fx_steps/fx_steps.hpp"

namespace {

using namespace vntcore;

void check_program(const fx_steps::FxStepsCompiled& p) {
  const std::size_t t = p.parameter_names.size();
  // The predicate matches a neighbour that is equal or smaller, so finding none proves the names
  // strictly ascending and free of duplicates.
  VNT_FUZZ_CHECK(std::adjacent_find(p.parameter_names.begin(), p.parameter_names.end(),
                                    [](const auto& a, const auto& b) { return !(a < b); }) ==
                 p.parameter_names.end());
  VNT_FUZZ_CHECK(p.source_count == p.ids.size() && p.linked.size() == p.ids.size() &&
                 p.capabilities.size() == p.ids.size() && p.groups.size() == p.ids.size());
  VNT_FUZZ_CHECK(p.slot.size() == t);
  // slot must invert lower_base: if lower_base is {1, 4}, slot[1] is 0 and slot[4] is 1.
  // Parameters absent from lower_base are not checked.
  for (std::size_t k = 0; k < p.lower_base.size(); ++k) {
    VNT_FUZZ_CHECK(p.lower_base[k] < t && p.slot[p.lower_base[k]] == k);
    if (k > 0) VNT_FUZZ_CHECK(p.lower_base[k - 1] < p.lower_base[k]);
  }
  for (std::int64_t g : p.groups) VNT_FUZZ_CHECK(g >= 0 && g < p.group_count);
  VNT_FUZZ_CHECK(p.group_count >= 1);
  for (const auto& caps : p.capabilities)
    for (std::size_t k = 0; k < caps.size(); ++k) {
      VNT_FUZZ_CHECK(caps[k].parameter < t);
      // Equal neighbours pass here, so one source may list a parameter more than once.
      if (k > 0) VNT_FUZZ_CHECK(caps[k - 1].parameter <= caps[k].parameter);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto compiled = fx_steps::fx_steps_compile_program(std::span<const std::uint8_t>(data, size));
  if (!compiled) return 0;
  check_program(*compiled);
  // These sizes are read before the program is moved from below.
  const std::size_t n = compiled->ids.size();
  // Counted in doubles: 3 parameters give 7, or 56 bytes per source.
  const std::size_t record = 2 * compiled->parameter_names.size() + 1;
  const std::size_t lower = compiled->lower_base.size();
  // Keep the frames small: huge tables only cost time here.
  if (n * (record + lower) > 200000) return 0;
  const fx_api::FxStepsProgram program(std::move(*compiled));

  std::vector<double> lb(n * lower);
  // Cycles through an in-range value, a negative one and NaN, so neighbouring lower values differ
  // in kind.
  for (std::size_t i = 0; i < lb.size(); ++i)
    lb[i] = i % 3 == 0 ? 0.25 : i % 3 == 1 ? -7.0 : std::nan("");
  std::vector<std::uint8_t> lb_bytes;
  fx_generator::fx_le_f64_append(lb_bytes, lb);
  std::vector<std::uint8_t> state;
  fx_generator::fx_le_f64_append(
      state, std::vector<double>(n * record, std::numeric_limits<double>::quiet_NaN()));

  // Elapsed time jumps far ahead and then back below zero, and the last two rates are not finite.
  // Evaluation must succeed on each frame.
  const double frames[][2] = {{0.0, 1.0},  {0.37, 1.0}, {1.5, 2.5},     {2.0, 1.0},
                              {1e12, 1.0}, {-1.0, NAN}, {3.0, INFINITY}};
  for (const auto& [elapsed, rate] : frames) {
    auto seq = program.evaluate_forced(elapsed, rate, lb_bytes, state, false);
    VNT_FUZZ_CHECK(seq.ok());
    const std::vector<std::uint8_t>& out = seq.value();
    // The n records come first, then a tail in 16-byte units: with n = 2 and record = 7, sizes
    // 112, 128 and 144 pass.
    VNT_FUZZ_CHECK(out.size() >= 8 * n * record && (out.size() - 8 * n * record) % 16 == 0);
    if (n >= 2 && n <= 200) {
      // Must run before state is replaced, as both evaluations need the same starting state.
      // Comparing bytes also holds NaN results to the same bit pattern.
      auto split = program.evaluate_forced(elapsed, rate, lb_bytes, state, true);
      VNT_FUZZ_CHECK(split.ok() && split.value() == out);
    }
    // Only the records carry over; the tail is dropped, so the next frame gets a state of the
    // original size.
    state.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(8 * n * record));
  }
  return 0;
}
