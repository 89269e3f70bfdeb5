// Reads arbitrary datagrams as PosiStageNet data and info packets. A packet
// that is accepted must encode again (an info packet unless it grew past the
// largest size), and the encoded packet must read back to the same values
// bit for bit.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "psn/psn.hpp"

namespace {

using namespace vntcore::psn;

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
bool same(const std::optional<CuVec3>& a, const std::optional<CuVec3>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (same_bits(a->x, b->x) && same_bits(a->y, b->y) && same_bits(a->z, b->z));
}
bool same(const CuPsnHeader& a, const CuPsnHeader& b) {
  return a.timestamp_us == b.timestamp_us && a.version_high == b.version_high &&
         a.version_low == b.version_low && a.frame_id == b.frame_id &&
         a.frame_packet_count == b.frame_packet_count;
}
bool same(const CuPsnTrackerData& a, const CuPsnTrackerData& b) {
  return a.id == b.id && same(a.pos, b.pos) && same(a.speed, b.speed) && same(a.ori, b.ori) &&
         same(a.accel, b.accel) && same(a.target_pos, b.target_pos) &&
         a.timestamp_us == b.timestamp_us && a.status.has_value() == b.status.has_value() &&
         (!a.status || same_bits(*a.status, *b.status));
}

void check_data(const CuPsnDataPacket& packet) {
  VNT_FUZZ_CHECK(packet.trackers.size() <= kMaxDecodedTrackers);
  const auto again = cu_psn_encode_data(packet.header, packet.trackers);
  VNT_FUZZ_CHECK(again.has_value());
  const auto back = cu_psn_decode_data(*again);
  VNT_FUZZ_CHECK(back && same(back->header, packet.header) &&
                 back->trackers.size() == packet.trackers.size());
  for (std::size_t i = 0; i < back->trackers.size(); ++i)
    VNT_FUZZ_CHECK(same(back->trackers[i], packet.trackers[i]));
}

void check_info(const CuPsnInfoPacket& packet) {
  VNT_FUZZ_CHECK(packet.trackers.size() <= kMaxDecodedTrackers);
  // A tracker without a name chunk grows by one chunk header when written
  // again, so the packet may now be too large.
  std::size_t expected = 24 + packet.system_name.size() + (packet.trackers.empty() ? 0 : 4);
  for (const auto& t : packet.trackers) expected += 8 + t.name.size();
  const auto again = cu_psn_encode_info(packet.header, packet.system_name, packet.trackers);
  if (!again) {
    VNT_FUZZ_CHECK(expected > kMaxPacketSize);
    return;
  }
  VNT_FUZZ_CHECK(again->size() == expected);
  const auto back = cu_psn_decode_info(*again);
  VNT_FUZZ_CHECK(back && same(back->header, packet.header) &&
                 back->system_name == packet.system_name &&
                 back->trackers.size() == packet.trackers.size());
  for (std::size_t i = 0; i < back->trackers.size(); ++i)
    VNT_FUZZ_CHECK(back->trackers[i].id == packet.trackers[i].id &&
                   back->trackers[i].name == packet.trackers[i].name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  if (const auto packet = cu_psn_decode_data(in)) check_data(*packet);
  if (const auto packet = cu_psn_decode_info(in)) check_info(*packet);
  return 0;
}
