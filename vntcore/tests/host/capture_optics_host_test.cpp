// The cinema-optics exports of the built library, called as the host's
// bridge calls them: record layouts, optional and enumeration encodings, and
// the refusals of malformed arguments.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

// Packs arguments into bytes, calls the optics exports by symbol name and checks status, size and
// fields of what returns. The tests share the one Host that core() builds on first use. The
// helpers put fields in the order the library reads them, and Cursor takes results apart in the
// same big-endian form. Code 0 comes with a result; code 2 means that an argument was refused, and
// error_buf then holds the text that names it.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

// The float travels as its bit pattern, so NaN and exact values survive: 0.1f is sent as 3D CC CC
// CD.
void put_f32(Bytes& b, float v) { put_u32(b, std::bit_cast<std::uint32_t>(v)); }

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads a result in the binding encoding.
class Cursor {
 public:
  // Only a reference is kept, so the buffer must outlive the cursor.
  explicit Cursor(const Bytes& b) : b_(b) {}
  // at() throws past the end, so a result that is too short fails the test instead of reading
  // stray memory.
  std::uint8_t u8() { return b_.at(at_++); }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    // The first byte read ends up highest: 00 00 01 2C gives 300.
    for (int i = 0; i < 4; ++i) v = (v << 8) | u8();
    return v;
  }
  float f32() { return std::bit_cast<float>(u32()); }
  std::string str() {
    // A string is a four-byte length and then that many bytes, with no terminator; "ARRI" takes
    // eight bytes in all.
    const std::uint32_t n = u32();
    std::string s(b_.begin() + static_cast<std::ptrdiff_t>(at_),
                  b_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return s;
  }
  void skip(std::size_t n) { at_ += n; }
  // True only exactly at the end, so both left-over bytes and a skip that went too far show up as
  // false.
  bool done() const { return at_ == b_.size(); }

 private:
  const Bytes& b_;
  std::size_t at_ = 0;
};

using PresetsFn = ByteBuffer(ByteBuffer, ByteBuffer, CallStatus*);

