// The canonical key order: keys become collation tokens, compared in four
// levels (primary weights and token count, accents, case, code points).
#include <algorithm>
#include <array>
#include <cstring>

#include "json/json.hpp"
#include "json/json_internal.hpp"
#include "unicode/unicode.hpp"

namespace vntcore::json {
namespace {

constexpr std::uint32_t kDollarWeight = 0x10020;  // '$', and the base of currency signs
constexpr std::uint32_t kSymbolBase = 32;         // other characters weigh code point + 32

// Weights of the printable ASCII characters that are neither letters, digits
// nor '$'; indexed by byte, 0xFF for the others.
constexpr std::array<std::uint8_t, 128> kAsciiSymbol = [] {
  std::array<std::uint8_t, 128> t{};
  for (auto& x : t) x = 0xFF;
  const char order[] = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~";
  for (std::uint8_t i = 0; order[i] != 0; ++i) t[static_cast<unsigned char>(order[i])] = i;
  return t;
}();
static_assert(kAsciiSymbol['~'] == 31 && kAsciiSymbol['\\'] == 20 && kAsciiSymbol[' '] == 0);

// Keys made only of a-z, '_' and space compare in their byte order: each byte
// is one token, the two symbols weigh 1 and 0 and rank before the letters,
// the letters rank alphabetically, and a key that runs out first is less.
// Such keys (most keys of real documents) are compared without tokens.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = true;
  t['_'] = true;
  t[' '] = true;
  return t;
}();

bool plain_key(std::string_view key) noexcept {
  for (const char c : key)
    if (!kPlainByte[static_cast<unsigned char>(c)]) return false;
  return true;
}

// A Latin letter of U+00C0..U+017F: its base letter ('a'..'z', 0 when the
// character is not a plain accented letter), accent and case.
struct LatinEntry {
  char base = 0;
  std::uint8_t accent = 0;
  std::uint8_t letter_case = 0;
};
struct LatinRow {
  char32_t cp;
  char base;
  std::uint8_t accent;
};

// Latin-1 capitals; the small letter at code point + 0x20 takes the same row.
constexpr LatinRow kLatin1Rows[] = {
    {0xC0, 'a', 2},  {0xC1, 'a', 1},  {0xC2, 'a', 4},  {0xC3, 'a', 9}, {0xC4, 'a', 7},
    {0xC5, 'a', 6},  {0xC7, 'c', 11}, {0xC8, 'e', 2},  {0xC9, 'e', 1}, {0xCA, 'e', 4},
    {0xCB, 'e', 7},  {0xCC, 'i', 2},  {0xCD, 'i', 1},  {0xCE, 'i', 4}, {0xCF, 'i', 7},
    {0xD0, 'd', 15}, {0xD1, 'n', 9},  {0xD2, 'o', 2},  {0xD3, 'o', 1}, {0xD4, 'o', 4},
    {0xD5, 'o', 9},  {0xD6, 'o', 7},  {0xD8, 'o', 14}, {0xD9, 'u', 2}, {0xDA, 'u', 1},
    {0xDB, 'u', 4},  {0xDC, 'u', 7},  {0xDD, 'y', 1},
};

// Latin Extended-A capitals; the small letter right after each takes the same row.
constexpr LatinRow kExtendedARows[] = {
    {0x100, 'a', 13}, {0x102, 'a', 3},  {0x104, 'a', 12}, {0x106, 'c', 1},  {0x108, 'c', 4},
    {0x10A, 'c', 10}, {0x10C, 'c', 5},  {0x10E, 'd', 5},  {0x110, 'd', 14}, {0x112, 'e', 13},
    {0x114, 'e', 3},  {0x116, 'e', 10}, {0x118, 'e', 12}, {0x11A, 'e', 5},  {0x11C, 'g', 4},
    {0x11E, 'g', 3},  {0x120, 'g', 10}, {0x122, 'g', 11}, {0x124, 'h', 4},  {0x126, 'h', 14},
    {0x128, 'i', 9},  {0x12A, 'i', 13}, {0x12C, 'i', 3},  {0x12E, 'i', 12}, {0x134, 'j', 4},
    {0x136, 'k', 11}, {0x139, 'l', 1},  {0x13B, 'l', 11}, {0x13D, 'l', 5},  {0x13F, 'l', 10},
    {0x141, 'l', 14}, {0x143, 'n', 1},  {0x145, 'n', 11}, {0x147, 'n', 5},  {0x14C, 'o', 13},
    {0x14E, 'o', 3},  {0x150, 'o', 8},  {0x154, 'r', 1},  {0x156, 'r', 11}, {0x158, 'r', 5},
    {0x15A, 's', 1},  {0x15C, 's', 4},  {0x15E, 's', 11}, {0x160, 's', 5},  {0x162, 't', 11},
    {0x164, 't', 5},  {0x166, 't', 14}, {0x168, 'u', 9},  {0x16A, 'u', 13}, {0x16C, 'u', 3},
    {0x16E, 'u', 6},  {0x170, 'u', 8},  {0x172, 'u', 12}, {0x174, 'w', 4},  {0x179, 'z', 1},
    {0x17B, 'z', 10},
};

constexpr char32_t kLatinFirst = 0xC0;
constexpr char32_t kLatinLast = 0x17F;

constexpr std::array<LatinEntry, kLatinLast - kLatinFirst + 1> kLatin = [] {
  std::array<LatinEntry, kLatinLast - kLatinFirst + 1> t{};
  for (const LatinRow& r : kLatin1Rows) {
    t[r.cp - kLatinFirst] = LatinEntry{r.base, r.accent, 2};
    t[r.cp + 0x20 - kLatinFirst] = LatinEntry{r.base, r.accent, 0};
  }
  for (const LatinRow& r : kExtendedARows) {
    t[r.cp - kLatinFirst] = LatinEntry{r.base, r.accent, 2};
    t[r.cp + 1 - kLatinFirst] = LatinEntry{r.base, r.accent, 0};
  }
  return t;
}();

// The accent code a combining mark U+0300..U+036F gives a preceding letter.
constexpr std::uint8_t mark_accent(char32_t cp) noexcept {
  switch (cp) {
    case 0x301: return 1;   // acute
    case 0x300: return 2;   // grave
    case 0x306: return 3;   // breve
    case 0x302: return 4;   // circumflex
    case 0x30C: return 5;   // caron
    case 0x30A: return 6;   // ring
    case 0x308: return 7;   // diaeresis
    case 0x30B: return 8;   // double acute
    case 0x303: return 9;   // tilde
    case 0x307: return 10;  // dot above
    case 0x327: return 11;  // cedilla
    case 0x328: return 12;  // ogonek
    case 0x304: return 13;  // macron
    default: return 20;
  }
}

constexpr std::uint8_t kLigatureAccent = 16;

JsonKeyToken latin(char base, std::uint8_t accent, std::uint8_t letter_case) noexcept {
  JsonKeyToken t;
  t.kind = JsonKeyTokenKind::LatinLetter;
  t.primary = static_cast<std::uint16_t>(2 * (base - 'a'));
  t.accent = accent;
  t.letter_case = letter_case;
  return t;
}

JsonKeyToken latin_primary(std::uint16_t primary, std::uint8_t letter_case) noexcept {
  JsonKeyToken t;
  t.kind = JsonKeyTokenKind::LatinLetter;
  t.primary = primary;
  t.letter_case = letter_case;
  return t;
}

JsonKeyToken symbol(std::uint32_t weight) noexcept {
  JsonKeyToken t;
  t.kind = JsonKeyTokenKind::Symbol;
  t.weight = weight;
  return t;
}

// A token list with room for short keys inside, spilling to the heap for
// long ones.
class TokenBuf {
 public:
  void push_back(const JsonKeyToken& t) {
    if (size_ < kInline) {
      inline_[size_++] = t;
      return;
    }
    if (size_ == kInline) heap_.assign(inline_.begin(), inline_.end());
    heap_.push_back(t);
    ++size_;
  }
  std::size_t size() const noexcept { return size_; }
  JsonKeyToken& back() noexcept { return size_ <= kInline ? inline_[size_ - 1] : heap_.back(); }
  std::span<const JsonKeyToken> view() const noexcept {
    return size_ <= kInline ? std::span<const JsonKeyToken>(inline_.data(), size_)
                            : std::span<const JsonKeyToken>(heap_.data(), heap_.size());
  }

