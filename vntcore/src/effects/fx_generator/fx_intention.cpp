#include "fx_generator/fx_intention.hpp"

#include <bit>
#include <cstring>

namespace vntcore::fx_generator {

namespace {

void put_u32(std::uint8_t* p, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_u64(std::uint8_t* p, std::uint64_t v) noexcept {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void fx_intention_upsert(std::vector<FxIntention>& list, const FxIntention& intention) {
  for (FxIntention& i : list) {
    if (i.parameter == intention.parameter) {
      i.relative = intention.relative;
      i.value = intention.value;
      return;
    }
  }
  list.push_back(intention);
}

void fx_intention_record_append(std::vector<std::uint8_t>& out, std::uint32_t source,
                                const FxIntention& intention) {
  std::uint8_t rec[kFxIntentionRecordBytes];
  put_u32(rec, source);
  put_u32(rec + 4,
          (intention.parameter & kFxParameterMask) | (intention.relative ? kFxRelativeFlag : 0u));
  put_u64(rec + 8, std::bit_cast<std::uint64_t>(intention.value));
  out.insert(out.end(), rec, rec + kFxIntentionRecordBytes);
}

double fx_le_f64_at(std::span<const std::uint8_t> bytes, std::size_t index) noexcept {
  const std::uint8_t* p = bytes.data() + 8 * index;
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
  return std::bit_cast<double>(u);
}

void fx_le_f64_append(std::vector<std::uint8_t>& out, std::span<const double> values) {
  const std::size_t at = out.size();
  out.resize(at + 8 * values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    put_u64(out.data() + at + 8 * i, std::bit_cast<std::uint64_t>(values[i]));
}

std::vector<double> fx_le_f64_list(std::span<const std::uint8_t> bytes) {
  std::vector<double> out(bytes.size() / 8);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = fx_le_f64_at(bytes, i);
  return out;
}

}  // namespace vntcore::fx_generator
