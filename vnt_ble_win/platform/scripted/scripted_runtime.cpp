#include "scripted_runtime.hpp"

#include <algorithm>
#include <thread>

namespace vnt_ble::scripted {

namespace {

constexpr rt::Guid service_uuid{
    0xbfa00000, 0x247d, 0x6e1c, {0x44, 0x8c, 0x22, 0x3d, 0xfa, 0x0b, 0xd0, 0x0c}};
constexpr rt::Guid dmx_uuid{
    0xbfa00001, 0x247d, 0x6e1c, {0x44, 0x8c, 0x22, 0x3d, 0xfa, 0x0b, 0xd0, 0x0c}};
constexpr rt::Guid status_uuid{
    0xbfa00002, 0x247d, 0x6e1c, {0x44, 0x8c, 0x22, 0x3d, 0xfa, 0x0b, 0xd0, 0x0c}};

std::optional<rt::CommunicationStatus> gatt_status_of(Step step) {
  switch (step) {
    case Step::Unreachable: return rt::CommunicationStatus::Unreachable;
    case Step::ProtocolError: return rt::CommunicationStatus::ProtocolError;
    case Step::AccessDenied: return rt::CommunicationStatus::AccessDenied;
    default: return std::nullopt;
  }
}

template <class T>
class ScriptedAsync final : public rt::AsyncOperation<T> {
 public:
  ScriptedAsync(ScriptedRuntime& runtime, Step step, T value)
      : runtime_(runtime), step_(step), value_(std::move(value)) {}
  bool status(rt::AsyncStatus& out) override {
    switch (step_) {
      case Step::AsyncStatusUnreadable: return false;
      case Step::AsyncHang:
        out = canceled_.load() ? rt::AsyncStatus::Canceled : rt::AsyncStatus::Started;
        break;
      case Step::AsyncError: out = rt::AsyncStatus::Error; break;
      case Step::AsyncCancel: out = rt::AsyncStatus::Canceled; break;
      default: out = rt::AsyncStatus::Completed; break;
    }
    return true;
  }
  void cancel() override {
    canceled_ = true;
    runtime_.count_cancel();
  }
  bool results(T& out) override {
    if (step_ == Step::AsyncResultsFail) return false;
    out = step_ == Step::AsyncNull ? T{} : value_;
    return true;
  }

 private:
  ScriptedRuntime& runtime_;
  Step step_;
  T value_;
  std::atomic<bool> canceled_{false};
};

// An operation for a call: null when the script says it fails to start.
template <class T>
rt::Async<T> operation(ScriptedRuntime& runtime, Step step, T value) {
  if (step == Step::Fail) return nullptr;
  return std::make_shared<ScriptedAsync<T>>(runtime, step, std::move(value));
}

class ScriptedBuffer final : public rt::Buffer {
 public:
  explicit ScriptedBuffer(std::vector<std::uint8_t> content) : bytes(std::move(content)) {}
  std::vector<std::uint8_t> bytes;
};

class ScriptedReader final : public rt::DataReader {
 public:
  ScriptedReader(ScriptedRuntime& runtime, std::vector<std::uint8_t> bytes)
      : runtime_(runtime), bytes_(std::move(bytes)) {}
  bool unconsumed_length(std::uint32_t& out) override {
    if (runtime_.step("reader.length") == Step::Fail) return false;
    out = static_cast<std::uint32_t>(bytes_.size() - consumed_);
    return true;
  }
  bool read_bytes(std::span<std::uint8_t> out) override {
    if (runtime_.step("reader.read") == Step::Fail || out.size() > bytes_.size() - consumed_)
      return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(consumed_), out.size(), out.begin());
    consumed_ += out.size();
    return true;
  }

 private:
  ScriptedRuntime& runtime_;
  std::vector<std::uint8_t> bytes_;
  std::size_t consumed_ = 0;
};

class ScriptedReadResult final : public rt::ReadResult {
 public:
  ScriptedReadResult(ScriptedRuntime& runtime, std::uint64_t address,
                     std::vector<std::uint8_t> value)
      : runtime_(runtime), address_(address), value_(std::move(value)) {}
  bool status(rt::CommunicationStatus& out) override {
    const Step s = runtime_.step("read.status", address_);
    if (s == Step::Fail) return false;
    out = gatt_status_of(s).value_or(rt::CommunicationStatus::Success);
    return true;
  }
  std::shared_ptr<rt::Buffer> value() override {
    if (runtime_.step("read.value", address_) == Step::Fail) return nullptr;
    return std::make_shared<ScriptedBuffer>(value_);
  }

