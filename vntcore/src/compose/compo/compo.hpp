// The compose rig: the read-only model of one patch, built once from a rig
// description ("1RCV", little-endian) and then used for every frame.
//
// Building validates the whole description; refusals are Length (a field runs
// past the end, or a count exceeds the blob length) and Range (a value outside
// its range). Nothing of a refused description stays allocated, and no count
// in the description reserves memory beyond what its remaining bytes can hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "bytes/byte_cursor.hpp"
#include "bytes/bytes.hpp"
#include "compo/compo_conditional.hpp"
#include "compo/compo_plan_scratch.hpp"
#include "error/error.hpp"

namespace vntcore::compo {

inline constexpr std::uint32_t kRigMagic = 0x56435231;  // "1RCV"

// The composer's codes. A channel's layout role is one of them, and so is
// each of the 30 value slots of a fixture (FixtureValues): slot n holds the
// value that a channel of role n shows. Slot 27 has no role (the rig
// description refuses it as one); slots 8, 9 and 22 to 26 are not read from
// the frame (those roles are derived from other slots, or write 0).
enum LayoutRole : std::uint8_t {
  R_DIMMER = 0,  // slot: level
  R_RED = 1,
  R_GREEN = 2,
  R_BLUE = 3,
  R_WHITE = 4,
  R_STROBE = 5,
  R_COLOR_TEMPERATURE = 6,  // slot: position within the fixture's kelvin range
  R_AMBER = 7,              // slot: amber-side colour component
  R_DERIVED_A = 8,          // colour derived from red, green, blue and white
  R_DERIVED_B = 9,          // colour derived from red, green, blue, white and amber
  R_TINT = 10,              // green-magenta
  R_PAN = 11,
  R_TILT = 12,
  R_CYAN = 13,
  R_MAGENTA = 14,
  R_YELLOW = 15,
  R_PLAIN_A = 16,
  R_PLAIN_B = 17,
  R_COLOR_CONTROL = 18,  // slot: colour-control level
  R_INDEXED_A = 19,      // indexed parameters, copied unclamped
  R_INDEXED_B = 20,
  R_INDEXED_C = 21,
  R_COOL_WHITE = 22,
  R_WARM_WHITE = 23,
  R_UNUSED = 24,
  R_CHROMA_X = 25,
  R_CHROMA_Y = 26,
  R_COLOR_AMOUNT = 27,  // slot only: weight of the given colour against the white
  R_CIRCULAR = 28,      // circular parameter, written through the role-28 pairs
  R_EXTRA_LEVEL = 29,   // extra level, written through the role-29 pairs
};
inline constexpr unsigned kSlotCount = 30;

// Fixture flag bits the reader interprets (0x10, 0x40, 0x80, 0x200) and those
// it passes to the composer.
inline constexpr std::uint32_t kFixtureChromaticity = 0x01;       // computes x and y
inline constexpr std::uint32_t kFixtureChromaticityWhite = 0x02;  // mixes them towards the white
inline constexpr std::uint32_t kFixtureColourControlScaling = 0x04;
inline constexpr std::uint32_t kFixtureChromaticityChannels = 0x08;
inline constexpr std::uint32_t kFixtureColourControlFade = 0x20;  // crossfades the colour control
inline constexpr std::uint32_t kFixtureNoRaw = 0x100;             // no raw values, no plan
inline constexpr std::uint32_t kFixtureSpans = 0x10;
inline constexpr std::uint32_t kFixturePlanRequired = 0x40;
inline constexpr std::uint32_t kFixtureZeroOffset7 = 0x80;
inline constexpr std::uint32_t kFixturePanTiltBlock = 0x200;

// Response flag bits of a channel entry.
inline constexpr std::uint8_t kResponseInvert = 0x01;
inline constexpr std::uint8_t kResponseQuantise = 0x02;
inline constexpr std::uint8_t kResponseRange = 0x04;
inline constexpr std::uint8_t kResponseKept = 0x08;

// A contiguous run of a rig-wide list owned by one fixture or channel.
struct Span {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
};

// How a channel turns a unit value into DMX.
struct ChannelResponse {
  bool has_range = false;
  double range_low = 0.0;
  double range_high = 0.0;
  double output_low = 0.0;
  double output_high = 1.0;
  std::uint32_t steps = 0;
  bool invert = false;
  bool quantise = false;
};

// DMX value map of a fixture's tint channels: four (low, high) pairs.
struct RangeMap {
  std::array<double, 8> values{};
  std::uint8_t tag = 2;  // 0 or 1 given (1 reverses inside the bands), 2 absent
};

struct StrobeRange {
  double value_a = 0.0;
  double value_b = 0.0;
  std::uint32_t dmx_value = 0;
  bool has_dmx_range = false;
  std::uint32_t dmx_low = 0;
  std::uint32_t dmx_high = 0;
};

struct AuxPair {
  double value_a = 0.0;
  double value_b = 0.0;
  std::uint32_t coarse = 0;
  std::uint32_t fine = kNone;
  bool flag = false;
};

struct ExtraChannel {
  std::uint32_t coarse = 0;
  std::uint32_t fine = kNone;
  std::uint32_t kind = 0;
  std::uint32_t response_index = 0;
  bool flag = false;
};

// A (coarse, fine) pair of role-28 or role-29 channel offsets.
struct ChannelPair {
  std::uint32_t coarse = 0;
  std::uint32_t fine = kNone;
};

struct RigChannel {
  Span strobe_span;                  // strobe ranges of a strobe channel
  std::uint32_t source_channel = 0;  // offset whose value this channel repeats
  std::uint32_t response_index = 0;  // response used when composing it
  LayoutRole role = R_DIMMER;        // after the unused reductions
  bool fine = false;
  bool detached_fine = false;
  bool has_fine_partner = false;
  bool next_is_fine = false;
  bool chromaticity = false;  // role R_CHROMA_X or R_CHROMA_Y
};

// Fields every compose reads come first, so a fixture's per-frame reads
// touch few cache lines; the tint maps and white range come last.
struct RigFixture {
  double kind_parameter = 0.0;
  Span pairs_a;  // into ComposeRig::pairs
  Span pairs_b;
  Span aux_pairs;
  std::uint32_t channel_base = 0;
  std::uint32_t channel_count = 0;
  std::uint32_t response_base = 0;
  std::uint32_t response_count = 0;
  Span slice_positions;
  Span extra_channels;
  double pan_limit_min = 0.0;
  double pan_limit_max = 1.0;
  double tilt_limit_min = 0.0;
  double tilt_limit_max = 1.0;
  std::uint32_t universe = 0;
  std::uint32_t start_address = 0;
  std::uint32_t footprint = 0;
  std::uint32_t fixture_flags = 0;
  std::uint32_t composition_kind = 0;
  std::uint32_t plan_index = kNone;
  std::uint32_t level_coarse = kNone;
  std::uint32_t level_fine = kNone;
  bool has_coarse_dimmer = false;           // a dimmer fixture
  bool has_cyan = false;                    // any R_CYAN channel, fine ones too
  bool has_coarse_cool_warm_white = false;  // coarse R_COOL_WHITE and R_WARM_WHITE
  bool has_coarse_tint = false;
  bool extra_flag_0 = false;
  bool extra_flag_1 = false;
  bool has_color_control = false;  // any R_COLOR_CONTROL channel
  bool pan_invert = false;
  bool tilt_invert = false;
  bool pan_tilt_swap = false;
  std::uint8_t mode_code = 0;
  std::uint8_t dimmer_curve = 0;
  bool has_cct_range = false;
  double cct_low = 0.0;
  double cct_high = 0.0;
  RangeMap range_map_a;
  RangeMap range_map_b;
};

struct LevelEntry {
  std::uint32_t coarse = 0;    // 1..512
  std::uint32_t fine = kNone;  // 1..512 or kNone
  std::uint32_t level = 0;     // 16-bit scale
};

struct FixedValue {
  std::uint32_t address = 0;  // 1..512
  std::uint8_t value = 0;
};

struct RigRule {
  std::array<std::uint8_t, 8> value_a{};
  std::array<std::uint8_t, 8> value_b{};
  std::array<std::uint8_t, 8> value_c{};
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t kind = 0;  // 0..2
};

// The per-universe lists of one output (a universe, or the extra buffer).
struct OutputState {
  std::vector<LevelEntry> levels;
  std::vector<FixedValue> fixed_values;
  std::vector<RigRule> rules;
  std::vector<std::uint32_t> zeroed_channels;  // 0-based universe positions
};

struct PlanMember {
  std::uint32_t fixture = 0;
  std::uint32_t offset = 0;  // inside the plan window
};

struct PlanPlacement {
  std::uint32_t universe = 0;
  std::uint32_t start_address = 0;  // 1..512
  std::uint32_t plan_index = 0;
  std::vector<PlanMember> members;
};

// Universes linked by spanning fixtures, composed together on one thread.
struct WorkGroup {
  std::vector<std::uint32_t> universes;   // universe indices, ascending
  std::vector<std::uint32_t> fixtures;    // fixture indices, ascending
  std::vector<std::uint32_t> placements;  // plan-placement indices, ascending
  // The fixtures in the order a compose writes them: those spanning
  // universes first, then the others, each part ascending.
  std::vector<std::uint32_t> compose_order;
};

// The latch of one universe (or of the extra buffer): the memory of the
// latched universe words from frame to frame, behind its own lock.
struct UniverseSlot {
  UniverseSlot() = default;
  // Moved only while the rig is built, before any compose has locked it.
  UniverseSlot(UniverseSlot&& o) noexcept
      : in_use(o.in_use), poisoned(o.poisoned), states(std::move(o.states)) {}
  UniverseSlot& operator=(UniverseSlot&&) = delete;

