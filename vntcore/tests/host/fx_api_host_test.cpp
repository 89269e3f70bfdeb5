// The effect-program exports of the built library, called as the host's
// bridge calls them: program objects by handle, byte results as byte lists,
// refusals and faults in the call status.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

// A second library with its own fault record and its own objects. Handles and buffers must go back
// to the library they came from, which is why the helpers below take the Host as an argument.
const Host& fixture() {
  static Host h("VNT_FIXTURE_LIB");
  return h;
}

// The bytes of a byte-list result (its big-endian count stripped).
Bytes payload(const Host& h, ByteBuffer b) {
  // The count in front is big-endian, while the numbers inside the payload are little-endian, so
  // the two need different readers.
  const Bytes all = h.take(b);
  EXPECT_GE(all.size(), 4u);
  const std::uint32_t n = (std::uint32_t{all[0]} << 24) | (std::uint32_t{all[1]} << 16) |
                          (std::uint32_t{all[2]} << 8) | all[3];
  // The count must cover the rest exactly: a payload of 40 bytes arrives as 44.
  EXPECT_EQ(n + 4u, all.size());
  return Bytes(all.begin() + 4, all.end());
}

// The wire number of the error in a status with code 1.
int error_number(const Host& h, Status& s) {
  EXPECT_EQ(s.code(), 1);
  const Bytes e = h.take(s.st.error_buf);
  // The error number is big-endian, so its low byte is the fourth. A buffer too short to hold a
  // number gives -1, which equals no expected value.
  return e.size() >= 4 ? e[3] : -1;
}

