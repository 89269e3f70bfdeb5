// Generator program texts for tests and benchmarks: a family over n sources
// named "s0", "s1", ..., each with the fixture record a callback gives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vntcore::fx_api::testing {

// The fixture record of a colour fixture (intensity, red, green, blue).
inline constexpr std::string_view kFxColorFixture =
    R"({"parameters":{"intensity":{"lower":0,"upper":1},"red":{"lower":0,"upper":1},)"
    R"("green":{"lower":0,"upper":1},"blue":{"lower":0,"upper":1}}})";

// The fixture record of a moving head: the colour fixture's parameters and
// pan, tilt, zoom and a stepped colour wheel.
inline constexpr std::string_view kFxMovingHeadFixture =
    R"({"parameters":{"intensity":{"lower":0,"upper":1},"red":{"lower":0,"upper":1},)"
    R"("green":{"lower":0,"upper":1},"blue":{"lower":0,"upper":1},)"
    R"("pan":{"lower":0,"upper":540},"tilt":{"lower":0,"upper":270},"zoom":{"lower":0,"upper":60},)"
    R"("colorWheel":{"lower":0,"upper":255,"discreteStops":[0,20,40,60]}}})";

// The movement values of the moving families: a figure of eight spread over
// the sources, with zoom and wheel steps.
inline constexpr std::string_view kFxMovementValues =
    R"("movementEnabled":{"boolean":{"_0":true}},"movementFigure":{"choice":{"_0":"figure8"}},)"
    R"("phaseSpreadDegrees":{"number":{"_0":360}},"zoomSize":{"number":{"_0":0.2}},)"
    R"("wheelColorSteps":{"boolean":{"_0":true}})";

// Program JSON of `family` over n sources with a cycle of 2 s and the given
// members of "values"; source i has the record fixture(i), none when empty.
template <class Fixture>
std::string fx_program_text(std::string_view family, std::size_t n, Fixture&& fixture,
                            std::string_view values) {
  std::string ids = "[", fixtures = "{";
  for (std::size_t i = 0; i < n; ++i) {
    // Built by appends: gcc 12 at -O3 misreads operator+ chains (-Wrestrict).
    std::string id = "s";
    id += std::to_string(i);
    ids += i ? ",\"" : "\"";
    ids += id;
    ids += '"';
    const std::string_view record = fixture(i);
    if (record.empty()) continue;
    fixtures += fixtures.size() > 1 ? ",\"" : "\"";
    fixtures += id;
    fixtures += "\":";
    fixtures += record;
  }
  std::string text = R"({"profile":"current","family":")";
  text += family;
  text += R"(","seed":"3","ids":)";
  text += ids;
  text += R"(],"fixtures":)";
  text += fixtures;
  text += R"(},"cycleSeconds":2,"values":{)";
  text += values;
  text += "}}";
  return text;
}

}  // namespace vntcore::fx_api::testing
