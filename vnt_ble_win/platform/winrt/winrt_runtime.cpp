/*
 * Carries out the rt interfaces by calling the runtime's vtables through wrapper classes that hold
 * counted references. WinRtRuntime is the way in: it gets class factories, kept in a cache guarded
 * by mutex_, and makes watchers, buffers, readers and the operations that lead to devices and
 * sessions. Operations go through start_async; the caller reads status until completion and then
 * asks for results, where a fetch function wraps the raw object. From a device the path runs on to
 * services, characteristics and reads or writes. HResults end here: callers see false, null or an
 * empty optional.
 */
#include "winrt_runtime.hpp"

#include <utility>

#include "precise_sleep.hpp"

namespace vnt_ble::winrt {
namespace {

constexpr char16_t watcher_class[] =
    u"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher";
constexpr char16_t device_class[] = u"Windows.Devices.Bluetooth.BluetoothLEDevice";
constexpr char16_t session_class[] =
    u"Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession";
constexpr char16_t writer_class[] = u"Windows.Storage.Streams.DataWriter";
constexpr char16_t reader_class[] = u"Windows.Storage.Streams.DataReader";

// An HSTRING made here, deleted at scope end.
class OwnedHString {
 public:
  // Member initialisers set value_ and ok_ before this body runs, so only failure changes them. A
  // length above 32 bits is refused instead of cut: 2^32 + 1 would otherwise become 1.
  OwnedHString(const RuntimeFunctions& fn, const char16_t* text, std::size_t length) : fn_(fn) {
    if (fn_.create_string == nullptr || length > UINT32_MAX ||
        failed(fn_.create_string(text, static_cast<std::uint32_t>(length), &value_))) {
      value_ = nullptr;
      ok_ = false;
    }
  }
  OwnedHString(const OwnedHString&) = delete;
  OwnedHString& operator=(const OwnedHString&) = delete;
  ~OwnedHString() {
    // A null handle stands for the empty string and has nothing to delete.
    if (value_ != nullptr && fn_.delete_string != nullptr) (void)fn_.delete_string(value_);
  }
  // Needed beside get(), because a null handle alone does not mean failure: creating an empty
  // string succeeds with null.
  bool ok() const noexcept { return ok_; }
  HString get() const noexcept { return value_; }

 private:
  // Held by reference in this and other classes here, so the table has to outlive each of them.
  const RuntimeFunctions& fn_;
  HString value_ = nullptr;
  bool ok_ = true;
};

// A string the runtime returned: read, then deleted.
bool take_hstring(const RuntimeFunctions& fn, HString text, std::u16string& out) {
  // The copy is made before the deletion because the characters live in the string. A null handle
  // gives an empty `out` and still counts as success.
  out = read_hstring(fn, text);
  if (text != nullptr && fn.delete_string != nullptr) (void)fn.delete_string(text);
  return true;
}

// Closes the underlying object now, whoever else holds references; dropping a reference would
// close it only once the last is gone. False when the object has no closable interface or refuses.
template <class T>
bool close_object(const ComRef<T>& object) {
  ComRef<IClosableAbi> closable = object.template as<IClosableAbi>(iid_closable);
  return closable && !failed(closable->Close());
}

// A plain function pointer chosen where an operation starts. It lets the single WinRtAsync
// template serve results that are numbers and results that need wrapping.
template <class T>
using Fetch = bool (*)(const RuntimeFunctions& fn, IAsyncOperationAbi& op, T& out);

// Presents one runtime operation as an rt::AsyncOperation. It does not wait: each status call asks
// the runtime afresh, and results may be asked for only after completion.
template <class T>
class WinRtAsync final : public rt::AsyncOperation<T> {
 public:
  WinRtAsync(const RuntimeFunctions& fn, ComRef<IAsyncOperationAbi> op, Fetch<T> fetch)
      : fn_(fn), op_(std::move(op)), fetch_(fetch) {}

