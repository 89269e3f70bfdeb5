// The engine's own JSON: a value tree, a strict reader and a compact writer
// with a canonical key order.
//
// Reading (json_parse) is RFC 8259 JSON with these fixed choices, so the same
// text gives the same tree on every machine:
//   - a UTF-8 byte-order mark before the text is skipped;
//   - one trailing comma before the closing bracket of an array or object is
//     accepted ([1,2,] is [1,2]);
//   - a repeated object key keeps its first occurrence (position and value);
//     later ones are read in full, then dropped;
//   - a \u escape of an unpaired surrogate is refused;
//   - at most kJsonMaxDepth (513) containers may be open at once;
//   - number literals get one of four kinds by fixed rules (see JsonNumber),
//     and some well-formed literals are refused as out of range.
// White space is exactly space, tab, line feed and carriage return.
//
// Writing (json_write) has one compact form (no white space) and one option,
// sort_keys: members of every object are then written in the canonical key
// order of json_key_cmp. Doubles are written to 17 significant digits as C's
// %.17g does, correctly rounded on every platform.
//
// Trees are plain data: every node owns its children (a parsed tree's root owns
// the memory of all its nodes), there is no sharing and no parent link, a tree
// can move between threads and be read from several at once. The only state
// kept between calls is invisible and tied to no thread: the reader's and
// writer's scratch stacks and the memory of recently freed parsed trees, each
// kept up to a fixed bound in a process-wide cache for the next reads and
// writes, so a thread's end releases nothing. None of the tree operations
// (reading, writing, copying, comparing, destroying) recurses, so deep trees
// need no stack beyond a small fixed amount, on any thread.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ffi_guard/fault.hpp"

namespace vntcore::json {

// ---------------------------------------------------------------------------
// Numbers

// Unsigned 128-bit integer (the mantissa of a decimal).
__extension__ typedef unsigned __int128 JsonU128;

// mantissa x 10^exponent, negated when negative is set. The reader produces
// only normalised decimals: the mantissa is not a multiple of 10 unless it is
// 0, and a zero mantissa has negative false and exponent 0.
struct JsonDecimal {
  bool negative = false;
  std::int32_t exponent = 0;
  JsonU128 mantissa = 0;

  friend bool operator==(const JsonDecimal&, const JsonDecimal&) = default;
};

// The four number kinds, in declaration order.
enum class JsonNumberKind : std::uint32_t {
  I64,      // every integer literal (no fraction, no exponent) in the signed
            // 64-bit range, -0 included (read as 0)
  U64,      // a non-negative integer literal above the signed range that fits
            // 64 unsigned bits
  F64,      // a literal with a fraction or an exponent and at most 17 counted
            // digits (integer digits, unless the integer part is a lone 0, plus
            // fraction digits), converted to the nearest double
  Decimal,  // every other literal: 18 or more counted digits, or an integer
            // beyond both 64-bit ranges
};

class JsonNumber {
 public:
  constexpr JsonNumber() noexcept : JsonNumber(JsonNumberKind::I64) {}

  static constexpr JsonNumber from_i64(std::int64_t v) noexcept {
    JsonNumber n(JsonNumberKind::I64);
    n.i64_ = v;
    return n;
  }
  static constexpr JsonNumber from_u64(std::uint64_t v) noexcept {
    JsonNumber n(JsonNumberKind::U64);
    n.u64_ = v;
    return n;
  }
  static constexpr JsonNumber from_f64(double v) noexcept {
    JsonNumber n(JsonNumberKind::F64);
    n.f64_ = v;
    return n;
  }
  static constexpr JsonNumber from_decimal(const JsonDecimal& d) noexcept {
    JsonNumber n(JsonNumberKind::Decimal);
    n.negative_ = d.negative;
    n.exponent_ = d.exponent;
    n.mantissa_[0] = static_cast<std::uint64_t>(d.mantissa);
    n.mantissa_[1] = static_cast<std::uint64_t>(d.mantissa >> 64);
    return n;
  }

  constexpr JsonNumberKind kind() const noexcept { return static_cast<JsonNumberKind>(kind_); }
  constexpr bool is_i64() const noexcept { return kind() == JsonNumberKind::I64; }
  constexpr bool is_u64() const noexcept { return kind() == JsonNumberKind::U64; }
  constexpr bool is_f64() const noexcept { return kind() == JsonNumberKind::F64; }
  constexpr bool is_decimal() const noexcept { return kind() == JsonNumberKind::Decimal; }

