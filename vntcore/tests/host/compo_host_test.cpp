// The compose rig exports of the built library, called by name as the host
// calls them: the binding object ComposeRig with its handle rules and
// refusals, the composition threshold, and the plain C interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compo/testing/compo_blob_testing.hpp"
#include "host.hpp"

namespace vnthost {
namespace {

using namespace vntcore::compo;
using namespace vntcore::compo::testing;

const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

using Ctor = void*(ForeignBytes, CallStatus*);
using Compose = ByteBuffer(void*, ForeignBytes, CallStatus*);
using Universes = ByteBuffer(void*, CallStatus*);
using Clone = void*(void*, CallStatus*);
using Free = void(void*, CallStatus*);

// Skips the 4-byte length and reads big-endian values up to the last whole one. A buffer too short
// for the length gives an empty list, so the comparison in the test fails cleanly.
std::vector<std::uint32_t> u32_list(const Bytes& b) {
  std::vector<std::uint32_t> out;
  if (b.size() < 4) return out;
  std::size_t at = 4;
  while (at + 4 <= b.size()) {
    out.push_back(static_cast<std::uint32_t>(b[at]) << 24 |
                  static_cast<std::uint32_t>(b[at + 1]) << 16 |
                  static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3]);
    at += 4;
  }
  return out;
}

// A frame that changes nothing: one zero entry for each fixture, then 21 zero numbers. The callers
// pass 3 with the rig of full_rig_spec().
Bytes empty_frame(std::size_t fixtures) {
  Blob b;
  b.u32(0x56434631).u32(0).f64(1.0).zeros(fixtures);
  for (int i = 0; i < 21; ++i) b.u32(0);
  return b.b;
}

TEST(ComposeRigObject, ConstructComposeUniversesAndHandles) {
  auto ctor = core().fn<Ctor>("bind_vntcore_fn_constructor_composerig_new");
  auto compose = core().fn<Compose>("bind_vntcore_fn_method_composerig_compose");
  auto universes = core().fn<Universes>("bind_vntcore_fn_method_composerig_universes");
  auto clone = core().fn<Clone>("bind_vntcore_fn_clone_composerig");
  auto free_ = core().fn<Free>("bind_vntcore_fn_free_composerig");

  const Bytes rig = build_rig(full_rig_spec());
  Status s;
  void* h = ctor(borrow(rig), &s);
  ASSERT_EQ(s.code(), 0);
  ASSERT_NE(h, nullptr);

  // Each method call takes over one reference.
  EXPECT_EQ(u32_list(core().take(universes(clone(h, &s), &s))),
            (std::vector<std::uint32_t>{1, 3, 5, 4}));
  const Bytes frame = empty_frame(3);
  Bytes out = core().take(compose(clone(h, &s), borrow(frame), &s));
  ASSERT_EQ(s.code(), 0);
  // Four universes of 512 channels make 2048 bytes = 0x0800, after the 4-byte length.
  ASSERT_EQ(out.size(), 4u + 4 * 512);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0x08);  // length 2048, big-endian
  EXPECT_EQ(out[3], 0x00);

  // A refused frame: code 1 and the lowered error (Range = 4).
  Status refused;
  const Bytes bad = {'1', 'F', 'C', 'X'};
  // The refused call uses up its clone like any other and returns an empty buffer. A separate
  // Status keeps the error apart from s, which has to stay at 0 for the final check.
  EXPECT_EQ(core().take(compose(clone(h, &s), borrow(bad), &refused)).size(), 0u);
  EXPECT_EQ(refused.code(), 1);
  Bytes err = core().take(refused.st.error_buf);
  ASSERT_GE(err.size(), 4u);
  // The variant number is a big-endian u32, so a small number shows in its last byte alone.
  EXPECT_EQ(err[3], 4);
  // The calls above used up their own clones, so only the first reference is left to free.
  free_(h, &s);
  EXPECT_EQ(s.code(), 0);
}

