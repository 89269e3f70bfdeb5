/*
 * Runs connect, disconnect, status reads and DMX writes against a scripted runtime, and compares
 * the returned codes with what is left behind. The fixture supplies lib, the library under test,
 * and rt, the fake runtime. A script set on rt decides by call name which step fails, hangs or
 * throws, while the transmitters added to rt decide what there is to find. The tests then look at
 * the stored connection and at the device objects rt handed out. A script stays in force until the
 * next set_script, so the order of those calls matters.
 */
#include <gtest/gtest.h>

#include "library_testing.hpp"

namespace vnt_ble {
namespace {

using scripted::Transmitter;
using testing::Call;
using testing::LibraryTest;
using testing::Step;

using Connection = LibraryTest;

TEST_F(Connection, ConnectFailuresByStep) {
  // One row: the scripted call to disturb, how it misbehaves, the transmitter to connect to, and
  // the code connect must return. The call name "none" matches nothing, so in those rows the
  // failure comes from the transmitter lacking a part.
  struct Case {
    const char* call;
    Step step;
    Transmitter t;
    std::int32_t code;
  };
  Transmitter no_service;
  no_service.dmx_service = false;
  Transmitter no_dmx;
  no_dmx.dmx_characteristic = false;
  const Case cases[] = {
      {"device.lookup", Step::Fail, {}, BLE_CONNECT_FAILED},
      {"device.lookup", Step::AsyncHang, {}, BLE_TIMEOUT},
      {"device.lookup", Step::AsyncNull, {}, BLE_FAILED},
      {"device.lookup", Step::AsyncError, {}, BLE_FAILED},
      {"device.lookup", Step::AsyncCancel, {}, BLE_TIMEOUT},
      {"device.lookup", Step::AsyncStatusUnreadable, {}, BLE_FAILED},
      {"device.lookup", Step::AsyncResultsFail, {}, BLE_FAILED},
      {"device.services", Step::Fail, {}, BLE_NO_SERVICE},
      {"device.services", Step::AsyncHang, {}, BLE_TIMEOUT},
      {"services.status", Step::ProtocolError, {}, BLE_NO_SERVICE},
      {"services.status", Step::Fail, {}, BLE_NO_SERVICE},
      {"services.first", Step::Fail, {}, BLE_NO_SERVICE},
      {"none", Step::Proceed, no_service, BLE_NO_SERVICE},
      {"service.dmx_characteristic", Step::Fail, {}, BLE_NO_CHARACTERISTIC},
      {"service.dmx_characteristic", Step::AsyncError, {}, BLE_FAILED},
      {"service.dmx_characteristic", Step::AsyncHang, {}, BLE_TIMEOUT},
      {"characteristics.status", Step::AccessDenied, {}, BLE_NO_CHARACTERISTIC},
      {"none", Step::Proceed, no_dmx, BLE_NO_CHARACTERISTIC},
  };
  // Every row gets an address of its own, starting at 101, so rt.devices(address) holds only
  // objects made for that row.
  std::uint64_t address = 100;
  for (const Case& c : cases) {
    ++address;
    const std::string call = c.call;
    rt.set_script([call, s = c.step](const Call& k) { return k.name == call ? s : Step::Proceed; });
    rt.add_transmitter(address, c.t);
    // Both counters run on across the rows, so only the difference over this one connect means
    // anything.
    const std::size_t cancels = rt.cancels();
    const std::size_t closed_services = rt.closed_services();
    EXPECT_EQ(lib.connect(address), c.code) << c.call;
    EXPECT_EQ(lib.is_connected(address), 0);
    // AsyncHang and AsyncCancel both end in BLE_TIMEOUT, but only the hanging wait has to be
    // cancelled by the library; an operation that reports itself cancelled needs no second cancel.
    EXPECT_EQ(rt.cancels() - cancels, c.step == Step::AsyncHang ? 1u : 0u)
        << "a timed-out wait cancels";
    for (auto& d : rt.devices(address))
      EXPECT_TRUE(d->closed()) << c.call << ": the device is closed";
    // The second condition takes in the rows where the characteristic lookup errors or hangs.
    // Their code is not BLE_NO_CHARACTERISTIC, yet the service was already open by then and must
    // be closed too.
    if (c.code == BLE_NO_CHARACTERISTIC || call == "service.dmx_characteristic") {
      EXPECT_EQ(rt.closed_services() - closed_services, 1u) << c.call << ": the service is closed";
    }
  }
  rt.set_script({});
  EXPECT_EQ(lib.connect(999), BLE_FAILED) << "no device in range";
}

// Disturbs one optional call per round. Connect must still succeed, and only the fields that
// depend on that call may be missing from the record.
TEST_F(Connection, OptionalPartsOnlyLeaveFieldsAbsent) {
  for (const char* call : {"service.status_characteristic", "session.lookup", "device.id",
                           "session.maintain", "session.max_pdu", "device.add_status_handler"}) {
    const std::string name = call;
    rt.set_script([name](const Call& k) {
      // The status characteristic lookup is made to hang rather than fail, which shows that even a
      // timed-out wait is tolerated there.
      if (k.name == name)
        return name == "service.status_characteristic" ? Step::AsyncHang : Step::Fail;
      return Step::Proceed;
    });
    Transmitter t;
    t.max_pdu = 185;
    // The same address is used in every round without a disconnect, so from the second round on
    // connect also replaces the previous record.
    rt.add_transmitter(1, t);
    ASSERT_EQ(lib.connect(1), BLE_OK) << call;
    const auto record = lib.connection_copy(1);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status_characteristic == nullptr, name == "service.status_characteristic");
    // The session is looked up through the device id, so losing either one leaves no link. A
    // failing session.maintain costs nothing.
    EXPECT_EQ(record->gatt_link == nullptr, name == "session.lookup" || name == "device.id");
    // With the session readable, the payload is 185 - 3 = 182 bytes; without a link or its PDU
    // size it falls back to 20.
    EXPECT_EQ(
        record->max_payload,
        name == "session.lookup" || name == "device.id" || name == "session.max_pdu" ? 20u : 182u);
    EXPECT_EQ(record->status_token.has_value(), name != "device.add_status_handler");
  }
}

TEST_F(Connection, MaxPayloadFollowsTheSessionPduSize) {
  // The expected values are the PDU size less 3, held between 20 and 244: 185 gives 182, 517 would
  // give 514 and is cut to 244, and 2 or 0 must end at 20 instead of wrapping below zero.
  const std::pair<std::uint16_t, std::size_t> cases[] = {{23, 20},   {185, 182}, {247, 244},
                                                         {517, 244}, {2, 20},    {0, 20}};
  std::uint64_t address = 10;
  for (auto [pdu, expected] : cases) {
    Transmitter t;
    t.max_pdu = pdu;
    connect(++address, t);
    EXPECT_EQ(lib.connection_copy(address)->max_payload, expected) << pdu;
  }
  Transmitter no_session;
  no_session.session = false;
  connect(++address, no_session);
  EXPECT_EQ(lib.connection_copy(address)->max_payload, 20u);
}

TEST_F(Connection, SecondConnectReplacesAndClosesTheFirst) {
  connect(5);
  connect(5);
  // rt keeps the device objects in the order they were made, so index 0 is the replaced one and
  // index 1 the live one.
  ASSERT_EQ(rt.devices(5).size(), 2u);
  EXPECT_TRUE(device(5, 0)->closed());
  // The status handler must be gone as well as the device closed, or the old object could go on
  // reporting for this address.
  EXPECT_EQ(device(5, 0)->handler_count(), 0u);
  EXPECT_FALSE(device(5, 1)->closed());
  EXPECT_TRUE(same_device(lib.connection_copy(5)->device, device(5, 1)));
  EXPECT_EQ(rt.open_sessions(), 1) << "the replaced session no longer keeps its link";

  // An event of the old device object leaves the newer connection alone.
  lib.status_changed(5, device(5, 0));
  EXPECT_EQ(lib.is_connected(5), 1);

  EXPECT_EQ(lib.disconnect(5), BLE_OK);
  EXPECT_TRUE(device(5, 1)->closed());
  EXPECT_EQ(rt.open_sessions(), 0);
  // Disconnect is idempotent: a second call, or one for an address that was never connected, still
  // answers BLE_OK.
  EXPECT_EQ(lib.disconnect(5), BLE_OK);
  EXPECT_EQ(lib.disconnect(6), BLE_OK);
}

TEST_F(Connection, DisconnectedDeviceIsDropped) {
  connect(5);
  // Changing the status raises no event by itself; the next line delivers it, and that event is
  // what drops the record.
  rt.set_connection(5, rt::ConnectionStatus::Disconnected);
  device(5)->raise_status_changed();
  EXPECT_FALSE(lib.connection_copy(5));
  EXPECT_TRUE(device(5)->closed());
  std::uint8_t buf[4];
  EXPECT_EQ(lib.read_status(5, buf, 4), BLE_NOT_CONNECTED);

  // Found by is_connected and by a status read as well.
  connect(6);
  connect(7);
  rt.set_connection(6, rt::ConnectionStatus::Disconnected);
  rt.set_connection(7, rt::ConnectionStatus::Disconnected);
  // No event is raised for 6 or 7. The query itself notices the lost link and removes the record,
  // as the copy on the next line shows.
  EXPECT_EQ(lib.is_connected(6), 0);
  EXPECT_FALSE(lib.connection_copy(6));
  EXPECT_EQ(lib.read_status(7, buf, 4), BLE_NOT_CONNECTED);
  EXPECT_FALSE(lib.connection_copy(7));

  // A failed status read is no news.
  connect(8);
  rt.set_script(
      [](const Call& c) { return c.name == "device.status" ? Step::Fail : Step::Proceed; });
  // An unreadable status counts as not connected in the answer, but it is no proof of a lost link,
  // so the record has to stay.
  EXPECT_EQ(lib.is_connected(8), 0);
  device(8)->raise_status_changed();
  EXPECT_TRUE(lib.connection_copy(8));
}

TEST_F(Connection, ReadStatus) {
  Transmitter t;
  t.status_value = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  connect(5, t);
  std::uint8_t buf[16] = {};
  EXPECT_EQ(lib.read_status(5, buf, 4), 4);
  // Five bytes are compared after a read with capacity 4: the fifth must still be 0, so nothing
  // was written past the capacity.
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 5), (std::vector<std::uint8_t>{1, 2, 3, 4, 0}));
  // The return value is the number of bytes copied, here the 10 the value holds and not the
  // capacity of 16.
  EXPECT_EQ(lib.read_status(5, buf, 16), 10);

  // Walks through the stages of one read in turn: starting it, waiting for it, its status, its
  // value, the reader and the copy out. Only the hang gives BLE_TIMEOUT.
  const std::pair<const char*, Step> failures[] = {
      {"status.read", Step::Fail},       {"status.read", Step::AsyncHang},
      {"status.read", Step::AsyncError}, {"read.status", Step::ProtocolError},
      {"read.value", Step::Fail},        {"reader", Step::Fail},
      {"reader.read", Step::Fail},
  };
  for (auto [call, step] : failures) {
    const std::string name = call;
    rt.set_script([name, s = step](const Call& c) { return c.name == name ? s : Step::Proceed; });
    EXPECT_EQ(lib.read_status(5, buf, 4), step == Step::AsyncHang ? BLE_TIMEOUT : BLE_FAILED)
        << call;
  }
  rt.set_script(
      [](const Call& c) { return c.name == "reader.length" ? Step::Fail : Step::Proceed; });
  // An unreadable length is treated as an empty value, so the read succeeds with 0 bytes instead
  // of failing.
  EXPECT_EQ(lib.read_status(5, buf, 4), 0);
  rt.set_script({});

  Transmitter empty;
  connect(6, empty);
  // A status characteristic without a value is a successful read of 0 bytes, unlike the missing
  // characteristic below.
  EXPECT_EQ(lib.read_status(6, buf, 4), 0);
  Transmitter no_status;
  no_status.status_characteristic = false;
  connect(7, no_status);
  EXPECT_EQ(lib.read_status(7, buf, 4), BLE_NO_CHARACTERISTIC);
  EXPECT_EQ(lib.read_status(8, buf, 4), BLE_NOT_CONNECTED);
  EXPECT_EQ(lib.read_status(0, buf, 4), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.read_status(5, nullptr, 4), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.read_status(5, buf, 0), BLE_BAD_ARGUMENT);
}

