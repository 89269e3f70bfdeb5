// The colour exports of the built library, called as the host's bridge calls
// them: record layouts, refusals of malformed arguments and lowered errors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

// Records carry doubles as their raw bits, high byte first: 1.0 starts with 3F F0. A NaN therefore
// crosses as it is. The batch exports further down take little-endian data instead, which is
// copied with memcpy.
void put_f64(Bytes& b, double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(bits >> s));
}

// at() throws when the offset is past the end, so a short result fails the test instead of reading
// beyond the buffer.
double get_f64(const Bytes& b, std::size_t at) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits = (bits << 8) | b.at(at + i);
  return std::bit_cast<double>(bits);
}

std::uint32_t get_u32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) |
         (std::uint32_t{b.at(at + 2)} << 8) | b.at(at + 3);
}

// Used for values that are not set. NaN is not equal to itself, so results that may hold it are
// checked with std::isnan and not with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The flag is a plain byte and not a bool, so that a test can also write an invalid value such as
// 2. The record is 3 x 8 + 1 = 25 bytes.
Bytes light_bytes(double x, double y, double transmission, std::uint8_t estimated) {
  Bytes b;
  put_f64(b, x);
  put_f64(b, y);
  put_f64(b, transmission);
  b.push_back(estimated);
  return b;
}

// Appends one fixture to a list; the caller must write the number of fixtures first. The order of
// the fields is the wire format, so a change here shifts all that follows.
void put_caps(Bytes& b, double xy_min, double xy_max, const std::vector<std::uint32_t>& emitters,
              std::uint8_t has_cmy) {
  put_f64(b, xy_min);
  put_f64(b, xy_max);
  put_f64(b, kNaN);
  put_f64(b, kNaN);
  b.push_back(0);
  put_u32(b, static_cast<std::uint32_t>(emitters.size()));
  for (std::uint32_t e : emitters) put_u32(b, e);
  b.push_back(0);
  b.push_back(has_cmy);
}

using GelFn = ByteBuffer(ByteBuffer, ByteBuffer, CallStatus*);

TEST(GelEquivalenceExport, ResultLayout) {
  auto gel = core().fn<GelFn>("bind_vntcore_fn_func_gel_equivalence");
  Bytes fixtures;
  put_u32(fixtures, 2);
  // The two fixtures lead to different routes: the first has an xy range and gets route 0, the
  // second has no range but CMY and gets route 4.
  put_caps(fixtures, 0, 0.8, {}, 0);
  put_caps(fixtures, kNaN, kNaN, {}, 1);
  Status s;
  const Bytes out = core().take(
      gel(core().buffer(light_bytes(0.3127, 0.329, 0.5, 1)), core().buffer(fixtures), &s));
  ASSERT_EQ(s.code(), 0);
  // Route 0 entry: 4 + 5 x 8 + 4 + 1 + 2 x 8 + (4 + 7 x 8) + 2 x 8 + 4 + 2 x 8 + 1 bytes.
  const std::size_t xy_entry = 162;
  // Entries vary in length: three CMY values of 8 bytes make this one 186 bytes, and the whole
  // result 4 + 162 + 186 = 352. A reader has to add up the counts to find the next entry.
  const std::size_t cmy_entry = xy_entry + 3 * 8;
  ASSERT_EQ(out.size(), 4 + xy_entry + cmy_entry);
  EXPECT_EQ(get_u32(out, 0), 2u);
  std::size_t at = 4;
  EXPECT_EQ(get_u32(out, at), 0u);                 // route
  // Exact comparison is meant: on this route the target passes through without any arithmetic that
  // could round it.
  EXPECT_EQ(get_f64(out, at + 4), 0.3127);         // target_x
  EXPECT_EQ(get_f64(out, at + 28), 0.329);         // achieved_y
  EXPECT_EQ(get_f64(out, at + 36), 0.0);           // delta_uv
  EXPECT_EQ(get_u32(out, at + 44), 0u);            // reasons
  EXPECT_EQ(out[at + 48], 1);                      // estimated
  EXPECT_TRUE(std::isnan(get_f64(out, at + 49)));  // kelvin
  // The two doubles before this, kelvin and duv, end at 49 + 16 = 65. The seven levels are written
  // even for a fixture without emitters, and the first one is then NaN.
  EXPECT_EQ(get_u32(out, at + 65), 7u);            // emitter_levels count, between duv and hue
  EXPECT_TRUE(std::isnan(get_f64(out, at + 69)));
  // 65 + 4 + 7 x 8 + 2 x 8 = 141. With a count of 0 the next double starts at 145, so transmission
  // is at 153.
  EXPECT_EQ(get_u32(out, at + 141), 0u);   // cmy count, between saturation and relative_output
  EXPECT_EQ(get_f64(out, at + 153), 0.5);  // transmission
  EXPECT_EQ(out[at + 161], 0);             // approximate
  at += xy_entry;
  // From here the offsets are those of the second entry. They are the same up to the CMY count at
  // 141; after it the three values move the rest by 24 bytes.
  EXPECT_EQ(get_u32(out, at), 4u);
  EXPECT_EQ(get_u32(out, at + 141), 3u);
  // A computed value, so it is compared with a tolerance.
  EXPECT_NEAR(get_f64(out, at + 145), 0.0422, 1e-4);
  EXPECT_EQ(out[at + cmy_entry - 1], 1);
}

