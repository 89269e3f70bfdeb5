// Core service operations of the interface: version and the fault record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vntcore::ffi_guard {

std::string vntcore_version();
std::optional<std::string> vntcore_last_panic();
std::uint64_t vntcore_panic_count();

}  // namespace vntcore::ffi_guard
