// Arbitrary host bytes as an encoded fixture record through the resting-safety
// export (the record reader refuses or reads, never crashes), and arbitrary
// names and channel lists through the resolution itself: every resting byte
// lies within the footprint, at most once per offset, and fits a DMX byte; a
// found shutter rule has the pair key that was looked up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "resting_safety/resting_safety.hpp"
#include "vntcore/bridge.h"
#include "vntcore/vntcore_interface.h"

namespace {

using namespace vntcore::resting_safety;

void check_at(bool ok, int line) {
  if (!ok) {
    std::fprintf(stderr, "check failed at line %d\n", line);
    __builtin_trap();
  }
}
#define check(ok) check_at((ok), __LINE__)

void release(ByteBuffer b) {
  CallStatus s{};
  if (b.data != nullptr) ffi_vntcore_buffer_free(b, &s);
}

ByteBuffer owned(const std::uint8_t* data, std::size_t size) {
  CallStatus st{};
  return ffi_vntcore_buffer_from_bytes(
      ForeignBytes{static_cast<std::int32_t>(size), size == 0 ? nullptr : data}, &st);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  {
    CallStatus st{0, ByteBuffer{0, 0, nullptr}};
    release(bind_vntcore_fn_func_resting_safety_resolve_fixture(owned(data, size), &st));
    check(st.code == 0 || st.code == 2);
    release(st.error_buf);
  }

  // The same bytes as seven names separated by zero bytes, then channel data.
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  RestingSafetyFixtureInput in;
  std::string* names[] = {&in.fixture_id,         &in.fixture_name, &in.manufacturer,     &in.model,
                          &in.proof_manufacturer, &in.proof_model,  &in.source_fixture_id};
  std::size_t at = 0;
  for (std::string* name : names) {
    const std::size_t end = std::min(all.find('\0', at), all.size());
    *name = std::string(all.substr(at, end - at));
    at = std::min(end + 1, all.size());
  }
  const std::string_view rest = all.substr(at);
  in.footprint = rest.empty() ? 0 : static_cast<std::uint8_t>(rest[0]);
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(rest[i]);
    in.layout_roles.push_back(b % 26);
    in.layout_is_fine.push_back(static_cast<std::uint8_t>(b >> 7));
    if (b & 0x40) in.exact_roles.push_back(b & 0x20 ? "control" : "effect");
    in.snap_steps.push_back(b % 11);
    if (b & 0x10)
      in.strobe_caps.push_back({static_cast<std::uint32_t>(i - 1), b & 0x08 ? 0u : 12u});
    if (b & 0x04)
      in.lighting_mode_slots.push_back({static_cast<std::uint32_t>(b % 40), (b & 2) != 0, b * 3u});
  }
  std::set<std::uint32_t> offsets;
  for (const RestingSafetyByte& r : resting_safety_bytes_of(in)) {
    check(r.offset < in.footprint);
    check(r.byte <= 255);
    check(offsets.insert(r.offset).second);
  }
  if (auto rule = resting_shutter_rule_find(in.manufacturer, in.model)) {
    check(resting_pair_key(rule->brand, rule->model) ==
          resting_pair_key(in.manufacturer, in.model));
  }
  return 0;
}
