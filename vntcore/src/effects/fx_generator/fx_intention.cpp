/*
 * Converts between lists of doubles and their little-endian bytes, in both directions.
 */
#include "fx_generator/fx_intention.hpp"

namespace vntcore::fx_generator {

void fx_le_f64_append(std::vector<std::uint8_t>& out, std::span<const double> values) {
  // The old size is taken before growing, since writing starts there and the earlier bytes must
  // stay.
  const std::size_t at = out.size();
  out.resize(at + 8 * values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    store_le64(out.data() + at + 8 * i, std::bit_cast<std::uint64_t>(values[i]));
}

std::vector<double> fx_le_f64_list(std::span<const std::uint8_t> bytes) {
  std::vector<double> out(bytes.size() / 8);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = fx_le_f64_at(bytes, i);
  return out;
}

}  // namespace vntcore::fx_generator
