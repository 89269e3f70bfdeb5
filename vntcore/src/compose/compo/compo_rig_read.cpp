// Reader of the rig description and the derivation of the rig model.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "compo/compo.hpp"
#include "ffi_guard/fault.hpp"

namespace vntcore::compo {
namespace {

// kLength is returned when the cursor runs out, and for header, plan and placement counts larger
// than the whole blob. kRange is returned when a value was read but is not acceptable, which
// covers a wrong magic and an oversized member count of a placement.
constexpr VntCoreError kLength = VntCoreError::Length;
constexpr VntCoreError kRange = VntCoreError::Range;

// Limits the universe named by a fixture itself. The universes a spanning fixture continues into
// are derived later and are not tested against it.
constexpr std::uint32_t kMaxUniverse = 63999;
// Together with a start address of at most 512 this bounds a spanning fixture to (512 + 4096 - 2)
// / 512 + 1 = 9 universes.
constexpr std::uint32_t kMaxFootprint = 4096;
// Reservation caps, whatever the counts say.
constexpr std::size_t kFixtureReserveCap = 65536;
constexpr std::size_t kStrobeReserveCap = 64;
constexpr std::size_t kPlanReserveCap = 4096;
// Smallest plan record: its length and eight counts.
constexpr std::size_t kMinPlanBytes = 4 + 8 * 4;
// Smallest possible fixture entry: head, range maps, two counts, one
// channel, the plan index and the extra count.
constexpr std::size_t kMinFixtureBytes = 56 + 32 + 4 + 4 + 44 + 4 + 4;

// Identity of a response for interning: flags word, then the four doubles
// bit for bit (range ends quiet NaN when absent).
using ResponseKey = std::array<std::uint64_t, 5>;

// FNV-1a style mixing over whole 64-bit words. Multiplication carries differences only towards the
// high bits, and doubles such as 1.0 and 2.0 differ only there, so the shift folds the high bits
// back down after each word.
struct ResponseKeyHash {
  std::size_t operator()(const ResponseKey& k) const noexcept {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint64_t w : k) {
      h ^= w;
      h *= 0x100000001b3ull;
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
  }
};

// Comparing bit patterns instead of doubles lets a NaN match itself, while 0.0 and -0.0 stay
// separate entries. An absent range is replaced by one fixed NaN so that leftover range values
// cannot split equal responses.
ResponseKey compo_response_key(const ChannelResponse& r) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The steps sit above the three flag bits and are widened first, so no step count can overflow
  // or collide with a flag. An inverted response with a range and 3 steps gives 1 + 4 + 24 = 29.
  const std::uint64_t word = (r.invert ? 1u : 0u) + 2u * (r.quantise ? 1u : 0u) +
                             4u * (r.has_range ? 1u : 0u) +
                             8u * static_cast<std::uint64_t>(r.steps);
  return {word, std::bit_cast<std::uint64_t>(r.has_range ? r.range_low : nan),
          std::bit_cast<std::uint64_t>(r.has_range ? r.range_high : nan),
          std::bit_cast<std::uint64_t>(r.output_low), std::bit_cast<std::uint64_t>(r.output_high)};
}

// One channel entry as read, before the derivation.
struct RawChannel {
  LayoutRole role = R_DIMMER;       // reduced
  bool fine = false;                // reduced
  LayoutRole pair_role = R_DIMMER;  // role as given, for the pairing list
  bool pair_fine = false;
  // Index into the rig's interned responses, set for coarse and fine channels alike. The
  // derivation may still give the channel another channel's response.
  std::uint32_t own_response = 0;
};

// Strobe range as read, tagged with the channel offset it belongs to. Ranges are picked up by
// offset during the derivation, so one whose offset no strobe channel asks for never reaches the
// rig.
struct RawStrobe {
  std::uint32_t channel;
  StrobeRange range;
};

bool role_in(LayoutRole r, std::initializer_list<LayoutRole> set) {
  return std::find(set.begin(), set.end(), r) != set.end();
}

double pan_tilt_limit(double v) {
  // Must come before the clamp: comparisons with NaN are false, so a NaN would pass through it.
  // Infinities become 0 here too, not the nearer bound.
  if (!std::isfinite(v)) return 0.0;
  return std::clamp(v, 0.0, 1.0);
}

// Universe and 1-based address of channel `offset` of a fixture, by the rule
// of fixed values: a non-spanning fixture stays in its universe (the address
// may then exceed 512), a spanning one continues into the next universes.
struct ChannelPlace {
  // Both members are 64 bits wide so that adding a large 32-bit offset cannot wrap into a valid
  // place. Callers still have to test the address and look the universe up.
  std::uint64_t universe;
  std::uint64_t address;
};

// With start address 510 and offset 5, a non-spanning fixture gives address 515 in its own
// universe, which callers drop. A spanning one gives position 514, so the next universe and
// address 3.
ChannelPlace channel_place(const RigFixture& fx, std::uint32_t offset) {
  if ((fx.fixture_flags & kFixtureSpans) == 0)
    return {fx.universe, static_cast<std::uint64_t>(fx.start_address) + offset};
  // Zero-based position from the start of the fixture's universe. It needs a start address of at
  // least 1, which read_fixture enforces; 0 would wrap.
  const std::uint64_t pos = static_cast<std::uint64_t>(fx.start_address) - 1 + offset;
  return {fx.universe + pos / 512, pos % 512 + 1};
}

// Turns one blob into a ComposeRig in a single forward pass. The sections share one cursor, so the
// order of the reads in run() is the layout of the blob and cannot be changed alone. Each fixture
// is derived as soon as it is read, while universes, plan references and work groups wait until
// the sections they depend on are in. An instance serves one run, since the cursor and the intern
// table are not reset.
class RigReader {
 public:
  // The full size is kept beside the cursor because the count checks compare with the whole blob,
  // not with what remains.
  explicit RigReader(std::span<const std::uint8_t> bytes) : c_(bytes), len_(bytes.size()) {}

