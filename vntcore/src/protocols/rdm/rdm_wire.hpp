// Big-endian field helpers shared by the RDM codecs. Readers take a span that
// the caller has already checked to be long enough; a short one is a fault.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bytes/byte_cursor.hpp"
#include "ffi_guard/fault.hpp"
#include "rdm/rdm.hpp"

namespace vntcore::rdm {

inline void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) { put_be16(out, v); }
inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) { put_be32(out, v); }

// Manufacturer as u16, then device as u32; the caller range-checks the manufacturer.
inline void put_uid(std::vector<std::uint8_t>& out, const RdmUid& uid) {
  put_u16(out, uid.manufacturer);
  put_u32(out, uid.device);
}

inline std::uint32_t get_u16(std::span<const std::uint8_t> in) {
  VNT_CHECK(in.size() >= 2, "RDM field read past the end");
  return load_be16(in.data());
}

inline std::uint32_t get_u32(std::span<const std::uint8_t> in) {
  return (get_u16(in) << 16) | get_u16(in.subspan(2));
}

inline RdmUid get_uid(std::span<const std::uint8_t> in) {
  return RdmUid{get_u16(in), get_u32(in.subspan(2))};
}

}  // namespace vntcore::rdm
