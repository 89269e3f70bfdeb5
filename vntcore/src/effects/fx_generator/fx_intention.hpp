// Parameter intentions: what one source's evaluation wants of a parameter,
// and their 16-byte output record, which every producer of intentions writes:
//   offset 0  u32  source index
//   offset 4  u32  bits 0-30 parameter index, bit 31 the relative flag
//   offset 8  f64  value
// all little-endian, no padding.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "bytes/byte_cursor.hpp"

namespace vntcore::fx_generator {

inline constexpr std::size_t kFxIntentionRecordBytes = 16;
inline constexpr std::uint32_t kFxRelativeFlag = 0x80000000u;
inline constexpr std::uint32_t kFxParameterMask = 0x7FFFFFFFu;

struct FxIntention {
  std::uint32_t parameter = 0;
  bool relative = false;  // the value is an offset to the parameter's lower-base value
  double value = 0.0;
};

// Replaces the flag and value of the first intention for the same parameter,
// or appends. Inline: every source of every frame makes several.
inline void fx_intention_upsert(std::vector<FxIntention>& list, const FxIntention& intention) {
  for (FxIntention& i : list) {
    if (i.parameter == intention.parameter) {
      i.relative = intention.relative;
      i.value = intention.value;
      return;
    }
  }
  list.push_back(intention);
}

// Writes the 16-byte record of an intention of source `source` at p.
inline void fx_intention_record_store(std::uint8_t* p, std::uint32_t source,
                                      const FxIntention& intention) noexcept {
  const std::uint32_t word =
      (intention.parameter & kFxParameterMask) | (intention.relative ? kFxRelativeFlag : 0u);
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(intention.value);
  if constexpr (std::endian::native == std::endian::little) {
    // The record's own layout: three plain copies instead of byte stores.
    std::memcpy(p, &source, 4);
    std::memcpy(p + 4, &word, 4);
    std::memcpy(p + 8, &bits, 8);
  } else {
    store_le32(p, source);
    store_le32(p + 4, word);
    store_le64(p + 8, bits);
  }
}

// Appends the 16-byte record of an intention of source `source`.
inline void fx_intention_record_append(std::vector<std::uint8_t>& out, std::uint32_t source,
                                       const FxIntention& intention) {
  const std::size_t at = out.size();
  out.resize(at + kFxIntentionRecordBytes);
  fx_intention_record_store(out.data() + at, source, intention);
}

// Reads the double at byte offset 8 * index of little-endian doubles; the
// caller has checked the bounds.
inline double fx_le_f64_at(std::span<const std::uint8_t> bytes, std::size_t index) noexcept {
  return std::bit_cast<double>(load_le64(bytes.data() + 8 * index));
}

// Appends doubles as little-endian bytes.
void fx_le_f64_append(std::vector<std::uint8_t>& out, std::span<const double> values);

// floor(length / 8) little-endian doubles; trailing bytes are ignored.
std::vector<double> fx_le_f64_list(std::span<const std::uint8_t> bytes);

}  // namespace vntcore::fx_generator