TEST(CinemaPresetsExport, PresetRecordLayout) {
  auto presets = core().fn<PresetsFn>("bind_vntcore_fn_func_cu_cinema_compatible_presets");
  Status s;
  const Bytes out =
      core().take(presets(core().buffer(text("SkyPanel S60-C")), core().buffer(text("ARRI")), &s));
  ASSERT_EQ(s.code(), 0);
  Cursor c(out);
  // A list starts with its count; the one record follows with no padding between fields.
  EXPECT_EQ(c.u32(), 1u);
  EXPECT_EQ(c.str(), "intensifier.arri.skypanel_s60");
  EXPECT_EQ(c.str(), "ARRI");
  EXPECT_EQ(c.str(), "ARRI SkyPanel S60 Intensifier Panel");
  EXPECT_EQ(c.u32(), 5u);  // Intensifier
  EXPECT_EQ(c.u32(), 6u);  // ArriSkyPanelS
  EXPECT_EQ(c.f32(), 0.085f);
  EXPECT_EQ(c.u32(), 2u);  // Rectangular
  // Variant 2 carries two floats where the round variant carries one, so the offsets of all later
  // fields depend on the variant.
  EXPECT_EQ(c.f32(), 0.645f);
  EXPECT_EQ(c.f32(), 0.3f);
  const float optics[] = {48, 48, 72, 72, 2.5f, 0.88f, 0.16f, 0.002f, 0.22f};
  for (float v : optics) EXPECT_EQ(c.f32(), v);
  // Four flag bytes close the record, all off here; the second preset below has the first one set.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.u8(), 0);
  EXPECT_TRUE(c.done());

  // A round aperture: variant 1 and the diameter.
  Status round;
  const Bytes cf4 =
      core().take(presets(core().buffer(text("Storm 80c")), core().buffer({}), &round));
  ASSERT_EQ(round.code(), 0);
  // Each string adds four bytes of length to its own bytes. The sum is 65, the offset at which the
  // aperture starts.
  const std::size_t at =
      4 + 4 + 19 + 4 + 7 + 4 + 11 + 8 + 4;  // count, id, maker, name, kind, mount, lens
  // Stops the test before the slices below could run outside the buffer.
  ASSERT_GT(cf4.size(), at + 8);
  EXPECT_EQ(Bytes(cf4.begin() + at, cf4.begin() + at + 8),
            (Bytes{0, 0, 0, 1, 0x3D, 0xCC, 0xCC, 0xCD}));
  EXPECT_EQ(Bytes(cf4.end() - 4, cf4.end()), (Bytes{1, 0, 0, 0}));  // focus only

  Status none;
  // No match is a normal answer: a count of zero in four bytes, with status 0.
  EXPECT_EQ(core().take(presets(core().buffer(text("Vortex24")), core().buffer(text("Creamsource")),
                                &none)),
            (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(none.code(), 0);
}

// Builds 57 bytes: twelve floats (48), the slot (4), one more float (4) and the flag (1). The
// truncation test below relies on this order.
Bytes modifier_params(float focus, float iris, std::uint8_t barndoors) {
  Bytes b;
  put_f32(b, focus);
  put_f32(b, iris);
  put_f32(b, 0.5f);  // top blade
  put_f32(b, 0.0f);
  for (int i = 0; i < 8; ++i) put_f32(b, 0.0f);
  // Deliberately above 255, the slot number that the evaluated record is expected to give back.
  put_u32(b, 300);  // gobo slot
  put_f32(b, 10.0f);
  b.push_back(barndoors);
  return b;
}

using ModifierFn = ByteBuffer(ByteBuffer, ByteBuffer, CallStatus*);

TEST(CinemaModifierExport, OptionalRecordAndRefusals) {
  auto evaluate = core().fn<ModifierFn>("bind_vntcore_fn_func_cu_cinema_evaluate_modifier");
  Status unknown;
  // The upper-case id finds nothing. An absent record is the single byte 0 with status 0, not a
  // refusal.
  EXPECT_EQ(core().take(evaluate(core().buffer(text("FRESNEL.APUTURE.CF10")),
                                 core().buffer(modifier_params(0, 1, 1)), &unknown)),
            Bytes{0});
  EXPECT_EQ(unknown.code(), 0);

  Status ok;
  const Bytes out = core().take(evaluate(core().buffer(text("projection.aputure.mount2_26deg")),
                                         core().buffer(modifier_params(0, 0.5f, 1)), &ok));
  ASSERT_EQ(ok.code(), 0);
  Cursor c(out);
  // The tag byte 1 says that a record follows.
  EXPECT_EQ(c.u8(), 1);
  EXPECT_EQ(c.str(), "projection.aputure.mount2_26deg");
  EXPECT_EQ(c.u32(), 2u);      // Projection
  EXPECT_EQ(c.u32(), 3u);      // AputureProLockBowens
  EXPECT_EQ(c.f32(), 13.0f);   // beam
  EXPECT_EQ(c.f32(), 14.0f);   // field
  EXPECT_EQ(c.f32(), 0.135f);  // lens
  c.skip(4 * 2);               // apex, multiplier
  EXPECT_EQ(c.f32(), 0.66f);   // transmission
  // The iris was sent as 0.5, and the expected flux factor is its square, 0.25; the ratio itself
  // follows unchanged.
  EXPECT_EQ(c.f32(), 0.25f);   // iris flux factor
  EXPECT_EQ(c.f32(), 0.5f);    // iris ratio
  c.skip(4 * 2);               // spill, fringe
  EXPECT_EQ(c.u32(), 1u);      // Round
  EXPECT_EQ(c.f32(), 0.135f);
  EXPECT_EQ(c.f32(), 0.5f);  // top insertion
  c.skip(4 * 9);
  EXPECT_EQ(c.f32(), 0.0f);  // barn-door reach
  // The flag was sent as 1 but comes back as 0 for this projection modifier.
  EXPECT_EQ(c.u8(), 0);      // barn doors
  EXPECT_EQ(c.u32(), 255u);  // gobo slot
  EXPECT_EQ(c.f32(), 10.0f);
  EXPECT_TRUE(c.done());

  // A Boolean is one byte that must be 0 or 1, so 2 is refused although the length is right.
  Bytes bad_bool = modifier_params(0, 1, 2);
  Status refused;
  // A refused call gives back a buffer without data; the message is in the status.
  EXPECT_EQ(
      evaluate(core().buffer(text("fresnel.aputure.cf10")), core().buffer(bad_bool), &refused).data,
      nullptr);
  ASSERT_EQ(refused.code(), 2);
  EXPECT_EQ(core().take_text(refused.st.error_buf),
            "Failed to convert arg 'params':\nunexpected byte for Boolean");

  Bytes short_params = modifier_params(0, 1, 0);
  // The twelve floats use 48 of the 50 bytes, so reading the slot finds 2 bytes where it needs 4.
  short_params.resize(50);
  Status short_status;
  evaluate(core().buffer(text("fresnel.aputure.cf10")), core().buffer(short_params), &short_status);
  ASSERT_EQ(short_status.code(), 2);
  EXPECT_EQ(core().take_text(short_status.st.error_buf),
            "Failed to convert arg 'params':\nnot enough bytes remaining in buffer (2 < 4)");
}

using ShutterFn = float(ByteBuffer, float, float, CallStatus*);

TEST(CinemaShutterExport, ScalarResultAndShortGate) {
  auto shutter = core().fn<ShutterFn>("bind_vntcore_fn_func_cu_cinema_shutter_transmission");
  Bytes gate;
  put_f32(gate, 0.5f);
  // With the first value this makes ten floats, 40 bytes.
  for (int i = 0; i < 9; ++i) put_f32(gate, 0.0f);
  Status ok;
  // The result is a plain float returned by value, so there is no buffer to take.
  EXPECT_EQ(shutter(core().buffer(gate), 0.0f, 0.0f, &ok), 0.5f);
  EXPECT_EQ(ok.code(), 0);
  // Of the 39 bytes left, nine floats use 36, and the tenth finds only 3.
  gate.pop_back();
  Status refused;
  shutter(core().buffer(gate), 0.0f, 0.0f, &refused);
  ASSERT_EQ(refused.code(), 2);
  EXPECT_EQ(core().take_text(refused.st.error_buf),
            "Failed to convert arg 'gate':\nnot enough bytes remaining in buffer (3 < 4)");
}

// Builds 22 bytes, or 26 when the tag is 1 and the angle follows. Any other tag adds nothing,
// which lets a test send an invalid one.
Bytes softbox_params(std::uint32_t kind, std::uint32_t cloth, std::uint8_t egg_tag) {
  Bytes b;
  put_u32(b, kind);
  put_f32(b, 1.0f);
  put_f32(b, 0.7f);
  put_f32(b, std::nanf(""));
  put_u32(b, cloth);
  b.push_back(0);
  b.push_back(egg_tag);
  if (egg_tag == 1) put_f32(b, 90.0f);
  return b;
}

using SoftboxFn = ByteBuffer(ByteBuffer, CallStatus*);

TEST(SoftboxExport, LayoutAndRefusals) {
  auto softbox = core().fn<SoftboxFn>("bind_vntcore_fn_func_cu_cinema_evaluate_softbox");
  Status ok;
  const Bytes plain = core().take(softbox(core().buffer(softbox_params(2, 3, 0)), &ok));
  ASSERT_EQ(ok.code(), 0);
  ASSERT_EQ(plain.size(), 74u);
  // Kind 2 and cloth 3 come back first, then two zero bytes, the second of which is the tag of the
  // absent grid angle.
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 10), (Bytes{0, 0, 0, 2, 0, 0, 0, 3, 0, 0}));
  Cursor c(plain);
  c.skip(10);
  EXPECT_EQ(c.f32(), 0.57f);  // transmission
  EXPECT_EQ(c.f32(), -0.8f);  // stop loss
  c.skip(12);
  EXPECT_EQ(c.u32(), 2u);  // Rectangular
  c.skip(8);
  EXPECT_EQ(c.f32(), 105.0f);

  Status egg;
  const Bytes gridded = core().take(softbox(core().buffer(softbox_params(5, 1, 1)), &egg));
  ASSERT_EQ(egg.code(), 0);
  ASSERT_EQ(gridded.size(), 74u - 4u + 4u);  // a round aperture, and the grid angle present
  Cursor g(gridded);
  // Both records are 74 bytes long, so size alone does not prove that the angle is there. Nine
  // bytes (kind, cloth and one flag) lead to its tag.
  g.skip(9);
  EXPECT_EQ(g.u8(), 1);
  // The angle was sent as 90 and is expected back as 60.
  EXPECT_EQ(g.f32(), 60.0f);

  struct Refusal {
    Bytes params;
    const char* reason;
  };
  // Each entry breaks one field and keeps those before it valid, so reading gets as far as the bad
  // one. 0xFFFFFFFF is reported as -1 because enumeration values are read as signed. Cloth 0 is
  // refused because the numbering starts at 1.
  const Refusal refusals[] = {
      {softbox_params(9, 3, 0), "Invalid CuSoftboxChimeraKind enum value: 9"},
      {softbox_params(0xFFFFFFFFu, 3, 0), "Invalid CuSoftboxChimeraKind enum value: -1"},
      {softbox_params(1, 0, 0), "Invalid CuSoftboxDiffusionCloth enum value: 0"},
      {softbox_params(1, 7, 0), "Invalid CuSoftboxDiffusionCloth enum value: 7"},
      {softbox_params(1, 1, 2), "unexpected tag byte for Option"},
  };
  for (const Refusal& r : refusals) {
    // A fresh status for each entry keeps an earlier refusal from passing for this one.
    Status st;
    softbox(core().buffer(r.params), &st);
    ASSERT_EQ(st.code(), 2);
    EXPECT_EQ(core().take_text(st.st.error_buf),
              std::string("Failed to convert arg 'params':\n") + r.reason);
  }
}

