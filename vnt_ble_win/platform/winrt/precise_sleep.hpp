// A wait of a few milliseconds that keeps its length: on Windows the plain
// sleep rounds up to the system timer's tick (about 15.6 ms by default), so
// the pause between packets would cost four times what it should.
#pragma once

#include <chrono>

namespace vnt_ble::winrt {

// Returns after at least `duration` on the steady clock, and soon after it:
// a high-resolution waitable timer on Windows (a plain waitable timer where
// the system has none), the thread library's sleep elsewhere.
void precise_sleep(std::chrono::nanoseconds duration) noexcept;

}  // namespace vnt_ble::winrt
