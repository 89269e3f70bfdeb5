// Arbitrary bytes through every argument reader of the binding encoding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "binding/call.hpp"
#include "binding/codec.hpp"

namespace {

using namespace vntcore::binding;

template <class T>
void lift(std::span<const std::uint8_t> bytes) {
  try {
    T v = lift_value<T>(bytes);
    // What was read writes back to the same bytes.
    ByteBuffer b = lower_value<T>(v);
    // Lengths are compared first, so memcmp stays inside both buffers, and the b.len test keeps a
    // possibly null pointer of an empty result away from it.
    if (b.len != bytes.size() ||
        (b.len != 0 && std::memcmp(b.data, bytes.data(), bytes.size()) != 0)) {
      if constexpr (!std::is_floating_point_v<T>) __builtin_trap();
    }
    // Nothing else here frees the lowered bytes; without this, a long run would pile up memory.
    buffer_release(b);
  } catch (const ReadError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the reader. One byte alone is still a valid case: the chosen reader gets
  // an empty span.
  if (size == 0) return 0;
  const std::uint8_t which = data[0];
  std::span<const std::uint8_t> bytes(data + 1, size - 1);
  // The remainder maps any selector to a case: 15 % 12 = 3 reads a list of strings.
  switch (which % 12) {
    case 0: lift<std::uint32_t>(bytes); break;
    case 1: lift<bool>(bytes); break;
    case 2: lift<std::string>(bytes); break;
    case 3: lift<std::vector<std::string>>(bytes); break;
    case 4: lift<std::optional<std::vector<std::uint64_t>>>(bytes); break;
    case 5: lift<std::vector<std::pair<std::string, std::optional<bool>>>>(bytes); break;
    case 6: lift<std::vector<std::uint8_t>>(bytes); break;
    case 7: lift<std::vector<std::vector<std::int32_t>>>(bytes); break;
    case 8: lift<std::optional<std::string>>(bytes); break;
    case 9: lift<std::vector<double>>(bytes); break;
    case 10: (void)utf8_error(bytes); break;
    case 11: {
      // This reader takes an owned buffer, so it gets a copy and not the fuzzer's memory.
      OwnedBuffer owned(buffer_copy(bytes));
      try {
        (void)lift_owned_bytes("data", owned);
      } catch (const ArgRefused&) {}
      break;
    }
  }
  return 0;
}
