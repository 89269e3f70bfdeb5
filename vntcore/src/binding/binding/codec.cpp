#include "binding/codec.hpp"

#include <cstdlib>
#include <new>

#include "ffi_guard/fault.hpp"

namespace vntcore::binding {

// Not unicode::utf8_valid on purpose: the refusal text must name the kind of
// fault and where it starts exactly as the host's own decoder words it, so
// this walk keeps the width it had reached when the sequence broke.
std::optional<std::string> utf8_error(std::span<const std::uint8_t> v) {
  const std::size_t len = v.size();
  std::size_t i = 0;
  auto invalid = [](std::size_t n, std::size_t at) {
    return "invalid utf-8 sequence of " + std::to_string(n) + " bytes from index " +
           std::to_string(at);
  };
  auto incomplete = [](std::size_t at) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(at);
  };
  auto cont = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
  while (i < len) {
    const std::uint8_t first = v[i];
    if (first < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    std::size_t width = 0;
    if (first >= 0xC2 && first <= 0xDF)
      width = 2;
    else if (first >= 0xE0 && first <= 0xEF)
      width = 3;
    else if (first >= 0xF0 && first <= 0xF4)
      width = 4;
    if (width == 0) return invalid(1, start);
    if (start + 1 >= len) return incomplete(start);
    const std::uint8_t second = v[start + 1];
    bool ok2;
    if (width == 2)
      ok2 = cont(second);
    else if (width == 3)
      ok2 = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
            (first >= 0xE1 && first <= 0xEC && cont(second)) ||
            (first == 0xED && second >= 0x80 && second <= 0x9F) || (first >= 0xEE && cont(second));
    else
      ok2 = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
            (first >= 0xF1 && first <= 0xF3 && cont(second)) ||
            (first == 0xF4 && second >= 0x80 && second <= 0x8F);
    if (!ok2) return invalid(1, start);
    for (std::size_t k = 2; k < width; ++k) {
      if (start + k >= len) return incomplete(start);
      if (!cont(v[start + k])) return invalid(k, start);
    }
    i = start + width;
  }
  return std::nullopt;
}

void Reader::refuse(std::string text) { throw ReadError{std::move(text)}; }

void Reader::refuse_short(std::size_t n) const {
  refuse("not enough bytes remaining in buffer (" + std::to_string(remaining()) + " < " +
         std::to_string(n) + ")");
}

bool Reader::boolean() {
  const std::uint8_t b = u8();
  if (b > 1) refuse("unexpected byte for Boolean");
  return b == 1;
}

bool Reader::option_tag() {
  const std::uint8_t b = u8();
  if (b > 1) refuse("unexpected tag byte for Option");
  return b == 1;
}

std::size_t Reader::length() {
  const std::int32_t n = i32();
  if (n < 0) refuse("out of range integral type conversion attempted");
  return static_cast<std::size_t>(n);
}

std::string Reader::string() {
  auto s = take(length());
  if (auto err = utf8_error(s)) refuse(std::move(*err));
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::vector<std::uint8_t> Reader::byte_list() {
  auto s = byte_list_view();
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::span<const std::uint8_t> Reader::byte_list_view() { return take(length()); }

void Reader::finish() const {
  if (remaining() != 0)
    refuse("junk data left in buffer after lifting (count: " + std::to_string(remaining()) + ")");
}

void Writer::reserve(std::size_t n) {
  if (buf_.capacity - buf_.len >= n) return;
  VNT_CHECK(n <= kMaxBufferSize - buf_.len, "encoded value too large");
  std::uint64_t cap = buf_.capacity * 2;
  if (cap < buf_.len + n) cap = buf_.len + n;
  if (cap < 64) cap = 64;
  buffer_grow(buf_, cap);
}

void Writer::bytes(const void* p, std::size_t n) {
  if (n == 0) return;
  reserve(n);
  std::memcpy(buf_.data + buf_.len, p, n);
  buf_.len += n;
}

void Writer::length(std::size_t n) {
  VNT_CHECK(n <= 0x7FFF'FFFFu, "length above 2147483647 cannot be encoded");
  u32(static_cast<std::uint32_t>(n));
}

}  // namespace vntcore::binding
