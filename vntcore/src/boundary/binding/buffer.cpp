#include "binding/buffer.hpp"

#include <limits>

namespace vntcore::binding {

void validate(const ByteBuffer& buf) {
  if (buf.data == nullptr) {
    if (buf.len != 0) throw BridgeFault("null ByteBuffer had non-zero length");
    if (buf.capacity != 0) throw BridgeFault("null ByteBuffer had non-zero capacity");
  }
  if (buf.len > buf.capacity) throw BridgeFault("ByteBuffer length exceeds its capacity");
  if (buf.len > std::numeric_limits<std::size_t>::max())
    throw BridgeFault("ByteBuffer length exceeds the address space");
}

std::span<const std::uint8_t> view(ForeignBytes bytes) {
  if (bytes.len < 0) throw BridgeFault("bytes length negative or overflowed");
  if (bytes.data == nullptr) {
    if (bytes.len != 0) throw BridgeFault("null ForeignBytes had non-zero length");
    return {};
  }
  return {bytes.data, static_cast<std::size_t>(bytes.len)};
}

}  // namespace vntcore::binding
