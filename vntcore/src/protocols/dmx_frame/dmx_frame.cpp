#include "dmx_frame/dmx_frame.hpp"

#include <array>
#include <cstring>

#include "ffi_guard/fault.hpp"
#include "platform/cpu.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define VNT_FRAME_X86 1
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

#if VNT_FRAME_X86
#define VNT_FRAME_AVX2 __attribute__((target("avx2")))

VNT_FRAME_AVX2 inline __m256i load32(const std::uint8_t* p) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VNT_FRAME_AVX2 inline void store32(std::uint8_t* p, __m256i v) noexcept {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// One pass per packet: the head from registers as kHeadVectors 32-byte
// stores, the fields, then the channels as 16 moves of 32 bytes. The head
// is zero-padded to whole vectors; the padding lands on the first channel
// bytes, which are written after it. The head stays in named registers (no
// array) so that nothing 32 bytes wide is kept on the stack.
template <int kHeadVectors>
VNT_FRAME_AVX2 void frame_avx2(std::uint8_t* out, const std::uint8_t* padded_head,
                               std::size_t head_size, PacketFields fields,
                               const std::uint32_t* universes, const std::uint32_t* sequences,
                               const std::uint8_t* channels, std::size_t n) noexcept {
  static_assert(kHeadVectors >= 1 && kHeadVectors * 32 <= static_cast<int>(kMaxHeadSize));
  const __m256i h0 = load32(padded_head);
  const __m256i h1 = kHeadVectors > 1 ? load32(padded_head + 32) : h0;
  const __m256i h2 = kHeadVectors > 2 ? load32(padded_head + 64) : h0;
  const __m256i h3 = kHeadVectors > 3 ? load32(padded_head + 96) : h0;
  const std::size_t packet = head_size + kChannels;
  for (std::size_t i = 0; i < n; ++i, out += packet, channels += kChannels) {
    store32(out, h0);
    if constexpr (kHeadVectors > 1) store32(out + 32, h1);
    if constexpr (kHeadVectors > 2) store32(out + 64, h2);
    if constexpr (kHeadVectors > 3) store32(out + 96, h3);
    put_fields(out, fields, universes[i], sequences[i]);
    std::uint8_t* values = out + head_size;
    for (std::size_t k = 0; k < kChannels; k += 128) {
      const __m256i a = load32(channels + k);
      const __m256i b = load32(channels + k + 32);
      const __m256i c = load32(channels + k + 64);
      const __m256i d = load32(channels + k + 96);
      store32(values + k, a);
      store32(values + k + 32, b);
      store32(values + k + 64, c);
      store32(values + k + 96, d);
    }
  }
}

void frame_vector(std::uint8_t* out, std::span<const std::uint8_t> head, PacketFields fields,
                  const std::uint32_t* universes, const std::uint32_t* sequences,
                  const std::uint8_t* channels, std::size_t n) noexcept {
  std::array<std::uint8_t, kMaxHeadSize> padded{};
  std::memcpy(padded.data(), head.data(), head.size());
  const auto run = [&](auto write) {
    write(out, padded.data(), head.size(), fields, universes, sequences, channels, n);
  };
  switch ((head.size() + 31) / 32) {
    case 1: run(frame_avx2<1>); break;
    case 2: run(frame_avx2<2>); break;
    case 3: run(frame_avx2<3>); break;
    default: run(frame_avx2<4>); break;
  }
}
#endif

}  // namespace

FrameCopy best_frame_copy() noexcept {
  return platform::cpu_vector_support().avx2 ? FrameCopy::Avx2 : FrameCopy::Library;
}

void write_frame_using(FrameCopy copy, std::uint8_t* out, std::span<const std::uint8_t> head,
                       PacketFields fields, const std::uint32_t* universes,
                       const std::uint32_t* sequences, const std::uint8_t* channels,
                       std::size_t n) {
  VNT_CHECK(!head.empty() && head.size() <= kMaxHeadSize, "frame head of an unsupported size");
  VNT_CHECK(fields.sequence < head.size() && fields.universe_low < head.size() &&
                fields.universe_high < head.size(),
            "frame field outside the head");
  if (n == 0) return;
#if VNT_FRAME_X86
  if (copy == FrameCopy::Avx2 && platform::cpu_vector_support().avx2) {
    frame_vector(out, head, fields, universes, sequences, channels, n);
    return;
  }
#else
  (void)copy;
#endif
  frame_library(out, head, fields, universes, sequences, channels, n);
}

void write_frame(std::uint8_t* out, std::span<const std::uint8_t> head, PacketFields fields,
                 const std::uint32_t* universes, const std::uint32_t* sequences,
                 const std::uint8_t* channels, std::size_t n) {
  write_frame_using(best_frame_copy(), out, head, fields, universes, sequences, channels, n);
}

}  // namespace vntcore::dmx_frame