 private:
  static constexpr std::size_t kInline = 24;
  std::array<JsonKeyToken, kInline> inline_;
  std::vector<JsonKeyToken> heap_;
  std::size_t size_ = 0;
};

template <class Out>
void tokenize(std::string_view key, Out& out) {
  const std::size_t n = key.size();
  const std::size_t first_token = out.size();  // out may already hold other keys' tokens
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      if (c >= '0' && c <= '9') {
        std::size_t j = i + 1;
        while (j < n && key[j] >= '0' && key[j] <= '9') ++j;
        JsonKeyToken t;
        t.kind = JsonKeyTokenKind::DigitRun;
        t.digits = key.substr(i, j - i);
        out.push_back(t);
        i = j;
        continue;
      }
      const unsigned char lower = c | 0x20;
      if (lower >= 'a' && lower <= 'z') {
        out.push_back(latin(static_cast<char>(lower), 0, c == lower ? 0 : 2));
      } else if (c == '$') {
        out.push_back(symbol(kDollarWeight));
      } else if (kAsciiSymbol[c] != 0xFF) {
        out.push_back(symbol(kAsciiSymbol[c]));
      }
      // Control bytes give no token.
      ++i;
      continue;
    }

    const detail::Decoded d = detail::utf8_decode(key, i);
    i += d.len;
    const char32_t cp = d.cp;
    if (cp >= detail::kInvalidByte) {
      // A byte that is not UTF-8 counts as a replacement character.
      out.push_back(symbol(0xFFFD + kSymbolBase));
      continue;
    }
    if (cp >= 0x300 && cp <= 0x36F) {
      if (out.size() > first_token) {
        JsonKeyToken& last = out.back();
        if (last.kind == JsonKeyTokenKind::LatinLetter && last.accent == 0)
          last.accent = mark_accent(cp);
      }
      continue;
    }
    switch (cp) {
      case 0xC6:  // Æ
      case 0xE6:  // æ
        out.push_back(latin('a', kLigatureAccent, cp == 0xC6 ? 2 : 0));
        out.push_back(latin('e', kLigatureAccent, cp == 0xC6 ? 2 : 0));
        continue;
      case 0xDF:  // ß
        out.push_back(latin('s', kLigatureAccent, 0));
        out.push_back(latin('s', kLigatureAccent, 0));
        continue;
      case 0x152:  // Œ
      case 0x153:  // œ
        out.push_back(latin('o', kLigatureAccent, cp == 0x152 ? 2 : 0));
        out.push_back(latin('e', kLigatureAccent, cp == 0x152 ? 2 : 0));
        continue;
      case 0x132:  // Ĳ
      case 0x133:  // ĳ
        out.push_back(latin('i', kLigatureAccent, cp == 0x132 ? 2 : 0));
        out.push_back(latin('j', kLigatureAccent, cp == 0x132 ? 2 : 0));
        continue;
      case 0xFB01:  // ﬁ
        out.push_back(latin('f', kLigatureAccent, 0));
        out.push_back(latin('i', kLigatureAccent, 0));
        continue;
      case 0xFB02:  // ﬂ
        out.push_back(latin('f', kLigatureAccent, 0));
        out.push_back(latin('l', kLigatureAccent, 0));
        continue;
      case 0x178:  // Ÿ
      case 0xFF:   // ÿ
        out.push_back(latin('y', 7, cp == 0x178 ? 2 : 0));
        continue;
      case 0x176:  // Ŷ
      case 0x177:  // ŷ
        out.push_back(latin('y', 4, cp == 0x176 ? 2 : 0));
        continue;
      case 0x17D:  // Ž
      case 0x17E:  // ž
        out.push_back(latin('z', 5, cp == 0x17D ? 2 : 0));
        continue;
      case 0x130:  // İ
        out.push_back(latin('i', 10, 2));
        continue;
      case 0xDE:  // Þ
      case 0xFE:  // þ
        out.push_back(latin_primary(51, cp == 0xDE ? 2 : 0));
        continue;
      case 0x131:  // ı
        out.push_back(latin_primary(17, 0));
        continue;
      default: break;
    }
    if (cp >= kLatinFirst && cp <= kLatinLast) {
      const LatinEntry& e = kLatin[cp - kLatinFirst];
      if (e.base != 0) {
        out.push_back(latin(e.base, e.accent, e.letter_case));
        continue;
      }
    }
    if (unicode::unicode_is_alphabetic(cp) || unicode::unicode_is_numeric(cp)) {
      const char32_t lower = unicode::unicode_lower_simple(cp);
      JsonKeyToken t;
      t.kind = JsonKeyTokenKind::OtherAlphanumeric;
      t.weight = lower;
      t.changed = lower != cp ? 1 : 0;
      out.push_back(t);
      continue;
    }
    const bool currency = (cp >= 0xA2 && cp <= 0xA5) || (cp >= 0x20A0 && cp <= 0x20CF);
    out.push_back(symbol(cp + (currency ? kDollarWeight : kSymbolBase)));
  }
}

