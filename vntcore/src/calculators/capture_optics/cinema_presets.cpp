// Preset lookup, fixture-text normalisation and the matching of a fixture to
// the modifier presets that fit it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture_optics/capture_optics.hpp"
#include "capture_optics/cinema_presets.hpp"
#include "ffi_guard/fault.hpp"

namespace vntcore::capture_optics {

// The loop variable is a reference, so the returned pointer addresses the row inside the table.
// With a copy per turn it would point to a variable that is gone on return. The scan is linear,
// and when an identifier occurs twice the earlier row answers.
const CinemaPresetRow* cinema_preset_lookup(std::string_view id) noexcept {
  for (const CinemaPresetRow& row : cinema_preset_table()) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// The stored row is flat, while the record holds a variant of two shapes. For a round row
// `aperture_w` is the diameter and `aperture_h` is not read.
CuCinemaApertureShape cinema_preset_aperture(const CinemaPresetRow& row) {
  CuCinemaApertureShape shape;
  if (row.rectangular) {
    shape.value = CuCinemaApertureShape::Rectangular{row.aperture_w, row.aperture_h};
  } else {
    shape.value = CuCinemaApertureShape::Round{row.aperture_w};
  }
  return shape;
}

// Builds an independent record: the views in the row become owned strings and the aperture columns
// go through cinema_preset_aperture. The copy is written out field by field, so a column added to
// the row reaches callers only after a line is added here.
CuCinemaModifierPreset cinema_preset_record(const CinemaPresetRow& row) {
  CuCinemaModifierPreset p;
  p.id = std::string(row.id);
  p.manufacturer = std::string(row.manufacturer);
  p.name = std::string(row.name);
  p.kind = row.kind;
  p.mount = row.mount;
  p.lens_diameter_m = row.lens_diameter_m;
  p.aperture_shape = cinema_preset_aperture(row);
  p.spot_beam_angle_deg = row.spot_beam_angle_deg;
  p.flood_beam_angle_deg = row.flood_beam_angle_deg;
  p.spot_field_angle_deg = row.spot_field_angle_deg;
  p.flood_field_angle_deg = row.flood_field_angle_deg;
  p.base_axial_candela_multiplier = row.base_axial_candela_multiplier;
  p.optical_transmission = row.optical_transmission;
  p.spill_factor = row.spill_factor;
  p.chromatic_fringe = row.chromatic_fringe;
  p.barndoor_leaf_reach_m = row.barndoor_leaf_reach_m;
  p.supports_focus = row.supports_focus;
  p.supports_iris = row.supports_iris;
  p.supports_shutters = row.supports_shutters;
  p.supports_gobo = row.supports_gobo;
  return p;
}

namespace {

// Base letter of an accented Latin-1 letter U+00C0..U+00FF, or 0 when the
// letter does not fold (or is no letter).
char fold_latin1(std::uint32_t cp) noexcept {
  // Upper and lower case of a letter differ by 0x20 and share one answer, which is already lower
  // case, so the caller has no case left to fold.
  switch (cp) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC4:
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE4: return 'a';
    case 0xC7:
    case 0xE7: return 'c';
    case 0xC8:
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xE8:
    case 0xE9:
    case 0xEA:
    case 0xEB: return 'e';
    case 0xCD:
    case 0xCE:
    case 0xCF:
    case 0xED:
    case 0xEE:
    case 0xEF: return 'i';
    case 0xD3:
    case 0xD4:
    case 0xD6:
    case 0xF3:
    case 0xF4:
    case 0xF6: return 'o';
    case 0xD9:
    case 0xDA:
    case 0xDB:
    case 0xDC:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC: return 'u';
    default: return 0;
  }
}

void separate(std::string& out) {
  // The test against an empty string keeps spaces from leading, and the test of the last character
  // collapses runs to one. A trailing space can remain, which normalize_fixture_text removes at
  // the end.
  if (!out.empty() && out.back() != ' ') out.push_back(' ');
}

// Every kept character is ASCII or a two-byte sequence C3 xx, and every
// other character only separates, so the bytes need no full decoding: a byte
// of any other sequence (or of malformed UTF-8) is a separator, and a run of
// them writes one space as the characters they belong to would.
void append_normalized(std::string& out, std::string_view text) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Plain char may be signed. Without this cast a byte such as 0xC3 could become negative, and
    // the comparison with 0xC3 below would fail.
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= '0' && b <= '9') {
      out.push_back(static_cast<char>(b));
    } else if (b >= 'a' && b <= 'z') {
      out.push_back(static_cast<char>(b));
    } else if (b >= 'A' && b <= 'Z') {
      out.push_back(static_cast<char>(b - 'A' + 'a'));
    } else if (b == 0xC3 && i + 1 < n && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      // The low six bits of the second byte are the offset from U+00C0. For the bytes C3 A9 this
      // gives 0xC0 + 0x29 = 0xE9, which folds to 'e'.
      const char base = fold_latin1(0xC0u + (static_cast<unsigned char>(text[i + 1]) & 0x3Fu));
      if (base != 0) {
        out.push_back(base);
      } else {
        separate(out);
      }
      // Steps over the second byte whether or not the letter folded. Read on its own it would act
      // as a separator and split a word after the accent, giving "de dolight" for "dedolight".
      ++i;
    } else {
      // A C3 byte with no continuation byte after it also ends up here. Its successor is not
      // skipped but judged in the next turn, so C3 followed by '(' and 'b' gives one space and
      // then "b".
      separate(out);
    }
  }
}

}  // namespace