  // The held value; asking for another kind than the held one is a fault.
  std::int64_t i64() const {
    VNT_CHECK(is_i64(), "JsonNumber: not I64");
    return i64_;
  }
  std::uint64_t u64() const {
    VNT_CHECK(is_u64(), "JsonNumber: not U64");
    return u64_;
  }
  double f64() const {
    VNT_CHECK(is_f64(), "JsonNumber: not F64");
    return f64_;
  }
  JsonDecimal decimal() const {
    VNT_CHECK(is_decimal(), "JsonNumber: not Decimal");
    return JsonDecimal{negative_, exponent_,
                       (static_cast<JsonU128>(mantissa_[1]) << 64) | mantissa_[0]};
  }

  // Equality within the same kind only: I64 and U64 by value, F64 by IEEE
  // equality (0.0 == -0.0, NaN equals nothing), Decimal field by field. An
  // I64 1 and an F64 1.0 are unequal.
  friend bool operator==(const JsonNumber& a, const JsonNumber& b) noexcept;

 private:
  constexpr explicit JsonNumber(JsonNumberKind k) noexcept
      : kind_(static_cast<std::uint8_t>(k)), negative_(false), exponent_(0), mantissa_{0, 0} {}

  std::uint8_t kind_;
  bool negative_;          // Decimal only
  std::int32_t exponent_;  // Decimal only
  union {
    std::int64_t i64_;
    std::uint64_t u64_;
    double f64_;
    std::uint64_t mantissa_[2];  // Decimal: low, high
  };
};

// ---------------------------------------------------------------------------
// Values
//
// Storage. A value built by code keeps its strings and containers on the heap.
// A tree made by json_parse keeps all of its nodes, strings and member lists
// in one arena of chunks owned by its root: the read makes a handful of
// allocations and dropping the root frees the chunks without visiting the
// nodes. The containers and strings are allocator-aware (std::pmr), so a value
// stored into a container lands in that container's memory:
//   - moving a parsed root (construction or assignment) hands its arena over;
//   - moving or copying a value out of a parsed tree into a free-standing value
//     or a heap container copies it to the heap;
//   - a value stored into a node of a parsed tree (assignment, push_back,
//     json_object_insert) is copied into that tree's arena, or, for another
//     parsed root, the tree takes over that root's arena whole;
//   - moving within one tree only moves pointers.
// Holding a JsonArray, JsonObject or JsonString taken out of a parsed tree by
// reference beyond the life of its root is, as for any container, an error.
// Move-constructing a container (JsonObject o(std::move(v.as_object()))) keeps
// the memory it is in, as std::pmr containers do: to take one out of a parsed
// tree, pass JsonAllocator(json_heap()) as the second argument, or wrap it in a
// JsonValue, which copies it to the heap.

class JsonValue;
struct JsonMember;

// The allocator every JSON container and string takes.
using JsonAllocator = std::pmr::polymorphic_allocator<std::byte>;

// The memory of values built by code.
inline std::pmr::memory_resource* json_heap() noexcept { return std::pmr::new_delete_resource(); }

// A string of a value or a key: a std::pmr::string that converts to
// std::string and compares with std::string, string views and literals.
class JsonString : public std::pmr::string {
 public:
  using std::pmr::string::basic_string;
  JsonString() noexcept : std::pmr::string(JsonAllocator(json_heap())) {}
  JsonString(const char* s) : std::pmr::string(s, JsonAllocator(json_heap())) {}
  JsonString(std::string_view s) : std::pmr::string(s, JsonAllocator(json_heap())) {}
  JsonString(const std::string& s) : std::pmr::string(s, JsonAllocator(json_heap())) {}
  explicit JsonString(const JsonAllocator& a) noexcept : std::pmr::string(a) {}
  JsonString(std::string_view s, const JsonAllocator& a) : std::pmr::string(s, a) {}
  JsonString(JsonString&& s, const JsonAllocator& a) : std::pmr::string(std::move(s), a) {}
  JsonString(const JsonString& s) : std::pmr::string(s, JsonAllocator(json_heap())) {}
  JsonString(JsonString&& s) noexcept = default;
  JsonString& operator=(const JsonString& s) {
    assign(s.data(), s.size());
    return *this;
  }
  JsonString& operator=(JsonString&& s) = default;
  JsonString& operator=(std::string_view s) {
    assign(s.data(), s.size());
    return *this;
  }
  JsonString& operator=(const std::string& s) {
    assign(s.data(), s.size());
    return *this;
  }
  JsonString& operator=(const char* s) {
    assign(s);
    return *this;
  }