std::strong_ordering digits_value_cmp(std::string_view a, std::string_view b) noexcept {
  const std::size_t za = std::min(a.find_first_not_of('0'), a.size());
  const std::size_t zb = std::min(b.find_first_not_of('0'), b.size());
  a.remove_prefix(za);
  b.remove_prefix(zb);
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::strong_ordering primary_cmp(const JsonKeyToken& x, const JsonKeyToken& y) noexcept {
  if (x.kind != y.kind) return x.kind <=> y.kind;
  switch (x.kind) {
    case JsonKeyTokenKind::Symbol:
    case JsonKeyTokenKind::OtherAlphanumeric: return x.weight <=> y.weight;
    case JsonKeyTokenKind::LatinLetter: return x.primary <=> y.primary;
    case JsonKeyTokenKind::DigitRun: return digits_value_cmp(x.digits, y.digits);
  }
  return std::strong_ordering::equal;
}

}  // namespace

std::vector<JsonKeyToken> json_key_tokens(std::string_view key) {
  std::vector<JsonKeyToken> out;
  out.reserve(key.size());
  tokenize(key, out);
  return out;
}

std::strong_ordering string_codepoint_cmp(std::string_view a, std::string_view b) noexcept {
  // UTF-8 keeps code point order in byte order.
  const std::size_t n = std::min(a.size(), b.size());
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.size() <=> b.size();
}

