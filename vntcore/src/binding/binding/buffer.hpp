// Bridge records taken from the caller: validation, views and take-over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "bytes/bytes.hpp"
#include "vntcore/bridge.h"

namespace vntcore::binding {

// The owned-buffer primitives live in core; the binding names them here too.
using ::vntcore::BridgeFault;
using ::vntcore::buffer_alloc;
using ::vntcore::buffer_copy;
using ::vntcore::buffer_from_text;
using ::vntcore::buffer_release;
using ::vntcore::ByteList;
using ::vntcore::kMaxBufferSize;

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

}  // namespace vntcore::binding
