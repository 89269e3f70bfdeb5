// Owned byte buffers of the bridge records: allocation, release, and the byte
// list result that an operation builds in place and the binding hands over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ffi_guard/fault.hpp"
#include "vntcore/bridge.h"

namespace vntcore {

inline constexpr std::uint64_t kMaxBufferSize = 0x7FFF'FFFF'FFFF'FFFFull;  // 2^63 - 1

// A bridge record broke its invariant: an engine fault with a fixed text,
// reported as call status 2 with that text outside the guard.
class BridgeFault : public Fault {
 public:
  explicit BridgeFault(const char* text) : Fault(text) {}
};

// Allocates a buffer of `size` bytes (uninitialised when zero is false).
// Throws std::bad_alloc when memory runs out, BridgeFault above 2^63 - 1.
// Buffers of 128 KiB and more reuse the blocks of large buffers freed before.
ByteBuffer buffer_alloc(std::uint64_t size, bool zero);
// Gives buf room for capacity bytes (more than it has), keeping its content;
// the data may move. Throws std::bad_alloc when memory runs out.
void buffer_grow(ByteBuffer& buf, std::uint64_t capacity);
void buffer_release(ByteBuffer& buf) noexcept;
ByteBuffer buffer_copy(std::span<const std::uint8_t> bytes);
ByteBuffer buffer_from_text(std::string_view text);  // never throws; empty on failure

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
  std::size_t size() const noexcept {
    return buf_.len ? static_cast<std::size_t>(buf_.len - 4) : 0;
  }
  bool empty() const noexcept { return size() == 0; }

  // The encoded list (big-endian count, then the bytes); the list is left empty.
  ByteBuffer release_encoded();

 private:
  ByteBuffer buf_{};
};

}  // namespace vntcore
