// One frame of a step program: the frame timing, computed once, and the
// per-source evaluation (position on the timeline, blend of the step left
// and the step entered, capabilities, track settings, transforms and
// stochastic modulations) with the state it carries to the next frame.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "fx_math/numeric.hpp"
#include "fx_math/random.hpp"
#include "fx_steps/fx_steps.hpp"

namespace vntcore::fx_steps {

using fx_generator::FxIntention;
using fx_math::fx_clamp;

namespace {

constexpr std::uint64_t kGolden = fx_math::kGoldenIncrement;
// Offsets no larger than this count as zero, so rounding noise does not give a parameter timing of
// its own.
constexpr double kTinyOffset = DBL_EPSILON;  // 2^-52

// Mixes only and does not advance anything: callers add kGolden to their state before the call.
std::uint64_t splitmix_out(std::uint64_t x) noexcept { return fx_math::fx_splitmix64_mix(x); }

// Negative, infinite and NaN times become 0, so they can be added up without spoiling a total.
double sanitize(double x) noexcept { return std::isfinite(x) && x >= 0.0 ? x : 0.0; }

// A negative input is measured from the whole number below it: -0.25 gives 0.75, where fmod alone
// would give -0.25. Non-finite input gives 0, so offsets may be passed in unchecked.
double frac(double x) noexcept {
  if (!std::isfinite(x)) return 0.0;
  double r = std::fmod(x, 1.0);
  if (r < 0.0) r += 1.0;
  return r;
}

bool valid_duration(double d) noexcept { return std::isfinite(d) && d > 0.0; }

// The step's entry for a parameter, by binary search.
const StepEntry* step_entry(const Step& step, std::uint32_t parameter) {
  // Relies on entries being sorted by parameter. The pointer goes into the step itself, and null
  // means the step does not name the parameter.
  const auto it =
      std::lower_bound(step.entries.begin(), step.entries.end(), parameter,
                       [](const StepEntry& e, std::uint32_t p) { return e.parameter < p; });
  return it != step.entries.end() && it->parameter == parameter ? &*it : nullptr;
}

// The list must be sorted by parameter too. Null means the source lacks this parameter, and the
// callers then skip it.
const ParameterCapability* capability_of(std::span<const ParameterCapability> list,
                                         std::uint32_t parameter) {
  const auto it = std::lower_bound(
      list.begin(), list.end(), parameter,
      [](const ParameterCapability& c, std::uint32_t p) { return c.parameter < p; });
  return it != list.end() && it->parameter == parameter ? &*it : nullptr;
}

// Places x on the frame's segments and maps the order entries to steps.
StepPosition position_at(const FxStepsFrameTiming& ft, double x) {
  if (ft.order.empty()) return StepPosition{};
  StepPosition p = fx_steps_locate(ft.segments, x);
  const auto last = static_cast<std::uint32_t>(ft.order.size() - 1);
  // fx_steps_locate answers with places in the order, which can list a step more than once. In the
  // order 0, 1, 2, 3, 2, 1, place 4 becomes step 2. The minimum keeps the place inside the order.
  p.from = ft.order[std::min(p.from, last)];
  p.to = ft.order[std::min(p.to, last)];
  return p;
}

// A value of one side of a transition; None when the step has no value.
enum class Side : std::uint8_t { None, Background, Tracked, Absolute, Relative };

// When active is false the level is just the lower value, usable as one end of a blend but not as
// output of its own.
struct SideLevel {
  bool active = false;
  double level = 0.0;
};

// Computes the absolute level of one side. Relative adds to the lower value b and stays in range:
// b 0.7 with v 0.5 in 0 to 1 gives 1. Tracked without a remembered value (NaN) falls back to b and
// is inactive.
SideLevel side_level(Side mode, double v, double tracked, double b, double lo, double hi) {
  switch (mode) {
    case Side::Tracked: return std::isnan(tracked) ? SideLevel{false, b} : SideLevel{true, tracked};
    case Side::Absolute: return SideLevel{true, v};
    case Side::Relative: return SideLevel{true, fx_clamp(b + v, lo, hi)};
    case Side::None:
    case Side::Background: break;
  }
  return SideLevel{false, b};
}

Side side_of(StepValueMode m) {
  switch (m) {
    case StepValueMode::Background: return Side::Background;
    case StepValueMode::Tracked: return Side::Tracked;
    case StepValueMode::Absolute: return Side::Absolute;
    case StepValueMode::Relative: return Side::Relative;
  }
  return Side::None;
}

// These two modes write the remembered value of a parameter; Tracked only reads it and Background
// leaves it alone.
bool is_set_value(Side s) { return s == Side::Absolute || s == Side::Relative; }

// Attack, decay or duty gate of an impulse, tau seconds into the bucket.
double impulse_shape(double attack, double decay, double tau, double f, double duty) {
  // With an attack of 0.1 and a decay of 0.4 seconds the level is 0.5 at tau 0.05, 1 at 0.1, and 1
  // - 0.2 / 0.4 = 0.5 again at 0.3.
  if (attack > 0.0 && tau < attack) return std::fmin(tau / attack, 1.0);
  if (decay > 0.0) {
    const double v = 1.0 - std::fmax(tau - attack, 0.0) / decay;
    return v < 0.0 ? 0.0 : v;
  }
  // Without a decay the level after the attack is a plain gate on f, the fraction of the bucket,
  // not on seconds.
  return f < duty ? 1.0 : 0.0;
}

// Holds the position of a parameter that has left the source's shared timing; from and to are step
// numbers by now, not places in the order.
struct OwnTiming {
  std::uint32_t parameter = 0;
  StepPosition position;
};

}  // namespace

// A segment is the time to enter a step and the dwell on it. The timeline opens with the first
// dwell, runs through the later segments and closes with the first entry time, which leads back
// from the last step. For segments (1, 1) and (1, 1), x 0.5 rests on the first, 1.5 is halfway to
// the second, 2.5 rests there and 3.5 is halfway back.
StepPosition fx_steps_locate(std::span<const std::pair<double, double>> segments, double x) {
  const StepPosition settled_first{};
  const std::size_t n = segments.size();
  if (n == 0) return settled_first;
  double total = 0.0;
  for (const auto& [time, dwell] : segments) total += sanitize(time) + sanitize(dwell);
  // Without a positive finite total there is no timeline to divide by; the negated comparison
  // catches NaN as well.
  if (!(total > 0.0) || !std::isfinite(total)) return settled_first;
  const double xs = sanitize(x);
  double r = std::fmod(xs, total);
  const double eps = 16.0 * DBL_EPSILON * std::max({xs, total, 1.0});
  // Rounding can leave x a hair before or after a whole number of passes. Without the snap to 0, a
  // source at the start would appear near the end of the closing transition. The tolerance grows
  // with x, as its rounding error does.
  if (total - r <= eps || (xs >= total && r <= eps)) r = 0.0;

  double at = 0.0;
  const double dwell0 = sanitize(segments[0].second);
  if (valid_duration(dwell0)) {
    if (r < at + dwell0) return settled_first;
    at += dwell0;
  }
  // Starts at 1 because the first segment's entry time belongs to the end of the timeline, handled
  // after the loop.
  for (std::size_t k = 1; k < n; ++k) {
    const auto entry = static_cast<std::uint32_t>(k);
    const double time = sanitize(segments[k].first);
    // A zero entry time takes no room on the timeline, so the step is reached at once and the
    // division below is not made with 0.
    if (valid_duration(time)) {
      if (r < at + time) return StepPosition{entry - 1, entry, (r - at) / time, false};
      at += time;
    }
    const double dwell = sanitize(segments[k].second);
    if (valid_duration(dwell)) {
      if (r < at + dwell) return StepPosition{entry, entry, 1.0, true};
      at += dwell;
    }
  }
  const double closing = sanitize(segments[0].first);
  if (valid_duration(closing) && r < at + closing)
    return StepPosition{static_cast<std::uint32_t>(n - 1), 0, (r - at) / closing, false};
  // The total was summed in another order than at, so rounding can leave r just past the last end;
  // that counts as the start.
  return settled_first;
}

// Computes what is the same for all sources in a frame. The cycle number c has to be known before
// the group shuffle, the random rate and the step order, since each is drawn for that cycle.
FxStepsFrameTiming fx_steps_frame_timing(const FxStepsCompiled& program, double elapsed,
                                         double rate) {
  FxStepsFrameTiming ft;
  ft.elapsed = elapsed;
  ft.rate = rate;
  const StepRecipe& m = program.main;
  // Both factors are finite after sanitize, but the product can still overflow, hence the second
  // check.
  double t = sanitize(elapsed) * sanitize(rate);
  if (!std::isfinite(t)) t = 0.0;
  ft.t = t;
  const double cycle = program.cycle;
  const bool has_cycle = cycle > 0.0 && std::isfinite(cycle);
  if (has_cycle) {
    // With t 5 and a cycle of 2 seconds, c is 2 and phase_time is 1.
    ft.c = fx_math::fx_saturating_u64(std::floor(t / cycle));
    ft.phase_time = std::fmod(t, cycle);
  }

  const std::int64_t groups = std::max<std::int64_t>(program.group_count, 1);
  ft.group_order.resize(static_cast<std::size_t>(groups));
  for (std::int64_t g = 0; g < groups; ++g) ft.group_order[static_cast<std::size_t>(g)] = g;
  if (m.random_group && groups != 1) {
    // The starting state depends on the seed and the cycle number alone, so the group order holds
    // through all frames of a cycle and is redrawn in the next.
    std::uint64_t g = splitmix_out((ft.c * kGolden ^ m.seed ^ 0xA0761D6478BD642FULL) + kGolden);
    // A Fisher-Yates shuffle from the last place down, swapping j with a place from 0 to j. There
    // are at least two groups here, so the unsigned j starts at 1 or more and the loop ends before
    // it could wrap.
    for (auto j = static_cast<std::uint64_t>(groups - 1); j >= 1; --j) {
      g += kGolden;
      std::swap(ft.group_order[j], ft.group_order[splitmix_out(g) % (j + 1)]);
    }
  }

  double r = m.random_rate_low;
  if (m.random_rate_low != m.random_rate_high) {
    const std::uint64_t x = ft.c * kGolden ^ m.seed ^ 0x8EBC6AF09C88C6E3ULL;
    const std::uint64_t z1 = splitmix_out(x + kGolden);
    const std::uint64_t z2 = splitmix_out(z1 + kGolden);
    // The top 53 bits fit a double exactly, which gives u from 0 up to but not including 1.
    const double u = static_cast<double>(z2 >> 11) * 0x1p-53;
    r = m.random_rate_low + (m.random_rate_high - m.random_rate_low) * u;
  }
  if (has_cycle) {
    // The rate speeds up the phase inside a cycle, and phase_time restarts it in the next. Rate 2
    // at 1.5 of 2 seconds gives 1.5, so a phase of 0.5.
    const double quotient = r * ft.phase_time / cycle;
    ft.cycle_phase = std::isfinite(quotient) ? frac(quotient) : 0.0;
  }
  ft.phase_shift = m.phase_degrees / 360.0;
  const double q = frac(ft.cycle_phase + ft.phase_shift);
  // Divides one pass of the phase among the groups: with 4 groups and q 0.6, gq is 2.4, so group
  // place 2 is active with a group phase of 0.4.
  const double gq = static_cast<double>(groups) * q;
  // The minimum covers q reaching 1 through rounding, which would otherwise name a group past the
  // last.
  ft.active_group = std::min(static_cast<std::int64_t>(gq), groups - 1);
  ft.group_phase = frac(gq);

  ft.order = fx_steps_cycle_order(m, ft.c);
  ft.segments.reserve(ft.order.size());
  // Segments match the order entry for entry, which is what lets position_at turn a segment index
  // into a step. The scale converts step lengths to seconds of the cycle.
  for (std::uint32_t s : ft.order)
    ft.segments.emplace_back(sanitize(m.steps[s].time) * program.segment_scale,
                             sanitize(m.steps[s].dwell) * program.segment_scale);
  // Spans serve just the independent parameters, so they are built only when the recipe has some.
  if (!m.independent.empty() && !ft.order.empty()) {
    ft.spans.reserve(ft.order.size());
    double end = 0.0;
    for (std::size_t k = 0; k < ft.order.size(); ++k) {
      const double time = sanitize(ft.segments[k].first);
      const double dwell = sanitize(ft.segments[k].second);
      // The first span starts at 0 because its entry time closes the timeline; that time is added
      // to span_total after the loop. Segments (1, 1) and (1, 1) give the spans 0 to 1 and 2 to 3
      // and a total of 4.
      const double start = k == 0 ? 0.0 : end + time;
      end = start + dwell;
      ft.spans.push_back(StepSpan{ft.order[k], start, end});
    }
    ft.span_total = end + sanitize(ft.segments[0].first);
  }
  // True for a frame that falls exactly on a cycle's start, except at time 0, which the evaluation
  // tests by itself.
  ft.boundary = ft.phase_time == 0.0 && t > 0.0;
  return ft;
}

// Writes one source's records for the frame. With T parameters the state holds T remembered
// values, then T last steps for parameters with their own timing, then the source's last step: for
// T = 3 these are places 0 to 2, 3 to 5 and 6. NaN means not set. The caller keeps the state
// between frames, and records are appended to out.
void fx_steps_evaluate(const FxStepsEvalContext& ctx, std::uint32_t source, std::span<double> state,
                       std::vector<std::uint8_t>& out) {
  const FxStepsCompiled& p = *ctx.program;
  const FxStepsFrameTiming& ft = ctx.timing;
  const std::size_t s = source;
  const std::size_t T = p.parameter_names.size();
  // An unknown source or a state of the wrong size leaves both state and out untouched.
  if (s >= p.ids.size() || state.size() != 2 * T + 1) return;
  const StepRecipe& m = p.main;
  // A linked recipe replaces step values, track settings, value transforms and modulations. Step
  // order, phase offsets, spread and solo still come from the main recipe, so step numbers are
  // those of the main recipe.
  const StepRecipe& rec = s < p.linked.size() && p.linked[s] ? *p.linked[s] : m;
  const std::string& id = p.ids[s];
  const std::span<const ParameterCapability> caps =
      s < p.capabilities.size() ? std::span<const ParameterCapability>(p.capabilities[s])
                                : std::span<const ParameterCapability>();
  const double n = static_cast<double>(p.ids.size());
  const double cycle = p.cycle;

  // Lower values are 8-byte numbers in rows of one source, one column per slot: with 4 slots,
  // source 2 and slot 1 are at value 9. A parameter without a slot, a row past the data or a NaN
  // reads as 0.
  auto lower_raw = [&](std::uint32_t parameter) {
    if (parameter >= p.slot.size() || p.slot[parameter] == kFxNoSlot) return 0.0;
    const std::size_t at = s * p.lower_base.size() + p.slot[parameter];
    if (at >= ctx.lower_base.size() / 8) return 0.0;
    const double v = fx_generator::fx_le_f64_at(ctx.lower_base, at);
    return std::isnan(v) ? 0.0 : v;
  };

  // 1-3: group position, offset, spread and the source's position.
  const std::int64_t group = s < p.groups.size() ? p.groups[s] : 0;
  // The group's place after the frame's shuffle, not its number; a group outside the table counts
  // as place 0.
  const std::int64_t gp = group >= 0 && static_cast<std::size_t>(group) < ft.group_order.size()
                              ? ft.group_order[static_cast<std::size_t>(group)]
                              : 0;
  double o = 0.0;
  if (const auto it = m.source_offsets.find(id); it != m.source_offsets.end()) o = it->second;
  // Spreads the sources over part of a cycle: 180 degrees over 4 sources puts source 2 behind by 2
  // * 0.5 / 4 = 0.25. n is at least 1, since the source index was checked against the ids.
  const double k = m.spread_degrees ? static_cast<double>(s) *
                                          (fx_clamp(*m.spread_degrees, 0.0, 360.0) / 360.0) / n
                                    : 0.0;
  double pos = 0.0;
  if (m.solo) {
    // A source outside the active group emits nothing, and its state stays as it was, even in a
    // frame that resets others.
    if (gp != ft.active_group) return;
    pos = frac(o + ft.group_phase - k);
  } else {
    // A spread takes the place of the shift by group; without one, group place 1 of 4 is shifted
    // by 0.25.
    const double shift = m.spread_degrees
                             ? -k
                             : static_cast<double>(gp) /
                                   static_cast<double>(std::max<std::int64_t>(p.group_count, 1));
    // A source offset can be NaN. The inner frac then gives 0, dropping the offset and both
    // shifts, so the source follows the plain cycle phase.
    pos = frac(frac(o + ft.phase_shift + shift) + ft.cycle_phase);
  }

  // 4-5: source timing and reset.
  const double x = cycle * pos;
  const StepPosition st = position_at(ft, x);
  const bool reset = ft.t == 0.0 || ft.boundary || (!ft.order.empty() && ft.t != 0.0 && x == 0.0);
  // NaN differs from any step number, so after a reset the blend below treats its steps as newly
  // entered and stores their values again.
  if (reset) std::fill(state.begin(), state.end(), std::numeric_limits<double>::quiet_NaN());
  // A linked recipe can have fewer steps than the main order refers to; the source is then silent,
  // and its last step is not updated.
  if (st.from >= rec.steps.size() || st.to >= rec.steps.size()) return;

  // 6: parameters with timing of their own.
  const std::vector<SourceTransform>* main_transforms = nullptr;
  // Phase offsets are read from the main recipe, while the value transforms further down come from
  // rec.
  if (const auto it = m.transforms.find(id); it != m.transforms.end())
    main_transforms = &it->second;
  std::vector<OwnTiming> own;
  // Replaces an earlier position, so a parameter that is a candidate through several lists still
  // has one entry.
  auto set_own = [&](std::uint32_t parameter, const StepPosition& position) {
    for (OwnTiming& e : own)
      if (e.parameter == parameter) {
        e.position = position;
        return;
      }
    own.push_back(OwnTiming{parameter, position});
  };
  // Decides whether a parameter leaves the shared position. Its offset is the sum of its index
  // offset for this source and its transform's phase offset, taking the first match in each list.
  auto candidate = [&](std::uint32_t q) {
    double offset = 0.0;
    for (const StepIndexOffsets& io : m.index_offsets)
      if (io.parameter == q) {
        if (s < io.offsets.size()) offset += io.offsets[s];
        break;
      }
    if (main_transforms != nullptr)
      for (const SourceTransform& tr : *main_transforms)
        if (tr.parameter == q) {
          offset += tr.phase_offset;
          break;
        }
    // A non-finite offset leaves even an independent parameter on the shared timing.
    if (!std::isfinite(offset)) return;
    const bool shifted = std::fabs(offset) > kTinyOffset;
    if (std::find(m.independent.begin(), m.independent.end(), q) == m.independent.end()) {
      // An ordinary parameter runs through the same segments as the source, just read at a shifted
      // place; unshifted, it needs no entry.
      if (shifted) set_own(q, position_at(ft, cycle * frac(offset + pos)));
      return;
    }
    const double pos_q = shifted ? frac(offset + pos) : pos;
    std::vector<std::size_t> sel;
    // An independent parameter sees only the steps that name it, so it can move from one to the
    // next across steps that do not.
    for (std::size_t i = 0; i < ft.spans.size(); ++i)
      if (step_entry(m.steps[ft.spans[i].step], q) != nullptr) sel.push_back(i);
    if (sel.empty()) return;
    double xq = cycle * pos_q;
    if (!std::isfinite(xq)) xq = 0.0;
    std::size_t chosen = sel.size();
    // Spans are in ascending order, so the last match is the step most recently reached.
    for (std::size_t j = 0; j < sel.size(); ++j)
      if (ft.spans[sel[j]].start <= xq) chosen = j;
    double base = 0.0;
    if (chosen == sel.size()) {
      chosen = sel.size() - 1;
      base = -ft.span_total;
    }
    const StepSpan& held = ft.spans[sel[chosen]];
    double end = held.end;
    const std::size_t next_selected = chosen + 1 < sel.size() ? sel[chosen + 1] : ft.spans.size();
    // Following spans that do not name the parameter but begin without a pause prolong the hold: a
    // held span 0 to 1 followed by one from 1 to 2 is held until 2.
    for (std::size_t i = sel[chosen] + 1; i < next_selected && ft.spans[i].start <= end; ++i)
      end = ft.spans[i].end;
    // A parameter named by one entry of the order has nothing to move to and rests on it
    // throughout.
    if (sel.size() == 1 || xq < base + end) {
      set_own(q, StepPosition{held.step, held.step, 1.0, true});
      return;
    }
    std::size_t nj = chosen + 1;
    double wrap = 0.0;
    if (nj == sel.size()) {
      nj = 0;
      wrap = ft.span_total;
    }
    const StepSpan& next = ft.spans[sel[nj]];
    const double gap = next.start + wrap - base - end;
    // With no room between the two steps the next one applies at once, which also keeps the
    // division below from using 0.
    if (!(gap > 0.0) || !std::isfinite(gap)) {
      set_own(q, StepPosition{next.step, next.step, 1.0, true});
      return;
    }
    set_own(q,
            StepPosition{held.step, next.step, fx_clamp((xq - base - end) / gap, 0.0, 1.0), false});
  };
  for (const StepIndexOffsets& io : m.index_offsets) candidate(io.parameter);
  if (main_transforms != nullptr)
    for (const SourceTransform& tr : *main_transforms) candidate(tr.parameter);
  for (std::uint32_t q : m.independent) candidate(q);

  // 7: the parameters to visit.
  std::vector<std::uint32_t> params;
  if (!own.empty()) {
    // With own timing a parameter may be at steps other than the source's two, so all parameters
    // of the recipe are visited; those without a value on either side emit nothing.
    params = rec.parameters;
  } else {
    const Step& from = rec.steps[st.from];
    const Step& to = rec.steps[st.to];
    // Takes the parameters of both steps once, in order of first appearance: values pan, dimmer,
    // pan give pan, dimmer. The entry is read unchecked because a step's entries cover its own
    // values.
    for (std::size_t i = 0; i < from.values.size(); ++i)
      if (step_entry(from, from.values[i].parameter)->first == i)
        params.push_back(from.values[i].parameter);
    if (st.to != st.from)
      for (std::size_t i = 0; i < to.values.size(); ++i)
        if (step_entry(to, to.values[i].parameter)->first == i &&
            step_entry(from, to.values[i].parameter) == nullptr)
          params.push_back(to.values[i].parameter);
  }

  // 8: blend and emit.
  std::vector<FxIntention> entries;
  entries.reserve(params.size());
  for (std::uint32_t q : params) {
    const ParameterCapability* cap = capability_of(caps, q);
    if (cap == nullptr) continue;
    const double lo = std::fmin(cap->minimum, cap->maximum);
    const double hi = std::fmax(cap->minimum, cap->maximum);
    // A disabled track is skipped before the state is touched, so its remembered value stays.
    if (q < rec.track.size() && rec.track[q] && !rec.track[q]->is_enabled) continue;
    const OwnTiming* mine = nullptr;
    for (const OwnTiming& e : own)
      if (e.parameter == q) mine = &e;
    const StepPosition& timing = mine != nullptr ? mine->position : st;
    // Own positions are found on the main recipe's steps and need their own range check against a
    // shorter linked recipe.
    if (timing.from >= rec.steps.size() || timing.to >= rec.steps.size()) continue;

    auto value_in = [&](const Step& step) -> const StepValue* {
      const StepEntry* e = step_entry(step, q);
      if (e == nullptr) return nullptr;
      // For a parameter listed twice in a step, own timing reads the first value and shared timing
      // the last.
      return &step.values[static_cast<std::size_t>(mine != nullptr ? e->first : e->last)];
    };
    const StepValue* from_value = value_in(rec.steps[timing.from]);
    const StepValue* to_value = value_in(rec.steps[timing.to]);
    const bool cct = cap->physical && p.parameter_names[q] == "cct";
    auto side = [&](const StepValue* v, double& value) {
      if (v == nullptr) return Side::None;
      const Side mode = side_of(v->mode);
      value = v->value;
      // Relative values up to 1 in size are taken as fractions of 8000, so 0.1 becomes 800, and
      // absolute ones from 0 to 1 map to 2000 to 10000, so 0.5 becomes 6000 before clamping.
      // Larger values pass unchanged.
      if (cct && mode == Side::Relative && std::fabs(value) <= 1.0) value *= 8000.0;
      if (cct && mode == Side::Absolute && value >= 0.0 && value <= 1.0)
        value = fx_clamp(value * 8000.0 + 2000.0, lo, hi);
      return mode;
    };
    double from_v = 0.0, to_v = 0.0;
    const Side from_mode = side(from_value, from_v);
    const Side to_mode = side(to_value, to_v);

    const double b = fx_clamp(lower_raw(q), lo, hi);
    double tracked = state[q];
    const double last = mine != nullptr ? state[T + q] : state[2 * T];
    const double to_index = static_cast<double>(timing.to);
    const double from_index = static_cast<double>(timing.from);
    const double e = std::isfinite(timing.progress) ? fx_clamp(timing.progress, 0.0, 1.0) : 0.0;

    const SideLevel from_level = side_level(from_mode, from_v, tracked, b, lo, hi);
    // When the source was at neither step before, as after a reset, the value being left is
    // remembered first. The order matters: leaving an absolute 0.8 for a Tracked side then reads
    // 0.8, where it would otherwise find NaN.
    if (is_set_value(from_mode) && last != to_index && last != from_index) {
      tracked = from_level.level;
      state[q] = tracked;
    }
    const SideLevel to_level = side_level(to_mode, to_v, tracked, b, lo, hi);
    // The value is stored on reaching a new step and not rewritten while the step stays the same,
    // unless nothing is remembered.
    if (is_set_value(to_mode) && (last != to_index || std::isnan(tracked)))
      state[q] = to_level.level;

    if (timing.settled) {
      // At rest a relative value is emitted unresolved with its flag set, while absolute and
      // remembered values go out as levels. Background or a missing value emits nothing.
      if ((to_mode == Side::Tracked && to_level.active) || to_mode == Side::Absolute)
        entries.push_back(FxIntention{q, false, to_level.level});
      else if (to_mode == Side::Relative)
        entries.push_back(FxIntention{q, true, to_v});
    } else if (from_level.active ? (to_level.active || e != 1.0) : to_level.active) {
      // The step being entered decides the easing; the one being left does so when the other has
      // no value.
      const StepValue* shape = to_value != nullptr ? to_value : from_value;
      const double eased =
          shape != nullptr ? fx_math::fx_curve_eval(e, static_cast<fx_math::FxCurve>(shape->easing),
                                                    shape->custom_tangent)
                           : e;
      // An inactive side contributes the lower value, so a parameter that only the next step names
      // fades in from there. Relative sides already include the lower value, so the result is
      // absolute.
      entries.push_back(
          FxIntention{q, false, from_level.level + (to_level.level - from_level.level) * eased});
    }
    if (mine != nullptr) state[T + q] = to_index;
  }

  // 9: track settings.
  if (rec.has_track_settings) {
    for (FxIntention& entry : entries) {
      const ParameterCapability* cap = capability_of(caps, entry.parameter);
      if (cap == nullptr || entry.parameter >= rec.track.size() || !rec.track[entry.parameter])
        continue;
      const TrackSetting& ts = *rec.track[entry.parameter];
      const double a = std::isfinite(ts.amplitude) ? ts.amplitude : 1.0;
      const bool mirror = ts.mirrored && s % 2 == 1;
      if (a == 1.0 && !mirror) continue;
      if (entry.relative) {
        // A relative amount has no place in the range, so it is scaled and its sign flipped
        // instead of being mirrored around the pivot.
        entry.value = mirror ? -(a * entry.value) : a * entry.value;
        continue;
      }
      const double lo = std::fmin(cap->minimum, cap->maximum);
      const double hi = std::fmax(cap->minimum, cap->maximum);
      const double center = std::isfinite(ts.center) ? fx_clamp(ts.center, 0.0, 1.0) : 0.0;
      // With a range of 0 to 100 and a center of 0.5 the pivot is 50; an amplitude of 0.5 pulls 90
      // to 70, and a mirrored source, one with an odd index, gets 30.
      const double pivot = lo + (hi - lo) * center;
      double v = pivot + a * (entry.value - pivot);
      if (mirror) v = 2.0 * pivot - v;
      entry.value = fx_clamp(v, lo, hi);
    }
  }

  // 10: transforms of this source.
  if (const auto it = rec.transforms.find(id); it != rec.transforms.end()) {
    for (FxIntention& entry : entries) {
      const ParameterCapability* cap = capability_of(caps, entry.parameter);
      if (cap == nullptr) continue;
      const SourceTransform* tr = nullptr;
      for (const SourceTransform& x_tr : it->second)
        if (x_tr.parameter == entry.parameter) tr = &x_tr;
      if (tr == nullptr) continue;
      const double lo = std::fmin(cap->minimum, cap->maximum);
      const double hi = std::fmax(cap->minimum, cap->maximum);
      double v = entry.value;
      // Inverting and scaling need a place in the range, so a relative entry is resolved against
      // the lower value first and leaves this step as absolute.
      if (entry.relative) v = fx_clamp(lower_raw(entry.parameter) + v, lo, hi);
      // In a range of 0 to 1, an inverted 0.3 becomes 0.7; a scale of 0.5 and an offset of 0.1
      // then give 0.45.
      entry.value =
          fx_clamp(tr->value_offset + tr->value_scale * (tr->inverted ? lo + hi - v : v), lo, hi);
      entry.relative = false;
    }
  }

  // 11: stochastic modulations.
  std::vector<FxIntention> results;
  // Modulations keep nothing in the state: their draws follow from seed, scope, stream and bucket,
  // so the same frame time gives the same result.
  for (const StochasticModulation& mod : rec.modulations) {
    const double rate = std::fmax(mod.rate_hz, 1e-6);
    const double xm = std::fmax(ft.t, 0.0) * rate;
    // At 2 Hz and t 1.75, xm is 3.5: bucket 3, f 0.5, and tau 0.25 seconds into the bucket. The
    // floor on the rate keeps the division by it valid.
    const std::int64_t bucket = fx_math::fx_saturating_i64(std::floor(xm));
    const double f = xm - static_cast<double>(bucket);
    const double tau = f / rate;
    const double sa = fx_clamp(f, 0.0, 1.0);
    const double smooth = (3.0 - 2.0 * sa) * sa * sa;
    // Sources of one cluster draw under one name and so get the same numbers: with a size of 3,
    // sources 0 to 2 share cluster-0.
    const std::string scope =
        mod.cluster_size > 1
            ? "cluster-" + std::to_string(static_cast<std::int64_t>(s) / mod.cluster_size)
            : id;
    const double w = fx_clamp(mod.correlation, 0.0, 1.0);
    for (const ModulationTarget& target : mod.targets) {
      const ParameterCapability* cap = capability_of(caps, target.parameter);
      if (cap == nullptr) continue;
      const double lo_c = std::fmin(cap->minimum, cap->maximum);
      const double hi_c = std::fmax(cap->minimum, cap->maximum);
      // Target bounds are held inside the capability's range and may come in either order, as the
      // two lines after these sort them.
      const double b0 = fx_clamp(target.bounds ? target.bounds->lower : cap->minimum, lo_c, hi_c);
      const double b1 = fx_clamp(target.bounds ? target.bounds->upper : cap->maximum, lo_c, hi_c);
      const double low = std::fmin(b0, b1);
      const double high = std::fmax(b0, b1);
      auto unit = [&](std::string_view name, const std::string& stream, std::int64_t k_bucket) {
        return fx_math::fx_random_unit(mod.seed, name, stream, k_bucket);
      };
      const double v_l = unit(scope, target.value_stream, bucket);
      const double v_s = unit("shared", target.value_stream, bucket);
      const double g_l = unit(scope, target.gate_stream, bucket);
      const double g_s = unit("shared", target.gate_stream, bucket);
      const bool open = g_l < mod.density;
      double amount = 0.0;
      double value = 0.0;
      switch (mod.kind) {
        case ModulationKind::SmoothNoise: {
          // The correlation w moves the level from the source's own draw to the shared one: 0.2
          // and 0.6 with w 0.5 give 0.4.
          amount = open ? v_l + (v_s - v_l) * w : 0.0;
          if (mod.interpolation) {
            // The next bucket's level is computed just as it will be when that bucket begins, so
            // the smoothed curve meets it without a jump.
            const std::int64_t nb = fx_math::fx_saturating_add(bucket, 1);
            const double nv_l = unit(scope, target.value_stream, nb);
            const double nv_s = unit("shared", target.value_stream, nb);
            const bool n_open = unit(scope, target.gate_stream, nb) < mod.density;
            const double next = n_open ? nv_l + (nv_s - nv_l) * w : 0.0;
            amount += (next - amount) * smooth;
          }
          break;
        }
        case ModulationKind::Impulse: amount = open && f < mod.duty_cycle ? 1.0 : 0.0; break;
        case ModulationKind::DecayingImpulse:
          // Here the correlation mixes the gate draws, so at w 1 all sources strike together.
          if (mod.density > g_l + (g_s - g_l) * w)
            amount = impulse_shape(mod.attack_seconds, mod.decay_seconds, tau, f, mod.duty_cycle);
          break;
        case ModulationKind::GroupedStrike: {
          const auto count = static_cast<std::uint64_t>(p.ids.size());
          // The start comes from the shared draw, so all sources agree on it: 0.7 with 10 sources
          // gives 7.
          const auto start = static_cast<std::uint64_t>(std::trunc(v_s * n));
          const std::int64_t size =
              std::max<std::int64_t>(std::min(static_cast<std::int64_t>(count), mod.group_size), 1);
          // Counts places from the start around the end of the list. With 10 sources, start 8 and
          // size 4, source 1 has place 3 and is struck along with 8, 9 and 0. Adding count first
          // keeps the unsigned difference from wrapping.
          const std::uint64_t place = ((s + count) - start % count) % count;
          if (!open || place >= static_cast<std::uint64_t>(size)) break;
          if (mod.attack_seconds > 0.0 || mod.decay_seconds > 0.0) {
            double a = std::fmax(mod.attack_seconds, 0.0);
            double d_ = std::fmax(mod.decay_seconds, 0.0);
            const double d = mod.duty_cycle / rate;
            if (d > 0.0) {
              // An envelope longer than the duty window is shrunk in proportion: with a window of
              // 0.25 seconds, an attack of 0.2 and a decay of 0.3 become 0.1 and 0.15.
              if (d < a + d_) {
                const double scale = d / std::fmax(a + d_, 1e-6);
                a *= scale;
                d_ *= scale;
              }
              if (tau >= d) break;
            }
            amount = impulse_shape(a, d_, tau, f, mod.duty_cycle);
          } else {
            amount = f < mod.duty_cycle ? 1.0 : 0.0;
          }
          break;
        }
        case ModulationKind::Dropout: {
          if (open) {
            value = low;
          } else {
            value = high;
            // A target that is not dropped keeps the level the steps gave it, resolved to
            // absolute, or the upper bound if they gave none. Entries are not changed inside the
            // modulation loop, so results of other modulations are not seen here.
            for (const FxIntention& entry : entries)
              if (entry.parameter == target.parameter) {
                value = entry.relative ? lower_raw(entry.parameter) + entry.value : entry.value;
                break;
              }
          }
          break;
        }
      }
      if (mod.kind != ModulationKind::Dropout)
        value = low + fx_clamp(amount, 0.0, 1.0) * (high - low);
      fx_generator::fx_intention_upsert(
          results, FxIntention{target.parameter, false, fx_clamp(value, lo_c, hi_c)});
    }
  }
  if (!results.empty()) {
    for (const FxIntention& r : results) fx_generator::fx_intention_upsert(entries, r);
    // Sorting happens only when modulations gave results; otherwise the records keep the order in
    // which parameters were visited.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const FxIntention& a, const FxIntention& b) { return a.parameter < b.parameter; });
  }

  // 12: the source's last step, then its records.
  state[2 * T] = static_cast<double>(st.to);
  for (const FxIntention& entry : entries)
    fx_generator::fx_intention_record_append(out, source, entry);
}

}  // namespace vntcore::fx_steps
