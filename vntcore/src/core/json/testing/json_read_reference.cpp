// The reader as it was before the document arena and the structural index,
// kept unchanged as the reference the differential test compares the current
// reader with. Test code only.
#include <cfloat>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "json/json.hpp"
#include "json/json_internal.hpp"
#include "json/testing/json_read_reference.hpp"

namespace vntcore::json::reference {
namespace {

using detail::is_ws;

static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double");

// The keys of one open object, hashed: positions into the member stack,
// relative to the object's first member. Open addressing with linear probing,
// kept at most half full.
class KeyIndex {
 public:
  explicit KeyIndex(std::size_t expected) {
    detail::thread_hash_key(k0_, k1_);
    std::size_t cap = 64;
    while (cap < expected * 2) cap *= 2;
    slots_.assign(cap, Slot{kEmpty, 0});
    mask_ = cap - 1;
  }

  // Whether key is among the held keys (base[p].key for the held positions p);
  // when it is not, pos is added for it.
  bool find_or_add(const JsonMember* base, std::string_view key, std::uint32_t pos) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const std::uint32_t h = hash(key);
    std::size_t i = h & mask_;
    while (slots_[i].pos != kEmpty) {
      if (slots_[i].hash == h && base[slots_[i].pos].key == key) return true;
      i = (i + 1) & mask_;
    }
    slots_[i] = Slot{pos, h};
    ++count_;
    return false;
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  struct Slot {
    std::uint32_t pos;
    std::uint32_t hash;
  };

