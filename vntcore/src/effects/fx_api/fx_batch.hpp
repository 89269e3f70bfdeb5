// The batch kernel operation: one effect-maths kernel run over many records
// of little-endian doubles in a single call. The caller names the kernel by
// an operation code; every record holds the kernel's inputs and gets its
// outputs, in record order. Nothing is kept between calls: timer and fader
// state travel in the records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "error/error.hpp"

namespace vntcore::fx_api {

// Doubles read and written per record by an operation; nothing for a code
// that is not an operation (0, above 63, or 26 to 29, 52, 55, 56, 59).
std::optional<std::pair<std::uint32_t, std::uint32_t>> fx_op_arity(std::uint32_t op) noexcept;

// Runs one operation on one record, writing exactly `out.size()` values. The
// arities must be those of fx_op_arity; an unknown code is an internal fault.
void fx_batch_apply(std::uint32_t op, std::span<const double> in, std::span<double> out);

// Validates the code and length, runs every record in order and returns the
// outputs as little-endian bytes; FxInput for an unknown code or a length
// that is not a whole number of records.
Result<std::vector<std::uint8_t>> fx_batch_run(std::uint32_t op,
                                               std::span<const std::uint8_t> input);

// The binding operation.
Result<std::vector<std::uint8_t>> fx_batch(std::uint32_t op, std::span<const std::uint8_t> input);

}  // namespace vntcore::fx_api