  Result<std::unique_ptr<ComposeRig>> run() {
    rig_ = std::make_unique<ComposeRig>();
    // Puts the default response at index 0. derive_fixture relies on that index for a fine channel
    // that has no coarse channel to borrow a response from.
    compo_response_intern(ChannelResponse{});
    if (auto r = read_header(); !r) return r.error();
    // Only sets capacity aside. The number of fixtures is settled by the loop below, which stops
    // with an error as soon as an entry cannot be read.
    rig_->fixtures.reserve(
        reserve_for(fixture_count_, c_.remaining(), kMinFixtureBytes, kFixtureReserveCap));
    for (std::uint32_t i = 0; i < fixture_count_; ++i)
      if (auto r = read_fixture(); !r) return r.error();
    // Needs every fixture, and has to precede the sections that follow because they file their
    // entries into the output states sized here.
    build_universes();
    if (auto r = read_fixed_values(); !r) return r.error();
    if (auto r = read_fixture_levels(); !r) return r.error();
    // Orders what the two fixture sections produced. Entries that compo_read_universe_values adds
    // afterwards stay behind these, in the order they were read.
    sort_output_states();
    if (auto r = compo_read_rules(*rig_, c_); !r) return r.error();
    if (auto r = compo_read_universe_values(*rig_, c_); !r) return r.error();
    // Plans come before placements because each placement is checked against the plan count and
    // the footprint of its plan.
    if (auto r = read_plans(); !r) return r.error();
    if (auto r = read_placements(); !r) return r.error();
    // Fixtures precede the plans in the blob, so their plan indices can only be checked now. kNone
    // means the fixture has no plan and passes.
    for (const RigFixture& fx : rig_->fixtures)
      if (fx.plan_index != kNone && fx.plan_index >= rig_->plans.size()) return kRange;
    add_zeroed_channels();
    // Runs after the placements are in, because each group also records the placements of its
    // universes.
    compo_build_work_groups(*rig_);
    return std::move(rig_);
  }

 private:
  // Returns the index of an equal response, adding it if it is new. The size is taken before the
  // push, so the stored index is the position the response is about to get. Responses must be
  // appended only through here, or table and vector drift apart.
  std::uint32_t compo_response_intern(const ChannelResponse& r) {
    const ResponseKey key = compo_response_key(r);
    auto [it, added] =
        interned_.try_emplace(key, static_cast<std::uint32_t>(rig_->responses.size()));
    if (added) rig_->responses.push_back(r);
    return it->second;
  }

  // A response record: flags, 3 padding bytes, steps, the input range (kept
  // only with its flag) and the output range. False when the blob ends.
  bool read_response(std::uint8_t& rflags, ChannelResponse& resp) {
    // The range is read into locals because its 16 bytes are present even without the flag;
    // skipping the read would misalign the rest. A record is always 1 + 3 + 4 + 32 = 40 bytes. The
    // raw flags go back to the caller because the kept bit has no place in ChannelResponse.
    double lo = 0;
    double hi = 0;
    if (!c_.u8(rflags) || !c_.skip(3) || !c_.u32(resp.steps) || !c_.f64(lo) || !c_.f64(hi) ||
        !c_.f64(resp.output_low) || !c_.f64(resp.output_high))
      return false;
    resp.has_range = (rflags & kResponseRange) != 0;
    if (resp.has_range) {
      resp.range_low = lo;
      resp.range_high = hi;
    }
    resp.invert = (rflags & kResponseInvert) != 0;
    resp.quantise = (rflags & kResponseQuantise) != 0;
    return true;
  }

  // Gives each universe the index of its first appearance and ignores repeats. Map and list must
  // grow together, since the index also addresses the output states.
  void compo_add_universe(std::uint32_t u) {
    auto [it, added] =
        rig_->universe_map.try_emplace(u, static_cast<std::uint32_t>(rig_->universe_list.size()));
    if (added) rig_->universe_list.push_back(u);
  }

  // ---- header

  Result<void> read_header() {
    std::uint32_t magic = 0;
    if (!c_.u32(magic)) return kLength;
    if (magic != kRigMagic) return kRange;
    // Every fixture entry takes more than one byte, so a count above the blob size cannot be
    // honest and is refused before any entry is read.
    if (!c_.u32(fixture_count_) || fixture_count_ > len_) return kLength;
    std::uint32_t key_count = 0;
    if (!c_.u32(key_count) || key_count > len_) return kLength;
    // The keys are further universes the rig has to know although no fixture need start in them.
    // They are held until build_universes, which lists the fixtures' universes first.
    keys_.reserve(reserve_for(key_count, len_, 4));
    for (std::uint32_t i = 0; i < key_count; ++i) {
      std::uint32_t k = 0;
      if (!c_.u32(k)) return kLength;
      keys_.push_back(k);
    }
    return {};
  }

  // ---- fixture entries

  Result<void> read_range_maps(std::uint32_t form, RigFixture& fx) {
    // Form 0 still occupies 32 bytes, the same as form 1, and they have to be skipped to keep the
    // cursor aligned. Tag 2 sets these maps apart from the two forms that carry values.
    if (form == 0) {
      if (!c_.skip(32)) return kLength;
      fx.range_map_a.tag = 2;
      fx.range_map_b.tag = 2;
      return {};
    }
    if (form == 1) {
      std::array<double, 8> v{};
      for (double& x : v) {
        std::uint32_t u = 0;
        if (!c_.u32(u)) return kLength;
        x = static_cast<double>(u);
      }
      // Expands four corners into eight edges, with a one-step ramp before b and after c. Corners
      // 0, 100, 200, 255 become 0, 0, 99, 100, 200, 201, 255, 255. Working in doubles lets b = 0
      // give -1, which max lifts back to a; min keeps the upper ramp within d.
      auto make = [](RangeMap& m, double a, double b, double c, double d) {
        m.values = {a, a, std::max(a, b - 1.0), b, c, std::min(d, c + 1.0), d, d};
        m.tag = 0;
      };
      make(fx.range_map_a, v[0], v[1], v[2], v[3]);
      make(fx.range_map_b, v[4], v[5], v[6], v[7]);
      return {};
    }
    // Form 2, the only one left since the caller refuses higher values, spells out every edge and
    // adds a flag per map. A zero flag gives the same tag 0 that form 1 uses.
    for (RangeMap* m : {&fx.range_map_a, &fx.range_map_b}) {
      for (double& x : m->values) {
        std::uint32_t u = 0;
        if (!c_.u32(u)) return kLength;
        x = static_cast<double>(u);
      }
      std::uint32_t flag = 0;
      if (!c_.u32(flag)) return kLength;
      m->tag = flag != 0 ? 1 : 0;
    }
    return {};
  }

