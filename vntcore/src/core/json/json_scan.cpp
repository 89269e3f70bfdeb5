// The portable scans and the table of the scans of every level.
#include "json/json_scan.hpp"

#include "unicode/utf8.hpp"

namespace vntcore::json::detail {
namespace {

// Byte-at-a-time scans that serve as the portable kernels, and the table that lists them ahead of
// the SSE2, AVX2 and AVX-512 kernels. The two string scans share one stop test and differ only in
// how they treat bytes 80-FF. The structural scan fills bit masks instead of returning a position.
inline bool stops(unsigned char c) noexcept { return c == '"' || c == '\\' || c < 0x20; }

const unsigned char* string_stop_portable(const unsigned char* p,
                                          const unsigned char* end) noexcept {
  while (p != end && !stops(*p)) ++p;
  return p;
}

const unsigned char* string_stop_utf8_portable(const unsigned char* p,
                                               const unsigned char* end) noexcept {
  while (p != end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (stops(c)) return p;
      ++p;
    } else {
      // A zero length means no well-formed character lies wholly before end, so p stays on the
      // offending byte.
      const std::size_t len = unicode::utf8_char_length(p, end);
      if (len == 0) return p;
      p += len;
    }
  }
  return p;
}

const unsigned char* skip_ws_portable(const unsigned char* p, const unsigned char* end) noexcept {
  while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  return p;
}

JsonStructMasks structural_portable(const unsigned char* p, std::size_t n) noexcept {
  JsonStructMasks m;
  // The cap keeps the shift below the width of the mask: n = 70 gives w = 64 and a last bit of 63.
  const std::size_t w = n < 64 ? n : 64;
  for (std::size_t i = 0; i < w; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (p[i]) {
      case '"': m.quote |= bit; break;
      case '\\': m.backslash |= bit; break;
      case '[':
      case '{': m.open |= bit; break;
      case ']':
      case '}': m.close |= bit; break;
      case ':':
      case ',': m.punct |= bit; break;
      default: break;
    }
  }
  return m;
}

constexpr JsonScanKernels kPortable{&string_stop_portable, &string_stop_utf8_portable,
                                    &skip_ws_portable, &structural_portable};

}  // namespace

const platform::VectorKernels<JsonScanKernels>& json_scan_table() noexcept {
  // Built once, on the first call. A level's entry is null where the build has no such kernels.
  static const platform::VectorKernels<JsonScanKernels> table(
      {&kPortable, json_scan_sse2_kernels(), json_scan_avx2_kernels(), json_scan_avx512_kernels()});
  return table;
}

}  // namespace vntcore::json::detail
