// The portable scans and the choice of the kernels in use.
#include "json/json_scan.hpp"

#include <atomic>

#include "unicode/utf8.hpp"
#include "ffi_guard/fault.hpp"

namespace vntcore::json::detail {
namespace {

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

constexpr JsonScanKernels kPortable{JsonScanLevel::Portable, &string_stop_portable,
                                    &string_stop_utf8_portable, &skip_ws_portable,
                                    &structural_portable};

const JsonScanKernels* table(JsonScanLevel level) noexcept {
  switch (level) {
    case JsonScanLevel::Portable: return &kPortable;
    case JsonScanLevel::Sse2: return json_scan_sse2_kernels();
    case JsonScanLevel::Avx2: return json_scan_avx2_kernels();
    case JsonScanLevel::Avx512: return json_scan_avx512_kernels();
  }
  return nullptr;
}

JsonScanLevel best_level() noexcept {
  static const JsonScanLevel best = json_scan_detect_x86();
  return best;
}

std::atomic<const JsonScanKernels*>& slot() noexcept {
  static std::atomic<const JsonScanKernels*> k{table(best_level())};
  return k;
}

}  // namespace

bool json_scan_level_available(JsonScanLevel level) noexcept {
  return level <= best_level() && table(level) != nullptr;
}

const JsonScanKernels& json_scan_kernels_of(JsonScanLevel level) {
  VNT_CHECK(json_scan_level_available(level), "json scan: level not available");
  return *table(level);
}

const JsonScanKernels& json_scan_kernels() noexcept {
  return *slot().load(std::memory_order_relaxed);
}

JsonScanLevel exchange_json_scan_level(JsonScanLevel level) {
  return slot().exchange(&json_scan_kernels_of(level), std::memory_order_relaxed)->level;
}

}  // namespace vntcore::json::detail
