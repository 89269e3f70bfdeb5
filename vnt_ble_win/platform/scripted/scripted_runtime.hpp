// A scripted stand-in for the Bluetooth LE runtime: transmitters in range,
// asynchronous operations whose outcome a script chooses, events raised on
// demand and a manual clock. It serves machines without the Windows runtime
// (an empty world: no transmitter answers) and the tests.
//
// Every runtime call asks the script what to do, naming itself:
//   watcher.create, watcher.scanning_mode, watcher.add_received,
//   watcher.remove_received, watcher.start, watcher.stop,
//   device.lookup*, device.services*, services.status, services.first,
//   service.dmx_characteristic*, service.status_characteristic*,
//   characteristics.status, characteristics.first, service.close,
//   device.id, session.lookup*, session.maintain, session.max_pdu,
//   session.close, device.add_status_handler, device.remove_status_handler,
//   device.status, device.close, buffer, write*, status.read*, read.status,
//   read.value, reader, reader.length, reader.read
// (* asynchronous). The script may also throw, to play an internal fault.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "ble_runtime.hpp"

namespace vnt_ble::scripted {

enum class Step {
  Proceed,                // the call succeeds as the world says
  Fail,                   // the call fails (an asynchronous one fails to start)
  AsyncError,             // the operation ends with status Error
  AsyncCancel,            // the operation ends cancelled
  AsyncHang,              // the operation never finishes (until cancelled)
  AsyncStatusUnreadable,  // the operation's status cannot be read
  AsyncResultsFail,       // the operation completes but its result cannot be fetched
  AsyncNull,              // the operation completes with a null object
  Unreachable,            // a GATT result carries this status
  ProtocolError,
  AccessDenied,
};

struct Call {
  std::string_view name;
  std::uint64_t address = 0;
};
using Script = std::function<Step(const Call&)>;

// A transmitter in range. Each device lookup makes a new device object for it.
struct Transmitter {
  bool dmx_service = true;
  bool dmx_characteristic = true;
  bool status_characteristic = true;
  bool session = true;
  std::uint16_t max_pdu = 23;
  std::vector<std::uint8_t> status_value;
  rt::ConnectionStatus connection = rt::ConnectionStatus::Connected;
};

struct Write {
  std::uint64_t address = 0;
  std::vector<std::uint8_t> bytes;
  rt::WriteOption option = rt::WriteOption::WithoutResponse;
};

// One advertisement as the runtime hands it to the Received handler.
struct AdvertisementSpec {
  std::optional<std::uint64_t> address;  // empty: the read fails
  std::optional<std::int16_t> rssi;      // empty: the read fails
  bool has_advertisement = true;
  std::optional<std::vector<rt::Guid>> service_uuids =
      std::vector<rt::Guid>{};                  // empty: list unreadable
  std::vector<std::uint32_t> unreadable_uuids;  // indices that fail to read
  std::u16string name;
  bool name_unreadable = false;
};

class ScriptedRuntime;

class ScriptedAdvertisementArgs final : public rt::AdvertisementReceivedArgs {
 public:
  explicit ScriptedAdvertisementArgs(AdvertisementSpec spec) : spec_(std::move(spec)) {}
  bool bluetooth_address(std::uint64_t& out) override;
  bool raw_signal_strength(std::int16_t& out) override;
  std::shared_ptr<rt::Advertisement> advertisement() override;

 private:
  AdvertisementSpec spec_;
};

class ScriptedDevice final : public rt::Device,
                             public std::enable_shared_from_this<ScriptedDevice> {
 public:
  ScriptedDevice(ScriptedRuntime& runtime, std::uint64_t address)
      : runtime_(runtime), address_(address) {}
  const void* identity() const noexcept override { return this; }
  rt::Async<std::shared_ptr<rt::ServicesResult>> gatt_services_for_uuid_async(
      const rt::Guid& uuid, rt::CacheMode mode) override;
  std::shared_ptr<rt::DeviceId> device_id() override;
  std::optional<rt::EventToken> add_connection_status_changed(
      const std::shared_ptr<rt::ConnectionStatusHandler>& handler) override;
  bool remove_connection_status_changed(rt::EventToken token) override;
  bool connection_status(rt::ConnectionStatus& out) override;
  bool close() override;

  std::uint64_t address() const noexcept { return address_; }
  bool closed() const noexcept { return closed_.load(); }
  std::size_t handler_count();
  // Calls every registered ConnectionStatusChanged handler, on this thread.
  void raise_status_changed();

 private:
  ScriptedRuntime& runtime_;
  std::uint64_t address_;
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::map<rt::EventToken, std::shared_ptr<rt::ConnectionStatusHandler>> handlers_;
  rt::EventToken next_token_ = 1;
};

class ScriptedRuntime final : public rt::BleRuntime {
 public:
  ScriptedRuntime() = default;

  // Set before the library runs; called from any thread.
  void set_script(Script script) { script_ = std::move(script); }
  Step step(std::string_view name, std::uint64_t address = 0) const;

  void add_transmitter(std::uint64_t address, Transmitter transmitter);
  void remove_transmitter(std::uint64_t address);
  void set_connection(std::uint64_t address, rt::ConnectionStatus status);
  std::optional<Transmitter> transmitter(std::uint64_t address);

  // Device objects made by lookups of the address, oldest first.
  std::vector<std::shared_ptr<ScriptedDevice>> devices(std::uint64_t address);
  std::vector<Write> writes();
  void clear_writes();
  void record_write(Write write);
  std::size_t cancels() const noexcept { return cancels_.load(); }
  void count_cancel() noexcept { ++cancels_; }
  std::size_t closed_services() const noexcept { return closed_services_.load(); }
  void count_closed_service() noexcept { ++closed_services_; }
  int open_sessions() const noexcept { return open_sessions_.load(); }
  void add_open_sessions(int delta) noexcept { open_sessions_ += delta; }

  // Hands the advertisement to the Received handlers of every started watcher.
  void advertise(const AdvertisementSpec& spec);
  std::size_t running_watchers();

  void advance(std::chrono::nanoseconds by) noexcept { clock_ += by.count(); }

  std::shared_ptr<rt::AdvertisementWatcher> create_watcher() override;
  rt::Async<std::shared_ptr<rt::Device>> device_from_address_async(std::uint64_t address) override;
  rt::Async<std::shared_ptr<rt::Session>> session_from_device_id_async(
      const std::shared_ptr<rt::DeviceId>& device_id) override;
  std::shared_ptr<rt::Buffer> buffer_from_bytes(std::span<const std::uint8_t> bytes) override;
  std::shared_ptr<rt::DataReader> reader_from_buffer(
      const std::shared_ptr<rt::Buffer>& buffer) override;
  rt::Instant now() override { return rt::Instant(clock_.load()); }
  void sleep_for(std::chrono::nanoseconds duration) override;

 private:
  friend class ScriptedWatcher;
  Script script_;
  std::mutex mutex_;
  std::map<std::uint64_t, Transmitter> transmitters_;
  std::map<std::uint64_t, std::vector<std::shared_ptr<ScriptedDevice>>> devices_;
  std::vector<std::weak_ptr<class ScriptedWatcher>> watchers_;
  std::vector<Write> writes_;
  std::atomic<std::int64_t> clock_{0};
  std::atomic<std::size_t> cancels_{0};
  std::atomic<std::size_t> closed_services_{0};
  std::atomic<int> open_sessions_{0};
};

}  // namespace vnt_ble::scripted
