#include "json/json_parallel_scan.hpp"

#include <array>
#include <cstdint>

#include "json/json_scan.hpp"

namespace vntcore::json {
namespace scan {
namespace {

// --- structural scan ---

// A set of bytes to look for, with a 16-bytes-at-a-time search where SSE2 is
// there. Up to five bytes.
class ByteSet {
 public:
  template <class... C>
  explicit constexpr ByteSet(C... c) noexcept
      : bytes_{static_cast<unsigned char>(c)...}, count_(sizeof...(C)) {
    for (std::size_t i = 0; i < count_; ++i) table_[bytes_[i]] = true;
  }

  // Position of the first byte of the set in text[from, end), or end.
  std::size_t find(std::string_view text, std::size_t from) const noexcept {
    const std::size_t n = text.size();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = from;
#if VNT_JSON_SSE2
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i hit = _mm_setzero_si128();
      for (std::size_t k = 0; k < count_; ++k) {
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(bytes_[k]))));
      }
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0)
        return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      i += 16;
    }
#endif
    while (i < n && !table_[p[i]]) ++i;
    return i;
  }

 private:
  std::array<unsigned char, 5> bytes_{};
  std::size_t count_;
  std::array<bool, 256> table_{};
};

const ByteSet kContainerStop('"', '[', ']', '{', '}');

// t[p] is a quotation mark: the position just after the string's closing one.
// Control bytes are passed over here; the reader refuses them later.
std::size_t skip_string(std::string_view t, std::size_t p) noexcept {
  const detail::JsonScanKernels& kernels = detail::json_scan_kernels();
  const unsigned char* data = reinterpret_cast<const unsigned char*>(t.data());
  const unsigned char* end = data + t.size();
  const unsigned char* q = data + p + 1;
  for (;;) {
    if (q >= end) return kNoScan;
    q = kernels.string_stop(q, end);
    if (q == end) return kNoScan;
    if (*q == '"') return static_cast<std::size_t>(q - data) + 1;
    q += *q == '\\' ? 2 : 1;  // a backslash takes the byte after it
  }
}

// t[p] is '[' or '{': the position just after the matching closing bracket,
// brackets of either kind counted alike.
std::size_t skip_container_exact(std::string_view t, std::size_t p) noexcept {
  std::size_t depth = 0;
  for (;;) {
    p = kContainerStop.find(t, p);
    if (p >= t.size()) return kNoScan;
    switch (t[p]) {
      case '"':
        p = skip_string(t, p);
        if (p == kNoScan) return kNoScan;
        continue;
      case '[':
      case '{': ++depth; break;
      default:
        if (--depth == 0) return p + 1;
        break;
    }
    ++p;
  }
}

// Bit i of the result is the parity of bits 0..i of x.
std::uint64_t prefix_xor(std::uint64_t x) noexcept {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Set bits of x, without a library call on processors whose baseline
// instruction set has no population count.
std::size_t bit_count(std::uint64_t x) noexcept {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
}

// skip_container_exact, 64 bytes at a time: the string state of every byte
// of a block comes from its quotes, minus the ones a backslash takes. That
// holds as long as every backslash stands inside a string; a block with a
// backslash outside one (never in valid JSON) sends the whole scan back to
// the byte-by-byte form, so both give the same answer on every text.
std::size_t skip_container(std::string_view t, std::size_t p) noexcept {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(t.data());
  const std::size_t n = t.size();
  std::size_t depth = 0;
  std::uint64_t in_string = 0;  // all ones when the last block ended inside a string
  bool taken = false;  // the last block ended with a backslash that takes this block's first byte
  const detail::JsonScanKernels& kernels = detail::json_scan_kernels();
  for (std::size_t i = p; i < n; i += 64) {
    const detail::JsonStructMasks m = kernels.structural(data + i, n - i);
    std::uint64_t escaped = 0;
    std::uint64_t bs = m.backslash;
    if (taken) {
      escaped = 1;
      bs &= ~std::uint64_t{1};
    }
    taken = false;
    while (bs != 0) {
      const int k = __builtin_ctzll(bs);
      if (k == 63) {
        taken = true;
        break;
      }
      escaped |= std::uint64_t{1} << (k + 1);
      bs &= ~(std::uint64_t{3} << k);
    }
    const std::uint64_t strings = prefix_xor(m.quote & ~escaped) ^ in_string;
    in_string = (strings >> 63) != 0 ? ~std::uint64_t{0} : 0;
    if ((m.backslash & ~strings) != 0) return skip_container_exact(t, p);
    const std::uint64_t opens = m.open & ~strings;
    const std::uint64_t closes = m.close & ~strings;
    const std::size_t n_close = bit_count(closes);
    if (n_close < depth) {
      depth = depth + bit_count(opens) - n_close;
      continue;
    }
    for (std::uint64_t s = opens | closes; s != 0; s &= s - 1) {
      const int k = __builtin_ctzll(s);
      if ((opens >> k) & 1) {
        ++depth;
      } else if (--depth == 0) {
        const std::size_t end = i + static_cast<std::size_t>(k) + 1;
        return end <= n ? end : kNoScan;
      }
    }
  }
  return kNoScan;
}

// A value that is neither a string nor a container: up to white space, ',',
// ']' or '}'.
std::size_t skip_scalar(std::string_view t, std::size_t p) noexcept {
  while (p < t.size()) {
    const char c = t[p];
    if (detail::is_ws(static_cast<unsigned char>(c)) || c == ',' || c == ']' || c == '}') break;
    ++p;
  }
  return p;
}

}  // namespace

ElementScanner::Step ElementScanner::next(JsonElementSpan& span) noexcept {
  if (state_ != Step::Element) return state_;
  std::size_t p = skip_ws(text_, p_);
  if (p >= text_.size()) return fail();
  if (text_[p] == close_) return closed(p);
  if (started_) {
    if (text_[p] != ',') return fail();
    p = skip_ws(text_, p + 1);
    if (p >= text_.size()) return fail();
    if (text_[p] == close_) return closed(p);  // one trailing comma
  }
  started_ = true;
  span = JsonElementSpan{};
  if (object_) {
    if (text_[p] != '"') return fail();
    span.key_start = p;
    p = skip_string(text_, p);
    if (p == kNoScan) return fail();
    span.key_end = p;
    p = skip_ws(text_, p);
    if (p >= text_.size() || text_[p] != ':') return fail();
    p = skip_ws(text_, p + 1);
  }
  if (p >= text_.size()) return fail();
  span.value_start = p;
  const char c = text_[p];
  if (c == '"') {
    p = skip_string(text_, p);
  } else if (c == '[' || c == '{') {
    p = skip_container(text_, p);
  } else {
    p = skip_scalar(text_, p);
    if (p == span.value_start) return fail();
  }
  if (p == kNoScan) return fail();
  span.value_end = p;
  p_ = p;
  return Step::Element;
}

std::size_t element_spans_into(std::string_view text, std::size_t open,
                               std::vector<JsonElementSpan>& out) {
  ElementScanner scan(text, open);
  JsonElementSpan span;
  for (;;) {
    switch (scan.next(span)) {
      case ElementScanner::Step::Element: out.push_back(span); break;
      case ElementScanner::Step::Closed: return scan.end();
      case ElementScanner::Step::Failed: return kNoScan;
    }
  }
}

}  // namespace scan

std::optional<JsonContainerSpans> json_element_spans(std::string_view text, std::size_t open) {
  JsonContainerSpans out;
  out.end = scan::element_spans_into(text, open, out.elements);
  if (out.end == scan::kNoScan) return std::nullopt;
  return out;
}

}  // namespace vntcore::json
