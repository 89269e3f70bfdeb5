// The Bluetooth LE runtime layer over the Windows runtime classes. Where the
// runtime's functions or classes are missing, every entry point fails (no
// watcher, no operation, no buffer), which the library answers with its
// failure codes.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "ble_runtime.hpp"
#include "com_object.hpp"
#include "winrt_abi.hpp"

namespace vnt_ble::winrt {

class WinRtRuntime final : public rt::BleRuntime {
 public:
  explicit WinRtRuntime(const RuntimeFunctions& functions) : fn_(functions) {}

  std::shared_ptr<rt::AdvertisementWatcher> create_watcher() override;
  rt::Async<std::shared_ptr<rt::Device>> device_from_address_async(std::uint64_t address) override;
  rt::Async<std::shared_ptr<rt::Session>> session_from_device_id_async(
      const std::shared_ptr<rt::DeviceId>& device_id) override;
  std::shared_ptr<rt::Buffer> buffer_from_bytes(std::span<const std::uint8_t> bytes) override;
  std::shared_ptr<rt::DataReader> reader_from_buffer(
      const std::shared_ptr<rt::Buffer>& buffer) override;
  rt::Instant now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;

  const RuntimeFunctions& functions() const noexcept { return fn_; }

 private:
  // The activation factory of a runtime class, as interface `iid`; the
  // factory is cached per class once obtained.
  template <class T>
  ComRef<T> factory(const char16_t* class_name, const Iid& iid);
  ComRef<IInspectableAbi> class_factory(const char16_t* class_name);

  const RuntimeFunctions& fn_;
  std::mutex mutex_;
  std::map<std::u16string, ComRef<IInspectableAbi>> factories_;
  std::once_flag mta_once_;
};

// Runtime strings: UTF-16 in an HSTRING.
std::u16string read_hstring(const RuntimeFunctions& fn, HString text);

}  // namespace vnt_ble::winrt