  // Reads one entry strictly in blob order and appends its lists to vectors shared by the whole
  // rig. The fixture keeps start and count, not pointers, so later growth of those vectors does no
  // harm. After an error the half-filled rig is dropped together with the reader.
  Result<void> read_fixture() {
    RigFixture fx;
    if (!c_.u32(fx.universe) || !c_.u32(fx.start_address) || !c_.u32(fx.footprint) ||
        !c_.u32(fx.fixture_flags) || !c_.u32(fx.composition_kind) || !c_.f64(fx.kind_parameter))
      return kLength;
    // Universe 0 is refused because the later sections use that number for the extra state.
    if (fx.universe < 1 || fx.universe > kMaxUniverse) return kRange;
    if (fx.start_address < 1 || fx.start_address > 512) return kRange;
    if (fx.footprint < 1 || fx.footprint > kMaxFootprint) return kRange;
    const std::uint32_t fp = fx.footprint;
    // Offsets are zero-based and must fall inside the footprint; kNone stands for an absent
    // channel.
    auto offset_ok = [fp](std::uint32_t o) { return o == kNone || o < fp; };

    std::array<std::uint32_t, 4> pair_offsets{};
    for (std::uint32_t& o : pair_offsets)
      if (!c_.u32(o)) return kLength;
    for (std::uint32_t o : pair_offsets)
      if (!offset_ok(o)) return kRange;

    std::uint32_t form = 0;
    if (!c_.u32(fx.level_coarse) || !c_.u32(fx.level_fine) || !c_.u32(form)) return kLength;
    if (form > 2) return kRange;
    if (auto r = read_range_maps(form, fx); !r) return r;

    // Auxiliary pairs.
    std::uint32_t aux_count = 0;
    if (!c_.u32(aux_count)) return kLength;
    fx.aux_pairs.start = static_cast<std::uint32_t>(rig_->aux_pairs.size());
    for (std::uint32_t i = 0; i < aux_count; ++i) {
      std::uint32_t flag = 0;
      AuxPair aux;
      if (!c_.u32(flag) || !c_.u32(aux.coarse) || !c_.u32(aux.fine) || !c_.f64(aux.value_a) ||
          !c_.f64(aux.value_b))
        return kLength;
      // The coarse channel is mandatory, so kNone fails here as well, while the fine one may be
      // absent.
      if (aux.coarse >= fp || !offset_ok(aux.fine)) return kRange;
      aux.flag = flag != 0;
      rig_->aux_pairs.push_back(aux);
    }
    fx.aux_pairs.count = aux_count;

    // Strobe ranges, attached to their channels below.
    std::uint32_t strobe_count = 0;
    if (!c_.u32(strobe_count)) return kLength;
    std::vector<RawStrobe> strobes;
    // 32 bytes per strobe entry: four words and two doubles.
    strobes.reserve(reserve_for(strobe_count, c_.remaining(), 32, kStrobeReserveCap));
    for (std::uint32_t i = 0; i < strobe_count; ++i) {
      RawStrobe s{};
      std::uint32_t low = 0;
      std::uint32_t high = 0;
      if (!c_.u32(s.channel) || !c_.u32(low) || !c_.u32(high) || !c_.u32(s.range.dmx_value) ||
          !c_.f64(s.range.value_a) || !c_.f64(s.range.value_b))
        return kLength;
      // One missing end is enough to make the entry count as having no DMX range; a lone bound is
      // discarded.
      s.range.has_dmx_range = low != kNone && high != kNone;
      if (s.range.has_dmx_range) {
        s.range.dmx_low = low;
        s.range.dmx_high = high;
      }
      strobes.push_back(s);
    }

    // Channel entries.
    std::vector<RawChannel> chans;
    chans.reserve(reserve_for(fp, c_.remaining(), 44));
    for (std::uint32_t i = 0; i < fp; ++i) {
      std::uint8_t role = 0;
      std::uint8_t role_flags = 0;
      if (!c_.u8(role) || !c_.u8(role_flags) || !c_.skip(2)) return kLength;
      // The role becomes an array index in derive_fixture, so the upper bound has to be enforced
      // before the cast to LayoutRole.
      if (role == R_COLOR_AMOUNT || role > R_EXTRA_LEVEL) return kRange;
      std::uint8_t rflags = 0;
      ChannelResponse resp;
      if (!read_response(rflags, resp)) return kLength;

      RawChannel ch;
      const bool fine_bit = (role_flags & 0x01) != 0;
      const bool unused_bit = (role_flags & 0x02) != 0;
      // The role as given is kept beside the reduced one because the pairing step must still
      // recognise channels that the reduction below turns into unused ones.
      ch.pair_role = static_cast<LayoutRole>(role);
      ch.pair_fine = fine_bit;
      // The fine half of a circular or extra-level pair is carried by the pair and not by a
      // channel role. With R_CIRCULAR coarse at offset 4 and fine at 5, channel 5 becomes unused
      // here, yet the pairing still yields {4, 5}.
      if (unused_bit || ((role == R_CIRCULAR || role == R_EXTRA_LEVEL) && fine_bit)) {
        ch.role = R_UNUSED;
        ch.fine = false;
      } else {
        ch.role = ch.pair_role;
        ch.fine = fine_bit;
      }
      ch.own_response = compo_response_intern(resp);
      chans.push_back(ch);

      // The flags below follow the reduced role, so a red channel marked unused no longer counts
      // as an intensity channel unless its kept bit is set.
      const LayoutRole r = ch.role;
      const bool intensity_class =
          role_in(r, {R_DIMMER, R_RED, R_GREEN, R_BLUE, R_WHITE, R_AMBER, R_DERIVED_A, R_DERIVED_B,
                      R_COOL_WHITE, R_WARM_WHITE});
      // These vectors get exactly one element per channel, as does rig_->channels in the
      // derivation. That keeps channel_base + offset valid as the index into each of them; a
      // skipped push would shift all later fixtures.
      rig_->class_flags.push_back(intensity_class || (rflags & kResponseKept) != 0 ? 1 : 0);
      rig_->kept_flags.push_back((rflags & kResponseKept) != 0 ? 1 : 0);
      rig_->subtractive_flags.push_back(role_in(r, {R_CYAN, R_MAGENTA, R_YELLOW}) ? 1 : 0);
      rig_->strobe_flags.push_back(r == R_STROBE ? 1 : 0);
      rig_->own_responses.push_back(ch.own_response);
    }

    if (!c_.u32(fx.plan_index)) return kLength;
    // The flag makes a plan compulsory. Whether the index exists is tested in run(), once the
    // plans are read.
    if ((fx.fixture_flags & kFixturePlanRequired) != 0 && fx.plan_index == kNone) return kRange;

    // Extra channels.
    std::uint32_t extra_count = 0;
    if (!c_.u32(extra_count)) return kLength;
    fx.extra_channels.start = static_cast<std::uint32_t>(rig_->extra_channels.size());
    // kNone means that the flags word is missing as well, so nothing more may be read. A count of
    // 0 differs: the flags word still follows and is applied.
    if (extra_count != kNone) {
      std::uint32_t extra_flags = 0;
      if (!c_.u32(extra_flags)) return kLength;
      fx.extra_flag_0 = (extra_flags & 0x01) != 0;
      fx.extra_flag_1 = (extra_flags & 0x02) != 0;
      for (std::uint32_t i = 0; i < extra_count; ++i) {
        ExtraChannel ex;
        std::uint32_t flag = 0;
        std::uint8_t rflags = 0;
        ChannelResponse resp;
        if (!c_.u32(ex.coarse) || !c_.u32(ex.fine) || !c_.u32(ex.kind) || !c_.u32(flag) ||
            !read_response(rflags, resp))
          return kLength;
        ex.flag = flag != 0;
        ex.response_index = compo_response_intern(resp);
        rig_->extra_channels.push_back(ex);
      }
      fx.extra_channels.count = extra_count;
    }

    // Pan/tilt block.
    if ((fx.fixture_flags & kFixturePanTiltBlock) != 0) {
      std::uint8_t pt_flags = 0;
      std::uint8_t pt_mode = 0;
      double limits[4] = {};
      if (!c_.u8(pt_flags) || !c_.u8(pt_mode) || !c_.skip(2)) return kLength;
      for (double& l : limits)
        if (!c_.f64(l)) return kLength;
      fx.pan_invert = (pt_flags & 0x01) != 0;
      fx.tilt_invert = (pt_flags & 0x02) != 0;
      fx.pan_tilt_swap = (pt_flags & 0x04) != 0;
      // One byte carries two codes: 0x23 gives curve 3 and mode 2. Codes outside the accepted
      // ranges fall back to 0 instead of failing the read, so 0x47 gives 0 for both.
      const std::uint8_t curve = pt_mode & 0x0F;
      const std::uint8_t mode = pt_mode >> 4;
      fx.dimmer_curve = curve <= 5 ? curve : 0;
      fx.mode_code = mode >= 1 && mode <= 3 ? mode : 0;
      fx.pan_limit_min = pan_tilt_limit(limits[0]);
      fx.pan_limit_max = pan_tilt_limit(limits[1]);
      fx.tilt_limit_min = pan_tilt_limit(limits[2]);
      fx.tilt_limit_max = pan_tilt_limit(limits[3]);
    }

    // Has to run before the fixture is copied into the rig, because it fills in the pair spans,
    // channel base and booleans of fx. It also reorders the strobes in place.
    derive_fixture(fx, pair_offsets, chans, strobes);
    rig_->total_channels += fp;
    rig_->fixtures.push_back(fx);
    return {};
  }

