/*
 * Pins the numbers, texts and C statuses of the error variants through one table, then checks that
 * a result hands back the side it holds and faults when asked for the other.
 */
#include "error/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vntcore {
namespace {

struct Case {
  VntCoreError e;
  const char* text;
  // Size in UTF-8 bytes, not characters: the Panic text has 22 characters but 25 bytes, as œ, ê
  // and é take two each.
  std::size_t bytes;
};

// Row order matters: row i must hold the variant with wire number i + 1, so Universe at row 0 is
// 1.
constexpr Case kCases[] = {
    {VntCoreError::Universe, "univers hors plage", 18},
    {VntCoreError::Length, "longueur DMX invalide", 21},
    {VntCoreError::Cid, "CID sACN : 16 octets", 20},
    {VntCoreError::Range, "valeur hors plage", 17},
    {VntCoreError::ShowJson, "show : JSON illisible", 21},
    {VntCoreError::ShowDepth, "show : imbrication trop profonde", 32},
    {VntCoreError::ShowNotObject, "show : la racine n'est pas un objet", 35},
    {VntCoreError::ShowContainer, "show : conteneur .vntproject abîmé", 36},
    {VntCoreError::ShowContainerVersion, "show : conteneur .vntproject plus récent", 41},
    {VntCoreError::ShowNewerWriter, "show : auteur plus récent, migration refusée", 46},
    {VntCoreError::ColorInput, "couleur : entrée invalide", 26},
    {VntCoreError::FxInput, "effets : entrée invalide", 25},
    {VntCoreError::Panic, "cœur : panique arrêtée", 25},
};

TEST(VntCoreError, VariantsInWireOrderWithExactTexts) {
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    EXPECT_EQ(error_number(c.e), static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(error_message(c.e), c.text);
    EXPECT_EQ(error_message(c.e).size(), c.bytes) << c.text;
  }
}

TEST(VntCoreError, PlainCStatusSeparatesPanic) {
  for (const Case& c : kCases) {
    EXPECT_EQ(error_c_status(c.e), c.e == VntCoreError::Panic ? 2 : 1);
  }
}

TEST(Result, HoldsValueOrError) {
  Result<int> ok = 7;
  Result<int> bad = VntCoreError::Range;
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), VntCoreError::Range);
  Result<void> v;
  EXPECT_TRUE(v.ok());
  EXPECT_EQ(Result<void>(VntCoreError::Cid).error(), VntCoreError::Cid);
}

// Reading the side a result does not hold is an engine fault, whatever the
// error type.
TEST(Result, WrongSideIsAFault) {
  enum class Kind { A, B };
  struct Err {
    // Must stay implicit: Result accepts a bare Kind only if it converts to Err.
    Err(Kind k) : kind(k) {}
    Kind kind;
  };
  // Being const, these two reach the const overload of value(), which has its own check apart from
  // get().
  const Result<int> value(4);
  const Result<int> error(VntCoreError::Range);
  EXPECT_THROW((void)value.error(), Fault);
  EXPECT_THROW((void)error.value(), Fault);
  EXPECT_THROW((void)Result<void>().error(), Fault);
  const Result<std::string, Err> kind(Kind::B);  // made from a kind of the error
  ASSERT_FALSE(kind.ok());
  EXPECT_EQ(kind.error().kind, Kind::B);
  EXPECT_THROW((void)kind.value(), Fault);
  EXPECT_EQ((Result<std::string, Err>(std::string("x")).value()), "x");
  // The void form has no constructor for kinds; Kind::A becomes an Err through Err's own
  // constructor.
  EXPECT_EQ((Result<void, Err>(Kind::A).error().kind), Kind::A);
}

}  // namespace
}  // namespace vntcore
