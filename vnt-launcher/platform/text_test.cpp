#include <gtest/gtest.h>

#include "os.hpp"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

namespace vntl {
namespace {

TEST(Utf8, InvalidSequencesBecomeOneReplacementEach) {
  // The maximal-subpart practice of the Unicode standard (chapter 3, U+FFFD substitution).
  struct Case {
    std::string in;
    std::u32string out;
  } cases[] = {
      {"a\xC3\xA9z", U"a\u00E9z"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\x80", U"\uFFFD"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong
      {"\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", U"\uFFFD"},                            // truncated
      {"\xE2\x82z", U"\uFFFDz"},
      {"\xF0\x9F\x98", U"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_decode_lossy(c.in), c.out) << c.in;
}

TEST(Utf8, ToWideNul) {
  EXPECT_EQ(to_wide_nul(""), std::u16string(1, u'\0'));
  EXPECT_EQ(to_wide_nul("\xC2\xAB \xF0\x9F\x98\x80"),
            std::u16string(u"\u00AB \xD83D\xDE00") + u'\0');
}

TEST(WindowsQuoting, ArgumentsComeBackUnchanged) {
  struct Case {
    std::u16string arg, quoted;
  } cases[] = {
      {u"plain", u"plain"},
      {u"", u"\"\""},
      {u"two words", u"\"two words\""},
      {u"C:\\Program Files\\x\\", u"\"C:\\Program Files\\x\\\\\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"a\\\\\"b", u"\"a\\\\\\\\\\\"b\""},
      {u"no\\space\\", u"no\\space\\"},
      {u"tab\there", u"\"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_arg(c.arg), c.quoted);
#if defined(_WIN32)
  // The system's own splitting gives every argument back.
  std::wstring line = L"prog.exe";
  for (const auto& c : cases) line += L" " + std::wstring(c.quoted.begin(), c.quoted.end());
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &n);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(n, static_cast<int>(std::size(cases)) + 1);
  for (int i = 1; i < n; ++i) {
    const std::u16string& want = cases[i - 1].arg;
    EXPECT_EQ(std::wstring(argv[i]), std::wstring(want.begin(), want.end()));
  }
  LocalFree(argv);
#endif
}

TEST(Environment, NamesAndTheirComparison) {
  EXPECT_EQ(env_entry_name(utf8_to_os("A=b=c")), utf8_to_os("A"));
  EXPECT_EQ(env_entry_name(utf8_to_os("=C:=C:\\")), utf8_to_os("=C:"));
  EXPECT_EQ(env_entry_name(utf8_to_os("NOVALUE")), utf8_to_os("NOVALUE"));
  EXPECT_TRUE(env_name_equal(utf8_to_os("Java_Tool_Options"), "JAVA_TOOL_OPTIONS"));
  EXPECT_FALSE(env_name_equal(utf8_to_os("JAVA_TOOL_OPTION"), "JAVA_TOOL_OPTIONS"));
}

}  // namespace
}  // namespace vntl
