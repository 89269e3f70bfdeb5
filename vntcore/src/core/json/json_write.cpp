// The compact writer. It walks the tree with an explicit stack (no recursion)
// and appends to the caller's buffer.
#include <array>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "json/json.hpp"
#include "json/json_internal.hpp"
#include "parallel/shared_cache.hpp"

namespace vntcore::json {
namespace {

// Appending to the two buffer types the writer serves.
inline void append(std::string& out, const char* p, std::size_t n) { out.append(p, n); }
inline void append(std::vector<std::uint8_t>& out, const char* p, std::size_t n) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// Room for one number's text.
constexpr std::size_t kNumberRoom = 48;

// Writes straight to the caller's buffer (one string literal).
template <class Buf>
class DirectSink {
 public:
  explicit DirectSink(Buf& out) : out_(out) {}
  void put(char c) { append(out_, &c, 1); }
  void put(const char* p, std::size_t n) { append(out_, p, n); }
  char* room() { return tmp_; }
  void commit(const char* end) { append(out_, tmp_, static_cast<std::size_t>(end - tmp_)); }
  void flush() {}

 private:
  Buf& out_;
  char tmp_[kNumberRoom];
};

// Gathers the many small pieces of a tree's text in a chunk that goes to the
// caller's buffer in one append when full and at the end.
template <class Buf>
class ChunkSink {
 public:
  explicit ChunkSink(Buf& out) : out_(out), chunk_(new char[kSize]) {}
  void put(char c) {
    if (pos_ == kSize) flush();
    chunk_[pos_++] = c;
  }
  void put(const char* p, std::size_t n) {
    if (n > kSize - pos_) {
      flush();
      if (n >= kSize) {
        append(out_, p, n);
        return;
      }
    }
    std::memcpy(chunk_.get() + pos_, p, n);
    pos_ += n;
  }
  // At least kNumberRoom writable bytes; commit tells where the text ends.
  char* room() {
    if (kSize - pos_ < kNumberRoom) flush();
    return chunk_.get() + pos_;
  }
  void commit(const char* end) { pos_ = static_cast<std::size_t>(end - chunk_.get()); }
  void flush() {
    // The buffer doubles its capacity when full (not its size, as insert
    // would): fewer and rounder steps for the allocator.
    if (out_.capacity() - out_.size() < pos_)
      out_.reserve(std::max(out_.size() + pos_, 2 * out_.capacity()));
    if (pos_ != 0) append(out_, chunk_.get(), pos_);
    pos_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 32768;
  Buf& out_;
  std::unique_ptr<char[]> chunk_;
  std::size_t pos_ = 0;
};

// The escape of each byte 00-7F: 0 none, 'u' as \u00xx, else the letter after '\'.
constexpr auto kEscape = [] {
  std::array<char, 128> t{};
  for (std::size_t c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  return t;
}();

inline bool needs_escape(unsigned char c) noexcept { return c < 0x80 && kEscape[c] != 0; }

// The first byte in [p, end) that needs an escape, or end.
inline const unsigned char* find_escape(const unsigned char* p, const unsigned char* end) noexcept {
#if VNT_JSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, slash),
                                  _mm_cmpeq_epi8(_mm_max_epu8(v, control_max), control_max)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  // Eight bytes at a time: a byte needs an escape when below 0x20 or equal to
  // '"', '\\' or '/' (bytes from 0x80 never do).
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const auto zero_in = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    const std::uint64_t hit = (((w - kOnes * 0x20) & ~w) | zero_in(w ^ (kOnes * '"')) |
                               zero_in(w ^ (kOnes * '\\')) | zero_in(w ^ (kOnes * '/'))) &
                              kHigh;
    if (hit != 0) break;  // the byte loop below finds which
    p += 8;
  }
  while (p < end && !needs_escape(*p)) ++p;
  return p;
}

template <class Sink>
void write_string(Sink& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  out.put('"');
  for (;;) {
    const unsigned char* q = find_escape(p, end);
    if (q != p) out.put(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
    if (q == end) break;
    const char e = kEscape[*q];
    if (e == 'u') {
      const char u[6] = {'\\', 'u', '0', '0', kHex[*q >> 4], kHex[*q & 15]};
      out.put(u, 6);
    } else {
      const char s[2] = {'\\', e};
      out.put(s, 2);
    }
    p = q + 1;
  }
  out.put('"');
}

// ---------------------------------------------------------------------------
// Doubles to 17 significant digits, as %.17g. The digits come from the exact
// 192-bit product of the double's significand and a 128-bit power of ten;
// where that product cannot decide the rounding (an exact tie of an inexact
// power, or a value too close to a rounding boundary for the power's
// truncation error) the standard library's correctly rounded conversion
// decides instead. Both give the same text.

struct Pow10 {
  std::uint64_t high;
  std::uint64_t low;
  std::int32_t q;
  bool exact;
};

#include "json/json_pow10.inc"

constexpr std::uint64_t kTen16 = 10000000000000000ull;
constexpr std::uint64_t kTen17 = 100000000000000000ull;

bool decide_rounding(std::uint64_t z2, std::uint64_t z1, std::uint64_t z0, int below, bool exact,
                     std::uint64_t d, bool& up) noexcept;

// |x| (finite, non-zero) rounded to 17 significant digits, ties to even:
// digits d with 10^16 <= d < 10^17 and exponent e, |x| ~ d * 10^(e - 16).
// False when the product leaves the rounding undecided.
bool round_to_17_digits(double x, std::uint64_t& digits, int& exponent) noexcept {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  int e;
  if (biased == 0) {
    e = -1074;
  } else {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  const int lead = std::countl_zero(m);
  m <<= lead;
  e -= lead;                           // |x| = m * 2^e with 2^63 <= m < 2^64
  int x10 = ((e + 63) * 78913) >> 18;  // floor(log10(2^(e + 63))): the exponent, or one below it
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int k = 16 - x10;
    if (k < kPow10Min || k > kPow10Max) return false;
    const Pow10& p = kPow10[k - kPow10Min];
    // Z = m * (high * 2^64 + low) in three 64-bit limbs; |x| * 10^k = Z * 2^-shift.
    const JsonU128 lo = static_cast<JsonU128>(m) * p.low;
    const JsonU128 hi = static_cast<JsonU128>(m) * p.high;
    const std::uint64_t z0 = static_cast<std::uint64_t>(lo);
    const JsonU128 mid = (lo >> 64) + static_cast<std::uint64_t>(hi);
    const std::uint64_t z1 = static_cast<std::uint64_t>(mid);
    const std::uint64_t z2 =
        static_cast<std::uint64_t>(hi >> 64) + static_cast<std::uint64_t>(mid >> 64);
    const int shift = -(e + p.q);
    if (shift <= 128 || shift >= 190) return false;
    const int below = shift - 128;  // bits of z2 under the integer part
    std::uint64_t d = z2 >> below;
    if (d >= kTen17) {
      ++x10;
      continue;
    }
    if (d < kTen16) return false;
    // Most often the fraction's bits within z2 alone decide: clearly below a
    // half (even with the power's error added), or clearly above it and below
    // the next integer. Computed without branches: up or down is as good as
    // random.
    const std::uint64_t mask = (std::uint64_t{1} << below) - 1;
    const std::uint64_t frac = z2 & mask;
    const std::uint64_t half_bit = std::uint64_t{1} << (below - 1);
    const bool down = frac + 1 < half_bit;
    bool up = (frac > half_bit) & (frac < mask);
    if (!(down | up) && !decide_rounding(z2, z1, z0, below, p.exact, d, up)) return false;
    d += up ? 1 : 0;
    if (d == kTen17) {
      d = kTen16;
      ++x10;
    }
    digits = d;
    exponent = x10;
    return true;
  }
  return false;
}

// The rounding of d (the integer part of Z = z2:z1:z0 shifted right by
// below + 128) from its whole fraction; false when the power's truncation
// error leaves it undecided.
bool decide_rounding(std::uint64_t z2, std::uint64_t z1, std::uint64_t z0, int below, bool exact,
                     std::uint64_t d, bool& up) noexcept {
  // The fraction, less its lowest limb: t, with half at 2^(below + 63).
  const JsonU128 t = (static_cast<JsonU128>(z2 & ((std::uint64_t{1} << below) - 1)) << 64) | z1;
  const JsonU128 half = static_cast<JsonU128>(1) << (below + 63);
  const JsonU128 whole = static_cast<JsonU128>(1) << (below + 64);
  if (exact) {
    up = t > half || (t == half && (z0 != 0 || (d & 1) != 0));
    return true;
  }
  // The true product lies in [Z, Z + 2^64): its fraction in [t, t + 2) units.
  if (t + 2 <= half) {
    up = false;
    return true;
  }
  if ((t > half || (t == half && z0 != 0)) && t + 2 <= whole) {
    up = true;
    return true;
  }
  return false;
}

// The eight decimal digits of v < 10^8 as values 0-9, one per byte, the
// most significant at the lowest address (little-endian order), computed in
// parallel lanes: two four-digit halves, then pairs, then single digits.
inline std::uint64_t digit_bytes8(std::uint32_t v) noexcept {
  const std::uint64_t x = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((x * 5243) >> 19) & 0x0000007F0000007Full;  // lane / 100
  const std::uint64_t pairs = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;  // lane / 10
  return tens | ((pairs - tens * 10) << 8);
}

// Writes the %.17g text of the digits and exponent to buf; returns its end.
char* write_17_digits(char* p, bool negative, std::uint64_t digits, int x10) noexcept {
  const auto first = static_cast<std::uint32_t>(digits / kTen16);
  const std::uint64_t rest = digits - first * kTen16;
  // The other sixteen digits as text, stored as they lie in memory; kept in
  // registers (a store read back at other offsets would stall).
  JsonU128 tail;
  int n;  // significant digits, trailing zeros dropped
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t high = digit_bytes8(static_cast<std::uint32_t>(rest / 100000000u));
    const std::uint64_t low = digit_bytes8(static_cast<std::uint32_t>(rest % 100000000u));
    // Zero digits are zero bytes: the trailing ones are the high zero bytes.
    if (low != 0)
      n = 17 - std::countl_zero(low) / 8;
    else if (high != 0)
      n = 9 - std::countl_zero(high) / 8;
    else
      n = 1;
    constexpr std::uint64_t kZeros = 0x3030303030303030ull;
    tail = (static_cast<JsonU128>(low + kZeros) << 64) | (high + kZeros);
  } else {
    char text[16];
    std::uint64_t r = rest;
    for (int i = 15; i >= 0; --i) {
      text[i] = static_cast<char>('0' + r % 10);
      r /= 10;
    }
    n = 17;
    while (n > 1 && text[n - 2] == '0') --n;
    std::memcpy(&tail, text, 16);
  }
  const char lead = static_cast<char>('0' + first);
  // Fixed-size stores (the room after p allows them), then p is set to the
  // text's true end.
  if (negative) *p++ = '-';
  if (x10 < -4 || x10 >= 17) {
    p[0] = lead;
    p[1] = '.';
    std::memcpy(p + 2, &tail, 16);
    p += n > 1 ? n + 1 : 1;
    *p++ = 'e';
    *p++ = x10 < 0 ? '-' : '+';
    int a = x10 < 0 ? -x10 : x10;
    if (a >= 100) {
      *p++ = static_cast<char>('0' + a / 100);
      a %= 100;
    }
    *p++ = static_cast<char>('0' + a / 10);
    *p++ = static_cast<char>('0' + a % 10);
  } else if (x10 < 0) {
    std::memcpy(p, "0.0000", 6);
    p += 1 - x10;  // "0." and -x10 - 1 zeros
    p[0] = lead;
    std::memcpy(p + 1, &tail, 16);
    p += n;
  } else {
    const int point = x10 + 1;  // digits before the point
    p[0] = lead;
    std::memcpy(p + 1, &tail, 16);
    if (n > point) {
      // The digits after the point, moved one place on.
      p[point] = '.';
      JsonU128 after = tail;
      if constexpr (std::endian::native == std::endian::little)
        after >>= 8 * (point - 1);
      else
        after <<= 8 * (point - 1);
      std::memcpy(p + point + 1, &after, 16);
      p += n + 1;
    } else {
      p += point;
    }
  }
  return p;
}

// Writes the text of x to buf (at least kNumberRoom bytes); returns its end.
char* format_double(char* buf, double x) {
  if (!std::isfinite(x)) {
    *buf = '0';
    return buf + 1;
  }
  if (x == 0) {
    if (std::signbit(x)) {
      buf[0] = '-';
      buf[1] = '0';
      return buf + 2;
    }
    *buf = '0';
    return buf + 1;
  }
  std::uint64_t digits;
  int x10;
  if (round_to_17_digits(x, digits, x10)) return write_17_digits(buf, std::signbit(x), digits, x10);
  const auto r = std::to_chars(buf, buf + kNumberRoom, x, std::chars_format::general, 17);
  VNT_CHECK(r.ec == std::errc(), "json_format_double: buffer too small");
  return r.ptr;
}

// Writes the digits of a non-zero 128-bit value to the end of buf[0, 40);
// returns where they start.
char* u128_digits(char* buf_end, JsonU128 m) {
  char* p = buf_end;
  while (m >= 10000000000000000000ull) {
    std::uint64_t chunk = static_cast<std::uint64_t>(m % 10000000000000000000ull);
    m /= 10000000000000000000ull;
    for (int i = 0; i < 19; ++i) {
      *--p = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  std::uint64_t rest = static_cast<std::uint64_t>(m);
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  return p;
}

template <class Sink>
void put_zeros(Sink& out, std::int64_t n) {
  static constexpr char kZeros[] =
      "0000000000000000000000000000000000000000000000000000000000000000";
  constexpr std::int64_t kRun = sizeof kZeros - 1;
  for (; n > 0; n -= kRun) out.put(kZeros, static_cast<std::size_t>(n < kRun ? n : kRun));
}

template <class Sink>
void write_decimal(Sink& out, const JsonDecimal& d) {
  if (d.mantissa == 0) {
    out.put('0');
    return;
  }
  if (d.negative) out.put('-');
  char buf[40];
  char* const end = buf + sizeof buf;
  const char* digits = u128_digits(end, d.mantissa);
  const std::int64_t n = end - digits;
  const std::int64_t e = d.exponent;
  if (e >= 0) {
    out.put(digits, static_cast<std::size_t>(n));
    put_zeros(out, e);
  } else if (n + e > 0) {
    out.put(digits, static_cast<std::size_t>(n + e));
    out.put('.');
    out.put(digits + n + e, static_cast<std::size_t>(-e));
  } else {
    out.put("0.", 2);
    put_zeros(out, -(n + e));
    out.put(digits, static_cast<std::size_t>(n));
  }
}

template <class Sink>
inline __attribute__((always_inline)) void write_number(Sink& out, const JsonNumber& n) {
  switch (n.kind()) {
    case JsonNumberKind::I64: {
      char* p = out.room();
      out.commit(std::to_chars(p, p + kNumberRoom, n.i64()).ptr);
      break;
    }
    case JsonNumberKind::U64: {
      char* p = out.room();
      out.commit(std::to_chars(p, p + kNumberRoom, n.u64()).ptr);
      break;
    }
    case JsonNumberKind::F64: {
      char* p = out.room();
      out.commit(format_double(p, n.f64()));
      break;
    }
    case JsonNumberKind::Decimal: write_decimal(out, n.decimal()); break;
  }
}

// One container being written.
struct WriteFrame {
  const JsonValue* value;
  bool object;
  bool sorted;
  std::size_t next;
  std::size_t count;
  std::size_t order_start;  // this object's members in order_[order_start, +count) when sorted
};

// The stacks and canonical-order scratch of a write, kept from one write to
// the next (in a cache shared by every thread): a large canonical write would
// otherwise hand back and fault in again megabytes of scratch memory every
// time.
struct WriteState {
  std::vector<WriteFrame> frames;
  std::vector<const JsonMember*> order;
  detail::CanonicalScratch scratch;
};

// Scratch sets kept for writes running at the same time.
constexpr std::size_t kKeptWriteStates = 16;
using WriteStateCache = parallel::SharedCache<WriteState, kKeptWriteStates>;

template <class Buf>
class Writer {
  using Frame = WriteFrame;
  using State = WriteState;

 public:
  Writer(Buf& out, bool sort_keys)
      : out_(out),
        sort_(sort_keys),
        state_(acquire_state()),
        frames_(state_.frames),
        order_(state_.order),
        scratch_(state_.scratch) {
    frames_.clear();
    order_.clear();
    forget_cached_orders();
  }
  ~Writer() {
    // The cached orders hold views of this tree's keys.
    forget_cached_orders();
    // A kept state holds no more than this much from its largest write.
    constexpr std::size_t kKeptBytes = std::size_t{64} << 20;
    const std::size_t kept = frames_.capacity() * sizeof(Frame) +
                             order_.capacity() * sizeof(const JsonMember*) +
                             scratch_.plain.capacity() * sizeof(detail::PlainKey) +
                             scratch_.tokens.capacity() * sizeof(JsonKeyToken) +
                             scratch_.starts.capacity() * sizeof(std::size_t);
    if (kept <= kKeptBytes) WriteStateCache::instance().give(std::move(own_));
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // A separator or a member's key and colon between the values of a run.
  void put(char c) { out_.put(c); }
  void key(std::string_view k) {
    write_string(out_, k);
    out_.put(':');
  }

  void write(const JsonValue& root) {
    if (!is_container(root))
      write_scalar(root);
    else
      open(root);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      std::size_t i = f.next;
      const std::size_t count = f.count;
      // The elements or members of the innermost open container, written in
      // one run up to the next container that opens.
      bool opened = false;
      if (f.object) {
        const auto& members = f.value->as_object();
        const JsonMember* const* const sorted = f.sorted ? order_.data() + f.order_start : nullptr;
        while (i < count) {
          const auto& m = sorted != nullptr ? *sorted[i] : members[i];
          if (i + 2 < count)
            prefetch_children(sorted != nullptr ? sorted[i + 2]->value : members[i + 2].value);
          if (i++ > 0) out_.put(',');
          write_string(out_, m.key);
          out_.put(':');
          if (!is_container(m.value)) {
            write_scalar(m.value);
            continue;
          }
          f.next = i;
          if (open(m.value)) {  // f, members and sorted are not used after this
            opened = true;
            break;
          }
        }
      } else {
        const auto& elements = f.value->as_array();
        while (i < count) {
          const auto& v = elements[i];
          if (i++ > 0) out_.put(',');
          if (!is_container(v)) {
            write_scalar(v);
            continue;
          }
          f.next = i;
          if (i < count) prefetch_children(elements[i]);
          if (open(v)) {  // f and elements are not used after this
            opened = true;
            break;
          }
        }
      }
      if (opened) continue;
      out_.put(f.object ? '}' : ']');
      order_.resize(f.order_start);
      frames_.pop_back();
    }
    out_.flush();
  }

 private:
  // Asks for the start of the next sibling's children while this one is
  // written: trees are walked from memory the caches no longer hold.
  static void prefetch_children(const JsonValue& v, std::size_t limit = 2048) noexcept {
    const char* p = nullptr;
    std::size_t bytes = 0;
    if (const auto* a = v.if_array(); a != nullptr && !a->empty()) {
      p = reinterpret_cast<const char*>(&(*a)[0]);
      bytes = a->size() * sizeof((*a)[0]);
    } else if (const auto* o = v.if_object(); o != nullptr && !o->empty()) {
      p = reinterpret_cast<const char*>(&(*o)[0]);
      bytes = o->size() * sizeof((*o)[0]);
    }
    for (std::size_t k = 0; k < bytes && k < limit; k += 64) __builtin_prefetch(p + k);
  }

  static bool is_container(const JsonValue& v) noexcept {
    return v.kind() == JsonKind::Array || v.kind() == JsonKind::Object;
  }

  __attribute__((always_inline)) void write_scalar(const JsonValue& v) {
    switch (v.kind()) {
      case JsonKind::Null: out_.put("null", 4); return;
      case JsonKind::Bool:
        if (v.as_bool())
          out_.put("true", 4);
        else
          out_.put("false", 5);
        return;
      case JsonKind::Number: write_number(out_, v.as_number()); return;
      case JsonKind::String: write_string(out_, v.as_string()); return;
      case JsonKind::Array:
      case JsonKind::Object: return;
    }
  }

  // Opens an array or object: true when it has elements to write (a frame
  // was pushed), false when it was empty and written whole.
  bool open(const JsonValue& v) {
    if (v.kind() == JsonKind::Array) {
      const std::size_t n = v.as_array().size();
      if (n == 0) {
        out_.put("[]", 2);
        return false;
      }
      out_.put('[');
      frames_.push_back(Frame{&v, false, false, 0, n, order_.size()});
      return true;
    }
    const auto& o = v.as_object();
    if (o.empty()) {
      out_.put("{}", 2);
      return false;
    }
    out_.put('{');
    const std::size_t start = order_.size();
    const bool sorted = sort_ && o.size() >= 2;
    if (sorted) detail::canonical_order_append(o, order_, scratch_);
    frames_.push_back(Frame{&v, true, sorted, 0, o.size(), start});
    return true;
  }

  State& acquire_state() {
    own_ = WriteStateCache::instance().take();
    if (!own_) own_ = std::make_unique<State>();
    return *own_;
  }
  void forget_cached_orders() noexcept {
    for (detail::CachedOrder& c : scratch_.cache) c.keys.clear();
  }

  ChunkSink<Buf> out_;
  const bool sort_;
  std::unique_ptr<State> own_;
  State& state_;
  std::vector<Frame>& frames_;
  std::vector<const JsonMember*>& order_;
  detail::CanonicalScratch& scratch_;
};

}  // namespace

void json_write(std::vector<std::uint8_t>& out, const JsonValue& value, bool sort_keys) {
  Writer<std::vector<std::uint8_t>>(out, sort_keys).write(value);
}

void json_write(std::string& out, const JsonValue& value, bool sort_keys) {
  Writer<std::string>(out, sort_keys).write(value);
}

void detail::json_write_values(std::vector<std::uint8_t>& out, std::span<const JsonValue> values,
                               bool sort_keys) {
  Writer<std::vector<std::uint8_t>> w(out, sort_keys);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) w.put(',');
    w.write(values[i]);
  }
}

void detail::json_write_members(std::vector<std::uint8_t>& out,
                                std::span<const JsonMember* const> members, bool sort_keys) {
  Writer<std::vector<std::uint8_t>> w(out, sort_keys);
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) w.put(',');
    w.key(members[i]->key);
    w.write(members[i]->value);
  }
}

std::vector<std::uint8_t> json_to_bytes(const JsonValue& value, bool sort_keys) {
  std::vector<std::uint8_t> out;
  out.reserve(4096);
  json_write(out, value, sort_keys);
  return out;
}

std::string json_to_string(const JsonValue& value, bool sort_keys) {
  std::string out;
  out.reserve(4096);
  json_write(out, value, sort_keys);
  return out;
}

void json_write_string(std::vector<std::uint8_t>& out, std::string_view text) {
  DirectSink<std::vector<std::uint8_t>> sink(out);
  write_string(sink, text);
}

void json_write_string(std::string& out, std::string_view text) {
  DirectSink<std::string> sink(out);
  write_string(sink, text);
}

std::string json_format_double(double x) {
  char buf[kNumberRoom];
  return std::string(buf, format_double(buf, x));
}

}  // namespace vntcore::json
