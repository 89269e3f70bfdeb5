// The two fronts of the compose rig: the plain C interface (argument checks,
// statuses, the universe limit) and the binding object, and the frame checks
// they share.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "compo/compo_api.hpp"
#include "compo/compo_frame.hpp"
#include "compo/testing/compo_blob_testing.hpp"
#include "vntcore/compo.h"

namespace vntcore::compo {
namespace {

using namespace testing;

// This is 2^63, passed together with pointers to real buffers. The call has to refuse on the
// length alone, because reading that far would run off the end of the vector.
constexpr std::uint64_t kTooLong = 0x8000000000000000ull;
// The universe query reports refusal in its count. The value cannot be mistaken for a real count,
// since a rig made through the C interface holds at most 32,768 universes.
constexpr std::uint32_t kRefused = 0xFFFFFFFFu;

// A rig with `n` universes from the keys 1..n, and nothing else.
std::vector<std::uint8_t> keys_rig(std::uint32_t n) {
  RigSpec s;
  for (std::uint32_t k = 1; k <= n; ++k) s.keys.push_back(k);
  return build_rig(s);
}

// A frame for `fixtures` fixtures: no flags, master 1, state bytes 0 and 21
// sections given (empty by default).
std::vector<std::uint8_t> frame(std::size_t fixtures,
                                std::vector<std::vector<std::uint8_t>> sections = {}) {
  // The fixed part is 4 + 4 + 8 = 16 bytes, followed by one state byte per fixture. With two
  // fixtures and empty sections a frame is 16 + 2 + 21 x 4 = 102 bytes.
  Blob b;
  b.u32(kFrameMagic).u32(0).f64(1.0).zeros(fixtures);
  // Callers give only the leading sections they need; the rest are padded as empty ones. An empty
  // section still takes up its 4-byte length.
  sections.resize(kFrameSections);
  for (const auto& s : sections) b.u32(static_cast<std::uint32_t>(s.size())).bytes(s);
  return b.b;
}

// Owns one C handle for the length of a test. Creation may fail, so tests assert that `h` is not
// null before using it. The blob may be a temporary that dies right after construction, so the
// handle must not depend on those bytes later.
struct CRig {
  explicit CRig(const std::vector<std::uint8_t>& bytes)
      : h(vntcore_compo_new(bytes.data(), bytes.size())) {}
  ~CRig() { vntcore_compo_free(h); }
  VntcoreCompo* h;
};

TEST(CompoC, NewRefusesBadArgumentsAndBlobs) {
  EXPECT_EQ(vntcore_compo_new(nullptr, 0), nullptr);  // an empty blob
  EXPECT_EQ(vntcore_compo_new(nullptr, 5), nullptr);
  const std::vector<std::uint8_t> ok = build_rig(RigSpec{});
  EXPECT_EQ(vntcore_compo_new(ok.data(), kTooLong), nullptr);
  EXPECT_EQ(vntcore_compo_new(ok.data(), ok.size() - 1), nullptr);
  VntcoreCompo* h = vntcore_compo_new(ok.data(), ok.size());
  ASSERT_NE(h, nullptr);
  // A rig without keys or fixtures is valid: its count is 0, which is distinct from a refusal.
  EXPECT_EQ(vntcore_compo_universes(h, nullptr), 0u);
  vntcore_compo_free(h);
  vntcore_compo_free(nullptr);
}

// Tries the last accepted count and the first refused one. The binding then takes the same
// 32,769-universe blob, which shows that the limit belongs to the C front and not to the blob
// reader.
TEST(CompoC, UniverseLimitOnlyOnTheCPath) {
  const std::vector<std::uint8_t> at_limit = keys_rig(32768);
  const std::vector<std::uint8_t> over = keys_rig(32769);
  CRig a(at_limit);
  ASSERT_NE(a.h, nullptr);
  EXPECT_EQ(vntcore_compo_universes(a.h, nullptr), 32768u);
  EXPECT_EQ(vntcore_compo_new(over.data(), over.size()), nullptr);
  auto binding = ComposeRig::create(over);
  ASSERT_TRUE(binding);
  EXPECT_EQ(binding.value()->universe_count(), 32769u);
}

TEST(CompoC, Universes) {
  RigSpec s;
  // The keys are deliberately out of numeric order. The expected list 1, 9, 4 has the fixture's
  // universe first and then the keys as given, so a sorted result would fail.
  s.keys = {9, 4};
  s.fixtures = {FixtureSpec{}};  // universe 1
  CRig r(build_rig(s));
  ASSERT_NE(r.h, nullptr);
  EXPECT_EQ(vntcore_compo_universes(nullptr, nullptr), kRefused);
  // Without an output pointer the call only counts, which lets a caller size its array before
  // asking for the numbers.
  EXPECT_EQ(vntcore_compo_universes(r.h, nullptr), 3u);
  // Two entries more than the rig's three universes, so a write past the count would show in
  // `out[3]`.
  alignas(4) std::uint32_t out[5] = {0, 0, 0, 0, 0};
  EXPECT_EQ(vntcore_compo_universes(r.h, out), 3u);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 9u);
  EXPECT_EQ(out[2], 4u);
  EXPECT_EQ(out[3], 0u);
  // A pointer leaving remainder 2 when divided by 4 is refused.
  auto* odd = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(out) + 2);
  EXPECT_EQ(vntcore_compo_universes(r.h, odd), kRefused);
  EXPECT_EQ(out[0], 1u);
}

