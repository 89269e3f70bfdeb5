#include "sacn/sacn.hpp"

#include <algorithm>
#include <cstring>

#include "dmx_frame/dmx_frame.hpp"
#include "ffi_guard/fault.hpp"

namespace vntcore::sacn {
namespace {

// Bytes before the property values: root, framing and DMP layers and the
// DMX start code.
constexpr std::size_t kHeadSize = 126;

constexpr std::size_t kCidOffset = 22;
constexpr std::size_t kSourceNameOffset = 44;
constexpr std::size_t kPriorityOffset = 108;
constexpr std::size_t kSequenceOffset = 111;
constexpr std::size_t kOptionsOffset = 112;
constexpr std::size_t kUniverseOffset = 113;

constexpr std::uint8_t kOptionStreamTerminated = 0x40;

// Sequence, then the universe high byte first.
constexpr dmx_frame::PacketFields kFrameFields{kSequenceOffset, kUniverseOffset + 1,
                                               kUniverseOffset};
static_assert(kHeadSize + kChannels == kPacketSize && kChannels == dmx_frame::kChannels);

// Flags 0x7 in the top nibble, the PDU length in the low 12 bits.
constexpr std::uint8_t flags_length_high(std::size_t length) {
  return static_cast<std::uint8_t>(0x70 | (length >> 8));
}
constexpr std::uint8_t flags_length_low(std::size_t length) {
  return static_cast<std::uint8_t>(length & 0xFF);
}

constexpr std::array<std::uint8_t, kHeadSize> make_template() {
  std::array<std::uint8_t, kHeadSize> t{};
  t[0] = 0x00;  // Preamble Size 0x0010
  t[1] = 0x10;
  // Post-amble Size 0 at 2..3.
  constexpr char kAcnId[] = "ASC-E1.17";  // then three zero bytes
  for (std::size_t i = 0; i < 9; ++i) t[4 + i] = static_cast<std::uint8_t>(kAcnId[i]);
  t[16] = flags_length_high(kPacketSize - 16);
  t[17] = flags_length_low(kPacketSize - 16);
  t[21] = 0x04;  // VECTOR_ROOT_E131_DATA
  t[38] = flags_length_high(kPacketSize - 38);
  t[39] = flags_length_low(kPacketSize - 38);
  t[43] = 0x02;  // VECTOR_E131_DATA_PACKET
  // Synchronization Address 0 at 109..110.
  t[115] = flags_length_high(kPacketSize - 115);
  t[116] = flags_length_low(kPacketSize - 115);
  t[117] = 0x02;  // VECTOR_DMP_SET_PROPERTY
  t[118] = 0xA1;  // Address Type and Data Type
  // First Property Address 0 at 119..120.
  t[122] = 0x01;  // Address Increment
  t[123] = 0x02;  // Property value count 513
  t[124] = 0x01;
  t[125] = 0x00;  // DMX start code
  return t;
}

constexpr std::array<std::uint8_t, kHeadSize> kTemplate = make_template();
static_assert(kTemplate[16] == 0x72 && kTemplate[17] == 0x6E);
static_assert(kTemplate[38] == 0x72 && kTemplate[39] == 0x58);
static_assert(kTemplate[115] == 0x72 && kTemplate[116] == 0x0B);

std::uint8_t packet_priority(std::uint32_t priority) {
  if (priority == 0) return 1;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(priority, kMaxPriority));
}

using PacketHead = std::array<std::uint8_t, kHeadSize>;

// The bytes before the property values with every field that is the same
// for all packets of one call filled in: the constant layers, the CID (16
// bytes, checked by the caller), the source name, priority and options.
PacketHead packet_head(std::uint32_t priority, bool terminated, std::span<const std::uint8_t> cid,
                       const SourceNameField& source_name) {
  PacketHead head = kTemplate;
  std::copy_n(cid.begin(), kCidSize, head.begin() + kCidOffset);
  std::copy(source_name.begin(), source_name.end(), head.begin() + kSourceNameOffset);
  head[kPriorityOffset] = packet_priority(priority);
  head[kOptionsOffset] = terminated ? kOptionStreamTerminated : 0x00;
  return head;
}

// Writes one whole packet at `out`: the head, this packet's sequence and
// universe, the channels (at most 512) and the zero padding.
void write_packet(std::uint8_t* out, const PacketHead& head,
                                    std::uint32_t universe, std::uint32_t sequence,
                                    std::span<const std::uint8_t> channels) {
  std::memcpy(out, head.data(), kHeadSize);
  out[kSequenceOffset] = static_cast<std::uint8_t>(sequence);
  out[kUniverseOffset] = static_cast<std::uint8_t>(universe >> 8);
  out[kUniverseOffset + 1] = static_cast<std::uint8_t>(universe & 0xFF);
  std::uint8_t* values = out + kHeadSize;
  if (!channels.empty()) std::memcpy(values, channels.data(), channels.size());
  if (channels.size() < kChannels) {
    std::memset(values + channels.size(), 0x00, kChannels - channels.size());
  }
}

// The checks of the packet writer, in its order.
Result<void> check_packet(std::uint32_t universe, std::uint32_t sequence,
                          std::span<const std::uint8_t> cid) {
  if (universe == 0 || universe > kMaxUniverse) return VntCoreError::Universe;
  if (cid.size() != kCidSize) return VntCoreError::Cid;
  if (sequence > 0xFF) return VntCoreError::Range;
  return {};
}

}  // namespace

