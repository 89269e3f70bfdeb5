// The effect-maths and fanning exports of the built library, called as the
// host's bridge calls them: arguments and results in the binding encoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

// Encodes arguments by hand as big-endian bytes, calls exports by symbol name through one shared
// Host, and decodes the returned buffers field by field. put_bounds, request and bounds_list build
// the inputs on top of put_f64; Cursor and f64_list read results back in the order the fields were
// written. The encoding carries no field names, so a changed order on either side shows up only as
// wrong values or leftover bytes. Every call reports through a status: code 0 is success, code 2
// an argument that could not be decoded, with the reason in error_buf.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

std::string refusal(CallStatus& st) { return core().take_text(st.error_buf); }

// Copies the bit pattern with memcpy and shifts from the top byte down, so the output is
// big-endian whatever the host's byte order. 1.0 becomes 3F F0 followed by six zero bytes.
void put_f64(Bytes& b, double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(u >> s));
}

// Reads the binding encoding back.
struct Cursor {
  // Borrowed, not copied: the bytes must outlive the cursor.
  const Bytes& b;
  std::size_t at = 0;
  std::uint32_t u32() {
    std::uint32_t v = 0;
    // at() throws past the end, so a truncated reply fails the test instead of reading stray
    // memory.
    for (int i = 0; i < 4; ++i) v = (v << 8) | b.at(at++);
    return v;
  }
  double f64() {
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u = (u << 8) | b.at(at++);
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }
  std::uint8_t u8() { return b.at(at++); }
  bool done() const { return at == b.size(); }
};

