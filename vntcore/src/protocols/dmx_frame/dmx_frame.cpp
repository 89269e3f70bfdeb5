#include "dmx_frame/dmx_frame.hpp"

#include <array>
#include <cstring>

#include "ffi_guard/fault.hpp"
#include "platform/vector_level.hpp"

#if VNT_VECTOR_X86
#include <immintrin.h>
#endif

namespace vntcore::dmx_frame {
namespace {

// Copies n channel bytes with the C library's copy. Out of line on purpose:
// inlined into the frame loop, a copy of a size the compiler knows (512) is
// expanded into a string-move instruction, which runs at a fraction of the
// library's speed at that size.
__attribute__((noinline)) void copy_channels(std::uint8_t* out, const std::uint8_t* channels,
                                             std::size_t n) {
  std::memcpy(out, channels, n);
}

inline void put_fields(std::uint8_t* packet, const PacketFields& fields, std::uint32_t universe,
                       std::uint32_t sequence) noexcept {
  packet[fields.sequence] = static_cast<std::uint8_t>(sequence);
  packet[fields.universe_low] = static_cast<std::uint8_t>(universe);
  packet[fields.universe_high] = static_cast<std::uint8_t>(universe >> 8);
}

void frame_library(std::uint8_t* out, std::span<const std::uint8_t> head, PacketFields fields,
                   const std::uint32_t* universes, const std::uint32_t* sequences,
                   const std::uint8_t* channels, std::size_t n) noexcept {
  const std::size_t head_size = head.size();
  std::array<std::uint8_t, kMaxHeadSize> local{};
  std::memcpy(local.data(), head.data(), head_size);
  const std::size_t packet = head_size + kChannels;
  for (std::size_t i = 0; i < n; ++i, out += packet, channels += kChannels) {
    std::memcpy(out, local.data(), head_size);
    put_fields(out, fields, universes[i], sequences[i]);
    copy_channels(out + head_size, channels, kChannels);
  }
}

#if VNT_VECTOR_X86
VNT_TARGET_AVX2_INLINE __m256i load32(const std::uint8_t* p) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VNT_TARGET_AVX2_INLINE void store32(std::uint8_t* p, __m256i v) noexcept {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
VNT_TARGET_AVX2_INLINE void store32_aligned(std::uint8_t* p, __m256i v) noexcept {
  _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}

// Bytes from `p` to the next 32-byte boundary after it (1 to 32).
inline std::size_t to_next_vector(const std::uint8_t* p) noexcept {
  return 32 - (reinterpret_cast<std::uintptr_t>(p) & 31);
}

// Moves `size` bytes (at least 32) as 32-byte stores of which all but the
// first and the last land on 32-byte boundaries: the packets of a frame
// start at every offset, and a store that straddles two cache lines costs
// about twice one that does not. With kOverflow the last store may run up to
// 31 bytes past `size`, taken from `in` (which must hold them); otherwise the
// last store ends at `size` exactly.
template <bool kOverflow>
VNT_TARGET_AVX2_INLINE void move_aligned(std::uint8_t* out, const std::uint8_t* in,
                                        std::size_t size) noexcept {
  store32(out, load32(in));
  std::size_t k = to_next_vector(out);
  if constexpr (kOverflow) {
    for (; k < size; k += 32) store32_aligned(out + k, load32(in + k));
  } else {
    for (; k + 32 <= size; k += 32) store32_aligned(out + k, load32(in + k));
    store32(out + size - 32, load32(in + size - 32));
  }
}

// One pass per packet: the head from a zero-padded copy, the fields, then
// the channels. The head's last store may run into the first channel bytes,
// which are written after it.
VNT_TARGET_AVX2 void frame_avx2(std::uint8_t* out, std::span<const std::uint8_t> head,
                               PacketFields fields, const std::uint32_t* universes,
                               const std::uint32_t* sequences, const std::uint8_t* channels,
                               std::size_t n) noexcept {
  std::array<std::uint8_t, kMaxHeadSize + 32> padded{};
  std::memcpy(padded.data(), head.data(), head.size());
  const std::size_t head_size = head.size();
  const std::size_t packet = head_size + kChannels;
  for (std::size_t i = 0; i < n; ++i, out += packet, channels += kChannels) {
    move_aligned<true>(out, padded.data(), head_size);
    put_fields(out, fields, universes[i], sequences[i]);
    move_aligned<false>(out + head_size, channels, kChannels);
  }
}
#endif

// The frame loop of each vector level: the library copy serves up to SSE2.
struct FrameKernels {
  void (*frame)(std::uint8_t* out, std::span<const std::uint8_t> head, PacketFields fields,
                const std::uint32_t* universes, const std::uint32_t* sequences,
                const std::uint8_t* channels, std::size_t n) noexcept;
};

constexpr FrameKernels kLibrary{&frame_library};
#if VNT_VECTOR_X86
constexpr FrameKernels kAvx2{&frame_avx2};
constinit const platform::VectorKernels<FrameKernels> kKernels({&kLibrary, nullptr, &kAvx2,
                                                                nullptr});
#else
constinit const platform::VectorKernels<FrameKernels> kKernels({&kLibrary, nullptr, nullptr,
                                                                nullptr});
#endif

void check_head(std::span<const std::uint8_t> head, PacketFields fields) {
  VNT_CHECK(!head.empty() && head.size() <= kMaxHeadSize, "frame head of an unsupported size");
  VNT_CHECK(fields.sequence < head.size() && fields.universe_low < head.size() &&
                fields.universe_high < head.size(),
            "frame field outside the head");
}

}  // namespace

void write_frame_at(platform::VectorLevel level, std::uint8_t* out,
                    std::span<const std::uint8_t> head, PacketFields fields,
                    const std::uint32_t* universes, const std::uint32_t* sequences,
                    const std::uint8_t* channels, std::size_t n) {
  check_head(head, fields);
  if (n != 0) kKernels.of(level).frame(out, head, fields, universes, sequences, channels, n);
}

void write_frame(std::uint8_t* out, std::span<const std::uint8_t> head, PacketFields fields,
                 const std::uint32_t* universes, const std::uint32_t* sequences,
                 const std::uint8_t* channels, std::size_t n) {
  check_head(head, fields);
  if (n != 0) kKernels.get().frame(out, head, fields, universes, sequences, channels, n);
}

}  // namespace vntcore::dmx_frame