SourceNameField sacn_source_name_field(std::string_view source_name) {
  SourceNameField field{};
  std::size_t cut = source_name.size();
  if (cut > kSourceNameSize - 1) {
    cut = kSourceNameSize - 1;
    // Byte `cut` is the first byte left out; while it continues a character,
    // that character started earlier and is left out whole.
    while (cut > 0 && (static_cast<std::uint8_t>(source_name[cut]) & 0xC0) == 0x80) --cut;
  }
  std::copy_n(source_name.begin(), cut, field.begin());
  return field;
}

Result<void> sacn_write_data(std::span<std::uint8_t> out, std::uint32_t universe,
                             std::uint32_t sequence, std::uint32_t priority, bool terminated,
                             std::span<const std::uint8_t> cid, const SourceNameField& source_name,
                             std::span<const std::uint8_t> channels) {
  if (auto checked = check_packet(universe, sequence, cid); !checked) return checked;
  VNT_CHECK(channels.size() <= kChannels, "sACN packet with more than 512 channels");
  VNT_CHECK(out.size() >= kPacketSize, "no room for the sACN packet");
  write_packet(out.data(), packet_head(priority, terminated, cid, source_name), universe, sequence,
               channels);
  return {};
}

Result<ByteList> sacn_data(std::uint32_t universe, std::uint32_t sequence, std::uint32_t priority,
                           bool terminated, std::span<const std::uint8_t> cid,
                           std::string_view source_name, std::span<const std::uint8_t> data) {
  if (data.empty() || data.size() > kChannels) return VntCoreError::Length;
  const SourceNameField name = sacn_source_name_field(source_name);
  ByteList out(kPacketSize);
  if (auto written = sacn_write_data({out.data(), out.size()}, universe, sequence, priority,
                                     terminated, cid, name, data);
      !written) {
    return written.error();
  }
  return out;
}

Result<ByteList> sacn_data_frame(const std::vector<std::uint32_t>& universes,
                                 const std::vector<std::uint32_t>& sequences,
                                 std::uint32_t priority, bool terminated,
                                 std::span<const std::uint8_t> cid, std::string_view source_name,
                                 std::span<const std::uint8_t> data) {
  const std::size_t n = universes.size();
  if (n == 0 || sequences.size() != n || data.size() / kChannels != n ||
      data.size() % kChannels != 0) {
    return VntCoreError::Length;
  }
  // Every packet is checked, in order, before anything is written: the
  // first refusal decides, as it would packet by packet, and no partial
  // frame is ever built. The CID is the same for every packet, so a bad one
  // is reported at the first packet unless its universe is refused first.
  // One pass without branches tells whether any packet fails; only then is
  // the first refusal looked for.
  if (cid.size() != kCidSize || !dmx_frame::all_within(universes, 1, kMaxUniverse) ||
      !dmx_frame::all_within(sequences, 0, 0xFF)) {
    for (std::size_t i = 0; i < n; ++i) {
      if (auto checked = check_packet(universes[i], sequences[i], cid); !checked) {
        return checked.error();
      }
    }
  }
  // Only the sequence, the universe and the channels differ between the
  // packets of a frame: the rest of the head is built once.
  const PacketHead head =
      packet_head(priority, terminated, cid, sacn_source_name_field(source_name));
  ByteList out(n * kPacketSize);
  dmx_frame::write_frame(out.data(), head, kFrameFields, universes.data(), sequences.data(),
                         data.data(), n);
  return out;
}

std::uint8_t sacn_clamp_priority(std::int32_t priority) noexcept {
  return static_cast<std::uint8_t>(std::clamp<std::int32_t>(priority, 1, kMaxPriority));
}

Result<std::string> sacn_multicast_group(std::uint32_t universe) {
  if (universe == 0 || universe > kMaxUniverse) return VntCoreError::Universe;
  return "239.255." + std::to_string(universe >> 8) + "." + std::to_string(universe & 0xFF);
}

}  // namespace vntcore::sacn