  // ---- derivation of one fixture's channels

  void derive_fixture(RigFixture& fx, const std::array<std::uint32_t, 4>& pair_offsets,
                      const std::vector<RawChannel>& ch, std::vector<RawStrobe>& strobes) {
    // Works in three steps: count the roles, settle the pairs and fixture booleans, then emit one
    // RigChannel per entry with its source, fine partner and response resolved.
    const std::uint32_t n = static_cast<std::uint32_t>(ch.size());
    // Per (role, fine) counts and first channels, so that every per-channel
    // question below is answered in constant time.
    constexpr std::size_t kRoles = kSlotCount;
    std::array<std::array<std::uint32_t, 2>, kRoles> count{};
    std::array<std::array<std::uint32_t, 2>, kRoles> first{};
    for (auto& f : first) f = {kNone, kNone};
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::size_t r = ch[i].role;
      const std::size_t f = ch[i].fine ? 1 : 0;
      // The old count is tested, so only the first channel of each role and fineness is recorded;
      // kNone remains where there is none.
      if (count[r][f]++ == 0) first[r][f] = i;
    }
    auto compo_count_role = [&](LayoutRole r, bool fine) { return count[r][fine ? 1 : 0]; };
    auto any_role = [&](LayoutRole r) { return count[r][0] + count[r][1] > 0; };
    // The colour roles whose coarse channels all repeat the first one.
    auto compo_role_has_several_coarse = [&](LayoutRole r) {
      // A second coarse channel of one of these roles switches the role to per-channel treatment:
      // each channel is then its own source, and a coarse one has a fine partner only if that
      // follows directly.
      const bool listed =
          role_in(r, {R_RED, R_GREEN, R_BLUE, R_WHITE, R_AMBER, R_DERIVED_A, R_DERIVED_B, R_CYAN,
                      R_MAGENTA, R_YELLOW, R_COOL_WHITE, R_WARM_WHITE});
      return listed && compo_count_role(r, false) > 1;
    };
    auto compo_role_has_fine_shortfall = [&](LayoutRole r) {
      // With two coarse tint channels and one fine, it is unclear which coarse one the fine
      // belongs to, so adjacency has to decide. With equal counts, or no fine channel, there is no
      // shortfall.
      if (!role_in(r, {R_COLOR_TEMPERATURE, R_TINT, R_COLOR_CONTROL, R_CHROMA_X, R_CHROMA_Y}))
        return false;
      const std::uint32_t fine = compo_count_role(r, true);
      return fine >= 1 && fine < compo_count_role(r, false);
    };

