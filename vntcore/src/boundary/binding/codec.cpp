#include "binding/codec.hpp"

#include <cstdlib>
#include <new>

#include "ffi_guard/fault.hpp"
#include "unicode/utf8.hpp"

namespace vntcore::binding {

// The refusal names the kind of fault and where it starts as the host's own
// decoder words it: the index of the first ill-formed sequence, and either
// the length of its maximal ill-formed part or that the input ended inside it.
std::optional<std::string> utf8_error(std::span<const std::uint8_t> v) {
  const std::size_t at = unicode::utf8_valid_prefix(v.data(), v.size());
  if (at == v.size()) return std::nullopt;
  const unicode::Utf8Char ch = unicode::utf8_at(v.data() + at, v.data() + v.size());
  if (ch.truncated) return "incomplete utf-8 byte sequence from index " + std::to_string(at);
  return "invalid utf-8 sequence of " + std::to_string(ch.len) + " bytes from index " +
         std::to_string(at);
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