  std::mutex lock;
  bool in_use = false;
  bool poisoned = false;  // a fault happened while the lock was held
  std::vector<std::uint8_t>
      states;  // 512 x (valid, active, universe byte, host byte), made on first use
};

// One record of a frame section as the index walk met it.
struct RecordPlace {
  std::uint32_t fixture = 0;
  std::uint32_t offset = 0;  // of the record, its fixture index included
  std::uint32_t length = 0;
};

// Offsets of the records of one compose frame, kept from frame to frame.
struct FrameIndexCache {
  std::vector<std::vector<std::uint32_t>> tables;  // 18 tables of F entries
  std::array<bool, 18> section_flags{};
  std::vector<std::uint32_t> universe_table;  // 3 x (U + 1)
  // Per table, the records of the last walk that filled it, while the table
  // still holds exactly that walk's result. A frame whose section has the
  // same size and the same records at the same places (a host rewriting only
  // the values) keeps the table, checked record by record in parallel,
  // instead of walking the section again.
  std::array<std::vector<RecordPlace>, 18> layouts;
  std::array<std::uint64_t, 18> layout_bytes{};
  std::array<bool, 18> layout_valid{};
};

// Work areas of one compose step, kept from frame to frame so that the
// steady state allocates nothing: one per work group (whichever worker takes
// the group) and one for the passes on the calling thread.
struct ComposeScratch {
  std::vector<std::uint8_t> span_bytes;  // a fixture that spans universes
  std::vector<std::uint8_t> raw_marks;   // per footprint channel: marked
  std::vector<std::uint8_t> raw_values;  // per footprint channel: its byte
  PlanScratch plan;                      // work areas of the conditional plans
  bool borrowed = false;
};

class ComposeRig {
 public:
  ComposeRig() = default;
  ComposeRig(const ComposeRig&) = delete;
  ComposeRig& operator=(const ComposeRig&) = delete;

