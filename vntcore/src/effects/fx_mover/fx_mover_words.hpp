// The movement vocabulary read at compile time: figure and spread-mode names
// (English and French, free text), and the per-source phase spreads of a
// movement.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vntcore::fx_mover {

// Figure codes; Unknown for a word that names none.
enum class FxMoverShape : std::uint8_t {
  Circle,
  Ellipse,
  Line,
  Figure8,
  Square,
  Sweep,
  Fan,
  Ballyhoo,
  Drift,
  Unknown
};

// How a movement spreads its phase over the sources.
enum class FxSpreadMode : std::uint8_t { None, Symmetric, Wave, Random };

// Lower-cased, accents of Latin letters folded, combining marks, spaces,
// punctuation and symbols dropped; nothing for an empty input or result.
std::optional<std::u32string> fx_mover_text_normalize(std::string_view text);

// The exact figure words ("circle", ..., "drift"); Unknown otherwise.
FxMoverShape fx_mover_shape_from_name(std::string_view word) noexcept;

// A figure from free text, English or French ("Figure 8", "Huit", ...).
FxMoverShape fx_mover_shape_from_text(std::optional<std::string_view> text);

// A spread mode from free text ("Symétrique", "vague", ...); None otherwise.
FxSpreadMode fx_spread_mode_from_text(std::optional<std::string_view> text);

// The phase of each source from its unit position: none keeps it, symmetric
// folds it around the middle, wave keeps the last source off the first one's
// phase, random draws it from the seed; each times the amount.
std::vector<double> fx_mover_spread_phases(std::span<const double> positions, double amount,
                                           FxSpreadMode mode, std::uint64_t seed);

// Element i of fx_mover_spread_phases over `count` positions, computed alone
// (`position` is the position of element i).
double fx_mover_spread_phase_at(std::int64_t count, std::int64_t i, double position, double amount,
                                FxSpreadMode mode, std::uint64_t seed) noexcept;

}  // namespace vntcore::fx_mover
