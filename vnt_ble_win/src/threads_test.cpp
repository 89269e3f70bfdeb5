// Writers, scans, advertisements, status events, connects and disconnects
// all at once: run under ThreadSanitizer, this shows the two locks are never
// taken in conflicting orders and the shared state is never raced.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "library_testing.hpp"

namespace vnt_ble {
namespace {

using testing::universe;

// Four writers do a fixed number of writes while three more threads loop until stop is set: one
// scans and advertises, one reads the discovered list, one changes connections and raises status
// events. The ASSERTs come before the first thread starts, because returning from the test with a
// joinable thread would terminate the process.
TEST(Threads, ConcurrentWritersScansAndDisconnects) {
  scripted::ScriptedRuntime rt;
  BleLibrary lib(rt);
  ASSERT_EQ(lib.init(), BLE_OK);
  const std::uint64_t addresses[] = {1, 2};
  for (std::uint64_t a : addresses) {
    rt.add_transmitter(a, {});
    ASSERT_EQ(lib.connect(a), BLE_OK);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    // w is captured by value because the loop changes it; the other captures are locals that
    // outlive the threads, which are joined below.
    threads.emplace_back([&, w] {
      for (int i = 0; i < 150; ++i) {
        // Lengths vary between 1 and 520: i = 74 gives 519, i = 75 wraps to 6.
        const auto frame =
            universe(static_cast<std::uint8_t>(i + w), 1 + static_cast<std::size_t>(i * 7 % 520));
        const std::int32_t rc =
            lib.write_dmx(addresses[w % 2], frame.data(), static_cast<std::uint32_t>(frame.size()),
                          static_cast<std::uint8_t>(i % 2));
        // The last thread disconnects while writes are under way, so a write may find its link
        // gone.
        EXPECT_TRUE(rc == BLE_OK || rc == BLE_NOT_CONNECTED) << rc;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; !stop; ++i) {
      EXPECT_EQ(lib.start_scan(), BLE_OK);
      scripted::AdvertisementSpec a;
      a.address = 100 + static_cast<std::uint64_t>(i % 10);
      a.rssi = -50;
      a.name = u"luna";
      rt.advertise(a);
      EXPECT_EQ(lib.stop_scan(), BLE_OK);
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      std::uint64_t address;
      std::int16_t rssi;
      std::int32_t match;
      std::uint8_t name[8];
      const std::int32_t n = lib.discovered_count();
      for (std::int32_t i = 0; i < n; ++i) {
        // An index below the count just read must stay valid even while the other thread starts
        // and stops scans.
        EXPECT_EQ(lib.get_discovered(i, &address, &rssi, &match), BLE_OK);
        EXPECT_GE(lib.get_discovered_name(i, name, sizeof name), 0);
      }
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; !stop; ++i) {
      const std::uint64_t a = addresses[i % 2];
      switch (i % 4) {
        case 0: lib.disconnect(a); break;
        case 1: EXPECT_EQ(lib.connect(a), BLE_OK); break;
        case 2: lib.invalidate_last_frame(a); break;
        default:
          for (auto& d : rt.devices(a)) d->raise_status_changed();
          lib.is_connected(a);
          std::uint8_t buf[4];
          lib.read_status(a, buf, 4);
      }
    }
  });
  // The first four entries are the writers, which end by themselves. The others end after stop is
  // set, so joining one of them earlier would hang.
  for (int w = 0; w < 4; ++w) threads[static_cast<std::size_t>(w)].join();
  stop = true;
  for (std::size_t t = 4; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(lib.write_slot_count(), 0u) << "every sender released its slot";
  EXPECT_FALSE(lib.state_lock_broken());
  EXPECT_FALSE(lib.write_lock_broken());
}

}  // namespace
}  // namespace vnt_ble