TEST(ConnectionInit, ArgumentTestsBeforeInit) {
  scripted::ScriptedRuntime rt;
  BleLibrary lib(rt);
  std::uint8_t buf[4];
  // Address 0 is used before and after init on purpose: the initialisation test comes first, so
  // the same call answers BLE_NOT_INITIALISED here and BLE_BAD_ARGUMENT later.
  EXPECT_EQ(lib.connect(0), BLE_NOT_INITIALISED);
  EXPECT_EQ(lib.read_status(5, buf, 4), BLE_NOT_INITIALISED);
  EXPECT_EQ(lib.is_connected(5), 0);
  EXPECT_EQ(lib.disconnect(5), BLE_OK);
  EXPECT_EQ(lib.stop_scan(), BLE_OK);
  EXPECT_EQ(lib.discovered_count(), 0);
  EXPECT_EQ(lib.init(), BLE_OK);
  EXPECT_EQ(lib.connect(0), BLE_BAD_ARGUMENT);
  EXPECT_EQ(lib.is_connected(0), 0);
}

// A fault while the state lock is held: the operation answers its failure
// code, the process lives, and the lock's broken mark gives every later
// operation on that state its broken-lock answer.
TEST(InternalFault, BreaksTheStateLockWithoutEndingTheProcess) {
  scripted::ScriptedRuntime rt;
  BleLibrary lib(rt);
  rt.add_transmitter(5, {});
  rt.add_transmitter(6, {});
  ASSERT_EQ(lib.init(), BLE_OK);
  ASSERT_EQ(lib.connect(5), BLE_OK);
  // start_scan calls watcher.start with the state lock held, so the exception unwinds through the
  // lock holder before it is turned into a return code.
  rt.set_script([](const Call& c) -> Step {
    if (c.name == "watcher.start") throw std::bad_alloc();
    return Step::Proceed;
  });
  EXPECT_EQ(lib.start_scan(), BLE_DISCOVERY_FAILED);
  EXPECT_TRUE(lib.state_lock_broken());
  EXPECT_FALSE(lib.write_lock_broken());
  // With the script cleared the runtime works again, so the answers below come from the broken
  // lock alone.
  rt.set_script({});

  std::uint64_t address;
  std::int16_t rssi;
  std::int32_t match;
  std::uint8_t buf[4];
  const std::vector<std::uint8_t> frame(512, 1);
  EXPECT_EQ(lib.start_scan(), BLE_DISCOVERY_FAILED);
  EXPECT_EQ(lib.stop_scan(), BLE_OK);
  EXPECT_EQ(lib.discovered_count(), 0);
  EXPECT_EQ(lib.get_discovered(0, &address, &rssi, &match), BLE_DISCOVERY_FAILED);
  EXPECT_EQ(lib.get_discovered_name(0, buf, 4), BLE_DISCOVERY_FAILED);
  EXPECT_EQ(lib.connect(6), BLE_CONNECT_FAILED);
  EXPECT_TRUE(rt.devices(6).at(0)->closed()) << "the connection that could not be stored is closed";
  EXPECT_EQ(lib.is_connected(5), 0);
  EXPECT_EQ(lib.read_status(5, buf, 4), BLE_FAILED);
  EXPECT_EQ(lib.write_dmx(5, frame.data(), 512, 0), BLE_FAILED);
  // The write lock is still whole, so write_dmx could take a slot and must have given it back
  // after its send failed.
  EXPECT_EQ(lib.write_slot_count(), 0u);
  EXPECT_EQ(lib.invalidate_last_frame(5), BLE_FAILED);
  EXPECT_EQ(lib.disconnect(5), BLE_OK);
}

}  // namespace
}  // namespace vnt_ble

