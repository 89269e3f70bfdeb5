/*
 * Checks one compose frame and records where its records lie, then clears the output buffers.
 * compose_locked takes the rig's lock and hands the rig's own cache to compose_frame, which cuts
 * the frame into sections and has fill_table map each fixture to its record's offset.
 * record_length gives the step from one record to the next. The tables live on between frames, so
 * section_flags must keep saying which of them need wiping.
 */
#include "compo/compo_frame.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>

#include "compo/byte_cursor.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::compo {
namespace {

constexpr VntCoreError kLength = VntCoreError::Length;
constexpr VntCoreError kRange = VntCoreError::Range;
constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Reads the u32 at `at` of a section when it fits.
bool field(std::span<const std::uint8_t> s, std::uint64_t at, std::uint32_t& out) {
  // Testing `at` first keeps the subtraction from wrapping. In a 10-byte section, 6 fits and 7
  // does not.
  if (at > s.size() || s.size() - at < 4) return false;
  out = le32(s, static_cast<std::size_t>(at));
  return true;
}

// Length of the record of section j that starts at p (its fixture index
// included), or nothing when a field it needs does not fit.
bool record_length(std::size_t j, std::span<const std::uint8_t> s, std::uint64_t p, std::uint64_t& len) {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  if (j <= 7) {
    if (!field(s, p + 4, a)) return false;
    // One 8-byte value per set bit of the mask: three bits give 8 + 24 = 32 bytes.
    len = 8 + 8ull * static_cast<std::uint64_t>(std::popcount(a));
  } else if (j == 8) {
    len = 12;
  } else if (j == 9) {
    if (!field(s, p + 16, a)) return false;
    len = 20 + 12ull * a;
  } else if (j == 10) {
    if (!field(s, p + 4, a) || !field(s, p + 8, b)) return false;
    // Widened before the addition, since two 32-bit counts can wrap. Counts of 3 and 2 give 32 +
    // 60 = 92 bytes.
    len = 32 + 12ull * (static_cast<std::uint64_t>(a) + b);
  } else if (j == 17) {
    if (!field(s, p + 36, a)) return false;
    len = 40 + 12ull * a;
  } else {
    if (!field(s, p + 4, a)) return false;
    len = 8 + 4ull * a;
  }
  return true;
}

Result<void> fill_table(std::size_t j, std::span<const std::uint8_t> s, std::vector<std::uint32_t>& table,
                        bool was_present, std::size_t fixtures) {
  // Only a table that may hold old offsets is wiped, which spares the pass over the fixtures for
  // sections that stay empty.
  if (was_present) std::fill(table.begin(), table.end(), kNoRecord);
  if (s.empty()) return {};
  std::uint32_t n = 0;
  if (!field(s, 0, n)) return kLength;
  std::uint64_t p = 4;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t fixture = 0;
    if (!field(s, p, fixture)) return kLength;
    if (fixture >= fixtures) return kRange;
    // The offset points just past the fixture index and is relative to the section. If a fixture
    // appears twice, the later record wins.
    table[fixture] = static_cast<std::uint32_t>(p + 4);
    std::uint64_t len = 0;
    // The fixture index was read at p, so p is within the section and the subtraction cannot wrap.
    if (!record_length(j, s, p, len) || len > s.size() - p) return kLength;
    p += len;
  }
  return {};
}

}  // namespace

std::vector<std::vector<std::uint32_t>> frame_index_tables_new(std::size_t fixtures) {
  return std::vector<std::vector<std::uint32_t>>(kFixtureSections, std::vector<std::uint32_t>(fixtures, kNoRecord));
}