  std::string_view view() const noexcept { return {data(), size()}; }
  std::string str() const { return std::string(data(), size()); }
  operator std::string() const { return str(); }

  friend bool operator==(const JsonString& a, const JsonString& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const JsonString& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const JsonString& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const JsonString& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const JsonString& a, const JsonString& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const JsonString& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const JsonString& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const JsonString& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }
};

// An array: elements in text (or insertion) order.
using JsonArray = std::pmr::vector<JsonValue>;
// An object: members in order of first appearance in the text (or of
// insertion). After a read no two members share a key; keys compare as exact
// bytes.
using JsonObject = std::pmr::vector<JsonMember>;

// The variants of JsonValue, in declaration order.
enum class JsonKind : std::uint32_t { Null, Bool, Number, String, Array, Object };

class JsonValue {
 public:
  using allocator_type = JsonAllocator;

  JsonValue() noexcept : kind_(JsonKind::Null), scalar_{} {}
  JsonValue(std::nullptr_t) noexcept : JsonValue() {}
  // Only a real bool makes a Bool (no pointer or integer conversions).
  template <class B>
  requires std::same_as<B, bool>
  explicit JsonValue(B b) noexcept : kind_(JsonKind::Bool), scalar_{} { scalar_.bool_ = b; }
  explicit JsonValue(JsonNumber n) noexcept : kind_(JsonKind::Number), scalar_{} {
    scalar_.number_ = n;
  }
  explicit JsonValue(const std::string& s) : kind_(JsonKind::String), string_(s) {}
  explicit JsonValue(std::string_view s) : kind_(JsonKind::String), string_(s) {}
  explicit JsonValue(const char* s) : kind_(JsonKind::String), string_(s) {}
  explicit JsonValue(JsonString s);
  // A container taken out of a parsed tree is copied to the heap.
  explicit JsonValue(JsonArray a);
  explicit JsonValue(JsonObject o);

  static JsonValue from_i64(std::int64_t v) noexcept { return JsonValue(JsonNumber::from_i64(v)); }
  static JsonValue from_u64(std::uint64_t v) noexcept { return JsonValue(JsonNumber::from_u64(v)); }
  static JsonValue from_f64(double v) noexcept { return JsonValue(JsonNumber::from_f64(v)); }

  // Copies are deep (json_value_clone) and on the heap; moves leave Null
  // behind. A move out of a parsed tree (of anything but its root) copies.
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  // Construction inside a container whose memory is alloc (used by the
  // std::pmr containers): the value ends up in that memory.
  JsonValue(std::allocator_arg_t, const allocator_type& alloc) noexcept
      : kind_(JsonKind::Null), scalar_{} {
    scalar_.resource_ = alloc.resource();
  }
  JsonValue(std::allocator_arg_t, const allocator_type& alloc, const JsonValue& other);
  JsonValue(std::allocator_arg_t, const allocator_type& alloc, JsonValue&& other) noexcept;
  template <class... Args>
  requires(sizeof...(Args) > 0 && std::constructible_from<JsonValue, Args...> &&
           !(sizeof...(Args) == 1 && (std::same_as<std::remove_cvref_t<Args>, JsonValue> && ...)))
      JsonValue(std::allocator_arg_t, const allocator_type& alloc, Args&&... args)
      : JsonValue(std::allocator_arg, alloc, JsonValue(std::forward<Args>(args)...)) {}

  // The memory this value's strings and containers come from.
  std::pmr::memory_resource* resource() const noexcept;

  JsonKind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == JsonKind::Null; }
  bool is_bool() const noexcept { return kind_ == JsonKind::Bool; }
  bool is_number() const noexcept { return kind_ == JsonKind::Number; }
  bool is_string() const noexcept { return kind_ == JsonKind::String; }
  bool is_array() const noexcept { return kind_ == JsonKind::Array; }
  bool is_object() const noexcept { return kind_ == JsonKind::Object; }

