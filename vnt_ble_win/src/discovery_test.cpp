/*
 * Feeds advertisements through a scripted runtime and checks the list of discovered devices the
 * library builds from them. Most tests start a scan, send advertisements with the fixture's helper
 * and compare the whole list, read back through the public calls, with the expected records.
 * Others script failing watcher calls or pass bad arguments. The list is read in ascending address
 * order, so expected records are written in that order and not in the order they were sent.
 */
#include <gtest/gtest.h>

#include "library_testing.hpp"

namespace vnt_ble {
namespace {

using scripted::AdvertisementSpec;
using testing::Call;
using testing::LibraryTest;
using testing::Step;

// One record as a caller sees it. The defaulted comparison covers all four fields, so a test also
// notices a change in a field it was not aimed at.
struct Listed {
  std::uint64_t address;
  std::int16_t rssi;
  std::int32_t match;
  std::string name;
  friend bool operator==(const Listed&, const Listed&) = default;
};

class Discovery : public LibraryTest {
 protected:
  // Reads the list the way a client would: the count first, then each index. No advertisement may
  // arrive in between, or indexes could shift.
  std::vector<Listed> listing() {
    std::vector<Listed> out;
    const std::int32_t n = lib.discovered_count();
    for (std::int32_t i = 0; i < n; ++i) {
      Listed l{};
      EXPECT_EQ(lib.get_discovered(i, &l.address, &l.rssi, &l.match), BLE_OK);
      std::uint8_t buf[64];
      const std::int32_t len = lib.get_discovered_name(i, buf, sizeof buf);
      EXPECT_GE(len, 0);
      // The length has to come from the return value, as the name is copied without a terminator.
      // Names over 64 bytes would be cut here.
      l.name.assign(buf, buf + len);
      out.push_back(l);
    }
    return out;
  }
  void advertise(std::uint64_t address, std::int16_t rssi, std::u16string name,
                 std::vector<rt::Guid> uuids = {}) {
    AdvertisementSpec a;
    a.address = address;
    a.rssi = rssi;
    a.name = std::move(name);
    a.service_uuids = std::move(uuids);
    rt.advertise(a);
  }
};

TEST_F(Discovery, AdvertisementsUpdateOneRecordPerAddress) {
  ASSERT_EQ(lib.start_scan(), BLE_OK);
  // Neither a name nor a service, yet the device is listed, just without a match.
  advertise(7, -60, u"");
  EXPECT_EQ(listing(), (std::vector<Listed>{{7, -60, 0, ""}}));

  // "Bar" matches through its service UUID; the name alone would not do it.
  advertise(8, -50, u"Bar", {ble_service_uuid});
  advertise(8, -51, u"");  // no service, no name: match and name are kept
  advertise(9, -40, u"A");
  // A newer name replaces the older one, so "B" is what the blank name after it must leave in
  // place.
  advertise(9, -41, u"B");
  advertise(9, -42, u"   ");  // blank: no name, 'B' stays
  // Matched by its name only, and stored without the surrounding spaces.
  advertise(10, -30, u"  CRMX Nova  ");
  advertise(11, -20, u"TimoLink RX");
  advertise(0, -10, u"CRMX");  // address 0: nothing recorded
  EXPECT_EQ(listing(), (std::vector<Listed>{{7, -60, 0, ""},
                                            {8, -51, 1, "Bar"},
                                            {9, -42, 0, "B"},
                                            {10, -30, 1, "CRMX Nova"},
                                            {11, -20, 0, "TimoLink RX"}}));
}

TEST_F(Discovery, FailedReadsDegrade) {
  ASSERT_EQ(lib.start_scan(), BLE_OK);
  // Any UUID that differs from the service's will do; it comes first so that the search has to go
  // past it.
  const rt::Guid other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  AdvertisementSpec a;
  a.address = 20;  // rssi unreadable
  a.service_uuids = std::vector<rt::Guid>{other, ble_service_uuid, ble_service_uuid};
  a.unreadable_uuids = {1};  // skipped; the next element still matches
  rt.advertise(a);
  AdvertisementSpec b;
  b.address = 21;
  b.rssi = -70;
  // Failing to read the UUIDs must not stop the name from being read.
  b.service_uuids = std::nullopt;  // list unreadable
  b.name = u"plain";
  rt.advertise(b);
  AdvertisementSpec c;
  c.address = 22;
  c.rssi = -80;
  // Without the advertisement part there is no name and no match, but address and signal strength
  // still make a record.
  c.has_advertisement = false;
  rt.advertise(c);
  AdvertisementSpec d;  // address unreadable counts as 0
  d.name = u"crmx";
  AdvertisementSpec e;
  e.address = 23;
  e.rssi = -5;
  e.name = u"crmx";
  // The name is set but cannot be read, so the record ends up with an empty name and no match.
  e.name_unreadable = true;
  rt.advertise(e);
  rt.advertise(d);
  // A null event must be ignored without a crash and without a new record.
  lib.adv_received(nullptr);
  EXPECT_EQ(listing(),
            (std::vector<Listed>{
                {20, -127, 1, ""}, {21, -70, 0, "plain"}, {22, -80, 0, ""}, {23, -5, 0, ""}}));
}

TEST_F(Discovery, ListReadsInAddressOrderWithArgumentTests) {
  ASSERT_EQ(lib.start_scan(), BLE_OK);
  // Sent as 5, 2, 9 so that arrival order and address order differ; index 0 must be 2 and index 2
  // must be 9.
  for (std::uint64_t a : {5u, 2u, 9u}) advertise(a, -1, u"aurora");
  std::uint64_t address = 0;
  std::int16_t rssi = 0;
  std::int32_t match = 0;
  ASSERT_EQ(lib.get_discovered(0, &address, &rssi, &match), BLE_OK);
  EXPECT_EQ(address, 2u);
  ASSERT_EQ(lib.get_discovered(2, &address, &rssi, &match), BLE_OK);
  EXPECT_EQ(address, 9u);
  // A marker value, to show that the failing call below leaves the output alone.
  address = 77;
  EXPECT_EQ(lib.get_discovered(3, &address, &rssi, &match), BLE_BAD_ARGUMENT);
  EXPECT_EQ(address, 77u) << "nothing written on failure";
  EXPECT_EQ(lib.get_discovered(-1, &address, &rssi, &match), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.get_discovered(0, nullptr, &rssi, &match), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.get_discovered(0, &address, nullptr, &match), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.get_discovered(0, &address, &rssi, nullptr), BLE_BAD_ARGUMENT);

  std::uint8_t buf[8] = {};
  EXPECT_EQ(lib.get_discovered_name(0, buf, 3), 3);
  // Compares four bytes, one more than the capacity given: the last must still be 0. The explicit
  // length keeps that zero in the expected string.
  EXPECT_EQ(std::string(buf, buf + 4), std::string("aur\0", 4));
  EXPECT_EQ(lib.get_discovered_name(3, buf, 8), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.get_discovered_name(0, buf, 0), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.get_discovered_name(0, nullptr, 8), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.get_discovered_name(-1, buf, 8), BLE_BAD_ARGUMENT);
}

TEST_F(Discovery, StartAndStopRepeatAndKeepRecords) {
  EXPECT_EQ(lib.stop_scan(), BLE_OK);
  // Started twice on purpose: the second call must succeed without adding another watcher.
  ASSERT_EQ(lib.start_scan(), BLE_OK);
  ASSERT_EQ(lib.start_scan(), BLE_OK);
  EXPECT_EQ(rt.running_watchers(), 1u);
  advertise(3, -1, u"");
  EXPECT_EQ(lib.stop_scan(), BLE_OK);
  EXPECT_EQ(rt.running_watchers(), 0u);
  EXPECT_EQ(lib.discovered_count(), 1);
  advertise(4, -1, u"");  // no watcher runs: not heard
  EXPECT_EQ(lib.discovered_count(), 1);
  ASSERT_EQ(lib.start_scan(), BLE_OK);
  advertise(4, -1, u"");
  // Address 3 from the first scan is still there and 4 joins it, so a new scan adds to the old
  // list.
  EXPECT_EQ(lib.discovered_count(), 2);
}

TEST_F(Discovery, StartFailuresLeaveNoWatcher) {
  for (const char* failing : {"watcher.create", "watcher.add_received", "watcher.start"}) {
    std::vector<std::string> calls;
    // The script refers to locals of this round, so it must be replaced before any runtime call
    // that follows the loop.
    rt.set_script([&](const Call& c) {
      calls.emplace_back(c.name);
      return c.name == failing ? Step::Fail : Step::Proceed;
    });
    EXPECT_EQ(lib.start_scan(), BLE_DISCOVERY_FAILED) << failing;
    EXPECT_EQ(rt.running_watchers(), 0u);
    // Only here has the handler been registered before the failure, so only here is there
    // something to undo.
    if (std::string(failing) == "watcher.start") {
      EXPECT_EQ(calls.back(), "watcher.remove_received") << "the registration is removed again";
    }
  }
  // A failure to set the scanning mode does not keep the scan from starting.
  rt.set_script(
      [](const Call& c) { return c.name == "watcher.scanning_mode" ? Step::Fail : Step::Proceed; });
  EXPECT_EQ(lib.start_scan(), BLE_OK);
  EXPECT_EQ(rt.running_watchers(), 1u);
}

// Uses a library of its own rather than the fixture, whose library is already initialised. The
// change from BLE_NOT_INITIALISED to BLE_FAILED shows that start_scan alone was enough.
TEST(DiscoveryInit, StartScanInitialises) {
  scripted::ScriptedRuntime rt;
  BleLibrary lib(rt);
  EXPECT_EQ(lib.connect(5), BLE_NOT_INITIALISED);
  EXPECT_EQ(lib.start_scan(), BLE_OK);
  EXPECT_EQ(lib.connect(5), BLE_FAILED) << "initialised; no transmitter answers";
}

}  // namespace
}  // namespace vnt_ble
