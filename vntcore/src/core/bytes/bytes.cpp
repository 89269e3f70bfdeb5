#include "bytes/bytes.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "bytes/secure_wipe.hpp"
#include "ffi_guard/fault.hpp"

namespace vntcore {

void secure_wipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
#if defined(__GNUC__) || defined(__clang__)
  // A plain memset, then a barrier that tells the compiler the cleared bytes
  // are still read, so the stores stay.
  std::memset(data, 0, size);
  __asm__ volatile("" : : "r"(data) : "memory");
#else
  volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
#endif
}

ByteBuffer buffer_alloc(std::uint64_t size, bool zero) {
  if (size > kMaxBufferSize)
    throw BridgeFault("ByteBuffer size exceeds the largest signed 64-bit value");
  if (size == 0) return ByteBuffer{};
  if (size > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  void* p = zero ? std::calloc(static_cast<std::size_t>(size), 1)
                 : std::malloc(static_cast<std::size_t>(size));
  if (p == nullptr) throw std::bad_alloc();
  return ByteBuffer{size, size, static_cast<std::uint8_t*>(p)};
}

void buffer_release(ByteBuffer& buf) noexcept {
  std::free(buf.data);
  buf = ByteBuffer{};
}

ByteBuffer buffer_copy(std::span<const std::uint8_t> bytes) {
  ByteBuffer b = buffer_alloc(bytes.size(), false);
  if (!bytes.empty()) std::memcpy(b.data, bytes.data(), bytes.size());
  return b;
}

ByteBuffer buffer_from_text(std::string_view text) {
  try {
    return buffer_copy({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  } catch (...) {
    return ByteBuffer{};
  }
}

ByteList::ByteList(std::size_t len) {
  VNT_CHECK(len <= 0x7FFF'FFFFu, "byte list longer than 2147483647 bytes");
  buf_ = buffer_alloc(len + 4, false);
}

ByteList& ByteList::operator=(ByteList&& o) noexcept {
  if (this != &o) {
    buffer_release(buf_);
    buf_ = o.buf_;
    o.buf_ = ByteBuffer{};
  }
  return *this;
}

ByteBuffer ByteList::release_encoded() {
  if (buf_.data == nullptr) {
    ByteBuffer b = buffer_alloc(4, true);
    return b;
  }
  const std::uint64_t n = buf_.len - 4;
  buf_.data[0] = static_cast<std::uint8_t>(n >> 24);
  buf_.data[1] = static_cast<std::uint8_t>(n >> 16);
  buf_.data[2] = static_cast<std::uint8_t>(n >> 8);
  buf_.data[3] = static_cast<std::uint8_t>(n);
  ByteBuffer out = buf_;
  buf_ = ByteBuffer{};
  return out;
}

}  // namespace vntcore