    // Role-28 and role-29 pairs.
    std::vector<ChannelPair> list_a;
    std::vector<ChannelPair> list_b;
    std::vector<std::uint8_t> in_a(n, 0);
    std::vector<std::uint8_t> in_b(n, 0);
    // Pairs named in the fixture head come first in the lists. Marking their coarse offset keeps
    // the scan below from adding the same channel twice. A fine offset without a coarse one is
    // ignored.
    if (pair_offsets[0] != kNone) {
      list_a.push_back({pair_offsets[0], pair_offsets[1]});
      in_a[pair_offsets[0]] = 1;
    }
    if (pair_offsets[2] != kNone) {
      list_b.push_back({pair_offsets[2], pair_offsets[3]});
      in_b[pair_offsets[2]] = 1;
    }
    // Collects the remaining pairs by the role as given, starting from coarse channels. A fine
    // channel is joined only when it follows directly; otherwise the pair has kNone as its fine
    // half.
    for (std::uint32_t k = 0; k < n; ++k) {
      if (ch[k].pair_fine) continue;
      const LayoutRole r = ch[k].pair_role;
      if (r != R_CIRCULAR && r != R_EXTRA_LEVEL) continue;
      auto& list = r == R_CIRCULAR ? list_a : list_b;
      auto& in = r == R_CIRCULAR ? in_a : in_b;
      if (in[k] != 0) continue;
      in[k] = 1;
      const bool fine_next = k + 1 < n && ch[k + 1].pair_role == r && ch[k + 1].pair_fine;
      list.push_back({k, fine_next ? k + 1 : kNone});
    }
    // Both lists are kept only when both have entries. A lone list_b is dropped, and a lone list_a
    // survives only if the fixture has no red, green or blue channel. Unused colour channels do
    // not count, as any_role sees reduced roles.
    if (list_a.empty() || list_b.empty()) {
      if (!list_a.empty() && (any_role(R_RED) || any_role(R_GREEN) || any_role(R_BLUE)))
        list_a.clear();
      list_b.clear();
    }
    // Each span start must be taken just before its own insert, because both lists go into the
    // same vector one after the other.
    fx.pairs_a = {static_cast<std::uint32_t>(rig_->pairs.size()),
                  static_cast<std::uint32_t>(list_a.size())};
    rig_->pairs.insert(rig_->pairs.end(), list_a.begin(), list_a.end());
    fx.pairs_b = {static_cast<std::uint32_t>(rig_->pairs.size()),
                  static_cast<std::uint32_t>(list_b.size())};
    rig_->pairs.insert(rig_->pairs.end(), list_b.begin(), list_b.end());

    // Per-fixture booleans.
    fx.has_coarse_dimmer = compo_count_role(R_DIMMER, false) > 0;
    fx.has_cyan = any_role(R_CYAN);
    fx.has_coarse_cool_warm_white =
        compo_count_role(R_COOL_WHITE, false) > 0 && compo_count_role(R_WARM_WHITE, false) > 0;
    fx.has_coarse_tint = compo_count_role(R_TINT, false) > 0;
    fx.has_color_control = any_role(R_COLOR_CONTROL);
    // compo_cct_range: the first coarse colour-temperature channel decides.
    if (const std::uint32_t c = first[R_COLOR_TEMPERATURE][0]; c != kNone) {
      // The range counts only if it is finite and ascending. An empty, reversed or missing one
      // gives 2700 to 6500, and has_cct_range is true in both cases.
      const ChannelResponse& r = rig_->responses[ch[c].own_response];
      fx.has_cct_range = true;
      if (r.has_range && std::isfinite(r.range_low) && std::isfinite(r.range_high) &&
          r.range_low < r.range_high) {
        fx.cct_low = r.range_low;
        fx.cct_high = r.range_high;
      } else {
        fx.cct_low = 2700.0;
        fx.cct_high = 6500.0;
      }
    }

    fx.channel_base = static_cast<std::uint32_t>(rig_->channels.size());
    fx.channel_count = n;
    // Each channel added one own response in read_fixture, so the two bases are equal.
    fx.response_base = fx.channel_base;
    fx.response_count = n;
    const bool role0_groups = compo_count_role(R_DIMMER, false) >= 2;

    // Strobe ranges by channel offset (stable, so description order holds
    // inside each channel). A coarse strobe channel and the fine channels
    // partnered with it select the same ranges and share one span.
    std::stable_sort(strobes.begin(), strobes.end(),
                     [](const RawStrobe& a, const RawStrobe& b) { return a.channel < b.channel; });
    std::vector<Span> strobe_spans;  // by channel offset, made on first use
    std::vector<std::uint8_t> strobe_span_made;
    // Copies the ranges of one channel into the rig on first use and remembers the span. With two
    // ranges for channel 3 and a fine partner at 4, both channels get the same span of 2. A
    // channel without ranges gets an empty span. The binary search depends on the sort above.
    auto strobe_span_of = [&](std::uint32_t channel) {
      if (strobe_spans.empty()) {
        strobe_spans.resize(n);
        strobe_span_made.resize(n, 0);
      }
      if (strobe_span_made[channel] != 0) return strobe_spans[channel];
      auto lo = std::lower_bound(strobes.begin(), strobes.end(), channel,
                                 [](const RawStrobe& s, std::uint32_t c) { return s.channel < c; });
      Span span{static_cast<std::uint32_t>(rig_->strobe_ranges.size()), 0};
      for (; lo != strobes.end() && lo->channel == channel; ++lo) {
        rig_->strobe_ranges.push_back(lo->range);
        ++span.count;
      }
      strobe_spans[channel] = span;
      strobe_span_made[channel] = 1;
      return span;
    };

    for (std::uint32_t i = 0; i < n; ++i) {
      const LayoutRole r = ch[i].role;
      const bool f = ch[i].fine;
      RigChannel rc;
      rc.role = r;
      rc.fine = f;
      const bool in_group = r == R_DIMMER && role0_groups;
      const bool several = compo_role_has_several_coarse(r);
      const bool special = in_group || compo_role_has_fine_shortfall(r) || several;

      rc.source_channel = i;
      // Other channels point to the first one of their role and fineness: such a role at offsets 2
      // and 6 gives source 2 for both, so channel 6 also takes the response of channel 2. The
      // lookup cannot yield kNone, since channel i itself was counted.
      if (r != R_STROBE && !in_group && !several &&
          !role_in(r, {R_COLOR_TEMPERATURE, R_TINT, R_COLOR_CONTROL, R_CHROMA_X, R_CHROMA_Y,
                       R_CIRCULAR, R_EXTRA_LEVEL}))
        rc.source_channel = first[r][f ? 1 : 0];
      rc.next_is_fine = !f && i + 1 < n && ch[i + 1].role == r && ch[i + 1].fine;
      rc.chromaticity = r == R_CHROMA_X || r == R_CHROMA_Y;

      std::uint32_t resp = 0;
      if (f) {
        // A fine channel borrows the response of the coarse channel right before it, or else of
        // the first coarse one of its role. With coarse at 0 and 3, a fine channel at 4 uses 3,
        // but one at 6 uses 0. With no coarse channel it gets response 0.
        const bool prev_partner = i > 0 && ch[i - 1].role == r && !ch[i - 1].fine;
        const std::uint32_t partner = prev_partner ? i - 1 : first[r][0];
        resp = partner != kNone ? ch[partner].own_response : 0;
        rc.detached_fine = special && !prev_partner;
        if (r == R_STROBE && partner != kNone) rc.strobe_span = strobe_span_of(partner);
      } else {
        resp = ch[rc.source_channel].own_response;
        // When adjacency decides, only a directly following fine channel counts. Otherwise one
        // fine channel anywhere in the fixture serves the role.
        if (compo_count_role(r, true) == 0)
          rc.has_fine_partner = false;
        else
          rc.has_fine_partner = special ? rc.next_is_fine : true;
        if (r == R_STROBE) rc.strobe_span = strobe_span_of(i);
      }
      if (rc.chromaticity) {
        // Works on a copy, because the interned response may be shared with other channels. Unlike
        // the colour-temperature range, a descending range is accepted; only equal, non-finite or
        // missing ends are replaced.
        ChannelResponse cr = rig_->responses[resp];
        const bool usable = cr.has_range && std::isfinite(cr.range_low) &&
                            std::isfinite(cr.range_high) && cr.range_low != cr.range_high;
        if (!usable) {
          cr.has_range = true;
          cr.range_low = 0.0;
          // The cast keeps the single-precision value, about 0.80000001, which differs from the
          // double 0.8. Interning compares bits, so writing 0.8 would create a different response.
          cr.range_high = static_cast<double>(0.8f);
        }
        resp = compo_response_intern(cr);
      }
      rc.response_index = resp;
      rig_->channels.push_back(rc);
    }
  }