  bool status(rt::AsyncStatus& out) override {
    // Queried on first use and then kept, so repeated polling costs one query. If the query fails,
    // status returns false and the next call tries again.
    if (!info_) info_ = op_.template as<IAsyncInfoAbi>(iid_async_info);
    std::int32_t value = 0;
    if (!info_ || failed(info_->get_Status(&value))) return false;
    // The number is taken over as it is, so the enumerators of rt::AsyncStatus have to keep the
    // runtime's values.
    out = static_cast<rt::AsyncStatus>(value);
    return true;
  }
  void cancel() override {
    if (info_) (void)info_->Cancel();
  }
  // The conversion to T lies wholly in the fetch function; a false return means that the runtime
  // gave no result.
  bool results(T& out) override { return fetch_(fn_, *op_.get(), out); }

 private:
  const RuntimeFunctions& fn_;
  ComRef<IAsyncOperationAbi> op_;
  ComRef<IAsyncInfoAbi> info_;
  Fetch<T> fetch_;
};

// Starts an operation through `call`, which writes it to its argument.
template <class T, class Call>
rt::Async<T> start_async(const RuntimeFunctions& fn, Fetch<T> fetch, Call&& call) {
  // `call` runs before this function returns, so the lambdas passed in may capture locals by
  // reference. The operation itself goes on afterwards and must not depend on them.
  ComRef<IAsyncOperationAbi> op;
  // Null means the operation never started, whether by a failing code or a missing object; callers
  // have to test for it before polling.
  if (failed(call(op.put())) || !op) return nullptr;
  return std::make_shared<WinRtAsync<T>>(fn, std::move(op), fetch);
}

// The result of an operation whose result is an object: the wrapper of
// interface `Abi` (identified by `iid`), or null.
template <class Wrapper, class Abi, const Iid& iid>
bool fetch_object(const RuntimeFunctions& fn, IAsyncOperationAbi& op,
                  std::shared_ptr<typename Wrapper::Base>& out) {
  // The result is taken as IInspectable and then queried for `Abi`. As the identifier is a
  // template argument, each instance is an ordinary function that fits Fetch.
  ComRef<IInspectableAbi> raw;
  if (failed(op.GetResults(raw.put_void()))) return false;
  ComRef<Abi> typed = raw.as<Abi>(iid);
  // A missing object or interface still returns true, with `out` null: the operation succeeded but
  // gave nothing usable. Callers have to test both the return value and the pointer.
  out = typed ? std::make_shared<Wrapper>(fn, std::move(typed)) : nullptr;
  return true;
}

// For operations whose result is a number, not an object, such as a write; there is nothing to
// wrap or release.
bool fetch_status(const RuntimeFunctions&, IAsyncOperationAbi& op, rt::CommunicationStatus& out) {
  std::int32_t value = 0;
  if (failed(op.GetResults(&value))) return false;
  out = static_cast<rt::CommunicationStatus>(value);
  return true;
}

// Opaque to callers, who can only hand it back. write_value_with_option_async and
// reader_from_buffer recover the runtime object from it through get().
class WinRtBuffer final : public rt::Buffer {
 public:
  explicit WinRtBuffer(ComRef<IInspectableAbi> buffer) : buffer_(std::move(buffer)) {}
  // Lends the pointer without adding a reference; it is good only while this wrapper lives.
  IInspectableAbi* get() const noexcept { return buffer_.get(); }

 private:
  ComRef<IInspectableAbi> buffer_;
};

// Carries the identifier from WinRtDevice::device_id to session_from_device_id_async, with its
// reference kept until the wrapper goes.
class WinRtDeviceId final : public rt::DeviceId {
 public:
  explicit WinRtDeviceId(ComRef<IInspectableAbi> id) : id_(std::move(id)) {}
  IInspectableAbi* get() const noexcept { return id_.get(); }

 private:
  ComRef<IInspectableAbi> id_;
};

// Reads consume: each successful read_bytes moves on through the buffer, so bytes cannot be read
// twice with one reader.
class WinRtReader final : public rt::DataReader {
 public:
  explicit WinRtReader(ComRef<IDataReaderAbi> reader) : reader_(std::move(reader)) {}
  bool unconsumed_length(std::uint32_t& out) override {
    return !failed(reader_->get_UnconsumedBufferLength(&out));
  }
  bool read_bytes(std::span<std::uint8_t> out) override {
    // Checked before the cast, which would otherwise ask for fewer bytes than the span holds and
    // leave its end unfilled.
    if (out.size() > UINT32_MAX) return false;
    return !failed(reader_->ReadBytes(static_cast<std::uint32_t>(out.size()), out.data()));
  }