using DiffusionFn = int8_t(ByteBuffer, CallStatus*);

TEST(SoftboxDiffusionExport, BooleanResult) {
  auto diffusion =
      core().fn<DiffusionFn>("bind_vntcore_fn_func_cu_cinema_supports_softbox_diffusion");
  Status a, b;
  // The Boolean result is an int8_t holding 1 or 0, again without a buffer.
  EXPECT_EQ(diffusion(core().buffer(text("D\u00F4me X21")), &a), 1);
  EXPECT_EQ(diffusion(core().buffer({}), &b), 0);
  EXPECT_EQ(a.code() + b.code(), 0);
}

Bytes prism_spec(std::uint32_t topology, std::uint32_t facets) {
  Bytes b;
  put_u32(b, topology);
  put_u32(b, facets);
  put_f32(b, 0.3f);
  put_f32(b, 0.0f);
  put_f32(b, 1.0f);
  return b;
}

using PrismFn = ByteBuffer(ByteBuffer, CallStatus*);

TEST(PrismExport, RayListAndTopologyRefusal) {
  auto prism = core().fn<PrismFn>("bind_vntcore_fn_func_cu_evaluate_prism_rays");
  Status ok;
  // 300 facets are asked for, but 16 rays are expected back.
  const Bytes rays = core().take(prism(core().buffer(prism_spec(2, 300)), &ok));
  ASSERT_EQ(ok.code(), 0);
  // A ray is thirteen four-byte fields, 52 bytes, so the list takes 4 + 16 × 52 = 836 bytes.
  ASSERT_EQ(rays.size(), 4u + 16u * 52u);
  Cursor c(rays);
  EXPECT_EQ(c.u32(), 16u);
  // Nine fields skipped, one read, two skipped and one read make thirteen, so the second value
  // read is the last field of the first ray.
  c.skip(9 * 4);
  EXPECT_FLOAT_EQ(c.f32(), -0.045f * 0.3f);  // red offset of the first facet
  c.skip(2 * 4);
  // The expected 0.92 is shared among the 16 rays, 0.0575 each. These values are computed, so the
  // comparison allows for rounding.
  EXPECT_FLOAT_EQ(c.f32(), 0.92f / 16.0f);

  Status single;
  // Topology 1 gives a single ray even though 8 facets are asked for.
  EXPECT_EQ(core().take(prism(core().buffer(prism_spec(1, 8)), &single)).size(), 4u + 52u);
  for (std::uint32_t bad : {0u, 4u}) {
    Status st;
    prism(core().buffer(prism_spec(bad, 8)), &st);
    ASSERT_EQ(st.code(), 2);
    EXPECT_EQ(core().take_text(st.st.error_buf),
              "Failed to convert arg 'spec':\nInvalid CuPrismTopology enum value: " +
                  std::to_string(bad));
  }
}