 private:
  ScriptedRuntime& runtime_;
  std::uint64_t address_;
  std::vector<std::uint8_t> value_;
};

class ScriptedCharacteristic final : public rt::Characteristic {
 public:
  ScriptedCharacteristic(ScriptedRuntime& runtime, std::uint64_t address, bool dmx)
      : runtime_(runtime), address_(address), dmx_(dmx) {}
  rt::Async<rt::CommunicationStatus> write_value_with_option_async(
      const std::shared_ptr<rt::Buffer>& value, rt::WriteOption option) override {
    auto* buffer = dynamic_cast<ScriptedBuffer*>(value.get());
    if (!dmx_ || buffer == nullptr) return nullptr;
    runtime_.record_write(Write{address_, buffer->bytes, option});
    const Step s = runtime_.step("write", address_);
    return operation(runtime_, s, gatt_status_of(s).value_or(rt::CommunicationStatus::Success));
  }
  rt::Async<std::shared_ptr<rt::ReadResult>> read_value_async(rt::CacheMode) override {
    const Step s = runtime_.step("status.read", address_);
    const std::optional<Transmitter> t = runtime_.transmitter(address_);
    std::shared_ptr<rt::ReadResult> result = std::make_shared<ScriptedReadResult>(
        runtime_, address_, t ? t->status_value : std::vector<std::uint8_t>{});
    return operation(runtime_, s, std::move(result));
  }

 private:
  ScriptedRuntime& runtime_;
  std::uint64_t address_;
  bool dmx_;
};

class ScriptedCharacteristicsResult final : public rt::CharacteristicsResult {
 public:
  ScriptedCharacteristicsResult(ScriptedRuntime& runtime, std::uint64_t address,
                                std::shared_ptr<rt::Characteristic> found)
      : runtime_(runtime), address_(address), found_(std::move(found)) {}
  bool status(rt::CommunicationStatus& out) override {
    const Step s = runtime_.step("characteristics.status", address_);
    if (s == Step::Fail) return false;
    out = gatt_status_of(s).value_or(rt::CommunicationStatus::Success);
    return true;
  }
  std::shared_ptr<rt::Characteristic> first() override {
    return runtime_.step("characteristics.first", address_) == Step::Fail ? nullptr : found_;
  }

 private:
  ScriptedRuntime& runtime_;
  std::uint64_t address_;
  std::shared_ptr<rt::Characteristic> found_;
};

class ScriptedService final : public rt::Service {
 public:
  ScriptedService(ScriptedRuntime& runtime, std::uint64_t address)
      : runtime_(runtime), address_(address) {}
  rt::Async<std::shared_ptr<rt::CharacteristicsResult>> characteristics_for_uuid_async(
      const rt::Guid& uuid, rt::CacheMode) override {
    const bool dmx = uuid == dmx_uuid;
    const Step s = runtime_.step(
        dmx ? "service.dmx_characteristic" : "service.status_characteristic", address_);
    const std::optional<Transmitter> t = runtime_.transmitter(address_);
    const bool present =
        t && ((dmx && t->dmx_characteristic) || (uuid == status_uuid && t->status_characteristic));
    std::shared_ptr<rt::Characteristic> found;
    if (present) found = std::make_shared<ScriptedCharacteristic>(runtime_, address_, dmx);
    std::shared_ptr<rt::CharacteristicsResult> result =
        std::make_shared<ScriptedCharacteristicsResult>(runtime_, address_, std::move(found));
    return operation(runtime_, s, std::move(result));
  }
  bool close() override {
    if (runtime_.step("service.close", address_) == Step::Fail) return false;
    if (!closed_.exchange(true)) runtime_.count_closed_service();
    return true;
  }

 private:
  ScriptedRuntime& runtime_;
  std::uint64_t address_;
  std::atomic<bool> closed_{false};
};

class ScriptedServicesResult final : public rt::ServicesResult {
 public:
  ScriptedServicesResult(ScriptedRuntime& runtime, std::uint64_t address,
                         std::shared_ptr<rt::Service> found)
      : runtime_(runtime), address_(address), found_(std::move(found)) {}
  bool status(rt::CommunicationStatus& out) override {
    const Step s = runtime_.step("services.status", address_);
    if (s == Step::Fail) return false;
    out = gatt_status_of(s).value_or(rt::CommunicationStatus::Success);
    return true;
  }
  std::shared_ptr<rt::Service> first() override {
    return runtime_.step("services.first", address_) == Step::Fail ? nullptr : found_;
  }

