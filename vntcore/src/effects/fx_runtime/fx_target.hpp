// The target resolver: which fixtures a running effect cycles over when its
// target changes while it runs. The host sends the effect's fixtures in
// running order, its named groups, the new target, the fixtures cycling now
// and, at a cycle boundary, the event "tick"; the answer names the fixtures
// of the cycle, a target still waiting for the next boundary, the fixtures to
// let go, and a state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vntcore::fx_runtime {

// Request (a JSON object; members of another form count as absent, and only
// the string items of id arrays count):
//   "ordered": [ids]            the effect's fixtures in running order
//   "groups": {group: [ids]}    named groups
//   "target": {first member}    "fixtures": {"ids": [ids]}, "dynamicGroup":
//                               {"id": group}, anything else: all of "ordered"
//   "current": [ids]            the fixtures cycling now
//   "event": "tick"             a cycle boundary
// Response, compact JSON in this member order:
//   "cycle": [ids], "pending": [ids] (only while a target waits),
//   "released": [ids] (byte order, each once), "state": "ready", "retarget"
//   (no usable target) or the number of requested fixtures not in "ordered".
// Nothing when the bytes are not JSON or not an object.
std::optional<std::vector<std::uint8_t>> fx_target_resolver_resolve(
    std::span<const std::uint8_t> request);

}  // namespace vntcore::fx_runtime
