/*
 * Answers character properties and lower-casing from sorted tables, mostly by binary search, with
 * ASCII settled by arithmetic in the commonest queries. The tables come from unicode_tables.inc,
 * which is included inside the namespace after the types it fills.
 */
#include "unicode/unicode.hpp"

#include <algorithm>
#include <iterator>

namespace vntcore::unicode {
namespace {

// Both ends are inclusive. in_ranges relies on ranges in ascending order that do not overlap.
struct CodeRange {
  char32_t first;
  char32_t last;
};

// Code points first, first + stride, ..., last map to themselves plus delta.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::uint8_t stride;
  std::int32_t delta;
};

struct LowerSpecial {
  char32_t cp;
  std::uint8_t count;
  char32_t seq[3];
};

#include "unicode/unicode_tables.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t cp) noexcept {
  // The first range whose last code point is at or above cp.
  const CodeRange* it = std::lower_bound(std::begin(table), std::end(table), cp,
                                         [](const CodeRange& r, char32_t c) { return r.last < c; });
  // The search compared only last, so a cp in the gap before this range is ruled out here.
  return it != std::end(table) && it->first <= cp;
}

}  // namespace

UnicodeVersion unicode_version() noexcept { return {kUnicodeMajor, kUnicodeMinor, kUnicodeUpdate}; }

bool unicode_is_alphabetic(char32_t cp) noexcept {
  // Setting bit 0x20 folds capitals onto small letters, and the unsigned subtraction wraps below
  // 'a', so one comparison checks both ends: '[' gives 26 and fails.
  if (cp < 0x80) return (cp | 0x20) - U'a' < 26;
  return in_ranges(kAlphabetic, cp);
}

bool unicode_is_numeric(char32_t cp) noexcept {
  if (cp < 0x80) return cp - U'0' < 10;
  return in_ranges(kNumeric, cp);
}

bool unicode_is_white_space(char32_t cp) noexcept { return in_ranges(kWhiteSpace, cp); }

bool unicode_is_mark(char32_t cp) noexcept { return cp >= 0x300 && in_ranges(kMark, cp); }

bool unicode_is_extending_mark(char32_t cp) noexcept {
  return cp >= 0x300 && in_ranges(kExtendingMark, cp);
}

char32_t unicode_lower_simple(char32_t cp) noexcept {
  if (cp < 0x80) return cp - U'A' < 26 ? cp + 0x20 : cp;
  // The last run starting at or below cp.
  const LowerRun* it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                                        [](char32_t c, const LowerRun& r) { return c < r.first; });
  if (it == std::begin(kLowerRuns)) return cp;
  --it;
  // With stride 2, a code point at an odd distance from first belongs to no step of the run and
  // maps to itself.
  if (cp > it->last || (cp - it->first) % it->stride != 0) return cp;
  // The sum is signed because delta can be negative: U+0178 goes down by 121 to U+00FF.
  return static_cast<char32_t>(static_cast<std::int64_t>(cp) + it->delta);
}

std::size_t unicode_lower_full(char32_t cp, char32_t out[3]) noexcept {
  for (const LowerSpecial& s : kLowerSpecial) {
    if (s.cp == cp) {
      std::copy(s.seq, s.seq + s.count, out);
      return s.count;
    }
  }
  out[0] = unicode_lower_simple(cp);
  return 1;
}

}  // namespace vntcore::unicode
