// Step programs through the generated exports: compiled from the
// host's JSON, evaluated frame after frame with the state handed back, on the
// calling thread and on the worker pool.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

// The test library carries the same generated exports; its worker pool is
// its own, so splitting here leaves the core library's pool unstarted for the
// tests that configure it.
const Host& lib() {
  // Built on the first call and shared by all helpers below, so handles and buffers go back to the
  // library that made them.
  static Host h("VNT_FIXTURE_LIB");
  return h;
}

constexpr int kFxInput = 12;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Record fields are little-endian, unlike the big-endian count in front of a byte list, so the
// highest byte is read last in memory and first in the loop.
std::uint32_t le_u32(const Bytes& b, std::size_t at) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | b.at(at + static_cast<std::size_t>(i));
  return u;
}

// The bytes of a byte-list result (its big-endian count stripped).
Bytes payload(ByteBuffer b) {
  const Bytes all = lib().take(b);
  // A result too short to hold a count becomes an empty payload, which the callers' size checks
  // then catch.
  if (all.size() < 4) return {};
  return Bytes(all.begin() + 4, all.end());
}

// The error number is a big-endian 32-bit value at the start of the error bytes; reading only its
// low byte is enough for numbers up to 255. -1 means there was no number to read.
int error_number(Status& s) {
  EXPECT_EQ(s.code(), 1);
  const Bytes e = lib().take(s.st.error_buf);
  return e.size() >= 4 ? e[3] : -1;
}

// 130 targets over two steps of dimmer levels (4 s cycle), a tracked pan
// step, a per-target offset on pan and a noise modulation on dimmer.
std::string program_json() {
  std::string ids, caps;
  for (int i = 0; i < 130; ++i) {
    const std::string id = "\"t" + std::to_string(i) + "\"";
    ids += (i ? "," : "") + id;
    caps += (i ? "," : "") + id +
            R"(: {"dimmer": {"minimum": 0, "maximum": 1}, "pan": {"minimum": -1, "maximum": 1}})";
  }
  // Each step lasts time 1 plus dwell 1, so the two fill the 4 s cycle and the second begins at 2
  // s. Its tracked pan carries no value of its own, which makes the result depend on the state
  // handed in.
  return R"({"ids": [)" + ids + R"(], "capabilities": {)" + caps + R"(},
    "recipe": {
      "steps": [
        {"values": [{"parameterID": "dimmer", "mode": {"absolute": {"_0": 0.2}}},
                    {"parameterID": "pan", "mode": {"absolute": {"_0": 0.5}}}], "time": 1, "dwell": 1},
        {"values": [{"parameterID": "dimmer", "mode": {"absolute": {"_0": 0.8}}},
                    {"parameterID": "pan", "mode": {"tracked": {}}}], "time": 1, "dwell": 1}],
      "distribution": {"direction": {"forward": {}}, "randomization": {}, "groupCount": 4,
                       "perParameterIndexOffsets": {"pan": [0, 0.1, 0.2, 0.3]}},
      "timing": {"cycleSeconds": 4},
      "stochasticModulations": [{"schemaVersion": 1, "kind": "smoothNoise", "seed": 7, "rateHz": 3,
                                 "parameterIDs": ["dimmer"], "interpolation": true, "clusterSize": 8,
                                 "boundsByParameter": {"dimmer": {"lower": 0.1, "upper": 0.9}}}]}})";
}

// Owns one handle and frees it at the end of the scope, so no two Programs may hold the same
// handle. Method calls are given a clone each, which the tests do not free themselves.
struct Program {
  void* handle = nullptr;
  void* clone() const {
    Status s;
    return lib().fn<void*(void*, CallStatus*)>("bind_vntcore_fn_clone_fxstepsprogram")(handle, &s);
  }
  ~Program() {
    Status s;
    if (handle != nullptr)
      lib().fn<void(void*, CallStatus*)>("bind_vntcore_fn_free_fxstepsprogram")(handle, &s);
  }
};

