/*
 * Checks the byte layout of intention records, the word and index tables, the chunk runner and the
 * lenient reading of mover fixtures against expected results written out by hand. The generators
 * are filled in directly in memory, while the mover fixtures go through the JSON parser. The chunk
 * test passes its own per-source body, so the order of sources is checked apart from the real
 * evaluation, which is then called directly for its edge cases.
 */
#include "fx_generator/fx_generator.hpp"

#include <gtest/gtest.h>

#include "ffi_guard/fault.hpp"

#include <cmath>
#include <string>

#include "fx_generator/fx_intention.hpp"
#include "fx_generator/fx_mover_fixture.hpp"
#include "json_testing.hpp"

namespace vntcore::fx_generator {
namespace {

using json_testing::parse;

TEST(FxIntentionRecord, LittleEndianWithTheRelativeFlagInBit31) {
  std::vector<std::uint8_t> out;
  // A record is 16 bytes: source, parameter word, then the double. The relative flag turns the top
  // parameter byte 0x05 into 0x85.
  fx_intention_record_append(out, 0x01020304u, FxIntention{0x05060708u, true, 1.0});
  // Without the flag, bit 31 of the parameter is cleared, so the last byte of 0xFFFFFFFF comes out
  // as 0x7F and can't read back as relative.
  fx_intention_record_append(out, 2, FxIntention{0xFFFFFFFFu, false, -2.5});
  const std::vector<std::uint8_t> expect = {
      0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x85, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
      0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0x04, 0xC0};
  EXPECT_EQ(out, expect);
  EXPECT_EQ(fx_le_f64_at(std::span<const std::uint8_t>(out).subspan(8), 0), 1.0);
  // 23 bytes hold two whole doubles; the seven left over are dropped.
  EXPECT_EQ(fx_le_f64_list(std::span<const std::uint8_t>(out).first(23)).size(), 2u);
}

TEST(FxIntentionRecord, UpsertReplacesTheFirstEntryOfAParameter) {
  std::vector<FxIntention> list;
  fx_intention_upsert(list, {3, false, 1.0});
  fx_intention_upsert(list, {1, false, 2.0});
  fx_intention_upsert(list, {3, true, 4.0});
  ASSERT_EQ(list.size(), 2u);
  // The replaced entry keeps its place at the front, and its flag changes along with its value.
  EXPECT_EQ(list[0].parameter, 3u);
  EXPECT_TRUE(list[0].relative);
  EXPECT_EQ(list[0].value, 4.0);
}

TEST(FxGeneratorModel, WordTables) {
  EXPECT_EQ(fx_generator_family_from_name("faderWave"), FxGeneratorFamily::FaderWave);
  EXPECT_EQ(fx_generator_family_from_name("colorCycle"), FxGeneratorFamily::ColorCycle);
  // Words match by exact case.
  EXPECT_FALSE(fx_generator_family_from_name("Chase").has_value());
  EXPECT_EQ(fx_parameter_encoding_from_name("rawByte"), FxParameterEncoding::RawByte);
  EXPECT_EQ(fx_parameter_encoding_from_name(std::nullopt), FxParameterEncoding::Other);
  EXPECT_EQ(fx_color_model_bit("xy"), kFxColorModelXy);
  EXPECT_EQ(fx_color_model_bit("cmy"), 0);
}

TEST(FxGeneratorModel, IndexTablesFromTheParameterTable) {
  FxGenerator g;
  // Holds exactly the fourteen standard names in ascending byte order, so an expected index is
  // simply a position in this list.
  g.parameter_names = {"blue",      "cct", "colorSource", "colorWheel", "focus",  "gobo", "green",
                       "intensity", "pan", "prism",       "red",        "strobe", "tilt", "zoom"};
  // A slot is a position in this list: parameter 12 is second and gets slot 1, while parameter 0
  // is absent and gets none.
  g.lower_base = {8, 12};
  fx_generator_index_tables(g);
  EXPECT_EQ(g.standard_parameters[0], 7u);   // intensity
  EXPECT_EQ(g.standard_parameters[13], 9u);  // prism
  EXPECT_EQ(g.channel_indices[4], -1);       // white
  EXPECT_EQ(g.channel_indices[5], -1);       // amber
  EXPECT_EQ(g.channel_indices[7], -1);       // hue
  EXPECT_EQ(g.channel_indices[8], 8);        // pan
  EXPECT_EQ(g.lower_base_slot[12], 1u);
  EXPECT_EQ(g.lower_base_slot[0], kFxNoSlot);
}

TEST(FxGeneratorModel, ChunkTaskRunsItsSourcesInOrder) {
  FxGenerator g;
  g.source_ids = {"a", "b", "c"};
  // Captures nothing, so it converts to the plain function pointer the task takes. Writing the
  // source index first lets the first byte of each record show which source ran.
  auto body = [](const FxGenerator&, std::uint32_t s, const FxGeneratorFrameInput& in,
                 std::vector<FxIntention>&, std::vector<std::uint8_t>& out) {
    fx_intention_record_append(out, s, FxIntention{s, false, in.phase});
  };
  FxGeneratorFrameInput input;
  input.phase = 0.5;
  const std::uint32_t chunk[] = {2, 0};
  const auto out = fx_generator_chunk_task(g, input, chunk, body);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[16], 0);
  // A source beyond the program's fixture list is an internal fault; one
  // without a fixture entry writes nothing and leaves the scratch list alone.
  std::vector<FxIntention> scratch{{1, true, 1.0}};
  std::vector<std::uint8_t> none;
  EXPECT_THROW(fx_generator_evaluate_frame(g, 7, input, scratch, none), Fault);
  // Gives three sources empty fixture entries, so source 2 is now in range but has nothing to
  // evaluate.
  g.fixtures.resize(3);
  fx_generator_evaluate_frame(g, 2, input, scratch, none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(scratch.size(), 1u);
}

TEST(FxMoverFixtures, DefaultsSkipsAndStops) {
  const json::JsonValue a = parse(R"([
    {"heading": 1},
    {"fixtureID": 5},
    3,
    {},
    {"fixtureID": "m1", "panSign": -0.5, "hung": 1, "panMin": "-inf", "tiltMax": "x",
     "stops": [{"lateral": 1, "depth": 2}, {"lateral": 3}]},
    {"fixtureID": "m2", "panSign": 0, "hung": false, "stops": []},
    {"fixtureID": "m3", "stops": [{"lateral": 1, "depth": "2"}], "rank": 4}
  ])");
  const auto all = fx_mover_fixtures_read(a.as_array());
  // The first four entries are skipped: no id, a numeric id, not an object, and an empty object.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, "m1");
  // Only the sign counts: -0.5 becomes -1, and the 0 of "m2" becomes 1.
  EXPECT_EQ(all[0].pan_sign, -1.0);
  EXPECT_TRUE(all[0].hung);
  // The text "-inf" is accepted as a number here, whereas "x" leaves the default tilt limit in
  // place.
  EXPECT_EQ(all[0].pan_min, -INFINITY);
  EXPECT_EQ(all[0].tilt_max, 135.0);
  EXPECT_EQ(all[0].pan_max, 270.0);
  EXPECT_FALSE(all[0].stops.has_value());  // the second stop lacks "depth"
  EXPECT_EQ(all[1].pan_sign, 1.0);
  EXPECT_FALSE(all[1].hung);
  ASSERT_TRUE(all[1].stops.has_value());
  EXPECT_TRUE(all[1].stops->empty());
  EXPECT_FALSE(all[2].stops.has_value());  // "2" is no number
  EXPECT_EQ(all[2].rank, 4.0);

  std::size_t at = 0;
  // The index ends just past the entry that was read: four skipped, "m1" at 4, so 5.
  EXPECT_EQ(fx_mover_fixture_read(a.as_array(), at)->id, "m1");
  EXPECT_EQ(at, 5u);
  std::size_t end = a.as_array().size();
  EXPECT_FALSE(fx_mover_fixture_read(a.as_array(), end).has_value());
}

}  // namespace
}  // namespace vntcore::fx_generator