TEST(CompoC, ComposeArgumentChecks) {
  RigSpec s;
  s.keys = {1, 2};
  CRig r(build_rig(s));
  ASSERT_NE(r.h, nullptr);
  // The rig has universes from keys only, so a matching frame carries no state bytes.
  const std::vector<std::uint8_t> f = frame(0);
  // Two universes of 512 bytes. The fill patterns differ from the zeros an accepted compose writes
  // here, so a write by a refused call is visible.
  std::vector<std::uint8_t> out(2 * 512, 0xAB);
  std::vector<std::uint8_t> extra(512, 0xCD);
  auto compose = [&](VntcoreCompo* h, const std::uint8_t* fp, std::uint64_t fl, std::uint8_t* op,
                     std::uint64_t ol,
                     std::uint8_t* ep) { return vntcore_compo_compose(h, fp, fl, op, ol, ep); };
  EXPECT_EQ(compose(nullptr, f.data(), f.size(), out.data(), out.size(), nullptr), 1u);
  EXPECT_EQ(compose(r.h, nullptr, 5, out.data(), out.size(), nullptr), 1u);
  EXPECT_EQ(compose(r.h, f.data(), kTooLong, out.data(), out.size(), nullptr), 1u);
  EXPECT_EQ(compose(r.h, f.data(), f.size(), nullptr, out.size(), nullptr), 1u);
  // The output length must match exactly: for two universes 1,023 and 1,025 bytes are both
  // refused, not just the short one.
  EXPECT_EQ(compose(r.h, f.data(), f.size(), out.data(), out.size() - 1, nullptr), 1u);
  EXPECT_EQ(compose(r.h, f.data(), f.size(), out.data(), out.size() + 1, nullptr), 1u);
  EXPECT_EQ(compose(r.h, nullptr, 0, out.data(), out.size(), extra.data()), 1u);  // an empty frame
  // A refused frame leaves the output and the extra buffer untouched.
  std::vector<std::uint8_t> bad = f;
  // The arguments stay valid and only the magic is damaged, so this refusal comes from the frame
  // checks rather than the argument checks.
  bad[0] = 'X';
  EXPECT_EQ(compose(r.h, bad.data(), bad.size(), out.data(), out.size(), extra.data()), 1u);
  EXPECT_EQ(out, std::vector<std::uint8_t>(2 * 512, 0xAB));
  EXPECT_EQ(extra, std::vector<std::uint8_t>(512, 0xCD));

  // A null extra buffer is allowed and means that none is wanted. With no fixtures the compose
  // still overwrites the whole output, turning the 0xAB fill into zeros.
  EXPECT_EQ(compose(r.h, f.data(), f.size(), out.data(), out.size(), nullptr), 0u);
  EXPECT_EQ(out, std::vector<std::uint8_t>(2 * 512, 0));
  EXPECT_EQ(compose(r.h, f.data(), f.size(), out.data(), out.size(), extra.data()), 0u);
  EXPECT_EQ(extra, std::vector<std::uint8_t>(512, 0));
}