std::strong_ordering json_key_tokens_cmp(std::span<const JsonKeyToken> ta,
                                         std::span<const JsonKeyToken> tb, std::string_view a,
                                         std::string_view b) {
  const std::size_t n = std::min(ta.size(), tb.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::strong_ordering c = primary_cmp(ta[i], tb[i]);
    if (c != 0) return c;
  }
  if (ta.size() != tb.size()) return ta.size() <=> tb.size();
  // From here every position holds tokens of the same kind.
  for (std::size_t i = 0; i < n; ++i) {
    if (ta[i].kind == JsonKeyTokenKind::LatinLetter && ta[i].accent != tb[i].accent)
      return ta[i].accent <=> tb[i].accent;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const JsonKeyToken& x = ta[i];
    const JsonKeyToken& y = tb[i];
    switch (x.kind) {
      case JsonKeyTokenKind::LatinLetter:
        if (x.letter_case != y.letter_case) return x.letter_case <=> y.letter_case;
        break;
      case JsonKeyTokenKind::OtherAlphanumeric:
        if (x.changed != y.changed) return x.changed <=> y.changed;
        break;
      case JsonKeyTokenKind::DigitRun:
        if (x.digits.size() != y.digits.size()) return x.digits.size() <=> y.digits.size();
        break;
      case JsonKeyTokenKind::Symbol: break;
    }
  }
  return string_codepoint_cmp(a, b);
}

std::strong_ordering json_key_cmp(std::string_view a, std::string_view b) {
  if (a == b) return std::strong_ordering::equal;
  if (plain_key(a) && plain_key(b)) return string_codepoint_cmp(a, b);
  TokenBuf ta, tb;
  tokenize(a, ta);
  tokenize(b, tb);
  return json_key_tokens_cmp(ta.view(), tb.view(), a, b);
}

namespace {

// Stable insertion sort of a[0, n) by less.
template <class T, class Less>
void insertion_sort(T* a, std::size_t n, Less less) {
  for (std::size_t i = 1; i < n; ++i) {
    T x = a[i];
    std::size_t j = i;
    while (j > 0 && less(x, a[j - 1])) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = x;
  }
}

// What a key's bytes allow: every key is one of these, and an object's keys
// take the fastest way all of them allow.
enum class KeyClass { Plain, Ascii, Other };

// The first sixteen bytes of a key as a big-endian number, zero-padded, and
// its class. For plain keys (no zero byte) the number's order is the keys'
// byte order up to ties.
JsonU128 byte_prefix(std::string_view key, KeyClass& cls) noexcept {
  JsonU128 v = 0;
  bool plain = true;
  unsigned high = 0;
  const std::size_t n = key.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    plain &= kPlainByte[c];
    high |= c;
    if (i < 16) v |= static_cast<JsonU128>(c) << (120 - 8 * i);
  }
  cls = plain ? KeyClass::Plain : high < 0x80 ? KeyClass::Ascii : KeyClass::Other;
  return v;
}

