// The effect operations of the binding interface: compiling generator and
// step programs from the host's JSON, the compositor, the target resolver,
// the runtime-metrics percentile, tempo progress and the effects multi-core
// threshold. Each turns the host's bytes into the routine's form, calls it
// and turns the result back; refused input is FxInput. The engine's random
// source is an operation of this module as well.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "error/error.hpp"
#include "fx_api/fx_batch.hpp"
#include "fx_api/fx_programs.hpp"
#include "fx_math/random.hpp"

namespace vntcore::fx_api {

// Sources from which an evaluate call splits over the worker pool; initially
// 2,048. 0 splits whenever there are two sources, 4294967295 in effect never.
std::uint32_t fx_parallel_threshold();
void fx_set_parallel_threshold(std::uint32_t fixtures);

Result<std::vector<std::uint8_t>> fx_compose(std::span<const std::uint8_t> contributions,
                                             std::span<const std::uint8_t> bounds,
                                             std::span<const std::uint8_t> lower_base);

Result<std::unique_ptr<FxGeneratorProgram>> fx_generator_compile(
    std::span<const std::uint8_t> json);
Result<std::unique_ptr<FxGeneratorProgram>> fx_generator_compile_recipe(
    std::span<const std::uint8_t> json);
Result<std::unique_ptr<FxStepsProgram>> fx_steps_compile(std::span<const std::uint8_t> json);
Result<std::vector<std::uint8_t>> fx_target_resolve(std::span<const std::uint8_t> json);

double fx_metrics_percentile(std::uint32_t capacity, std::span<const std::uint8_t> intervals,
                             double fraction);

// The running played time after each whole (time, played) sample.
std::vector<std::uint8_t> fx_tempo_progress(std::span<const std::uint8_t> samples);

using fx_math::fx_random_unit;

}  // namespace vntcore::fx_api