// Separates two kinds of refusal: bad arguments leave the current plans alone, while a refused
// update with valid arguments leaves the lists empty.
TEST(CompoC, SetPlans) {
  CRig r(build_rig(full_rig_spec()));
  ASSERT_NE(r.h, nullptr);
  // The opaque handle is a ComposeRig pointer underneath. The cast lets the test look at plan
  // lists that it does not read through the C calls.
  ComposeRig& rig = *reinterpret_cast<ComposeRig*>(r.h);
  EXPECT_EQ(vntcore_compo_set_plans(nullptr, nullptr, 0), 1u);
  EXPECT_EQ(vntcore_compo_set_plans(r.h, nullptr, 3), 1u);
  EXPECT_FALSE(rig.output_states[0].levels.empty());  // untouched by refused arguments
  // An empty update is refused, and the lists are then empty.
  EXPECT_EQ(vntcore_compo_set_plans(r.h, nullptr, 0), 1u);
  for (const OutputState& st : rig.output_states) {
    EXPECT_TRUE(st.levels.empty());
    EXPECT_TRUE(st.fixed_values.empty());
    EXPECT_TRUE(st.rules.empty());
  }
  Blob u;
  write_rules(u, {{0, 1, 2, 2}});
  write_values(u, {{3, {{1, 2, 3}}, {}}});
  EXPECT_EQ(vntcore_compo_set_plans(r.h, u.b.data(), u.b.size()), 0u);
  // The rule names universe 0, so it lands in the extra state. The level is for universe 3, found
  // through `universe_index` because states are stored by position, not by universe number.
  EXPECT_EQ(rig.extra_state().rules.size(), 1u);
  EXPECT_EQ(rig.output_states[rig.universe_index(3)].levels.size(), 1u);
  EXPECT_EQ(vntcore_compo_set_plans(r.h, u.b.data(), kTooLong), 1u);
}

// A plan update that overlaps composes on the same rig waits for the rig's
// lock; composes from several threads run one after another.
TEST(CompoC, UpdatesAndComposesFromSeveralThreads) {
  CRig r(build_rig(full_rig_spec()));
  ASSERT_NE(r.h, nullptr);
  Blob u;
  write_rules(u, {{1, 1, 2, 0}, {0, 3, 4, 1}});
  write_values(u, {{1, {{3, kNone, 100}}, {{4, 40}}}});
  // The state byte count has to match the rig's three fixtures, otherwise each compose would be
  // refused and counted as a failure.
  const std::vector<std::uint8_t> f = frame(3);
  std::atomic<int> failures{0};
  auto composer = [&] {
    // Each composer has its own buffers, four universes plus the extra one, so the rig is the only
    // compose target the threads share.
    std::vector<std::uint8_t> out(4 * 512);
    std::vector<std::uint8_t> extra(512);
    for (int i = 0; i < 200; ++i)
      if (vntcore_compo_compose(r.h, f.data(), f.size(), out.data(), out.size(), extra.data()) != 0)
        ++failures;
  };
  auto updater = [&] {
    for (int i = 0; i < 200; ++i)
      if (vntcore_compo_set_plans(r.h, u.b.data(), u.b.size()) != 0) ++failures;
  };
  std::thread a(composer), b(composer), c(updater);
  // The joins must come before the counter is read and before `r` frees the handle that the
  // threads use.
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(CompoBinding, ParallelThreshold) {
  // The threshold outlives this test, so it is saved here and put back at the end; tests that run
  // later would otherwise inherit the last value set.
  const std::uint32_t before = compo_parallel_threshold();
  EXPECT_EQ(before, 98304u);
  auto made = compo_rig_read(build_rig(RigSpec{}));
  ASSERT_TRUE(made);
  ComposeRig& rig = *made.value();
  // Overwriting the channel count tests the comparison at its edge, 98,303 against 98,304, without
  // building a rig of that size.
  rig.total_channels = 98303;
  EXPECT_FALSE(compo_parallel_wanted(rig));
  rig.total_channels = 98304;
  EXPECT_TRUE(compo_parallel_wanted(rig));
  compo_set_parallel_threshold(0);
  EXPECT_EQ(compo_parallel_threshold(), 0u);
  // Even a rig with no channels asks for the pool now, since 0 >= 0.
  rig.total_channels = 0;
  EXPECT_TRUE(compo_parallel_wanted(rig));
  compo_set_parallel_threshold(0xFFFFFFFFu);
  EXPECT_EQ(compo_parallel_threshold(), 0xFFFFFFFFu);
  rig.total_channels = 0xFFFFFFFEull;
  EXPECT_FALSE(compo_parallel_wanted(rig));
  compo_set_parallel_threshold(before);
}

TEST(CompoBinding, ComposeAndUniverses) {
  // Three bytes are too few for a four-byte magic, hence Length. The four-byte frame at the end of
  // this test can be compared with its magic and fails with Range instead.
  auto refused = ComposeRig::create(std::vector<std::uint8_t>{'1', 'R', 'C'});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), VntCoreError::Length);
  auto made = ComposeRig::create(build_rig(full_rig_spec()));
  ASSERT_TRUE(made);
  ComposeRig& rig = *made.value();
  EXPECT_EQ(rig.universes(), (std::vector<std::uint32_t>{1, 3, 5, 4}));
  auto out = rig.compose(frame(rig.fixtures.size()));
  ASSERT_TRUE(out);
  ASSERT_EQ(out.value().size(), 4u * 512u);
  std::vector<std::uint8_t> direct(4 * 512);
  // Composes the same frame through the shared driver, serially and without an extra buffer; the
  // binding front must return identical bytes.
  ASSERT_TRUE(compose_locked(rig, frame(rig.fixtures.size()), direct, std::nullopt, false));
  EXPECT_EQ(std::vector<std::uint8_t>(out.value().data(), out.value().data() + out.value().size()),
            direct);
  auto bad = rig.compose(std::vector<std::uint8_t>{'1', 'F', 'C', 'X'});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), VntCoreError::Range);
}

