// Clearing key material and the buffers that may carry it.
#pragma once

#include <cstddef>

namespace vntcore {

// Overwrites the bytes with zeros in a way the compiler keeps.
void secure_wipe(void* data, std::size_t size) noexcept;

}  // namespace vntcore