  // The held value; asking for another variant than the held one is a fault.
  bool as_bool() const {
    check(JsonKind::Bool);
    return scalar_.bool_;
  }
  const JsonNumber& as_number() const {
    check(JsonKind::Number);
    return scalar_.number_;
  }
  const JsonString& as_string() const {
    check(JsonKind::String);
    return string_;
  }
  JsonString& as_string() {
    check(JsonKind::String);
    return string_;
  }
  const JsonArray& as_array() const {
    check(JsonKind::Array);
    return array_;
  }
  JsonArray& as_array() {
    check(JsonKind::Array);
    return array_;
  }
  const JsonObject& as_object() const {
    check(JsonKind::Object);
    return object_;
  }
  JsonObject& as_object() {
    check(JsonKind::Object);
    return object_;
  }

  // The held value, or nullptr when the value is of another variant.
  const JsonNumber* if_number() const noexcept { return is_number() ? &scalar_.number_ : nullptr; }
  const JsonString* if_string() const noexcept { return is_string() ? &string_ : nullptr; }
  const JsonArray* if_array() const noexcept { return is_array() ? &array_ : nullptr; }
  JsonArray* if_array() noexcept { return is_array() ? &array_ : nullptr; }
  const JsonObject* if_object() const noexcept { return is_object() ? &object_ : nullptr; }
  JsonObject* if_object() noexcept { return is_object() ? &object_ : nullptr; }

 private:
  struct Scalar {
    union {
      bool bool_;
      JsonNumber number_;
    };
    // Where strings or containers stored into this value go; nullptr is the
    // heap.
    std::pmr::memory_resource* resource_;
    constexpr Scalar() noexcept : number_(), resource_(nullptr) {}
  };

  void check(JsonKind k) const { VNT_CHECK(kind_ == k, "JsonValue: wrong variant"); }
  static void release(JsonValue& v, int depth) noexcept;
  // Destroys the held value (freeing an owned arena), leaving Null in the
  // same memory.
  void reset() noexcept;
  // Takes other's value and arena ownership as they are; other is left Null.
  void steal(JsonValue& other) noexcept;
  // Builds a copy of other, or takes it over, in memory r.
  void place(std::pmr::memory_resource* r, JsonValue&& other);

  JsonKind kind_;
  bool owns_ = false;  // a parsed root: resource() is an arena freed with this value
  union {
    Scalar scalar_;
    JsonString string_;
    JsonArray array_;
    JsonObject object_;
  };

  friend class JsonTreeAccess;
};

struct JsonMember {
  using allocator_type = JsonAllocator;

  JsonString key;
  JsonValue value;

  JsonMember() = default;
  template <class K, class V>
  requires std::constructible_from<JsonString, K&&> && std::constructible_from<JsonValue, V&&>
  JsonMember(K&& k, V&& v) : key(std::forward<K>(k)), value(std::forward<V>(v)) {}
  JsonMember(const JsonMember& other) = default;
  JsonMember(JsonMember&& other) noexcept;
  JsonMember& operator=(const JsonMember& other) = default;
  JsonMember& operator=(JsonMember&& other) noexcept;

  JsonMember(std::allocator_arg_t, const allocator_type& alloc) noexcept
      : key(alloc), value(std::allocator_arg, alloc) {}
  JsonMember(std::allocator_arg_t, const allocator_type& alloc, const JsonMember& other)
      : key(other.key.view(), alloc), value(std::allocator_arg, alloc, other.value) {}
  JsonMember(std::allocator_arg_t, const allocator_type& alloc, JsonMember&& other) noexcept;
  template <class K, class V>
  requires std::constructible_from<std::string_view, K&&> && std::constructible_from<JsonValue, V&&>
  JsonMember(std::allocator_arg_t, const allocator_type& alloc, K&& k, V&& v)
      : key(std::string_view(k), alloc),
        value(std::allocator_arg, alloc, JsonValue(std::forward<V>(v))) {}
};

inline JsonValue::JsonValue(JsonValue&& other) noexcept : kind_(JsonKind::Null), scalar_{} {
  switch (other.kind_) {
    case JsonKind::Null: return;
    case JsonKind::Bool:
      kind_ = JsonKind::Bool;
      scalar_.bool_ = other.scalar_.bool_;
      return;
    case JsonKind::Number:
      // Scalars move inline; the moved-to value is a free-standing one.
      kind_ = JsonKind::Number;
      scalar_.number_ = other.scalar_.number_;
      return;
    default: place(nullptr, std::move(other));
  }
}

