/*
 * Checks the vocabulary from both sides: exact words must match to the letter, while free text may
 * carry capitals, accents, spaces and punctuation. The spread tests pin the phases for known
 * positions, along with the single-source, empty and not-a-number cases.
 */
#include "fx_mover/fx_mover_words.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vntcore::fx_mover {
namespace {

TEST(FxMoverWords, ExactFigureWordsAreCaseSensitive) {
  EXPECT_EQ(fx_mover_shape_from_name("figure8"), FxMoverShape::Figure8);
  EXPECT_EQ(fx_mover_shape_from_name("Figure8"), FxMoverShape::Unknown);
  EXPECT_EQ(fx_mover_shape_from_name("drift"), FxMoverShape::Drift);
}

TEST(FxMoverWords, FreeTextFiguresInEitherLanguage) {
  struct Case {
    const char* text;
    FxMoverShape shape;
  };
  // The rows cover folded capitals with accents, dropped spaces and hyphens, text that reduces to
  // nothing, and a word that is in no list.
  const Case cases[] = {
      {"Figure 8", FxMoverShape::Figure8},
      {"Huit", FxMoverShape::Figure8},
      {"Aléatoire doux", FxMoverShape::Drift},
      {"CARRÉ", FxMoverShape::Square},
      {"Éventail", FxMoverShape::Fan},
      {"li-gne", FxMoverShape::Line},
      {"", FxMoverShape::Unknown},
      {"  !! ", FxMoverShape::Unknown},
      {"spiral", FxMoverShape::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(fx_mover_shape_from_text(c.text), c.shape) << c.text;
  EXPECT_EQ(fx_mover_shape_from_text(std::nullopt), FxMoverShape::Unknown);
}

TEST(FxMoverWords, SpreadModes) {
  EXPECT_EQ(fx_spread_mode_from_text("Symétrique"), FxSpreadMode::Symmetric);
  EXPECT_EQ(fx_spread_mode_from_text("Vague"), FxSpreadMode::Wave);
  EXPECT_EQ(fx_spread_mode_from_text("aléatoire"), FxSpreadMode::Random);
  EXPECT_EQ(fx_spread_mode_from_text(""), FxSpreadMode::None);
  EXPECT_EQ(fx_spread_mode_from_text(std::nullopt), FxSpreadMode::None);
}

TEST(FxMoverWords, NormalisationKeepsOtherLettersAndDigits) {
  // The capital omega is lowered, the superscript two stays because it is numeric, and the hyphen
  // goes.
  EXPECT_EQ(*fx_mover_text_normalize("Ω²-x"), U"ω²x");
  EXPECT_FALSE(fx_mover_text_normalize("\xCC\x81").has_value());  // a lone combining mark
}

TEST(FxMoverWords, SpreadPhases) {
  const std::vector<double> three{0.0, 0.5, 1.0};
  // Exact comparison works because these positions and their results are represented exactly in
  // binary.
  EXPECT_EQ(fx_mover_spread_phases(three, 1.0, FxSpreadMode::Symmetric, 0),
            (std::vector<double>{1.0, 0.0, 1.0}));
  EXPECT_EQ(fx_mover_spread_phases(three, 2.0, FxSpreadMode::None, 0),
            (std::vector<double>{0.0, 1.0, 2.0}));
  // The last source lands at 1 * (3 - 1) / 3, short of the full turn that would repeat the first.
  const auto wave = fx_mover_spread_phases(three, 1.0, FxSpreadMode::Wave, 0);
  EXPECT_DOUBLE_EQ(wave[2], 2.0 / 3.0);
  // Drawn values are not pinned, only that the same seed repeats them and that they lie in [0, 1).
  const auto r1 = fx_mover_spread_phases(three, 1.0, FxSpreadMode::Random, 7);
  EXPECT_EQ(r1, fx_mover_spread_phases(three, 1.0, FxSpreadMode::Random, 7));
  for (double v : r1) EXPECT_TRUE(v >= 0.0 && v < 1.0);
  // Position 0.7 would show through in mode None if the count were not tested before the mode.
  for (FxSpreadMode m : {FxSpreadMode::None, FxSpreadMode::Random})
    EXPECT_EQ(fx_mover_spread_phases(std::vector<double>{0.7}, 1.0, m, 1),
              std::vector<double>{0.0});
  EXPECT_TRUE(fx_mover_spread_phases({}, 1.0, FxSpreadMode::Wave, 0).empty());
  // An amount that is not finite counts as 0, so the phases become 0 instead of spreading the NaN.
  EXPECT_EQ(fx_mover_spread_phases(three, NAN, FxSpreadMode::None, 0),
            (std::vector<double>{0.0, 0.0, 0.0}));
}

}  // namespace
}  // namespace vntcore::fx_mover
