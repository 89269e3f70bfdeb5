// Owning references to runtime interfaces, and the event-handler objects the
// library hands to the runtime.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "winrt_abi.hpp"

namespace vnt_ble::winrt {

// One counted reference to an interface; copying adds a reference.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef& other) noexcept : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComRef() { reset(); }

  // Takes over a reference the caller already holds.
  static ComRef adopt(T* p) noexcept {
    ComRef r;
    r.p_ = p;
    return r;
  }
  void reset() noexcept {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // For out-parameters: releases what is held and hands out the slot.
  T** put() noexcept {
    reset();
    return &p_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // Another interface of the same object; empty when it has none.
  template <class U>
  ComRef<U> as(const Iid& iid) const noexcept {
    ComRef<U> out;
    if (p_ && failed(p_->QueryInterface(iid, out.put_void()))) out.reset();
    return out;
  }

 private:
  T* p_ = nullptr;
};

// A runtime event handler implemented here: reference-counted, created with
// a count of 1 and freed at 0. It answers IUnknown, IAgileObject and its own
// handler interface, nothing else, and always reports success.
class EventHandlerObject final : public IEventHandlerAbi {
 public:
  using Work = std::function<void(IInspectableAbi* sender, IInspectableAbi* args)>;

  // The caller owns the first reference (adopt it into a ComRef).
  static EventHandlerObject* create(const Iid& handler_iid, Work work) {
    return new EventHandlerObject(handler_iid, std::move(work));
  }

  HResult VNT_COM_CALL QueryInterface(const Iid& iid, void** out) override {
    if (out == nullptr) return e_pointer;
    if (iid == iid_unknown || iid == iid_agile_object || iid == handler_iid_) {
      AddRef();
      *out = static_cast<IEventHandlerAbi*>(this);
      return s_ok;
    }
    *out = nullptr;
    return e_nointerface;
  }
  std::uint32_t VNT_COM_CALL AddRef() override {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  std::uint32_t VNT_COM_CALL Release() override {
    const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  // No exception may unwind into the runtime, and none may end the host's
  // process: a fault of the work (an allocation that fails while the event
  // is wrapped, say) drops this one event, as the library's guard drops a
  // faulting operation, and the runtime is told the event was handled.
  HResult VNT_COM_CALL Invoke(IInspectableAbi* sender, IInspectableAbi* args) noexcept override {
    try {
      work_(sender, args);
    } catch (...) {
    }
    return s_ok;
  }

 private:
  EventHandlerObject(const Iid& handler_iid, Work work)
      : handler_iid_(handler_iid), work_(std::move(work)) {}
  ~EventHandlerObject() = default;

  std::atomic<std::uint32_t> refs_{1};
  Iid handler_iid_;
  Work work_;
};

}  // namespace vnt_ble::winrt