 private:
  ComRef<IDataReaderAbi> reader_;
};

class WinRtReadResult final : public rt::ReadResult {
 public:
  using Base = rt::ReadResult;
  // The table goes unused, but fetch_object builds each wrapper with the same two arguments, so
  // the parameter has to stay.
  WinRtReadResult(const RuntimeFunctions&, ComRef<IGattReadResultAbi> result)
      : result_(std::move(result)) {}
  // False means the status could not be read at all; a read the device refused returns true with
  // the refusal in `out`.
  bool status(rt::CommunicationStatus& out) override {
    std::int32_t value = 0;
    if (failed(result_->get_Status(&value))) return false;
    out = static_cast<rt::CommunicationStatus>(value);
    return true;
  }
  std::shared_ptr<rt::Buffer> value() override {
    ComRef<IInspectableAbi> buffer;
    // A successful call can still bring no buffer, so the pointer is tested as well as the code.
    if (failed(result_->get_Value(buffer.put())) || !buffer) return nullptr;
    return std::make_shared<WinRtBuffer>(std::move(buffer));
  }

 private:
  ComRef<IGattReadResultAbi> result_;
};

// Starts reads and writes; the operations they return hold their own references and do not need
// this wrapper to stay alive.
class WinRtCharacteristic final : public rt::Characteristic {
 public:
  WinRtCharacteristic(const RuntimeFunctions& fn, ComRef<IGattCharacteristicAbi> c)
      : fn_(fn), c_(std::move(c)) {}

  rt::Async<rt::CommunicationStatus> write_value_with_option_async(
      const std::shared_ptr<rt::Buffer>& value, rt::WriteOption option) override {
    // Only buffers made by this layer carry a runtime object. A null pointer or another
    // implementation's buffer gives null here, and no write is started.
    auto* buffer = dynamic_cast<WinRtBuffer*>(value.get());
    if (buffer == nullptr) return nullptr;
    return start_async<rt::CommunicationStatus>(fn_, &fetch_status, [&](IAsyncOperationAbi** op) {
      return c_->WriteValueWithOptionAsync(buffer->get(), static_cast<std::int32_t>(option), op);
    });
  }
  // The operation yields a WinRtReadResult; success of the operation does not mean success of the
  // read, which its status() tells.
  rt::Async<std::shared_ptr<rt::ReadResult>> read_value_async(rt::CacheMode mode) override {
    return start_async<std::shared_ptr<rt::ReadResult>>(
        fn_, &fetch_object<WinRtReadResult, IGattReadResultAbi, iid_gatt_read_result>,
        [&](IAsyncOperationAbi** op) {
          return c_->ReadValueWithCacheModeAsync(static_cast<std::int32_t>(mode), op);
        });
  }

