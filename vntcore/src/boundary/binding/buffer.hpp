// Bridge records taken from the caller: validation, views and take-over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "bytes/bytes.hpp"
#include "bytes/secure_wipe.hpp"
#include "vntcore/bridge.h"

namespace vntcore::binding {

// The owned-buffer primitives live in core; the binding names them here too.
using ::vntcore::BridgeFault;
using ::vntcore::buffer_alloc;
using ::vntcore::buffer_copy;
using ::vntcore::buffer_from_text;
using ::vntcore::buffer_grow;
using ::vntcore::buffer_release;
using ::vntcore::ByteList;
using ::vntcore::kMaxBufferSize;
using ::vntcore::secure_wipe;

// Throws BridgeFault when the record is not a valid buffer or view.
void validate(const ByteBuffer& buf);
std::span<const std::uint8_t> view(ForeignBytes bytes);

// Takes over an argument buffer and frees it when the call ends; a buffer
// that carries a secret is wiped first.
class OwnedBuffer {
 public:
  explicit OwnedBuffer(ByteBuffer buf, bool secret = false) noexcept : buf_(buf), secret_(secret) {}
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  ~OwnedBuffer() {
    // Only the content is wiped: a capacity the host handed over is never
    // trusted for a write.
    if (secret_ && buf_.data != nullptr)
      secure_wipe(buf_.data, static_cast<std::size_t>(std::min(buf_.len, buf_.capacity)));
    buffer_release(buf_);
  }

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
  bool secret_;
};

}  // namespace vntcore::binding
