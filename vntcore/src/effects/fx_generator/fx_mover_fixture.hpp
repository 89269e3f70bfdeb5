// One fixture of a mover world as the generator JSON describes it: where it
// hangs, how its pan and tilt map to the world, and its optional stop points.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json.hpp"

namespace vntcore::fx_generator {

struct FxMoverFixture {
  std::string id;            // "fixtureID"
  double heading = 0.0;      // "heading"
  double tilt_offset = 0.0;  // "tiltOffset"
  double pan_sign = 1.0;     // "panSign": -1 for a negative number, else +1
  double pan_zero = 0.0;     // "panZero"
  double tilt_zero = 0.0;    // "tiltZero"
  double pan_min = -270.0;   // "panMin"
  double pan_max = 270.0;    // "panMax"
  double tilt_min = -135.0;  // "tiltMin"
  double tilt_max = 135.0;   // "tiltMax"
  double rank = 0.0;         // "rank"
  bool hung = true;          // "hung": the boolean, true when absent or not one
  // "stops": (lateral, depth) pairs; none when absent, not an array, or when
  // any element lacks either number.
  std::optional<std::vector<std::pair<double, double>>> stops;
};

// The next fixture of the array from position `at` on, which then stands
// after the item read; items that are not non-empty objects with a string
// "fixtureID" are skipped. Nothing at the end of the array.
std::optional<FxMoverFixture> fx_mover_fixture_read(const json::JsonArray& items, std::size_t& at);

// Every fixture of the array, in order.
std::vector<FxMoverFixture> fx_mover_fixtures_read(const json::JsonArray& items);

}  // namespace vntcore::fx_generator