  // Binding face (the object of the interface).
  static Result<std::unique_ptr<ComposeRig>> create(std::span<const std::uint8_t> rig);
  Result<ByteList> compose(std::span<const std::uint8_t> frame);
  std::vector<std::uint32_t> universes() const { return universe_list; }

  std::size_t universe_count() const noexcept { return universe_list.size(); }
  // Index of a universe number in the universe list, or kNone.
  std::uint32_t universe_index(std::uint32_t universe) const;
  // The output state of universe index i; index universe_count() is the extra state.
  OutputState& extra_state() { return output_states.back(); }

  std::vector<std::uint32_t> universe_list;
  std::unordered_map<std::uint32_t, std::uint32_t> universe_map;
  std::vector<RigFixture> fixtures;
  std::vector<ChannelResponse> responses;  // index 0: the default response
  // Per-channel lists, fixture after fixture from each fixture's channel base.
  std::vector<RigChannel> channels;
  std::vector<std::uint32_t> own_responses;
  std::vector<std::uint8_t> class_flags;
  std::vector<std::uint8_t> kept_flags;         // response flag bit 3
  std::vector<std::uint8_t> subtractive_flags;  // role R_CYAN, R_MAGENTA or R_YELLOW
  std::vector<std::uint8_t> strobe_flags;       // role R_STROBE
  std::vector<std::uint32_t> slice_positions;
  std::vector<ExtraChannel> extra_channels;
  std::vector<AuxPair> aux_pairs;
  std::vector<StrobeRange> strobe_ranges;
  std::vector<ChannelPair> pairs;
  std::vector<ConditionalPlan> plans;
  std::vector<PlanPlacement> placements;
  std::vector<OutputState> output_states;  // universes, then the extra state
  std::vector<UniverseSlot> universe_slots;
  std::vector<WorkGroup> work_groups;
  std::uint64_t total_channels = 0;

  // Serialises composes on this rig.
  std::mutex lock;
  // Guarded by lock.
  FrameIndexCache frame_cache;
  std::vector<ComposeScratch> scratches;  // work groups, then the calling thread's
};

// Reads a whole rig description. The first failing check, in reading order,
// decides the refusal (Length or Range). Keeps no reference to the bytes.
Result<std::unique_ptr<ComposeRig>> compo_rig_read(std::span<const std::uint8_t> bytes);

// The last step of building: work groups of universes joined by spanning
// fixtures, each fixture's slice positions, and the placements per group.
void compo_build_work_groups(ComposeRig& rig);

// The rules section at the cursor, filed into the rig's output states
// (universe 0 is the extra state; an unknown universe drops the rule).
Result<void> compo_read_rules(ComposeRig& rig, ByteCursor& cursor);
// The universe-values section at the cursor, filed the same way.
Result<void> compo_read_universe_values(ComposeRig& rig, ByteCursor& cursor);

// A plan update: empties every output state's levels, fixed values and rules
// (zeroed channels stay), then reads a rules section and a universe-values
// section. A refusal keeps what was read before it.
Result<void> compo_update_plans(ComposeRig& rig, std::span<const std::uint8_t> update);

}  // namespace vntcore::compo