// Returns null on refusal, with the error left in the status. The text is only borrowed, so the
// local copy has to live until the call returns.
void* compile(const std::string& text, Status& s) {
  const Bytes b(text.begin(), text.end());
  return lib().fn<void*(ForeignBytes, CallStatus*)>("bind_vntcore_fn_func_fx_steps_compile")(
      borrow(b), &s);
}

using Forced = ByteBuffer(void*, double, double, ForeignBytes, ForeignBytes, std::int8_t,
                          CallStatus*);

TEST(FxStepsHost, CompiledProgramDescribesItself) {
  Status s;
  const Program p{compile(program_json(), s)};
  ASSERT_EQ(s.code(), 0);
  ASSERT_NE(p.handle, nullptr);
  const Bytes names = lib().take(lib().fn<ByteBuffer(void*, CallStatus*)>(
      "bind_vntcore_fn_method_fxstepsprogram_parameter_names")(p.clone(), &s));
  // The order matters beyond this test: dimmer is parameter 0 and pan is parameter 1, the numbers
  // that the evaluated records and the lower base list use.
  EXPECT_EQ(names, (Bytes{0,   0,   0,   2, 0, 0, 0, 6,   'd', 'i', 'm',
                          'm', 'e', 'r', 0, 0, 0, 3, 'p', 'a', 'n'}));
  const Bytes lower = lib().take(lib().fn<ByteBuffer(void*, CallStatus*)>(
      "bind_vntcore_fn_method_fxstepsprogram_lower_base_parameters")(p.clone(), &s));
  EXPECT_EQ(lower, (Bytes{0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1}));
  const Bytes timing = lib().take(lib().fn<ByteBuffer(void*, CallStatus*)>(
      "bind_vntcore_fn_method_fxstepsprogram_cycle_timing")(p.clone(), &s));
  ASSERT_EQ(timing.size(), 4u + 16);
  EXPECT_EQ(timing[3], 2);
  // Five doubles of state per target, hence the 130 * 5 buffers in the tests below.
  EXPECT_EQ(lib().fn<std::uint32_t(void*, CallStatus*)>(
                "bind_vntcore_fn_method_fxstepsprogram_state_record")(p.clone(), &s),
            5u);
  EXPECT_EQ(s.code(), 0);
}

