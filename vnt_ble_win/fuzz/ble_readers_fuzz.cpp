// Outside bytes the library reads: advertisements (address, signal, service
// identifiers, a UTF-16 local name), status characteristic values, and the
// host's DMX frames with the delta packets made from them. Checks that
// nothing crashes or reads out of bounds, and that packets always rebuild
// the frame within the packet limit.
#include <cstdlib>
#include <cstring>

#include "library.hpp"
#include "packet_testing.hpp"
#include "scripted_runtime.hpp"
#include "text.hpp"

namespace {

using namespace vnt_ble;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
};

struct World {
  scripted::ScriptedRuntime rt;
  BleLibrary lib{rt};
  World() {
    lib.init();
    lib.start_scan();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  Reader in{data, size};

  // Name text as raw bytes: trimming and the filter take any byte string.
  const std::string raw(reinterpret_cast<const char*>(data), size);
  (void)ble_name_filter(raw);
  if (trim_white_space(raw).size() > raw.size()) std::abort();

  // One advertisement; the address is kept small so the list stays bounded.
  scripted::AdvertisementSpec adv;
  const std::uint8_t flags = in.byte();
  if (!(flags & 1)) adv.address = in.byte();
  if (!(flags & 2)) adv.rssi = static_cast<std::int16_t>(in.u16());
  adv.has_advertisement = !(flags & 4);
  if (flags & 8) adv.service_uuids = std::nullopt;
  adv.name_unreadable = (flags & 16) != 0;
  const std::size_t uuid_count = in.byte() % 4;
  for (std::size_t i = 0; i < uuid_count && adv.service_uuids; ++i) {
    rt::Guid g = in.byte() & 1 ? ble_service_uuid : rt::Guid{};
    g.data1 ^= in.byte() & 1;
    adv.service_uuids->push_back(g);
  }
  const std::size_t name_units = in.byte() % 40;
  for (std::size_t i = 0; i < name_units; ++i) adv.name.push_back(static_cast<char16_t>(in.u16()));
  world->rt.advertise(adv);
  const std::string utf8 = utf16_to_utf8(adv.name);
  if (utf8.size() > adv.name.size() * 3) std::abort();

  const std::int32_t count = world->lib.discovered_count();
  if (count > 0) {
    const std::int32_t index = in.byte() % count;
    std::uint8_t name[130];
    const std::int32_t capacity = 1 + in.byte() % 128;
    const std::int32_t n = world->lib.get_discovered_name(index, name, capacity);
    if (n < 0 || n > capacity) std::abort();
  }

  // A frame of the host's bytes against a previous frame, at some payload size.
  const std::size_t max_payload = in.byte();
  const std::size_t gap = in.byte() % 8;
  testing::Frame previous{}, frame{};
  for (std::size_t i = 0; i < dmx_slots && in.size > 0; ++i) previous[i] = in.byte();
  frame = previous;
  while (in.size >= 3) {
    const std::size_t slot = in.u16() % dmx_slots;
    frame[slot] = in.byte();
  }
  const auto packets =
      ble_packet_encode(frame, std::span<const std::uint8_t>(previous), max_payload, gap);
  if (max_payload >= 3) {
    testing::Frame held = previous;
    if (!testing::apply_packets(held, packets, std::min<std::size_t>(max_payload, 244)).empty() ||
        held != frame) {
      std::abort();
    }
  } else if (!packets.empty()) {
    std::abort();
  }

  // The same bytes as a transmitter's status value, read at some capacity.
  static std::uint64_t next = 1000;
  const std::uint64_t address = next++;
  scripted::Transmitter t;
  t.status_value.assign(data, data + std::min<std::size_t>(size, 600));
  world->rt.add_transmitter(address, t);
  if (world->lib.connect(address) == BLE_OK) {
    std::uint8_t status[64];
    const std::int32_t capacity = 1 + static_cast<std::int32_t>(size % 64);
    const std::int32_t n = world->lib.read_status(address, status, capacity);
    if (n < 0 || n > capacity || std::memcmp(status, data, static_cast<std::size_t>(n)) != 0)
      std::abort();
    world->lib.disconnect(address);
  }
  world->rt.remove_transmitter(address);
  return 0;
}
