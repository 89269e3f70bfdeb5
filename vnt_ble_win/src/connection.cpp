// Connecting to a transmitter, following its connection status, reading its
// status characteristic and tearing connections down.
#include <algorithm>
#include <cstring>

#include "library.hpp"

namespace vnt_ble {

namespace {

// The device's ConnectionStatusChanged handler: carries its connection's address.
class StatusHandler final : public rt::ConnectionStatusHandler {
 public:
  StatusHandler(BleLibrary& library, std::uint64_t address)
      : library_(library), address_(address) {}
  void invoke(const std::shared_ptr<rt::Device>& sender) noexcept override {
    library_.status_changed(address_, sender);
  }

 private:
  BleLibrary& library_;
  std::uint64_t address_;
};

// Looks up one characteristic of the service: BLE_OK, the wait's code, or
// `missing` when the lookup does not start or finds nothing.
std::int32_t find_characteristic(rt::BleRuntime& runtime, rt::Service& service,
                                 const rt::Guid& uuid, std::chrono::milliseconds budget,
                                 std::int32_t missing, std::shared_ptr<rt::Characteristic>& out) {
  rt::Async<std::shared_ptr<rt::CharacteristicsResult>> op =
      service.characteristics_for_uuid_async(uuid, rt::CacheMode::Uncached);
  if (!op) return missing;
  std::shared_ptr<rt::CharacteristicsResult> result;
  if (std::int32_t rc = ble_await_async(runtime, *op, budget, result); rc != BLE_OK) return rc;
  rt::CommunicationStatus status{};
  if (!result->status(status) || status != rt::CommunicationStatus::Success) return missing;
  out = result->first();
  return out ? BLE_OK : missing;
}

}  // namespace

bool BleLibrary::reports_disconnected(rt::Device& device) {
  rt::ConnectionStatus status{};
  return device.connection_status(status) && status == rt::ConnectionStatus::Disconnected;
}

std::int32_t BleLibrary::connect(std::uint64_t address) noexcept {
  if (!initialised()) return BLE_NOT_INITIALISED;
  if (address == 0) return BLE_BAD_ARGUMENT;
  return guarded(BLE_CONNECT_FAILED, [&] { return connect_impl(address); });
}

std::int32_t BleLibrary::connect_impl(std::uint64_t address) {
  rt::Async<std::shared_ptr<rt::Device>> lookup = runtime_.device_from_address_async(address);
  if (!lookup) return BLE_CONNECT_FAILED;
  BleConnection record;
  if (std::int32_t rc = ble_await_async(runtime_, *lookup, lookup_budget, record.device);
      rc != BLE_OK)
    return rc;
  rt::Device& device = *record.device;

  rt::Async<std::shared_ptr<rt::ServicesResult>> services =
      device.gatt_services_for_uuid_async(ble_service_uuid, rt::CacheMode::Uncached);
  if (!services) {
    (void)device.close();
    return BLE_NO_SERVICE;
  }
  std::shared_ptr<rt::ServicesResult> found;
  if (std::int32_t rc = ble_await_async(runtime_, *services, lookup_budget, found); rc != BLE_OK) {
    (void)device.close();
    return rc;
  }
  rt::CommunicationStatus status{};
  if (found->status(status) && status == rt::CommunicationStatus::Success)
    record.service = found->first();
  if (!record.service) {
    (void)device.close();
    return BLE_NO_SERVICE;
  }

  if (std::int32_t rc =
          find_characteristic(runtime_, *record.service, ble_dmx_char_uuid, lookup_budget,
                              BLE_NO_CHARACTERISTIC, record.dmx_characteristic);
      rc != BLE_OK) {
    (void)record.service->close();
    (void)device.close();
    return rc;
  }
  if (find_characteristic(runtime_, *record.service, ble_status_char_uuid, optional_lookup_budget,
                          BLE_NO_CHARACTERISTIC, record.status_characteristic) != BLE_OK) {
    record.status_characteristic.reset();
  }

  if (std::shared_ptr<rt::DeviceId> device_id = device.device_id()) {
    if (rt::Async<std::shared_ptr<rt::Session>> op =
            runtime_.session_from_device_id_async(device_id)) {
      if (ble_await_async(runtime_, *op, optional_lookup_budget, record.gatt_link) != BLE_OK)
        record.gatt_link.reset();
    }
  }
  record.max_payload = 20;
  if (record.gatt_link) {
    (void)record.gatt_link->set_maintain_connection(true);
    std::uint16_t pdu = 0;
    if (record.gatt_link->max_pdu_size(pdu)) record.max_payload = max_payload_for_pdu(pdu);
  }

  record.status_token =
      device.add_connection_status_changed(std::make_shared<StatusHandler>(*this, address));

  std::optional<BleConnection> replaced;
  {
    LockHold hold(state_lock_);
    if (hold.broken()) {
      hold.release();
      connection_close(record);
      return BLE_CONNECT_FAILED;
    }
    auto it = state_.connections.find(address);
    if (it != state_.connections.end()) {
      replaced = std::move(it->second);
      it->second = std::move(record);
    } else {
      state_.connections.emplace(address, std::move(record));
    }
  }
  if (replaced) connection_close(*replaced);
  return BLE_OK;
}

void BleLibrary::connection_close(BleConnection& record) noexcept {
  try {
    if (record.device && record.status_token)
      (void)record.device->remove_connection_status_changed(*record.status_token);
    if (record.gatt_link) {
      (void)record.gatt_link->set_maintain_connection(false);
      (void)record.gatt_link->close();
    }
    if (record.service) (void)record.service->close();
    if (record.device) (void)record.device->close();
  } catch (...) {
    // Closing is best effort; the references are released below regardless.
  }
  record.status_token.reset();
  record.gatt_link.reset();
  record.status_characteristic.reset();
  record.dmx_characteristic.reset();
  record.service.reset();
  record.device.reset();
}

void BleLibrary::connection_drop(std::uint64_t address, const std::shared_ptr<rt::Device>& device) {
  std::optional<BleConnection> taken;
  {
    LockHold hold(state_lock_);
    if (hold.broken()) return;
    auto it = state_.connections.find(address);
    if (it != state_.connections.end() && same_device(it->second.device, device)) {
      taken = std::move(it->second);
      state_.connections.erase(it);
    }
  }
  if (taken) connection_close(*taken);
}

void BleLibrary::status_changed(std::uint64_t address,
                                const std::shared_ptr<rt::Device>& sender) noexcept {
  (void)guarded(BLE_OK, [&] {
    if (sender && reports_disconnected(*sender)) connection_drop(address, sender);
    return BLE_OK;
  });
}

std::int32_t BleLibrary::disconnect(std::uint64_t address) noexcept {
  return guarded(BLE_OK, [&] {
    std::optional<BleConnection> taken;
    {
      LockHold hold(state_lock_);
      if (!hold.broken()) {
        auto it = state_.connections.find(address);
        if (it != state_.connections.end()) {
          taken = std::move(it->second);
          state_.connections.erase(it);
        }
      }
    }
    if (taken) connection_close(*taken);
    LockHold hold(write_lock_);
    if (!hold.broken()) {
      auto it = write_slots_.find(address);
      if (it != write_slots_.end()) {
        it->second.pending.reset();
        if (!it->second.in_flight) write_slots_.erase(it);
      }
    }
    return BLE_OK;
  });
}

std::int32_t BleLibrary::is_connected(std::uint64_t address) noexcept {
  if (address == 0 || !initialised()) return 0;
  return guarded(0, [&] {
    std::shared_ptr<rt::Device> device;
    {
      LockHold hold(state_lock_);
      if (hold.broken()) return 0;
      auto it = state_.connections.find(address);
      if (it == state_.connections.end()) return 0;
      device = it->second.device;
    }
    rt::ConnectionStatus status{};
    if (!device->connection_status(status)) return 0;
    if (status == rt::ConnectionStatus::Connected) return 1;
    if (status == rt::ConnectionStatus::Disconnected) connection_drop(address, device);
    return 0;
  });
}

std::int32_t BleLibrary::read_status(std::uint64_t address, std::uint8_t* buffer,
                                     std::int32_t capacity) noexcept {
  if (!initialised()) return BLE_NOT_INITIALISED;
  if (address == 0 || buffer == nullptr || capacity <= 0) return BLE_BAD_ARGUMENT;
  return guarded(BLE_FAILED, [&] { return read_status_impl(address, buffer, capacity); });
}

std::int32_t BleLibrary::read_status_impl(std::uint64_t address, std::uint8_t* buffer,
                                          std::int32_t capacity) {
  std::shared_ptr<rt::Device> device;
  std::shared_ptr<rt::Characteristic> characteristic;
  {
    LockHold hold(state_lock_);
    if (hold.broken()) return BLE_FAILED;
    auto it = state_.connections.find(address);
    if (it == state_.connections.end()) return BLE_NOT_CONNECTED;
    if (!it->second.status_characteristic) return BLE_NO_CHARACTERISTIC;
    device = it->second.device;
    characteristic = it->second.status_characteristic;
  }
  if (reports_disconnected(*device)) {
    connection_drop(address, device);
    return BLE_NOT_CONNECTED;
  }
  rt::Async<std::shared_ptr<rt::ReadResult>> op =
      characteristic->read_value_async(rt::CacheMode::Uncached);
  if (!op) return BLE_FAILED;
  std::shared_ptr<rt::ReadResult> result;
  if (std::int32_t rc = ble_await_async(runtime_, *op, gatt_io_budget, result); rc != BLE_OK)
    return rc;
  rt::CommunicationStatus status{};
  if (!result->status(status) || status != rt::CommunicationStatus::Success) return BLE_FAILED;
  std::shared_ptr<rt::Buffer> value = result->value();
  if (!value) return BLE_FAILED;
  std::shared_ptr<rt::DataReader> reader = runtime_.reader_from_buffer(value);
  if (!reader) return BLE_FAILED;
  std::uint32_t length = 0;
  if (!reader->unconsumed_length(length)) return 0;
  const std::size_t n =
      std::min(static_cast<std::size_t>(capacity), static_cast<std::size_t>(length));
  if (n == 0) return 0;
  std::vector<std::uint8_t> bytes(n);
  if (!reader->read_bytes(bytes)) return BLE_FAILED;
  std::memcpy(buffer, bytes.data(), n);
  return static_cast<std::int32_t>(n);
}

}  // namespace vnt_ble