 private:
  const RuntimeFunctions& fn_;
  ComRef<IGattCharacteristicAbi> c_;
};

// Element 0 of a result's list, as interface `Abi`.
template <class Abi>
ComRef<Abi> first_of(IGattServicesResultAbi& result, const Iid& iid) {
  // Also used for characteristics, whose result type is an alias of this one. Further elements are
  // ignored: with three entries, only the one at index 0 is returned.
  ComRef<IVectorViewAbi> list;
  if (failed(result.get_Services(list.put())) || !list) return {};
  ComRef<IInspectableAbi> element;
  // There is no size check: on an empty list GetAt(0) fails, and the caller gets an empty
  // reference.
  if (failed(list->GetAt(0, element.put())) || !element) return {};
  return element.as<Abi>(iid);
}

class WinRtCharacteristicsResult final : public rt::CharacteristicsResult {
 public:
  using Base = rt::CharacteristicsResult;
  // Matches the constructor shape fetch_object needs; unlike in the read result, the table is
  // kept, to be passed on to the characteristic.
  WinRtCharacteristicsResult(const RuntimeFunctions& fn, ComRef<IGattCharacteristicsResultAbi> r)
      : fn_(fn), r_(std::move(r)) {}
  bool status(rt::CommunicationStatus& out) override {
    std::int32_t value = 0;
    if (failed(r_->get_Status(&value))) return false;
    out = static_cast<rt::CommunicationStatus>(value);
    return true;
  }
  // Asks the list anew on each call and returns a new wrapper, so two calls give different
  // pointers for the same characteristic.
  std::shared_ptr<rt::Characteristic> first() override {
    ComRef<IGattCharacteristicAbi> c =
        first_of<IGattCharacteristicAbi>(*r_.get(), iid_gatt_characteristic);
    // Covers a failed call, an empty list and an element without the interface; status() is the
    // way to learn more about why.
    if (!c) return nullptr;
    return std::make_shared<WinRtCharacteristic>(fn_, std::move(c));
  }

 private:
  const RuntimeFunctions& fn_;
  ComRef<IGattCharacteristicsResultAbi> r_;
};

class WinRtService final : public rt::Service {
 public:
  WinRtService(const RuntimeFunctions& fn, ComRef<IGattService3Abi> s)
      : fn_(fn), s_(std::move(s)) {}
  rt::Async<std::shared_ptr<rt::CharacteristicsResult>> characteristics_for_uuid_async(
      const rt::Guid& uuid, rt::CacheMode mode) override {
    // The lambda refers to `uuid` and `mode` only while start_async runs, so the caller's
    // identifier need not outlive this call.
    return start_async<std::shared_ptr<rt::CharacteristicsResult>>(
        fn_,
        &fetch_object<WinRtCharacteristicsResult, IGattCharacteristicsResultAbi,
                      iid_gatt_characteristics_result>,
        [&](IAsyncOperationAbi** op) {
          return s_->GetCharacteristicsForUuidWithCacheModeAsync(
              uuid, static_cast<std::int32_t>(mode), op);
        });
  }
  // Closes the service for each holder of the same object, so its characteristics should no longer
  // be needed.
  bool close() override { return close_object(s_); }

 private:
  const RuntimeFunctions& fn_;
  ComRef<IGattService3Abi> s_;
};

class WinRtServicesResult final : public rt::ServicesResult {
 public:
  using Base = rt::ServicesResult;
  WinRtServicesResult(const RuntimeFunctions& fn, ComRef<IGattServicesResultAbi> r)
      : fn_(fn), r_(std::move(r)) {}
  bool status(rt::CommunicationStatus& out) override {
    std::int32_t value = 0;
    if (failed(r_->get_Status(&value))) return false;
    out = static_cast<rt::CommunicationStatus>(value);
    return true;
  }
  // The service wrapper owns its own reference and may outlive this result.
  std::shared_ptr<rt::Service> first() override {
    ComRef<IGattService3Abi> s = first_of<IGattService3Abi>(*r_.get(), iid_gatt_service3);
    if (!s) return nullptr;
    return std::make_shared<WinRtService>(fn_, std::move(s));
  }

 private:
  const RuntimeFunctions& fn_;
  ComRef<IGattServicesResultAbi> r_;
};

// Made by fetch_object from a device identifier. Setting and reading go straight to the session,
// without an operation to wait for.
class WinRtSession final : public rt::Session {
 public:
  using Base = rt::Session;
  WinRtSession(const RuntimeFunctions&, ComRef<IGattSessionAbi> s) : s_(std::move(s)) {}
  bool set_maintain_connection(bool on) override {
    // The runtime's boolean is a byte, so the value is spelled out as 1 or 0.
    return !failed(s_->put_MaintainConnection(on ? 1 : 0));
  }
  // `out` can be trusted only on true; on failure its content is whatever the runtime left there.
  bool max_pdu_size(std::uint16_t& out) override { return !failed(s_->get_MaxPduSize(&out)); }
  bool close() override { return close_object(s_); }