  // ---- universes and per-universe sections

  void build_universes() {
    // The order of these loops fixes the universe indices: the fixtures' own universes, then the
    // listed keys, then the universes reached by spanning.
    for (const RigFixture& fx : rig_->fixtures) compo_add_universe(fx.universe);
    for (std::uint32_t k : keys_) compo_add_universe(k);
    for (const RigFixture& fx : rig_->fixtures) {
      if ((fx.fixture_flags & kFixtureSpans) == 0) continue;
      // Number of universes after the first. Start 510 with 5 channels gives 513 / 512 = 1, while
      // start 508 with 5 channels ends exactly at 512 and gives 511 / 512 = 0. universes_covered
      // must use the same formula.
      const std::uint32_t spanned = (fx.start_address + fx.footprint - 2) / 512;
      for (std::uint32_t i = 1; i <= spanned; ++i) compo_add_universe(fx.universe + i);
    }
    keys_ = {};
    // compo_output_states_new, compo_universe_slots_new
    rig_->output_states.resize(rig_->universe_list.size() + 1);
    rig_->universe_slots.resize(rig_->universe_list.size() + 1);
  }

  // The width test must precede the narrowing cast, or universe 0x100000001 would be taken for
  // universe 1. A null result means the rig does not know the universe, and callers skip the
  // entry.
  OutputState* state_of(std::uint64_t universe) {
    if (universe > 0xFFFFFFFFull) return nullptr;
    const std::uint32_t i = rig_->universe_index(static_cast<std::uint32_t>(universe));
    return i == kNone ? nullptr : &rig_->output_states[i];
  }

