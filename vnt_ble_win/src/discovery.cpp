// Scanning for advertisements and the discovered-device list.
#include <algorithm>
#include <cstring>

#include "library.hpp"
#include "text.hpp"

namespace vnt_ble {

namespace {

// The watcher's Received handler.
class ReceivedHandler final : public rt::AdvertisementReceivedHandler {
 public:
  explicit ReceivedHandler(BleLibrary& library) : library_(library) {}
  void invoke(rt::AdvertisementReceivedArgs* args) noexcept override {
    library_.adv_received(args);
  }

 private:
  // Not owned: the library must outlive the handler's registration with the watcher.
  BleLibrary& library_;
};

}  // namespace

// Also counts as initialisation. The flag is set before the scan is tried, so it stays set even
// when the scan fails to start.
std::int32_t BleLibrary::start_scan() noexcept {
  return guarded(BLE_DISCOVERY_FAILED, [&] {
    initialised_.store(true, std::memory_order_release);
    return start_scan_locked();
  });
}

// Builds the watcher in a local variable and stores it only once it runs. A failure on the way
// therefore leaves the state without a watcher, and a later call can try again from the beginning.
std::int32_t BleLibrary::start_scan_locked() {
  LockHold hold(state_lock_);
  if (hold.broken()) return BLE_DISCOVERY_FAILED;
  // A stored watcher means a scan is already running; a second one would report every
  // advertisement twice.
  if (state_.watcher) return BLE_OK;
  std::shared_ptr<rt::AdvertisementWatcher> watcher = runtime_.create_watcher();
  if (!watcher) return BLE_DISCOVERY_FAILED;
  (void)watcher->set_scanning_mode(rt::ScanningMode::Active);
  auto handler = std::make_shared<ReceivedHandler>(*this);
  // Registered before start, so that no advertisement can arrive without a handler to take it.
  const std::optional<rt::EventToken> token = watcher->add_received(handler);
  if (!token) return BLE_DISCOVERY_FAILED;
  if (!watcher->start()) {
    (void)watcher->remove_received(*token);
    return BLE_DISCOVERY_FAILED;
  }
  state_.watcher = std::move(watcher);
  state_.received_token = *token;
  return BLE_OK;
}

// Answers BLE_OK in every case, including when no scan runs. The discovered records are kept.
std::int32_t BleLibrary::stop_scan() noexcept {
  return guarded(BLE_OK, [&] {
    LockHold hold(state_lock_);
    if (hold.broken() || !state_.watcher) return BLE_OK;
    // Taken out of the state first, so a failing stop or removal does not keep the next start_scan
    // from making a new watcher.
    std::shared_ptr<rt::AdvertisementWatcher> watcher = std::move(state_.watcher);
    state_.watcher.reset();
    (void)watcher->stop();
    (void)watcher->remove_received(state_.received_token);
    return BLE_OK;
  });
}

// Reads everything it needs from the event first and takes the state lock only to merge the
// result. A value that cannot be read falls back to a default instead of discarding the
// advertisement, except the address, without which there is no key.
void BleLibrary::adv_received(rt::AdvertisementReceivedArgs* args) noexcept {
  (void)guarded(BLE_OK, [&] {
    if (args == nullptr) return BLE_OK;
    std::uint64_t address = 0;
    if (!args->bluetooth_address(address)) address = 0;
    std::int16_t rssi = -127;
    if (!args->raw_signal_strength(rssi)) rssi = -127;
    bool match = false;
    std::string name;
    if (std::shared_ptr<rt::Advertisement> adv = args->advertisement()) {
      std::uint32_t count = 0;
      if (std::shared_ptr<rt::GuidList> uuids = adv->service_uuids(); uuids && uuids->size(count)) {
        for (std::uint32_t i = 0; i < count && !match; ++i) {
          rt::Guid uuid;
          // An element that cannot be read is passed over, and the search goes on with the next
          // one.
          if (uuids->get_at(i, uuid) && uuid == ble_service_uuid) match = true;
        }
      }
      std::u16string raw;
      // A name made only of white space becomes empty here and so counts as no name below.
      if (adv->local_name(raw)) name = std::string(trim_white_space(utf16_to_utf8(raw)));
      if (!match && !name.empty()) match = ble_name_filter(name);
    }
    if (address == 0) return BLE_OK;

    LockHold hold(state_lock_);
    if (hold.broken()) return BLE_OK;
    auto it = state_.discovered.find(address);
    if (it != state_.discovered.end()) {
      // A match, once seen, sticks, and an empty name does not erase a known one: after "Bar" with
      // the service at -50, a bare advertisement at -51 leaves "Bar", matched, at -51.
      match = match || it->second.dmx_match;
      if (name.empty()) name = std::move(it->second.name);
    }
    state_.discovered[address] = DiscoveredDevice{std::move(name), address, rssi, match};
    return BLE_OK;
  });
}

std::int32_t BleLibrary::discovered_count() noexcept {
  return guarded(0, [&] {
    LockHold hold(state_lock_);
    if (hold.broken()) return 0;
    return static_cast<std::int32_t>(std::min<std::size_t>(state_.discovered.size(), INT32_MAX));
  });
}

namespace {

// The record at `index` in ascending address order, or null.
const DiscoveredDevice* nth_by_address(const BleState& state, std::int32_t index) {
  // Pointers into the map, so the caller must hold the state lock for as long as it uses the
  // result. The index must not be negative, since the cast would turn it into a huge position.
  std::vector<const DiscoveredDevice*> records;
  records.reserve(state.discovered.size());
  for (const auto& [address, record] : state.discovered) records.push_back(&record);
  const auto wanted = static_cast<std::size_t>(index);
  if (wanted >= records.size()) return nullptr;
  // Puts just the wanted record in its sorted place, without a full sort: for addresses 5, 2 and
  // 9, index 1 yields 5.
  std::nth_element(
      records.begin(), records.begin() + index, records.end(),
      [](const DiscoveredDevice* a, const DiscoveredDevice* b) { return a->address < b->address; });
  return records[wanted];
}

}  // namespace

// The outputs are written only on success. An index is valid only while the list stands still,
// because a newly heard lower address moves the later records up by one.
std::int32_t BleLibrary::get_discovered(std::int32_t index, std::uint64_t* address,
                                        std::int16_t* rssi, std::int32_t* dmx_match) noexcept {
  if (index < 0 || address == nullptr || rssi == nullptr || dmx_match == nullptr)
    return BLE_BAD_ARGUMENT;
  return guarded(BLE_DISCOVERY_FAILED, [&] {
    LockHold hold(state_lock_);
    if (hold.broken()) return BLE_DISCOVERY_FAILED;
    const DiscoveredDevice* record = nth_by_address(state_, index);
    if (record == nullptr) return BLE_BAD_ARGUMENT;
    *address = record->address;
    *rssi = record->rssi;
    *dmx_match = record->dmx_match ? 1 : 0;
    return BLE_OK;
  });
}

// Copies the name's UTF-8 bytes without a terminator and returns how many were copied. A longer
// name is cut at the capacity: "aurora" with capacity 3 gives "aur" and 3.
std::int32_t BleLibrary::get_discovered_name(std::int32_t index, std::uint8_t* buffer,
                                             std::int32_t capacity) noexcept {
  if (index < 0 || buffer == nullptr || capacity <= 0) return BLE_BAD_ARGUMENT;
  return guarded(BLE_DISCOVERY_FAILED, [&] {
    LockHold hold(state_lock_);
    if (hold.broken()) return BLE_DISCOVERY_FAILED;
    const DiscoveredDevice* record = nth_by_address(state_, index);
    if (record == nullptr) return BLE_BAD_ARGUMENT;
    const std::size_t n = std::min(static_cast<std::size_t>(capacity), record->name.size());
    if (n > 0) std::memcpy(buffer, record->name.data(), n);
    return static_cast<std::int32_t>(n);
  });
}

}  // namespace vnt_ble