 private:
  ComRef<IGattSessionAbi> s_;
};

// Wrappers come both from a lookup by address and from status events, so several can stand for one
// device; compare them by identity(), not by their own addresses.
class WinRtDevice final : public rt::Device {
 public:
  using Base = rt::Device;
  WinRtDevice(const RuntimeFunctions& fn, ComRef<ILeDeviceAbi> d) : fn_(fn), d_(std::move(d)) {
    // The object's IUnknown pointer names it; it stays valid while d_ holds
    // the object.
    ComRef<IUnknownAbi> unknown = d_.as<IUnknownAbi>(iid_unknown);
    identity_ = unknown.get();
  }

  // For comparison only: no reference goes with it, and the address may be reused after the object
  // is gone.
  const void* identity() const noexcept override { return identity_; }
  rt::Async<std::shared_ptr<rt::ServicesResult>> gatt_services_for_uuid_async(
      const rt::Guid& uuid, rt::CacheMode mode) override {
    // The method lives on a newer interface, queried at each call; without it the request is not
    // started and null is returned.
    ComRef<ILeDevice3Abi> d3 = d_.as<ILeDevice3Abi>(iid_le_device3);
    if (!d3) return nullptr;
    return start_async<std::shared_ptr<rt::ServicesResult>>(
        fn_, &fetch_object<WinRtServicesResult, IGattServicesResultAbi, iid_gatt_services_result>,
        [&](IAsyncOperationAbi** op) {
          return d3->GetGattServicesForUuidWithCacheModeAsync(uuid, static_cast<std::int32_t>(mode),
                                                              op);
        });
  }
  std::shared_ptr<rt::DeviceId> device_id() override {
    ComRef<ILeDevice4Abi> d4 = d_.as<ILeDevice4Abi>(iid_le_device4);
    ComRef<IInspectableAbi> id;
    // `d4` has to be tested first, since the call goes through it; after that a failing code and a
    // missing identifier are treated alike.
    if (!d4 || failed(d4->get_BluetoothDeviceId(id.put())) || !id) return nullptr;
    return std::make_shared<WinRtDeviceId>(std::move(id));
  }
  std::optional<rt::EventToken> add_connection_status_changed(
      const std::shared_ptr<rt::ConnectionStatusHandler>& handler) override {
    // The callback may run after this wrapper is gone, so it captures the table's reference and a
    // shared copy of the handler, never `this`.
    const RuntimeFunctions& fn = fn_;
    ComRef<IEventHandlerAbi> object = ComRef<IEventHandlerAbi>::adopt(EventHandlerObject::create(
        iid_status_handler, [handler, &fn](IInspectableAbi* sender, IInspectableAbi*) {
          ComRef<ILeDeviceAbi> device;
          // `sender` is borrowed, so the query both checks its type and gives the new wrapper a
          // reference of its own, which the handler may keep.
          if (sender != nullptr &&
              !failed(sender->QueryInterface(iid_le_device, device.put_void())) && device) {
            handler->invoke(std::make_shared<WinRtDevice>(fn, std::move(device)));
          } else {
            // The handler is told of the change even when the device cannot be named, and
            // therefore has to accept null.
            handler->invoke(nullptr);
          }
        }));
    std::int64_t token = 0;
    // After this call the runtime holds its own reference to the handler object, and the local one
    // is released on return. On failure nothing else holds it, so it goes away here.
    if (failed(d_->add_ConnectionStatusChanged(object.get(), &token))) return std::nullopt;
    return token;
  }
  // Takes the token from add_connection_status_changed on this device.
  bool remove_connection_status_changed(rt::EventToken token) override {
    return !failed(d_->remove_ConnectionStatusChanged(token));
  }
  bool connection_status(rt::ConnectionStatus& out) override {
    std::int32_t value = 0;
    if (failed(d_->get_ConnectionStatus(&value))) return false;
    out = static_cast<rt::ConnectionStatus>(value);
    return true;
  }
  bool close() override { return close_object(d_); }

