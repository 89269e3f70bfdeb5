/*
 * Exposes the compose rig through C functions and through the ComposeRig methods create and
 * compose. A handle is the address of a ComposeRig: vntcore_compo_new gives it out, the other
 * calls cast it back, and vntcore_compo_free ends its life. Pointers and lengths are checked
 * before the rig is used, and results are reduced to a few status codes. Composing and plan
 * updates take the same rig lock, so they never overlap on one rig.
 */
#include "compo/compo_api.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "compo/compo_frame.hpp"
#include "ffi_guard/guard.hpp"
#include "vntcore/compo.h"

namespace vntcore::compo {
namespace {

// Relaxed access is enough, because the number stands alone and no other data is published through
// it.
std::atomic<std::uint32_t> g_parallel_threshold{98304};

constexpr std::uint64_t kMaxByteCount = 0x7FFFFFFFFFFFFFFFull;
constexpr std::uint32_t kStatusOk = 0;
constexpr std::uint32_t kStatusRefused = 1;
constexpr std::uint32_t kStatusFault = 2;

// Length and Range both become kStatusRefused, so a C caller cannot tell them apart; only Panic
// becomes kStatusFault.
std::uint32_t c_status(const Result<void>& r) {
  if (r.ok()) return kStatusOk;
  return r.error() == VntCoreError::Panic ? kStatusFault : kStatusRefused;
}

// A caller's (pointer, count) as bytes: null only with a count of 0.
bool c_bytes(const std::uint8_t* data, std::uint64_t len, std::span<const std::uint8_t>& out) {
  // The limit is the largest signed 64-bit value and applies even when the pointer is null.
  if (len > kMaxByteCount) return false;
  if (data == nullptr) {
    if (len != 0) return false;
    out = {};
    return true;
  }
  out = {data, static_cast<std::size_t>(len)};
  return true;
}

ComposeRig* rig_of(VntcoreCompo* handle) { return reinterpret_cast<ComposeRig*>(handle); }
const ComposeRig* rig_of(const VntcoreCompo* handle) {
  return reinterpret_cast<const ComposeRig*>(handle);
}

}  // namespace

std::uint32_t compo_parallel_threshold() {
  return g_parallel_threshold.load(std::memory_order_relaxed);
}

void compo_set_parallel_threshold(std::uint32_t channels) {
  g_parallel_threshold.store(channels, std::memory_order_relaxed);
}

// The bound is inclusive: at the initial threshold a rig of 98304 channels asks for the parallel
// path and one of 98303 does not. A threshold of 0 selects it for every rig.
bool compo_parallel_wanted(const ComposeRig& rig) {
  return rig.total_channels >= compo_parallel_threshold();
}

Result<std::unique_ptr<ComposeRig>> ComposeRig::create(std::span<const std::uint8_t> rig) {
  return compo_rig_read(rig);
}

Result<ByteList> ComposeRig::compose(std::span<const std::uint8_t> frame) {
  // The output is built in the buffer handed to the host, without a copy.
  ByteList out(universe_count() * kUniverseBytes);
  std::span<std::uint8_t> view(out.data(), out.size());
  std::fill(view.begin(), view.end(), std::uint8_t{0});
  const bool parallel = compo_parallel_wanted(*this);
  // On a refusal only the error is returned and the buffer is dropped with this call.
  if (auto r = compose_locked(*this, frame, view, std::nullopt, parallel); !r) return r.error();
  return out;
}

}  // namespace vntcore::compo

using vntcore::compo::ComposeRig;
namespace ffi_guard = vntcore::ffi_guard;

