// The one error type of the engine's binding interface and the small result
// type that areas return (a value or a VntCoreError).
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

namespace vntcore {

// Variants in wire order; the wire number is the index plus one.
enum class VntCoreError : std::uint8_t {
  Universe,
  Length,
  Cid,
  Range,
  ShowJson,
  ShowDepth,
  ShowNotObject,
  ShowContainer,
  ShowContainerVersion,
  ShowNewerWriter,
  ColorInput,
  FxInput,
  Panic,
};

inline constexpr int kVntCoreErrorCount = 13;

// The fixed display text of a variant (UTF-8).
std::string_view error_message(VntCoreError e) noexcept;

// Wire number of a variant, 1 to 13.
constexpr std::int32_t error_number(VntCoreError e) noexcept {
  return static_cast<std::int32_t>(e) + 1;
}

// Status of the plain C interfaces: 0 success, 2 Panic, 1 any other variant.
constexpr std::int32_t error_c_status(VntCoreError e) noexcept {
  return e == VntCoreError::Panic ? 2 : 1;
}

// A value of T or a VntCoreError.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(VntCoreError e) : v_(std::in_place_index<1>, e) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  VntCoreError error() const { return std::get<1>(v_); }

 private:
  std::variant<T, VntCoreError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(VntCoreError e) : has_error_(true), e_(e) {}
  bool ok() const noexcept { return !has_error_; }
  explicit operator bool() const noexcept { return ok(); }
  void value() const {}
  VntCoreError error() const { return e_; }

 private:
  bool has_error_ = false;
  VntCoreError e_ = VntCoreError::Panic;
};

}  // namespace vntcore
