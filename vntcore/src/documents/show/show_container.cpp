// The show container: one header line naming the generation, the revision,
// the content length and its SHA-256, then the content byte for byte.
#include <algorithm>
#include <limits>

#include "digest/digest.hpp"
#include "unicode/utf8.hpp"
#include "show/show.hpp"

namespace vntcore::show {
namespace {

bool all_digits(std::string_view s) noexcept {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Plain ASCII digits (leading zeros allowed) as an unsigned value of at most
// `max`; nothing on anything else or on overflow.
std::optional<std::uint64_t> read_digits(std::string_view s, std::uint64_t max) noexcept {
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// The generation number after "VNTPROJ": an optional '+', then digits, as an
// unsigned 32-bit value.
std::optional<std::uint64_t> read_generation(std::string_view s) noexcept {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return read_digits(s, std::numeric_limits<std::uint32_t>::max());
}

// The content length: an optional '-', then digits, as a signed 64-bit value
// that must not be negative ("-0" is 0).
std::optional<std::uint64_t> read_length(std::string_view s) noexcept {
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  const std::uint64_t max =
      negative ? std::uint64_t{1} << 63
               : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const auto v = read_digits(s, max);
  if (!v || (negative && *v != 0)) return std::nullopt;
  return v;
}

}  // namespace

std::string sha256_hex(ByteView bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const digest::Sha256Digest d = digest::sha256_digest(bytes);
  std::string out(2 * d.size(), '0');
  for (std::size_t i = 0; i < d.size(); ++i) {
    out[2 * i] = kHex[d[i] >> 4];
    out[2 * i + 1] = kHex[d[i] & 0x0F];
  }
  return out;
}

Bytes show_container_encode(ByteView content, std::uint64_t revision) {
  std::string header(kContainerMagic);
  header += ' ';
  header += std::to_string(revision);
  header += ' ';
  header += std::to_string(content.size());
  header += ' ';
  header += sha256_hex(content);
  header += '\n';
  Bytes out;
  out.reserve(header.size() + content.size());
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Result<ShowContainerHeader> show_container_header(ByteView bytes) {
  constexpr VntCoreError kDamaged = VntCoreError::ShowContainer;
  const std::size_t window = std::min(bytes.size(), kContainerHeaderSearch);
  const auto lf = std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(window),
                            std::uint8_t{'\n'});
  if (lf == bytes.begin() + static_cast<std::ptrdiff_t>(window)) return kDamaged;
  const auto header_len = static_cast<std::size_t>(lf - bytes.begin());
  const std::string_view header(reinterpret_cast<const char*>(bytes.data()), header_len);
  if (!unicode::utf8_valid(header)) return kDamaged;

  // Pieces between spaces; runs of spaces count as one, and at most five
  // pieces are kept (a fifth already makes the header wrong).
  std::string_view pieces[5];
  std::size_t count = 0;
  for (std::size_t i = 0; i < header.size();) {
    if (header[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t j = header.find(' ', i);
    if (j == std::string_view::npos) j = header.size();
    if (count < 5) pieces[count] = header.substr(i, j - i);
    ++count;
    i = j;
  }
  if (count == 0) return kDamaged;

  const std::string_view magic = pieces[0];
  if (magic != kContainerMagic) {
    if (magic.size() >= kContainerMagic.size() &&
        magic.substr(0, kContainerPrefix.size()) == kContainerPrefix) {
      const auto generation = read_generation(magic.substr(kContainerPrefix.size()));
      if (generation && *generation >= 4) return VntCoreError::ShowContainerVersion;
    }
    return kDamaged;
  }
  if (count != 4) return kDamaged;
  if (pieces[3].size() != 64) return kDamaged;
  const auto revision = read_digits(pieces[1], std::numeric_limits<std::uint64_t>::max());
  if (!revision) return kDamaged;
  const auto length = read_length(pieces[2]);
  if (!length) return kDamaged;
  if (*length != bytes.size() - header_len - 1) return kDamaged;
  return ShowContainerHeader{*revision, bytes.subspan(header_len + 1), pieces[3]};
}

Result<ShowContainerView> show_container_decode(ByteView bytes) {
  auto header = show_container_header(bytes);
  if (!header) return header.error();
  const ShowContainerHeader& h = header.value();
  if (sha256_hex(h.content) != h.digest) return VntCoreError::ShowContainer;
  return ShowContainerView{h.revision, h.content};
}

}  // namespace vntcore::show
