// Test helpers: effect records with plain defaults and an engine owned
// through the C interface.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "fx_soa/fx_soa.hpp"
#include "vntcore/fx_soa.h"

namespace vntcore::fx_soa::testing {

// An enabled absolute effect at level 1, size 1, speed 1 and period 1 over
// every fixture, writing intensity between 0 and 1 with the mix blend.
inline FxSoaEffect make_effect(std::uint32_t id, std::uint8_t kind = 0) {
  // Value initialisation zeroes the record first, so a field not assigned below, such as the
  // remaining colour channels, reads 0.
  FxSoaEffect e{};
  e.effect_id = id;
  e.flags = VNT_FX_SOA_ENABLED;
  e.kind = kind;
  e.period = 1.0f;
  e.level = 1.0f;
  e.size = 1.0f;
  e.speed = 1.0f;
  e.low = 0.0f;
  e.high = 1.0f;
  e.duty = 0.5f;
  e.kelvin_a = 2700.0f;
  e.kelvin_b = 6500.0f;
  e.color_a[0] = 1.0f;
  e.color_b[2] = 1.0f;
  e.pan_amplitude = 1.0f;
  e.tilt_amplitude = 1.0f;
  e.attack = 0.1f;
  e.decay = 0.3f;
  e.seed = 0x1234;
  return e;
}

inline FxSoaMasters default_masters() {
  FxSoaMasters m{};
  m.speed_master_1 = m.speed_master_2 = m.speed_master_3 = m.speed_master_4 = 1.0f;
  m.size_master_1 = m.size_master_2 = m.size_master_3 = m.size_master_4 = 1.0f;
  m.speed_master = m.size_master = 1.0f;
  m.tempo = 120.0f;
  return m;
}

class Engine {
 public:
  // The buffer is filled with -99, outside the 0 to 1 range of make_effect, so a test can tell a
  // cell the tick left alone from one written as 0. The count is widened to size_t before the
  // multiplication.
  Engine(std::uint32_t fixtures, std::uint16_t values)
      : h_(vnt_fx_soa_create(fixtures, values)), out_(std::size_t{fixtures} * values, -99.0f) {}
  ~Engine() { vnt_fx_soa_destroy(h_); }
  // The destructor destroys h_, so a copy would destroy the same engine twice.
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  ::FxSoaEngine* h() const { return h_; }
  // Turns the C handle back into the C++ engine so tests can read its internals; this relies on
  // the handle being a pointer to that very object.
  const vntcore::fx_soa::FxSoaEngine& inner() const {
    return *reinterpret_cast<const vntcore::fx_soa::FxSoaEngine*>(h_);
  }
  std::uint32_t effects(const std::vector<FxSoaEffect>& e) {
    return vnt_fx_soa_set_effects(h_, e.data(), static_cast<std::uint32_t>(e.size()));
  }
  // Hands back the result of the C call, which run() drops; call tick directly to check it.
  std::uint32_t tick(double dt) { return vnt_fx_soa_tick(h_, dt, out_.data(), out_.size()); }
  // Ticks and returns the output.
  const std::vector<float>& run(double dt) {
    tick(dt);
    return out_;
  }
  const std::vector<float>& out() const { return out_; }
  std::vector<float>& out() { return out_; }
  // Values lie fixture by fixture: with 4 values per fixture, value 1 of fixture 2 is out_[9].
  float at(std::size_t fixture, std::size_t k) const {
    return out_[fixture * inner().values_per_fixture() + k];
  }
  const FxSoaClock& clock(std::size_t slot) const { return inner().slots()[slot].clock; }

 private:
  ::FxSoaEngine* h_;
  std::vector<float> out_;
};

}  // namespace vntcore::fx_soa::testing