// ---------------------------------------------------------------- frame checks

std::vector<std::uint8_t> le(std::initializer_list<std::uint32_t> words) {
  // Packs words back to back, for writing section contents by hand: usually a record count, then
  // for each record its index and its content.
  Blob b;
  for (std::uint32_t w : words) b.u32(w);
  return b.b;
}

TEST(ComposeFrameChecks, StatusesBeforeAnythingIsWritten) {
  RigSpec s;
  // Both fixtures use the default universe, so the output is a single block of 512 bytes.
  s.fixtures = {FixtureSpec{}, FixtureSpec{}};
  auto made = compo_rig_read(build_rig(s));
  ASSERT_TRUE(made);
  ComposeRig& rig = *made.value();
  std::vector<std::uint8_t> out(512, 0xAB);
  std::vector<std::uint8_t> extra(512, 0xCD);
  auto status = [&](const std::vector<std::uint8_t>& f, std::size_t out_len = 512,
                    std::size_t extra_len = 0) {
    std::optional<std::span<std::uint8_t>> e;
    // A length of 0 stands for no extra buffer at all, not for an empty one, which would be a
    // different argument to the driver.
    if (extra_len != 0) e = std::span<std::uint8_t>(extra.data(), extra_len);
    auto r = compose_locked(rig, f, std::span<std::uint8_t>(out.data(), out_len), e, false);
    return r ? std::optional<VntCoreError>{} : std::optional<VntCoreError>{r.error()};
  };
  const auto kLen = VntCoreError::Length;
  const auto kRng = VntCoreError::Range;
  const std::vector<std::uint8_t> ok = frame(2);
  EXPECT_EQ(status(ok, 511), kLen);
  EXPECT_EQ(status(ok, 512, 511), kLen);
  EXPECT_EQ(status({'1', 'F', 'C', 'X'}), kRng);  // the magic from 4 bytes on
  EXPECT_EQ(status({'1', 'F', 'C'}), kLen);
  // 17 bytes hold the 16-byte fixed part and only one of the two state bytes.
  EXPECT_EQ(status(std::vector<std::uint8_t>(ok.begin(), ok.begin() + 17)),
            kLen);  // state bytes cut
  std::vector<std::uint8_t> bad_magic = ok;
  bad_magic[3] = 'W';
  EXPECT_EQ(status(bad_magic), kRng);
  EXPECT_EQ(status(std::vector<std::uint8_t>(ok.begin(), ok.end() - 1)),
            kLen);  // inside the 21st length
  // Bytes after the last section are tolerated; only a frame that is too short is refused.
  std::vector<std::uint8_t> longer = ok;
  longer.push_back(9);
  EXPECT_EQ(status(longer), std::nullopt);
  // Record of fixture index F: Range; the same record with its mask cut: Length.
  EXPECT_EQ(status(frame(2, {le({1, 2, 0})})), kRng);
  EXPECT_EQ(status(frame(2, {le({1, 1, 0x3})})), kLen);
  // Mask 0x3 announces two values of 8 bytes each, supplied here as four zero words.
  EXPECT_EQ(status(frame(2, {le({1, 1, 0x3, 0, 0, 0, 0})})), std::nullopt);
  // A section shorter than its count.
  EXPECT_EQ(status(frame(2, {{1, 0}})), kLen);
  // Per-universe entries: an entry that runs past its section.
  std::vector<std::vector<std::uint8_t>> sections(kFrameSections);
  // One entry for universe 1 announces two words, but only one follows.
  sections[18] = le({1, 1, 2, 0});
  EXPECT_EQ(status(frame(2, sections)), kLen);
  sections[18] = le({1, 77, 1, 0});  // a universe the rig does not have
  EXPECT_EQ(status(frame(2, sections)), std::nullopt);
  // The accepted frames gave no values, so they replaced the 0xAB fill with zeros.
  EXPECT_EQ(out, std::vector<std::uint8_t>(512, 0));
}

