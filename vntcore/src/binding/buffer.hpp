// Owned byte buffers of the bridge: allocation, validation and take-over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vntcore/bridge.h"

namespace vntcore::binding {

inline constexpr std::uint64_t kMaxBufferSize = 0x7FFF'FFFF'FFFF'FFFFull;  // 2^63 - 1

// A bridge record broke its invariant; reported as call status 2 with the text.
class BridgeFault : public std::exception {
 public:
  explicit BridgeFault(const char* text) : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

// Allocates a buffer of `size` bytes (uninitialised when zero is false).
// Throws std::bad_alloc when memory runs out, BridgeFault above 2^63 - 1.
ByteBuffer buffer_alloc(std::uint64_t size, bool zero);
void buffer_release(ByteBuffer& buf) noexcept;
ByteBuffer buffer_copy(std::span<const std::uint8_t> bytes);
ByteBuffer buffer_from_text(std::string_view text);  // never throws; empty on failure

// Throws BridgeFault when the record is not a valid buffer or view.
void validate(const ByteBuffer& buf);
std::span<const std::uint8_t> view(ForeignBytes bytes);

// Takes over an argument buffer and frees it when the call ends.
class OwnedBuffer {
 public:
  explicit OwnedBuffer(ByteBuffer buf) noexcept : buf_(buf) {}
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  ~OwnedBuffer() { buffer_release(buf_); }

  // Gives the buffer back to the caller; nothing is freed any more.
  ByteBuffer relinquish() noexcept {
    ByteBuffer b = buf_;
    buf_ = ByteBuffer{};
    return b;
  }

  // The content after validating the record.
  std::span<const std::uint8_t> bytes() const {
    validate(buf_);
    return {buf_.data, static_cast<std::size_t>(buf_.len)};
  }

 private:
  ByteBuffer buf_;
};

// A byte list result built in place: room for the 4-byte length prefix is
// kept in front so lowering hands the allocation over without a copy.
class ByteList {
 public:
  ByteList() = default;
  explicit ByteList(std::size_t len);  // uninitialised content
  ByteList(ByteList&& o) noexcept : buf_(o.buf_) { o.buf_ = ByteBuffer{}; }
  ByteList& operator=(ByteList&& o) noexcept;
  ByteList(const ByteList&) = delete;
  ByteList& operator=(const ByteList&) = delete;
  ~ByteList() { buffer_release(buf_); }

  std::uint8_t* data() noexcept { return buf_.data ? buf_.data + 4 : nullptr; }
  std::size_t size() const noexcept { return buf_.len ? static_cast<std::size_t>(buf_.len - 4) : 0; }
  bool empty() const noexcept { return size() == 0; }

  // The encoded list (big-endian count, then the bytes); the list is left empty.
  ByteBuffer release_encoded();

 private:
  ByteBuffer buf_{};
};

}  // namespace vntcore::binding
