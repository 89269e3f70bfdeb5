// The reader's bulk scans: string bodies up to their first quote, backslash
// or control byte (with the bytes 80-FF checked as UTF-8 on the way), and
// runs of white space. Each scan classifies a block of input per step; the
// widest version the processor and the operating system support is chosen on
// first use (AVX-512BW, AVX2, SSE2, or a portable byte loop). Every version
// gives the same answer and none reads past `end`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vntcore::json::detail {

enum class JsonScanLevel : std::uint8_t { Portable, Sse2, Avx2, Avx512 };

struct JsonScanKernels {
  JsonScanLevel level;
  // The first byte of [p, end) that is '"', '\' or a control byte 00-1F;
  // end when there is none. Bytes 80-FF are content.
  const unsigned char* (*string_stop)(const unsigned char* p, const unsigned char* end) noexcept;
  // The same, and also the first byte 80-FF that does not begin a
  // well-formed UTF-8 character lying wholly before end.
  const unsigned char* (*string_stop_utf8)(const unsigned char* p,
                                           const unsigned char* end) noexcept;
  // The first byte of [p, end) that is not ' ', '\t', '\n' or '\r'; or end.
  const unsigned char* (*skip_ws)(const unsigned char* p, const unsigned char* end) noexcept;
};

// The kernels in use.
const JsonScanKernels& json_scan_kernels() noexcept;

// Whether this build has the level and the machine runs it.
bool json_scan_level_available(JsonScanLevel level) noexcept;

// The kernels of one level; only for a level that is available.
const JsonScanKernels& json_scan_kernels_of(JsonScanLevel level);

// Makes the given available level the one in use and returns the previous
// one. For tests that run the reader at every level; not for concurrent use.
JsonScanLevel exchange_json_scan_level(JsonScanLevel level);

// The end of a string body that starts at p (after its opening quote): the
// first '"' not taken by an escape, or a control byte, or end. An upper bound
// of the decoded length is its distance from p, since no escape decodes to
// more bytes than it spans.
inline const unsigned char* json_string_bound(const JsonScanKernels& k, const unsigned char* p,
                                              const unsigned char* end) noexcept {
  for (;;) {
    const unsigned char* q = k.string_stop(p, end);
    if (q == end || *q != '\\') return q;
    if (end - q < 2) return end;
    p = q + 2;
  }
}

// The x86 kernels, defined in json_scan_simd.cpp (null where the build has
// none).
const JsonScanKernels* json_scan_sse2_kernels() noexcept;
const JsonScanKernels* json_scan_avx2_kernels() noexcept;
const JsonScanKernels* json_scan_avx512_kernels() noexcept;
// The widest x86 level the processor and the operating system support.
JsonScanLevel json_scan_detect_x86() noexcept;

}  // namespace vntcore::json::detail
