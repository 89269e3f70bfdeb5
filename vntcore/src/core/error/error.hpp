// The one error type of the engine's binding interface and the one result
// type of the engine (a value or an error, VntCoreError unless named).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "ffi_guard/fault.hpp"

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

// A value of T or an error of E: the engine's one result type. E is
// VntCoreError for the operations; a reader with errors of its own (JSON)
// names its error type. Reading the side that is not there is a fault.
template <class T, class E = VntCoreError>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E e) : v_(std::in_place_index<1>, std::move(e)) {}
  // An error given by a value E is made from (e.g. a kind of JsonError).
  template <class K,
            std::enable_if_t<
                std::is_enum_v<K> && !std::is_same_v<K, E> && std::is_convertible_v<K, E>, int> = 0>
  Result(K kind) : v_(std::in_place_index<1>, E(kind)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  T& value() & { return get(); }
  const T& value() const& {
    VNT_CHECK(ok(), "Result: no value");
    return std::get<0>(v_);
  }
  T&& value() && { return std::move(get()); }
  E error() const {
    VNT_CHECK(!ok(), "Result: no error");
    return std::get<1>(v_);
  }

 private:
  T& get() {
    VNT_CHECK(ok(), "Result: no value");
    return std::get<0>(v_);
  }
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E e) : e_(std::move(e)) {}
  bool ok() const noexcept { return !e_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  void value() const {}
  E error() const {
    VNT_CHECK(!ok(), "Result: no error");
    return *e_;
  }

 private:
  std::optional<E> e_;
};

}  // namespace vntcore
