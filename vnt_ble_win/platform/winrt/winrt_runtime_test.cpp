#include "winrt_runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "library.hpp"
#include "precise_sleep.hpp"

namespace vnt_ble::winrt {
namespace {

TEST(EventHandlerObject, AnswersOnlyItsInterfacesAndFreesItselfAtZero) {
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> alive = witness;
  int calls = 0;
  IInspectableAbi* seen_sender = nullptr;
  EventHandlerObject* object = EventHandlerObject::create(
      iid_status_handler,
      [witness, &calls, &seen_sender](IInspectableAbi* sender, IInspectableAbi*) {
        ++calls;
        seen_sender = sender;
      });
  witness.reset();

  struct Case {
    const Iid* iid;
    HResult answer;
  };
  const Case cases[] = {
      {&iid_unknown, s_ok},
      {&iid_agile_object, s_ok},
      {&iid_status_handler, s_ok},
      {&iid_received_handler, e_nointerface},  // the other handler interface
      {&iid_inspectable, e_nointerface},
      {&iid_async_info, e_nointerface},
  };
  for (const Case& c : cases) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(*c.iid, &out), c.answer);
    if (c.answer == s_ok) {
      EXPECT_EQ(out, static_cast<IEventHandlerAbi*>(object));
      EXPECT_EQ(object->Release(), 1u);  // the reference QueryInterface added
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(object->QueryInterface(iid_unknown, nullptr), e_pointer);

  auto* sender = reinterpret_cast<IInspectableAbi*>(object);
  EXPECT_EQ(object->Invoke(sender, nullptr), s_ok);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen_sender, sender);

  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_FALSE(alive.expired());
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(alive.expired());  // freed, and its work with it
}

// A handler whose work faults (as an allocation failure while the event is
// wrapped would) answers the runtime as handled, and the next event still
// runs: nothing ends the process.
TEST(EventHandlerObject, AFaultInTheWorkIsDroppedAndReportedHandled) {
  int calls = 0;
  EventHandlerObject* object = EventHandlerObject::create(
      iid_status_handler, [&calls](IInspectableAbi*, IInspectableAbi*) {
        if (++calls == 1) throw std::bad_alloc();
      });
  EXPECT_EQ(object->Invoke(nullptr, nullptr), s_ok);
  EXPECT_EQ(object->Invoke(nullptr, nullptr), s_ok);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(object->Release(), 0u);
}

// The pause between packets on the real clock: never shorter than asked,
// and close to it, not rounded up to a coarse system timer tick.
TEST(PreciseSleep, PausesAreAtLeastTheirLengthAndCloseToIt) {
  constexpr auto pause = std::chrono::microseconds(3500);
  std::vector<std::chrono::nanoseconds> took;
  for (int i = 0; i < 28; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    precise_sleep(pause);
    took.push_back(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(took.back(), pause);
  }
  // A wait that runs to the next system tick (about 15.6 ms) is never close;
  // the shortest of many pauses shows the timer's own precision, whatever
  // else a busy machine is doing.
  std::sort(took.begin(), took.end());
  EXPECT_LT(took.front(), pause + std::chrono::milliseconds(4));
}

// A small fake of the runtime's binary interface: strings, one activation
// factory (the device statics) and the objects its device lookup yields.
#define VNT_UNUSED_SLOT(name) \
  HResult VNT_COM_CALL name() override { return not_implemented; }
#define VNT_INSPECTABLE_SLOTS                 \
  VNT_UNUSED_SLOT(unused_GetIids)             \
  VNT_UNUSED_SLOT(unused_GetRuntimeClassName) \
  VNT_UNUSED_SLOT(unused_GetTrustLevel)

constexpr HResult not_implemented = static_cast<HResult>(0x80004001u);
constexpr HResult class_not_registered = static_cast<HResult>(0x80040154u);

// Reference counting and QueryInterface over a fixed list of identifiers.
template <class Abi>
class Fake : public Abi {
 public:
  explicit Fake(std::vector<Iid> iids) : iids_(std::move(iids)) {}
  virtual ~Fake() = default;
  HResult VNT_COM_CALL QueryInterface(const Iid& iid, void** out) override {
    for (const Iid& known : iids_) {
      if (known == iid) {
        AddRef();
        *out = static_cast<Abi*>(this);
        return s_ok;
      }
    }
    *out = nullptr;
    return e_nointerface;
  }
  std::uint32_t VNT_COM_CALL AddRef() override { return ++refs_; }
  std::uint32_t VNT_COM_CALL Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::vector<Iid> iids_;
  std::atomic<std::uint32_t> refs_{1};
};

std::atomic<int> live_devices{0};

class FakeDevice final : public Fake<ILeDeviceAbi> {
 public:
  FakeDevice() : Fake({iid_unknown, iid_inspectable, iid_le_device}) { ++live_devices; }
  ~FakeDevice() override { --live_devices; }
  VNT_INSPECTABLE_SLOTS
  VNT_UNUSED_SLOT(unused_get_DeviceId)
  VNT_UNUSED_SLOT(unused_get_Name)
  VNT_UNUSED_SLOT(unused_get_GattServices)
  HResult VNT_COM_CALL get_ConnectionStatus(std::int32_t* out) override {
    *out = 1;
    return s_ok;
  }
  VNT_UNUSED_SLOT(unused_get_BluetoothAddress)
  VNT_UNUSED_SLOT(unused_GetGattService)
  VNT_UNUSED_SLOT(unused_add_NameChanged)
  VNT_UNUSED_SLOT(unused_remove_NameChanged)
  VNT_UNUSED_SLOT(unused_add_GattServicesChanged)
  VNT_UNUSED_SLOT(unused_remove_GattServicesChanged)
  HResult VNT_COM_CALL add_ConnectionStatusChanged(IEventHandlerAbi*, std::int64_t*) override {
    return not_implemented;
  }
  HResult VNT_COM_CALL remove_ConnectionStatusChanged(std::int64_t) override {
    return not_implemented;
  }
};

// Completes after two polls with a new device, or with none.
class FakeLookup final : public Fake<IAsyncOperationAbi>, public IAsyncInfoAbi {
 public:
  explicit FakeLookup(bool finds) : Fake({iid_unknown, iid_inspectable}), finds_(finds) {}
  HResult VNT_COM_CALL QueryInterface(const Iid& iid, void** out) override {
    if (iid == iid_async_info) {
      Fake::AddRef();
      *out = static_cast<IAsyncInfoAbi*>(this);
      return s_ok;
    }
    return Fake::QueryInterface(iid, out);
  }
  std::uint32_t VNT_COM_CALL AddRef() override { return Fake::AddRef(); }
  std::uint32_t VNT_COM_CALL Release() override { return Fake::Release(); }
  VNT_INSPECTABLE_SLOTS
  VNT_UNUSED_SLOT(unused_put_Completed)
  VNT_UNUSED_SLOT(unused_get_Completed)
  HResult VNT_COM_CALL GetResults(void* out) override {
    *static_cast<IInspectableAbi**>(out) = finds_ ? new FakeDevice() : nullptr;
    return s_ok;
  }
  VNT_UNUSED_SLOT(unused_get_Id)
  HResult VNT_COM_CALL get_Status(std::int32_t* out) override {
    *out = ++polls_ < 3 ? 0 : 1;
    return s_ok;
  }
  VNT_UNUSED_SLOT(unused_get_ErrorCode)
  VNT_UNUSED_SLOT(Cancel)
  VNT_UNUSED_SLOT(unused_Close)

 private:
  bool finds_;
  int polls_ = 0;
};

bool lookup_finds = false;
std::atomic<int> lookups_started{0};

class FakeDeviceStatics final : public Fake<ILeDeviceStaticsAbi> {
 public:
  FakeDeviceStatics() : Fake({iid_unknown, iid_inspectable, iid_le_device_statics}) {}
  VNT_INSPECTABLE_SLOTS
  VNT_UNUSED_SLOT(unused_FromIdAsync)
  HResult VNT_COM_CALL FromBluetoothAddressAsync(std::uint64_t, IAsyncOperationAbi** out) override {
    ++lookups_started;
    *out = new FakeLookup(lookup_finds);
    return s_ok;
  }
};

int mta_entries = 0;
std::vector<std::u16string> activated;

HResult VNT_COM_CALL fake_factory(HString class_id, const Iid& iid, void** out) {
  *out = nullptr;
  if (mta_entries == 0) return co_e_notinitialized;
  const std::u16string name = *reinterpret_cast<std::u16string*>(class_id);
  activated.push_back(name);
  if (name != u"Windows.Devices.Bluetooth.BluetoothLEDevice") return class_not_registered;
  auto* statics = new FakeDeviceStatics();
  const HResult hr = statics->QueryInterface(iid, out);
  statics->Release();
  return hr;
}
HResult VNT_COM_CALL fake_create_string(const char16_t* text, std::uint32_t length, HString* out) {
  *out = reinterpret_cast<HString>(new std::u16string(text, length));
  return s_ok;
}
HResult VNT_COM_CALL fake_delete_string(HString text) {
  delete reinterpret_cast<std::u16string*>(text);
  return s_ok;
}
const char16_t* VNT_COM_CALL fake_string_buffer(HString text, std::uint32_t* length) {
  auto* s = reinterpret_cast<std::u16string*>(text);
  *length = static_cast<std::uint32_t>(s->size());
  return s->data();
}
HResult VNT_COM_CALL fake_increment_mta(void** cookie) {
  ++mta_entries;
  *cookie = nullptr;
  return s_ok;
}

TEST(WinRtRuntime, DeviceLookupThroughTheBinaryInterface) {
  RuntimeFunctions fn;
  fn.get_activation_factory = &fake_factory;
  fn.create_string = &fake_create_string;
  fn.delete_string = &fake_delete_string;
  fn.string_buffer = &fake_string_buffer;
  fn.increment_mta_usage = &fake_increment_mta;
  WinRtRuntime runtime(fn);
  BleLibrary lib(runtime);
  ASSERT_EQ(lib.init(), BLE_OK);

  // The first activation finds no apartment: the layer enters the
  // multithreaded one once and tries again. No device answers: -7.
  lookup_finds = false;
  EXPECT_EQ(lib.connect(5), BLE_FAILED);
  EXPECT_EQ(mta_entries, 1);
  EXPECT_EQ(lookups_started.load(), 1);

  // A device without the service interface: -4, and the device object is
  // released to zero (nothing kept, nothing leaked).
  lookup_finds = true;
  EXPECT_EQ(lib.connect(5), BLE_NO_SERVICE);
  EXPECT_EQ(lookups_started.load(), 2);
  EXPECT_EQ(live_devices.load(), 0);
  EXPECT_EQ(lib.is_connected(5), 0);

  // The factory was cached: one activation for both lookups. A class the
  // runtime lacks answers as a failed start.
  EXPECT_EQ(activated, std::vector<std::u16string>{u"Windows.Devices.Bluetooth.BluetoothLEDevice"});
  EXPECT_EQ(lib.start_scan(), BLE_DISCOVERY_FAILED);
  EXPECT_EQ(mta_entries, 1);
}

TEST(WinRtRuntime, WithoutTheRuntimeEveryEntryPointFails) {
  const RuntimeFunctions none;
  WinRtRuntime runtime(none);
  EXPECT_EQ(runtime.create_watcher(), nullptr);
  EXPECT_EQ(runtime.device_from_address_async(5), nullptr);
  EXPECT_EQ(runtime.session_from_device_id_async(nullptr), nullptr);
  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(runtime.buffer_from_bytes(bytes), nullptr);
  EXPECT_EQ(runtime.reader_from_buffer(nullptr), nullptr);

  BleLibrary lib(runtime);
  EXPECT_EQ(lib.start_scan(), BLE_DISCOVERY_FAILED);
  EXPECT_EQ(lib.stop_scan(), BLE_OK);
  EXPECT_EQ(lib.connect(5), BLE_CONNECT_FAILED);
  EXPECT_EQ(lib.is_connected(5), 0);
  std::uint8_t buf[4] = {};
  EXPECT_EQ(lib.read_status(5, buf, 4), BLE_NOT_CONNECTED);
  EXPECT_EQ(lib.write_dmx(5, buf, 4, 0), BLE_NOT_CONNECTED);
}

}  // namespace
}  // namespace vnt_ble::winrt