  Result<void> read_fixed_values() {
    std::uint32_t count = 0;
    if (!c_.u32(count)) return kLength;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t fixture = 0;
      std::uint32_t offset = 0;
      std::uint32_t value = 0;
      if (!c_.u32(fixture) || !c_.u32(offset) || !c_.u32(value)) return kLength;
      // An unknown fixture fails the whole read, whereas an offset or address with no place in a
      // known universe only drops that one value.
      if (fixture >= rig_->fixtures.size()) return kRange;
      const RigFixture& fx = rig_->fixtures[fixture];
      if (offset >= fx.footprint) continue;
      const ChannelPlace place = channel_place(fx, offset);
      if (place.address < 1 || place.address > 512) continue;
      OutputState* st = state_of(place.universe);
      if (st == nullptr) continue;
      st->fixed_values.push_back(
          {static_cast<std::uint32_t>(place.address), static_cast<std::uint8_t>(value)});
    }
    return {};
  }

  Result<void> read_fixture_levels() {
    std::uint32_t count = 0;
    if (!c_.u32(count)) return kLength;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t fixture = 0;
      if (!c_.u32(fixture)) return kLength;
      if (fixture >= rig_->fixtures.size()) return kRange;
      double level = 0;
      if (!c_.f64(level)) return kLength;
      compo_read_universe_levels(rig_->fixtures[fixture], level);
    }
    return {};
  }

  // Files one fixture level into the output state of its level channel.
  void compo_read_universe_levels(const RigFixture& fx, double level) {
    // NaN, infinities, zero and negative levels are dropped, so no entry is made for them; a level
    // above 1 is capped further down.
    if (!std::isfinite(level) || !(level > 0.0) || fx.level_coarse == kNone) return;
    const ChannelPlace coarse = channel_place(fx, fx.level_coarse);
    if (coarse.address < 1 || coarse.address > 512) return;
    OutputState* st = state_of(coarse.universe);
    if (st == nullptr) return;
    std::uint32_t fine_address = kNone;
    if (fx.level_fine != kNone) {
      const ChannelPlace fine = channel_place(fx, fx.level_fine);
      // An entry holds a single universe, so a fine channel that lands in the next one is given up
      // and the level is stored as coarse only. This happens to a spanning fixture with coarse at
      // 512 and fine right after it.
      if (fine.universe == coarse.universe && fine.address >= 1 && fine.address <= 512)
        fine_address = static_cast<std::uint32_t>(fine.address);
    }
    const double l = std::min(level, 1.0);
    std::uint32_t value = 0;
    // Both branches yield a value on the 16-bit scale. A level of 0.5 gives 32768 with a fine
    // channel and 128 * 256 = 32768 without; full level gives 65535 and 65280.
    if (fine_address != kNone)
      value = static_cast<std::uint32_t>(std::floor(l * 65535.0 + 0.5));
    else
      value = static_cast<std::uint32_t>(std::floor(l * 255.0 + 0.5)) * 256u;
    // Small levels can round to nothing: 0.001 gives 66 with a fine channel but 0 without one, and
    // is then dropped.
    if (value == 0) return;
    st->levels.push_back({static_cast<std::uint32_t>(coarse.address), fine_address, value});
  }

  void sort_output_states() {
    for (OutputState& st : rig_->output_states) {
      // For one address the values ascend, so the largest stands last whatever the order in the
      // blob. Levels are sorted by coarse address only, and the stable sort keeps their reading
      // order for equal addresses.
      std::stable_sort(st.fixed_values.begin(), st.fixed_values.end(),
                       [](const FixedValue& a, const FixedValue& b) {
                         return a.address != b.address ? a.address < b.address : a.value < b.value;
                       });
      std::stable_sort(
          st.levels.begin(), st.levels.end(),
          [](const LevelEntry& a, const LevelEntry& b) { return a.coarse < b.coarse; });
    }
  }

  // ---- plans and placements

  Result<void> read_plans() {
    std::uint32_t count = 0;
    if (!c_.u32(count) || count > len_) return kLength;
    rig_->plans.reserve(reserve_for(count, c_.remaining(), kMinPlanBytes, kPlanReserveCap));
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t length = 0;
      std::span<const std::uint8_t> bytes;
      // Each plan is cut out by its own length, so the cursor moves to the next record regardless
      // of how many of its bytes the plan parser uses.
      if (!c_.u32(length) || !c_.take(length, bytes)) return kLength;
      auto plan = compo_plan_read(bytes);
      if (!plan) return plan.error();
      rig_->plans.push_back(std::move(plan).value());
    }
    return {};
  }

  Result<void> read_placements() {
    std::uint32_t count = 0;
    if (!c_.u32(count) || count > len_) return kLength;
    rig_->placements.reserve(reserve_for(count, c_.remaining(), 16, kPlanReserveCap));
    for (std::uint32_t i = 0; i < count; ++i) {
      auto p = compo_read_plan_placement();
      if (!p) return p.error();
      rig_->placements.push_back(std::move(p).value());
    }
    return {};
  }

  Result<PlanPlacement> compo_read_plan_placement() {
    PlanPlacement p;
    std::uint32_t members = 0;
    if (!c_.u32(p.universe) || !c_.u32(p.start_address) || !c_.u32(p.plan_index) ||
        !c_.u32(members))
      return kLength;
    if (members > len_) return kRange;
    // Placements do not add universes. Refusing an unknown one here is what lets
    // compo_build_work_groups treat a missing universe as a broken invariant.
    if (rig_->universe_index(p.universe) == kNone) return kRange;
    if (p.plan_index >= rig_->plans.size()) return kRange;
    if (p.start_address < 1 || p.start_address > 512) return kRange;
    // Widened so that the sum of offset and footprint below cannot wrap. In a plan of 20 channels,
    // a fixture with 8 may sit at offset 12 but not at 13.
    const std::uint64_t plan_footprint = rig_->plans[p.plan_index].footprint;
    p.members.reserve(reserve_for(members, c_.remaining(), 8));
    for (std::uint32_t i = 0; i < members; ++i) {
      PlanMember m;
      if (!c_.u32(m.fixture) || !c_.u32(m.offset)) return kLength;
      if (m.fixture >= rig_->fixtures.size()) return kRange;
      if (static_cast<std::uint64_t>(m.offset) + rig_->fixtures[m.fixture].footprint >
          plan_footprint)
        return kRange;
      p.members.push_back(m);
    }
    return p;
  }

  void add_zeroed_channels() {
    for (const RigFixture& fx : rig_->fixtures) {
      if ((fx.fixture_flags & kFixtureZeroOffset7) == 0 || fx.start_address + 7 > 512) continue;
      const std::uint32_t u = rig_->universe_index(fx.universe);
      // build_universes lists the universe of every fixture, so a miss would be an internal error
      // and not bad input.
      VNT_CHECK(u != kNone, "fixture universe missing from the universe list");
      rig_->output_states[u].zeroed_channels.push_back(fx.start_address + 6);
      // The address is filed a second time in the extra state, which gathers these channels from
      // all universes without saying which one they came from.
      rig_->extra_state().zeroed_channels.push_back(fx.start_address + 6);
    }
  }

  // Passed by reference to compo_read_rules and compo_read_universe_values, so that reading
  // continues here where they stopped.
  ByteCursor c_;
  std::size_t len_;
  std::unique_ptr<ComposeRig> rig_;
  std::uint32_t fixture_count_ = 0;
  std::vector<std::uint32_t> keys_;
  // Maps a response to its index in rig_->responses, over all fixtures and extra channels.
  std::unordered_map<ResponseKey, std::uint32_t, ResponseKeyHash> interned_;
};

// Root lookup of a union-find forest in which a root is its own parent. Pointing each visited node
// at its grandparent shortens the path for later lookups.
std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Number of universes a fixture covers: its own, and for a spanning fixture
// every following universe its channels reach.
std::uint32_t universes_covered(const RigFixture& fx) {
  if ((fx.fixture_flags & kFixtureSpans) == 0) return 1;
  return (fx.start_address + fx.footprint - 2) / 512 + 1;
}

// For universes that earlier steps guarantee to be listed. Values taken straight from input must
// go through universe_index and be rejected there.
std::uint32_t checked_index(const ComposeRig& rig, std::uint64_t universe) {
  VNT_CHECK(universe <= 0xFFFFFFFFull, "universe number out of range");
  const std::uint32_t i = rig.universe_index(static_cast<std::uint32_t>(universe));
  VNT_CHECK(i != kNone, "universe missing from the universe list");
  return i;
}

}  // namespace

