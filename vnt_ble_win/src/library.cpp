#include "library.hpp"

#include <algorithm>

namespace vnt_ble {

std::size_t max_payload_for_pdu(std::uint16_t pdu) noexcept {
  const std::size_t usable = pdu < 3 ? 0 : static_cast<std::size_t>(pdu) - 3;
  return std::min<std::size_t>(std::max<std::size_t>(usable, 20), 244);
}

bool same_device(const std::shared_ptr<rt::Device>& a,
                 const std::shared_ptr<rt::Device>& b) noexcept {
  return a && b && a->identity() == b->identity();
}

std::int32_t BleLibrary::init() noexcept {
  initialised_.store(true, std::memory_order_release);
  return BLE_OK;
}

std::size_t BleLibrary::write_slot_count() {
  LockHold hold(write_lock_);
  return write_slots_.size();
}

std::optional<BleConnection> BleLibrary::connection_copy(std::uint64_t address) {
  LockHold hold(state_lock_);
  auto it = state_.connections.find(address);
  if (it == state_.connections.end()) return std::nullopt;
  return it->second;
}

}  // namespace vnt_ble