TEST(ComposeFrameChecks, IndexTablesFollowTheLastFrame) {
  RigSpec s;
  s.fixtures = {FixtureSpec{}, FixtureSpec{}, FixtureSpec{}};
  auto made = compo_rig_read(build_rig(s));
  ASSERT_TRUE(made);
  ComposeRig& rig = *made.value();
  std::vector<std::uint8_t> out(512);
  auto run = [&](const std::vector<std::uint8_t>& f) {
    return compose_locked(rig, f, out, std::nullopt, false).ok();
  };
  const std::uint32_t none = 0xFFFFFFFFu;
  // Two records of fixture 2 in section 11: the later one counts.
  ASSERT_TRUE(run(frame(3, {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, le({2, 2, 0, 2, 1, 7})})));
  // Offsets point just after a record's index. The count takes bytes 0 to 3 and the first record 4
  // to 11; the second has its index at 12, so its content starts at 16.
  EXPECT_EQ(rig.frame_cache.tables[11], (std::vector<std::uint32_t>{none, none, 16}));
  EXPECT_TRUE(rig.frame_cache.section_flags[11]);
  // A refused frame that began to fill a table: the next frame does not see it.
  EXPECT_FALSE(run(frame(3, {le({2, 0, 0, 5})})));
  ASSERT_TRUE(run(frame(3)));
  for (const auto& t : rig.frame_cache.tables)
    EXPECT_EQ(t, (std::vector<std::uint32_t>{none, none, none}));
  // Universe 0 names the extra slot; the table has 3 x (U + 1) entries.
  std::vector<std::vector<std::uint8_t>> sections(kFrameSections);
  sections[19] = le({2, 0, 0, 1, 1, 5});
  ASSERT_TRUE(run(frame(3, sections)));
  // Entries are grouped by universe slot, three sections to a slot. Section 19 is the middle one:
  // universe 1 is at 0 x 3 + 1 = 1 with offset 16, and the extra slot at 1 x 3 + 1 = 4 with offset
  // 8.
  EXPECT_EQ(rig.frame_cache.universe_table,
            (std::vector<std::uint32_t>{none, 16, none, none, 8, none}));
}

// A parallel compose fills the index tables on the worker pool, with the
// same tables and the same first refusal as a serial one.
TEST(ComposeFrameChecks, ParallelFillMatchesSerial) {
  RigSpec s;
  // The key adds a second universe and with it a second work group, so the pooled rig has work to
  // divide.
  s.keys = {2};
  s.fixtures = {FixtureSpec{}, FixtureSpec{}, FixtureSpec{}};
  auto serial = compo_rig_read(build_rig(s));
  // Each walk needs its own rig because the index tables stay in the rig between frames.
  auto pooled = compo_rig_read(build_rig(s));
  ASSERT_TRUE(serial && pooled);
  ASSERT_EQ(pooled.value()->work_groups.size(), 2u);
  std::vector<std::uint8_t> out(2 * 512);
  std::vector<std::vector<std::vector<std::uint8_t>>> frames;
  std::vector<std::vector<std::uint8_t>> sections(kFrameSections);
  sections[0] = le({1, 2, 0});
  sections[9] = le({1, 1, 0, 0, 0, 0});
  sections[17] = le({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  frames.push_back(sections);
  sections[3] = le({1, 7});  // Range in table 3, Length in table 9 below
  // The last word announces nine items and none follow. With both faults in one frame, the two
  // walks must report the same error whichever table the pool finishes first.
  sections[9] = le({1, 1, 0, 0, 0, 9});
  frames.push_back(sections);
  // Leaves the fault in section 9 as the only one, so its error is no longer hidden behind that of
  // section 3.
  sections[3].clear();
  frames.push_back(sections);
  // An empty frame after two refused ones: entries left by a partial fill must not show up in its
  // tables.
  frames.push_back({});
  for (const auto& f : frames) {
    auto a = compose_locked(*serial.value(), frame(3, f), out, std::nullopt, false);
    auto b = compose_locked(*pooled.value(), frame(3, f), out, std::nullopt, true);
    ASSERT_EQ(a.ok(), b.ok());
    if (!a.ok()) {
      EXPECT_EQ(a.error(), b.error());
      // Tables are compared only after accepted frames; how far a refused fill got is not part of
      // the check.
      continue;
    }
    EXPECT_EQ(serial.value()->frame_cache.tables, pooled.value()->frame_cache.tables);
    EXPECT_EQ(serial.value()->frame_cache.section_flags, pooled.value()->frame_cache.section_flags);
  }
}

}  // namespace
}  // namespace vntcore::compo
