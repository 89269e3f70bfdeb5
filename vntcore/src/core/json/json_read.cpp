// The reader. It runs in one pass without recursion: open containers live on
// an explicit frame stack, and every node is built in place in its container
// in the tree's memory. A container is given room before its first child:
// as many children as the container last closed at the same depth and
// position had (documents repeat their shapes), so most containers are
// built without being moved.
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "json/json.hpp"
#include "json/json_internal.hpp"
#include "json/json_scan.hpp"
#include "parallel/shared_cache.hpp"

namespace vntcore::json {
namespace {

using detail::is_ws;

static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double");

// The keys of one open object, hashed: positions into the member stack,
// relative to the object's first member. Open addressing with linear probing,
// kept at most half full.
class KeyIndex {
 public:
  KeyIndex() { detail::thread_hash_key(k0_, k1_); }

  // Empties the index, with room for about expected keys (the memory is
  // kept from earlier objects).
  void reset(std::size_t expected) {
    std::size_t cap = 64;
    while (cap < expected * 2) cap *= 2;
    slots_.assign(cap, Slot{kEmpty, 0});
    mask_ = cap - 1;
    count_ = 0;
  }

  std::size_t capacity() const noexcept { return slots_.capacity(); }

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

// Fills index with the keys an object holds so far (members[0, count)), when
// the object reaches kJsonKeyIndexThreshold members.
void json_object_key_index(KeyIndex& index, const JsonMember* members, std::size_t count) {
  index.reset(count + 1);
  for (std::size_t i = 0; i < count; ++i)
    index.find_or_add(members, members[i].key, static_cast<std::uint32_t>(i));
}

// One open container.
struct Frame {
  bool object;
  std::uint32_t shape;  // its path from the root, hashed (see Reader::open)
  JsonValue* node;      // the container, in its parent or the root
  KeyIndex* index;      // from the reader's indexes, once the object is large
};

// Entries of the table of container sizes (a power of two).
constexpr std::size_t kShapes = 512;

inline bool is_digit(unsigned char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

inline int hex_value(unsigned char c) noexcept {
  if (is_digit(c)) return c - '0';
  const unsigned char l = c | 0x20;
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// Appends the UTF-8 form of cp (below U+110000) to out.
template <class String>
void append_utf8(String& out, char32_t cp) {
  char b[4];
  out.append(b, unicode::utf8_encode(cp, b));
}

constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::int64_t kExponentCap = 1000000;

constexpr std::uint64_t kExactPow10Int[] = {1,
                                            10,
                                            100,
                                            1000,
                                            10000,
                                            100000,
                                            1000000,
                                            10000000,
                                            100000000,
                                            1000000000,
                                            10000000000,
                                            100000000000,
                                            1000000000000,
                                            10000000000000,
                                            100000000000000,
                                            1000000000000000,
                                            10000000000000000,
                                            100000000000000000};

// Whether the 8 bytes at p are all ASCII digits, and their value.
inline std::uint64_t load8(const unsigned char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
// The number of eight decimal digits, one per byte (the first in the lowest
// byte).
inline std::uint64_t digits8_value(std::uint64_t v) noexcept {
  v = v * 10 + (v >> 8);
  return ((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32)) +
          ((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))) >>
         32;
}

// How many of the 8 bytes at p are ASCII digits before the first other byte
// (0 to 8), and in value the number those digits make.
inline unsigned leading_digits8(const unsigned char* p, std::uint64_t& value) noexcept {
  const std::uint64_t x = load8(p) ^ 0x3030303030303030u;
  // The high bit of each byte that is not a digit (x >= 10 there). A carry
  // out of a byte changes only the bytes after it, which come after the first
  // byte that is not a digit.
  const std::uint64_t other = ((x + 0x7676767676767676u) | x) & 0x8080808080808080u;
  const unsigned n = other == 0 ? 8u : static_cast<unsigned>(std::countr_zero(other)) / 8;
  if (n == 0) {
    value = 0;
    return 0;
  }
  // The n digits moved to the top, below them zero digits.
  value = digits8_value(x << (8 * (8 - n)));
  return n;
}

// The run of digits at begin: its first `limit` digits (at most 19) are
// taken into value; returns the end of the run. Blocks of 8 bytes first.
inline const unsigned char* digit_run(const unsigned char* begin, const unsigned char* end,
                                      std::size_t limit, std::uint64_t& value) noexcept {
  const unsigned char* p = begin;
  while (end - p >= 8) {
    std::uint64_t block;
    const unsigned n = leading_digits8(p, block);
    if (static_cast<std::size_t>(p - begin) + n > limit) break;
    value = value * kExactPow10Int[n] + block;
    p += n;
    if (n < 8) break;
  }
  while (p != end && is_digit(*p) && static_cast<std::size_t>(p - begin) < limit)
    value = value * 10 + (*p++ - '0');
  while (p != end && is_digit(*p)) ++p;
  return p;
}

// Decimal to double from the scanned digits, without reading the text again:
// digits x 10^scale through the exact 192-bit product of the digits and a
// 128-bit power of ten (truncated from below, so the true product exceeds the
// computed one by less than the digits, in units of its lowest 64 bits). When
// that error could change the rounding (the bits below the rounding bit all
// ones and the middle word all ones, or an apparent exact tie), or the result
// is not a normal double, it answers false and the caller converts the text
// with the standard library instead.
struct Pow10 {
  std::uint64_t high;
  std::uint64_t low;
  std::int32_t q;
  bool exact;
};

#include "json/json_pow10.inc"

bool digits_to_double(std::uint64_t digits, std::int64_t scale, double& out) noexcept {
  if (digits == 0 || scale < kPow10Min || scale > kPow10Max) return false;
  const Pow10& p = kPow10[scale - kPow10Min];
  const int lz = __builtin_clzll(digits);
  const std::uint64_t w = digits << lz;
  const JsonU128 top = static_cast<JsonU128>(w) * p.high;
  const JsonU128 bottom = static_cast<JsonU128>(w) * p.low;
  // w * (high:low) = hi:mid:lo, in 64-bit words.
  const std::uint64_t top_low = static_cast<std::uint64_t>(top);
  const std::uint64_t mid = top_low + static_cast<std::uint64_t>(bottom >> 64);
  const std::uint64_t hi = static_cast<std::uint64_t>(top >> 64) + (mid < top_low ? 1 : 0);
  // hi has its top bit at 63 or 62; keep 53 bits and the rounding bit.
  const int upper = static_cast<int>(hi >> 63);
  const int shift = 9 + upper;
  const std::uint64_t below_mask = (std::uint64_t{1} << shift) - 1;
  const std::uint64_t below = hi & below_mask;
  const std::uint64_t m54 = hi >> shift;
  if (below == below_mask && mid == ~std::uint64_t{0}) return false;
  // Tested without short-circuit: the low bit is as good as random.
  if (((m54 & 1) != 0) & (below == 0) & (mid == 0)) return false;
  std::uint64_t mantissa = (m54 >> 1) + (m54 & 1);
  // The value is mantissa x 2^(shift + 1 + 128 + q - lz).
  std::int64_t e = static_cast<std::int64_t>(shift) + 1 + 128 + p.q - lz;
  if (mantissa == (std::uint64_t{1} << 53)) {
    mantissa >>= 1;
    ++e;
  }
  const std::int64_t biased = e + 52 + 1023;
  if (biased < 1 || biased > 2046) return false;
  out = std::bit_cast<double>(static_cast<std::uint64_t>(biased) << 52 |
                              (mantissa & ((std::uint64_t{1} << 52) - 1)));
  return true;
}


// The scratch stacks of a read, kept between reads (in a cache shared by
// every thread) up to a bounded size.
struct Scratch {
  std::vector<Frame> frames;
  std::vector<std::unique_ptr<KeyIndex>> indexes;
  // Children of the containers last closed, by shape (see Reader::open):
  // only the room containers are given, so it is kept from read to read.
  std::uint32_t sizes[kShapes] = {};
};

// Elements past which a scratch vector is given back after a read.
constexpr std::size_t kKeptScratch = std::size_t{1} << 16;
// Open containers the frame stack has room for on a first read.
constexpr std::size_t kFirstFrames = 64;
constexpr std::size_t kKeptIndexes = 16;
// Scratch sets kept for reads running at the same time.
constexpr std::size_t kKeptScratchSets = 16;

using ScratchCache = parallel::SharedCache<Scratch, kKeptScratchSets>;

// A scratch set with the room of a first read.
std::unique_ptr<Scratch> new_scratch() {
  auto s = std::make_unique<Scratch>();
  s->frames.reserve(kFirstFrames);
  return s;
}

// Room for the tree of a text of n bytes: its nodes take about twice its size
// (more for many short values, less for long strings); the arena grows when
// that is short.
std::size_t arena_hint(std::size_t n) noexcept { return n < (std::size_t{1} << 40) ? n * 2 : n; }

class Reader {
 public:
  // With check_utf8 the bytes 80-FF inside strings are checked to be UTF-8
  // (the only place a read that succeeds lets them through). Strings and
  // containers are built in memory (nullptr: the heap). A reader of one
  // string literal goes without the scratch.
  Reader(const char* begin, const char* end, std::uint32_t depth, bool check_utf8,
         std::pmr::memory_resource* memory = nullptr, bool stacks = true)
      : p_(reinterpret_cast<const unsigned char*>(begin)),
        end_(reinterpret_cast<const unsigned char*>(end)),
        depth_(depth),
        check_utf8_(check_utf8),
        memory_(memory != nullptr ? memory : json_heap()) {
    if (!stacks) return;
    std::unique_ptr<Scratch> kept = ScratchCache::instance().take();
    if (!kept) kept = new_scratch();
    frames_.swap(kept->frames);
    indexes_.swap(kept->indexes);
    sizes_ = kept->sizes;
    kept_ = std::move(kept);
  }

  ~Reader() {
    // The scratch is kept for a later read unless it grew large.
    frames_.clear();
    std::unique_ptr<Scratch> kept = std::move(kept_);
    if (!kept) return;
    if (frames_.capacity() <= kKeptScratch) frames_.swap(kept->frames);
    if (indexes_.size() > kKeptIndexes) indexes_.resize(kKeptIndexes);
    for (std::unique_ptr<KeyIndex>& index : indexes_)
      if (index && index->capacity() > kKeptScratch) index.reset();
    indexes_.swap(kept->indexes);
    ScratchCache::instance().give(std::move(kept));
  }

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads white space, one value and white space up to the end into root.
  bool document(JsonValue& root) {
    JsonTreeAccess::set_resource(root, memory_);
    if (!value(root)) return false;
    skip_ws();
    if (p_ != end_) return fail(JsonErrorKind::Syntax);
    return true;
  }

  JsonError error() const noexcept { return error_; }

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
    if (p_ != end_ && is_ws(*p_)) p_ = detail::json_skip_ws(scan_, p_ + 1, end_);
  }

  static JsonArray& array_of(const Frame& f) noexcept { return JsonTreeAccess::array(*f.node); }
  static JsonObject& object_of(const Frame& f) noexcept { return JsonTreeAccess::object(*f.node); }

  // Where the next element goes: a new element of the innermost open array.
  JsonValue& next_element() { return array_of(frames_.back()).emplace_back(); }

  // Opens a container in slot: its frame, and room for as many children as
  // the last container of the same shape had (at most one for every two
  // bytes left). A shape is the path from the root: each step the kind of
  // container and, within an object, the member's position (the elements of
  // an array tend to be alike, the members of an object not).
  void open(JsonValue& slot, bool object) {
    std::uint32_t shape = 0x2545F491u;
    if (!frames_.empty()) {
      const Frame& parent = frames_.back();
      const std::size_t position = parent.object ? object_of(parent).size() : 0;
      shape = static_cast<std::uint32_t>((parent.shape ^ position) * 0x9E3779B1u);
    }
    shape = (shape ^ (object ? 1u : 0u)) * 0x85EBCA6Bu;
    shape ^= shape >> 15;
    const std::size_t room = std::min<std::size_t>(sizes_[shape & (kShapes - 1)],
                                                   static_cast<std::size_t>(end_ - p_) / 2 + 1);
    if (object)
      JsonTreeAccess::make_object(slot, memory_).reserve(room);
    else
      JsonTreeAccess::make_array(slot, memory_).reserve(room);
    frames_.push_back(Frame{object, shape, &slot, nullptr});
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
        open(*slot, object);
        skip_ws();
        if (p_ != end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          close();
        } else if (object) {
          if (!member_key()) return false;
          slot = &object_of(frames_.back()).back().value;
          continue;
        } else {
          slot = &next_element();
          continue;
        }
      } else if (c == '"') {
        ++p_;
        if (!string_body(JsonTreeAccess::make_string(*slot, memory_))) return false;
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
            close();
            continue;
          }
          if (f.object) {
            if (!member_key()) return false;
            slot = &object_of(f).back().value;
          } else {
            slot = &next_element();
          }
          break;
        }
        if (d != close_byte) return fail(JsonErrorKind::Syntax);
        close();
      }
    }
  }

