// Seeded, smooth one-dimensional noise: three octaves of gradient noise at
// incommensurate frequencies summed with fixed weights.
#pragma once

#include <cstdint>

namespace vntcore::fx_math {

// Layered gradient noise of x for a seed, in [-1, 1]; 0 for a non-finite x
// and at every integer x.
double fx_noise_layered(double x, std::uint64_t seed) noexcept;

}  // namespace vntcore::fx_math