 private:
  const RuntimeFunctions& fn_;
  ComRef<ILeDeviceAbi> d_;
  const void* identity_ = nullptr;
};

// Fetches one entry per call; `index` has to be below size(), and past the end get_at returns
// false.
class WinRtGuidList final : public rt::GuidList {
 public:
  explicit WinRtGuidList(ComRef<IGuidVectorAbi> list) : list_(std::move(list)) {}
  bool size(std::uint32_t& out) override { return !failed(list_->get_Size(&out)); }
  bool get_at(std::uint32_t index, rt::Guid& out) override {
    return !failed(list_->GetAt(index, &out));
  }

 private:
  ComRef<IGuidVectorAbi> list_;
};

class WinRtAdvertisement final : public rt::Advertisement {
 public:
  WinRtAdvertisement(const RuntimeFunctions& fn, ComRef<IAdvertisementAbi> a)
      : fn_(fn), a_(std::move(a)) {}
  std::shared_ptr<rt::GuidList> service_uuids() override {
    ComRef<IGuidVectorAbi> list;
    if (failed(a_->get_ServiceUuids(list.put())) || !list) return nullptr;
    return std::make_shared<WinRtGuidList>(std::move(list));
  }
  bool local_name(std::u16string& out) override {
    HString text = nullptr;
    // On failure `text` is not touched again, so `out` keeps its earlier content; on success
    // take_hstring deletes the string.
    if (failed(a_->get_LocalName(&text))) return false;
    return take_hstring(fn_, text, out);
  }

 private:
  const RuntimeFunctions& fn_;
  ComRef<IAdvertisementAbi> a_;
};

// Wraps the arguments of one event. It is built on the stack in add_received, and the
// advertisement it returns has a reference of its own.
class WinRtAdvertisementArgs final : public rt::AdvertisementReceivedArgs {
 public:
  WinRtAdvertisementArgs(const RuntimeFunctions& fn, ComRef<IAdvertisementReceivedArgsAbi> args)
      : fn_(fn), args_(std::move(args)) {}
  bool bluetooth_address(std::uint64_t& out) override {
    return !failed(args_->get_BluetoothAddress(&out));
  }
  bool raw_signal_strength(std::int16_t& out) override {
    return !failed(args_->get_RawSignalStrengthInDBm(&out));
  }
  // Two steps can fail, the getter and the query for the typed interface; either gives null, and a
  // handler has to expect that.
  std::shared_ptr<rt::Advertisement> advertisement() override {
    ComRef<IInspectableAbi> raw;
    if (failed(args_->get_Advertisement(raw.put())) || !raw) return nullptr;
    ComRef<IAdvertisementAbi> a = raw.as<IAdvertisementAbi>(iid_advertisement);
    if (!a) return nullptr;
    return std::make_shared<WinRtAdvertisement>(fn_, std::move(a));
  }

 private:
  const RuntimeFunctions& fn_;
  ComRef<IAdvertisementReceivedArgsAbi> args_;
};

// Holds one scanner instance. Handlers are meant to be added before start(), so that no early
// advertisement is missed.
class WinRtWatcher final : public rt::AdvertisementWatcher {
 public:
  WinRtWatcher(const RuntimeFunctions& fn, ComRef<IAdvertisementWatcherAbi> w)
      : fn_(fn), w_(std::move(w)) {}
  bool set_scanning_mode(rt::ScanningMode mode) override {
    return !failed(w_->put_ScanningMode(static_cast<std::int32_t>(mode)));
  }
  std::optional<rt::EventToken> add_received(
      const std::shared_ptr<rt::AdvertisementReceivedHandler>& handler) override {
    // As with the device event, the table and handler are captured apart from `this`, because the
    // runtime decides when the callback runs.
    const RuntimeFunctions& fn = fn_;
    ComRef<IEventHandlerAbi> object = ComRef<IEventHandlerAbi>::adopt(EventHandlerObject::create(
        iid_received_handler, [handler, &fn](IInspectableAbi*, IInspectableAbi* args) {
          ComRef<IAdvertisementReceivedArgsAbi> typed;
          if (args == nullptr ||
              failed(args->QueryInterface(iid_adv_received_args, typed.put_void())) || !typed) {
            // Missing or foreign arguments are passed on as null, not dropped, so the handler must
            // test its pointer.
            handler->invoke(nullptr);
            return;
          }
          // Lives only until the lambda returns. A handler that needs the data later has to copy
          // the values or keep the advertisement, not this pointer.
          WinRtAdvertisementArgs wrapped(fn, std::move(typed));
          handler->invoke(&wrapped);
        }));
    std::int64_t token = 0;
    if (failed(w_->add_Received(object.get(), &token))) return std::nullopt;
    return token;
  }
  // Needs the token that add_received returned on this same watcher.
  bool remove_received(rt::EventToken token) override {
    return !failed(w_->remove_Received(token));
  }
  bool start() override { return !failed(w_->Start()); }
  bool stop() override { return !failed(w_->Stop()); }

