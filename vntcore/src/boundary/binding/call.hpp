// The common road of every export: argument lifting with refusal reports,
// the guarded body, result lowering and the call status.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "binding/buffer.hpp"
#include "binding/codec.hpp"
#include "error/error.hpp"
#include "ffi_guard/fault.hpp"
#include "ffi_guard/guard.hpp"

namespace vntcore::binding {

// The lowered error: wire number as big-endian i32, then the message.
ByteBuffer core_error_lower(VntCoreError e);

// A refused argument, already formatted as the report text.
struct ArgRefused {
  std::string text;
};

[[noreturn]] void refuse_arg(std::string_view name, std::string_view reason);

void set_error(CallStatus* status, VntCoreError e) noexcept;
void set_unexpected(CallStatus* status, std::string_view text) noexcept;

// Runs one export: a refused argument or a fault outside the guard becomes
// status 2 with its text (a Fault's, else "Unknown panic!"); the returned
// value is then zero or an empty buffer.
template <class R, class F>
R run_export(CallStatus* status, F&& body) noexcept {
  try {
    return body();
  } catch (const ArgRefused& a) {
    set_unexpected(status, a.text);
  } catch (const ReadError& e) {
    set_unexpected(status, e.text);
  } catch (const Fault& f) {
    set_unexpected(status, f.text());
  } catch (...) {
    // Not raised by the engine (std::bad_alloc, a library's range error):
    // it carries no text of ours.
    set_unexpected(status, "Unknown panic!");
  }
  return R{};
}

// Argument lifting; each refusal names the argument.
template <class T>
T lift_arg(const char* name, const OwnedBuffer& buf) {
  auto bytes = buf.bytes();
  try {
    return lift_value<T>(bytes);
  } catch (const ReadError& e) {
    refuse_arg(name, e.text);
  }
}
// An owned byte list read in place: count, bytes, nothing left over.
std::span<const std::uint8_t> lift_owned_bytes(const char* name, const OwnedBuffer& buf);
// A top-level string: the raw bytes as given.
std::string_view lift_string(const OwnedBuffer& buf);
bool lift_bool(const char* name, std::int8_t byte);
inline std::span<const std::uint8_t> lift_borrowed(ForeignBytes bytes) { return view(bytes); }

// Result lowering.
inline ByteBuffer lower_result(const std::string& s) {
  return buffer_copy({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}
inline ByteBuffer lower_result(ByteList&& b) { return b.release_encoded(); }
template <class T>
ByteBuffer lower_result(const T& v) {
  return lower_value<T>(v);
}

// Bodies declared as failing return Result<T>: the error goes to the status.
template <class T, class Lower>
auto finish(CallStatus* status, Result<T>&& r, Lower&& lower)
    -> decltype(lower(std::move(r).value())) {
  using Out = decltype(lower(std::move(r).value()));
  if (!r.ok()) {
    set_error(status, r.error());
    return Out{};
  }
  return lower(std::move(r).value());
}
inline void finish_void(CallStatus* status, Result<void>&& r) {
  if (!r.ok()) set_error(status, r.error());
}

// Object handles: the object and its atomic strong count.
template <class T>
struct HandleBox {
  std::atomic<std::int64_t> strong{1};
  std::unique_ptr<T> object;
};

template <class T>
void* handle_new(std::unique_ptr<T> obj) {
  VNT_CHECK(obj != nullptr, "object body returned no object");
  auto* box = new HandleBox<T>();
  box->object = std::move(obj);
  return box;
}

template <class T>
HandleBox<T>* handle_box(void* handle) {
  if (handle == nullptr) throw BridgeFault("null object handle");
  return static_cast<HandleBox<T>*>(handle);
}

template <class T>
void* handle_clone(void* handle) {
  auto* box = handle_box<T>(handle);
  if (box->strong.fetch_add(1, std::memory_order_relaxed) == INT64_MAX) std::abort();
  return handle;
}

template <class T>
void handle_release(void* handle) noexcept {
  if (handle == nullptr) return;
  auto* box = static_cast<HandleBox<T>*>(handle);
  if (box->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) delete box;
}

// The reference a method call takes over, released when the call ends.
template <class T>
class HandleRef {
 public:
  explicit HandleRef(void* handle) : handle_(handle) {}
  HandleRef(const HandleRef&) = delete;
  HandleRef& operator=(const HandleRef&) = delete;
  ~HandleRef() { handle_release<T>(handle_); }
  T& get() const { return *handle_box<T>(handle_)->object; }

 private:
  void* handle_;
};

}  // namespace vntcore::binding