// Bits written most significant first into 128, cut off when full.
class BitString {
 public:
  // False once full.
  bool put(unsigned bits, int n) noexcept {
    if (n <= left_) {
      left_ -= n;
      value_ |= static_cast<JsonU128>(bits) << left_;
      return true;
    }
    value_ |= static_cast<JsonU128>(bits >> (n - left_));
    left_ = 0;
    return false;
  }
  JsonU128 value() const noexcept { return value_; }

 private:
  JsonU128 value_ = 0;
  int left_ = 128;
};

// For a key of ASCII bytes: its primary token weights as a bit string, cut
// to 128 bits. Each token is a code of its kind (Symbol 01, DigitRun 10,
// LatinLetter 11) and its weight, codes keep the weight order and none is a
// prefix of another, and the end of the key is 00, below every code; so the
// numbers of two keys are in their canonical order or equal, and equal ones
// are compared in full.
JsonU128 ascii_primary(std::string_view key) noexcept {
  BitString b;
  const std::size_t n = key.size();
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c >= '0' && c <= '9') {
      std::size_t j = i;
      while (j < n && key[j] == '0') ++j;  // leading zeros do not weigh
      const std::size_t first = j;
      while (j < n && key[j] >= '0' && key[j] <= '9') ++j;
      // A run weighs its significant digit count, then its digits; from 31
      // digits on the count alone is kept and the rest is left to the full
      // comparison.
      const std::size_t count = j - first;
      if (!b.put(0b10, 2)) break;
      if (count >= 31) {
        b.put(31, 5);
        break;
      }
      if (!b.put(static_cast<unsigned>(count), 5)) break;
      bool room = true;
      for (std::size_t k = first; k < j && room; ++k)
        room = b.put(static_cast<unsigned>(key[k] - '0'), 4);
      if (!room) break;
      i = j;
      continue;
    }
    const unsigned lower = c | 0x20u;
    bool room = true;
    if (lower >= 'a' && lower <= 'z')
      room = b.put((0b11u << 5) | (lower - 'a'), 7);
    else if (c == '$')
      room = b.put((0b01u << 6) | 32u, 8);  // above every other ASCII symbol
    else if (kAsciiSymbol[c] != 0xFF)
      room = b.put((0b01u << 6) | kAsciiSymbol[c], 8);
    // Control bytes give no token.
    if (!room) break;
    ++i;
  }
  return b.value();
}

// Objects up to this many members have their order remembered.
constexpr std::size_t kCachedMembers = 256;

void sort_members(const JsonObject& members, const JsonMember** out,
                  detail::CanonicalScratch& scratch);

}  // namespace

void detail::canonical_order_append(const JsonObject& members,
                                    std::vector<const JsonMember*>& order,
                                    CanonicalScratch& scratch) {
  const std::size_t n = members.size();
  const std::size_t first = order.size();
  for (const auto& m : members) order.push_back(&m);
  if (n < 2) return;
  const JsonMember** const out = order.data() + first;
  if (n == 2) {
    if (json_key_cmp(out[1]->key, out[0]->key) < 0) std::swap(out[0], out[1]);
    return;
  }

  // The members are read first with no branch on their contents, so that
  // the reads of a large object overlap rather than wait in turn.
  std::vector<detail::PlainKey>& keyed = scratch.plain;
  keyed.resize(n);
  for (std::size_t i = 0; i < n; ++i) __builtin_prefetch(&members[i]);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& m = members[i];
    keyed[i].member = &m;
    keyed[i].key = m.key;
    // The members' children are the next to be written: ask for them now.
    const char* child = nullptr;
    std::size_t bytes = 0;
    if (const auto* a = m.value.if_array(); a != nullptr && !a->empty()) {
      child = reinterpret_cast<const char*>(&(*a)[0]);
      bytes = a->size() * sizeof((*a)[0]);
    } else if (const auto* o = m.value.if_object(); o != nullptr && !o->empty()) {
      child = reinterpret_cast<const char*>(&(*o)[0]);
      bytes = o->size() * sizeof((*o)[0]);
    }
    if (n <= 64)  // a large object's would be gone before use
      for (std::size_t k = 0; k < bytes && k < 1024; k += 64) __builtin_prefetch(child + k);
  }

  // An object with the same keys in the same order as one written before
  // takes its order.
  detail::CachedOrder* slot = nullptr;
  if (n <= kCachedMembers) {
    const std::string_view k0 = keyed[0].key;
    const std::size_t h = n * 31 + k0.size() * 7 +
                          (k0.empty() ? 0 : static_cast<unsigned char>(k0[0])) +
                          keyed[n - 1].key.size() * 3;
    if (scratch.cache.empty()) scratch.cache.resize(detail::kCanonicalCacheSlots);
    slot = &scratch.cache[h % detail::kCanonicalCacheSlots];
    if (slot->keys.size() == n) {
      std::size_t i = 0;
      while (i < n && slot->keys[i] == keyed[i].key) ++i;
      if (i == n) {
        const JsonMember* const base = &members[0];
        for (std::size_t j = 0; j < n; ++j) out[j] = base + slot->order[j];
        return;
      }
    }
  }
  sort_members(members, out, scratch);
  if (slot != nullptr) {
    slot->keys.resize(n);
    slot->order.resize(n);
    const JsonMember* const base = &members[0];
    for (std::size_t j = 0; j < n; ++j) {
      slot->keys[j] = members[j].key;
      slot->order[j] = static_cast<std::uint32_t>(out[j] - base);
    }
  }
}

