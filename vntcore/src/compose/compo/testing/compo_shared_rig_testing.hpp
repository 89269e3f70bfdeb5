// Test helper: a rig of several work groups with mixed fixtures (dimmer
// pairs, colour, strobe ranges, 16-bit pan/tilt, a spanning fixture) and
// frames that touch most sections, for the threaded and allocation tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "compo/testing/compo_frame_testing.hpp"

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

// A rig that uses most fixture features: colour kinds 1 to 7, a tint channel
// with range maps, chromaticity and auxiliary channels, extra channels of
// kinds 1 to 3, role-28/29 pairs, 16-bit colour temperature and colour
// control, strobe ranges on a 16-bit strobe channel.
inline RigSpec feature_rig_spec() {
  RigSpec s;
  s.keys = {1, 2};
  for (std::uint32_t kind = 0; kind < 8; ++kind) {
    FixtureSpec f;
    f.universe = 1 + kind % 2;
    f.start = 1 + (kind / 2) * 40;
    f.kind = kind;
    f.kind_parameter =
        kind == 4 ? 0.3
                  : static_cast<double>((0x40ull << 32) | (1ull << 40) | (6500ull << 16) | 2700ull);
    f.flags = 0x01 | 0x02 | 0x04 | 0x08 | 0x20 | (kind % 2 ? kFixturePanTiltBlock : 0);
    f.pt_flags = 7;
    f.pt_mode = static_cast<std::uint8_t>(0x10 * (kind % 4) + kind % 6);
    f.limits[0] = 0.1;
    f.limits[1] = 0.9;
    f.form = 2;
    f.form_words = {0, 10,   100,   120,   130,   140,   240,   255,   kind % 2,
                    0, 1000, 30000, 32000, 33000, 35000, 60000, 65535, 1};
    ChannelSpec tint{10};
    ChannelSpec cct{6, 0, kResponseRange, 0, 2000, 8000};
    ChannelSpec cc{18, 0, static_cast<std::uint8_t>(kind % 2 ? kResponseInvert : 0)};
    ChannelSpec quant{16, 0, kResponseQuantise, 4};
    f.channels = {{0},  {1},     {2},   {3},     {4},  {7},     {8},  {9},    cct,  {6, 1},
                  tint, {10, 1}, cc,    {18, 1}, {13}, {14},    {15}, {19},   {20}, {21},
                  {22}, {23},    {25},  {25, 1}, {26}, {26, 1}, {5},  {5, 1}, {28}, {28, 1},
                  {29}, {29, 1}, quant, {11},    {12}, {24},    {16}, {16},   {16}, {16}};
    f.strobes = {{26, 0, 9, 0, 0.0, 0.0},
                 {26, kNone, kNone, 100, 0.0, 0.5},
                 {26, kNone, kNone, 200, 0.5, 1.0}};
    f.aux = {{0, 36, 37, 0.1, 0.7}, {1, 38, 39, 0.1, 0.7}};
    f.extra_flags = kind % 3;
    f.extras = {
        {36, kNone, 1, 0, {}}, {37, 38, 2, 1, {}}, {39, kNone, 3, 0, {}}, {38, kNone, 2, 0, {}}};
    s.fixtures.push_back(f);
  }
  s.rules = {{1, 9, 10, 1, f64_bits(-50.0), f64_bits(2000.0), f64_bits(8000.0)},
             {2, 1, 0, 2, f64_bits(0.1), 0, 0}};
  s.values = {{1, {{1, 2, 30000}}, {{40, 9}}}, {0, {{5, kNone, 0x8000}}, {}}};
  return s;
}

inline std::vector<std::uint8_t> mixed_frame(std::size_t fixtures, std::uint32_t seed) {
  FrameBuilder f(fixtures, 0.9);
  for (std::uint32_t i = 0; i < fixtures; ++i) {
    const double a = ((i * 37 + seed * 11) % 100) / 100.0;
    f.values(0, i,
             {{0, a}, {1, 1.0 - a}, {2, a / 2}, {5, a > 0.5 ? a : 0.0}, {11, a}, {12, 1.0 - a}});
    if ((i + seed) % 3 == 0) f.values(5, i, {{1, a}, {3, 1.0}});
    if ((i + seed) % 5 == 0) f.entries(11, i, {2u << 8 | (seed & 0xFF)});
  }
  f.universe(18, 3, {uword(7, 99), uword(8, 50, 2)});
  f.universe(19, 5, {4u << 8 | 77});
  return f.build();
}

}  // namespace vntcore::compo::testing
