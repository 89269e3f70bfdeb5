/*
 * Encodes and decodes the type-length-value records of a message payload and checks or derives the
 * plain values used with them. The level payload is built by appending records through the TLV
 * writer, an optional priority record first and the slot levels last, and the decoder turns such
 * bytes back into a list. The group, scope and passphrase functions stand apart and depend only on
 * their arguments. Refused input is answered through the return value, and no state is kept
 * between calls.
 */
#include <algorithm>

#include "signet/signet.hpp"
#include "signet/signet_internal.hpp"

namespace vntcore::signet {
namespace {

constexpr std::string_view kSpecialCharacters = "!@#$%^&*()-_=+[]{}|;:',.<>?/";

bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

void signet_tlv_write(std::vector<std::uint8_t>& out, std::uint32_t tid,
                      std::span<const std::uint8_t> value) {
  internal::put_be16(out, tid);
  internal::put_be16(out, static_cast<std::uint32_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

// All or nothing: one truncated record discards those already read. Empty input is a valid empty
// list, and type numbers are passed through without being checked.
std::optional<std::vector<SignetTlv>> signet_tlv_decode(std::span<const std::uint8_t> payload) {
  std::vector<SignetTlv> list;
  std::size_t pos = 0;
  while (pos < payload.size()) {
    if (payload.size() - pos < 4) return std::nullopt;
    const std::uint32_t tid = (std::uint32_t{payload[pos]} << 8) | payload[pos + 1];
    const std::size_t length = (std::size_t{payload[pos + 2]} << 8) | payload[pos + 3];
    pos += 4;
    // Compares with the bytes left, which cannot underflow because the check above guarantees pos
    // stays within the payload.
    if (payload.size() - pos < length) return std::nullopt;
    const auto value = payload.subspan(pos, length);
    list.push_back(SignetTlv{tid, {value.begin(), value.end()}});
    pos += length;
  }
  return list;
}

Result<std::vector<std::uint8_t>> signet_level_payload(std::span<const std::uint8_t> slots,
                                                       std::optional<std::uint32_t> priority) {
  // Checked before the priority, so 0 slots with priority 300 answers Length, not Range.
  if (slots.empty() || slots.size() > 512) return VntCoreError::Length;
  std::vector<std::uint8_t> out;
  // 9 is the 4-byte level header plus a whole 5-byte priority record.
  out.reserve(slots.size() + 9);
  if (priority) {
    if (*priority > 255) return VntCoreError::Range;
    const std::uint8_t value[1] = {static_cast<std::uint8_t>(*priority)};
    signet_tlv_write(out, kTidPriority, value);
  }
  signet_tlv_write(out, kTidLevel, slots);
  return out;
}

std::string signet_multicast_group(std::int32_t universe) {
  const std::int32_t u = std::clamp<std::int32_t>(universe, 1, 63999);
  // Shifting to zero before the modulo keeps the result in 1 to 109: universe 109 gives 109, 110
  // wraps to 1 and 63999 gives 16.
  const std::int32_t g = (u - 1) % 109 + 1;
  return "239.254.0." + std::to_string(g);
}

bool signet_is_valid_scope(std::string_view scope) {
  if (scope.empty() || scope.size() > 32) return false;
  return std::all_of(scope.begin(), scope.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return is_upper(c) || is_lower(c) || is_digit(c) || c == '-' || c == '.' || c == '_' ||
           c == '~';
  });
}

std::optional<SignetPassphraseIssue> signet_passphrase_issue(std::string_view passphrase) {
  const auto* b = reinterpret_cast<const unsigned char*>(passphrase.data());
  const std::size_t n = passphrase.size();
  if (n < 10) return SignetPassphraseIssue::TooShort;
  if (n > 64) return SignetPassphraseIssue::TooLong;

  for (std::size_t i = 2; i < n; ++i) {
    if (b[i] == b[i - 1] && b[i - 1] == b[i - 2])
      return SignetPassphraseIssue::ConsecutiveIdentical;
  }

  // Length of the current ascending (+1 per byte) and descending (-1) runs.
  std::size_t up = 1, down = 1;
  for (std::size_t i = 1; i < n; ++i) {
    const int step = int{b[i]} - int{b[i - 1]};
    // Any other step restarts the count at 1, the current byte itself; "abcd" counts 1, 2, 3, 4
    // and is refused at the d.
    up = step == 1 ? up + 1 : 1;
    down = step == -1 ? down + 1 : 1;
    if (up >= 4 || down >= 4) return SignetPassphraseIssue::ConsecutiveSequential;
  }

  bool upper = false, lower = false, digit = false, special = false;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = b[i];
    upper |= is_upper(c);
    lower |= is_lower(c);
    digit |= is_digit(c);
    special |= c < 0x80 && kSpecialCharacters.find(static_cast<char>(c)) != std::string_view::npos;
  }
  // Bytes outside the four classes, such as a space or a UTF-8 byte, count toward the length but
  // not here.
  if (int{upper} + int{lower} + int{digit} + int{special} < 3)
    return SignetPassphraseIssue::InsufficientClasses;
  return std::nullopt;
}

std::optional<SignetPassphraseIssue> signet_passphrase_fault_answer() {
  return SignetPassphraseIssue::TooShort;
}

}  // namespace vntcore::signet
