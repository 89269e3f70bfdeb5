// Base64 in the standard and the URL-safe alphabet.
#include "lan_wire/lan_base64.hpp"

#include <array>

namespace vntcore::lan_wire {
namespace {

// A character's position is its six-bit value, so the order must not change: encode indexes this
// string and make_table inverts it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Differs from the standard alphabet only at positions 62 and 63.
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// 0..63 for characters of the standard alphabet, 0xFF for everything else.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  // 0xFF cannot clash with a real value, as those end at 63. "=" is not in the alphabet and so
  // keeps this mark.
  for (auto& v : t) v = 0xFF;
  for (std::size_t i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

std::string encode(std::span<const std::uint8_t> data, const char* alphabet, bool pad) {
  std::string out;
  // This is the exact padded length: 4 bytes give (4 + 2) / 3 * 4 = 8. Without padding it is an
  // upper bound.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 3 <= size because size - 3 would wrap around for inputs shorter than three
  // bytes.
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes form 24 bits, cut into four groups of six. "Man" is 0x4D616E, giving 19, 22, 5,
    // 46 and so "TWFu". The top group needs no mask, as v has no bits above 24.
    const std::uint32_t v =
        std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
    const char q[4] = {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63],
                       alphabet[v & 63]};
    out.append(q, 4);
  }
  const std::size_t rest = data.size() - i;
  // One left-over byte fills two characters, the second ending in four zero bits: "M" becomes
  // "TQ==", or "TQ" unpadded.
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{data[i]} << 16;
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (pad) out.append("==");
  } else if (rest == 2) {
    const std::uint32_t v = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8;
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    if (pad) out.push_back('=');
  }
  return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> data) {
  return encode(data, kAlphabet, true);
}

std::string base64url_encode(std::span<const std::uint8_t> data) {
  return encode(data, kUrlAlphabet, false);
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Empty text passes and decodes to an empty vector.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pads = 0;
  while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
  const std::size_t chars = text.size() - pads;
  std::vector<std::uint8_t> out;
  out.reserve(chars / 4 * 3 + 2);
  std::uint32_t acc = 0;
  unsigned bits = 0;
  for (std::size_t i = 0; i < chars; ++i) {
    const std::uint8_t v = kTable[static_cast<unsigned char>(text[i])];
    if (v == 0xFF) return std::nullopt;  // a third "=" lands here too
    // At most six bits are pending before this step, so the mask only discards bits already
    // written out.
    acc = (acc << 6 | v) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  // "TQ" is filled up to "TQ==". A remainder of 1 cannot hold a byte: "T" becomes "T===", whose
  // third "=" makes base64_decode refuse it.
  const std::size_t over = s.size() % 4;
  if (over != 0) s.append(4 - over, '=');
  return base64_decode(s);
}

}  // namespace vntcore::lan_wire