Result<void> compose_frame(ComposeRig& rig, std::span<const std::uint8_t> frame, std::span<std::uint8_t> output,
                           std::optional<std::span<std::uint8_t>> extra, FrameIndexCache& cache, bool parallel) {
  const std::size_t universes = rig.universe_count();
  const std::size_t fixtures = rig.fixtures.size();
  if (output.size() != universes * kUniverseBytes) return kLength;
  if (extra && extra->size() != kUniverseBytes) return kLength;
  const bool use_pool = parallel && !extra && rig.work_groups.size() >= 2;

  ByteCursor c(frame);
  std::uint32_t magic = 0;
  if (!c.u32(magic)) return kLength;
  if (magic != kFrameMagic) return kRange;
  // The header is 16 bytes, magic included, followed by one byte per fixture. The magic is already
  // consumed, hence the skip of 12 + fixtures below.
  if (frame.size() < 16 || frame.size() - 16 < fixtures) return kLength;
  if (!c.skip(12 + fixtures)) return kLength;

  std::array<std::span<const std::uint8_t>, kFrameSections> sections{};
  for (auto& s : sections) {
    std::uint32_t len = 0;
    if (!c.u32(len) || !c.take(len, s)) return kLength;
  }

  // A changed fixture count makes the old tables unusable. Fresh ones hold only kNoRecord, so
  // their flags start false.
  if (cache.tables.size() != kFixtureSections || cache.tables[0].size() != fixtures) {
    cache.tables = frame_index_tables_new(fixtures);
    cache.section_flags = {};
  }
  // One status per table; a parallel fill runs one task per table and, like
  // the serial one, reports the first failing table.
  std::array<VntCoreError, kFixtureSections> status{};
  std::array<bool, kFixtureSections> failed{};
  // Each call writes only the entries of its own j, so parallel calls need no lock between them.
  auto fill = [&](std::size_t j) {
    auto r = fill_table(j, sections[j], cache.tables[j], cache.section_flags[j], fixtures);
    if (!r) {
      failed[j] = true;
      status[j] = r.error();
    }
    return r.ok();
  };
  if (use_pool) {
    parallel::pool_for_each_index(kFixtureSections, [&](std::size_t j) { (void)fill(j); });
  } else {
    for (std::size_t j = 0; j < kFixtureSections; ++j)
      if (!fill(j)) break;
  }
  for (std::size_t j = 0; j < kFixtureSections; ++j) {
    if (!failed[j]) continue;
    // Tables this frame wrote into are cleared before the next frame reads them.
    for (std::size_t i = 0; i < kFixtureSections; ++i)
      cache.section_flags[i] = cache.section_flags[i] || !sections[i].empty();
    return status[j];
  }
  // If a section is filled in one frame and empty in the next, the second frame wipes its table
  // and sets the flag to false, so the third skips the wipe.
  for (std::size_t j = 0; j < kFixtureSections; ++j) cache.section_flags[j] = !sections[j].empty();

  // Three entries per universe, with the last three for universe 0. With 6 universes there are 21
  // entries: index 2 with k = 1 lands at 7, and universe 0 uses 18 to 20.
  cache.universe_table.assign(3 * (universes + 1), kNoRecord);
  for (std::size_t k = 0; k < 3; ++k) {
    std::span<const std::uint8_t> s = sections[kFixtureSections + k];
    if (s.empty()) continue;
    std::uint32_t n = 0;
    if (!field(s, 0, n)) return kLength;
    std::uint64_t p = 4;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t universe = 0;
      std::uint32_t count = 0;
      if (!field(s, p, universe) || !field(s, p + 4, count)) return kLength;
      if (4ull * count > s.size() - (p + 8)) return kLength;
      const std::uint32_t slot = universe == 0 ? static_cast<std::uint32_t>(universes) : rig.universe_index(universe);
      // A universe the rig does not know is passed over, but its bytes still count towards the
      // next record's position.
      if (slot != kNone) cache.universe_table[3 * slot + k] = static_cast<std::uint32_t>(p + 4);
      p += 8 + 4ull * count;
    }
  }

  // Reached only after every check has passed, so a refused frame leaves output and extra as they
  // were.
  std::fill(output.begin(), output.end(), std::uint8_t{0});
  if (extra) {
    if (universes == 1)
      std::copy(output.begin(), output.end(), extra->begin());
    else
      std::fill(extra->begin(), extra->end(), std::uint8_t{0});
  }
  return {};
}

Result<void> compose_locked(ComposeRig& rig, std::span<const std::uint8_t> frame, std::span<std::uint8_t> output,
                            std::optional<std::span<std::uint8_t>> extra, bool parallel) {
  // The lock covers frame_cache for the whole compose. It is not recursive, so a caller must not
  // already hold it.
  std::lock_guard<std::mutex> hold(rig.lock);
  return compose_frame(rig, frame, output, extra, rig.frame_cache, parallel);
}

}  // namespace vntcore::compo