inline JsonValue::~JsonValue() {
  if (kind_ >= JsonKind::String || owns_) reset();
}

// Structural equality: same variant; null equals null; booleans and strings by
// value and bytes; numbers as JsonNumber's operator== says; arrays element by
// element; objects member by member at the same positions (same key bytes,
// equal values), so the same members in another order are unequal.
bool json_value_eq(const JsonValue& a, const JsonValue& b);
inline bool operator==(const JsonValue& a, const JsonValue& b) { return json_value_eq(a, b); }
bool operator==(const JsonMember& a, const JsonMember& b);

// Deep copies.
JsonValue json_value_clone(const JsonValue& value);
JsonObject json_object_clone(const JsonObject& members);

// The value of the first member whose key equals key byte for byte, or nullptr.
// Linear search.
const JsonValue* json_object_get(const JsonObject& object, std::string_view key) noexcept;
JsonValue* json_object_get(JsonObject& object, std::string_view key) noexcept;

// If a member with that key exists its value is replaced (the member keeps its
// position); otherwise a member with a copy of the key is appended.
void json_object_insert(JsonObject& object, std::string_view key, JsonValue value);

// Whether a member has exactly that key. Linear search.
bool json_object_contains(const JsonObject& object, std::string_view key) noexcept;

// The double nearest to a decimal number (its digits times ten to its
// exponent, then its sign), or nothing when that lies outside the range of
// doubles. Never the case for a decimal the reader made (its exponent is
// bounded), only for one built by code.
std::optional<double> json_decimal_to_f64(const JsonDecimal& d);

// ---------------------------------------------------------------------------
// Reading

// Largest number of containers (arrays and objects, the root included) open at
// once; the 514th is refused with TooDeep at its opening bracket.
inline constexpr std::uint32_t kJsonMaxDepth = 513;

// Number of members an object holds before the reader finds repeated keys
// through a hashed index instead of a linear scan.
inline constexpr std::size_t kJsonKeyIndexThreshold = 16;

// Why a read failed; the code of each kind is its declaration index.
enum class JsonErrorKind : std::uint32_t {
  InvalidUtf8,       // 0: the bytes after the byte-order mark are not valid UTF-8
  Syntax,            // 1: any grammar fault, or anything but white space after the value
  TooDeep,           // 2: a container would open at nesting depth 514 or more
  NumberOutOfRange,  // 3: a double literal rounding to an infinity, or a decimal
                     //    whose exponent before normalisation is outside -128..127
};

constexpr std::uint32_t json_error_code(JsonErrorKind k) noexcept {
  return static_cast<std::uint32_t>(k);
}