 private:
  ScriptedRuntime& runtime_;
  std::uint64_t address_;
  std::shared_ptr<rt::Service> found_;
};

class ScriptedSession final : public rt::Session {
 public:
  ScriptedSession(ScriptedRuntime& runtime, std::uint64_t address, std::uint16_t pdu)
      : runtime_(runtime), address_(address), pdu_(pdu) {}
  bool set_maintain_connection(bool on) override {
    if (runtime_.step("session.maintain", address_) == Step::Fail) return false;
    if (on != maintained_.exchange(on)) runtime_.add_open_sessions(on ? 1 : -1);
    return true;
  }
  bool max_pdu_size(std::uint16_t& out) override {
    if (runtime_.step("session.max_pdu", address_) == Step::Fail) return false;
    out = pdu_;
    return true;
  }
  bool close() override { return runtime_.step("session.close", address_) != Step::Fail; }

 private:
  ScriptedRuntime& runtime_;
  std::uint64_t address_;
  std::uint16_t pdu_;
  std::atomic<bool> maintained_{false};
};

class ScriptedGuidList final : public rt::GuidList {
 public:
  ScriptedGuidList(std::vector<rt::Guid> uuids, std::vector<std::uint32_t> unreadable)
      : uuids_(std::move(uuids)), unreadable_(std::move(unreadable)) {}
  bool size(std::uint32_t& out) override {
    out = static_cast<std::uint32_t>(uuids_.size());
    return true;
  }
  bool get_at(std::uint32_t index, rt::Guid& out) override {
    if (index >= uuids_.size() ||
        std::find(unreadable_.begin(), unreadable_.end(), index) != unreadable_.end()) {
      return false;
    }
    out = uuids_[index];
    return true;
  }

 private:
  std::vector<rt::Guid> uuids_;
  std::vector<std::uint32_t> unreadable_;
};

class ScriptedAdvertisement final : public rt::Advertisement {
 public:
  explicit ScriptedAdvertisement(const AdvertisementSpec& spec) : spec_(spec) {}
  std::shared_ptr<rt::GuidList> service_uuids() override {
    if (!spec_.service_uuids) return nullptr;
    return std::make_shared<ScriptedGuidList>(*spec_.service_uuids, spec_.unreadable_uuids);
  }
  bool local_name(std::u16string& out) override {
    if (spec_.name_unreadable) return false;
    out = spec_.name;
    return true;
  }

 private:
  AdvertisementSpec spec_;
};

}  // namespace

class ScriptedWatcher final : public rt::AdvertisementWatcher {
 public:
  explicit ScriptedWatcher(ScriptedRuntime& runtime) : runtime_(runtime) {}
  bool set_scanning_mode(rt::ScanningMode) override {
    return runtime_.step("watcher.scanning_mode") != Step::Fail;
  }
  std::optional<rt::EventToken> add_received(
      const std::shared_ptr<rt::AdvertisementReceivedHandler>& handler) override {
    if (runtime_.step("watcher.add_received") == Step::Fail) return std::nullopt;
    std::lock_guard lock(mutex_);
    handlers_[next_token_] = handler;
    return next_token_++;
  }
  bool remove_received(rt::EventToken token) override {
    if (runtime_.step("watcher.remove_received") == Step::Fail) return false;
    std::lock_guard lock(mutex_);
    return handlers_.erase(token) == 1;
  }
  bool start() override {
    if (runtime_.step("watcher.start") == Step::Fail) return false;
    running_ = true;
    return true;
  }
  bool stop() override {
    if (runtime_.step("watcher.stop") == Step::Fail) return false;
    running_ = false;
    return true;
  }
  bool running() const noexcept { return running_.load(); }
  std::vector<std::shared_ptr<rt::AdvertisementReceivedHandler>> handlers() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<rt::AdvertisementReceivedHandler>> out;
    for (auto& [token, handler] : handlers_) out.push_back(handler);
    return out;
  }

 private:
  ScriptedRuntime& runtime_;
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::map<rt::EventToken, std::shared_ptr<rt::AdvertisementReceivedHandler>> handlers_;
  rt::EventToken next_token_ = 1;
};

bool ScriptedAdvertisementArgs::bluetooth_address(std::uint64_t& out) {
  if (!spec_.address) return false;
  out = *spec_.address;
  return true;
}