  std::uint32_t hash(std::string_view key) const noexcept {
    return static_cast<std::uint32_t>(detail::siphash13(k0_, k1_, key.data(), key.size()));
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{kEmpty, 0});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.pos == kEmpty) continue;
      std::size_t i = s.hash & mask_;
      while (slots_[i].pos != kEmpty) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
  std::uint64_t k0_ = 0, k1_ = 0;
};

// The hashed index of the keys an object holds so far (members[0, count)),
// built when an object reaches kJsonKeyIndexThreshold members.
std::unique_ptr<KeyIndex> json_object_key_index(const JsonMember* members, std::size_t count) {
  auto index = std::make_unique<KeyIndex>(count + 1);
  for (std::size_t i = 0; i < count; ++i)
    index->find_or_add(members, members[i].key, static_cast<std::uint32_t>(i));
  return index;
}

// One open container.
struct Frame {
  bool object;
  std::size_t start;  // first element (values) or member (members) of this container
  std::unique_ptr<KeyIndex> index;
};

inline bool is_digit(unsigned char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

inline int hex_value(unsigned char c) noexcept {
  if (is_digit(c)) return c - '0';
  const unsigned char l = c | 0x20;
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// The first byte in [p, end) that is '"', '\', a control byte 00-1F or, with
// kStopHigh, a byte 80-FF; or end.
template <bool kStopHigh>
inline const unsigned char* find_string_special(const unsigned char* p,
                                                const unsigned char* end) noexcept {
#if VNT_JSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmpeq_epi8(_mm_max_epu8(v, control_max), control_max));
    int mask = _mm_movemask_epi8(hit);
    if constexpr (kStopHigh) mask |= _mm_movemask_epi8(v);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p != '"' && *p != '\\' && *p >= 0x20 && (!kStopHigh || *p < 0x80)) ++p;
  return p;
}

constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::int64_t kExponentCap = 1000000;

class Reader {
 public:
  // With check_utf8 the bytes 80-FF inside strings are checked to be UTF-8
  // (the only place a read that succeeds lets them through).
  Reader(const char* begin, const char* end, std::uint32_t depth, bool check_utf8)
      : p_(reinterpret_cast<const unsigned char*>(begin)),
        end_(reinterpret_cast<const unsigned char*>(end)),
        depth_(depth),
        check_utf8_(check_utf8) {}

  // Reads white space, one value and white space up to the end.
  JsonResult<JsonValue> document() {
    JsonValue root;
    if (!value(root)) return error_;
    skip_ws();
    if (p_ != end_) return JsonErrorKind::Syntax;
    return root;
  }

  // Reads one string literal spanning exactly the input.
  JsonResult<std::string> string_literal() {
    std::string out;
    if (p_ == end_ || *p_ != '"') return JsonErrorKind::Syntax;
    ++p_;
    if (!string_body(out)) return error_;
    if (p_ != end_) return JsonErrorKind::Syntax;
    return out;
  }

 private:
  bool fail(JsonErrorKind k) noexcept {
    error_ = JsonError{k};
    return false;
  }

  void skip_ws() noexcept {
    while (p_ != end_ && is_ws(*p_)) ++p_;
  }

  // Where the next element goes: a new slot of the innermost open array, or
  // the value of the member just pushed for the innermost open object.
  JsonValue& child_slot() {
    Frame& f = frames_.back();
    if (f.object) return members_.back().value;
    values_.emplace_back();
    return values_.back();
  }

  // Where a container that just closed goes: its parent's pending slot.
  JsonValue& parent_slot(JsonValue& root) {
    if (frames_.empty()) return root;
    if (frames_.back().object) return members_.back().value;
    return values_.back();
  }

  // Reads a value into root; containers are read iteratively.
  bool value(JsonValue& root) {
    JsonValue* slot = &root;
    for (;;) {
      // A value is expected, to be stored in *slot.
      skip_ws();
      if (p_ == end_) return fail(JsonErrorKind::Syntax);
      const unsigned char c = *p_;
      if (c == '[' || c == '{') {
        if (depth_ >= kJsonMaxDepth) return fail(JsonErrorKind::TooDeep);
        ++depth_;
        ++p_;
        const bool object = c == '{';
        frames_.push_back(Frame{object, object ? members_.size() : values_.size(), nullptr});
        skip_ws();
        if (p_ != end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          if (!close(root)) return false;
        } else if (object) {
          if (!member_key()) return false;
          slot = &members_.back().value;
          continue;
        } else {
          slot = &child_slot();
          continue;
        }
      } else if (c == '"') {
        ++p_;
        if (!string_body(JsonTreeAccess::make_string(*slot))) return false;
      } else if (c == '-' || is_digit(c)) {
        if (!number(*slot)) return false;
      } else if (c == 't') {
        if (!literal("true", 4)) return false;
        JsonTreeAccess::set_bool(*slot, true);
      } else if (c == 'f') {
        if (!literal("false", 5)) return false;
        JsonTreeAccess::set_bool(*slot, false);
      } else if (c == 'n') {
        if (!literal("null", 4)) return false;
      } else {
        return fail(JsonErrorKind::Syntax);
      }

      // A value is complete: continue in the innermost open container.
      for (;;) {
        if (frames_.empty()) return true;
        Frame& f = frames_.back();
        if (f.object && !keep_first_member(f)) return false;
        skip_ws();
        if (p_ == end_) return fail(JsonErrorKind::Syntax);
        const unsigned char close_byte = f.object ? '}' : ']';
        const unsigned char d = *p_++;
        if (d == ',') {
          skip_ws();
          if (p_ != end_ && *p_ == close_byte) {
            ++p_;  // one trailing comma
            if (!close(root)) return false;
            continue;
          }
          if (f.object) {
            if (!member_key()) return false;
            slot = &members_.back().value;
          } else {
            slot = &child_slot();
          }
          break;
        }
        if (d != close_byte) return fail(JsonErrorKind::Syntax);
        if (!close(root)) return false;
      }
    }
  }

  // Closes the innermost container: its children move into it, it goes into
  // its parent's slot.
  bool close(JsonValue& root) {
    Frame& f = frames_.back();
    JsonValue done;
    if (f.object) {
      JsonObject& o = JsonTreeAccess::make_object(done);
      o.reserve(members_.size() - f.start);
      o.insert(o.end(),
               std::make_move_iterator(members_.begin() + static_cast<std::ptrdiff_t>(f.start)),
               std::make_move_iterator(members_.end()));
      members_.resize(f.start);
    } else {
      JsonArray& a = JsonTreeAccess::make_array(done);
      a.reserve(values_.size() - f.start);
      a.insert(a.end(),
               std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(f.start)),
               std::make_move_iterator(values_.end()));
      values_.resize(f.start);
    }
    frames_.pop_back();
    --depth_;
    parent_slot(root) = std::move(done);
    return true;
  }

  // After '{' or ',' in an object: white space, a key, white space, ':'. The
  // member is pushed with a null value.
  bool member_key() {
    skip_ws();
    if (p_ == end_ || *p_ != '"') return fail(JsonErrorKind::Syntax);
    ++p_;
    members_.emplace_back();
    if (!string_body(members_.back().key)) return false;
    skip_ws();
    if (p_ == end_ || *p_ != ':') return fail(JsonErrorKind::Syntax);
    ++p_;
    return true;
  }

  // The member just completed is dropped when its key repeats an earlier one.
  bool keep_first_member(Frame& f) {
    const std::size_t held = members_.size() - 1 - f.start;
    const JsonMember* base = members_.data() + f.start;
    const std::string& key = members_.back().key;
    bool repeated = false;
    if (f.index) {
      repeated = f.index->find_or_add(base, key, static_cast<std::uint32_t>(held));
    } else if (held < kJsonKeyIndexThreshold) {
      for (std::size_t i = 0; i < held; ++i)
        if (base[i].key == key) {
          repeated = true;
          break;
        }
    } else {
      f.index = json_object_key_index(base, held);
      repeated = f.index->find_or_add(base, key, static_cast<std::uint32_t>(held));
    }
    if (repeated) members_.pop_back();
    return true;
  }

  bool literal(const char* text, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, text, n) != 0)
      return fail(JsonErrorKind::Syntax);
    p_ += n;
    return true;
  }

  // After the opening quote: the string's content up to and past its closing
  // quote, appended to out.
  template <class String>
  bool string_body(String& out) {
    const unsigned char* run = p_;   // start of the bytes not yet copied
    const unsigned char* scan = p_;  // where the search goes on
    for (;;) {
      const unsigned char* q = check_utf8_ ? find_string_special<true>(scan, end_)
                                           : find_string_special<false>(scan, end_);
      if (q == end_) return fail(JsonErrorKind::Syntax);
      const unsigned char c = *q;
      if (c >= 0x80) {
        const std::size_t len = detail::utf8_char_length(q, end_);
        if (len == 0) return fail(JsonErrorKind::InvalidUtf8);
        scan = q + len;
        continue;
      }
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(q - run));
      if (c == '"') {
        p_ = q + 1;
        return true;
      }
      if (c < 0x20) return fail(JsonErrorKind::Syntax);
      // An escape.
      p_ = q + 1;
      if (p_ == end_) return fail(JsonErrorKind::Syntax);
      const unsigned char e = *p_++;
      switch (e) {
        case '"':
        case '\\':
        case '/': out.push_back(static_cast<char>(e)); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t unit;
          if (!hex4(unit)) return false;
          char32_t cp = unit;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail(JsonErrorKind::Syntax);
            p_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail(JsonErrorKind::Syntax);
            cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return fail(JsonErrorKind::Syntax);
          }
          std::string utf8;
          unicode::utf8_append(utf8, cp);
          out.append(utf8);
          break;
        }
        default: return fail(JsonErrorKind::Syntax);
      }
      run = scan = p_;
    }
  }

  bool hex4(std::uint32_t& unit) {
    if (end_ - p_ < 4) return fail(JsonErrorKind::Syntax);
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(p_[i]);
      if (h < 0) return fail(JsonErrorKind::Syntax);
      unit = unit << 4 | static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  bool number(JsonValue& slot) {
    const unsigned char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail(JsonErrorKind::Syntax);

    // Integer part.
    const unsigned char* const int_begin = p_;
    std::uint64_t value = 0;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && is_digit(*p_)) return fail(JsonErrorKind::Syntax);  // leading zero
    } else {
      while (p_ != end_ && is_digit(*p_) && p_ - int_begin < 19) value = value * 10 + (*p_++ - '0');
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    const unsigned char* const int_end = p_;
    const std::size_t int_digits = static_cast<std::size_t>(int_end - int_begin);

    // Fraction.
    const unsigned char* frac_begin = p_;
    const unsigned char* frac_end = p_;
    bool has_frac = false;
    if (p_ != end_ && *p_ == '.') {
      has_frac = true;
      ++p_;
      frac_begin = p_;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      frac_end = p_;
      if (frac_begin == frac_end) return fail(JsonErrorKind::Syntax);
    }

    // Exponent, accumulated with saturation.
    bool has_exp = false;
    std::int64_t exponent = 0;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      has_exp = true;
      ++p_;
      bool exp_negative = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) exp_negative = *p_++ == '-';
      if (p_ == end_ || !is_digit(*p_)) return fail(JsonErrorKind::Syntax);
      while (p_ != end_ && is_digit(*p_)) {
        exponent = exponent * 10 + (*p_++ - '0');
        if (exponent > kExponentCap) exponent = kExponentCap;
      }
      if (exp_negative) exponent = -exponent;
    }

    if (!has_frac && !has_exp) {
      if (int_digits <= 19) {
        // Fits 64 unsigned bits.
        if (negative) {
          if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
            JsonTreeAccess::set_number(slot,
                                       JsonNumber::from_i64(static_cast<std::int64_t>(0 - value)));
            return true;
          }
        } else if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          JsonTreeAccess::set_number(slot, JsonNumber::from_i64(static_cast<std::int64_t>(value)));
          return true;
        } else {
          JsonTreeAccess::set_number(slot, JsonNumber::from_u64(value));
          return true;
        }
      } else if (int_digits == 20 && !negative) {
        // 20 digits fit when the last step does not overflow.
        const unsigned last = int_begin[19] - '0';
        if (value <= (std::numeric_limits<std::uint64_t>::max() - last) / 10) {
          JsonTreeAccess::set_number(slot, JsonNumber::from_u64(value * 10 + last));
          return true;
        }
      }
      return decimal(slot, negative, int_begin, int_end, frac_begin, frac_end, 0);
    }

    // Counted digits: a lone integer 0 does not count, leading fraction zeros do.
    const bool int_zero = int_digits == 1 && *int_begin == '0';
    const std::size_t counted =
        (int_zero ? 0 : int_digits) + static_cast<std::size_t>(frac_end - frac_begin);
    if (counted >= 18)
      return decimal(slot, negative, int_begin, int_end, frac_begin, frac_end, exponent);

    // At most 17 digits: their integer value is exact in 64 bits.
    std::uint64_t digits = int_zero ? 0 : value;
    for (const unsigned char* q = frac_begin; q != frac_end; ++q) digits = digits * 10 + (*q - '0');
    const std::int64_t scale = exponent - (frac_end - frac_begin);
    double d;
    if (digits == 0) {
      d = 0.0;
    } else if (digits <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
      // Both operands exact: one correctly rounded operation.
      d = static_cast<double>(digits);
      d = scale >= 0 ? d * kExactPow10[scale] : d / kExactPow10[-scale];
    } else {
      const auto r =
          std::from_chars(reinterpret_cast<const char*>(start) + (negative ? 1 : 0),
                          reinterpret_cast<const char*>(p_), d, std::chars_format::general);
      VNT_CHECK(r.ptr == reinterpret_cast<const char*>(p_),
                "json number: conversion stopped early");
      if (r.ec == std::errc::result_out_of_range) {
        // Too large a scale overflows, too small a one underflows to zero.
        if (scale > 0) return fail(JsonErrorKind::NumberOutOfRange);
        d = 0.0;
      } else {
        VNT_CHECK(r.ec == std::errc(), "json number: conversion failed");
      }
    }
    JsonTreeAccess::set_number(slot, JsonNumber::from_f64(negative ? -d : d));
    return true;
  }

  // A literal of 18 or more counted digits, or an integer beyond both 64-bit
  // ranges: the digits taken into a 128-bit mantissa while they fit, no
  // rounding.
  bool decimal(JsonValue& slot, bool negative, const unsigned char* int_begin,
               const unsigned char* int_end, const unsigned char* frac_begin,
               const unsigned char* frac_end, std::int64_t exponent) {
    constexpr JsonU128 kMax = ~JsonU128{0};
    JsonU128 m = 0;
    std::int64_t e = exponent;
    bool dropped = false;
    for (const unsigned char* q = int_begin; q != int_end; ++q) {
      const unsigned digit = *q - '0';
      if (!dropped && m <= (kMax - digit) / 10) {
        m = m * 10 + digit;
      } else {
        dropped = true;
        ++e;
      }
    }
    if (!dropped) {
      for (const unsigned char* q = frac_begin; q != frac_end; ++q) {
        const unsigned digit = *q - '0';
        if (m > (kMax - digit) / 10) break;
        m = m * 10 + digit;
        --e;
      }
    }
    JsonDecimal dec;
    if (m != 0) {
      if (e < -128 || e > 127) return fail(JsonErrorKind::NumberOutOfRange);
      while (m % 10 == 0) {
        m /= 10;
        ++e;
      }
      dec.negative = negative;
      dec.exponent = static_cast<std::int32_t>(e);
      dec.mantissa = m;
    }
    JsonTreeAccess::set_number(slot, JsonNumber::from_decimal(dec));
    return true;
  }

  const unsigned char* p_;
  const unsigned char* const end_;
  std::uint32_t depth_;
  const bool check_utf8_;
  JsonError error_{JsonErrorKind::Syntax};
  std::vector<Frame> frames_;
  std::vector<JsonValue> values_;
  std::vector<JsonMember> members_;
};

