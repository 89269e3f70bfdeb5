// Arbitrary bytes as compose frames on a few fixed rigs (the first byte picks
// the rig and whether an extra buffer is given). Every frame is composed on
// two copies of the rig, serially and asking for the worker pool: both give
// the same status and the same bytes, and a refused frame leaves the output
// and the extra buffer untouched.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "compo/compo_frame.hpp"
#include "compo/compose_plan_rig.hpp"
#include "compo/compose_shared_rig.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vntcore;
using namespace vntcore::compo;
using namespace vntcore::compo::testing;

struct RigPair {
  std::unique_ptr<ComposeRig> serial, pooled;
};

std::vector<RigPair>& rigs() {
  static std::vector<RigPair> all = [] {
    std::vector<RigPair> v;
    for (const RigSpec& s : {mixed_rig_spec(3), full_rig_spec(), feature_rig_spec(), plan_rig_spec(2)}) {
      const std::vector<std::uint8_t> blob = build_rig(s);
      v.push_back({std::move(compo_rig_read(blob)).value(), std::move(compo_rig_read(blob)).value()});
    }
    return v;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  RigPair& pair = rigs()[data[0] % rigs().size()];
  const bool with_extra = (data[0] & 0x80) != 0;
  const std::span<const std::uint8_t> frame(data + 1, size - 1);
  const std::size_t len = pair.serial->universe_count() * kUniverseBytes;
  std::vector<std::uint8_t> a(len, 0xA5), b(len, 0xA5);
  std::vector<std::uint8_t> ea(kUniverseBytes, 0x5A), eb(kUniverseBytes, 0x5A);
  std::optional<std::span<std::uint8_t>> xa, xb;
  if (with_extra) {
    xa = std::span<std::uint8_t>(ea);
    xb = std::span<std::uint8_t>(eb);
  }
  const auto ra = compose_locked(*pair.serial, frame, a, xa, false);
  const auto rb = compose_locked(*pair.pooled, frame, b, xb, true);
  VNT_FUZZ_CHECK(ra.ok() == rb.ok());
  if (!ra) {
    VNT_FUZZ_CHECK(ra.error() == rb.error());
    VNT_FUZZ_CHECK(ra.error() == VntCoreError::Length || ra.error() == VntCoreError::Range);
    VNT_FUZZ_CHECK(a == std::vector<std::uint8_t>(len, 0xA5) && ea == std::vector<std::uint8_t>(kUniverseBytes, 0x5A));
    VNT_FUZZ_CHECK(b == a && eb == ea);
    return 0;
  }
  VNT_FUZZ_CHECK(a == b);
  VNT_FUZZ_CHECK(ea == eb);
  return 0;
}