// Joins universes that share a spanning fixture, so that every fixture lies wholly inside one
// group, then files fixtures and placements under the group of their universe. Groups and slice
// positions are rebuilt from scratch, and the universe map must be complete beforehand.
void compo_build_work_groups(ComposeRig& rig) {
  const std::uint32_t n = static_cast<std::uint32_t>(rig.universe_list.size());
  std::vector<std::uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0u);
  for (const RigFixture& fx : rig.fixtures) {
    const std::uint32_t covered = universes_covered(fx);
    if (covered < 2) continue;
    const std::uint32_t a = checked_index(rig, fx.universe);
    for (std::uint32_t i = 1; i < covered; ++i) {
      const std::uint32_t b = checked_index(rig, static_cast<std::uint64_t>(fx.universe) + i);
      const std::uint32_t ra = find_root(parent, a);
      const std::uint32_t rb = find_root(parent, b);
      if (ra != rb) parent[rb] = ra;
    }
  }
  std::vector<std::uint32_t> group_of(n, kNone);
  std::vector<std::uint32_t> position(n, 0);
  std::vector<std::uint32_t> root_group(n, kNone);
  rig.work_groups.clear();
  // Groups are numbered by their lowest universe index. With the list 1, 5, 2 and a fixture
  // spanning from 1 into 2, indices 0 and 2 form group 0 at positions 0 and 1, and index 1 forms
  // group 1.
  for (std::uint32_t u = 0; u < n; ++u) {
    const std::uint32_t root = find_root(parent, u);
    if (root_group[root] == kNone) {
      root_group[root] = static_cast<std::uint32_t>(rig.work_groups.size());
      rig.work_groups.emplace_back();
    }
    // Taken only after the possible emplace_back, which could move the groups and leave the
    // reference dangling.
    WorkGroup& g = rig.work_groups[root_group[root]];
    group_of[u] = root_group[root];
    position[u] = static_cast<std::uint32_t>(g.universes.size());
    g.universes.push_back(u);
  }
  rig.slice_positions.clear();
  for (std::uint32_t f = 0; f < rig.fixtures.size(); ++f) {
    RigFixture& fx = rig.fixtures[f];
    const std::uint32_t u = checked_index(rig, fx.universe);
    rig.work_groups[group_of[u]].fixtures.push_back(f);
    fx.slice_positions.start = static_cast<std::uint32_t>(rig.slice_positions.size());
    const std::uint32_t covered = universes_covered(fx);
    for (std::uint32_t i = 0; i < covered; ++i) {
      const std::uint32_t ui = checked_index(rig, static_cast<std::uint64_t>(fx.universe) + i);
      VNT_CHECK(group_of[ui] == group_of[u], "spanned universe outside the fixture's work group");
      // Stores where each covered universe sits within the group, in the order the fixture runs
      // through them. In the example above the fixture gets 0, 1.
      rig.slice_positions.push_back(position[ui]);
    }
    fx.slice_positions.count = covered;
  }
  for (std::uint32_t p = 0; p < rig.placements.size(); ++p) {
    const std::uint32_t u = checked_index(rig, rig.placements[p].universe);
    rig.work_groups[group_of[u]].placements.push_back(p);
  }
  for (WorkGroup& g : rig.work_groups) {
    g.compose_order.reserve(g.fixtures.size());
    // The first pass takes the spanning fixtures and the second the others, each in rig order, so
    // spanning fixtures come first in every group.
    for (int pass = 0; pass < 2; ++pass)
      for (std::uint32_t f : g.fixtures)
        if (((rig.fixtures[f].fixture_flags & kFixtureSpans) != 0) == (pass == 0))
          g.compose_order.push_back(f);
  }
}

std::uint32_t ComposeRig::universe_index(std::uint32_t universe) const {
  auto it = universe_map.find(universe);
  return it == universe_map.end() ? kNone : it->second;
}

// The caller receives either a complete rig, which it then owns, or an error; a partly read rig is
// never returned.
Result<std::unique_ptr<ComposeRig>> compo_rig_read(std::span<const std::uint8_t> bytes) {
  return RigReader(bytes).run();
}

namespace {

// Universe 0 is tested before the lookup, so it means the extra state even if a key put 0 into the
// universe list. Null means an unknown universe.
OutputState* filed_state(ComposeRig& rig, std::uint32_t universe) {
  if (universe == 0) return &rig.extra_state();
  const std::uint32_t i = rig.universe_index(universe);
  return i == kNone ? nullptr : &rig.output_states[i];
}

bool read8(ByteCursor& c, std::array<std::uint8_t, 8>& out) {
  std::span<const std::uint8_t> b;
  if (!c.take(8, b)) return false;
  std::copy(b.begin(), b.end(), out.begin());
  return true;
}

bool address_ok(std::uint32_t a) { return a >= 1 && a <= 512; }

}  // namespace

Result<void> compo_read_rules(ComposeRig& rig, ByteCursor& c) {
  std::uint32_t count = 0;
  if (!c.u32(count)) return kLength;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t universe = 0;
    RigRule rule;
    if (!c.u32(universe) || !c.u32(rule.a) || !c.u32(rule.b) || !c.u32(rule.kind) ||
        !read8(c, rule.value_a) || !read8(c, rule.value_b) || !read8(c, rule.value_c))
      return kLength;
    // The kind is checked even when the universe is unknown and the rule is about to be dropped,
    // so a bad rule fails the read either way.
    if (rule.kind > 2) return kRange;
    if (OutputState* st = filed_state(rig, universe)) st->rules.push_back(rule);
  }
  return {};
}

Result<void> compo_read_universe_values(ComposeRig& rig, ByteCursor& c) {
  std::uint32_t blocks = 0;
  if (!c.u32(blocks)) return kLength;
  for (std::uint32_t b = 0; b < blocks; ++b) {
    std::uint32_t universe = 0;
    if (!c.u32(universe)) return kLength;
    // May be null for an unknown universe. Its block is still read and checked in full, because
    // the next block can only be found by walking through this one.
    OutputState* st = filed_state(rig, universe);
    std::uint32_t levels = 0;
    if (!c.u32(levels)) return kLength;
    for (std::uint32_t i = 0; i < levels; ++i) {
      LevelEntry e;
      if (!c.u32(e.coarse) || !c.u32(e.fine) || !c.u32(e.level)) return kLength;
      if (!address_ok(e.coarse)) return kRange;
      if (e.fine != kNone && !address_ok(e.fine)) return kRange;
      if (st != nullptr) st->levels.push_back(e);
    }
    std::uint32_t values = 0;
    if (!c.u32(values)) return kLength;
    for (std::uint32_t i = 0; i < values; ++i) {
      std::uint32_t address = 0;
      std::uint32_t value = 0;
      if (!c.u32(address) || !c.u32(value)) return kLength;
      if (!address_ok(address)) return kRange;
      if (st != nullptr) st->fixed_values.push_back({address, static_cast<std::uint8_t>(value)});
    }
  }
  return {};
}

// Replaces levels, fixed values and rules in all output states, including those derived from
// fixture entries when the rig was read. Universes, work groups and zeroed channels stay, so
// entries for a universe unknown to the rig are ignored. The states are cleared before reading:
// after an error the old entries are gone and those read so far remain.
Result<void> compo_update_plans(ComposeRig& rig, std::span<const std::uint8_t> update) {
  for (OutputState& st : rig.output_states) {
    st.levels.clear();
    st.fixed_values.clear();
    st.rules.clear();
  }
  ByteCursor c(update);
  // The update holds the same two sections as the rig description, in the same order, without the
  // magic or any counts before them.
  if (auto r = compo_read_rules(rig, c); !r) return r;
  return compo_read_universe_values(rig, c);
}

}  // namespace vntcore::compo
