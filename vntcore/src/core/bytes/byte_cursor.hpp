// Fixed-width integers in little- and big-endian byte order: loads and stores
// at a pointer the caller has checked, appends to a growing buffer, and a
// forward reader over little-endian bytes whose every read checks first that
// the field fits and reports a field that does not fit instead of reading
// past the end. The engine's one home for byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace vntcore {

constexpr std::uint16_t load_le16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
constexpr std::uint32_t load_le32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
constexpr std::uint64_t load_le64(const std::uint8_t* p) noexcept {
  return std::uint64_t{load_le32(p)} | std::uint64_t{load_le32(p + 4)} << 32;
}
constexpr std::uint16_t load_be16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
constexpr std::uint32_t load_be32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}
constexpr std::uint64_t load_be64(const std::uint8_t* p) noexcept {
  return std::uint64_t{load_be32(p)} << 32 | load_be32(p + 4);
}

constexpr void store_le16(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void store_le32(std::uint8_t* p, std::uint32_t v) noexcept {
  store_le16(p, v);
  store_le16(p + 2, v >> 16);
}
constexpr void store_le64(std::uint8_t* p, std::uint64_t v) noexcept {
  store_le32(p, static_cast<std::uint32_t>(v));
  store_le32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
constexpr void store_be16(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
constexpr void store_be32(std::uint8_t* p, std::uint32_t v) noexcept {
  store_be16(p, v >> 16);
  store_be16(p + 2, v);
}
constexpr void store_be64(std::uint8_t* p, std::uint64_t v) noexcept {
  store_be32(p, static_cast<std::uint32_t>(v >> 32));
  store_be32(p + 4, static_cast<std::uint32_t>(v));
}

// Appends the low 16 or the 32 bits of v in big-endian order.
inline void put_be16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put_be16(out, v >> 16);
  put_be16(out, v);
}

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
    out = load_le32(bytes_.data() + pos_);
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
    out = load_le64(bytes_.data() + pos_);
    pos_ += 8;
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

}  // namespace vntcore
