// The two compiled program objects the host holds by handle and evaluates
// once per frame, and their evaluation drivers: all sources on the calling
// thread, or chunks of 64 consecutive sources on the worker pool, joined in
// chunk order so both paths give the same bytes (fx_split.hpp).
//
// Numeric buffers are little-endian doubles. The lower base holds one double
// per source and lower-base parameter, source-major; its length must match
// the program exactly. A generator's output is the intention records of
// source 0, then source 1, ...; a step program's output is the next state
// (sources x state_record doubles) followed by the intention records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "fx_api/fx_split.hpp"
#include "fx_generator/fx_generator.hpp"
#include "fx_steps/fx_steps.hpp"

namespace vntcore::fx_api {

// Sources per chunk of a split evaluation.
inline constexpr std::size_t kFxChunkSources = 64;
// Output bytes reserved per source (four intention records).
inline constexpr std::size_t kFxReservedBytesPerSource = 64;

enum class FxEvalPath : std::uint8_t {
  Automatic,   // split from the effects threshold on
  Sequential,  // the calling thread
  Split,       // the worker pool whenever there are two sources or more
};

// Whether n sources are split over the pool on that path (reads the
// threshold once).
bool fx_split_wanted(std::size_t n, FxEvalPath path);

// a x b x c in 64 bits, nothing when the product does not fit.
std::optional<std::uint64_t> fx_checked_product(std::uint64_t a, std::uint64_t b,
                                                std::uint64_t c) noexcept;

class FxGeneratorProgram {
 public:
  // Takes over a compiled generator; the source order is 0, 1, ..., n - 1.
  explicit FxGeneratorProgram(
      fx_generator::FxGenerator generator,
      fx_generator::FxGeneratorSourceFn per_source = &fx_generator::fx_generator_evaluate_frame);

  Result<std::vector<std::uint8_t>> evaluate(double phase, double elapsed, double cycle_seconds,
                                             double humanization,
                                             std::span<const std::uint8_t> lower_base) const;
  Result<std::vector<std::uint8_t>> evaluate_forced(double phase, double elapsed,
                                                    double cycle_seconds, double humanization,
                                                    std::span<const std::uint8_t> lower_base,
                                                    bool parallel) const;
  std::vector<std::uint32_t> lower_base_parameters() const;
  std::vector<std::string> parameter_names() const;

  const fx_generator::FxGenerator& generator() const noexcept { return generator_; }
  std::span<const std::uint32_t> source_order() const noexcept { return source_order_; }

 private:
  Result<std::vector<std::uint8_t>> run(double phase, double elapsed, double cycle_seconds,
                                        double humanization,
                                        std::span<const std::uint8_t> lower_base,
                                        FxEvalPath path) const;

  fx_generator::FxGenerator generator_;
  std::vector<std::uint32_t> source_order_;
  std::vector<std::uint32_t> fixture_share_;
  fx_generator::FxGeneratorSourceFn evaluate_;
};

class FxStepsProgram {
 public:
  explicit FxStepsProgram(fx_steps::FxStepsCompiled program,
                          fx_steps::FxStepsSourceFn per_source = &fx_steps::fx_steps_evaluate);

  Result<std::vector<std::uint8_t>> evaluate(double elapsed, double rate,
                                             std::span<const std::uint8_t> lower_base,
                                             std::span<const std::uint8_t> state) const;
  Result<std::vector<std::uint8_t>> evaluate_forced(double elapsed, double rate,
                                                    std::span<const std::uint8_t> lower_base,
                                                    std::span<const std::uint8_t> state,
                                                    bool parallel) const;
  std::vector<std::uint32_t> lower_base_parameters() const;
  std::vector<std::string> parameter_names() const;
  // [cycle, segment scale].
  std::vector<double> cycle_timing() const;
  // 2T + 1 in 32 bits.
  std::uint32_t state_record() const;

  const fx_steps::FxStepsCompiled& program() const noexcept { return program_; }

 private:
  Result<std::vector<std::uint8_t>> run(double elapsed, double rate,
                                        std::span<const std::uint8_t> lower_base,
                                        std::span<const std::uint8_t> state, FxEvalPath path) const;

  fx_steps::FxStepsCompiled program_;
  fx_steps::FxStepsSourceFn evaluate_;
};

// The generator driver: every source of the order into one buffer.
Result<std::vector<std::uint8_t>> fx_generator_evaluate_sources(
    const FxGeneratorProgram& program, const fx_generator::FxGeneratorFrameInput& input,
    FxEvalPath path, fx_generator::FxGeneratorSourceFn evaluate);

struct FxStepsSourcesOutput {
  std::vector<double> next_state;
  std::vector<std::uint8_t> intentions;
};

// The step driver: the next state and the intention records of all sources.
Result<FxStepsSourcesOutput> fx_steps_evaluate_sources(const fx_steps::FxStepsCompiled& program,
                                                       double elapsed, double rate,
                                                       std::span<const std::uint8_t> lower_base,
                                                       std::vector<double> state, FxEvalPath path,
                                                       fx_steps::FxStepsSourceFn evaluate);

// The next state's doubles followed by the intention bytes.
std::vector<std::uint8_t> fx_steps_join_output(const FxStepsSourcesOutput& output);

}  // namespace vntcore::fx_api