bool ScriptedAdvertisementArgs::raw_signal_strength(std::int16_t& out) {
  if (!spec_.rssi) return false;
  out = *spec_.rssi;
  return true;
}

std::shared_ptr<rt::Advertisement> ScriptedAdvertisementArgs::advertisement() {
  if (!spec_.has_advertisement) return nullptr;
  return std::make_shared<ScriptedAdvertisement>(spec_);
}

rt::Async<std::shared_ptr<rt::ServicesResult>> ScriptedDevice::gatt_services_for_uuid_async(
    const rt::Guid& uuid, rt::CacheMode) {
  const Step s = runtime_.step("device.services", address_);
  const std::optional<Transmitter> t = runtime_.transmitter(address_);
  std::shared_ptr<rt::Service> found;
  if (t && t->dmx_service && uuid == service_uuid)
    found = std::make_shared<ScriptedService>(runtime_, address_);
  std::shared_ptr<rt::ServicesResult> result =
      std::make_shared<ScriptedServicesResult>(runtime_, address_, std::move(found));
  return operation(runtime_, s, std::move(result));
}

namespace {

struct ScriptedDeviceId final : rt::DeviceId {
  std::u16string text;
};

}  // namespace

std::shared_ptr<rt::DeviceId> ScriptedDevice::device_id() {
  if (runtime_.step("device.id", address_) == Step::Fail) return nullptr;
  // "BluetoothLE#" and the address in hexadecimal: a session lookup finds its
  // transmitter from it.
  auto id = std::make_shared<ScriptedDeviceId>();
  id->text = u"BluetoothLE#";
  for (int shift = 60; shift >= 0; shift -= 4)
    id->text.push_back(static_cast<char16_t>(u"0123456789abcdef"[(address_ >> shift) & 0xF]));
  return id;
}

std::optional<rt::EventToken> ScriptedDevice::add_connection_status_changed(
    const std::shared_ptr<rt::ConnectionStatusHandler>& handler) {
  if (runtime_.step("device.add_status_handler", address_) == Step::Fail) return std::nullopt;
  std::lock_guard lock(mutex_);
  handlers_[next_token_] = handler;
  return next_token_++;
}

bool ScriptedDevice::remove_connection_status_changed(rt::EventToken token) {
  if (runtime_.step("device.remove_status_handler", address_) == Step::Fail) return false;
  std::lock_guard lock(mutex_);
  return handlers_.erase(token) == 1;
}

bool ScriptedDevice::connection_status(rt::ConnectionStatus& out) {
  if (runtime_.step("device.status", address_) == Step::Fail) return false;
  const std::optional<Transmitter> t = runtime_.transmitter(address_);
  out = t && !closed() ? t->connection : rt::ConnectionStatus::Disconnected;
  return true;
}

bool ScriptedDevice::close() {
  if (runtime_.step("device.close", address_) == Step::Fail) return false;
  closed_ = true;
  return true;
}

std::size_t ScriptedDevice::handler_count() {
  std::lock_guard lock(mutex_);
  return handlers_.size();
}

void ScriptedDevice::raise_status_changed() {
  std::vector<std::shared_ptr<rt::ConnectionStatusHandler>> handlers;
  {
    std::lock_guard lock(mutex_);
    for (auto& [token, handler] : handlers_) handlers.push_back(handler);
  }
  const std::shared_ptr<rt::Device> self = shared_from_this();
  for (auto& handler : handlers) handler->invoke(self);
}

Step ScriptedRuntime::step(std::string_view name, std::uint64_t address) const {
  return script_ ? script_(Call{name, address}) : Step::Proceed;
}

void ScriptedRuntime::add_transmitter(std::uint64_t address, Transmitter transmitter) {
  std::lock_guard lock(mutex_);
  transmitters_[address] = std::move(transmitter);
}

void ScriptedRuntime::remove_transmitter(std::uint64_t address) {
  std::lock_guard lock(mutex_);
  transmitters_.erase(address);
}

void ScriptedRuntime::set_connection(std::uint64_t address, rt::ConnectionStatus status) {
  std::lock_guard lock(mutex_);
  auto it = transmitters_.find(address);
  if (it != transmitters_.end()) it->second.connection = status;
}

