// The effect maths kernels: deterministic randomness, layered noise, easing
// curves and level stops, grouping and arrangement, waveform and chase
// kernels, the fader wave and the stepped chase level. All are pure functions
// of their arguments and safe to call from any thread.
#pragma once

#include "fx_math/chase.hpp"
#include "fx_math/curves.hpp"
#include "fx_math/fader_wave.hpp"
#include "fx_math/grouping.hpp"
#include "fx_math/noise.hpp"
#include "fx_math/numeric.hpp"
#include "fx_math/random.hpp"
#include "fx_math/waves.hpp"
