// The plain C exports of the struct-of-arrays effect engine: argument checks
// (null, alignment and size limits) and the boundary guard around the engine.
#include <cstdint>
#include <span>

#include "ffi_guard/guard.hpp"
#include "fx_soa/fx_soa.hpp"
#include "vntcore/fx_soa.h"

namespace {

using vntcore::Result;
using Engine = vntcore::fx_soa::FxSoaEngine;

// Three results come from this layer itself: success, an argument turned down before the engine
// sees it, and the fallback handed to the boundary guard. Errors the engine reports get their code
// from error_c_status instead.
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kRefused = 1;
constexpr std::uint32_t kFault = 2;
// Counts of 32-bit elements given as 64-bit sizes stay below this.
constexpr std::uint64_t kMaxElements = std::uint64_t{1} << 61;

// The alignment a must be a power of two, because a - 1 serves as the bit mask: for a = 8 the mask
// is 7, so an address ending in 0x4 fails. Null counts as aligned, which is why callers test for
// it separately.
bool aligned(const void* p, std::uintptr_t a) {
  return (reinterpret_cast<std::uintptr_t>(p) & (a - 1)) == 0;
}

// The handle is the engine's own address under an opaque type, so null and alignment are all that
// can be checked here. The host must not use a handle again after destroying it.
Engine* engine_of(FxSoaEngine* h) {
  if (h == nullptr || !aligned(h, 8)) return nullptr;
  return reinterpret_cast<Engine*>(h);
}

std::uint32_t status_of(const Result<void>& r) {
  return r.ok() ? kOk : static_cast<std::uint32_t>(vntcore::error_c_status(r.error()));
}

// An exception must not cross the C boundary, so the body runs inside the guard with kFault as the
// fallback. The inner lambda pins the return type to the fallback's.
template <class F>
std::uint32_t guarded(const char* name, F&& body) {
  return vntcore::ffi_guard::guard_or(name, kFault, [&]() -> std::uint32_t { return body(); });
}

}  // namespace