  // Closes the innermost container; its size is remembered for the next
  // container of its shape.
  void close() noexcept {
    const Frame& f = frames_.back();
    const std::size_t n = f.object ? object_of(f).size() : array_of(f).size();
    sizes_[f.shape & (kShapes - 1)] = static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu));
    frames_.pop_back();
    --depth_;
  }

  // After '{' or ',' in an object: white space, a key, white space, ':'. The
  // member is pushed with a null value.
  bool member_key() {
    skip_ws();
    if (p_ == end_ || *p_ != '"') return fail(JsonErrorKind::Syntax);
    ++p_;
    if (!string_body(object_of(frames_.back()).emplace_back().key)) return false;
    skip_ws();
    if (p_ == end_ || *p_ != ':') return fail(JsonErrorKind::Syntax);
    ++p_;
    return true;
  }

  // The member just completed is dropped when its key repeats an earlier one.
  bool keep_first_member(Frame& f) {
    JsonObject& members = object_of(f);
    const std::size_t held = members.size() - 1;
    const JsonMember* base = members.data();
    const std::string_view key = members.back().key.view();
    bool repeated = false;
    if (f.index != nullptr) {
      repeated = f.index->find_or_add(base, key, static_cast<std::uint32_t>(held));
    } else if (held < kJsonKeyIndexThreshold) {
      for (std::size_t i = 0; i < held; ++i)
        if (base[i].key == key) {
          repeated = true;
          break;
        }
    } else {
      // One index per nesting level, kept across objects and reads.
      const std::size_t level = frames_.size() - 1;
      if (indexes_.size() <= level) indexes_.resize(level + 1);
      if (!indexes_[level]) indexes_[level] = std::make_unique<KeyIndex>();
      f.index = indexes_[level].get();
      json_object_key_index(*f.index, base, held);
      repeated = f.index->find_or_add(base, key, static_cast<std::uint32_t>(held));
    }
    if (repeated) members.pop_back();
    return true;
  }

  bool literal(const char* text, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, text, n) != 0)
      return fail(JsonErrorKind::Syntax);
    p_ += n;
    return true;
  }

  // The first byte at or after p that ends a run of plain string content:
  // '"', '\', a control byte or, with check_utf8, the start of a malformed
  // character; or end.
  const unsigned char* string_stop(const unsigned char* p) const noexcept {
    return detail::json_string_stop(scan_, check_utf8_, p, end_);
  }

  // After the opening quote: the string's content up to and past its closing
  // quote, appended to out. Without escapes the content is copied once; with
  // them, out is first sized for the whole body.
  template <class String>
  bool string_body(String& out) {
    const unsigned char* run = p_;  // start of the bytes not yet copied
    const unsigned char* q = string_stop(p_);
    if (q != end_ && *q == '\\') {
      // Sized only for a body that does close: a broken one fails anyway.
      const unsigned char* bound = detail::json_string_bound(scan_, q, end_);
      if (bound != end_ && *bound == '"')
        out.reserve(out.size() + static_cast<std::size_t>(bound - run));
    }
    for (;;) {
      if (q == end_) return fail(JsonErrorKind::Syntax);
      const unsigned char c = *q;
      if (c >= 0x80) return fail(JsonErrorKind::InvalidUtf8);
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
          append_utf8(out, cp);
          break;
        }
        default: return fail(JsonErrorKind::Syntax);
      }
      run = p_;
      q = string_stop(p_);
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
    // The scan runs on locals; p_ is set once the literal has been scanned.
    const unsigned char* p = p_;
    const unsigned char* const end = end_;
    const unsigned char* const start = p;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (p == end || !is_digit(*p)) return fail(JsonErrorKind::Syntax);

    // Integer part.
    const unsigned char* const int_begin = p;
    std::uint64_t value = 0;
    if (*p == '0') {
      ++p;
      if (p != end && is_digit(*p)) return fail(JsonErrorKind::Syntax);  // leading zero
    } else {
      p = digit_run(p, end, 19, value);
    }
    const unsigned char* const int_end = p;
    const std::size_t int_digits = static_cast<std::size_t>(int_end - int_begin);

    // Fraction.
    const unsigned char* frac_begin = p;
    const unsigned char* frac_end = p;
    std::uint64_t frac_value = 0;
    bool has_frac = false;
    if (p != end && *p == '.') {
      has_frac = true;
      ++p;
      frac_begin = p;
      // The fraction's first digits are taken into frac_value while they fit.
      p = digit_run(p, end, 17, frac_value);
      frac_end = p;
      if (frac_begin == frac_end) return fail(JsonErrorKind::Syntax);
    }

    // Exponent, accumulated with saturation.
    bool has_exp = false;
    std::int64_t exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
      has_exp = true;
      ++p;
      bool exp_negative = false;
      if (p != end && (*p == '+' || *p == '-')) exp_negative = *p++ == '-';
      if (p == end || !is_digit(*p)) return fail(JsonErrorKind::Syntax);
      while (p != end && is_digit(*p)) {
        exponent = exponent * 10 + (*p++ - '0');
        if (exponent > kExponentCap) exponent = kExponentCap;
      }
      if (exp_negative) exponent = -exponent;
    }

    p_ = p;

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
    const std::int64_t frac_digits = frac_end - frac_begin;
    const std::uint64_t digits = (int_zero ? 0 : value) * kExactPow10Int[frac_digits] + frac_value;
    const std::int64_t scale = exponent - frac_digits;
    double d;
    if (digits == 0) {
      d = 0.0;
    } else if (digits <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
      // Both operands exact: one correctly rounded operation.
      d = static_cast<double>(digits);
      d = scale >= 0 ? d * kExactPow10[scale] : d / kExactPow10[-scale];
    } else if (!digits_to_double(digits, scale, d)) {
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
  std::pmr::memory_resource* const memory_;
  const detail::JsonScanKernels& scan_ = detail::json_scan_kernels();
  JsonError error_{JsonErrorKind::Syntax};
  std::vector<Frame> frames_;
  std::uint32_t* sizes_ = nullptr;  // the kept set's table of sizes
  std::vector<std::unique_ptr<KeyIndex>> indexes_;
  // The kept set the stacks came from, given back with them.
  std::unique_ptr<Scratch> kept_;
};

