// Test helper: the bytes of a packet or frame built as a result list.
#pragma once

#include <cstdint>
#include <vector>

#include "bytes/bytes.hpp"
#include "error/error.hpp"

namespace vntcore::packet_testing {

inline Result<std::vector<std::uint8_t>> built(Result<ByteList> r) {
  if (!r.ok()) return r.error();
  ByteList& list = r.value();
  if (list.empty()) return std::vector<std::uint8_t>{};
  return std::vector<std::uint8_t>(list.data(), list.data() + list.size());
}

}  // namespace vntcore::packet_testing