// The failure of a read: a kind and nothing else (no position).
struct JsonError {
  constexpr JsonError(JsonErrorKind k) noexcept : kind(k) {}
  JsonErrorKind kind;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

// A value of T or a JsonError.
template <class T>
using JsonResult = Result<T, JsonError>;

// Reads one whole document: skips a byte-order mark (EF BB BF), requires the
// rest to be valid UTF-8 (else InvalidUtf8), then exactly one value with
// optional white space around it. An empty text, or white space only, is
// Syntax. On failure nothing read before is kept.
JsonResult<JsonValue> json_parse(std::span<const std::uint8_t> bytes);
JsonResult<JsonValue> json_parse(std::string_view text);

// Reads one value from text[start, end) of a text already known to be valid
// UTF-8, with the nesting counter starting at depth (a value read here at depth
// d behaves as it would at that place in the whole text). White space may
// surround the value, which must reach exactly end (else Syntax). No
// byte-order mark is skipped and no UTF-8 check is made. start <= end <=
// text.size() with end on a character boundary, or the call faults.
JsonResult<JsonValue> json_parse_slice(std::string_view text, std::size_t start, std::size_t end,
                                       std::uint32_t depth);

// Reads one string literal whose opening quote is at start and whose closing
// quote is the last byte before end (else Syntax). Same preconditions as
// json_parse_slice.
JsonResult<std::string> json_parse_string_slice(std::string_view text, std::size_t start,
                                                std::size_t end);

// ---------------------------------------------------------------------------
// Writing

// Appends the compact text of value to out. With sort_keys, every object of
// two or more members, at every depth, is written in canonical key order
// (json_object_canonical_order); without it in stored order. Never fails.
void json_write(std::vector<std::uint8_t>& out, const JsonValue& value, bool sort_keys);
void json_write(std::string& out, const JsonValue& value, bool sort_keys);

// json_write into a new buffer (first reserved at 4,096 bytes).
std::vector<std::uint8_t> json_to_bytes(const JsonValue& value, bool sort_keys);
std::string json_to_string(const JsonValue& value, bool sort_keys);

// Appends one string literal: the bytes of text, with '"' '\' '/' written as
// \" \\ \/, 08 09 0A 0C 0D as \b \t \n \f \r, other bytes 00-1F as \u00xx
// (lower-case hex), and everything else (7F and non-ASCII included) raw.
void json_write_string(std::vector<std::uint8_t>& out, std::string_view text);
void json_write_string(std::string& out, std::string_view text);

// The text of one double as %.17g gives it (1e+17, 0.10000000000000001,
// 4.9406564584124654e-324, -0); a NaN or an infinity is written "0".
std::string json_format_double(double x);

// ---------------------------------------------------------------------------
// Canonical key order
//
// Keys are compared as lists of collation tokens: digit runs by value, base
// letters before accents before case, punctuation in a fixed order; keys whose
// tokens tie are ordered by code points. It is a total order: two keys compare
// equal only when their bytes are equal.

// The token kinds, in rank order (a lower rank sorts first).
enum class JsonKeyTokenKind : std::uint8_t { Symbol, DigitRun, LatinLetter, OtherAlphanumeric };

struct JsonKeyToken {
  JsonKeyTokenKind kind = JsonKeyTokenKind::Symbol;
  std::uint8_t accent = 0;       // LatinLetter: 0 none, 1 acute ... 20 other mark
  std::uint8_t letter_case = 0;  // LatinLetter: 0 lower, 2 upper
  std::uint8_t changed = 0;      // OtherAlphanumeric: 1 when lower-casing changes it
  std::uint16_t primary = 0;     // LatinLetter: a..z as 0, 2, .. 50; 17 dotless i; 51 thorn
  std::uint32_t weight = 0;      // Symbol, OtherAlphanumeric
  std::string_view digits;       // DigitRun: the run as written, leading zeros included

  friend bool operator==(const JsonKeyToken&, const JsonKeyToken&) = default;
};

// The tokens of a key, left to right. Digit-run tokens point into key, which
// must outlive them. Bytes that are not valid UTF-8 each give a symbol token.
std::vector<JsonKeyToken> json_key_tokens(std::string_view key);

// Compares two keys through their tokens (json_key_tokens of a and b):
// primary weights, then token count, then accents, then case, then code points.
std::strong_ordering json_key_tokens_cmp(std::span<const JsonKeyToken> a_tokens,
                                         std::span<const JsonKeyToken> b_tokens, std::string_view a,
                                         std::string_view b);

// The canonical comparison of two keys.
std::strong_ordering json_key_cmp(std::string_view a, std::string_view b);

// Compares two strings character by character by code point (for valid UTF-8
// the same as byte order, which decides for other bytes).
std::strong_ordering string_codepoint_cmp(std::string_view a, std::string_view b) noexcept;

// The members of an object in canonical order (members whose keys are equal
// bytes keep their stored order).
std::vector<const JsonMember*> json_object_canonical_order(const JsonObject& members);

// ---------------------------------------------------------------------------
// String lists and sets

// Hashes strings with a key drawn at random for the thread that creates the
// hasher (the hasher keeps its key when copied to other threads).
struct StringHash {
  using is_transparent = void;
  StringHash() noexcept;
  std::size_t operator()(std::string_view s) const noexcept;
  std::uint64_t k0;
  std::uint64_t k1;
};

// An unordered set of strings; its iteration order is never used for output.
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

// A new owned list holding copies of the strings, in the same order.
std::vector<std::string> string_list_clone(std::span<const std::string> list);

// Moves the strings into a set; a later duplicate collapses into the member
// already held.
StringSet string_set_from_list(std::vector<std::string> list);

// The stored entry equal to s (exact bytes), or nullptr.
const std::string* string_set_find(const StringSet& set, std::string_view s) noexcept;

}  // namespace vntcore::json
