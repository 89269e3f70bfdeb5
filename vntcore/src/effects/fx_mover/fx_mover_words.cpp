/*
 * Turns words into figure and spread codes and computes how far each source is shifted in phase.
 * Free text is first reduced to lower-case letters and digits without accents, then compared whole
 * with word lists, so a list entry must already be in that reduced form to match. The exact-word
 * lookup skips the reduction. The list of phases is built from the single-source function, so both
 * give the same values.
 */
#include "fx_mover/fx_mover_words.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "fx_generator/fx_fields.hpp"
#include "fx_math/random.hpp"
#include "unicode/unicode.hpp"

namespace vntcore::fx_mover {

namespace {

// The ASCII letter of an accented Latin-1 small letter, or 0.
char32_t folded_accent(char32_t cp) noexcept {
  // Only small letters are tested, so the text must be lowered first. The range for o stops at
  // 0xF6 because 0xF7 is the division sign.
  if (cp >= 0xE0 && cp <= 0xE5) return U'a';
  if (cp == 0xE7) return U'c';
  if (cp >= 0xE8 && cp <= 0xEB) return U'e';
  if (cp >= 0xEC && cp <= 0xEF) return U'i';
  if (cp == 0xF1) return U'n';
  if (cp >= 0xF2 && cp <= 0xF6) return U'o';
  if (cp >= 0xF9 && cp <= 0xFC) return U'u';
  if (cp == 0xFF) return U'y';
  return 0;
}

// Decides which code points survive when no accent was folded; spaces, hyphens and punctuation
// fail all the tests.
bool kept(char32_t cp) noexcept {
  if ((cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9'))
    return true;
  // Must come before the alphabetic test, since Unicode counts some combining marks as alphabetic.
  // Dropping the mark lets an e followed by a separate acute accent match the folded single
  // letter.
  if (cp >= 0x0300 && cp <= 0x036F) return false;
  if (cp >= 0xAA && unicode::unicode_is_alphabetic(cp)) return true;
  return cp >= 0xB2 && unicode::unicode_is_numeric(cp);
}

template <std::size_t N>
bool one_of(const std::u32string& s, const std::array<std::u32string_view, N>& words) {
  for (std::u32string_view w : words)
    if (s == w) return true;
  return false;
}

}  // namespace

// Example: "Figure 8" becomes "figure8" and "CARRÉ" becomes "carre".
std::optional<std::u32string> fx_mover_text_normalize(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::u32string out;
  for (char32_t cp : fx_generator::fx_lowered_code_points(text)) {
    if (const char32_t a = folded_accent(cp)) {
      out.push_back(a);
    } else if (kept(cp)) {
      out.push_back(cp);
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The index in the table is cast straight to the enum, so the words must stay in the order of
// FxMoverShape.
FxMoverShape fx_mover_shape_from_name(std::string_view word) noexcept {
  static constexpr std::array<std::string_view, 9> kWords = {
      "circle", "ellipse", "line", "figure8", "square", "sweep", "fan", "ballyhoo", "drift"};
  for (std::size_t i = 0; i < kWords.size(); ++i)
    if (kWords[i] == word) return static_cast<FxMoverShape>(i);
  return FxMoverShape::Unknown;
}

FxMoverShape fx_mover_shape_from_text(std::optional<std::string_view> text) {
  if (!text) return FxMoverShape::Unknown;
  const auto n = fx_mover_text_normalize(*text);
  if (!n) return FxMoverShape::Unknown;
  using W2 = std::array<std::u32string_view, 2>;
  if (one_of(*n, W2{U"circle", U"cercle"})) return FxMoverShape::Circle;
  if (*n == U"ellipse") return FxMoverShape::Ellipse;
  if (one_of(*n, W2{U"line", U"ligne"})) return FxMoverShape::Line;
  if (one_of(*n, std::array<std::u32string_view, 4>{U"figure8", U"huit", U"eight", U"figureeight"}))
    return FxMoverShape::Figure8;
  if (one_of(*n, std::array<std::u32string_view, 3>{U"square", U"carre", U"rectangle"}))
    return FxMoverShape::Square;
  if (one_of(*n, W2{U"sweep", U"balayage"})) return FxMoverShape::Sweep;
  if (one_of(*n, W2{U"fan", U"eventail"})) return FxMoverShape::Fan;
  if (*n == U"ballyhoo") return FxMoverShape::Ballyhoo;
  // "aleatoiredoux" is one word here because the space is dropped; plain "aleatoire" names a
  // spread mode, not a figure.
  if (one_of(*n, std::array<std::u32string_view, 3>{U"drift", U"errance", U"aleatoiredoux"}))
    return FxMoverShape::Drift;
  return FxMoverShape::Unknown;
}

FxSpreadMode fx_spread_mode_from_text(std::optional<std::string_view> text) {
  if (!text) return FxSpreadMode::None;
  const auto n = fx_mover_text_normalize(*text);
  if (!n) return FxSpreadMode::None;
  if (one_of(*n, std::array<std::u32string_view, 3>{U"symmetric", U"symetrique", U"symmetrical"}))
    return FxSpreadMode::Symmetric;
  if (one_of(*n, std::array<std::u32string_view, 2>{U"wave", U"vague"})) return FxSpreadMode::Wave;
  if (one_of(*n, std::array<std::u32string_view, 2>{U"random", U"aleatoire"}))
    return FxSpreadMode::Random;
  return FxSpreadMode::None;
}

double fx_mover_spread_phase_at(std::int64_t count, std::int64_t i, double position, double amount,
                                FxSpreadMode mode, std::uint64_t seed) noexcept {
  // A lone source has nothing to spread against and gets 0 in every mode, Random included.
  if (count <= 1) return 0.0;
  const double a = std::isfinite(amount) ? amount : 0.0;
  const double h = std::isfinite(position) ? position : 0.0;
  const auto n = static_cast<double>(count);
  double p = 0.0;
  switch (mode) {
    case FxSpreadMode::None: p = h; break;
    // Positions 0, 0.5 and 1 give 1, 0 and 1: the ends share a phase and the middle has none.
    case FxSpreadMode::Symmetric: p = std::fabs(2.0 * h - 1.0); break;
    case FxSpreadMode::Random:
      // The draw depends on the seed and the index, not the position, so a source keeps its phase
      // when recomputed alone.
      p = fx_math::fx_random_unit(seed, "movementSpread", "phase", i);
      break;
    case FxSpreadMode::Wave:
    // With three sources, position 1 gives 1 * 2 / 3. At amount 1 an unscaled last source would be
    // a whole turn from the first and look identical to it.
    default: p = h * (n - 1.0) / n; break;
  }
  return p * a;
}

std::vector<double> fx_mover_spread_phases(std::span<const double> positions, double amount,
                                           FxSpreadMode mode, std::uint64_t seed) {
  std::vector<double> out;
  out.reserve(positions.size());
  const auto n = static_cast<std::int64_t>(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i)
    out.push_back(fx_mover_spread_phase_at(n, static_cast<std::int64_t>(i), positions[i], amount,
                                           mode, seed));
  return out;
}

}  // namespace vntcore::fx_mover
