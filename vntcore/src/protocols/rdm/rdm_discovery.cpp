/*
 * Builds the RDM discovery request and the coded answer of a responder, and reads such an answer
 * back. The request goes through rdm_encode like other messages, but the answer has its own form:
 * up to seven preamble bytes, a separator, then 16 coded bytes. Builder and parser must agree on
 * the pair coding and on a checksum taken over the coded bytes.
 */
#include <array>

#include "ffi_guard/fault.hpp"
#include "rdm/rdm.hpp"
#include "rdm/rdm_wire.hpp"

namespace vntcore::rdm {
namespace {

constexpr std::uint32_t kDiscUniqueBranch = 0x0001;
constexpr std::uint8_t kPreambleByte = 0xFE;
constexpr std::size_t kMaxPreamble = 7;
constexpr std::uint8_t kPreambleSeparator = 0xAA;
constexpr std::size_t kEuidCodedBytes = 16;  // 6 UID bytes and 2 checksum bytes, each doubled
constexpr std::size_t kEuidResponseSize = kMaxPreamble + 1 + kEuidCodedBytes;

// Spreads one byte over two, each with half of its bits forced to 1; ANDing the pair gives the
// byte back. For 0x12 this writes 0xBA and 0x57, and 0xBA & 0x57 is 0x12.
void put_euid(std::vector<std::uint8_t>& out, std::uint8_t byte) {
  out.push_back(static_cast<std::uint8_t>(byte | 0xAA));
  out.push_back(static_cast<std::uint8_t>(byte | 0x55));
}

}  // namespace

Result<std::vector<std::uint8_t>> rdm_disc_unique_branch(const RdmUid& lower, const RdmUid& upper,
                                                         const RdmUid& source,
                                                         std::uint32_t transaction_number) {
  // The bounds reach rdm_encode only as parameter bytes, so their range must be checked here.
  // Source and transaction number are left to the encoder, and the order of the bounds is not
  // checked.
  if (lower.manufacturer > 0xFFFF) return VntCoreError::Range;
  if (upper.manufacturer > 0xFFFF) return VntCoreError::Range;
  RdmCommand command;
  command.destination = RdmUid{0xFFFF, 0xFFFFFFFF};
  command.source = source;
  command.transaction_number = transaction_number;
  command.port_or_response_type = 1;
  command.message_count = 0;
  command.sub_device = 0;
  command.command_class = kDiscoveryCommand;
  command.parameter_id = kDiscUniqueBranch;
  command.parameter_data.reserve(12);
  put_uid(command.parameter_data, lower);
  put_uid(command.parameter_data, upper);
  return rdm_encode(command);
}

Result<std::vector<std::uint8_t>> rdm_euid_response(const RdmUid& uid) {
  if (uid.manufacturer > 0xFFFF) return VntCoreError::Range;
  std::vector<std::uint8_t> raw;
  raw.reserve(6);
  put_uid(raw, uid);

  std::vector<std::uint8_t> out;
  out.reserve(kEuidResponseSize);
  out.insert(out.end(), kMaxPreamble, kPreambleByte);
  out.push_back(kPreambleSeparator);
  for (std::uint8_t b : raw) put_euid(out, b);
  // Sums the 12 coded bytes, not the 6 raw ones. Twelve bytes add up to at most 3060, so the sum
  // cannot wrap.
  const std::uint32_t sum = rdm_checksum16(std::span(out).subspan(kMaxPreamble + 1));
  put_euid(out, static_cast<std::uint8_t>(sum >> 8));
  put_euid(out, static_cast<std::uint8_t>(sum & 0xFF));
  VNT_CHECK(out.size() == kEuidResponseSize, "EUID response has the wrong size");
  return out;
}

std::optional<RdmUid> rdm_parse_euid_response(std::span<const std::uint8_t> bytes) {
  // Counts at most seven preamble bytes, and none is fine. An eighth is then taken for the
  // separator and refused.
  std::size_t i = 0;
  while (i < bytes.size() && i < kMaxPreamble && bytes[i] == kPreambleByte) ++i;
  if (i >= bytes.size() || bytes[i] != kPreambleSeparator) return std::nullopt;
  const auto coded = bytes.subspan(i + 1);
  if (coded.size() < kEuidCodedBytes) return std::nullopt;

  std::array<std::uint8_t, kEuidCodedBytes / 2> decoded{};
  for (std::size_t k = 0; k < decoded.size(); ++k) {
    const std::uint8_t a = coded[2 * k];
    const std::uint8_t b = coded[2 * k + 1];
    // A pair lacking a forced bit cannot come from put_euid, for example a first byte of 0x2A,
    // which has no 0x80 bit.
    if ((a & 0xAA) != 0xAA || (b & 0x55) != 0x55) return std::nullopt;
    decoded[k] = static_cast<std::uint8_t>(a & b);
  }
  const std::uint32_t sent = (std::uint32_t{decoded[6]} << 8) | decoded[7];
  // Must cover the same 12 coded bytes as the builder; anything after the 16th coded byte is
  // ignored.
  if (sent != rdm_checksum16(coded.first(12))) return std::nullopt;
  return get_uid(decoded);
}

}  // namespace vntcore::rdm
