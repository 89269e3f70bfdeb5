// A forward reader over little-endian bytes: every read checks first that the
// field fits, and reports a field that does not fit instead of reading past
// the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vntcore::compo {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  std::size_t size() const noexcept { return bytes_.size(); }
  std::size_t offset() const noexcept { return pos_; }
  std::size_t remaining() const noexcept { return bytes_.size() - pos_; }
  bool has(std::size_t n) const noexcept { return remaining() >= n; }

  [[nodiscard]] bool u8(std::uint8_t& out) noexcept {
    if (!has(1)) return false;
    out = bytes_[pos_++];
    return true;
  }
  [[nodiscard]] bool u32(std::uint32_t& out) noexcept {
    if (!has(4)) return false;
    out = static_cast<std::uint32_t>(bytes_[pos_]) | static_cast<std::uint32_t>(bytes_[pos_ + 1]) << 8 |
          static_cast<std::uint32_t>(bytes_[pos_ + 2]) << 16 | static_cast<std::uint32_t>(bytes_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  [[nodiscard]] bool i32(std::int32_t& out) noexcept {
    std::uint32_t v = 0;
    if (!u32(v)) return false;
    out = static_cast<std::int32_t>(v);
    return true;
  }
  [[nodiscard]] bool u64(std::uint64_t& out) noexcept {
    if (!has(8)) return false;
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | bytes_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 8;
    out = v;
    return true;
  }
  [[nodiscard]] bool f64(double& out) noexcept {
    std::uint64_t bits = 0;
    if (!u64(bits)) return false;
    std::memcpy(&out, &bits, sizeof out);
    return true;
  }
  [[nodiscard]] bool skip(std::size_t n) noexcept {
    if (!has(n)) return false;
    pos_ += n;
    return true;
  }
  // The next n bytes as a view; the cursor moves past them.
  [[nodiscard]] bool take(std::size_t n, std::span<const std::uint8_t>& out) noexcept {
    if (!has(n)) return false;
    out = bytes_.subspan(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Capacity to reserve for `count` records of at least `min_record` bytes each
// when `remaining` bytes are left: never more than the bytes can hold, nor
// more than `cap`.
inline std::size_t reserve_for(std::uint64_t count, std::size_t remaining, std::size_t min_record,
                               std::size_t cap = SIZE_MAX) noexcept {
  std::uint64_t n = count;
  const std::uint64_t fit = remaining / (min_record == 0 ? 1 : min_record);
  if (n > fit) n = fit;
  if (n > cap) n = cap;
  return static_cast<std::size_t>(n);
}

}  // namespace vntcore::compo
