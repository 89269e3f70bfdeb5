// Portable text helpers of the operating-system layer: UTF-8/UTF-16
// conversions, lower-casing, environment names and Windows argument quoting.
#include "os.hpp"

#include <algorithm>

namespace vntl {
namespace {

struct LowerEntry {
  char32_t cp;
  char32_t first;
  char32_t second;
};
#include "lower_table.inc"

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

template <class Char>
std::string utf16_to_utf8(std::basic_string_view<Char> s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto u = static_cast<char32_t>(static_cast<std::uint16_t>(s[i]));
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size()) {
      const auto v = static_cast<char32_t>(static_cast<std::uint16_t>(s[i + 1]));
      if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  return out;
}

}  // namespace

std::u32string utf8_decode_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  while (i < n) {
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
      out += static_cast<char32_t>(b0);
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3, cp = b0 & 0x0Fu;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, cp = b0 & 0x07u;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // Maximal subpart: consume the valid prefix, then one replacement.
    std::size_t k = 1;
    for (; k < len; ++k) {
      if (i + k >= n) break;
      const std::uint8_t b = byte(i + k);
      const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (b < l || b > h) break;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    if (k == len) {
      out += cp;
    } else {
      out += kReplacement;
    }
    i += k;
  }
  return out;
}

std::string utf8_encode(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps)
    append_utf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? kReplacement : cp);
  return out;
}

std::u16string to_wide_nul(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size() + 1);
  for (char32_t cp : utf8_decode_lossy(utf8)) {
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  out += u'\0';
  return out;
}

std::string os_to_utf8(const OsString& s) {
  if constexpr (sizeof(OsChar) == 2) {
    return utf16_to_utf8(std::basic_string_view<OsChar>(s));
  } else {
    return utf8_encode(
        utf8_decode_lossy(std::string_view(reinterpret_cast<const char*>(s.data()), s.size())));
  }
}

std::string path_to_utf8(const Path& p) { return os_to_utf8(p.native()); }

OsString utf8_to_os(std::string_view s) {
  if constexpr (sizeof(OsChar) == 2) {
    std::u16string w = to_wide_nul(s);
    w.pop_back();
    return OsString(w.begin(), w.end());
  } else {
    return OsString(s.begin(), s.end());
  }
}

std::string unicode_lower(std::string_view utf8) {
  std::u32string in = utf8_decode_lossy(utf8), out;
  out.reserve(in.size());
  for (char32_t cp : in) {
    const auto* end = std::end(kLowerTable);
    const auto* it = std::lower_bound(std::begin(kLowerTable), end, cp,
                                      [](const LowerEntry& e, char32_t c) { return e.cp < c; });
    if (it != end && it->cp == cp) {
      out += it->first;
      if (it->second != 0) out += it->second;
    } else {
      out += cp;
    }
  }
  return utf8_encode(out);
}

OsString env_entry_name(const OsString& entry) {
  const auto eq = entry.find(OsChar('='), entry.empty() ? 0 : 1);
  return eq == OsString::npos ? entry : entry.substr(0, eq);
}

std::u16string quote_windows_arg(std::u16string_view arg) {
  const bool needs = arg.empty() || arg.find_first_of(u" \t\n\v\"") != std::u16string_view::npos;
  if (!needs) return std::u16string(arg);
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');  // escape the run and the quote
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, u'\\');  // before the closing quote
  out += u'"';
  return out;
}

}  // namespace vntl
