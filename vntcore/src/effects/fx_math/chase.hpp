// Stepped chase level: the level of one member of a row lit one step after
// another by up to eight heads, with held or quantised step motion, optional
// grid ordering, a cycle cut into an active window and a rest, and soft fades
// behind (and optionally ahead of) each head.
#pragma once

#include <cstdint>

namespace vntcore::fx_math {

struct FxChaseSettings {
  double hold = 0.0;            // hold fraction of each step, [0, 0.95]
  std::int64_t grid_width = 0;  // members per grid row
  std::int64_t groups = 0;      // number of groups the members are cut into
  double fade_mix = 0.0;        // cosine fade against linear fade, [0, 1]
  double tail = 0.0;            // lengthens the fade, [0, 1]
  double edge = 0.0;            // widens the fade, [0, 1]
  double second_tail = 0.0;     // blends in a second, longer fade, [0, 1]
  double smoothing = 0.0;       // glide of the head between steps, [0, 1]
  std::int64_t steps = 0;       // repeats of the step sequence per cycle, 1..16
  double lead = 0.0;            // light ahead of the head, [0, 1]
  double lag = 0.0;             // light behind the head, [0, 1]
  double divisions = 1.0;       // the cycle is cut into this many parts, the first active
  std::uint8_t grid_mode = 0;   // 0 none, 1 columns, 2 rows, 3 diagonal
  bool doubled = false;         // a second set of heads half a cycle behind
};

// What the level needs of the row and the settings, worked out once for
// every member and phase.
struct FxChaseSetup {
  FxChaseSettings settings;
  std::int64_t count = 0;    // as given
  std::int64_t c = 1;        // count, at least 1
  std::int64_t n = 1;        // heads, 1..8
  std::int64_t steps_g = 1;  // steps of the row (groups when grouped)
  std::int64_t size = 1;     // members per group when grouped
  std::int64_t ng = 1;       // groups when grouped
  double e = 1.0;            // cycle divisions
  double sp = 1.0;           // spread
  double G = 1.0;            // steps_g as a number
  double S = 1.0;            // repeats
  double h = 0.0;            // hold when held
  double F = 1.0;            // e * G
  double lag = 0.0, lead = 0.0, J = 0.0, K = 0.0;
  double second_tail = 0.0, fade_mix = 0.0;
  double D = 1.0;            // fade length
  bool divided = false, grouped = false, grid = false, repeated = false, held = false;
  bool hard = false;         // no fade at all: lit or dark
};

FxChaseSetup fx_chase_setup(std::int64_t count, std::int64_t heads, double spread, double width,
                            const FxChaseSettings& settings) noexcept;

// fx_chase_level over a set-up.
double fx_chase_level_at(const FxChaseSetup& setup, std::int64_t index, double phase) noexcept;

// Level of member `index` of `count` at a chase phase (cycles), in [0, 1].
double fx_chase_level(std::int64_t index, std::int64_t count, double phase, std::int64_t heads,
                      double spread, double width, const FxChaseSettings& settings) noexcept;

}  // namespace vntcore::fx_math
