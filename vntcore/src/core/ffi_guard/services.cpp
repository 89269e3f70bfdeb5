/*
 * Forwards to the process-wide fault record and returns the version macro as a string.
 */
#include "ffi_guard/services.hpp"

#include "ffi_guard/guard.hpp"
#include "vntcore/version.h"

namespace vntcore::ffi_guard {

std::string vntcore_version() { return VNTCORE_VERSION; }

// Holds no value until a fault text is recorded.
std::optional<std::string> vntcore_last_panic() { return last_fault_message(); }

std::uint64_t vntcore_panic_count() { return fault_count(); }

}  // namespace vntcore::ffi_guard
