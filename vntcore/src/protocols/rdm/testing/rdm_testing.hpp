// Test helpers: byte lists written as hex text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vntcore::rdm::testing {

using Bytes = std::vector<std::uint8_t>;

// "cc 01 18" -> {0xCC, 0x01, 0x18}; spaces are optional.
inline Bytes hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

}  // namespace vntcore::rdm::testing
