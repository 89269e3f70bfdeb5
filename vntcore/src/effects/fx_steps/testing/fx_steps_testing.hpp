// Small builders of step-program JSON and a plain serial driver for the step
// tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fx_generator/fx_intention.hpp"
#include "fx_steps/fx_steps.hpp"

namespace vntcore::fx_steps::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An absolute, relative, tracked or background step value.
inline std::string abs_value(const std::string& p, double v, const std::string& extra = "") {
  // std::to_string keeps six decimals, so 0.0000001 is written as 0.000000. The id goes in
  // unescaped, and extra must bring its own leading comma.
  return R"({"parameterID": ")" + p + R"(", "mode": {"absolute": {"_0": )" + std::to_string(v) +
         "}}" + extra + "}";
}
inline std::string rel_value(const std::string& p, double v) {
  return R"({"parameterID": ")" + p + R"(", "mode": {"relative": {"_0": )" + std::to_string(v) +
         "}}}";
}
inline std::string word_value(const std::string& p, const std::string& mode) {
  return R"({"parameterID": ")" + p + R"(", "mode": {")" + mode + R"(": {}}})";
}
inline std::string step(const std::string& values, double time = 1, double dwell = 1) {
  return R"({"values": [)" + values + R"(], "time": )" + std::to_string(time) + R"(, "dwell": )" +
         std::to_string(dwell) + "}";
}

struct RecipeParts {
  RecipeParts() = default;
  // Lets a std::string such as the result of step() be passed straight to recipe(). A bare string
  // literal would need two user conversions and does not convert implicitly.
  RecipeParts(std::string s) : steps(std::move(s)) {}  // NOLINT: implicit on purpose
  std::string steps;                                   // the elements of "steps"
  std::string distribution;                     // extra members of "distribution", leading comma
  std::string randomization;                    // members of "randomization"
  std::string timing = R"("cycleSeconds": 4)";  // members of "timing"
  std::string direction = R"({"forward": {}})";
  std::string extra;  // extra recipe members, leading comma
};

inline std::string recipe(const RecipeParts& r) {
  return R"({"steps": [)" + r.steps + R"(], "distribution": {"direction": )" + r.direction +
         R"(, "randomization": {)" + r.randomization + "}" + r.distribution + R"(}, "timing": {)" +
         r.timing + "}" + r.extra + "}";
}

// ids "s0".."s{n-1}", each with the same capabilities object.
inline std::string program(std::size_t n, const std::string& recipe_text, const std::string& caps,
                           const std::string& extra = "") {
  std::string ids, all;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = "\"s" + std::to_string(i) + "\"";
    // Only the first entry goes without a separator, so n = 2 gives "s0", "s1" in both lists.
    ids += (i ? ", " : "") + id;
    all += (i ? ", " : "") + id + ": " + caps;
  }
  return R"({"ids": [)" + ids + R"(], "recipe": )" + recipe_text + R"(, "capabilities": {)" + all +
         "}" + extra + "}";
}

inline std::optional<FxStepsCompiled> compile(const std::string& text) {
  return fx_steps_compile_program(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// One 16-byte output record, decoded so that tests can compare its parts.
struct Record {
  std::uint32_t source = 0;
  std::uint32_t parameter = 0;
  bool relative = false;
  double value = 0.0;
};

struct Frame {
  std::vector<double> state;
  std::vector<Record> records;
};

// Every source on the calling thread; the state starts all NaN when empty.
inline Frame run_frame(const FxStepsCompiled& p, double elapsed, std::vector<double> state = {},
                       const std::vector<double>& lower_base = {}, double rate = 1.0) {
  // Each source owns r consecutive doubles of state: with 3 parameters r is 7, and source 2 starts
  // at index 14.
  const std::size_t r = 2 * p.parameter_names.size() + 1;
  // A state passed in must already hold r doubles for each source. Passing the state of an earlier
  // Frame carries it on into this one.
  if (state.empty()) state.assign(p.ids.size() * r, kNaN);
  std::vector<double> lb = lower_base;
  // Without a given base each source gets zeros, one per entry of the program's own lower_base.
  if (lb.empty()) lb.assign(p.ids.size() * p.lower_base.size(), 0.0);
  std::vector<std::uint8_t> lb_bytes;
  fx_generator::fx_le_f64_append(lb_bytes, lb);
  FxStepsEvalContext ctx;
  ctx.program = &p;
  ctx.timing = fx_steps_frame_timing(p, elapsed, rate);
  ctx.lower_base = lb_bytes;
  std::vector<std::uint8_t> out;
  // Sources run in index order and append to one buffer, so the records come out grouped by
  // ascending source.
  for (std::size_t s = 0; s < p.ids.size(); ++s)
    fx_steps_evaluate(ctx, static_cast<std::uint32_t>(s),
                      std::span<double>(state).subspan(s * r, r), out);
  Frame f;
  f.state = std::move(state);
  for (std::size_t at = 0; at + 16 <= out.size(); at += 16) {
    std::uint32_t src = 0, par = 0;
    // Both words are little-endian, so the loop starts from the highest byte: 80 00 00 00 reads as
    // source 128.
    for (int i = 3; i >= 0; --i) {
      src = (src << 8) | out[at + static_cast<std::size_t>(i)];
      par = (par << 8) | out[at + 4 + static_cast<std::size_t>(i)];
    }
    // The second word carries the relative flag beside the parameter index, so the two are split
    // by mask. The value is the second double of the record: at = 16 gives index 3, which is bytes
    // 24 to 31.
    f.records.push_back(Record{src, par & fx_generator::kFxParameterMask,
                               (par & fx_generator::kFxRelativeFlag) != 0,
                               fx_generator::fx_le_f64_at(out, at / 8 + 1)});
  }
  return f;
}

}  // namespace vntcore::fx_steps::testing
