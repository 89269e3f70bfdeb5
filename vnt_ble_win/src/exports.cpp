// The plain C exports: each forwards to the process-wide library instance.
// The instance's operations catch their own faults; creating the instance
// itself may fail (allocation), which answers the operation's fault code.
#include "library.hpp"

namespace vnt_ble {

// The instance is made by the first call, and the language guarantees that threads arriving
// together create just one. If creation throws, the static stays unset and the next call tries
// again.
BleLibrary& process_library() {
  // Never destroyed: runtime threads may still call the handlers at exit.
  static BleLibrary* library = new BleLibrary(rt::default_runtime());
  return *library;
}

}  // namespace vnt_ble

namespace {

// Keeps C++ exceptions from crossing the C boundary. The try block covers both getting the
// instance and running the operation, so either fault becomes the given code.
template <class F>
int32_t with_library(int32_t fault_code, F&& operation) noexcept {
  try {
    return operation(vnt_ble::process_library());
  } catch (...) {
    return fault_code;
  }
}

}  // namespace

extern "C" {

VNT_BLE_API int32_t vnt_ble_init(void) {
  return with_library(BLE_OK, [](auto& lib) { return lib.init(); });
}
VNT_BLE_API int32_t vnt_ble_start_scan(void) {
  return with_library(BLE_DISCOVERY_FAILED, [](auto& lib) { return lib.start_scan(); });
}
// Without an instance no scan can be running, so BLE_OK is a true answer here.
VNT_BLE_API int32_t vnt_ble_stop_scan(void) {
  return with_library(BLE_OK, [](auto& lib) { return lib.stop_scan(); });
}
// The result is a count and not a status, so a fault reads as an empty list.
VNT_BLE_API int32_t vnt_ble_discovered_count(void) {
  return with_library(0, [](auto& lib) { return lib.discovered_count(); });
}
VNT_BLE_API int32_t vnt_ble_get_discovered(int32_t index, uint64_t* address, int16_t* rssi,
                                           int32_t* dmx_match) {
  // Capturing by reference is fine because the operation runs before with_library returns.
  return with_library(BLE_DISCOVERY_FAILED, [&](auto& lib) {
    return lib.get_discovered(index, address, rssi, dmx_match);
  });
}
VNT_BLE_API int32_t vnt_ble_get_discovered_name(int32_t index, uint8_t* buffer, int32_t capacity) {
  return with_library(BLE_DISCOVERY_FAILED,
                      [&](auto& lib) { return lib.get_discovered_name(index, buffer, capacity); });
}
VNT_BLE_API int32_t vnt_ble_connect(uint64_t address) {
  return with_library(BLE_CONNECT_FAILED, [&](auto& lib) { return lib.connect(address); });
}
VNT_BLE_API int32_t vnt_ble_disconnect(uint64_t address) {
  return with_library(BLE_OK, [&](auto& lib) { return lib.disconnect(address); });
}
// A fault is answered like a missing connection, with 0.
VNT_BLE_API int32_t vnt_ble_is_connected(uint64_t address) {
  return with_library(0, [&](auto& lib) { return lib.is_connected(address); });
}
VNT_BLE_API int32_t vnt_ble_read_status(uint64_t address, uint8_t* buffer, int32_t capacity) {
  return with_library(BLE_FAILED,
                      [&](auto& lib) { return lib.read_status(address, buffer, capacity); });
}
// Length and pointer are checked by the library, not here; any non-zero with_response asks for
// acknowledged writes.
VNT_BLE_API int32_t vnt_ble_write_dmx(uint64_t address, const uint8_t* data, uint32_t length,
                                      uint8_t with_response) {
  return with_library(
      BLE_FAILED, [&](auto& lib) { return lib.write_dmx(address, data, length, with_response); });
}
VNT_BLE_API int32_t vnt_ble_invalidate_last_frame(uint64_t address) {
  return with_library(BLE_FAILED, [&](auto& lib) { return lib.invalidate_last_frame(address); });
}

}  // extern "C"