namespace {

// Puts out[0, n) (the members of members, from keyed) in canonical order.
void sort_members(const JsonObject& members, const JsonMember** out,
                  detail::CanonicalScratch& scratch) {
  const std::size_t n = members.size();
  std::vector<detail::PlainKey>& keyed = scratch.plain;
  KeyClass all = KeyClass::Plain;
  for (detail::PlainKey& k : keyed) {
    KeyClass cls;
    k.prefix = byte_prefix(k.key, cls);
    all = std::max(all, cls);
  }
  if (all != KeyClass::Other) {
    // Plain keys sort in byte order (see kPlainByte), other ASCII keys on
    // their primary weights; either number decides unless equal, and equal
    // numbers are decided by the keys themselves, equal keys keeping their
    // order.
    if (all == KeyClass::Ascii)
      for (detail::PlainKey& k : keyed) k.prefix = ascii_primary(k.key);
    const bool plain = all == KeyClass::Plain;
    const auto less = [plain](const detail::PlainKey& x, const detail::PlainKey& y) {
      if (x.prefix != y.prefix) return x.prefix < y.prefix;
      const std::strong_ordering c =
          plain ? string_codepoint_cmp(x.key, y.key) : json_key_cmp(x.key, y.key);
      if (c != 0) return c < 0;
      return std::less<const JsonMember*>()(x.member, y.member);
    };
    if (n <= 20)
      insertion_sort(keyed.data(), n, less);
    else if (!std::is_sorted(keyed.begin(), keyed.end(), less))  // often written in order
      std::sort(keyed.begin(), keyed.end(), less);
    for (std::size_t i = 0; i < n; ++i) out[i] = keyed[i].member;
    return;
  }

  // Every key tokenised once, into one shared list.
  std::vector<JsonKeyToken>& tokens = scratch.tokens;
  std::vector<std::size_t>& starts = scratch.starts;
  tokens.clear();
  starts.assign(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    starts[i] = tokens.size();
    tokenize(members[i].key, tokens);
  }
  starts[n] = tokens.size();
  const JsonMember* const base = members.data();
  const auto less = [&](const JsonMember* x, const JsonMember* y) {
    if (x->key == y->key) return false;
    const std::size_t ix = static_cast<std::size_t>(x - base);
    const std::size_t iy = static_cast<std::size_t>(y - base);
    const std::span<const JsonKeyToken> all_tokens(tokens);
    return json_key_tokens_cmp(all_tokens.subspan(starts[ix], starts[ix + 1] - starts[ix]),
                               all_tokens.subspan(starts[iy], starts[iy + 1] - starts[iy]), x->key,
                               y->key) < 0;
  };
  if (n <= 20)
    insertion_sort(out, n, less);
  else
    std::stable_sort(out, out + n, less);
}

}  // namespace

std::vector<const JsonMember*> json_object_canonical_order(const JsonObject& members) {
  std::vector<const JsonMember*> order;
  order.reserve(members.size());
  detail::CanonicalScratch scratch;
  detail::canonical_order_append(members, order, scratch);
  return order;
}

}  // namespace vntcore::json