TEST(GelEquivalenceExport, MalformedArgumentsAreRefused) {
  auto gel = core().fn<GelFn>("bind_vntcore_fn_func_gel_equivalence");
  Bytes empty_list;
  put_u32(empty_list, 0);
  Status bool_byte;
  ByteBuffer r =
      gel(core().buffer(light_bytes(0.3, 0.3, kNaN, 2)), core().buffer(empty_list), &bool_byte);
  EXPECT_EQ(r.data, nullptr);
  ASSERT_EQ(bool_byte.code(), 2);
  EXPECT_EQ(core().take_text(bool_byte.st.error_buf),
            "Failed to convert arg 'light':\nunexpected byte for Boolean");

  // A count of 0 is a complete list, which makes the extra 9 a leftover byte and not a part of a
  // fixture.
  Bytes junk = empty_list;
  junk.push_back(9);
  Status left_over;
  gel(core().buffer(light_bytes(0.3, 0.3, kNaN, 0)), core().buffer(junk), &left_over);
  ASSERT_EQ(left_over.code(), 2);
  EXPECT_EQ(core().take_text(left_over.st.error_buf),
            "Failed to convert arg 'fixtures':\njunk data left in buffer after lifting (count: 1)");

  // A count far beyond the bytes given is refused without a huge allocation.
  Bytes huge;
  put_u32(huge, 0x7FFFFFFF);
  Status too_many;
  gel(core().buffer(light_bytes(0.3, 0.3, kNaN, 0)), core().buffer(huge), &too_many);
  EXPECT_EQ(too_many.code(), 2);
  // The wording is not compared here, but the error buffer is still taken over from the library.
  core().take(too_many.st.error_buf);
}

using BatchFn = ByteBuffer(uint32_t, uint32_t, ForeignBytes, CallStatus*);
using BatchForcedFn = ByteBuffer(uint32_t, uint32_t, ForeignBytes, int8_t, CallStatus*);