// The leading count is in doubles, not bytes: ten values take 4 + 80 bytes. Leftover bytes fail
// the check but the values are still returned.
std::vector<double> f64_list(const Bytes& b) {
  Cursor c{b};
  std::vector<double> out(c.u32());
  for (double& v : out) v = c.f64();
  EXPECT_TRUE(c.done());
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One FanningBounds record: everything supported, default ranges, optional
// limits absent.
void put_bounds(Bytes& b, std::uint8_t supports_byte = 1) {
  put_f64(b, 2700);
  put_f64(b, 6500);
  put_f64(b, -270);
  put_f64(b, 270);
  // An absent optional is a single zero byte with no value after it. A record is therefore 57
  // bytes: six doubles, four of these marks and five booleans.
  b.push_back(0);
  b.push_back(0);
  put_f64(b, -135);
  put_f64(b, 135);
  b.push_back(0);
  b.push_back(0);
  for (int i = 0; i < 5; ++i) b.push_back(supports_byte);
}

// Both enum values are raw numbers here, so that the tests can also send ones the library must
// refuse.
Bytes request(std::uint32_t parameter, std::uint32_t mode, double start, double end) {
  Bytes r;
  put_u32(r, parameter);
  put_u32(r, mode);
  put_f64(r, start);
  put_f64(r, end);
  return r;
}

Bytes bounds_list(std::uint32_t n) {
  Bytes b;
  put_u32(b, n);
  for (std::uint32_t i = 0; i < n; ++i) put_bounds(b);
  return b;
}

using BatchFn = ByteBuffer(ByteBuffer, ByteBuffer, CallStatus*);

TEST(FxMathExports, RandomUnitTakesTheStringsAsRawBytes) {
  auto random_unit = core().fn<double(uint64_t, ByteBuffer, ByteBuffer, int64_t, CallStatus*)>(
      "bind_vntcore_fn_func_fx_random_unit");
  Status s;
  // Doubles near 0.66 are about 1.1e-16 apart, so the tolerance allows roughly nine steps of
  // rounding difference.
  EXPECT_NEAR(random_unit(0, core().buffer(text("a")), core().buffer(text("b")), 0, &s),
              0.656908341390163, 1e-15);
  EXPECT_EQ(s.code(), 0);
  // Bytes that are not valid text are hashed as they are, never refused.
  Status raw;
  // No particular value is expected for these extreme inputs, only the half-open range 0 to 1 and
  // the same result on a second call.
  const double v = random_unit(9, core().buffer({0xFF, 0xFE}), core().buffer({}),
                               std::numeric_limits<int64_t>::min(), &raw);
  EXPECT_EQ(raw.code(), 0);
  EXPECT_GE(v, 0.0);
  EXPECT_LT(v, 1.0);
  Status again;
  EXPECT_EQ(random_unit(9, core().buffer({0xFF, 0xFE}), core().buffer({}),
                        std::numeric_limits<int64_t>::min(), &again),
            v);
}

TEST(FanningExports, ComputeBatchEncodesTheSamples) {
  auto batch = core().fn<BatchFn>("bind_vntcore_fn_func_fanning_compute_batch");
  Status s;
  const Bytes out =
      core().take(batch(core().buffer(bounds_list(5)), core().buffer(request(1, 1, 0, 150)), &s));
  ASSERT_EQ(s.code(), 0);
  Cursor c{out};
  ASSERT_EQ(c.u32(), 5u);
  // The spread 0 to 150 over five targets gives 0, 37.5, 75, 112.5 and 150. The last two are held
  // at 100, and those are the samples whose final byte is 1.
  const double physical[] = {0, 37.5, 75, 100, 100};
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(c.u32(), i);
    EXPECT_EQ(c.f64(), 0.25 * i);
    EXPECT_EQ(c.f64(), physical[i]);
    EXPECT_EQ(c.f64(), physical[i] / 100);
    EXPECT_EQ(c.u8(), i >= 3 ? 1 : 0);
  }
  EXPECT_TRUE(c.done());

  // Targets without support give no sample; no targets give an empty list.
  Bytes mixed;
  put_u32(mixed, 2);
  put_bounds(mixed, 0);
  put_bounds(mixed, 1);
  Status s2;
  const Bytes one =
      core().take(batch(core().buffer(mixed), core().buffer(request(3, 1, 0, 90)), &s2));
  // Only the count and the first index are read here; the rest of the sample is left in the
  // buffer.
  Cursor c2{one};
  EXPECT_EQ(c2.u32(), 1u);
  EXPECT_EQ(c2.u32(), 1u);  // the second target keeps its index
  Status s3;
  EXPECT_EQ(
      core().take(batch(core().buffer(bounds_list(0)), core().buffer(request(1, 1, 0, 1)), &s3)),
      (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(s2.code() | s3.code(), 0);
}

TEST(FanningExports, MalformedRecordsAreRefusedWithTheArgumentName) {
  auto batch = core().fn<BatchFn>("bind_vntcore_fn_func_fanning_compute_batch");
  struct Case {
    Bytes bounds, request;
    std::string text;
  };
  Bytes bad_bool;
  put_u32(bad_bool, 1);
  put_bounds(bad_bool, 2);
  Bytes extra = bounds_list(1);
  extra.push_back(0);
  Bytes extra_request = request(1, 1, 0, 1);
  extra_request.push_back(7);
  // Each case spoils one argument and keeps the other valid, so the name in the message can only
  // come from the spoiled one. 0xFFFFFFFF is reported as -1 because the message prints the value
  // as signed.
  const Case cases[] = {
      {bounds_list(1), request(0, 1, 0, 1),
       "Failed to convert arg 'request':\nInvalid FanningParameter enum value: 0"},
      {bounds_list(1), request(7, 1, 0, 1),
       "Failed to convert arg 'request':\nInvalid FanningParameter enum value: 7"},
      {bounds_list(1), request(1, 5, 0, 1),
       "Failed to convert arg 'request':\nInvalid FanningMode enum value: 5"},
      {bounds_list(1), request(1, 0xFFFFFFFF, 0, 1),
       "Failed to convert arg 'request':\nInvalid FanningMode enum value: -1"},
      {bad_bool, request(1, 1, 0, 1),
       "Failed to convert arg 'bounds':\nunexpected byte for Boolean"},
      {extra, request(1, 1, 0, 1),
       "Failed to convert arg 'bounds':\njunk data left in buffer after lifting (count: 1)"},
      {bounds_list(1), extra_request,
       "Failed to convert arg 'request':\njunk data left in buffer after lifting (count: 1)"},
  };
  for (const Case& c : cases) {
    Status s;
    ByteBuffer out = batch(core().buffer(c.bounds), core().buffer(c.request), &s);
    // A refusal returns a buffer with null data, so there is no result to take, only the error
    // text.
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(s.code(), 2) << c.text;
    EXPECT_EQ(refusal(s.st), c.text);
  }

  auto weight = core().fn<double(uint32_t, uint32_t, ByteBuffer, CallStatus*)>(
      "bind_vntcore_fn_func_fanning_weight");
  Status ok;
  Bytes mode;
  put_u32(mode, 2);  // SymmetricCenterOut
  // With five items the centre is index 2, so index 1 lies half way to the edge: 1 / 2 = 0.5.
  // Index 7 is past the last item and gets 1.0.
  EXPECT_EQ(weight(1, 5, core().buffer(mode), &ok), 0.5);
  EXPECT_EQ(weight(7, 5, core().buffer(mode), &ok), 1.0);
  EXPECT_EQ(ok.code(), 0);
  for (std::uint32_t n : {0u, 5u}) {
    Bytes bad;
    put_u32(bad, n);
    Status s;
    // A refused call still returns a number, 0.0, so only the status tells it from a real weight.
    EXPECT_EQ(weight(1, 5, core().buffer(bad), &s), 0.0);
    EXPECT_EQ(s.code(), 2);
    EXPECT_EQ(refusal(s.st), "Failed to convert arg 'mode':\nInvalid FanningMode enum value: " +
                                 std::to_string(n));
  }
}

TEST(FanningExports, FlatAndColourConversions) {
  auto flat = core().fn<ByteBuffer(uint32_t, uint32_t, double, double, ByteBuffer, CallStatus*)>(
      "bind_vntcore_fn_func_fanning_compute_flat");
  Bytes numbers;
  // Counts numbers, not targets: two targets of eleven each. NaN fills the places where put_bounds
  // writes an absent limit.
  put_u32(numbers, 22);
  for (int t = 0; t < 2; ++t) {
    for (double v : {2700.0, 6500.0, -270.0, 270.0, std::nan(""), std::nan(""), -135.0, 135.0,
                     std::nan(""), std::nan("")})
      put_f64(numbers, v);
    put_f64(numbers, 31);
  }
  Status s;
  const std::vector<double> out =
      f64_list(core().take(flat(3, 0, 0, 100, core().buffer(numbers), &s)));
  // Five numbers per target, in the same field order as the encoded samples. The codes here start
  // at 0, whereas the encoded enums refuse 0.
  EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 0, 0, 1, 1, 100, 1, 0}));  // Alternate
  // A mode code above 3 gives an empty list, not a refusal.
  Status s2;
  EXPECT_TRUE(f64_list(core().take(flat(4, 0, 0, 100, core().buffer(numbers), &s2))).empty());
  EXPECT_EQ(s.code() | s2.code(), 0);

  auto hsv_to_rgb = core().fn<ByteBuffer(double, double, double, CallStatus*)>(
      "bind_vntcore_fn_func_fanning_hsv_to_rgb");
  auto rgb_to_hsv = core().fn<ByteBuffer(double, double, double, CallStatus*)>(
      "bind_vntcore_fn_func_fanning_rgb_to_hsv");
  Status s3, s4;
  EXPECT_EQ(f64_list(core().take(hsv_to_rgb(120, 1, 1, &s3))), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(f64_list(core().take(rgb_to_hsv(0, 0, 1, &s4))), (std::vector<double>{240, 1, 1}));
  EXPECT_EQ(s3.code() | s4.code(), 0);
}

}  // namespace
}  // namespace vnthost
