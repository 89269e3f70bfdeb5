// Streaming DMX frames: delta packets, the periodic whole frame, and the
// per-address write slot in which the newest waiting frame wins.
#include <algorithm>

#include "library.hpp"
#include "packet.hpp"

namespace vnt_ble {

namespace {

constexpr std::size_t merge_gap = 2;
// Once this much time has passed since the last whole frame, the next one is sent whole again, so
// a receiver that missed a delta does not stay wrong.
constexpr std::chrono::seconds full_frame_interval{2};
// Applied only between unacknowledged packets, where no reply slows the sender down.
constexpr std::chrono::microseconds packet_pause{3500};

// The 512 slots a caller's bytes fill: a leading zero of a 513-byte frame is
// a start code; bytes past slot 511 are dropped; slots not given stay 0.
std::array<std::uint8_t, dmx_slots> build_frame(std::span<const std::uint8_t> data) {
  // For example, 513 bytes 0, 10, 20 and so on give slot 0 the value 10, whereas 513 bytes
  // starting with 7 keep 7 in slot 0 and lose the last byte.
  std::array<std::uint8_t, dmx_slots> frame{};
  if (data.size() == dmx_slots + 1 && data[0] == 0) data = data.subspan(1);
  const std::size_t n = std::min(data.size(), dmx_slots);
  std::copy_n(data.begin(), n, frame.begin());
  return frame;
}

}  // namespace

std::int32_t BleLibrary::write_dmx(std::uint64_t address, const std::uint8_t* data,
                                   std::uint32_t length, std::uint8_t with_response) noexcept {
  if (!initialised()) return BLE_NOT_INITIALISED;
  if (address == 0 || data == nullptr || length < 1 || length > 520) return BLE_BAD_ARGUMENT;
  return guarded(BLE_FAILED,
                 [&] { return write_dmx_impl(address, data, length, with_response != 0); });
}

// Called from a destructor, possibly while another exception unwinds, so nothing may escape from
// it.
void BleLibrary::release_slot(std::uint64_t address) noexcept {
  try {
    LockHold hold(write_lock_);
    if (!hold.broken()) write_slots_.erase(address);
  } catch (...) {
    // The write lock could not be taken: the slot stays as it is.
  }
}

// One caller per address does the sending; the others leave their frame in the slot and return.
// The sender goes round until nothing is waiting, then removes the slot.
std::int32_t BleLibrary::write_dmx_impl(std::uint64_t address, const std::uint8_t* data,
                                        std::uint32_t length, bool with_response) {
  {
    LockHold hold(write_lock_);
    if (hold.broken()) return BLE_FAILED;
    WriteSlot& slot = write_slots_[address];
    if (slot.in_flight) {
      // Overwrites a frame that was already waiting. BLE_OK here means the frame was accepted;
      // this caller does not learn how its sending ends.
      slot.pending.emplace(data, data + length);
      slot.pending_with_response = with_response;
      return BLE_OK;
    }
    slot.in_flight = true;
  }
  // A fault while this caller sends must not leave the slot in flight for
  // ever, or every later frame to the address would be parked unsent.
  struct SlotRelease {
    BleLibrary& library;
    std::uint64_t address;
    bool armed = true;
    ~SlotRelease() {
      if (armed) library.release_slot(address);
    }
  } release{*this, address};

  // An own copy, since later rounds swap in the bytes of a waiting frame.
  std::vector<std::uint8_t> bytes(data, data + length);
  for (;;) {
    const std::int32_t rc = frame_write(address, bytes, with_response);
    LockHold hold(write_lock_);
    if (hold.broken()) {
      // With the lock broken release_slot could do nothing, so it is not tried.
      release.armed = false;
      return BLE_FAILED;
    }
    auto it = write_slots_.find(address);
    // Looking for a waiting frame and erasing the slot happen under one hold of the lock, so no
    // frame can be parked in between and be lost. If B and then C arrive while A is sent, C goes
    // next and B is never sent.
    if (it != write_slots_.end() && it->second.pending) {
      bytes = std::move(*it->second.pending);
      it->second.pending.reset();
      with_response = it->second.pending_with_response;
      // The result of the frame just sent is dropped; the sending caller gets the code of the last
      // frame it sent.
      continue;
    }
    if (it != write_slots_.end()) write_slots_.erase(it);
    release.armed = false;
    return rc;
  }
}

std::int32_t BleLibrary::invalidate_last_frame(std::uint64_t address) noexcept {
  if (!initialised()) return BLE_NOT_INITIALISED;
  if (address == 0) return BLE_BAD_ARGUMENT;
  return guarded(BLE_FAILED, [&] {
    LockHold hold(state_lock_);
    if (hold.broken()) return BLE_FAILED;
    auto it = state_.connections.find(address);
    if (it == state_.connections.end()) return BLE_NOT_CONNECTED;
    it->second.invalidate();
    return BLE_OK;
  });
}

// The device comparison keeps a late failure on an old connection from touching the record of a
// newer one at the same address. It takes the state lock itself, and frame_write calls it with
// that lock released.
void BleLibrary::forget_last_frame(std::uint64_t address,
                                   const std::shared_ptr<rt::Device>& device) {
  LockHold hold(state_lock_);
  if (hold.broken()) return;
  auto it = state_.connections.find(address);
  if (it != state_.connections.end() && same_device(it->second.device, device))
    it->second.invalidate();
}

std::int32_t BleLibrary::write_failure(std::uint64_t address,
                                       const std::shared_ptr<rt::Device>& device,
                                       std::int32_t code) {
  forget_last_frame(address, device);
  // A failed write may be the first sign of a lost link, so the device is asked, and
  // BLE_NOT_CONNECTED then takes the place of the given code.
  if (reports_disconnected(*device)) {
    connection_drop(address, device);
    return BLE_NOT_CONNECTED;
  }
  return code;
}

// Copies what it needs from the record under the state lock, sends without the lock so that slow
// writes do not block other calls, then locks again to store the result.
std::int32_t BleLibrary::frame_write(std::uint64_t address, std::span<const std::uint8_t> data,
                                     bool with_response) {
  std::shared_ptr<rt::Device> device;
  std::shared_ptr<rt::Characteristic> characteristic;
  std::size_t max_payload = 20;
  bool has_last_frame = false;
  std::array<std::uint8_t, dmx_slots> last_frame{};
  bool need_whole = false;
  bool aged = false;
  std::uint64_t invalidations = 0;
  {
    LockHold hold(state_lock_);
    if (hold.broken()) return BLE_FAILED;
    auto it = state_.connections.find(address);
    if (it == state_.connections.end()) return BLE_NOT_CONNECTED;
    const BleConnection& record = it->second;
    device = record.device;
    characteristic = record.dmx_characteristic;
    max_payload = record.max_payload;
    has_last_frame = record.has_last_frame;
    last_frame = record.last_frame;
    // Remembered so that an invalidation arriving during the send can be noticed afterwards.
    invalidations = record.invalidations;
    need_whole = !record.last_full_at;
    // The cast drops fractions of a second: 1.9 s counts as 1 and is not yet aged, 2.0 s is.
    aged = record.last_full_at && std::chrono::duration_cast<std::chrono::seconds>(
                                      runtime_.now() - *record.last_full_at) >= full_frame_interval;
  }
  if (reports_disconnected(*device)) {
    connection_drop(address, device);
    return BLE_NOT_CONNECTED;
  }

  const std::array<std::uint8_t, dmx_slots> frame = build_frame(data);
  std::optional<std::span<const std::uint8_t>> previous;
  // Without a previous frame the encoder has nothing to compare with, which is how a whole frame
  // is asked for.
  if (has_last_frame && !need_whole && !aged) previous = std::span<const std::uint8_t>(last_frame);
  const std::vector<Packet> packets = ble_packet_encode(frame, previous, max_payload, merge_gap);
  const bool whole_sent = (need_whole || aged) && !packets.empty();
  // Nothing changed since the stored frame, so nothing is sent and the record, with its
  // whole-frame time, stays as it was.
  if (packets.empty()) return BLE_OK;

  const rt::WriteOption option =
      with_response ? rt::WriteOption::WithResponse : rt::WriteOption::WithoutResponse;
  try {
    for (std::size_t k = 0; k < packets.size(); ++k) {
      std::shared_ptr<rt::Buffer> buffer = runtime_.buffer_from_bytes(packets[k]);
      if (!buffer) {
        // Earlier packets of this frame reached the transmitter: the stored
        // frame no longer matches it, so the next frame goes whole.
        if (k > 0) forget_last_frame(address, device);
        return BLE_FAILED;
      }
      rt::Async<rt::CommunicationStatus> op =
          characteristic->write_value_with_option_async(buffer, option);
      if (!op) return write_failure(address, device, BLE_FAILED);
      rt::CommunicationStatus status{};
      // The budget applies to each packet separately, not to the frame.
      if (std::int32_t rc = ble_await_async(runtime_, *op, gatt_io_budget, status); rc != BLE_OK) {
        return write_failure(address, device, rc);
      }
      if (status == rt::CommunicationStatus::Unreachable) {
        connection_drop(address, device);
        return BLE_NOT_CONNECTED;
      }
      if (status != rt::CommunicationStatus::Success)
        return write_failure(address, device, BLE_FAILED);
      // No pause after the last packet: three unacknowledged packets cost two pauses, 7 ms.
      if (!with_response && k + 1 < packets.size()) runtime_.sleep_for(packet_pause);
    }
  } catch (...) {
    // A fault part-way through: what the transmitter holds is unknown.
    try {
      forget_last_frame(address, device);
    } catch (...) {}
    // Passed on to the callers: the slot is released while it unwinds, and write_dmx turns it into
    // BLE_FAILED.
    throw;
  }

  LockHold hold(state_lock_);
  // The packets have all been sent by now, so the call still succeeds even though the frame cannot
  // be remembered.
  if (hold.broken()) return BLE_OK;
  auto it = state_.connections.find(address);
  // An invalidation that came while this frame was sent stands.
  if (it != state_.connections.end() && same_device(it->second.device, device) &&
      it->second.invalidations == invalidations) {
    BleConnection& record = it->second;
    record.has_last_frame = true;
    record.last_frame = frame;
    // Deltas do not move this time. After a whole frame at 0 s and deltas up to 1.9 s, a frame at
    // 2.0 s goes whole.
    if (whole_sent || !record.last_full_at) record.last_full_at = runtime_.now();
  }
  return BLE_OK;
}

}  // namespace vnt_ble