TEST(ColorBatchExport, ResultsErrorsAndRefusals) {
  auto batch = core().fn<BatchFn>("bind_vntcore_fn_func_color_batch");
  auto forced = core().fn<BatchForcedFn>("bind_vntcore_fn_func_color_batch_forced");
  // One record of a single double. The memcpy below gives little-endian bytes only on a
  // little-endian machine.
  Bytes in(8, 0);
  const double half = 0.5;
  std::memcpy(in.data(), &half, 8);  // little-endian record
  Status ok;
  const Bytes out = core().take(batch(23, 0, borrow(in), &ok));
  ASSERT_EQ(ok.code(), 0);
  ASSERT_EQ(out.size(), 12u);  // byte list: count and one f64
  EXPECT_EQ(get_u32(out, 0), 8u);
  double v;
  std::memcpy(&v, out.data() + 4, 8);
  // 0.5 x 65536 = 32768, which a double holds exactly, so no tolerance is needed.
  EXPECT_EQ(v, 32768.0);

  // An unknown operation is refused by the body with code 1, whereas the bad flag below fails in
  // the argument reader with code 2.
  Status bad_op;
  batch(31, 0, borrow(in), &bad_op);
  ASSERT_EQ(bad_op.code(), 1);
  EXPECT_EQ(get_u32(core().take(bad_op.st.error_buf), 0), 11u);  // ColorInput

  Status bad_flag;
  // The operation and the data are the ones that succeeded above, so only the flag can cause the
  // refusal.
  forced(23, 0, borrow(in), 2, &bad_flag);
  ASSERT_EQ(bad_flag.code(), 2);
  EXPECT_EQ(core().take_text(bad_flag.st.error_buf),
            "Failed to convert arg 'parallel':\nunexpected byte for Boolean");

  auto pixels = core().fn<ByteBuffer(uint32_t, ForeignBytes, CallStatus*)>(
      "bind_vntcore_fn_func_color_pixels_to_dmx");
  Status px;
  // White takes the smallest of the three values, 100, which is then subtracted from each: 200,
  // 180, 100 becomes 100, 80, 0 with white 100. The first four bytes of the result are its length.
  const Bytes rgbw = core().take(pixels(4, borrow(Bytes{200, 180, 100}), &px));
  ASSERT_EQ(px.code(), 0);
  EXPECT_EQ(rgbw, (Bytes{0, 0, 0, 4, 100, 80, 0, 100}));
}

TEST(ColorDecomposeExport, RecordsAndRefusals) {
  using DecomposeFn = ByteBuffer(uint32_t, int8_t, ForeignBytes, CallStatus*);
  auto decompose = core().fn<DecomposeFn>("bind_vntcore_fn_func_color_decompose");
  Bytes px(16);
  // Red, green, blue and the intensity of one pixel.
  const float in[4] = {0.5f, 0.25f, 0.0f, 0.3f};
  std::memcpy(px.data(), in, 16);  // little-endian f32 record
  Status ok;
  const Bytes out = core().take(decompose(15, 1, borrow(px), &ok));
  ASSERT_EQ(ok.code(), 0);
  // One 16-byte record becomes eight f32 slots, so 32 bytes after the count.
  ASSERT_EQ(out.size(), 4u + 32);
  EXPECT_EQ(get_u32(out, 0), 32u);
  float slots[8];
  std::memcpy(slots, out.data() + 4, 32);
  EXPECT_FLOAT_EQ(slots[0], 0.3f);  // intensity
  // The colour is divided by its largest part: 0.5 / 0.5 = 1 and 0.25 / 0.5 = 0.5. The intensity
  // keeps its own 0.3 and is not mixed into the colour.
  EXPECT_FLOAT_EQ(slots[1], 1.0f);
  EXPECT_FLOAT_EQ(slots[2], 0.5f);
  EXPECT_FLOAT_EQ(slots[7], 2.0f);  // band RGB

  Status partial;
  // 20 bytes are one whole record and 4 more. The call refuses them all instead of converting the
  // whole record.
  decompose(15, 1, borrow(Bytes(20, 0)), &partial);
  ASSERT_EQ(partial.code(), 1);
  EXPECT_EQ(get_u32(core().take(partial.st.error_buf), 0), 11u);  // ColorInput

  Status bad_flag;
  decompose(15, 2, borrow(px), &bad_flag);
  ASSERT_EQ(bad_flag.code(), 2);
  EXPECT_EQ(core().take_text(bad_flag.st.error_buf),
            "Failed to convert arg 'color_enabled':\nunexpected byte for Boolean");

  using PixelsForcedFn = ByteBuffer(uint32_t, ForeignBytes, int8_t, CallStatus*);
  auto pixels = core().fn<PixelsForcedFn>("bind_vntcore_fn_func_color_pixels_to_dmx_forced");
  Status layout;
  // The layout is checked even when there are no pixels to convert.
  pixels(5, borrow(Bytes{}), 1, &layout);
  ASSERT_EQ(layout.code(), 1);
  EXPECT_EQ(get_u32(core().take(layout.st.error_buf), 0), 11u);
  Status px_flag;
  // The flag is a signed byte on this interface, so a negative value is possible and must be
  // refused like 2.
  pixels(3, borrow(Bytes{1, 2, 3}), -1, &px_flag);
  ASSERT_EQ(px_flag.code(), 2);
  EXPECT_EQ(core().take_text(px_flag.st.error_buf),
            "Failed to convert arg 'parallel':\nunexpected byte for Boolean");
}

