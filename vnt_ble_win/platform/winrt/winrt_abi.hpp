// The binary interface of the Windows runtime classes this layer calls:
// interface identifiers and vtables, written from the published interface
// definitions. Only the slots the layer calls have real signatures; the
// others keep their place in the vtable as `unused_*`. Nothing here needs a
// Windows header, so the handler objects also build and run elsewhere.
#pragma once

#include <cstdint>

#include "ble_runtime.hpp"

#if defined(_WIN32)
// On 32-bit Windows the callee removes the arguments from the stack, so each slot and function
// pointer has to carry this convention; elsewhere the macro is empty and the compiler's default
// applies.
#define VNT_COM_CALL __stdcall
#else
#define VNT_COM_CALL
#endif

namespace vnt_ble::winrt {

using HResult = std::int32_t;
using Iid = rt::Guid;
// Left incomplete on purpose of use: a string handle can be passed around and compared with null,
// but its contents are reached only through the functions in RuntimeFunctions.
struct HStringHeader;
using HString = HStringHeader*;

inline constexpr HResult s_ok = 0;
// The literal is above the int32 maximum, so the cast turns it negative: 0x80004002 becomes
// -2147467262, which is what makes failed() see it as an error.
inline constexpr HResult e_nointerface = static_cast<HResult>(0x80004002u);
inline constexpr HResult e_pointer = static_cast<HResult>(0x80004003u);
// The one code that class_factory answers with a second attempt instead of giving up.
inline constexpr HResult co_e_notinitialized = static_cast<HResult>(0x800401F0u);
// The top bit marks an error, so each non-negative code counts as success: 0 and 1 both pass, and
// comparing with s_ok alone would be stricter than this test.
inline bool failed(HResult hr) noexcept { return hr < 0; }

// COM and Foundation.
inline constexpr Iid iid_unknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// A marker without methods. An object that answers to it may be called directly from any
// apartment, so whatever claims it has to stand calls from any thread.
inline constexpr Iid iid_agile_object{
    0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
// The interface class_factory asks for first, so that one cached pointer per class can serve each
// more specific query made later by factory().
inline constexpr Iid iid_inspectable{
    0xAF86E2E0, 0xB12D, 0x4c6a, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
// Asked of a class factory when an instance is made without arguments, as for the watcher and the
// data writer.
inline constexpr Iid iid_activation_factory{
    0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Status and cancellation are not part of the operation's own interface; WinRtAsync queries the
// operation object for this one to reach them.
inline constexpr Iid iid_async_info{
    0x00000036, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Used by close_object, which asks the object itself whether it can be closed.
inline constexpr Iid iid_closable{
    0x30d5a829, 0x7fa4, 0x4026, {0x83, 0xbb, 0xd7, 0x5b, 0xae, 0x4e, 0xa9, 0x9e}};

// Windows.Devices.Bluetooth.Advertisement.
inline constexpr Iid iid_adv_watcher{
    0xa6ac336f, 0xf3d3, 0x4297, {0x8d, 0x6c, 0xc8, 0x1e, 0xa6, 0x62, 0x3f, 0x40}};
// The event hands its arguments over as a plain IInspectable; the received handler queries for
// this identifier before it reads them.
inline constexpr Iid iid_adv_received_args{
    0x27987ddf, 0xe596, 0x41be, {0x8d, 0x43, 0x9e, 0x67, 0x31, 0xd4, 0xa9, 0x13}};
inline constexpr Iid iid_advertisement{
    0x066fb2b7, 0x33d1, 0x4e7d, {0x83, 0x67, 0xcf, 0x81, 0xd0, 0xf7, 0x96, 0x53}};
// TypedEventHandler<BluetoothLEAdvertisementWatcher, BluetoothLEAdvertisementReceivedEventArgs>:
// the name-based identifier of
// pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};
//   rc(Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher;{a6ac336f-f3d3-4297-8d6c-c81ea6623f40});
//   rc(Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementReceivedEventArgs;{27987ddf-e596-41be-8d43-9e6731d4a913}))
inline constexpr Iid iid_received_handler{
    0x90eb4eca, 0xd465, 0x5ea0, {0xa6, 0x1c, 0x03, 0x3c, 0x8c, 0x5e, 0xce, 0xf2}};

// Windows.Devices.Bluetooth.
inline constexpr Iid iid_le_device{
    0xb5ee2f7b, 0x4ad8, 0x4642, {0xac, 0x48, 0x80, 0xa0, 0xb5, 0x00, 0xe8, 0x87}};
// A separate interface on the same device object. A query for it can fail on a system that lacks
// it, so the device wrapper returns null in that case.
inline constexpr Iid iid_le_device3{
    0xaee9e493, 0x44ac, 0x40dc, {0xaf, 0x33, 0xb2, 0xc1, 0x3c, 0x01, 0xca, 0x46}};
// Needed only for the device's identifier object, which in turn is needed to open a session.
inline constexpr Iid iid_le_device4{
    0x2b605031, 0x2248, 0x4b2f, {0xac, 0xf0, 0x7c, 0xee, 0x36, 0xfc, 0x58, 0x70}};
// Statics interfaces are answered by the class factory, not by an instance; asking a device object
// for this one would fail.
inline constexpr Iid iid_le_device_statics{
    0xc8cf1a19, 0xf0b6, 0x4bf0, {0x86, 0x89, 0x41, 0x30, 0x3d, 0xe2, 0xd9, 0xf4}};
// TypedEventHandler<BluetoothLEDevice, Object>: the name-based identifier of
// pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};
//   rc(Windows.Devices.Bluetooth.BluetoothLEDevice;{b5ee2f7b-4ad8-4642-ac48-80a0b500e887});cinterface(IInspectable))
inline constexpr Iid iid_status_handler{
    0xa90661e2, 0x372e, 0x5d1e, {0xbb, 0xbb, 0xb8, 0xa2, 0xce, 0x0e, 0x7c, 0x4d}};

// Windows.Devices.Bluetooth.GenericAttributeProfile.
inline constexpr Iid iid_gatt_service3{
    0xb293a950, 0x0c53, 0x437c, {0xa9, 0xb3, 0x5c, 0x32, 0x10, 0xc6, 0xe5, 0x69}};
inline constexpr Iid iid_gatt_services_result{
    0x171dd3ee, 0x016d, 0x419d, {0x83, 0x8a, 0x57, 0x6c, 0xf4, 0x75, 0xa3, 0xd8}};
// Differs from the services result's identifier although both share one vtable shape, so the two
// must not be swapped in a query.
inline constexpr Iid iid_gatt_characteristics_result{
    0x1194945c, 0xb257, 0x4f3e, {0x9d, 0xb7, 0xf6, 0x8b, 0xc9, 0xa9, 0xae, 0xf2}};
inline constexpr Iid iid_gatt_characteristic{
    0x59cb50c1, 0x5934, 0x4f68, {0xa1, 0x98, 0xeb, 0x86, 0x4f, 0xa4, 0x4e, 0x6b}};
inline constexpr Iid iid_gatt_read_result{
    0x63a66f08, 0x1aea, 0x4c4c, {0xa5, 0x0f, 0x97, 0xba, 0xe4, 0x74, 0xb3, 0x48}};
inline constexpr Iid iid_gatt_session{
    0xd23b5143, 0xe04e, 0x4c24, {0x99, 0x9c, 0x9c, 0x25, 0x6f, 0x98, 0x56, 0xb1}};
inline constexpr Iid iid_gatt_session_statics{
    0x2e65b95c, 0x539f, 0x4db7, {0x82, 0xa8, 0x73, 0xbd, 0xbb, 0xf7, 0x3e, 0xbf}};

// Windows.Storage.Streams.
inline constexpr Iid iid_data_writer{
    0x64b89265, 0xd341, 0x4922, {0xb3, 0x8a, 0xdd, 0x4a, 0xf8, 0x80, 0x8c, 0x4e}};
// What FromBuffer's result is queried for; the statics identifier below belongs to the factory
// that makes it.
inline constexpr Iid iid_data_reader{
    0xe2b50029, 0xb4c1, 0x4314, {0xa4, 0xb8, 0xfb, 0x81, 0x3a, 0x2f, 0x27, 0x5e}};
inline constexpr Iid iid_data_reader_statics{
    0x11fcbfc8, 0xf93a, 0x471b, {0xb1, 0x21, 0xf3, 0x79, 0xe3, 0x49, 0x31, 0x3c}};

// The vtables. Declared as abstract classes without destructors, which lays
// them out as the runtime expects: the slots in declaration order.
struct IUnknownAbi {
  // On success `out` holds a reference that the caller has to release.
  virtual HResult VNT_COM_CALL QueryInterface(const Iid& iid, void** out) = 0;
  // The returned count is of use for diagnosis only; other holders can change it at any moment.
  virtual std::uint32_t VNT_COM_CALL AddRef() = 0;
  // The call that drops the last reference destroys the object. There is no virtual destructor
  // here, so an object must never be deleted through one of these pointers.
  virtual std::uint32_t VNT_COM_CALL Release() = 0;
};

// Adds slots 3 to 5 after the three of IUnknownAbi, so the first method of an interface derived
// from this one sits in slot 6.
struct IInspectableAbi : IUnknownAbi {
  // An `unused_*` slot only holds a position: its empty parameter list is not the real one. Before
  // calling such a slot, give it its full signature, or the arguments and, on 32-bit Windows, the
  // stack will be wrong.
  virtual HResult VNT_COM_CALL unused_GetIids() = 0;
  virtual HResult VNT_COM_CALL unused_GetRuntimeClassName() = 0;
  virtual HResult VNT_COM_CALL unused_GetTrustLevel() = 0;
};

// Both handler interfaces: Invoke(sender, args) after IUnknown.
struct IEventHandlerAbi : IUnknownAbi {
  // Slot 3, because event delegates derive from IUnknown directly. Deriving from IInspectableAbi
  // would move it to slot 6, and the runtime would call the wrong function. Both pointers are
  // borrowed for the call; keeping one takes a reference of its own.
  virtual HResult VNT_COM_CALL Invoke(IInspectableAbi* sender, IInspectableAbi* args) = 0;
};

struct IActivationFactoryAbi : IInspectableAbi {
  // Makes an instance with the default constructor; the caller owns the reference in `out` and
  // queries it for the interface it wants.
  virtual HResult VNT_COM_CALL ActivateInstance(IInspectableAbi** out) = 0;
};

struct IClosableAbi : IInspectableAbi {
  virtual HResult VNT_COM_CALL Close() = 0;
};

struct IAsyncInfoAbi : IInspectableAbi {
  virtual HResult VNT_COM_CALL unused_get_Id() = 0;
  // The state comes as a 32-bit enumeration value, which WinRtAsync casts to rt::AsyncStatus by
  // number.
  virtual HResult VNT_COM_CALL get_Status(std::int32_t* out) = 0;
  virtual HResult VNT_COM_CALL unused_get_ErrorCode() = 0;
  // A request only: the operation may still finish normally, so its status has to be read
  // afterwards.
  virtual HResult VNT_COM_CALL Cancel() = 0;
  virtual HResult VNT_COM_CALL unused_Close() = 0;
};

// IAsyncOperation<T>, whatever T: the result is written through `out`
// (an interface pointer or an enumeration value).
struct IAsyncOperationAbi : IInspectableAbi {
  // This layer sets no completion handler, so the end of an operation is found by asking for its
  // status.
  virtual HResult VNT_COM_CALL unused_put_Completed() = 0;
  virtual HResult VNT_COM_CALL unused_get_Completed() = 0;
  // The pointer's type must fit the operation: fetch_status passes an int32 and fetch_object
  // passes room for an interface pointer. Passing the wrong one lets the runtime write past, or
  // misread, the variable. Valid only once the operation has completed.
  virtual HResult VNT_COM_CALL GetResults(void* out) = 0;
};

// IVectorView<T> of interface pointers.
struct IVectorViewAbi : IInspectableAbi {
  // An index at or past the size gives a failing result, which first_of relies on for an empty
  // list. The interface's later slots are not declared, which moves none of these.
  virtual HResult VNT_COM_CALL GetAt(std::uint32_t index, IInspectableAbi** out) = 0;
  virtual HResult VNT_COM_CALL get_Size(std::uint32_t* out) = 0;
};

// IVector<Guid>.
struct IGuidVectorAbi : IInspectableAbi {
  // Writes the sixteen bytes of the identifier into the caller's variable; there is nothing to
  // release.
  virtual HResult VNT_COM_CALL GetAt(std::uint32_t index, Iid* out) = 0;
  virtual HResult VNT_COM_CALL get_Size(std::uint32_t* out) = 0;
};

struct IAdvertisementWatcherAbi : IInspectableAbi {
  virtual HResult VNT_COM_CALL unused_get_MinSamplingInterval() = 0;
  virtual HResult VNT_COM_CALL unused_get_MaxSamplingInterval() = 0;
  virtual HResult VNT_COM_CALL unused_get_MinOutOfRangeTimeout() = 0;
  virtual HResult VNT_COM_CALL unused_get_MaxOutOfRangeTimeout() = 0;
  virtual HResult VNT_COM_CALL unused_get_Status() = 0;
  virtual HResult VNT_COM_CALL unused_get_ScanningMode() = 0;
  // Slot 12: six inherited slots, then the six getters above. Removing or moving any line before
  // it would send this call to a different method.
  virtual HResult VNT_COM_CALL put_ScanningMode(std::int32_t mode) = 0;
  virtual HResult VNT_COM_CALL unused_get_SignalStrengthFilter() = 0;
  virtual HResult VNT_COM_CALL unused_put_SignalStrengthFilter() = 0;
  virtual HResult VNT_COM_CALL unused_get_AdvertisementFilter() = 0;
  virtual HResult VNT_COM_CALL unused_put_AdvertisementFilter() = 0;
  virtual HResult VNT_COM_CALL Start() = 0;
  virtual HResult VNT_COM_CALL Stop() = 0;
  // The watcher holds its own reference to the handler until removal. The token written here is
  // the only key that remove_Received accepts for it.
  virtual HResult VNT_COM_CALL add_Received(IEventHandlerAbi* handler, std::int64_t* token) = 0;
  virtual HResult VNT_COM_CALL remove_Received(std::int64_t token) = 0;
};

struct IAdvertisementReceivedArgsAbi : IInspectableAbi {
  // Signed, since received strength in dBm is normally negative.
  virtual HResult VNT_COM_CALL get_RawSignalStrengthInDBm(std::int16_t* out) = 0;
  // A Bluetooth address has 48 bits and is carried in the low end of this 64-bit value.
  virtual HResult VNT_COM_CALL get_BluetoothAddress(std::uint64_t* out) = 0;
  virtual HResult VNT_COM_CALL unused_get_AdvertisementType() = 0;
  virtual HResult VNT_COM_CALL unused_get_Timestamp() = 0;
  // Declared as IInspectable, so the caller queries the result for iid_advertisement before using
  // its methods.
  virtual HResult VNT_COM_CALL get_Advertisement(IInspectableAbi** out) = 0;
};

struct IAdvertisementAbi : IInspectableAbi {
  virtual HResult VNT_COM_CALL unused_get_Flags() = 0;
  virtual HResult VNT_COM_CALL unused_put_Flags() = 0;
  // Gives the caller a string to delete; take_hstring does that after copying it. An empty name
  // may come as a null handle.
  virtual HResult VNT_COM_CALL get_LocalName(HString* out) = 0;
  virtual HResult VNT_COM_CALL unused_put_LocalName() = 0;
  virtual HResult VNT_COM_CALL get_ServiceUuids(IGuidVectorAbi** out) = 0;
};

struct ILeDeviceStaticsAbi : IInspectableAbi {
  virtual HResult VNT_COM_CALL unused_FromIdAsync() = 0;
  // Returns at once with an operation; the device itself arrives through GetResults, and may be
  // null there when none was found.
  virtual HResult VNT_COM_CALL FromBluetoothAddressAsync(std::uint64_t address,
                                                         IAsyncOperationAbi** out) = 0;
};

struct ILeDeviceAbi : IInspectableAbi {
  virtual HResult VNT_COM_CALL unused_get_DeviceId() = 0;
  virtual HResult VNT_COM_CALL unused_get_Name() = 0;
  virtual HResult VNT_COM_CALL unused_get_GattServices() = 0;
  // Current state, read on demand; the event below only tells that it changed.
  virtual HResult VNT_COM_CALL get_ConnectionStatus(std::int32_t* out) = 0;
  virtual HResult VNT_COM_CALL unused_get_BluetoothAddress() = 0;
  virtual HResult VNT_COM_CALL unused_GetGattService() = 0;
  virtual HResult VNT_COM_CALL unused_add_NameChanged() = 0;
  virtual HResult VNT_COM_CALL unused_remove_NameChanged() = 0;
  virtual HResult VNT_COM_CALL unused_add_GattServicesChanged() = 0;
  virtual HResult VNT_COM_CALL unused_remove_GattServicesChanged() = 0;
  // Follows the same token scheme as the watcher's event: a registration can be undone only with
  // the value written here.
  virtual HResult VNT_COM_CALL add_ConnectionStatusChanged(IEventHandlerAbi* handler,
                                                           std::int64_t* token) = 0;
  virtual HResult VNT_COM_CALL remove_ConnectionStatusChanged(std::int64_t token) = 0;
};

struct ILeDevice3Abi : IInspectableAbi {
  virtual HResult VNT_COM_CALL unused_get_DeviceAccessInformation() = 0;
  virtual HResult VNT_COM_CALL unused_RequestAccessAsync() = 0;
  virtual HResult VNT_COM_CALL unused_GetGattServicesAsync() = 0;
  virtual HResult VNT_COM_CALL unused_GetGattServicesWithCacheModeAsync() = 0;
  virtual HResult VNT_COM_CALL unused_GetGattServicesForUuidAsync() = 0;
  // The identifier is passed by value, unlike the reference in QueryInterface. On 32-bit Windows
  // its sixteen bytes go on the stack, so changing this to a reference would break the call.
  virtual HResult VNT_COM_CALL GetGattServicesForUuidWithCacheModeAsync(
      Iid uuid, std::int32_t cache_mode, IAsyncOperationAbi** out) = 0;
};

struct ILeDevice4Abi : IInspectableAbi {
  // Yields an object, not text; it goes unchanged into IGattSessionStaticsAbi::FromDeviceIdAsync.
  virtual HResult VNT_COM_CALL get_BluetoothDeviceId(IInspectableAbi** out) = 0;
};

struct IGattServicesResultAbi : IInspectableAbi {
  // Tells how the exchange with the device went, apart from the HResult, which only covers the
  // call: a successful HResult can come with an unsuccessful status.
  virtual HResult VNT_COM_CALL get_Status(std::int32_t* out) = 0;
  virtual HResult VNT_COM_CALL unused_get_ProtocolError() = 0;
  // Through the alias below, this same slot returns the list of characteristics when the object is
  // a characteristics result.
  virtual HResult VNT_COM_CALL get_Services(IVectorViewAbi** out) = 0;
};

// The characteristics result has the same shape.
using IGattCharacteristicsResultAbi = IGattServicesResultAbi;

struct IGattService3Abi : IInspectableAbi {
  virtual HResult VNT_COM_CALL unused_get_DeviceAccessInformation() = 0;
  virtual HResult VNT_COM_CALL unused_get_Session() = 0;
  virtual HResult VNT_COM_CALL unused_get_SharingMode() = 0;
  virtual HResult VNT_COM_CALL unused_RequestAccessAsync() = 0;
  virtual HResult VNT_COM_CALL unused_OpenAsync() = 0;
  virtual HResult VNT_COM_CALL unused_GetCharacteristicsAsync() = 0;
  virtual HResult VNT_COM_CALL unused_GetCharacteristicsWithCacheModeAsync() = 0;
  virtual HResult VNT_COM_CALL unused_GetCharacteristicsForUuidAsync() = 0;
  // Slot 14, after six inherited and eight placeholder slots; the identifier is by value here too.
  virtual HResult VNT_COM_CALL GetCharacteristicsForUuidWithCacheModeAsync(
      Iid uuid, std::int32_t cache_mode, IAsyncOperationAbi** out) = 0;
};

struct IGattCharacteristicAbi : IInspectableAbi {
  virtual HResult VNT_COM_CALL unused_GetDescriptors() = 0;
  virtual HResult VNT_COM_CALL unused_get_CharacteristicProperties() = 0;
  virtual HResult VNT_COM_CALL unused_get_ProtectionLevel() = 0;
  virtual HResult VNT_COM_CALL unused_put_ProtectionLevel() = 0;
  virtual HResult VNT_COM_CALL unused_get_UserDescription() = 0;
  virtual HResult VNT_COM_CALL unused_get_Uuid() = 0;
  virtual HResult VNT_COM_CALL unused_get_AttributeHandle() = 0;
  virtual HResult VNT_COM_CALL unused_get_PresentationFormats() = 0;
  virtual HResult VNT_COM_CALL unused_ReadValueAsync() = 0;
  // The cache mode decides whether the system may answer from stored values or has to ask the
  // device.
  virtual HResult VNT_COM_CALL ReadValueWithCacheModeAsync(std::int32_t cache_mode,
                                                           IAsyncOperationAbi** out) = 0;
  virtual HResult VNT_COM_CALL unused_WriteValueAsync() = 0;
  // `buffer` must be a runtime buffer object, such as DetachBuffer returns, not a pointer to
  // bytes. The operation's result is a status number, hence fetch_status.
  virtual HResult VNT_COM_CALL WriteValueWithOptionAsync(IInspectableAbi* buffer,
                                                         std::int32_t option,
                                                         IAsyncOperationAbi** out) = 0;
};

struct IGattReadResultAbi : IInspectableAbi {
  virtual HResult VNT_COM_CALL get_Status(std::int32_t* out) = 0;
  // The bytes come as a buffer object; IDataReaderStaticsAbi::FromBuffer is the way to their
  // contents.
  virtual HResult VNT_COM_CALL get_Value(IInspectableAbi** out) = 0;
};

struct IGattSessionStaticsAbi : IInspectableAbi {
  virtual HResult VNT_COM_CALL FromDeviceIdAsync(IInspectableAbi* device_id,
                                                 IAsyncOperationAbi** out) = 0;
};

struct IGattSessionAbi : IInspectableAbi {
  virtual HResult VNT_COM_CALL unused_get_DeviceId() = 0;
  virtual HResult VNT_COM_CALL unused_get_CanMaintainConnection() = 0;
  // A runtime boolean is one byte, hence uint8. The setter stands before the getter here, while
  // the watcher's getters come first; the order follows each interface and must not be made
  // uniform.
  virtual HResult VNT_COM_CALL put_MaintainConnection(std::uint8_t value) = 0;
  virtual HResult VNT_COM_CALL unused_get_MaintainConnection() = 0;
  // A 16-bit size that can change while the session lives, so a value read early may be outdated.
  virtual HResult VNT_COM_CALL get_MaxPduSize(std::uint16_t* out) = 0;
};

struct IDataWriterAbi : IInspectableAbi {
  virtual HResult VNT_COM_CALL unused_get_UnstoredBufferLength() = 0;
  virtual HResult VNT_COM_CALL unused_get_UnicodeEncoding() = 0;
  virtual HResult VNT_COM_CALL unused_put_UnicodeEncoding() = 0;
  virtual HResult VNT_COM_CALL unused_get_ByteOrder() = 0;
  virtual HResult VNT_COM_CALL unused_put_ByteOrder() = 0;
  virtual HResult VNT_COM_CALL unused_WriteByte() = 0;
  // Copies `length` bytes into the writer's own storage, so the source may be released after the
  // call.
  virtual HResult VNT_COM_CALL WriteBytes(std::uint32_t length, const std::uint8_t* bytes) = 0;
  virtual HResult VNT_COM_CALL unused_WriteBuffer() = 0;
  virtual HResult VNT_COM_CALL unused_WriteBufferRange() = 0;
  virtual HResult VNT_COM_CALL unused_WriteBoolean() = 0;
  virtual HResult VNT_COM_CALL unused_WriteGuid() = 0;
  virtual HResult VNT_COM_CALL unused_WriteInt16() = 0;
  virtual HResult VNT_COM_CALL unused_WriteInt32() = 0;
  virtual HResult VNT_COM_CALL unused_WriteInt64() = 0;
  virtual HResult VNT_COM_CALL unused_WriteUInt16() = 0;
  virtual HResult VNT_COM_CALL unused_WriteUInt32() = 0;
  virtual HResult VNT_COM_CALL unused_WriteUInt64() = 0;
  virtual HResult VNT_COM_CALL unused_WriteSingle() = 0;
  virtual HResult VNT_COM_CALL unused_WriteDouble() = 0;
  virtual HResult VNT_COM_CALL unused_WriteDateTime() = 0;
  virtual HResult VNT_COM_CALL unused_WriteTimeSpan() = 0;
  virtual HResult VNT_COM_CALL unused_WriteString() = 0;
  virtual HResult VNT_COM_CALL unused_MeasureString() = 0;
  virtual HResult VNT_COM_CALL unused_StoreAsync() = 0;
  virtual HResult VNT_COM_CALL unused_FlushAsync() = 0;
  // Slot 31: six inherited and 25 before it. Takes the written bytes out of the writer as a buffer
  // that lives on without it.
  virtual HResult VNT_COM_CALL DetachBuffer(IInspectableAbi** out) = 0;
};

struct IDataReaderStaticsAbi : IInspectableAbi {
  virtual HResult VNT_COM_CALL FromBuffer(IInspectableAbi* buffer, IInspectableAbi** out) = 0;
};

struct IDataReaderAbi : IInspectableAbi {
  // The number of bytes still to be read; it shrinks as ReadBytes takes them.
  virtual HResult VNT_COM_CALL get_UnconsumedBufferLength(std::uint32_t* out) = 0;
  virtual HResult VNT_COM_CALL unused_get_UnicodeEncoding() = 0;
  virtual HResult VNT_COM_CALL unused_put_UnicodeEncoding() = 0;
  virtual HResult VNT_COM_CALL unused_get_ByteOrder() = 0;
  virtual HResult VNT_COM_CALL unused_put_ByteOrder() = 0;
  virtual HResult VNT_COM_CALL unused_get_InputStreamOptions() = 0;
  virtual HResult VNT_COM_CALL unused_put_InputStreamOptions() = 0;
  virtual HResult VNT_COM_CALL unused_ReadByte() = 0;
  // `bytes` must have room for `length` bytes. Asking for more than remain is an error, not a
  // short read.
  virtual HResult VNT_COM_CALL ReadBytes(std::uint32_t length, std::uint8_t* bytes) = 0;
};

// The runtime's flat functions, looked up at run time (all null where the
// runtime is absent).
struct RuntimeFunctions {
  // The string is borrowed, and the caller still deletes it. On success the pointer in `factory`
  // is a reference the caller owns.
  HResult(VNT_COM_CALL* get_activation_factory)(HString class_id, const Iid& iid,
                                                void** factory) = nullptr;
  // `length` counts UTF-16 units without a terminator, so the text need not end in zero.
  HResult(VNT_COM_CALL* create_string)(const char16_t* text, std::uint32_t length,
                                       HString* out) = nullptr;
  HResult(VNT_COM_CALL* delete_string)(HString text) = nullptr;
  // The characters belong to the string and are gone once it is deleted; copy them before that.
  const char16_t*(VNT_COM_CALL* string_buffer)(HString text, std::uint32_t* length) = nullptr;
  // Keeps the multithreaded apartment alive without tying it to the calling thread; the cookie is
  // what would undo it.
  HResult(VNT_COM_CALL* increment_mta_usage)(void** cookie) = nullptr;
};

// The functions of this machine's runtime: combase.dll on Windows, looked up
// once; none elsewhere.
const RuntimeFunctions& runtime_functions();

}  // namespace vnt_ble::winrt