std::string normalize_fixture_text(std::string_view leading, std::string_view trailing) {
  std::string out;
  // An input byte adds at most one output byte, and the joining space adds one more, so this
  // reserve covers the longest result.
  out.reserve(leading.size() + trailing.size() + 1);
  append_normalized(out, leading);
  // Keeps the last word of one part from merging with the first word of the other: "Aputure" and
  // "80c" must stay two words for a "w:80c" test. With an empty leading part nothing is written.
  separate(out);
  append_normalized(out, trailing);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

namespace {

// The normalised text T, its compact form C (T without spaces) and the
// word tests.
class FixtureText {
 public:
  explicit FixtureText(std::string text) : text_(std::move(text)) {
    compact_.reserve(text_.size());
    for (char c : text_) {
      // Dropping the spaces lets a model match however it was spaced: "vortex 8" and "vortex8"
      // both contain "vortex8" here.
      if (c != ' ') compact_.push_back(c);
    }
  }

  bool empty() const noexcept { return text_.empty(); }

  // One test written "<op>:<x>": t contains x, c the compact form contains
  // x, w some word equals x, p some word begins with x.
  bool test(std::string_view spec) const noexcept {
    // A test needs its letter and colon, because substr throws when fewer than two characters are
    // present, and in a noexcept function that ends the program. An operator letter other than the
    // four below makes the test fail.
    const std::string_view x = spec.substr(2);
    switch (spec[0]) {
      case 't': return text_.find(x) != std::string::npos;
      case 'c': return compact_.find(x) != std::string::npos;
      case 'w': return any_word(x, false);
      case 'p': return any_word(x, true);
      default: return false;
    }
  }

  // Tests separated by "|": true when any holds; the empty list always holds.
  bool any(std::string_view tests) const noexcept {
    // This lets a rule with an empty `when` serve as the catch-all of its family.
    if (tests.empty()) return true;
    std::size_t start = 0;
    while (start <= tests.size()) {
      std::size_t bar = tests.find('|', start);
      if (bar == std::string_view::npos) bar = tests.size();
      if (test(tests.substr(start, bar - start))) return true;
      // Moves past the bar. After the last test `bar` is the size, so `start` becomes size + 1 and
      // the loop ends. For "w:80c|w:80" the tests start at 0 and 6, and then 11 exceeds the size
      // of 10.
      start = bar + 1;
    }
    return false;
  }

 private:
  bool any_word(std::string_view x, bool prefix) const noexcept {
    const std::string_view t = text_;
    std::size_t start = 0;
    while (start < t.size()) {
      std::size_t space = t.find(' ', start);
      if (space == std::string_view::npos) space = t.size();
      const std::string_view word = t.substr(start, space - start);
      // Normalisation leaves exactly one space between words, so `word` is not empty. In "ls 600d
      // pro" the whole-word test for "600" fails on "600d", while the prefix test holds.
      if (prefix ? word.starts_with(x) : word == x) return true;
      start = space + 1;
    }
    return false;
  }

  std::string text_;
  std::string compact_;
};

// A rule holds when `also` (empty, or tests that must hold too) and any test
// of `when` hold; it answers with the space-separated preset identifiers.
struct Rule {
  std::string_view also;
  std::string_view when;
  // The order here is the order of the result. Each identifier must exist in the preset table, and
  // exactly one space must stand between two of them.
  std::string_view presets;
};

struct Family {
  std::string_view when;
  std::span<const Rule> rules;
};

// The last rule accepts whatever the first two leave, such as "Evoke 900C", and therefore has to
// stay last.
constexpr Rule kNanluxRules[] = {
    {"", "c:600c|w:600", "fresnel.nanlux.fl20 parallel.nanlux.nl70 projection.nanlux.nl"},
    {"", "c:1200b|c:2400b|w:1200|w:2400",
     "parallel.nanlux.nl70 fresnel.nanlux.fl35e projection.nanlux.nl"},
    {"", "", "parallel.nanlux.nl70 projection.nanlux.nl"},
};

// There is no catch-all here, so a SkyPanel of another size, such as S360, gets an empty answer.
constexpr Rule kSkyPanelRules[] = {
    {"", "c:x21|c:x22|c:x23|w:x",
     "hyperoptic.arri.skypanel_x hyperoptic.arri.skypanel_x_beam_enhancer dome.arri.skypanel_x21"},
    {"", "c:s30", "intensifier.arri.skypanel_s30"},
    {"", "c:s60", "intensifier.arri.skypanel_s60"},
    {"", "c:s120", "intensifier.arri.skypanel_s120"},
};

constexpr Rule kOrbiterRules[] = {
    {"", "",
     "openface.arri.orbiter_15deg openface.arri.orbiter_30deg openface.arri.orbiter_60deg "
     "projection.arri.orbiter_25deg projection.arri.orbiter_35deg fresnel.arri.orbiter "
     "parallel.arri.orbiter_beam"},
};

constexpr Rule kVortexRules[] = {
    {"", "c:vortex8|w:8",
     "intensifier.creamsource.vortex8 dome.creamsource.vortex8 "
     "dome.creamsource.vortex_diffusion_plate "
     "snapgrid.creamsource.vortex_honeycomb"},
    {"", "c:vortex4|w:4",
     "intensifier.creamsource.vortex4 dome.creamsource.vortex4 "
     "dome.creamsource.vortex_diffusion_plate "
     "snapgrid.creamsource.vortex_honeycomb"},
};

// Order matters in this list. "Storm 1200x" also satisfies "p:1200", so the storm sizes must come
// before the general 600 and 1200 rule. That rule in turn must precede the last one, because
// "1200d" begins with "120" as well.
constexpr Rule kAputureRules[] = {
    {"", "c:xt52", "parallel.aputure.storm_pb70 fresnel.aputure.cf16"},
    {"", "c:cs15|c:xt26",
     "parallel.aputure.storm_pb70 fresnel.aputure.f14 projection.aputure.max_19deg "
     "projection.aputure.max_36deg projection.aputure.max_50deg"},
    {"t:storm", "w:80c|w:80x|w:80", "fresnel.aputure.cf4"},
    {"t:storm", "w:400x|w:400",
     "fresnel.aputure.cf7 projection.aputure.mount2_26deg projection.aputure.mount2_36deg"},
    {"t:storm", "w:700x|w:700",
     "fresnel.aputure.cf10 projection.aputure.mount2_26deg projection.aputure.mount2_36deg"},
    {"t:storm", "w:1000c|w:1200x|w:1000|w:1200",
     "fresnel.aputure.cf12 projection.aputure.max_19deg projection.aputure.max_36deg "
     "projection.aputure.max_50deg"},
    {"", "p:600|p:1200",
     "fresnel.aputure.f10 fresnel.aputure.cf10 projection.aputure.max_19deg "
     "projection.aputure.max_36deg "
     "projection.aputure.max_50deg"},
    {"", "p:300|p:120", "projection.aputure.mount2_26deg projection.aputure.mount2_36deg"},
};

// "dlh400" contains "dlh4", so the rule for the longer model names has to be tried before the one
// for the shorter.
constexpr Rule kDedolightRules[] = {
    {"", "c:pb70|t:parallel", "parallel.dedolight.pb70"},
    {"", "c:dlh400|c:dled9|c:dled10|c:dp400",
     "intensifier.dedolight.large_beam projection.dedolight.dp400ku"},
    {"", "c:dlh4|c:dled4|c:dled7|c:dlh200", "projection.dedolight.dp21"},
};

// "L10-C" normalises to the two words "l10 c" and meets "w:l10". Written "L10C" it is a single
// word and needs the compact test.
constexpr Rule kArriRules[] = {
    {"", "c:m18", "maxreflector.arri.m18"},
    {"", "c:m40", "maxreflector.arri.m40"},
    {"", "w:l10|w:d25|c:l10c", "fresnel.arri.250mm"},
};

// Tried in order; the first family whose condition holds decides alone.
constexpr Family kFamilies[] = {
    {"t:evoke|t:evoque", kNanluxRules},
    {"t:skypanel|t:sky panel", kSkyPanelRules},
    {"t:orbiter", kOrbiterRules},
    {"t:vortex", kVortexRules},
    {"t:aputure|t:storm|w:ls", kAputureRules},
    {"t:dedo", kDedolightRules},
    {"t:arri", kArriRules},
};

// The returned view refers to a string literal in the rule tables, not to the fixture text, so it
// stays valid after `text` is gone.
std::string_view match_presets(const FixtureText& text) noexcept {
  if (text.empty()) return {};
  // The SkyPanel and Orbiter families stand before the general "arri" one. With the brand in the
  // text "arri" would match those fixtures too, and its rules would hide theirs.
  for (const Family& family : kFamilies) {
    if (!text.any(family.when)) continue;
    for (const Rule& rule : family.rules) {
      if ((rule.also.empty() || text.any(rule.also)) && text.any(rule.when)) return rule.presets;
    }
    return {};
  }
  return {};
}

}  // namespace

std::vector<CuCinemaModifierPreset> cu_cinema_compatible_presets(std::string_view fixture_name,
                                                                 std::string_view brand) {
  // The brand goes first although it is the second parameter. Both texts are searched as one, so a
  // family is found whether its word stands in the brand or in the name.
  const FixtureText text(normalize_fixture_text(brand, fixture_name));
  const std::string_view ids = match_presets(text);
  std::vector<CuCinemaModifierPreset> out;
  std::size_t start = 0;
  while (start < ids.size()) {
    std::size_t space = ids.find(' ', start);
    if (space == std::string_view::npos) space = ids.size();
    const CinemaPresetRow* row = cinema_preset_lookup(ids.substr(start, space - start));
    // The rules and the table are separate lists, and this check ties them together before the
    // pointer is dereferenced. Renaming a preset in the table means renaming it in the rules too.
    VNT_CHECK(row != nullptr, "a matching rule names an unknown preset");
    out.push_back(cinema_preset_record(*row));
    start = space + 1;
  }
  return out;
}

}  // namespace vntcore::capture_optics