TEST(ColorThresholdExport, SetAndRead) {
  auto set = core().fn<void(uint32_t, uint32_t, CallStatus*)>(
      "bind_vntcore_fn_func_color_set_parallel_threshold");
  auto get = core().fn<ByteBuffer(CallStatus*)>("bind_vntcore_fn_func_color_parallel_thresholds");
  // There are four thresholds, numbered 0 to 3, so 4 is the first index out of range.
  Status range;
  set(4, 1, &range);
  ASSERT_EQ(range.code(), 1);
  EXPECT_EQ(get_u32(core().take(range.st.error_buf), 0), 4u);  // Range
  Status st;
  set(2, 99, &st);
  ASSERT_EQ(st.code(), 0);
  // The list is a count and four u32 values; index 2 therefore stands at 4 + 2 x 4 = 12. The
  // values outlive the call, which is why the test sets index 2 to 64 at the end, so that later
  // calls do not run with 99.
  const Bytes t = core().take(get(&st));
  ASSERT_EQ(t.size(), 20u);
  EXPECT_EQ(get_u32(t, 0), 4u);
  EXPECT_EQ(get_u32(t, 4), 65536u);
  EXPECT_EQ(get_u32(t, 12), 99u);
  set(2, 64, &st);
}

TEST(TungstenExport, ListsInAndOut) {
  auto step =
      core()
          .fn<ByteBuffer(ByteBuffer, ByteBuffer, ByteBuffer, ByteBuffer, ByteBuffer, ByteBuffer,
                         double, CallStatus*)>("bind_vntcore_fn_func_tungsten_inertia_step_batch");
  auto list = [](std::vector<double> v) {
    Bytes b;
    put_u32(b, static_cast<std::uint32_t>(v.size()));
    for (double d : v) put_f64(b, d);
    return b;
  };
  // A byte list with one entry of flags per lamp: 3 for the first and 0 for the second.
  Bytes flags;
  put_u32(flags, 2);
  flags.push_back(3);
  flags.push_back(0);
  Status s;
  const Bytes out = core().take(step(core().buffer(list({1, 0.2})), core().buffer(list({1, 0.6})),
                                     core().buffer(flags), core().buffer(list({320, 320})),
                                     core().buffer(list({3200, 3200})),
                                     core().buffer(list({1850, 1850})), 0.04, &s));
  ASSERT_EQ(s.code(), 0);
  // Two results for each of the two lamps, grouped by kind: first both levels, then both
  // temperatures.
  ASSERT_EQ(out.size(), 4u + 4 * 8);
  EXPECT_EQ(get_u32(out, 0), 4u);
  EXPECT_EQ(get_f64(out, 4), 1.0);
  // The lamp with flags 0 goes straight from 0.2 to its target 0.6 and has no temperature, so its
  // last value is NaN.
  EXPECT_EQ(get_f64(out, 12), 0.6);
  EXPECT_NEAR(get_f64(out, 20), 3200.0, 1e-9);
  EXPECT_TRUE(std::isnan(get_f64(out, 28)));

  Status bad;
  Bytes short_list;
  // The list announces one double but holds no bytes for it, so reading the argument fails before
  // any list lengths are compared.
  put_u32(short_list, 1);
  step(core().buffer(short_list), core().buffer(list({1})), core().buffer(flags),
       core().buffer(list({1})), core().buffer(list({1})), core().buffer(list({1})), 0.04, &bad);
  EXPECT_EQ(bad.code(), 2);
  core().take(bad.st.error_buf);
}

}  // namespace
}  // namespace vnthost
