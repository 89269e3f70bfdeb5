// A compose rig and a frame, both from the input: a flags byte (bit 7: an
// extra buffer is given), the rig's length as four bytes little-endian, the
// rig description, then the frame. Each input builds its own two copies of
// the rig, so nothing carries over between inputs. The frame is composed on
// both copies, serially and asking for the worker pool: both give the same
// status and the same bytes, and a refused frame leaves the output and the
// extra buffer untouched.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "compo/compo.hpp"
#include "compo/compo_frame.hpp"
#include "fuzz_check.hpp"

using namespace vntcore;
using namespace vntcore::compo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const bool with_extra = (data[0] & 0x80) != 0;
  const std::size_t rig_len = std::min<std::size_t>(
      size - 5, std::uint32_t{data[1]} | std::uint32_t{data[2]} << 8 |
                    std::uint32_t{data[3]} << 16 | std::uint32_t{data[4]} << 24);
  const std::span<const std::uint8_t> rig_bytes(data + 5, rig_len);
  auto serial = compo_rig_read(rig_bytes);
  if (!serial) return 0;
  auto pooled = compo_rig_read(rig_bytes);
  VNT_FUZZ_CHECK(pooled.ok());
  // Keep each input's outputs small: large rigs are the rig target's job.
  if (serial.value()->universe_count() > 64) return 0;
  const std::span<const std::uint8_t> frame(data + 5 + rig_len, size - 5 - rig_len);
  const std::size_t len = serial.value()->universe_count() * kUniverseBytes;
  std::vector<std::uint8_t> a(len, 0xA5), b(len, 0xA5);
  std::vector<std::uint8_t> ea(kUniverseBytes, 0x5A), eb(kUniverseBytes, 0x5A);
  std::optional<std::span<std::uint8_t>> xa, xb;
  if (with_extra) {
    xa = std::span<std::uint8_t>(ea);
    xb = std::span<std::uint8_t>(eb);
  }
  const auto ra = compose_locked(*serial.value(), frame, a, xa, false);
  const auto rb = compose_locked(*pooled.value(), frame, b, xb, true);
  VNT_FUZZ_CHECK(ra.ok() == rb.ok());
  if (!ra) {
    VNT_FUZZ_CHECK(ra.error() == rb.error());
    VNT_FUZZ_CHECK(ra.error() == VntCoreError::Length || ra.error() == VntCoreError::Range);
    VNT_FUZZ_CHECK(a == std::vector<std::uint8_t>(len, 0xA5) &&
                   ea == std::vector<std::uint8_t>(kUniverseBytes, 0x5A));
    VNT_FUZZ_CHECK(b == a && eb == ea);
    return 0;
  }
  VNT_FUZZ_CHECK(a == b);
  VNT_FUZZ_CHECK(ea == eb);
  return 0;
}
