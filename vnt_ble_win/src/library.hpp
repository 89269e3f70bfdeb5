// The library's process-wide state and operations. BleLibrary holds one
// runtime, the initialised flag, the Bluetooth state behind the state lock
// and the write slots behind the write lock; the C exports forward to one
// instance of it. Its public operations answer the codes of the C interface
// and never let an exception out.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "ble_runtime.hpp"
#include "vnt_ble_win/vnt_ble_win.h"

namespace vnt_ble {

inline constexpr rt::Guid ble_service_uuid{
    0xbfa00000, 0x247d, 0x6e1c, {0x44, 0x8c, 0x22, 0x3d, 0xfa, 0x0b, 0xd0, 0x0c}};
inline constexpr rt::Guid ble_dmx_char_uuid{
    0xbfa00001, 0x247d, 0x6e1c, {0x44, 0x8c, 0x22, 0x3d, 0xfa, 0x0b, 0xd0, 0x0c}};
inline constexpr rt::Guid ble_status_char_uuid{
    0xbfa00002, 0x247d, 0x6e1c, {0x44, 0x8c, 0x22, 0x3d, 0xfa, 0x0b, 0xd0, 0x0c}};

// A mutex with a broken mark: set when an exception leaves a hold of it.
class BrokenMarkLock {
 public:
  bool broken() const noexcept { return broken_.load(std::memory_order_acquire); }