// A whole read into a new arena owned by the root; on failure the arena goes.
JsonResult<JsonValue> read_tree(const char* begin, const char* end, std::uint32_t depth,
                                bool check_utf8) {
  JsonArena* arena = JsonArena::create(arena_hint(static_cast<std::size_t>(end - begin)));
  JsonError error{JsonErrorKind::Syntax};
  {
    JsonValue root;
    bool ok;
    {
      Reader reader(begin, end, depth, check_utf8, arena);
      ok = reader.document(root);
      error = reader.error();
    }
    if (ok) {
      JsonTreeAccess::adopt_root(root, arena);
      return root;
    }
  }
  JsonArena::destroy(arena);
  return error;
}

void check_slice(std::string_view text, std::size_t start, std::size_t end) {
  VNT_CHECK(start <= end && end <= text.size(), "json slice: range outside the text");
  VNT_CHECK(end == text.size() || (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80,
            "json slice: end inside a character");
}

}  // namespace

JsonResult<JsonValue> json_parse(std::string_view text) {
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
  // Bytes 80-FF are allowed only inside strings, where the reader checks
  // them; so a read that succeeds has seen valid UTF-8 only, and a read that
  // fails is InvalidUtf8 when the text is not UTF-8, whatever fault it met.
  JsonResult<JsonValue> r = read_tree(text.data(), text.data() + text.size(), 0, true);
  if (!r && !detail::utf8_valid(text)) return JsonErrorKind::InvalidUtf8;
  return r;
}

JsonResult<JsonValue> json_parse(std::span<const std::uint8_t> bytes) {
  return json_parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

JsonResult<JsonValue> json_parse_slice(std::string_view text, std::size_t start, std::size_t end,
                                       std::uint32_t depth) {
  check_slice(text, start, end);
  return read_tree(text.data() + start, text.data() + end, depth, false);
}

namespace detail {

void keep_read_scratch(std::size_t readers) {
  ScratchCache::instance().fill(readers, [] { return new_scratch(); });
}

bool read_slice_into(std::string_view text, std::size_t start, std::size_t end, std::uint32_t depth,
                     JsonValue& slot) {
  check_slice(text, start, end);
  Reader reader(text.data() + start, text.data() + end, depth, false, slot.resource());
  return reader.document(slot);
}

}  // namespace detail

JsonResult<std::string> json_parse_string_slice(std::string_view text, std::size_t start,
                                                std::size_t end) {
  check_slice(text, start, end);
  return Reader(text.data() + start, text.data() + end, 0, false, nullptr, false).string_literal();
}

}  // namespace vntcore::json
