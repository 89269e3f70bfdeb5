/*
 * Checks the preset table, the lookup, the text normalisation and the matching of fixtures to
 * presets, from the stored rows up to the public call. The table tests establish counts, unique
 * identifiers and a few complete rows, on which the expected lists of the matching tests rest.
 * Those later tests compare identifiers in order, so a reordered rule answer fails as surely as a
 * missing preset. Most checks run over local case lists and print the input on failure, so a new
 * case usually needs just one more entry.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "capture_optics/capture_optics.hpp"
#include "capture_optics/cinema_presets.hpp"

namespace vntcore::capture_optics {
namespace {

using K = CuCinemaModifierKind;

TEST(CinemaPresetTable, CountsKindsAndControls) {
  const auto table = cinema_preset_table();
  // Adding or removing a preset means changing this total, the count per kind below and, if the
  // end of the table moves, the last-row check in FullRows.
  ASSERT_EQ(table.size(), 43u);
  std::set<std::string_view> ids;
  // One counter for each kind, indexed by the numeric value of the enumerator. The expected counts
  // at the end follow that same order and add up to the 43 rows.
  std::vector<int> per_kind(9, 0);
  for (const CinemaPresetRow& row : table) {
    // The insertion reports false for an identifier already seen. A duplicate would leave the
    // later row out of reach, since the lookup stops at the first match.
    EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    ++per_kind[static_cast<std::size_t>(row.kind)];
    // Focus belongs to the Fresnels and reflectors, iris, shutters and gobo
    // to the projection attachments.
    const bool focusing = row.kind == K::Fresnel || row.kind == K::MaxReflector;
    const bool projecting = row.kind == K::Projection;
    EXPECT_EQ(row.supports_focus, focusing) << row.id;
    EXPECT_EQ(row.supports_iris, projecting) << row.id;
    EXPECT_EQ(row.supports_shutters, projecting) << row.id;
    EXPECT_EQ(row.supports_gobo, projecting) << row.id;
    // Compares two truth values, so it works in both directions: a projection row must have no
    // barndoor reach and a positive fringe, and a row of another kind must not have both.
    EXPECT_EQ(projecting, row.barndoor_leaf_reach_m == 0.0f && row.chromatic_fringe > 0.0f)
        << row.id;
  }
  // Fresnel, Projection, ParallelBeam, HyperOptic, Intensifier, OpenFace,
  // MaxReflector, Dome, Snapgrid.
  EXPECT_EQ(per_kind, (std::vector<int>{11, 10, 4, 2, 6, 3, 2, 4, 1}));
}

// The ten numbers in `optics` follow the order of the list below, from lens diameter to barndoor
// reach. Exact float comparison works because the record copies the values without arithmetic.
void expect_row(const CuCinemaModifierPreset& p, const std::vector<float>& optics) {
  const std::vector<float> got{p.lens_diameter_m,       p.spot_beam_angle_deg,
                               p.flood_beam_angle_deg,  p.spot_field_angle_deg,
                               p.flood_field_angle_deg, p.base_axial_candela_multiplier,
                               p.optical_transmission,  p.spill_factor,
                               p.chromatic_fringe,      p.barndoor_leaf_reach_m};
  EXPECT_EQ(got, optics) << p.id;
}

// Picks one row each of a round beam attachment, a projection mount, a rectangular panel and a
// focusing reflector, and follows it through lookup and conversion. The lookups are dereferenced
// directly, so these identifiers must exist in the table.
TEST(CinemaPresetTable, FullRows) {
  {
    const CuCinemaModifierPreset p =
        cinema_preset_record(*cinema_preset_lookup("parallel.nanlux.nl70"));
    EXPECT_EQ(p.manufacturer, "Nanlux");
    EXPECT_EQ(p.name, "Parallel Beam NL70");
    EXPECT_EQ(p.kind, K::ParallelBeam);
    EXPECT_EQ(p.mount, CuCinemaOpticalMount::NanluxNl);
    // An ASSERT rather than an EXPECT: std::get on the next line throws if the variant holds the
    // other shape, so the test must stop here first.
    ASSERT_TRUE(std::holds_alternative<CuCinemaApertureShape::Round>(p.aperture_shape.value));
    EXPECT_EQ(std::get<CuCinemaApertureShape::Round>(p.aperture_shape.value).diameter_m, 0.7f);
    expect_row(p, {0.7f, 4.5f, 4.5f, 7.5f, 7.5f, 128.0f, 0.82f, 0.015f, 0.002f, 0.45f});
    EXPECT_FALSE(p.supports_focus || p.supports_iris || p.supports_shutters || p.supports_gobo);
  }
  {
    const CuCinemaModifierPreset p =
        cinema_preset_record(*cinema_preset_lookup("projection.aputure.mount2_26deg"));
    // The escape is the degree sign, so the name is compared with its non-ASCII character intact.
    // Display names are not normalised.
    EXPECT_EQ(p.name, "Spotlight Mount II 26\u00B0");
    EXPECT_EQ(p.mount, CuCinemaOpticalMount::AputureProLockBowens);
    expect_row(p, {0.135f, 26.0f, 26.0f, 28.0f, 28.0f, 6.2f, 0.66f, 0.015f, 0.014f, 0.0f});
    EXPECT_TRUE(!p.supports_focus && p.supports_iris && p.supports_shutters && p.supports_gobo);
  }
  {
    const CuCinemaModifierPreset p =
        cinema_preset_record(*cinema_preset_lookup("intensifier.arri.skypanel_s120"));
    EXPECT_EQ(p.name, "ARRI SkyPanel S120 Intensifier Panel");
    EXPECT_EQ(p.mount, CuCinemaOpticalMount::ArriSkyPanelS);
    // Leaves the test before std::get below can be asked for a shape that is not held.
    ASSERT_TRUE(std::holds_alternative<CuCinemaApertureShape::Rectangular>(p.aperture_shape.value));
    const auto& r = std::get<CuCinemaApertureShape::Rectangular>(p.aperture_shape.value);
    EXPECT_EQ(r.width_m, 1.29f);
    EXPECT_EQ(r.height_m, 0.3f);
    expect_row(p, {0.085f, 48.0f, 48.0f, 72.0f, 72.0f, 2.5f, 0.88f, 0.16f, 0.002f, 0.24f});
  }
  {
    const CuCinemaModifierPreset p =
        cinema_preset_record(*cinema_preset_lookup("maxreflector.arri.m18"));
    EXPECT_EQ(p.name, "M18 MAX Reflector (20\u00B0\u201360\u00B0)");
    EXPECT_EQ(p.mount, CuCinemaOpticalMount::ArriFresnelHmi);
    // Spot and flood differ here, 20 against 60 degrees for the beam, whereas the three rows above
    // repeat one angle for both.
    expect_row(p, {0.25f, 20.0f, 60.0f, 34.0f, 78.0f, 2.1f, 0.9f, 0.2f, 0.002f, 0.26f});
    EXPECT_TRUE(p.supports_focus);
  }
  // The display name keeps its accent while the identifier is plain ASCII, so the lookup needs no
  // folding.
  EXPECT_EQ(cinema_preset_lookup("dome.arri.skypanel_x21")->name, "D\u00F4me X21");
  EXPECT_EQ(cinema_preset_table().back().id, "maxreflector.arri.m40");
}

TEST(CinemaPresetLookup, IdentifiersMatchExactly) {
  ASSERT_NE(cinema_preset_lookup("fresnel.aputure.cf10"), nullptr);
  EXPECT_EQ(cinema_preset_lookup("fresnel.aputure.cf10")->name, "CF10 Fresnel");
  // Near misses of an existing identifier: another case, a leading space, a missing last digit,
  // nothing at all, and spaces for dots. The lookup does no normalisation, so each must give null.
  for (const char* id : {"Fresnel.aputure.cf10", " fresnel.aputure.cf10", "fresnel.aputure.cf1", "",
                         "fresnel aputure cf10"}) {
    EXPECT_EQ(cinema_preset_lookup(id), nullptr) << id;
  }
}

TEST(FixtureTextNormalisation, FoldsCaseAccentsAndSeparators) {
  struct Case {
    const char* leading;
    const char* trailing;
    const char* expected;
  };
  // A worked case: in the bytes a, FF, C3 A9, z, C3, (, b the FF separates, C3 A9 folds to "e",
  // and the lone C3 and the bracket share one space, giving "a ez b". In the last entry the
  // literal is split before "B" because B is a hex digit and would otherwise be read as part of
  // the escape.
  const Case cases[] = {
      {"ARRI", "SkyPanel S60-C", "arri skypanel s60 c"},
      {"", "", ""},
      {" -- ", "\t/ ", ""},
      {"", "  Light-Dome  ", "light dome"},
      {"D\u00E9dolight", "DLED4", "dedolight dled4"},
      {"", "D\u00D4ME X21", "dome x21"},
      // All thirty-eight folding letters, upper and lower case.
      {"\u00C0\u00C1\u00C2\u00C4\u00E0\u00E1\u00E2\u00E4\u00C7\u00E7",
       "\u00C8\u00C9\u00CA\u00CB\u00E8\u00E9\u00EA\u00EB\u00CD\u00CE\u00CF\u00ED\u00EE\u00EF"
       "\u00D3\u00D4\u00D6\u00F3\u00F4\u00F6\u00D9\u00DA\u00DB\u00DC\u00F9\u00FA\u00FB\u00FC",
       "aaaaaaaacc eeeeeeeeiiiiiioooooouuuuuuuu"},
      // Letters outside the set separate words like punctuation does.
      {"",
       "x\u00C3\u00C5\u00C6\u00CC\u00D1\u00D2\u00D5\u00D8y\u00E3\u00E5\u00E6\u00EC\u00F1\u00F2"
       "\u00F5\u00F8z",
       "x y z"},
      {"", "\u00DFtra\u00DFe \u00FF", "tra e"},
      {"", "caf\u00E9\u2013Bar \u65E5\u672C 2", "cafe bar 2"},
      // Malformed UTF-8 bytes are separators; a fold still needs both bytes.
      {"", "a\xC3", "a"},
      {"", "a\xFF\xC3\xA9z\xC3(b", "a ez b"},
      {"",
       "\x80\xBF"
       "B",
       "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_fixture_text(c.leading, c.trailing), c.expected)
        << c.leading << " | " << c.trailing;
  }
}

// Reduces the records to their identifiers in the order returned, so the comparison below covers
// order as well as content.
std::vector<std::string> ids_of(const std::vector<CuCinemaModifierPreset>& presets) {
  std::vector<std::string> out;
  for (const auto& p : presets) out.push_back(p.id);
  return out;
}

TEST(CinemaCompatiblePresets, FamiliesAndRules) {
  // Expected for both "LS 600d Pro" and "LS 1200d", which reach the same rule through the prefixes
  // 600 and 1200.
  const std::vector<std::string> aputure_600{
      "fresnel.aputure.f10", "fresnel.aputure.cf10", "projection.aputure.max_19deg",
      "projection.aputure.max_36deg", "projection.aputure.max_50deg"};
  // Differs from the list above in its Fresnels. It shows that a Storm 1200x is caught by the
  // storm rule before the general prefix rule can claim it.
  const std::vector<std::string> storm_1200{"fresnel.aputure.cf12", "projection.aputure.max_19deg",
                                            "projection.aputure.max_36deg",
                                            "projection.aputure.max_50deg"};
  const std::vector<std::string> skypanel_x{"hyperoptic.arri.skypanel_x",
                                            "hyperoptic.arri.skypanel_x_beam_enhancer",
                                            "dome.arri.skypanel_x21"};
  // The entries read brand first, then name, which is the reverse of the parameter order of the
  // function under test.
  struct Case {
    const char* brand;
    const char* name;
    std::vector<std::string> expected;
  };
  // Cases with an empty list matter as much as the others. "Vortex24" must not pass for a Vortex 2
  // or 4, and "Acme Beam 300" names no family, so its 300 counts for nothing. "LS 1200d" has no
  // brand and is recognised by the word "ls".
  const std::vector<Case> cases = {
      {"", "", {}},
      {" ", "-/-", {}},
      {"ARRI", "SkyPanel S60-C", {"intensifier.arri.skypanel_s60"}},
      {"arri", "SKYPANEL X", skypanel_x},
      {"", "Sky Panel X23", skypanel_x},
      // Recognised by the SkyPanel family, which then decides alone.
      {"ARRI", "SkyPanel S360-C", {}},
      {"ARRI",
       "Orbiter",
       {"openface.arri.orbiter_15deg", "openface.arri.orbiter_30deg", "openface.arri.orbiter_60deg",
        "projection.arri.orbiter_25deg", "projection.arri.orbiter_35deg", "fresnel.arri.orbiter",
        "parallel.arri.orbiter_beam"}},
      {"Aputure", "LS 600d Pro", aputure_600},
      {"", "LS 1200d", aputure_600},
      {"Aputure", "STORM 1200x", storm_1200},
      {"", "Storm 80c", {"fresnel.aputure.cf4"}},
      {"Aputure",
       "Storm 400x",
       {"fresnel.aputure.cf7", "projection.aputure.mount2_26deg",
        "projection.aputure.mount2_36deg"}},
      // The storm size rules need "storm": an Aputure 80c has none.
      {"Aputure", "80c", {}},
      {"Aputure",
       "LS 300x",
       {"projection.aputure.mount2_26deg", "projection.aputure.mount2_36deg"}},
      {"Aputure", "Electro Storm XT52", {"parallel.aputure.storm_pb70", "fresnel.aputure.cf16"}},
      {"Aputure",
       "Electro Storm CS15",
       {"parallel.aputure.storm_pb70", "fresnel.aputure.f14", "projection.aputure.max_19deg",
        "projection.aputure.max_36deg", "projection.aputure.max_50deg"}},
      {"Nanlux", "Evoke 900C", {"parallel.nanlux.nl70", "projection.nanlux.nl"}},
      {"Nanlux",
       "Evoke 1200",
       {"parallel.nanlux.nl70", "fresnel.nanlux.fl35e", "projection.nanlux.nl"}},
      {"NANLUX",
       "\u00C9voque 600C",
       {"fresnel.nanlux.fl20", "parallel.nanlux.nl70", "projection.nanlux.nl"}},
      {"D\u00E9dolight", "DLED4", {"projection.dedolight.dp21"}},
      {"D\u00C9DOLIGHT",
       "DLH400",
       {"intensifier.dedolight.large_beam", "projection.dedolight.dp400ku"}},
      {"Dedolight", "PB70", {"parallel.dedolight.pb70"}},
      {"Creamsource",
       "Vortex8",
       {"intensifier.creamsource.vortex8", "dome.creamsource.vortex8",
        "dome.creamsource.vortex_diffusion_plate", "snapgrid.creamsource.vortex_honeycomb"}},
      {"Creamsource",
       "Vortex 4",
       {"intensifier.creamsource.vortex4", "dome.creamsource.vortex4",
        "dome.creamsource.vortex_diffusion_plate", "snapgrid.creamsource.vortex_honeycomb"}},
      {"Creamsource", "Vortex24", {}},
      {"ARRI", "M18", {"maxreflector.arri.m18"}},
      {"Arri", "True Blue D25", {"fresnel.arri.250mm"}},
      {"ARRI", "L10-C", {"fresnel.arri.250mm"}},
      {"ARRI", "L5-C", {}},
      {"Acme", "Beam 300", {}},
  };
  for (const Case& c : cases) {
    // Name and brand change places here to fit the signature. Both parameters are string views, so
    // swapping them by mistake would still compile.
    EXPECT_EQ(ids_of(cu_cinema_compatible_presets(c.name, c.brand)), c.expected)
        << c.brand << " | " << c.name;
  }
}

TEST(CinemaCompatiblePresets, RecordsAreCopiesOfTheRows) {
  const auto presets = cu_cinema_compatible_presets("Storm 80c", "");
  // Stops the test on an empty result, before the element accesses below.
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0].name, "CF4 Fresnel");
  EXPECT_EQ(presets[0].mount, CuCinemaOpticalMount::AputureMiniProLock);
  // A field from the end of the angle block, checked through the public call to show that the
  // numbers arrive along with the identifier.
  EXPECT_EQ(presets[0].flood_field_angle_deg, 56.0f);
  EXPECT_TRUE(presets[0].supports_focus);
}

}  // namespace
}  // namespace vntcore::capture_optics