using DichroicFn = ByteBuffer(ByteBuffer, ByteBuffer, float, float, float, float, float,
                              CallStatus*);
using FrostFn = ByteBuffer(float, float, float, float, CallStatus*);
using GoboFn = ByteBuffer(ByteBuffer, CallStatus*);
using ApexFn = ByteBuffer(float, float, CallStatus*);

Bytes rgb(float r, float g, float b) {
  Bytes out;
  put_f32(out, r);
  put_f32(out, g);
  put_f32(out, b);
  return out;
}

TEST(BeamOpticsExport, FixedSizeResultsAndRefusals) {
  auto dichroic = core().fn<DichroicFn>("bind_vntcore_fn_func_cu_evaluate_dichroic_split");
  auto frost = core().fn<FrostFn>("bind_vntcore_fn_func_cu_evaluate_dual_frost");
  auto gobo = core().fn<GoboFn>("bind_vntcore_fn_func_cu_evaluate_dual_gobo_focus");
  auto apex = core().fn<ApexFn>("bind_vntcore_fn_func_cu_compute_virtual_apex");

  Status s1, s2, s3, s4;
  const Bytes split = core().take(
      dichroic(core().buffer(rgb(1, 0, 0)), core().buffer(rgb(0, 0, 1)), 0.5f, 0, 0.1f, 0, 0, &s1));
  ASSERT_EQ(split.size(), 32u);
  Cursor c(split);
  // Six of the eight floats are passed over to reach the seventh.
  c.skip(24);
  EXPECT_EQ(c.f32(), 0.5f);  // B weight at the seam
  EXPECT_EQ(core().take(frost(0.2f, 0.3f, 0, 0, &s2)).size(), 20u);
  // Three floats and two Booleans, 14 bytes.
  Bytes input;
  put_f32(input, 0.5f);
  put_f32(input, 0.0f);
  put_f32(input, 0.1f);
  input.push_back(1);
  input.push_back(1);
  EXPECT_EQ(core().take(gobo(core().buffer(input), &s3)).size(), 24u);
  const Bytes geometry = core().take(apex(3.0f, 0.0f, &s4));
  ASSERT_EQ(geometry.size(), 16u);
  EXPECT_EQ(Cursor(geometry).f32(), 1.0f);
  EXPECT_EQ(s1.code() + s2.code() + s3.code() + s4.code(), 0);

  Bytes junk = rgb(0, 0, 1);
  // The three floats use 12 of the 13 bytes. An argument must be used up completely, so one byte
  // too many is refused just like one too few.
  junk.push_back(0);
  Status left_over;
  dichroic(core().buffer(rgb(1, 0, 0)), core().buffer(junk), 0.5f, 0, 0.1f, 0, 0, &left_over);
  ASSERT_EQ(left_over.code(), 2);
  EXPECT_EQ(core().take_text(left_over.st.error_buf),
            "Failed to convert arg 'rgb_b':\njunk data left in buffer after lifting (count: 1)");
  Bytes short_rgb = rgb(1, 0, 0);
  // Two floats use 8 of the 11 bytes and leave 3 for the third. The message names rgb_a this time,
  // which shows that each argument is checked under its own name.
  short_rgb.pop_back();
  Status short_status;
  dichroic(core().buffer(short_rgb), core().buffer(rgb(0, 0, 1)), 0.5f, 0, 0.1f, 0, 0,
           &short_status);
  ASSERT_EQ(short_status.code(), 2);
  EXPECT_EQ(core().take_text(short_status.st.error_buf),
            "Failed to convert arg 'rgb_a':\nnot enough bytes remaining in buffer (3 < 4)");

  // Only the last Boolean changes, so everything before it still reads correctly.
  input.back() = 2;
  Status bad_bool;
  gobo(core().buffer(input), &bad_bool);
  ASSERT_EQ(bad_bool.code(), 2);
  EXPECT_EQ(core().take_text(bad_bool.st.error_buf),
            "Failed to convert arg 'input':\nunexpected byte for Boolean");
}

}  // namespace
}  // namespace vnthost
