// The boundary guard and the process-wide fault record.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "error/error.hpp"

namespace vntcore::ffi_guard {

inline constexpr std::size_t kMaxFaultMessageBytes = 240;

// Records one stopped fault under `context`; the text comes from the fault
// (a Fault's text, else empty). Never throws.
void ffi_guard_record_panic(std::string_view context, const std::exception_ptr& fault) noexcept;

// Same, with the fault's text already in hand.
void record_panic_text(std::string_view context, std::string_view text) noexcept;

// Joins context, " : " and text and cuts the result to at most 240 bytes on
// a UTF-8 character boundary.
std::string format_fault_message(std::string_view context, std::string_view text);

std::uint64_t fault_count() noexcept;
std::optional<std::string> last_fault_message();

// The fault answer of each declared result kind: Panic for a failing result,
// otherwise the value-initialised result (empty list or string, absent
// optional, false, 0). An operation whose interface names another fault
// answer is guarded by guard_with.
template <class R>
struct FaultAnswer {
  static R get() { return R{}; }
};
template <class T>
struct FaultAnswer<Result<T>> {
  static Result<T> get() { return Result<T>(VntCoreError::Panic); }
};

// Runs body(); an exception escaping it is recorded under `context` and
// `fallback` is returned instead.
template <class F, class R = std::invoke_result_t<F&>>
R guard_or(std::string_view context, R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    ffi_guard_record_panic(context, std::current_exception());
    return fallback;
  }
}

// Runs body() with the fault answer of its result kind as the fallback.
template <class F, class R = std::invoke_result_t<F&>>
R guard(std::string_view context, F&& body) noexcept {
  if constexpr (std::is_void_v<R>) {
    try {
      body();
    } catch (...) {
      ffi_guard_record_panic(context, std::current_exception());
    }
  } else {
    return guard_or(context, FaultAnswer<R>::get(), std::forward<F>(body));
  }
}

// Runs body(); after a fault escaping it (recorded under `context`) the
// answer is answer(), built only then, so it may copy the arguments the body
// was given. Should building the answer fault too, that fault is recorded
// under the same context and the answer of the result's kind is given.
template <class F, class A, class R = std::invoke_result_t<F&>>
R guard_with(std::string_view context, F&& body, A&& answer) noexcept {
  try {
    return body();
  } catch (...) {
    ffi_guard_record_panic(context, std::current_exception());
  }
  return guard(context, [&]() -> R { return answer(); });
}

}  // namespace vntcore::ffi_guard
