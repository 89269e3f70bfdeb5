/*
 * Sleeps until a steady-clock deadline, waiting on a Windows timer where one can be had and on the
 * thread library's sleep otherwise, and measures what is left after each wait.
 */
#include "precise_sleep.hpp"

#include <thread>

#if defined(_WIN32)
#include <windows.h>
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
#endif

namespace vnt_ble::winrt {

namespace {

#if defined(_WIN32)
// Waits on a timer due `duration` from now; false when no timer could be had.
bool timer_wait(std::chrono::nanoseconds duration) noexcept {
  HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS);
  if (t == nullptr) t = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  if (t == nullptr) return false;
  LARGE_INTEGER due{};
  // A negative due time means relative to now. Rounding up keeps a short rest from becoming zero:
  // 50 ns gives 1 unit and 250 ns gives 3, not 2.
  due.QuadPart = -static_cast<LONGLONG>((duration.count() + 99) / 100);  // relative, 100 ns units
  const bool waited = SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE) &&
                      WaitForSingleObject(t, INFINITE) == WAIT_OBJECT_0;
  CloseHandle(t);
  return waited;
}
#endif

}  // namespace

void precise_sleep(std::chrono::nanoseconds duration) noexcept {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return;
#if defined(_WIN32)
    // A finished wait does not return by itself: the loop reads the clock again, so an early
    // wake-up only starts another, shorter wait.
    if (timer_wait(left)) continue;
#endif
    std::this_thread::sleep_for(left);
  }
}

}  // namespace vnt_ble::winrt