TEST(ComposeRigObject, ConstructorRefusalsAndNoUniverseLimit) {
  auto ctor = core().fn<Ctor>("bind_vntcore_fn_constructor_composerig_new");
  auto free_ = core().fn<Free>("bind_vntcore_fn_free_composerig");
  // Returns the variant number of the error, or -1 when the buffer is too short to hold one. A
  // refused construction gives a null handle, so there is nothing to free.
  auto refusal = [&](const Bytes& b) {
    Status st;
    void* h = ctor(borrow(b), &st);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(st.code(), 1);
    Bytes err = core().take(st.st.error_buf);
    return err.size() >= 4 ? static_cast<int>(err[3]) : -1;
  };
  EXPECT_EQ(refusal({}), 2);                    // Length
  EXPECT_EQ(refusal({'1', 'R', 'C', 'W'}), 4);  // Range

  RigSpec many;
  // 32769 keys, one more than 32768. The binding constructor accepts them while the C constructor
  // below returns null.
  for (std::uint32_t k = 1; k <= 32769; ++k) many.keys.push_back(k);
  const Bytes blob = build_rig(many);
  Status st;
  void* h = ctor(borrow(blob), &st);
  ASSERT_EQ(st.code(), 0);
  ASSERT_NE(h, nullptr);
  free_(h, &st);
  // The plain C constructor refuses the same rig.
  auto c_new = core().fn<void*(const std::uint8_t*, std::uint64_t)>("vntcore_compo_new");
  EXPECT_EQ(c_new(blob.data(), blob.size()), nullptr);
}

TEST(ComposeRigObject, ParallelThreshold) {
  auto get = core().fn<std::uint32_t(CallStatus*)>("bind_vntcore_fn_func_compo_parallel_threshold");
  auto set = core().fn<void(std::uint32_t, CallStatus*)>(
      "bind_vntcore_fn_func_compo_set_parallel_threshold");
  Status s;
  // The threshold belongs to the library and not to a rig, so the old value is kept here and set
  // again at the end. The fixed default below holds only if no earlier test left another value.
  const std::uint32_t before = get(&s);
  EXPECT_EQ(before, 98304u);
  set(0xFFFFFFFFu, &s);
  EXPECT_EQ(get(&s), 0xFFFFFFFFu);
  set(before, &s);
  EXPECT_EQ(s.code(), 0);
}

TEST(ComposeC, ExportsByName) {
  auto c_new = core().fn<void*(const std::uint8_t*, std::uint64_t)>("vntcore_compo_new");
  auto c_plans = core().fn<std::uint32_t(void*, const std::uint8_t*, std::uint64_t)>(
      "vntcore_compo_set_plans");
  auto c_compose = core()
                       .fn<std::uint32_t(void*, const std::uint8_t*, std::uint64_t, std::uint8_t*,
                                         std::uint64_t, std::uint8_t*)>("vntcore_compo_compose");
  auto c_universes = core().fn<std::uint32_t(void*, std::uint32_t*)>("vntcore_compo_universes");
  auto c_free = core().fn<void(void*)>("vntcore_compo_free");

  const Bytes rig = build_rig(full_rig_spec());
  void* h = c_new(rig.data(), rig.size());
  ASSERT_NE(h, nullptr);
  // With a null pointer the call only returns the number of universes, which gives the size of the
  // array for the second call.
  ASSERT_EQ(c_universes(h, nullptr), 4u);
  std::vector<std::uint32_t> u(4);
  EXPECT_EQ(c_universes(h, u.data()), 4u);
  EXPECT_EQ(u, (std::vector<std::uint32_t>{1, 3, 5, 4}));

  const Bytes frame = empty_frame(3);
  // The fill values show whether a call wrote anything: out must keep 0x11 after the refusal,
  // extra must lose 0x22 after the success.
  Bytes out(4 * 512, 0x11);
  Bytes extra(512, 0x22);
  // One byte less than the 2048 needed is refused with 1, before anything is written to out.
  EXPECT_EQ(c_compose(h, frame.data(), frame.size(), out.data(), out.size() - 1, nullptr), 1u);
  EXPECT_EQ(out, Bytes(4 * 512, 0x11));
  EXPECT_EQ(c_compose(h, frame.data(), frame.size(), out.data(), out.size(), extra.data()), 0u);
  EXPECT_EQ(out[20], 200);             // a fixed value of the rig: universe 1, address 21
  EXPECT_NE(extra, Bytes(512, 0x22));  // the fixtures composed at their own addresses

  Blob update;
  // The rules have to come before the values, as they are read from one blob in sequence.
  write_rules(update, {{1, 1, 2, 0}});
  write_values(update, {});
  EXPECT_EQ(c_plans(h, update.b.data(), update.b.size()), 0u);
  // Null data and a null handle are both answered with 1 and must not crash.
  EXPECT_EQ(c_plans(h, nullptr, 0), 1u);
  EXPECT_EQ(c_plans(nullptr, update.b.data(), update.b.size()), 1u);
  // The plain C handle has no references to count: the calls above all used h directly without
  // using it up, and it is freed once. Freeing null must do nothing.
  c_free(h);
  c_free(nullptr);
}

}  // namespace
}  // namespace vnthost
