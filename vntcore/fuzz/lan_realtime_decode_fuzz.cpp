// Reads arbitrary bytes as a realtime frame. An accepted frame must be a
// fixed point after one re-encoding (repeats merged, order sorted), and the
// flat answer must agree with the structured one: present exactly when no
// fixture carries a colour saturation, and encoding back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "lan_wire/lan_realtime.hpp"

using namespace vntcore::lan_wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  const auto frame = realtime_frame_decode(in);
  const auto flat = lan_realtime_decode(in);
  if (!frame) {
    VNT_FUZZ_CHECK(!flat);
    return 0;
  }
  const bool coloured = std::any_of(frame->fixtures.begin(), frame->fixtures.end(),
                                    [](const RealtimeFixture& f) { return f.color_saturation; });
  VNT_FUZZ_CHECK(flat.has_value() == !coloured);
  VNT_FUZZ_CHECK(frame->fixtures.size() <= kRealtimeMaxFixtures);
  const auto once = realtime_frame_encode(*frame);
  const auto again = realtime_frame_decode(once);
  VNT_FUZZ_CHECK(again.has_value());
  VNT_FUZZ_CHECK(realtime_frame_encode(*again) == once);
  if (flat) {
    const auto bytes = lan_realtime_encode(*flat);
    VNT_FUZZ_CHECK(bytes.ok() && bytes.value() == once);
  }
  return 0;
}