 private:
  friend class LockHold;
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
};

class LockHold {
 public:
  explicit LockHold(BrokenMarkLock& lock) : lock_(&lock), exceptions_(std::uncaught_exceptions()) {
    lock_->mutex_.lock();
  }
  ~LockHold() { release(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

  bool broken() const noexcept { return lock_->broken(); }
  void release() noexcept {
    if (!held_) return;
    held_ = false;
    if (std::uncaught_exceptions() > exceptions_)
      lock_->broken_.store(true, std::memory_order_release);
    lock_->mutex_.unlock();
  }

 private:
  BrokenMarkLock* lock_;
  int exceptions_;
  bool held_ = true;
};

struct DiscoveredDevice {
  std::string name;
  std::uint64_t address = 0;
  std::int16_t rssi = -127;
  bool dmx_match = false;
};

struct BleConnection {
  std::optional<rt::EventToken> status_token;
  std::optional<rt::Instant> last_full_at;
  std::shared_ptr<rt::Device> device;
  std::shared_ptr<rt::Service> service;
  std::shared_ptr<rt::Characteristic> dmx_characteristic;
  std::shared_ptr<rt::Characteristic> status_characteristic;
  std::shared_ptr<rt::Session> gatt_link;
  std::size_t max_payload = 20;
  bool has_last_frame = false;
  std::array<std::uint8_t, 512> last_frame{};
  // Counts the invalidations: a send that saw another count at its start
  // does not record its frame, so the next one still goes whole.
  std::uint64_t invalidations = 0;

  void invalidate() noexcept {
    has_last_frame = false;
    last_full_at.reset();
    ++invalidations;
  }
};

struct BleState {
  std::unordered_map<std::uint64_t, DiscoveredDevice> discovered;
  std::unordered_map<std::uint64_t, BleConnection> connections;
  std::shared_ptr<rt::AdvertisementWatcher> watcher;
  rt::EventToken received_token = 0;
};

struct WriteSlot {
  std::optional<std::vector<std::uint8_t>> pending;
  bool pending_with_response = false;
  bool in_flight = false;
};

// Budgets of the asynchronous waits.
inline constexpr std::chrono::milliseconds lookup_budget{5000};
inline constexpr std::chrono::milliseconds optional_lookup_budget{1000};
inline constexpr std::chrono::milliseconds gatt_io_budget{1500};

// max_payload of a link whose GATT session reports this PDU size.
std::size_t max_payload_for_pdu(std::uint16_t pdu) noexcept;

// Same runtime device object (identity of the underlying object).
bool same_device(const std::shared_ptr<rt::Device>& a,
                 const std::shared_ptr<rt::Device>& b) noexcept;

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// Waits for an asynchronous operation by polling its status every 1 ms on
// the calling thread until `budget` has passed; cancels it on timeout.
// BLE_OK with `out` set, BLE_FAILED or BLE_TIMEOUT.
template <class T>
std::int32_t ble_await_async(rt::BleRuntime& runtime, rt::AsyncOperation<T>& op,
                             std::chrono::milliseconds budget, T& out) {
  const rt::Instant deadline = runtime.now() + budget;
  for (;;) {
    rt::AsyncStatus status{};
    if (!op.status(status)) return BLE_FAILED;
    switch (status) {
      case rt::AsyncStatus::Started:
        if (runtime.now() < deadline) {
          runtime.sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        op.cancel();
        return BLE_TIMEOUT;
      case rt::AsyncStatus::Canceled: return BLE_TIMEOUT;
      case rt::AsyncStatus::Completed:
        if (!op.results(out)) return BLE_FAILED;
        if constexpr (IsSharedPtr<T>::value) {
          if (!out) return BLE_FAILED;
        }
        return BLE_OK;
      default: return BLE_FAILED;
    }
  }
}

// Runs an operation's body; an exception that escapes it (an internal fault)
// becomes `fault_code`, so no fault ends the process or crosses the C
// interface. Locks held at the time carry a broken mark from then on.
template <class F>
std::int32_t guarded(std::int32_t fault_code, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fault_code;
  }
}

class BleLibrary {
 public:
  explicit BleLibrary(rt::BleRuntime& runtime) : runtime_(runtime) {}
  BleLibrary(const BleLibrary&) = delete;
  BleLibrary& operator=(const BleLibrary&) = delete;

  // The twelve operations of the C interface.
  std::int32_t init() noexcept;
  std::int32_t start_scan() noexcept;
  std::int32_t stop_scan() noexcept;
  std::int32_t discovered_count() noexcept;
  std::int32_t get_discovered(std::int32_t index, std::uint64_t* address, std::int16_t* rssi,
                              std::int32_t* dmx_match) noexcept;
  std::int32_t get_discovered_name(std::int32_t index, std::uint8_t* buffer,
                                   std::int32_t capacity) noexcept;
  std::int32_t connect(std::uint64_t address) noexcept;
  std::int32_t disconnect(std::uint64_t address) noexcept;
  std::int32_t is_connected(std::uint64_t address) noexcept;
  std::int32_t read_status(std::uint64_t address, std::uint8_t* buffer,
                           std::int32_t capacity) noexcept;
  std::int32_t write_dmx(std::uint64_t address, const std::uint8_t* data, std::uint32_t length,
                         std::uint8_t with_response) noexcept;
  std::int32_t invalidate_last_frame(std::uint64_t address) noexcept;

  // The work of the two runtime event handlers.
  void adv_received(rt::AdvertisementReceivedArgs* args) noexcept;
  void status_changed(std::uint64_t address, const std::shared_ptr<rt::Device>& sender) noexcept;

  // Read-only views for the tests.
  bool state_lock_broken() const noexcept { return state_lock_.broken(); }
  bool write_lock_broken() const noexcept { return write_lock_.broken(); }
  std::size_t write_slot_count();
  std::optional<BleConnection> connection_copy(std::uint64_t address);

 private:
  bool initialised() const noexcept { return initialised_.load(std::memory_order_acquire); }

  std::int32_t start_scan_locked();
  std::int32_t connect_impl(std::uint64_t address);
  std::int32_t read_status_impl(std::uint64_t address, std::uint8_t* buffer, std::int32_t capacity);
  std::int32_t write_dmx_impl(std::uint64_t address, const std::uint8_t* data, std::uint32_t length,
                              bool with_response);
  std::int32_t frame_write(std::uint64_t address, std::span<const std::uint8_t> data,
                           bool with_response);
  std::int32_t write_failure(std::uint64_t address, const std::shared_ptr<rt::Device>& device,
                             std::int32_t code);
  void forget_last_frame(std::uint64_t address, const std::shared_ptr<rt::Device>& device);
  void connection_drop(std::uint64_t address, const std::shared_ptr<rt::Device>& device);
  void connection_close(BleConnection& record) noexcept;
  void release_slot(std::uint64_t address) noexcept;
  // Device reports Disconnected (a failed read counts as no news).
  bool reports_disconnected(rt::Device& device);

  rt::BleRuntime& runtime_;
  std::atomic<bool> initialised_{false};
  BrokenMarkLock state_lock_;
  BleState state_;
  BrokenMarkLock write_lock_;
  std::unordered_map<std::uint64_t, WriteSlot> write_slots_;
};

// The instance behind the C exports, on the build's runtime; never destroyed.
BleLibrary& process_library();

}  // namespace vnt_ble
