// The host's view of the library: the built shared library, loaded at run
// time and called by name, in a process where nothing touched it before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vnt_ble_win/vnt_ble_win.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

class Library {
 public:
  Library() {
    const char* path = std::getenv("VNT_BLE_LIB");
    if (path == nullptr) return;
#if defined(_WIN32)
    handle_ = LoadLibraryA(path);
#else
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
  }
  bool loaded() const { return handle_ != nullptr; }
  template <class F>
  F* fn(const char* name) const {
#if defined(_WIN32)
    void* p = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    void* p = dlsym(handle_, name);
#endif
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F*>(p);
  }

 private:
  void* handle_ = nullptr;
};

#define VNT_FN(lib, name) (lib).fn<decltype(name)>(#name)

TEST(Exports, FromLoadThroughInitialisation) {
  Library lib;
  ASSERT_TRUE(lib.loaded()) << "set VNT_BLE_LIB to the built library";
  auto init = VNT_FN(lib, vnt_ble_init);
  auto start_scan = VNT_FN(lib, vnt_ble_start_scan);
  auto stop_scan = VNT_FN(lib, vnt_ble_stop_scan);
  auto count = VNT_FN(lib, vnt_ble_discovered_count);
  auto get = VNT_FN(lib, vnt_ble_get_discovered);
  auto get_name = VNT_FN(lib, vnt_ble_get_discovered_name);
  auto connect = VNT_FN(lib, vnt_ble_connect);
  auto disconnect = VNT_FN(lib, vnt_ble_disconnect);
  auto is_connected = VNT_FN(lib, vnt_ble_is_connected);
  auto read_status = VNT_FN(lib, vnt_ble_read_status);
  auto write_dmx = VNT_FN(lib, vnt_ble_write_dmx);
  auto invalidate = VNT_FN(lib, vnt_ble_invalidate_last_frame);
  ASSERT_FALSE(::testing::Test::HasFailure());

  std::uint8_t buf[520] = {};
  std::uint64_t address = 0;
  std::int16_t rssi = 0;
  std::int32_t match = 0;
  // Before initialisation.
  EXPECT_EQ(connect(0), BLE_NOT_INITIALISED);
  EXPECT_EQ(connect(5), BLE_NOT_INITIALISED);
  EXPECT_EQ(write_dmx(5, buf, 512, 0), BLE_NOT_INITIALISED);
  EXPECT_EQ(read_status(5, buf, 4), BLE_NOT_INITIALISED);
  EXPECT_EQ(invalidate(5), BLE_NOT_INITIALISED);
  EXPECT_EQ(is_connected(5), 0);
  EXPECT_EQ(disconnect(5), BLE_OK);
  EXPECT_EQ(stop_scan(), BLE_OK);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(get(0, &address, &rssi, &match), BLE_BAD_ARGUMENT);
  EXPECT_EQ(get_name(0, buf, 4), BLE_BAD_ARGUMENT);

  // A scan initialises, even one that fails to start.
#if defined(_WIN32)
  // The Windows runtime: where its Bluetooth classes are missing (Wine, a
  // machine without Bluetooth) the scan and the device lookup fail to start;
  // elsewhere no transmitter answers at address 5.
  const std::int32_t scan = start_scan();
  EXPECT_TRUE(scan == BLE_OK || scan == BLE_DISCOVERY_FAILED) << scan;
  EXPECT_EQ(connect(0), BLE_BAD_ARGUMENT);
  const std::int32_t connected = connect(5);
  EXPECT_TRUE(connected == BLE_CONNECT_FAILED || connected == BLE_FAILED ||
              connected == BLE_TIMEOUT)
      << connected;
#else
  // The scripted runtime: an empty world.
  EXPECT_EQ(start_scan(), BLE_OK);
  EXPECT_EQ(connect(0), BLE_BAD_ARGUMENT);
  EXPECT_EQ(connect(5), BLE_FAILED);
#endif
  EXPECT_EQ(stop_scan(), BLE_OK);
  EXPECT_EQ(init(), BLE_OK);
  EXPECT_EQ(write_dmx(5, buf, 0, 0), BLE_BAD_ARGUMENT);
  EXPECT_EQ(write_dmx(5, buf, 521, 0), BLE_BAD_ARGUMENT);
  EXPECT_EQ(write_dmx(5, nullptr, 512, 0), BLE_BAD_ARGUMENT);
  EXPECT_EQ(write_dmx(5, buf, 520, 1), BLE_NOT_CONNECTED);
  EXPECT_EQ(read_status(5, buf, 0), BLE_BAD_ARGUMENT);
  EXPECT_EQ(read_status(5, buf, 4), BLE_NOT_CONNECTED);
  EXPECT_EQ(invalidate(0), BLE_BAD_ARGUMENT);
  EXPECT_EQ(invalidate(5), BLE_NOT_CONNECTED);
  EXPECT_EQ(is_connected(5), 0);
}

}  // namespace
