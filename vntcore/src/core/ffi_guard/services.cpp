#include "ffi_guard/services.hpp"

#include "ffi_guard/guard.hpp"

namespace vntcore::ffi_guard {

std::string vntcore_version() { return "0.1.0"; }

std::optional<std::string> vntcore_last_panic() { return last_fault_message(); }

std::uint64_t vntcore_panic_count() { return fault_count(); }

}  // namespace vntcore::ffi_guard
