/*
 * Supplies small operations with predictable results, so that the host tests can drive each kind
 * of argument, result, error and fault through the binding. Plain functions compute their answer
 * from their arguments alone, or fault on purpose. Counter objects share one process-wide count of
 * living instances, which lets a test see when the last reference to an object has gone. The two
 * program builders fill in a small compiled description and pair it with a source function, which
 * runs later, once per source, when the program is evaluated.
 */
#include "fixture.hpp"

#include <atomic>
#include <string>

#include "fx_generator/fx_intention.hpp"

#include "ffi_guard/fault.hpp"

namespace vntcore::fixture {
namespace {
// Raised in the constructor and lowered in the destructor; atomic, so objects may be made and
// dropped on different threads.
std::atomic<std::uint32_t> g_live{0};
}

FixtureCounter::FixtureCounter(std::uint32_t start) : value_(start) { ++g_live; }
FixtureCounter::~FixtureCounter() { --g_live; }

// Starts from 0 to 12 succeed; 13 and above return Range before any object exists, so the live
// count stays unchanged.
Result<std::unique_ptr<FixtureCounter>> FixtureCounter::create(std::uint32_t start) {
  if (start >= 13) return VntCoreError::Range;
  return std::make_unique<FixtureCounter>(start);
}

Result<std::uint32_t> FixtureCounter::add(std::uint32_t n) {
  // The check comes before the addition, so a refused call leaves the value as it was.
  VNT_CHECK(n != 0, "nothing to add");
  value_ += n;
  return value_;
}

void FixtureCounter::reset() { value_ = 0; }

std::uint32_t fixture_uid_sum(FixtureUid uid) { return uid.manufacturer + uid.device; }

std::string fixture_flag(bool flag, std::string_view text) {
  return flag ? std::string(text) : std::string();
}

// There is no return statement although a Result is promised: the function relies on fault not
// coming back.
Result<std::uint32_t> fixture_fault(std::string_view text) { fault(std::string(text)); }

// Throws an int, not a standard exception, so there is no message text to be recorded for this
// fault.
std::vector<std::uint32_t> fixture_fault_list(std::uint32_t) { throw 7; }

bool fixture_fault_bool() { ::vntcore::fault("formatted " + std::to_string(42)); }

FixtureNote fixture_echo(FixtureNote note) { return note; }

// The enumerators are 0 and 1 here, so the results are 1 and 2, the same numbers the enumeration
// has on the wire.
std::uint32_t fixture_scale(FixtureScale scale) { return static_cast<std::uint32_t>(scale) + 1; }

FixtureShape fixture_shape(float width, float height) {
  // An exact comparison: only a zero height, of either sign, selects the round shape, with the
  // width as its diameter.
  if (height == 0.0f) return FixtureShape{FixtureShape::Round{width}};
  return FixtureShape{FixtureShape::Rectangular{width, height}};
}

// Maps 1 to 13 onto the enumerators 0 to 12, so that a caller can ask for each error by number.
// Zero has to be handled first, because number - 1 would wrap.
Result<std::uint32_t> fixture_error(std::uint32_t number) {
  if (number == 0) return 0u;
  if (number > 13) return VntCoreError::Range;
  return static_cast<VntCoreError>(number - 1);
}

std::uint64_t fixture_map_sum(std::vector<std::pair<std::string, std::uint32_t>> values) {
  // A 64-bit sum, so adding several large 32-bit values does not wrap at 2^32.
  std::uint64_t sum = 0;
  for (const auto& [k, v] : values) sum += v;
  return sum;
}

std::optional<std::uint32_t> fixture_first(std::span<const std::uint8_t> data,
                                           std::optional<std::uint32_t> fallback) {
  // The fallback is returned as it came, so an absent fallback gives an absent result.
  if (data.empty()) return fallback;
  return data[0];
}

std::uint32_t fixture_live_counters() { return g_live.load(); }

std::unique_ptr<FixtureCounter> fixture_counter(std::uint32_t start) {
  // Skips the range check of create, so any start value is accepted.
  return std::make_unique<FixtureCounter>(start);
}

namespace {

// The source numbered by the program's seed faults; the others intend
// parameter 0 (lower base plus phase) and parameter 1 (the cycle).
void fixture_generator_source(const fx_generator::FxGenerator& g, std::uint32_t s,
                              const fx_generator::FxGeneratorFrameInput& in,
                              std::vector<fx_generator::FxIntention>&,
                              std::vector<std::uint8_t>& out) {
  // The seed has no random use here; it carries the index of the source that must fault.
  if (s == g.seed) fault("source " + std::to_string(s));
  fx_generator::fx_intention_record_append(
      out, s, {0, false, fx_generator::fx_le_f64_at(in.lower_base, s) + in.phase});
  // Parameter 1 is appended after parameter 0, which keeps the records of a source ascending by
  // parameter.
  fx_generator::fx_intention_record_append(out, s, {1, false, in.cycle_seconds});
}

void fixture_steps_source(const fx_steps::FxStepsEvalContext& ctx, std::uint32_t s,
                          std::span<double> state, std::vector<std::uint8_t>& out) {
  // The state of one source has 2t + 1 slots: the first t receive the values, the next t are left
  // alone, and slot 2t counts frames. Two parameters make five slots.
  const std::size_t t = ctx.program->parameter_names.size();
  state[2 * t] += 1.0;
  for (std::size_t k = 0; k < t; ++k) {
    state[k] = ctx.timing.elapsed * ctx.timing.rate + static_cast<double>(s);
    // Odd parameters set the flag and even ones leave it clear, so both forms appear in the
    // output.
    fx_generator::fx_intention_record_append(out, s,
                                             {static_cast<std::uint32_t>(k), k % 2 == 1, state[k]});
  }
}

}  // namespace

std::unique_ptr<fx_api::FxGeneratorProgram> fixture_fx_generator(std::uint32_t sources,
                                                                 std::uint32_t fault_at) {
  fx_generator::FxGenerator g;
  for (std::uint32_t i = 0; i < sources; ++i) g.source_ids.push_back("f" + std::to_string(i));
  g.parameter_names = {"level", "cycle"};
  // Index 0 is "level": the program then expects one lower-base number per source.
  g.lower_base = {0};
  g.cycle_seconds = 2.0;
  // The source function is passed as a plain pointer and cannot capture anything, so the fault
  // index travels inside the program. An index not below the source count never faults.
  g.seed = fault_at;
  return std::make_unique<fx_api::FxGeneratorProgram>(std::move(g), &fixture_generator_source);
}

std::unique_ptr<fx_api::FxStepsProgram> fixture_fx_steps(std::uint32_t sources,
                                                         std::uint32_t parameters) {
  fx_steps::FxStepsCompiled p;
  p.source_count = sources;
  // Names the parameters p0, p1 and so on; their number also fixes the size of the state per
  // source.
  for (std::uint32_t k = 0; k < parameters; ++k)
    p.parameter_names.push_back("p" + std::to_string(k));
  p.cycle = 4.0;
  p.segment_scale = 0.25;
  return std::make_unique<fx_api::FxStepsProgram>(std::move(p), &fixture_steps_source);
}

}  // namespace vntcore::fixture