void check_slice(std::string_view text, std::size_t start, std::size_t end) {
  VNT_CHECK(start <= end && end <= text.size(), "json slice: range outside the text");
  VNT_CHECK(end == text.size() || (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80,
            "json slice: end inside a character");
}

}  // namespace

JsonResult<JsonValue> reference_parse(std::string_view text) {
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
  // Bytes 80-FF are allowed only inside strings, where the reader checks
  // them; so a read that succeeds has seen valid UTF-8 only, and a read that
  // fails is InvalidUtf8 when the text is not UTF-8, whatever fault it met.
  JsonResult<JsonValue> r = Reader(text.data(), text.data() + text.size(), 0, true).document();
  if (!r && !detail::utf8_valid(text)) return JsonErrorKind::InvalidUtf8;
  return r;
}

JsonResult<JsonValue> reference_parse_slice(std::string_view text, std::size_t start,
                                            std::size_t end, std::uint32_t depth) {
  check_slice(text, start, end);
  return Reader(text.data() + start, text.data() + end, depth, false).document();
}

JsonResult<std::string> reference_parse_string_slice(std::string_view text, std::size_t start,
                                                     std::size_t end) {
  check_slice(text, start, end);
  return Reader(text.data() + start, text.data() + end, 0, false).string_literal();
}

}  // namespace vntcore::json::reference