std::optional<Transmitter> ScriptedRuntime::transmitter(std::uint64_t address) {
  std::lock_guard lock(mutex_);
  auto it = transmitters_.find(address);
  if (it == transmitters_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::shared_ptr<ScriptedDevice>> ScriptedRuntime::devices(std::uint64_t address) {
  std::lock_guard lock(mutex_);
  auto it = devices_.find(address);
  return it == devices_.end() ? std::vector<std::shared_ptr<ScriptedDevice>>{} : it->second;
}

std::vector<Write> ScriptedRuntime::writes() {
  std::lock_guard lock(mutex_);
  return writes_;
}

void ScriptedRuntime::clear_writes() {
  std::lock_guard lock(mutex_);
  writes_.clear();
}

void ScriptedRuntime::record_write(Write write) {
  std::lock_guard lock(mutex_);
  writes_.push_back(std::move(write));
}

void ScriptedRuntime::advertise(const AdvertisementSpec& spec) {
  std::vector<std::shared_ptr<rt::AdvertisementReceivedHandler>> handlers;
  {
    std::lock_guard lock(mutex_);
    for (auto& weak : watchers_) {
      if (auto watcher = weak.lock(); watcher && watcher->running()) {
        for (auto& handler : watcher->handlers()) handlers.push_back(handler);
      }
    }
  }
  for (auto& handler : handlers) {
    ScriptedAdvertisementArgs args(spec);
    handler->invoke(&args);
  }
}

std::size_t ScriptedRuntime::running_watchers() {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(watchers_.begin(), watchers_.end(), [](auto& weak) {
    auto watcher = weak.lock();
    return watcher && watcher->running();
  }));
}

std::shared_ptr<rt::AdvertisementWatcher> ScriptedRuntime::create_watcher() {
  if (step("watcher.create") == Step::Fail) return nullptr;
  auto watcher = std::make_shared<ScriptedWatcher>(*this);
  std::lock_guard lock(mutex_);
  std::erase_if(watchers_, [](auto& weak) { return weak.expired(); });
  watchers_.push_back(watcher);
  return watcher;
}

rt::Async<std::shared_ptr<rt::Device>> ScriptedRuntime::device_from_address_async(
    std::uint64_t address) {
  const Step s = step("device.lookup", address);
  std::shared_ptr<ScriptedDevice> device;
  if (s == Step::Proceed && transmitter(address)) {
    device = std::make_shared<ScriptedDevice>(*this, address);
    std::lock_guard lock(mutex_);
    devices_[address].push_back(device);
  }
  return operation<std::shared_ptr<rt::Device>>(*this, s, std::move(device));
}

rt::Async<std::shared_ptr<rt::Session>> ScriptedRuntime::session_from_device_id_async(
    const std::shared_ptr<rt::DeviceId>& id) {
  auto* scripted = dynamic_cast<const ScriptedDeviceId*>(id.get());
  if (scripted == nullptr) return nullptr;
  const std::u16string& device_id = scripted->text;
  std::uint64_t address = 0;
  const std::size_t hash = device_id.find(u'#');
  for (std::size_t i = hash == std::u16string::npos ? device_id.size() : hash + 1;
       i < device_id.size(); ++i) {
    const char16_t c = device_id[i];
    const unsigned digit = c >= u'a' && c <= u'f' ? static_cast<unsigned>(c - u'a' + 10)
                                                  : static_cast<unsigned>(c - u'0');
    address = (address << 4) | (digit & 0xF);
  }
  const Step s = step("session.lookup", address);
  const std::optional<Transmitter> t = transmitter(address);
  std::shared_ptr<rt::Session> session;
  if (t && t->session) session = std::make_shared<ScriptedSession>(*this, address, t->max_pdu);
  return operation(*this, s, std::move(session));
}

std::shared_ptr<rt::Buffer> ScriptedRuntime::buffer_from_bytes(
    std::span<const std::uint8_t> bytes) {
  if (step("buffer") == Step::Fail) return nullptr;
  return std::make_shared<ScriptedBuffer>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::shared_ptr<rt::DataReader> ScriptedRuntime::reader_from_buffer(
    const std::shared_ptr<rt::Buffer>& buffer) {
  auto* scripted = dynamic_cast<ScriptedBuffer*>(buffer.get());
  if (scripted == nullptr || step("reader") == Step::Fail) return nullptr;
  return std::make_shared<ScriptedReader>(*this, scripted->bytes);
}

void ScriptedRuntime::sleep_for(std::chrono::nanoseconds duration) {
  clock_ += duration.count();
  std::this_thread::yield();
}

}  // namespace vnt_ble::scripted
