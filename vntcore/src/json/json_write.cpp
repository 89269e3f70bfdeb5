// The compact writer. It walks the tree with an explicit stack (no recursion)
// and appends to the caller's buffer.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "json/json.hpp"
#include "json/json_internal.hpp"

namespace vntcore::json {
namespace {

// Appending to the two buffer types the writer serves.
inline void put(std::string& out, const char* p, std::size_t n) { out.append(p, n); }
inline void put(std::vector<std::uint8_t>& out, const char* p, std::size_t n) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}
inline void put(std::string& out, char c) { out.push_back(c); }
inline void put(std::vector<std::uint8_t>& out, char c) { out.push_back(static_cast<std::uint8_t>(c)); }

// The escape of each byte 00-7F: 0 none, 'u' as \u00xx, else the letter after '\'.
constexpr auto kEscape = [] {
  std::array<char, 128> t{};
  // The control range is filled first because the assignments below replace five of its entries
  // with their short escapes. 0x7F keeps 0 and is written as it is.
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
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

// The range test comes first because it guards the table index. Bytes from 0x80 up pass through
// unchanged, so UTF-8 text is copied without being checked.
inline bool needs_escape(unsigned char c) noexcept { return c < 0x80 && kEscape[c] != 0; }

// The first byte in [p, end) that needs an escape, or end.
inline const unsigned char* find_escape(const unsigned char* p, const unsigned char* end) noexcept {
#if VNT_JSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i slash = _mm_set1_epi8('/');
  // SSE2 has no unsigned byte comparison, so the test is max(v, 0x1F) == 0x1F, which holds just
  // for bytes up to 0x1F. A signed comparison would also catch the bytes of UTF-8 sequences.
  const __m128i control_max = _mm_set1_epi8(0x1F);
  // A block is loaded only while 16 bytes remain, so no read passes end; the scalar loop below
  // handles the tail.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(_mm_max_epu8(v, control_max), control_max)));
    const int mask = _mm_movemask_epi8(hit);
    // Bit i of the mask stands for byte i, so the lowest set bit is the first hit: mask 0b1000
    // gives p + 3.
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !needs_escape(*p)) ++p;
  return p;
}

// Copies each run of plain bytes with one put and then writes the escape that stopped it, so text
// without escapes takes a single copy. Empty text gives just the two quotes.
template <class Buf>
void write_string(Buf& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  put(out, '"');
  for (;;) {
    const unsigned char* q = find_escape(p, end);
    if (q != p) put(out, reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
    if (q == end) break;
    const char e = kEscape[*q];
    if (e == 'u') {
      const char u[6] = {'\\', 'u', '0', '0', kHex[*q >> 4], kHex[*q & 15]};
      put(out, u, 6);
    } else {
      const char s[2] = {'\\', e};
      put(out, s, 2);
    }
    p = q + 1;
  }
  put(out, '"');
}

// Writes the text of x to buf (at least 32 bytes); returns its end.
char* format_double(char* buf, double x) {
  // JSON has no form for NaN or the infinities, so they are written as 0 and do not survive a
  // round trip.
  if (!std::isfinite(x)) {
    *buf = '0';
    return buf + 1;
  }
  // The %.17g form, correctly rounded on every platform.
  const auto r = std::to_chars(buf, buf + 32, x, std::chars_format::general, 17);
  // The longest result has 24 characters, as in -1.7976931348623157e+308. No terminator is
  // written, so callers must use the returned end.
  VNT_CHECK(r.ec == std::errc(), "json_format_double: buffer too small");
  return r.ptr;
}

// Writes the digits of a non-zero 128-bit value to the end of buf[0, 40);
// returns where they start.
char* u128_digits(char* buf_end, JsonU128 m) {
  // Works backwards from buf_end in chunks of 19 digits, as 10^19 is the largest power of ten that
  // a 64-bit value holds. That leaves few 128-bit divisions. A 128-bit value has at most 39
  // digits, so 40 bytes are enough.
  char* p = buf_end;
  while (m >= 10000000000000000000ull) {
    std::uint64_t chunk = static_cast<std::uint64_t>(m % 10000000000000000000ull);
    m /= 10000000000000000000ull;
    // The count is fixed so that zeros inside the number survive: 10^19 + 5 writes eighteen zeros
    // and a 5 here, and the leading 1 comes from the rest.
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

template <class Buf>
void write_decimal(Buf& out, const JsonDecimal& d) {
  // Zero drops its sign and exponent; u128_digits is called only for non-zero mantissas.
  if (d.mantissa == 0) {
    put(out, '0');
    return;
  }
  if (d.negative) put(out, '-');
  char buf[40];
  char* const end = buf + sizeof buf;
  const char* digits = u128_digits(end, d.mantissa);
  const std::int64_t n = end - digits;
  const std::int64_t e = d.exponent;
  // No exponent form is used, so the text grows with the exponent: 12 with exponent 3 gives 12000.
  if (e >= 0) {
    put(out, digits, static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < e; ++i) put(out, '0');
  } else if (n + e > 0) {
    // The point falls inside the digits: 12345 with exponent -2 has n = 5, so three digits go
    // before it, giving 123.45.
    put(out, digits, static_cast<std::size_t>(n + e));
    put(out, '.');
    put(out, digits + n + e, static_cast<std::size_t>(-e));
  } else {
    put(out, "0.", 2);
    // Here n + e is zero or less, and its negative counts the zeros after the point: 5 with
    // exponent -3 gives 0.005.
    for (std::int64_t i = 0; i < -(n + e); ++i) put(out, '0');
    put(out, digits, static_cast<std::size_t>(n));
  }
}

template <class Buf>
void write_number(Buf& out, const JsonNumber& n) {
  // 64-bit integers need at most 20 characters and format_double asks for 32, so one buffer serves
  // all three cases.
  char buf[40];
  switch (n.kind()) {
    case JsonNumberKind::I64: {
      const auto r = std::to_chars(buf, buf + sizeof buf, n.i64());
      put(out, buf, static_cast<std::size_t>(r.ptr - buf));
      break;
    }
    case JsonNumberKind::U64: {
      const auto r = std::to_chars(buf, buf + sizeof buf, n.u64());
      put(out, buf, static_cast<std::size_t>(r.ptr - buf));
      break;
    }
    case JsonNumberKind::F64:
      put(out, buf, static_cast<std::size_t>(format_double(buf, n.f64()) - buf));
      break;
    case JsonNumberKind::Decimal:
      write_decimal(out, n.decimal());
      break;
  }
}

// Frames point into the value tree, so the tree must stay unchanged until write returns. Nesting
// depth is limited by memory, not by the call stack.
template <class Buf>
class Writer {
 public:
  Writer(Buf& out, bool sort_keys) : out_(out), sort_(sort_keys) {}

  void write(const JsonValue& root) {
    open_or_write(root);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      // Children have closed by now, so cutting order_ back to order_start removes just this
      // object's entries.
      if (f.next == f.count) {
        put(out_, f.object ? '}' : ']');
        order_.resize(f.order_start);
        frames_.pop_back();
        continue;
      }
      if (f.next > 0) put(out_, ',');
      // The index advances before the child is opened, since pushing the child's frame may
      // reallocate frames_ and leave f dangling.
      const std::size_t i = f.next++;
      if (f.object) {
        const JsonMember& m = f.sorted ? *order_[f.order_start + i] : f.value->as_object()[i];
        write_string(out_, m.key);
        put(out_, ':');
        open_or_write(m.value);  // may push a frame: f is not used after this
      } else {
        open_or_write(f.value->as_array()[i]);
      }
    }
  }

 private:
  struct Frame {
    const JsonValue* value;
    bool object;
    bool sorted;
    std::size_t next;
    std::size_t count;
    std::size_t order_start;  // this object's members in order_[order_start, +count) when sorted
  };

  void open_or_write(const JsonValue& v) {
    switch (v.kind()) {
      case JsonKind::Null:
        put(out_, "null", 4);
        return;
      case JsonKind::Bool:
        if (v.as_bool())
          put(out_, "true", 4);
        else
          put(out_, "false", 5);
        return;
      case JsonKind::Number:
        write_number(out_, v.as_number());
        return;
      case JsonKind::String:
        write_string(out_, v.as_string());
        return;
      case JsonKind::Array: {
        const std::size_t n = v.as_array().size();
        // Empty containers are written whole and push no frame.
        if (n == 0) {
          put(out_, "[]", 2);
          return;
        }
        put(out_, '[');
        frames_.push_back(Frame{&v, false, false, 0, n, order_.size()});
        return;
      }
      case JsonKind::Object: {
        const JsonObject& o = v.as_object();
        if (o.empty()) {
          put(out_, "{}", 2);
          return;
        }
        put(out_, '{');
        const std::size_t start = order_.size();
        // With fewer than two members there is nothing to order, so the object is read directly.
        const bool sorted = sort_ && o.size() >= 2;
        if (sorted) {
          const std::vector<const JsonMember*> order = json_object_canonical_order(o);
          order_.insert(order_.end(), order.begin(), order.end());
        }
        frames_.push_back(Frame{&v, true, sorted, 0, o.size(), start});
        return;
      }
    }
  }

  Buf& out_;
  const bool sort_;
  std::vector<Frame> frames_;
  // A stack shared by all open sorted objects. If an outer one holds 3 entries from 0, a sorted
  // child starts at 3.
  std::vector<const JsonMember*> order_;
};

}  // namespace

// Appends to what out already holds; sort_keys applies at every depth.
void json_write(std::vector<std::uint8_t>& out, const JsonValue& value, bool sort_keys) {
  Writer<std::vector<std::uint8_t>>(out, sort_keys).write(value);
}

void json_write(std::string& out, const JsonValue& value, bool sort_keys) {
  Writer<std::string>(out, sort_keys).write(value);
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

void json_write_string(std::vector<std::uint8_t>& out, std::string_view text) { write_string(out, text); }

void json_write_string(std::string& out, std::string_view text) { write_string(out, text); }

std::string json_format_double(double x) {
  char buf[32];
  return std::string(buf, format_double(buf, x));
}

}  // namespace vntcore::json