extern "C" {

// A count out of range and a fault caught by the guard both come back as null, so the host cannot
// tell them apart.
VNTCORE_EXPORT FxSoaEngine* vnt_fx_soa_create(uint32_t fixture_count, uint16_t values_per_fixture) {
  return vntcore::ffi_guard::guard_or(
      "vnt_fx_soa_create", static_cast<FxSoaEngine*>(nullptr), [&]() -> FxSoaEngine* {
        Result<std::unique_ptr<Engine>> made = Engine::create(fixture_count, values_per_fixture);
        if (!made.ok()) return nullptr;
        // Ownership passes to the host here; vnt_fx_soa_destroy takes it back, once per handle.
        return reinterpret_cast<FxSoaEngine*>(made.value().release());
      });
}

// A refused handle turns into null, and deleting null does nothing. The cast back to Engine is
// needed for the right destructor to run.
VNTCORE_EXPORT void vnt_fx_soa_destroy(FxSoaEngine* engine) { delete engine_of(engine); }

VNTCORE_EXPORT uint32_t vnt_fx_soa_set_fixtures(FxSoaEngine* engine, const FxSoaFixture* fixtures,
                                                uint32_t count, const float* base_values,
                                                uint64_t base_count) {
  Engine* e = engine_of(engine);
  if (e == nullptr) return kRefused;
  // The pointer matters only when there are records to read; a count of 0 goes on to the engine,
  // which answers with its Range error.
  if (count != 0 && (fixtures == nullptr || !aligned(fixtures, 4))) return kRefused;
  // Below 2^61 elements of 4 bytes, the byte size stays under 2^63 and so fits a signed 64-bit
  // pointer difference.
  if (base_values != nullptr && (!aligned(base_values, 4) || base_count >= kMaxElements)) {
    return kRefused;
  }
  return guarded("vnt_fx_soa_set_fixtures", [&] {
    const std::span<const FxSoaFixture> records =
        count == 0 ? std::span<const FxSoaFixture>()
                   : std::span<const FxSoaFixture>(fixtures, count);
    return status_of(e->set_fixtures(records, base_values, base_count));
  });
}

VNTCORE_EXPORT uint32_t vnt_fx_soa_set_effects(FxSoaEngine* engine, const FxSoaEffect* effects,
                                               uint32_t count) {
  Engine* e = engine_of(engine);
  if (e == nullptr) return kRefused;
  // Checked ahead of the engine's own limit, so an oversized table yields kRefused rather than the
  // engine's Range code.
  if (count > vntcore::fx_soa::kMaxEffects) return kRefused;
  if (count != 0 && (effects == nullptr || !aligned(effects, 8))) return kRefused;
  return guarded("vnt_fx_soa_set_effects", [&] {
    const std::span<const FxSoaEffect> records =
        count == 0 ? std::span<const FxSoaEffect>() : std::span<const FxSoaEffect>(effects, count);
    return status_of(e->set_effects(records));
  });
}

VNTCORE_EXPORT uint32_t vnt_fx_soa_set_base_values(FxSoaEngine* engine, const float* values,
                                                   uint64_t count) {
  Engine* e = engine_of(engine);
  if (e == nullptr || count >= kMaxElements) return kRefused;
  // The values pointer is ignored for a count of 0. An engine holds at least one value, so the
  // empty span comes back as a Length error.
  if (count == 0) return status_of(e->set_base_values({}));
  if (values == nullptr || !aligned(values, 4)) return kRefused;
  return status_of(e->set_base_values(std::span<const float>(values, count)));
}

VNTCORE_EXPORT uint32_t vnt_fx_soa_set_masters(FxSoaEngine* engine, const FxSoaMasters* masters) {
  Engine* e = engine_of(engine);
  if (e == nullptr || masters == nullptr || !aligned(masters, 4)) return kRefused;
  e->set_masters(*masters);
  return kOk;
}

VNTCORE_EXPORT uint32_t vnt_fx_soa_set_stomp(FxSoaEngine* engine, uint32_t fixture, uint8_t mask) {
  Engine* e = engine_of(engine);
  if (e == nullptr) return kRefused;
  return guarded("vnt_fx_soa_set_stomp", [&] { return status_of(e->set_stomp(fixture, mask)); });
}

VNTCORE_EXPORT uint32_t vnt_fx_soa_set_stomp_all(FxSoaEngine* engine, const uint8_t* masks,
                                                 uint32_t count) {
  Engine* e = engine_of(engine);
  // Masks are single bytes, so no alignment test is needed, but null is refused even for a count
  // of 0.
  if (e == nullptr || masks == nullptr) return kRefused;
  return guarded("vnt_fx_soa_set_stomp_all", [&] {
    return status_of(e->set_stomp_all(std::span<const std::uint8_t>(masks, count)));
  });
}

VNTCORE_EXPORT uint32_t vnt_fx_soa_set_effect_live_size(FxSoaEngine* engine, int32_t effect_id,
                                                        float size) {
  Engine* e = engine_of(engine);
  if (e == nullptr) return kRefused;
  // Negative ids wrap instead of being refused: -1 becomes 4294967295, and gives Range unless a
  // slot has that id.
  return status_of(e->set_effect_live_size(static_cast<std::uint32_t>(effect_id), size));
}

VNTCORE_EXPORT uint32_t vnt_fx_soa_release_effect(FxSoaEngine* engine, int32_t effect_id) {
  Engine* e = engine_of(engine);
  if (e == nullptr) return kRefused;
  return status_of(e->release_effect(static_cast<std::uint32_t>(effect_id)));
}

VNTCORE_EXPORT uint32_t vnt_fx_soa_tick(FxSoaEngine* engine, double dt, float* output,
                                        uint64_t output_len) {
  Engine* e = engine_of(engine);
  if (e == nullptr || output_len >= kMaxElements) return kRefused;
  // Null is let through only with length 0, and the engine then reports Length. A buffer longer
  // than fixtures x values is fine: 100 fixtures of 16 values need 1600 entries.
  if (output == nullptr ? output_len != 0 : !aligned(output, 4)) return kRefused;
  return guarded("vnt_fx_soa_tick", [&] {
    const std::span<float> out =
        output == nullptr ? std::span<float>() : std::span<float>(output, output_len);
    return status_of(vntcore::fx_soa::fx_soa_tick_run(*e, dt, out));
  });
}

}  // extern "C"
