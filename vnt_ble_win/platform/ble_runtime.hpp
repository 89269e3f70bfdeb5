// The layer through which the library reaches the operating system's
// Bluetooth LE runtime. The library's logic calls nothing else; a build picks
// one implementation of this interface (the scripted runtime on machines
// without the Windows runtime, and in the tests).
//
// Every call either succeeds with its result or fails (false or a null
// object); the library maps failures to its own codes. Objects are shared,
// reference-counted handles: copying a shared_ptr duplicates a reference.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vnt_ble::rt {

// A 128-bit identifier in the runtime's field layout.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};
  friend bool operator==(const Guid&, const Guid&) = default;
};

// A point on the runtime's monotonic clock, counted from its origin.
using Instant = std::chrono::nanoseconds;
using EventToken = std::int64_t;

enum class AsyncStatus : std::int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };
enum class CommunicationStatus : std::int32_t {
  Success = 0,
  Unreachable = 1,
  ProtocolError = 2,
  AccessDenied = 3
};
enum class ConnectionStatus : std::int32_t { Disconnected = 0, Connected = 1 };
enum class CacheMode : std::int32_t { Cached = 0, Uncached = 1 };
enum class WriteOption : std::int32_t { WithResponse = 0, WithoutResponse = 1 };
enum class ScanningMode : std::int32_t { Passive = 0, Active = 1 };

// An asynchronous operation, observed through its status.
template <class T>
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  // False when the status could not be read.
  virtual bool status(AsyncStatus& out) = 0;
  virtual void cancel() = 0;
  // The result of a completed operation; false when it cannot be fetched.
  virtual bool results(T& out) = 0;
};
template <class T>
using Async = std::shared_ptr<AsyncOperation<T>>;

// A runtime byte buffer (opaque to the library).
class Buffer {
 public:
  virtual ~Buffer() = default;
};

class DataReader {
 public:
  virtual ~DataReader() = default;
  virtual bool unconsumed_length(std::uint32_t& out) = 0;
  virtual bool read_bytes(std::span<std::uint8_t> out) = 0;
};

class ReadResult {
 public:
  virtual ~ReadResult() = default;
  virtual bool status(CommunicationStatus& out) = 0;
  virtual std::shared_ptr<Buffer> value() = 0;
};

class Characteristic {
 public:
  virtual ~Characteristic() = default;
  virtual Async<CommunicationStatus> write_value_with_option_async(
      const std::shared_ptr<Buffer>& value, WriteOption option) = 0;
  virtual Async<std::shared_ptr<ReadResult>> read_value_async(CacheMode mode) = 0;
};

class CharacteristicsResult {
 public:
  virtual ~CharacteristicsResult() = default;
  virtual bool status(CommunicationStatus& out) = 0;
  // Element 0 of the characteristic list; null when the list or the element
  // cannot be obtained.
  virtual std::shared_ptr<Characteristic> first() = 0;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual Async<std::shared_ptr<CharacteristicsResult>> characteristics_for_uuid_async(
      const Guid& uuid, CacheMode mode) = 0;
  virtual bool close() = 0;
};

class ServicesResult {
 public:
  virtual ~ServicesResult() = default;
  virtual bool status(CommunicationStatus& out) = 0;
  virtual std::shared_ptr<Service> first() = 0;
};

// The GATT session object of a device.
class Session {
 public:
  virtual ~Session() = default;
  virtual bool set_maintain_connection(bool on) = 0;
  virtual bool max_pdu_size(std::uint16_t& out) = 0;
  virtual bool close() = 0;
};

// A device's Bluetooth identifier object, handed on to the session lookup.
class DeviceId {
 public:
  virtual ~DeviceId() = default;
};

class Device;

// Implemented by the library; the runtime calls it on its own threads.
class ConnectionStatusHandler {
 public:
  virtual ~ConnectionStatusHandler() = default;
  virtual void invoke(const std::shared_ptr<Device>& sender) noexcept = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  // Two handles denote the same device object when these are equal (the
  // identity of the underlying runtime object, not of the handle).
  virtual const void* identity() const noexcept = 0;
  virtual Async<std::shared_ptr<ServicesResult>> gatt_services_for_uuid_async(const Guid& uuid,
                                                                              CacheMode mode) = 0;
  // Null when the identifier cannot be read.
  virtual std::shared_ptr<DeviceId> device_id() = 0;
  virtual std::optional<EventToken> add_connection_status_changed(
      const std::shared_ptr<ConnectionStatusHandler>& handler) = 0;
  virtual bool remove_connection_status_changed(EventToken token) = 0;
  virtual bool connection_status(ConnectionStatus& out) = 0;
  virtual bool close() = 0;
};

class GuidList {
 public:
  virtual ~GuidList() = default;
  virtual bool size(std::uint32_t& out) = 0;
  virtual bool get_at(std::uint32_t index, Guid& out) = 0;
};

class Advertisement {
 public:
  virtual ~Advertisement() = default;
  virtual std::shared_ptr<GuidList> service_uuids() = 0;
  // The local name as the runtime holds it (UTF-16, possibly ill-formed).
  virtual bool local_name(std::u16string& out) = 0;
};

class AdvertisementReceivedArgs {
 public:
  virtual ~AdvertisementReceivedArgs() = default;
  virtual bool bluetooth_address(std::uint64_t& out) = 0;
  virtual bool raw_signal_strength(std::int16_t& out) = 0;
  virtual std::shared_ptr<Advertisement> advertisement() = 0;
};

// Implemented by the library; the runtime calls it on its own threads.
class AdvertisementReceivedHandler {
 public:
  virtual ~AdvertisementReceivedHandler() = default;
  virtual void invoke(AdvertisementReceivedArgs* args) noexcept = 0;
};

class AdvertisementWatcher {
 public:
  virtual ~AdvertisementWatcher() = default;
  virtual bool set_scanning_mode(ScanningMode mode) = 0;
  virtual std::optional<EventToken> add_received(
      const std::shared_ptr<AdvertisementReceivedHandler>& handler) = 0;
  virtual bool remove_received(EventToken token) = 0;
  virtual bool start() = 0;
  virtual bool stop() = 0;
};

// The runtime's entry points (class statics and constructors) and the clock.
class BleRuntime {
 public:
  virtual ~BleRuntime() = default;
  virtual std::shared_ptr<AdvertisementWatcher> create_watcher() = 0;
  virtual Async<std::shared_ptr<Device>> device_from_address_async(std::uint64_t address) = 0;
  virtual Async<std::shared_ptr<Session>> session_from_device_id_async(
      const std::shared_ptr<DeviceId>& device_id) = 0;
  // A buffer holding exactly these bytes (data writer, write, detach).
  virtual std::shared_ptr<Buffer> buffer_from_bytes(std::span<const std::uint8_t> bytes) = 0;
  virtual std::shared_ptr<DataReader> reader_from_buffer(const std::shared_ptr<Buffer>& buffer) = 0;
  virtual Instant now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The runtime of this build, created on first use and never destroyed.
BleRuntime& default_runtime();

}  // namespace vnt_ble::rt