// Wire numbers count from 1, one above the enumerator in the library.
constexpr int kFxInput = 12;
constexpr int kPanic = 13;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The input is a sequence of pairs, a time and a rate, and the output holds the progress reached
// at each pair, starting from 0.
TEST(FxApiHost, TempoProgressVectors) {
  auto tempo =
      core().fn<ByteBuffer(ForeignBytes, CallStatus*)>("bind_vntcore_fn_func_fx_tempo_progress");
  struct Case {
    Bytes in;
    std::vector<double> out;
  };
  // A step adds the elapsed time multiplied by the later pair's rate: in the first case 1*1, 2*0
  // and 1*1 give 0, 1, 1, 2. Time running backwards adds nothing but becomes the new starting
  // point, so 5, 2, 3 gives 0, 0, 1. A NaN time adds nothing and is passed over, so the next step
  // runs from 0 to 2. A step with a NaN rate advances as it would at rate 1. An incomplete pair at
  // the end is dropped.
  const Case cases[] = {
      {le_doubles({0, 1, 1, 1, 3, 0, 4, 1}), {0, 1, 1, 2}},
      {le_doubles({5, 1, 2, 1, 3, 1}), {0, 0, 1}},
      {le_doubles({0, 1, kNaN, 1, 2, 1}), {0, 0, 2}},
      {le_doubles({0, 1, 1, kNaN, 2, -0.0}), {0, 1, 1}},
      {le_doubles({1, 1, 2}), {0}},
      {Bytes(15, 0), {}},
      {Bytes(), {}},
  };
  for (const Case& c : cases) {
    Status s;
    const Bytes out = payload(core(), tempo(borrow(c.in), &s));
    ASSERT_EQ(s.code(), 0);
    // Asserted before the loop, because the loop reads 8 bytes for each expected number.
    ASSERT_EQ(out.size(), 8 * c.out.size());
    for (std::size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(le_double(out, 8 * i), c.out[i]);
  }
}

// The three compilers share one contract for bad input: a null handle, so nothing has to be freed,
// and the input error in the status.
TEST(FxApiHost, CompileRefusesNonJsonAndNonObjectRoots) {
  for (const char* name : {"bind_vntcore_fn_func_fx_generator_compile",
                           "bind_vntcore_fn_func_fx_generator_compile_recipe",
                           "bind_vntcore_fn_func_fx_steps_compile"}) {
    auto compile = core().fn<void*(ForeignBytes, CallStatus*)>(name);
    // Two valid JSON texts whose root is no object, a byte sequence that is not UTF-8 (0xC3 needs
    // a continuation byte and 0x28 is none), an empty text, and an object without the other
    // members a program needs.
    for (const std::string text : {"[1]", "null", "\xC3\x28", "", "{\"ids\": [\"a\"]}"}) {
      const Bytes b(text.begin(), text.end());
      Status s;
      EXPECT_EQ(compile(borrow(b), &s), nullptr);
      EXPECT_EQ(error_number(core(), s), kFxInput) << name << " " << text;
    }
  }
  auto resolve =
      core().fn<ByteBuffer(ForeignBytes, CallStatus*)>("bind_vntcore_fn_func_fx_target_resolve");
  const Bytes not_json = {'x'};
  Status s;
  // This call returns a buffer and not a handle; it is given to take although the call was
  // refused.
  core().take(resolve(borrow(not_json), &s));
  EXPECT_EQ(error_number(core(), s), kFxInput);
}

TEST(FxApiHost, ComposeAndResolveAnswerAsByteLists) {
  auto compose = core().fn<ByteBuffer(ForeignBytes, ForeignBytes, ForeignBytes, CallStatus*)>(
      "bind_vntcore_fn_func_fx_compose");
  // Two mix records on one target: the higher precedence is applied last.
  const Bytes c = le_doubles({1, 2, 0, 1, 3, -1, 0, 1, 0, 0, 1, 2, 1, 0, 1, 3, -1, 0, 1, 0, 0, 0});
  const Bytes bounds = le_doubles({0, 1});
  Status s;
  // The empty Bytes is a temporary that lives until the end of the full expression, long enough
  // for the call that borrows it.
  const Bytes out = payload(core(), compose(borrow(c), borrow(bounds), borrow(Bytes()), &s));
  ASSERT_EQ(s.code(), 0);
  ASSERT_EQ(out.size(), 5u * 8u);
  const double expect[] = {1, 0, 0, 1, 1};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(le_double(out, 8 * i), expect[i]) << i;
  // The 22 numbers are two records of 11. Dropping the last 8 bytes leaves 21, so the second
  // record is incomplete and the whole input is refused.
  const Bytes short_c(c.begin(), c.end() - 8);
  core().take(compose(borrow(short_c), borrow(bounds), borrow(Bytes()), &s));
  EXPECT_EQ(error_number(core(), s), kFxInput);

  auto resolve =
      core().fn<ByteBuffer(ForeignBytes, CallStatus*)>("bind_vntcore_fn_func_fx_target_resolve");
  // The target asks for c, x and a while a and b are current. x is not among the ordered names and
  // disappears, c and a stay in the order of the target, b is released because it is no longer
  // wanted, and a is the one name both current and targeted.
  const std::string request =
      R"({"ordered":["a","b","c"],"target":{"fixtures":{"ids":["c","x","a"]}},)"
      R"("current":["a","b"],"event":"tick"})";
  const Bytes r(request.begin(), request.end());
  Status rs;
  const Bytes text = payload(core(), resolve(borrow(r), &rs));
  ASSERT_EQ(rs.code(), 0);
  // Compares the text itself, so the order of the keys and the absence of spaces are part of what
  // is checked.
  EXPECT_EQ(std::string(text.begin(), text.end()),
            R"({"cycle":["a"],"pending":["c","a"],"released":["b"],"state":1})");
  // Valid JSON, but the root is an array; it is refused like text that does not parse.
  const Bytes array = {'[', ']'};
  core().take(resolve(borrow(array), &rs));
  EXPECT_EQ(error_number(core(), rs), kFxInput);
}

TEST(FxApiHost, ThresholdAndPercentile) {
  auto get = core().fn<std::uint32_t(CallStatus*)>("bind_vntcore_fn_func_fx_parallel_threshold");
  auto set =
      core().fn<void(std::uint32_t, CallStatus*)>("bind_vntcore_fn_func_fx_set_parallel_threshold");
  Status s;
  // The starting value, so no other test may have left a different threshold in the library.
  EXPECT_EQ(get(&s), 2048u);
  // Tries both ends of the 32-bit range and finishes with 2048, which puts the starting value back
  // for the tests that follow.
  for (std::uint32_t v : {0u, 4294967295u, 2048u}) {
    set(v, &s);
    EXPECT_EQ(get(&s), v);
  }
  auto pct = core().fn<double(std::uint32_t, ForeignBytes, double, CallStatus*)>(
      "bind_vntcore_fn_func_fx_metrics_percentile");
  // With no samples the answer is 0 and not NaN or an error.
  EXPECT_EQ(pct(4, borrow(Bytes()), 0.5, &s), 0.0);
  // The result is one of the samples: 3, not 2, the mean of the two middle values 1 and 3.
  EXPECT_EQ(pct(4, borrow(le_doubles({5, 1, -2, 3})), 0.5, &s), 3.0);
  EXPECT_EQ(s.code(), 0);
}

using GenEval = ByteBuffer(void*, double, double, double, double, ForeignBytes, std::int8_t,
                           CallStatus*);

// Owns one reference to a generator program and gives it back in the destructor, also when an
// assertion ends the test early. A method call uses up the reference it is given, so calls are
// made on a fresh clone and never on handle itself.
struct Generator {
  void* handle;
  void* clone() const {
    Status s;
    return fixture().fn<void*(void*, CallStatus*)>("bind_vntcore_fn_clone_fxgeneratorprogram")(
        handle, &s);
  }
  ~Generator() {
    Status s;
    fixture().fn<void(void*, CallStatus*)>("bind_vntcore_fn_free_fxgeneratorprogram")(handle, &s);
  }
};

Generator make_generator(std::uint32_t sources, std::uint32_t fault_at) {
  Status s;
  void* h = fixture().fn<void*(std::uint32_t, std::uint32_t, CallStatus*)>(
      "bind_vntcore_fn_func_fixture_fx_generator")(sources, fault_at, &s);
  EXPECT_NE(h, nullptr);
  // The returned temporary is built directly in the caller's variable, so one destructor runs and
  // the reference is freed once.
  return Generator{h};
}

// Gives source i the number i as a little-endian double, so an output value shows which source it
// was computed for. The step test uses the same sequence to fill its state.
Bytes lower_base(std::size_t sources) {
  Bytes b;
  for (std::size_t i = 0; i < sources; ++i) {
    const Bytes one = le_doubles({static_cast<double>(i)});
    b.insert(b.end(), one.begin(), one.end());
  }
  return b;
}

TEST(FxApiHost, GeneratorPathsGiveIdenticalBytes) {
  // The fault index lies far beyond the 130 sources, so none of them faults.
  const Generator g = make_generator(130, 0xFFFFFFFF);
  auto forced = fixture().fn<GenEval>("bind_vntcore_fn_method_fxgeneratorprogram_evaluate_forced");
  const Bytes lb = lower_base(130);
  Status a, b;
  // The flag before the status selects the path: 0 evaluates in sequence and 1 splits the work.
  // The other arguments are the same in both calls, so any difference in the bytes comes from the
  // path.
  const Bytes seq = payload(fixture(), forced(g.clone(), 0.5, 0, kNaN, kNaN, borrow(lb), 0, &a));
  const Bytes split = payload(fixture(), forced(g.clone(), 0.5, 0, kNaN, kNaN, borrow(lb), 1, &b));
  ASSERT_EQ(a.code(), 0);
  ASSERT_EQ(b.code(), 0);
  EXPECT_EQ(seq, split);
  // 130 sources with two records of 16 bytes each make 4160 bytes.
  ASSERT_EQ(seq.size(), 130u * 2 * 16);
  // Records of source 64 follow those of 63; the compiled cycle stands for NaN.
  EXPECT_EQ(seq[16 * 128], 64);
  EXPECT_EQ(seq[16 * 127], 63);
  // The value starts 8 bytes into a record: lower base 64 plus phase 0.5.
  EXPECT_EQ(le_double(seq, 16 * 128 + 8), 64.5);
  // The second record of source 64 holds the cycle, here the 2.0 the fixture was built with.
  EXPECT_EQ(le_double(seq, 16 * 129 + 8), 2.0);

  Status bad;
  // One byte fewer than the 1040 needed for 130 doubles is enough to be refused.
  const Bytes short_lb(lb.begin(), lb.end() - 1);
  fixture().take(forced(g.clone(), 0.5, 0, kNaN, kNaN, borrow(short_lb), 0, &bad));
  EXPECT_EQ(error_number(fixture(), bad), kFxInput);

  auto names = fixture().fn<ByteBuffer(void*, CallStatus*)>(
      "bind_vntcore_fn_method_fxgeneratorprogram_parameter_names");
  Status n;
  const Bytes list = fixture().take(names(g.clone(), &n));
  // Two strings, each with its own four-byte length, in the order of the parameter indexes.
  EXPECT_EQ(list, (Bytes{0,   0,   0, 2, 0, 0, 0,   5,   'l', 'e', 'v',
                         'e', 'l', 0, 0, 0, 5, 'c', 'y', 'c', 'l', 'e'}));
}

// The last fault message: an option tag, a big-endian length, the text.
std::string last_panic(const Host& h) {
  Status s;
  const Bytes b =
      h.take(h.fn<ByteBuffer(CallStatus*)>("bind_vntcore_fn_func_vntcore_last_panic")(&s));
  // Fewer than five bytes cannot hold the tag and the length, so this too counts as no message.
  if (b.size() < 5 || b[0] == 0) return "<absent>";
  return std::string(b.begin() + 5, b.end());
}

// Source 100 faults during the evaluation. The caller must see one ordinary error, and the
// recorded message must begin with the method that was called, also when the work was split.
TEST(FxApiHost, ChunkFaultIsPanicUnderTheMethodName) {
  const Generator g = make_generator(130, 100);
  auto forced = fixture().fn<GenEval>("bind_vntcore_fn_method_fxgeneratorprogram_evaluate_forced");
  // This method has no path flag; the library picks the path itself, and the error has to look the
  // same either way.
  auto automatic =
      fixture().fn<ByteBuffer(void*, double, double, double, double, ForeignBytes, CallStatus*)>(
          "bind_vntcore_fn_method_fxgeneratorprogram_evaluate");
  const Bytes lb = lower_base(130);
  Status s;
  fixture().take(forced(g.clone(), 0, 0, kNaN, kNaN, borrow(lb), 1, &s));
  EXPECT_EQ(error_number(fixture(), s), kPanic);
  EXPECT_EQ(last_panic(fixture()), "FxGeneratorProgram::evaluate_forced : source 100");
  Status t;
  fixture().take(automatic(g.clone(), 0, 0, kNaN, kNaN, borrow(lb), &t));
  EXPECT_EQ(error_number(fixture(), t), kPanic);
  EXPECT_EQ(last_panic(fixture()), "FxGeneratorProgram::evaluate : source 100");
}

TEST(FxApiHost, StepProgramStateAndRecords) {
  Status s;
  void* h = fixture().fn<void*(std::uint32_t, std::uint32_t, CallStatus*)>(
      "bind_vntcore_fn_func_fixture_fx_steps")(130, 2, &s);
  ASSERT_NE(h, nullptr);
  // Captures by reference: every call adds a reference to the same program, which the method
  // called with it then uses up. The original h stays valid until the free at the end.
  auto clone = [&] {
    return fixture().fn<void*(void*, CallStatus*)>("bind_vntcore_fn_clone_fxstepsprogram")(h, &s);
  };
  auto record = fixture().fn<std::uint32_t(void*, CallStatus*)>(
      "bind_vntcore_fn_method_fxstepsprogram_state_record");
  // Two parameters need 2*2 + 1 numbers of state per source: two values, two slots the fixture
  // leaves alone, and the frame counter.
  EXPECT_EQ(record(clone(), &s), 5u);
  auto forced =
      fixture()
          .fn<ByteBuffer(void*, double, double, ForeignBytes, ForeignBytes, std::int8_t,
                         CallStatus*)>("bind_vntcore_fn_method_fxstepsprogram_evaluate_forced");
  // Slot j of the whole state holds the number j, so the counter of source 0, its fifth slot,
  // starts at 4.
  Bytes state = lower_base(130 * 5);
  state.insert(state.end(), {9, 9, 9});  // trailing bytes are ignored
  Status a, b;
  // The state is lent for reading; the updated state comes back at the front of the result, ahead
  // of the records.
  const Bytes seq =
      payload(fixture(), forced(clone(), 2, 0.5, borrow(Bytes()), borrow(state), 0, &a));
  const Bytes split =
      payload(fixture(), forced(clone(), 2, 0.5, borrow(Bytes()), borrow(state), 1, &b));
  ASSERT_EQ(a.code(), 0);
  ASSERT_EQ(b.code(), 0);
  EXPECT_EQ(seq, split);
  // 5200 bytes of new state and 4160 bytes of records.
  ASSERT_EQ(seq.size(), 130u * 5 * 8 + 130 * 2 * 16);
  EXPECT_EQ(le_double(seq, 8 * 4), 5.0);  // source 0's frame counter: 4 + 1
  Status bad;
  // Removes the 3 trailing bytes and one whole double, so exactly one number is missing.
  const Bytes short_state(state.begin(), state.end() - 11);
  fixture().take(forced(clone(), 2, 0.5, borrow(Bytes()), borrow(short_state), 0, &bad));
  EXPECT_EQ(error_number(fixture(), bad), kFxInput);
  auto timing = fixture().fn<ByteBuffer(void*, CallStatus*)>(
      "bind_vntcore_fn_method_fxstepsprogram_cycle_timing");
  const Bytes t = fixture().take(timing(clone(), &s));
  ASSERT_EQ(t.size(), 4u + 16);
  // The count is in elements, not bytes: two doubles follow, 16 bytes.
  EXPECT_EQ(t[3], 2);
  fixture().fn<void(void*, CallStatus*)>("bind_vntcore_fn_free_fxstepsprogram")(h, &s);
  EXPECT_EQ(s.code(), 0);
}

// A generator compiled from the host's JSON: its tables through the
// methods, and the lower-base length the evaluation then requires.
TEST(FxApiHost, CompiledGeneratorAndRecipe) {
  auto compile =
      core().fn<void*(ForeignBytes, CallStatus*)>("bind_vntcore_fn_func_fx_generator_compile");
  auto recipe = core().fn<void*(ForeignBytes, CallStatus*)>(
      "bind_vntcore_fn_func_fx_generator_compile_recipe");
  auto free_program =
      core().fn<void(void*, CallStatus*)>("bind_vntcore_fn_free_fxgeneratorprogram");
  auto lower = core().fn<ByteBuffer(void*, CallStatus*)>(
      "bind_vntcore_fn_method_fxgeneratorprogram_lower_base_parameters");
  auto clone = core().fn<void*(void*, CallStatus*)>("bind_vntcore_fn_clone_fxgeneratorprogram");
  auto evaluate =
      core().fn<ByteBuffer(void*, double, double, double, double, ForeignBytes, CallStatus*)>(
          "bind_vntcore_fn_method_fxgeneratorprogram_evaluate");
  const std::string text =
      R"({"profile":"current","family":"faderWave","seed":"9","ids":["a","b"],"fixtures":{},)"
      R"("cycleSeconds":2,"values":{"fw.target":{"choice":{"_0":"zoom"}}}})";
  const Bytes b(text.begin(), text.end());
  Status s;
  // The program is owned through a bare handle here, so it has to be freed explicitly when the
  // checks are done.
  void* h = compile(borrow(b), &s);
  ASSERT_EQ(s.code(), 0);
  ASSERT_NE(h, nullptr);
  // The method uses up the clone, which leaves h valid for the evaluations below.
  const Bytes list = core().take(lower(clone(h, &s), &s));
  EXPECT_EQ(list, (Bytes{0, 0, 0, 1, 0, 0, 0, 13}));  // "zoom", last of the 14 standard names
  Status ok;
  // One lower-base parameter for two ids needs two numbers.
  core().take(evaluate(clone(h, &s), 0, 0, kNaN, kNaN, borrow(le_doubles({0.5, 0.5})), &ok));
  EXPECT_EQ(ok.code(), 0);
  Status bad;
  // A single number covers only one of the two sources and is refused.
  core().take(evaluate(clone(h, &s), 0, 0, kNaN, kNaN, borrow(le_doubles({0.5})), &bad));
  EXPECT_EQ(error_number(core(), bad), kFxInput);
  free_program(h, &s);

  // A recipe text and whether it must give a program; a refused one must return a null handle and
  // the input error.
  struct RecipeCase {
    std::string text;
    bool compiles;
  };
  // The members common to all three recipes. With no ids the program has no sources, so only the
  // recipe's own fields decide the outcome.
  const std::string program = R"("seed":"1","profile":"current","ids":[],"fixtures":{})";
  // The last two differ from the valid recipe in one thing each: a tempo of 0, and a palette name
  // that does not exist.
  const RecipeCase recipes[] = {
      {R"({"family":"chase","bpm":120,)" + program + "}", true},
      {R"({"family":"chase","bpm":0,)" + program + "}", false},
      {R"({"family":"chase","bpm":120,"values":{"paletteID":{"choice":{"_0":"nowhere"}}},)" +
           program + "}",
       false},
  };
  for (const RecipeCase& c : recipes) {
    const Bytes rb(c.text.begin(), c.text.end());
    Status rs;
    void* p = recipe(borrow(rb), &rs);
    if (c.compiles) {
      EXPECT_EQ(rs.code(), 0) << c.text;
      EXPECT_NE(p, nullptr);
      // EXPECT_NE lets the test go on after a failure, so the handle is checked again before it is
      // freed.
      if (p != nullptr) free_program(p, &rs);
    } else {
      EXPECT_EQ(p, nullptr) << c.text;
      EXPECT_EQ(error_number(core(), rs), kFxInput) << c.text;
    }
  }
}

// Real families through the exports: 130 sources on a colour fixture, the
// sequential and split paths byte-identical, each source's records
// contiguous and ascending by parameter.
TEST(FxApiHost, CompiledFamiliesSequentialAndSplitAgree) {
  auto compile =
      core().fn<void*(ForeignBytes, CallStatus*)>("bind_vntcore_fn_func_fx_generator_compile");
  auto free_program =
      core().fn<void(void*, CallStatus*)>("bind_vntcore_fn_free_fxgeneratorprogram");
  auto clone = core().fn<void*(void*, CallStatus*)>("bind_vntcore_fn_clone_fxgeneratorprogram");
  auto forced = core().fn<GenEval>("bind_vntcore_fn_method_fxgeneratorprogram_evaluate_forced");
  // The host configures the pool before its first split evaluation.
  Status pool;
  core().fn<void(CallStatus*)>("bind_vntcore_fn_func_vntcore_configure_pool")(&pool);
  ASSERT_EQ(pool.code(), 0);
  // Adjacent raw strings join into one JSON object, used unchanged for each source.
  const std::string fixture_json =
      R"({"parameters":{"intensity":{"lower":0,"upper":1},"red":{"lower":0,"upper":1},"green":{"lower":0,"upper":1},)"
      R"("blue":{"lower":0,"upper":1},"strobe":{"lower":1,"upper":25,"encoding":"physical"}}})";
  for (const char* family : {"pulse", "strobe", "fire", "copcar", "sparkle", "storm"}) {
    std::string ids = "[", fixtures = "{";
    // Builds the id list and the fixture object side by side, so both hold the same names s0 to
    // s129. The comma is written in front of every entry except the first, which leaves none at
    // the end.
    for (int i = 0; i < 130; ++i) {
      const std::string id = "s" + std::to_string(i);
      ids += (i ? ",\"" : "\"") + id + "\"";
      fixtures += (i ? ",\"" : "\"") + id + "\":" + fixture_json;
    }
    const std::string text =
        std::string(R"({"profile":"current","family":")") + family + R"(","seed":"3","ids":)" +
        ids + R"(],"fixtures":)" + fixtures +
        R"(},"cycleSeconds":2,"values":{"colorOutput":{"choice":{"_0":"Fixed"}},)"
        R"("color":{"color":{"_0":{"red":1,"green":0.5,"blue":0}}}}})";
    const Bytes b(text.begin(), text.end());
    Status s;
    void* h = compile(borrow(b), &s);
    ASSERT_EQ(s.code(), 0) << family;
    const Bytes lb;  // no lower-base parameters
    // The first number passed is t divided by the 2-second cycle, so 5.2 gives 2.6 and covers an
    // evaluation beyond the first cycle.
    for (double t : {0.0, 0.37, 5.2}) {
      Status a, c;
      const Bytes seq =
          payload(core(), forced(clone(h, &s), t / 2, t, kNaN, kNaN, borrow(lb), 0, &a));
      const Bytes split =
          payload(core(), forced(clone(h, &s), t / 2, t, kNaN, kNaN, borrow(lb), 1, &c));
      ASSERT_EQ(a.code(), 0);
      ASSERT_EQ(c.code(), 0);
      EXPECT_EQ(seq, split) << family << " " << t;
      // Two empty results would also be equal, so the comparison above proves something only if
      // there are records.
      ASSERT_FALSE(seq.empty()) << family;
      ASSERT_EQ(seq.size() % 16, 0u);
      std::uint64_t last = 0;
      // The key of source 0 and parameter 0 is 0, which is not greater than the initial last, so
      // the first record is exempt from the comparison.
      bool first = true;
      for (std::size_t at = 0; at < seq.size(); at += 16) {
        std::uint32_t src = 0, word = 0;
        // Bytes 0 to 3 of a record hold the source in little-endian order; going from byte 3 down
        // to byte 0 puts the high byte in first.
        for (int i = 3; i >= 0; --i) src = (src << 8) | seq[at + static_cast<std::size_t>(i)];
        for (int i = 3; i >= 0; --i) word = (word << 8) | seq[at + 4 + static_cast<std::size_t>(i)];
        // The source fills the high half and the parameter the low 31 bits, so source 1 with
        // parameter 0 ranks above anything of source 0. Keys that strictly rise then prove three
        // things at once: sources ascend, each one's records lie together, and no parameter occurs
        // twice in a source.
        const std::uint64_t key = (static_cast<std::uint64_t>(src) << 32) | (word & 0x7FFFFFFFu);
        EXPECT_TRUE(first || key > last) << family << " record " << at / 16;
        last = key;
        first = false;
      }
    }
    free_program(h, &s);
  }
}

// The moving families through the exports: chase with movement, mover with a
// world for some sources and the plan for the rest, and a fader wave, over
// 200 sources with lower-base values that differ per source; sequential and
// split bytes identical, records contiguous and ascending per source.
TEST(FxApiHost, MovingFamiliesSequentialAndSplitAgree) {
  auto compile =
      core().fn<void*(ForeignBytes, CallStatus*)>("bind_vntcore_fn_func_fx_generator_compile");
  auto free_program =
      core().fn<void(void*, CallStatus*)>("bind_vntcore_fn_free_fxgeneratorprogram");
  auto clone = core().fn<void*(void*, CallStatus*)>("bind_vntcore_fn_clone_fxgeneratorprogram");
  auto forced = core().fn<GenEval>("bind_vntcore_fn_method_fxgeneratorprogram_evaluate_forced");
  Status pool;
  core().fn<void(CallStatus*)>("bind_vntcore_fn_func_vntcore_configure_pool")(&pool);
  ASSERT_EQ(pool.code(), 0);
  // Adds ranges with restrictions to the plain ones: a pan zone that is excluded, and two
  // parameters that list discrete stops.
  const std::string fixture_json =
      R"({"parameters":{"intensity":{"lower":0,"upper":255},"red":{"lower":0,"upper":1},)"
      R"("green":{"lower":0,"upper":1},"blue":{"lower":0,"upper":1},)"
      R"("pan":{"lower":0,"upper":540,"excludedZones":[[200,260]]},"tilt":{"lower":0,"upper":270},)"
      R"("zoom":{"lower":0,"upper":60},"colorWheel":{"lower":0,"upper":255,"discreteStops":[0,20,40,60,80]},)"
      R"("prism":{"lower":0,"upper":255,"discreteStops":[128]}}})";
  // values is the inside of the JSON object of that name, while extra is placed after its closing
  // brace and therefore has to start with a comma when it is not empty.
  struct Program {
    const char* family;
    const char* values;
    const char* extra;
    std::size_t lower_base;  // pan and tilt for the moving ones, the target for the wave
  };
  // The mover describes a world for s1, s4 and s7 only, so the other 197 sources take the plan and
  // both ways run in one evaluation.
  const Program programs[] = {
      {"chase",
       R"("movementEnabled":{"boolean":{"_0":true}},"grouping":{"integer":{"_0":3}},)"
       R"("pixelOrder":{"choice":{"_0":"Evens First"}},"movementFigure":{"choice":{"_0":"huit"}},)"
       R"("wheelColorSteps":{"boolean":{"_0":true}},"homeGuard":{"boolean":{"_0":true}},)"
       R"("direction":{"choice":{"_0":"Bounce"}},"headCount":{"integer":{"_0":2}})",
       "", 2},
      {"mover",
       R"("movementSpreadMode":{"choice":{"_0":"aléatoire"}},"movementSpreadDegrees":{"number":{"_0":180}},)"
       R"("movementFanPan":{"number":{"_0":0.3}},"zoomSize":{"number":{"_0":0.2}},)"
       R"("wheelPrismToggle":{"boolean":{"_0":true}},"mirror":{"boolean":{"_0":true}})",
       R"(,"moverWorld":{"lateralAmplitude":25,"depthAmplitude":10,"figure":"circle",)"
       R"("entries":[{"fixtureID":"s1","hung":false},{"fixtureID":"s4","heading":30},)"
       R"({"fixtureID":"s7","stops":[{"lateral":-20,"depth":5},{"lateral":20,"depth":5}]}],)"
       R"("sequence":[{"transition":1,"hold":1},{"transition":1,"hold":1}]})",
       2},
      {"faderWave",
       R"("fw.type":{"choice":{"_0":"fire"}},"fw.humanizeLevel":{"number":{"_0":0.2}},)"
       R"("fw.depth":{"number":{"_0":0.8}})",
       "", 1},
  };
  constexpr int kSources = 200;
  for (const Program& p : programs) {
    std::string ids = "[", fixtures = "{";
    for (int i = 0; i < kSources; ++i) {
      const std::string id = "s" + std::to_string(i);
      ids += (i ? ",\"" : "\"") + id + "\"";
      fixtures += (i ? ",\"" : "\"") + id + "\":" + fixture_json;
    }
    const std::string text = std::string(R"({"profile":"current","family":")") + p.family +
                             R"(","seed":"5","ids":)" + ids + R"(],"fixtures":)" + fixtures +
                             R"(},"cycleSeconds":2,"values":{)" + p.values + "}" + p.extra + "}";
    const Bytes b(text.begin(), text.end());
    Status s;
    void* h = compile(borrow(b), &s);
    ASSERT_EQ(s.code(), 0) << p.family;
    // One double for each source and parameter: 3200 bytes for the two moving programs and 1600
    // for the wave.
    Bytes lb(8 * kSources * p.lower_base);
    for (std::size_t i = 0; i < kSources * p.lower_base; ++i) {
      // Spreads the numbers over 0 to 249: entry 1 is 37 and entry 7 is 259 % 250 = 9. As 37 and
      // 250 have no common factor, a value returns only after 250 entries, so neighbouring sources
      // always differ.
      const double v = static_cast<double>((i * 37) % 250);
      // Shifting the bit pattern out from the low end writes little-endian bytes whatever the byte
      // order of the machine.
      const auto bits = std::bit_cast<std::uint64_t>(v);
      for (int k = 0; k < 8; ++k)
        lb[8 * i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    for (double t : {0.0, 0.37, 5.2}) {
      Status a, c;
      // Unlike the test above, the fourth number is not NaN here but changes with t.
      const Bytes seq =
          payload(core(), forced(clone(h, &s), t / 2, t, kNaN, 0.1 * t, borrow(lb), 0, &a));
      const Bytes split =
          payload(core(), forced(clone(h, &s), t / 2, t, kNaN, 0.1 * t, borrow(lb), 1, &c));
      ASSERT_EQ(a.code(), 0) << p.family;
      ASSERT_EQ(c.code(), 0) << p.family;
      EXPECT_EQ(seq, split) << p.family << " " << t;
      ASSERT_FALSE(seq.empty()) << p.family;
      ASSERT_EQ(seq.size() % 16, 0u);
      std::uint64_t last = 0;
      // Set once any record of the evaluation has the top bit of its parameter word.
      bool relative = false;
      for (std::size_t at = 0; at < seq.size(); at += 16) {
        std::uint32_t src = 0, word = 0;
        for (int i = 3; i >= 0; --i) src = (src << 8) | seq[at + static_cast<std::size_t>(i)];
        for (int i = 3; i >= 0; --i) word = (word << 8) | seq[at + 4 + static_cast<std::size_t>(i)];
        // The flag bit is masked out of the key; left in, it would make a relative record rank
        // above later parameters of the same source and break the order check.
        const std::uint64_t key = (static_cast<std::uint64_t>(src) << 32) | (word & 0x7FFFFFFFu);
        EXPECT_TRUE(at == 0 || key > last) << p.family << " record " << at / 16;
        last = key;
        relative = relative || (word & 0x80000000u) != 0;
      }
      // Only the movement writes relative intentions.
      EXPECT_EQ(relative, std::string(p.family) != "faderWave") << p.family;
    }
    // The evaluations used up their own clones, so this gives back the last reference before the
    // next family is compiled.
    free_program(h, &s);
  }
}

}  // namespace
}  // namespace vnthost