TEST(FxStepsHost, FramesOnBothPathsGiveTheSameStateAndRecords) {
  Status s;
  const Program p{compile(program_json(), s)};
  ASSERT_NE(p.handle, nullptr);
  auto forced = lib().fn<Forced>("bind_vntcore_fn_method_fxstepsprogram_evaluate_forced");
  std::vector<double> lb(130 * 2);
  // Two values per target in the order of the lower base parameters: dimmer 0.5, then pan -0.25.
  for (std::size_t i = 0; i < lb.size(); ++i) lb[i] = i % 2 == 0 ? 0.5 : -0.25;
  const Bytes lb_bytes = le_doubles(lb);
  // NaN in every slot stands for no earlier frame.
  Bytes state = le_doubles(std::vector<double>(130 * 5, kNaN));
  const std::size_t state_bytes = 130 * 5 * 8;
  // The times fall in both steps, just before the wrap, exactly on it and inside the second cycle.
  for (double t : {0.0, 0.5, 1.5, 2.5, 3.99, 4.0, 6.25}) {
    Status a, b;
    const Bytes seq = payload(forced(p.clone(), t, 1.0, borrow(lb_bytes), borrow(state), 0, &a));
    const Bytes split = payload(forced(p.clone(), t, 1.0, borrow(lb_bytes), borrow(state), 1, &b));
    ASSERT_EQ(a.code(), 0);
    ASSERT_EQ(b.code(), 0);
    // Comparing bytes also covers NaN slots, which would never compare equal as doubles.
    ASSERT_EQ(seq, split) << t;
    ASSERT_GT(seq.size(), state_bytes);
    // The payload is the new state, 130 * 5 * 8 = 5200 bytes, followed by records of 16 bytes.
    ASSERT_EQ((seq.size() - state_bytes) % 16, 0u);
    // Records come source after source.
    for (std::size_t at = state_bytes + 16; at < seq.size(); at += 16)
      ASSERT_LE(le_u32(seq, at - 16), le_u32(seq, at));
    // This frame's state becomes the next frame's input, so the frames must run in this order.
    state.assign(seq.begin(), seq.begin() + static_cast<std::ptrdiff_t>(state_bytes));
  }
  // At 2.5 s target 0 holds step 1: pan repeats its tracked 0.5 from the state.
  Status c;
  const Bytes carried =
      payload(forced(p.clone(), 2.5, 1.0, borrow(lb_bytes), borrow(state), 0, &c));
  const Bytes fresh =
      payload(forced(p.clone(), 2.5, 1.0, borrow(lb_bytes),
                     borrow(le_doubles(std::vector<double>(130 * 5, kNaN))), 0, &c));
  // A record holds the source, the parameter with its top bit masked off here, and a double at
  // byte 8. The scan can stop at the first other source because records are ordered by source. NaN
  // also comes back when there is no pan record.
  auto pan_of_target_0 = [&](const Bytes& out) {
    for (std::size_t at = state_bytes; at < out.size() && le_u32(out, at) == 0; at += 16)
      if ((le_u32(out, at + 4) & 0x7FFFFFFFu) == 1) return le_double(out, at + 8);
    return kNaN;
  };
  EXPECT_EQ(pan_of_target_0(carried), 0.5);
  EXPECT_TRUE(std::isnan(pan_of_target_0(fresh)));
  EXPECT_EQ(le_double(carried, 8 * 4), 1.0);  // target 0's last step
}

TEST(FxStepsHost, RefusedProgramsAndBuffers) {
  Status s;
  EXPECT_EQ(
      compile(
          R"({"ids": ["a"], "capabilities": {}, "recipe": {"steps": [{"values": [{"parameterID": "x",
      "mode": {"fixed": {}}}], "time": 1, "dwell": 1}], "distribution": {"direction": {"forward": {}},
      "randomization": {}}, "timing": {}}})",
          s),
      nullptr);
  EXPECT_EQ(error_number(s), kFxInput);

  Status ok;
  const Program p{compile(program_json(), ok)};
  ASSERT_NE(p.handle, nullptr);
  auto evaluate =
      lib().fn<ByteBuffer(void*, double, double, ForeignBytes, ForeignBytes, CallStatus*)>(
          "bind_vntcore_fn_method_fxstepsprogram_evaluate");
  const Bytes lb = le_doubles(std::vector<double>(130 * 2, 0.0));
  const Bytes state = le_doubles(std::vector<double>(130 * 5, kNaN));
  // Dropping 8 bytes keeps whole doubles but leaves one too few: 259 instead of 260, and 649
  // instead of 650 for the state.
  const Bytes short_lb(lb.begin(), lb.end() - 8);
  const Bytes short_state(state.begin(), state.end() - 8);
  Status a, b, c;
  lib().take(evaluate(p.clone(), 1, 1, borrow(short_lb), borrow(state), &a));
  EXPECT_EQ(error_number(a), kFxInput);
  lib().take(evaluate(p.clone(), 1, 1, borrow(lb), borrow(short_state), &b));
  EXPECT_EQ(error_number(b), kFxInput);
  // The same program and full-length buffers succeed, so the two refusals came from the lengths
  // and left the program usable. More than 5200 bytes means at least one record follows the state.
  const Bytes out = payload(evaluate(p.clone(), 1, 1, borrow(lb), borrow(state), &c));
  EXPECT_EQ(c.code(), 0);
  EXPECT_GT(out.size(), 130u * 5 * 8);
}

}  // namespace
}  // namespace vnthost
