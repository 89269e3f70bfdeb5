// Test helper: a rig of several work groups with mixed fixtures (dimmer
// pairs, colour, strobe ranges, 16-bit pan/tilt, a spanning fixture) and
// frames that touch most sections, for the threaded and allocation tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "compo/compose_test_frame.hpp"

namespace vntcore::compo::testing {

inline std::uint64_t f64_bits(double v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, 8);
  return b;
}

inline RigSpec mixed_rig_spec(std::uint32_t universes = 6) {
  RigSpec s;
  for (std::uint32_t u = 1; u <= universes; ++u) {
    for (std::uint32_t k = 0; k < 8; ++k) {
      FixtureSpec f;
      f.universe = u;
      f.start = 1 + k * 20;
      f.channels = {{0}, {0, 1}, {1}, {2}, {3}, {4}, {5}, {11}, {11, 1}, {12}, {12, 1}, {6}, {18}};
      f.flags = kFixturePanTiltBlock | 0x01;
      f.pt_mode = static_cast<std::uint8_t>(k % 6);
      f.strobes = {{6, 0, 9, 0, 0.0, 0.0}, {6, 10, 200, 100, 0.0, 1.0}};
      s.fixtures.push_back(f);
    }
  }
  FixtureSpec span;
  span.universe = universes + 1;
  span.start = 505;
  span.flags = kFixtureSpans;
  span.channels.assign(20, ChannelSpec{1});
  s.fixtures.push_back(span);
  s.rules = {{2, 3, 0, 0, f64_bits(0.5), 0, 0}};
  return s;
}

inline std::vector<std::uint8_t> mixed_frame(std::size_t fixtures, std::uint32_t seed) {
  FrameBuilder f(fixtures, 0.9);
  for (std::uint32_t i = 0; i < fixtures; ++i) {
    const double a = ((i * 37 + seed * 11) % 100) / 100.0;
    f.values(0, i, {{0, a}, {1, 1.0 - a}, {2, a / 2}, {5, a > 0.5 ? a : 0.0}, {11, a}, {12, 1.0 - a}});
    if ((i + seed) % 3 == 0) f.values(5, i, {{1, a}, {3, 1.0}});
    if ((i + seed) % 5 == 0) f.entries(11, i, {2u << 8 | (seed & 0xFF)});
  }
  f.universe(18, 3, {uword(7, 99), uword(8, 50, 2)});
  f.universe(19, 5, {4u << 8 | 77});
  return f.build();
}

}  // namespace vntcore::compo::testing