namespace vnt_ble {
namespace {

// Each wait gives up after its own budget (on the runtime's clock), and a
// step that is optional still lets the operation succeed.
TEST_F(Connection, WaitBudgets) {
  struct Case {
    const char* call;
    std::chrono::milliseconds budget;
    std::int32_t code;
  };
  const Case cases[] = {
      {"device.lookup", std::chrono::milliseconds(5000), BLE_TIMEOUT},
      {"device.services", std::chrono::milliseconds(5000), BLE_TIMEOUT},
      {"service.dmx_characteristic", std::chrono::milliseconds(5000), BLE_TIMEOUT},
      {"service.status_characteristic", std::chrono::milliseconds(1000), BLE_OK},
      {"session.lookup", std::chrono::milliseconds(1000), BLE_OK},
      {"status.read", std::chrono::milliseconds(1500), BLE_TIMEOUT},
      {"write", std::chrono::milliseconds(1500), BLE_TIMEOUT},
  };
  rt.add_transmitter(5, {});
  for (const Case& c : cases) {
    const std::string name = c.call;
    const bool connecting = name != "status.read" && name != "write";
    // A status read or a write needs a live connection, which has to be made before the script
    // starts to hang calls.
    if (!connecting) {
      ASSERT_EQ(lib.connect(5), BLE_OK);
    }
    rt.set_script(
        [name](const Call& k) { return k.name == name ? Step::AsyncHang : Step::Proceed; });
    // Time is taken from the runtime's clock, the one the waits are measured on.
    const rt::Instant t0 = rt.now();
    std::uint8_t buf[512] = {};
    std::int32_t rc = 0;
    if (connecting) {
      rc = lib.connect(5);
    } else if (name == "status.read") {
      rc = lib.read_status(5, buf, 4);
    } else {
      rc = lib.write_dmx(5, buf, 512, 1);
    }
    const auto waited = rt.now() - t0;
    EXPECT_EQ(rc, c.code) << c.call;
    EXPECT_GE(waited, c.budget) << c.call;
    // The 2 ms of slack also shows that just one budget was spent: a hanging session.lookup costs
    // about 1000 ms in all, not that plus another wait.
    EXPECT_LE(waited, c.budget + std::chrono::milliseconds(2)) << c.call;
    // Cleared so that the plain connect at the top of a later round can succeed.
    rt.set_script({});
  }
}

}  // namespace
}  // namespace vnt_ble
