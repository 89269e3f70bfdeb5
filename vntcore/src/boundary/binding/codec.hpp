// The binding encoding: a cursor reader that refuses malformed bytes with the
// interface's exact texts, a growing writer, and Codec<T> for every type.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/buffer.hpp"
#include "bytes/byte_cursor.hpp"

namespace vntcore::binding {

// A reader's refusal; `text` is the exact refusal text.
struct ReadError {
  std::string text;
};

// Checks UTF-8 like the host's own decoder and returns its refusal text, or
// nothing when the bytes are valid.
std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes);

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) noexcept
      : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - p_); }

  // Refuses unless at least n bytes remain.
  void need(std::size_t n) const {
    if (remaining() < n) refuse_short(n);
  }
  std::span<const std::uint8_t> take(std::size_t n) {
    need(n);
    std::span<const std::uint8_t> s(p_, n);
    p_ += n;
    return s;
  }
  std::uint8_t u8() { return take(1)[0]; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(be(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(be(4)); }
  std::uint64_t u64() { return be(8); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  float f32() { return std::bit_cast<float>(u32()); }
  double f64() { return std::bit_cast<double>(u64()); }
  bool boolean();
  bool option_tag();
  // A length or count: a big-endian i32 that must not be negative.
  std::size_t length();
  std::string string();
  std::vector<std::uint8_t> byte_list();
  std::span<const std::uint8_t> byte_list_view();
  // n values of a fixed-width number type read as one block, when at least
  // n * sizeof(T) bytes remain; false (and nothing read) otherwise.
  template <class T>
  bool numbers(std::size_t n, T* out) {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
    if (n > remaining() / sizeof(T)) return false;
    const std::uint8_t* p = p_;
    for (std::size_t i = 0; i < n; ++i) out[i] = load_number<T>(p + i * sizeof(T));
    p_ = p + n * sizeof(T);
    return true;
  }

  // The whole-buffer rule: nothing may be left over.
  void finish() const;

  [[noreturn]] static void refuse(std::string text);

 private:
  [[noreturn]] void refuse_short(std::size_t n) const;
  template <class T>
  static T load_number(const std::uint8_t* p) noexcept {
    if constexpr (sizeof(T) == 1) {
      return static_cast<T>(*p);
    } else if constexpr (sizeof(T) == 2) {
      return static_cast<T>(load_be16(p));
    } else if constexpr (sizeof(T) == 4) {
      return std::bit_cast<T>(load_be32(p));
    } else {
      static_assert(sizeof(T) == 8);
      return std::bit_cast<T>(load_be64(p));
    }
  }
  std::uint64_t be(std::size_t n) {
    auto s = take(n);
    std::uint64_t v = 0;
    for (std::uint8_t b : s) v = (v << 8) | b;
    return v;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// Growing output in one malloc'd block that becomes the result buffer.
class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { buffer_release(buf_); }

  void reserve(std::size_t n);
  void bytes(const void* p, std::size_t n);
  void u8(std::uint8_t v) { bytes(&v, 1); }
  void u16(std::uint16_t v) { be(v, 2); }
  void u32(std::uint32_t v) { be(v, 4); }
  void u64(std::uint64_t v) { be(v, 8); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
  void boolean(bool v) { u8(v ? 1 : 0); }
  // Writes a length; a length above 2^31 - 1 is an internal fault.
  void length(std::size_t n);
  void string(std::string_view s) {
    length(s.size());
    bytes(s.data(), s.size());
  }
  void byte_list(std::span<const std::uint8_t> b) {
    length(b.size());
    bytes(b.data(), b.size());
  }

  std::size_t size() const noexcept { return static_cast<std::size_t>(buf_.len); }
  ByteBuffer release() noexcept {
    ByteBuffer b = buf_;
    buf_ = ByteBuffer{};
    return b;
  }

 private:
  void be(std::uint64_t v, std::size_t n) {
    std::uint8_t tmp[8];
    for (std::size_t i = 0; i < n; ++i) tmp[i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
    bytes(tmp, n);
  }
  ByteBuffer buf_{};
};

// Codec<T>::read(Reader&) and Codec<T>::write(Writer&, const T&); the
// generated binding adds the records and enumerations of the interface.
template <class T>
struct Codec;

#define VNT_SCALAR_CODEC(T, fn)                           \
  template <>                                             \
  struct Codec<T> {                                       \
    static T read(Reader& r) { return r.fn(); }           \
    static void write(Writer& w, const T& v) { w.fn(v); } \
    static constexpr std::size_t kMinSize = sizeof(T);    \
  };
VNT_SCALAR_CODEC(std::uint8_t, u8)
VNT_SCALAR_CODEC(std::uint16_t, u16)
VNT_SCALAR_CODEC(std::uint32_t, u32)
VNT_SCALAR_CODEC(std::uint64_t, u64)
VNT_SCALAR_CODEC(std::int32_t, i32)
VNT_SCALAR_CODEC(std::int64_t, i64)
VNT_SCALAR_CODEC(float, f32)
VNT_SCALAR_CODEC(double, f64)
VNT_SCALAR_CODEC(bool, boolean)
#undef VNT_SCALAR_CODEC

template <>
struct Codec<std::string> {
  static std::string read(Reader& r) { return r.string(); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static constexpr std::size_t kMinSize = 4;
};

// A list's elements; the reserve is capped by what the remaining bytes hold.
template <class T>
struct Codec<std::vector<T>> {
  static std::vector<T> read(Reader& r) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      return r.byte_list();
    } else {
      const std::size_t n = r.length();
      std::vector<T> out;
      // Lists of plain numbers are read as one block when they fit; a
      // truncated one is read element by element so that it is refused at
      // the same element as before.
      if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
        if (n <= r.remaining() / sizeof(T)) {
          out.resize(n);
          (void)r.numbers(n, out.data());
          return out;
        }
      }
      const std::size_t cap = r.remaining() / std::max<std::size_t>(Codec<T>::kMinSize, 1);
      out.reserve(n < cap ? n : cap);
      for (std::size_t i = 0; i < n; ++i) out.push_back(Codec<T>::read(r));
      return out;
    }
  }
  static void write(Writer& w, const std::vector<T>& v) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      w.byte_list(v);
    } else {
      w.length(v.size());
      for (const T& e : v) Codec<T>::write(w, e);
    }
  }
  static constexpr std::size_t kMinSize = 4;
};

// A map as its pairs, in the order given.
template <class K, class V>
struct Codec<std::vector<std::pair<K, V>>> {
  using Pair = std::pair<K, V>;
  static std::vector<Pair> read(Reader& r) {
    const std::size_t n = r.length();
    std::vector<Pair> out;
    const std::size_t cap = r.remaining() / (Codec<K>::kMinSize + Codec<V>::kMinSize);
    out.reserve(n < cap ? n : cap);
    for (std::size_t i = 0; i < n; ++i) {
      K k = Codec<K>::read(r);
      V v = Codec<V>::read(r);
      out.emplace_back(std::move(k), std::move(v));
    }
    return out;
  }
  static void write(Writer& w, const std::vector<Pair>& v) {
    w.length(v.size());
    for (const Pair& p : v) {
      Codec<K>::write(w, p.first);
      Codec<V>::write(w, p.second);
    }
  }
  static constexpr std::size_t kMinSize = 4;
};

template <class T>
struct Codec<std::optional<T>> {
  static std::optional<T> read(Reader& r) {
    if (!r.option_tag()) return std::nullopt;
    return Codec<T>::read(r);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    w.u8(v ? 1 : 0);
    if (v) Codec<T>::write(w, *v);
  }
  static constexpr std::size_t kMinSize = 1;
};

// Reads a field-less enumeration's number and checks it against its count.
template <class E>
E read_enum_number(Reader& r, std::string_view name, std::int32_t count) {
  const std::int32_t n = r.i32();
  if (n < 1 || n > count) {
    Reader::refuse("Invalid " + std::string(name) + " enum value: " + std::to_string(n));
  }
  return static_cast<E>(n - 1);
}

// One whole-buffer value: read, then nothing may be left.
template <class T>
T lift_value(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  T v = Codec<T>::read(r);
  r.finish();
  return v;
}

template <class T>
ByteBuffer lower_value(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  return w.release();
}

}  // namespace vntcore::binding
