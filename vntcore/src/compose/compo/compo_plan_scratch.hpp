// Work areas of the conditional plans inside a thread's compose scratch.
// They keep their capacity from window to window, so the steady state of a
// compose allocates nothing for its plans.
#pragma once

#include <cstdint>
#include <vector>

namespace vntcore::compo {

struct PlanScratch {
  // Per position of the window.
  std::vector<std::uint8_t> input;         // the window's bytes when applied
  std::vector<std::uint8_t> output;        // the bytes the plan writes
  std::vector<std::uint8_t> effective;     // attribute byte where present, else input
  std::vector<std::uint8_t> attribute;     // byte the fixture's own attributes give
  std::vector<std::uint8_t> attr_present;  // 1 where an attribute byte was written
  std::vector<std::uint8_t> attr_driven;   // 1: feeds the controls, 0: restored as given
  std::vector<std::uint8_t> restore;       // 1: the finish writes the attribute byte back
  std::vector<std::uint8_t> marked;        // written by an enabled control that is not direct
  std::vector<std::uint8_t> scaled;        // marked and master scaled
  std::vector<std::uint8_t> capture;       // window bytes kept for the finish
  // Per control.
  std::vector<std::int32_t> value;
  std::vector<std::uint8_t> valid;
  std::vector<std::int32_t> range;
  std::vector<std::uint8_t> condition;
  std::vector<std::uint8_t> enabled;
  // Per branch.
  std::vector<std::uint8_t> active;
  std::vector<std::int32_t> chosen;
  std::vector<std::uint8_t> conflict;
  std::vector<double> weight;
  // Per link.
  std::vector<std::uint8_t> link_active;
  std::vector<std::uint8_t> engaged;
  // Accepted claims and the union of their channel-set masks.
  std::vector<std::uint32_t> accepted;
  std::vector<std::uint64_t> claimed;
  // Per channel of the fixture whose inputs are being written.
  std::vector<std::uint8_t> pair_value;
  std::vector<std::uint8_t> pair_kind;  // 2 not set, 1 plan driven, 0 restored as given
  std::vector<std::uint8_t> locked;
};

}  // namespace vntcore::compo
