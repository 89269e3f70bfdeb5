/*
 * Converts UTF-16 names to UTF-8 and accepts or refuses a name by the words in it. The filter
 * trims the name, lowers its ASCII letters, then searches the copy for two word lists. Trimming
 * peels one white-space character at a time off each end, using helpers that try to decode one,
 * two, then three bytes.
 */
#include "text.hpp"

#include <array>
#include <cstdint>

namespace vnt_ble {

namespace {

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the character of at most three bytes (every white-space character
// is below U+10000) that fills exactly `s`; U+FFFF when it is not one.
char32_t decode_short(std::string_view s) {
  // U+FFFF is not in the set is_white accepts, so a failed decode reads as non-white without a
  // separate flag.
  constexpr char32_t none = 0xFFFF;
  // char may be signed; without the cast a byte such as 0xC2 would be negative and pass the b(0) <
  // 0x80 test.
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  auto cont = [&](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
  if (s.size() == 1) return b(0) < 0x80 ? b(0) : none;
  if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && cont(1)) {
    return static_cast<char32_t>(((b(0) & 0x1F) << 6) | (b(1) & 0x3F));
  }
  if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    return static_cast<char32_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
  }
  return none;
}

// Length of the leading character when it is white space, else 0.
std::size_t white_prefix(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (is_white(decode_short(s.substr(0, n)))) return n;
  }
  return 0;
}

std::size_t white_suffix(std::string_view s) {
  // A tail that starts inside a character does not decode: for C2 A0, A0 alone gives nothing, then
  // both bytes give U+00A0.
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (is_white(decode_short(s.substr(s.size() - n)))) return n;
  }
  return 0;
}

// Entries in both lists must be lower case, since they are sought in a lowered copy.
constexpr std::array<std::string_view, 4> reject_words = {"timolink rx", "timolinkrx", "lunabulb",
                                                          "luna bulb"};
constexpr std::array<std::string_view, 16> accept_words = {
    "moonlite", "timolink", "timotwo",    "crmx",       "godox",  "luna",
    "aurora",   "stardust", "ratpac",     "cintenna",   "exalux", "litedimmer",
    "litegear", "steady",   "lumenradio", "lumen radio"};

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra ++i skips the low
      // half.
      put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put_utf8(out, 0xFFFD);
    } else {
      put_utf8(out, u);
    }
  }
  return out;
}

// The result points into the caller's bytes and must not outlive them. An all-white text ends as
// an empty view, for which both helpers return 0.
std::string_view trim_white_space(std::string_view utf8) {
  while (std::size_t n = white_prefix(utf8)) utf8.remove_prefix(n);
  while (std::size_t n = white_suffix(utf8)) utf8.remove_suffix(n);
  return utf8;
}

bool ble_name_filter(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return false;
  std::string lower(trimmed);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Rejections must run first because some contain an accept word: "timolink rx" holds "timolink",
  // "lunabulb" holds "luna".
  for (std::string_view w : reject_words) {
    if (lower.find(w) != std::string::npos) return false;
  }
  for (std::string_view w : accept_words) {
    if (lower.find(w) != std::string::npos) return true;
  }
  return false;
}

}  // namespace vnt_ble
