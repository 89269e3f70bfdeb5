// Reads arbitrary bytes as a discovery response; an accepted UID must code
// back into a response that reads the same.
#include <cstddef>
#include <cstdint>
#include <span>

#include "rdm/rdm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto uid = vntcore::rdm::rdm_parse_euid_response(std::span<const std::uint8_t>(data, size));
  if (!uid) return 0;
  const auto response = vntcore::rdm::rdm_euid_response(*uid);
  if (!response.ok()) __builtin_trap();
  const auto again = vntcore::rdm::rdm_parse_euid_response(response.value());
  if (!again || !(*again == *uid)) __builtin_trap();
  return 0;
}