 private:
  const RuntimeFunctions& fn_;
  ComRef<IAdvertisementWatcherAbi> w_;
};

}  // namespace

std::u16string read_hstring(const RuntimeFunctions& fn, HString text) {
  // The empty string is a null handle, so this returns the right text for it as well as covering
  // an absent runtime.
  if (text == nullptr || fn.string_buffer == nullptr) return {};
  std::uint32_t length = 0;
  const char16_t* chars = fn.string_buffer(text, &length);
  if (chars == nullptr) return {};
  // Built with the explicit length, so a zero character inside the text does not cut it short.
  return std::u16string(chars, length);
}

ComRef<IInspectableAbi> WinRtRuntime::class_factory(const char16_t* class_name) {
  if (fn_.get_activation_factory == nullptr) return {};
  const std::u16string name(class_name);
  {
    // The lock covers the lookup and the copy of the reference, but not the activation below, so a
    // slow activation does not hold up other classes.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = factories_.find(name);
    if (it != factories_.end()) return it->second;
  }
  OwnedHString id(fn_, name.data(), name.size());
  if (!id.ok()) return {};
  ComRef<IInspectableAbi> found;
  HResult hr = fn_.get_activation_factory(id.get(), iid_inspectable, found.put_void());
  // Only this code leads to a retry; others, such as an unknown class, would fail the same way
  // again.
  if (hr == co_e_notinitialized && fn_.increment_mta_usage != nullptr) {
    // This thread has no apartment: keep the process's multithreaded
    // apartment alive once, for every thread, and try again.
    std::call_once(mta_once_, [this] {
      // The cookie is dropped, so the apartment is never given up again. A failed increment is
      // ignored here because the second activation then reports the failure.
      void* cookie = nullptr;
      (void)fn_.increment_mta_usage(&cookie);
    });
    hr = fn_.get_activation_factory(id.get(), iid_inspectable, found.put_void());
  }
  if (failed(hr) || !found) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  // Two threads may have activated the same class at once. emplace keeps the entry that is already
  // there, so both return the same cached factory and the surplus reference is released.
  return factories_.emplace(name, std::move(found)).first->second;
}

// Narrows the cached general factory to one interface, with a new query each time; only the
// general pointer is stored.
template <class T>
ComRef<T> WinRtRuntime::factory(const char16_t* class_name, const Iid& iid) {
  return class_factory(class_name).as<T>(iid);
}

std::shared_ptr<rt::AdvertisementWatcher> WinRtRuntime::create_watcher() {
  ComRef<IActivationFactoryAbi> f =
      factory<IActivationFactoryAbi>(watcher_class, iid_activation_factory);
  ComRef<IInspectableAbi> instance;
  // `f` is tested first because activation goes through it; an absent runtime, a missing class and
  // a failed activation all end in null.
  if (!f || failed(f->ActivateInstance(instance.put())) || !instance) return nullptr;
  ComRef<IAdvertisementWatcherAbi> watcher = instance.as<IAdvertisementWatcherAbi>(iid_adv_watcher);
  if (!watcher) return nullptr;
  return std::make_shared<WinRtWatcher>(fn_, std::move(watcher));
}

rt::Async<std::shared_ptr<rt::Device>> WinRtRuntime::device_from_address_async(
    std::uint64_t address) {
  ComRef<ILeDeviceStaticsAbi> statics =
      factory<ILeDeviceStaticsAbi>(device_class, iid_le_device_statics);
  // Null here means that the lookup could not start; a device that is not found shows up later, as
  // a null result of the operation.
  if (!statics) return nullptr;
  return start_async<std::shared_ptr<rt::Device>>(
      fn_, &fetch_object<WinRtDevice, ILeDeviceAbi, iid_le_device>,
      [&](IAsyncOperationAbi** op) { return statics->FromBluetoothAddressAsync(address, op); });
}

rt::Async<std::shared_ptr<rt::Session>> WinRtRuntime::session_from_device_id_async(
    const std::shared_ptr<rt::DeviceId>& device_id) {
  // Accepts only identifiers made by WinRtDevice::device_id; null or another type stops here,
  // before any runtime call.
  auto* id = dynamic_cast<const WinRtDeviceId*>(device_id.get());
  if (id == nullptr) return nullptr;
  ComRef<IGattSessionStaticsAbi> statics =
      factory<IGattSessionStaticsAbi>(session_class, iid_gatt_session_statics);
  if (!statics) return nullptr;
  return start_async<std::shared_ptr<rt::Session>>(
      fn_, &fetch_object<WinRtSession, IGattSessionAbi, iid_gatt_session>,
      [&](IAsyncOperationAbi** op) { return statics->FromDeviceIdAsync(id->get(), op); });
}

std::shared_ptr<rt::Buffer> WinRtRuntime::buffer_from_bytes(std::span<const std::uint8_t> bytes) {
  // The writer takes a 32-bit count, so a longer span is refused instead of being shortened
  // without notice.
  if (bytes.size() > UINT32_MAX) return nullptr;
  ComRef<IActivationFactoryAbi> f =
      factory<IActivationFactoryAbi>(writer_class, iid_activation_factory);
  ComRef<IInspectableAbi> instance;
  if (!f || failed(f->ActivateInstance(instance.put())) || !instance) return nullptr;
  ComRef<IDataWriterAbi> writer = instance.as<IDataWriterAbi>(iid_data_writer);
  ComRef<IInspectableAbi> buffer;
  // The order matters: bytes are written first and then detached, and each step runs only if the
  // one before it worked. The writer is released on return, while the buffer stays.
  if (!writer ||
      failed(writer->WriteBytes(static_cast<std::uint32_t>(bytes.size()), bytes.data())) ||
      failed(writer->DetachBuffer(buffer.put())) || !buffer) {
    return nullptr;
  }
  return std::make_shared<WinRtBuffer>(std::move(buffer));
}

std::shared_ptr<rt::DataReader> WinRtRuntime::reader_from_buffer(
    const std::shared_ptr<rt::Buffer>& buffer) {
  // The static type says nothing of who made the buffer; the cast makes sure there is a runtime
  // object to read from.
  auto* own = dynamic_cast<WinRtBuffer*>(buffer.get());
  if (own == nullptr) return nullptr;
  ComRef<IDataReaderStaticsAbi> statics =
      factory<IDataReaderStaticsAbi>(reader_class, iid_data_reader_statics);
  ComRef<IInspectableAbi> reader;
  if (!statics || failed(statics->FromBuffer(own->get(), reader.put())) || !reader) return nullptr;
  // FromBuffer returns a general object, so it is queried for the reader interface once here and
  // the wrapper can use it directly.
  ComRef<IDataReaderAbi> typed = reader.as<IDataReaderAbi>(iid_data_reader);
  if (!typed) return nullptr;
  return std::make_shared<WinRtReader>(std::move(typed));
}

// The same clock that precise_sleep measures against, so times from here and sleeps agree and
// changes to the wall clock affect neither.
rt::Instant WinRtRuntime::now() {
  return std::chrono::duration_cast<rt::Instant>(
      std::chrono::steady_clock::now().time_since_epoch());
}

// Zero or a negative duration returns at once.
void WinRtRuntime::sleep_for(std::chrono::nanoseconds duration) { precise_sleep(duration); }

}  // namespace vnt_ble::winrt
