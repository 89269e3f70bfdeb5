/*
 * Checks the name filter against a table of names, and trimming and UTF-16 conversion against
 * exact bytes, including cut-off sequences and unpaired surrogates.
 */
#include "text.hpp"

#include <gtest/gtest.h>

namespace vnt_ble {
namespace {

TEST(NameFilter, AcceptAndRejectWords) {
  const std::pair<const char*, bool> cases[] = {
      {"  CRMX Nova  ", true},
      {"TimoLink RX", false},
      {"timolinkrx 2", false},
      {"TimoLink TX", true},
      {"Lumen Radio box", true},
      {"LUNA BULB", false},
      {"Luna 3", true},
      {"my lunabulb", false},
      {"Steady Stage", true},
      {"Speaker", false},
      {"", false},
      {" \t ", false},
      {"\xE3\x80\x80godox\xC2\xA0", true},  // U+3000 and U+00A0 around the word
  };
  for (auto [name, accepted] : cases)
    EXPECT_EQ(ble_name_filter(name), accepted) << '"' << name << '"';
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("\xE2\x80\xA8 a b\xE2\x80\x8A\x0D"), "a b");  // U+2028 ... U+200A, CR
  // The literal is split because a hex escape takes every hex digit that follows, so "\x8Ba" would
  // be read as one escape.
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "a"),
            "\xE2\x80\x8B"
            "a");                                         // U+200B is not white space
  EXPECT_EQ(trim_white_space("\xC2\x85x\xC2"), "x\xC2");  // a cut-off sequence stays
  EXPECT_EQ(trim_white_space("\xA0x"), "\xA0x");          // a lone continuation byte is not U+00A0
}

TEST(Text, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  EXPECT_EQ(utf16_to_utf8(u"Aé€"), "A\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(utf16_to_utf8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  // A low half with nothing before it and a high half at the end of the text are each replaced.
  EXPECT_EQ(utf16_to_utf8(std::u16string{0xDE00, u'x', 0xD83D}), "\xEF\xBF\xBDx\xEF\xBF\xBD");
  // The first high half is replaced alone; the second must still pair with the low half after it.
  EXPECT_EQ(utf16_to_utf8(std::u16string{0xD83D, 0xD83D, 0xDE00}), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace vnt_ble