extern "C" {

// The caller owns the returned handle and must pass it to vntcore_compo_free once. Null stands for
// every kind of failure, from a bad pointer and length pair to a refused description.
VNTCORE_EXPORT VntcoreCompo* vntcore_compo_new(const uint8_t* rig, uint64_t rig_len) {
  return ffi_guard::guard_or("vntcore_compo_new", static_cast<VntcoreCompo*>(nullptr),
                             [&]() -> VntcoreCompo* {
                               std::span<const std::uint8_t> bytes;
                               if (!vntcore::compo::c_bytes(rig, rig_len, bytes)) return nullptr;
                               auto built = vntcore::compo::compo_rig_read(bytes);
                               if (!built) return nullptr;
                               std::unique_ptr<ComposeRig> r = std::move(built).value();
                               // The unique_ptr still owns the rig here, so this return frees it;
                               // release comes only after the last check.
                               if (r->universe_count() > vntcore::compo::kCompoMaxCUniverses)
                                 return nullptr;
                               return reinterpret_cast<VntcoreCompo*>(r.release());
                             });
}

VNTCORE_EXPORT uint32_t vntcore_compo_set_plans(VntcoreCompo* handle, const uint8_t* update,
                                                uint64_t update_len) {
  return ffi_guard::guard_or(
      "vntcore_compo_set_plans", vntcore::compo::kStatusFault, [&]() -> std::uint32_t {
        std::span<const std::uint8_t> bytes;
        if (handle == nullptr || !vntcore::compo::c_bytes(update, update_len, bytes))
          return vntcore::compo::kStatusRefused;
        ComposeRig& rig = *vntcore::compo::rig_of(handle);
        // Held for the whole update, so an overlapping compose never reads lists
        // while they are replaced.
        std::lock_guard<std::mutex> hold(rig.lock);
        // A refused update is not rolled back: the old lists are already emptied, and what was
        // read before the failure stays.
        return vntcore::compo::c_status(vntcore::compo::compo_update_plans(rig, bytes));
      });
}

// The output length must match the rig's universe count exactly; a larger buffer is refused too.
// No length comes with extra, so a non-null pointer must have kUniverseBytes writable bytes behind
// it. This entry passes false for parallel whatever the threshold says.
VNTCORE_EXPORT uint32_t vntcore_compo_compose(VntcoreCompo* handle, const uint8_t* frame,
                                              uint64_t frame_len, uint8_t* output,
                                              uint64_t output_len, uint8_t* extra) {
  return ffi_guard::guard_or(
      "vntcore_compo_compose", vntcore::compo::kStatusFault, [&]() -> std::uint32_t {
        using namespace vntcore::compo;
        std::span<const std::uint8_t> bytes;
        if (handle == nullptr || !c_bytes(frame, frame_len, bytes)) return kStatusRefused;
        ComposeRig& rig = *rig_of(handle);
        if (output == nullptr || output_len > kMaxByteCount ||
            output_len != rig.universe_count() * kUniverseBytes)
          return kStatusRefused;
        std::optional<std::span<std::uint8_t>> extra_buf;
        if (extra != nullptr) extra_buf = std::span<std::uint8_t>(extra, kUniverseBytes);
        return c_status(compose_locked(rig, bytes, {output, static_cast<std::size_t>(output_len)},
                                       extra_buf, false));
      });
}

// Returns the number of universes and, when output is given, copies their numbers there in list
// order. No capacity is passed, so call once with null to learn the count, then again with an
// array of at least that many entries.
VNTCORE_EXPORT uint32_t vntcore_compo_universes(const VntcoreCompo* handle, uint32_t* output) {
  constexpr std::uint32_t kRefused = 0xFFFFFFFFu;
  return ffi_guard::guard_or("vntcore_compo_universes", kRefused, [&]() -> std::uint32_t {
    if (handle == nullptr) return kRefused;
    // The copy writes whole 32-bit values, so a misaligned pointer is refused before anything is
    // written.
    if (output != nullptr && reinterpret_cast<std::uintptr_t>(output) % alignof(std::uint32_t) != 0)
      return kRefused;
    const ComposeRig& rig = *vntcore::compo::rig_of(handle);
    if (output != nullptr) std::copy(rig.universe_list.begin(), rig.universe_list.end(), output);
    return static_cast<std::uint32_t>(rig.universe_list.size());
  });
}

// Null is accepted, as deleting it does nothing. No other call may be using the handle, because
// the rig's mutex is destroyed along with it.
VNTCORE_EXPORT void vntcore_compo_free(VntcoreCompo* handle) {
  delete vntcore::compo::rig_of(handle);
}

}  // extern "C"
