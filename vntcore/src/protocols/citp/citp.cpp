/*
 * Decodes a CITP packet into a header and one of five message kinds. The envelope is checked
 * first, then the buffer is cut to the size the packet declares, and a table picks the reader by
 * layer code and message type. Each reader tests the fixed part and then any counted part before
 * it reads them. Anything too short, inconsistent or of another kind gives an empty result, never
 * a partly filled packet.
 */
#include "citp/citp.hpp"

#include <cstring>
#include <string_view>
#include <utility>

#include "unicode/utf8.hpp"

namespace vntcore::citp {
namespace {

// A little-endian reader over one message: offsets count from the message's
// first byte and every read is checked against the message size.
class Message {
 public:
  // Holds a view and copies nothing, so the packet buffer must stay alive while the message is
  // read.
  explicit Message(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  std::uint32_t u8(std::size_t at) const { return bytes_[at]; }
  // This and the other fixed-offset reads index directly; the caller must have compared the size
  // first. Bytes 0x34, 0x12 give 0x1234.
  std::uint32_t u16(std::size_t at) const {
    return bytes_[at] | static_cast<std::uint32_t>(bytes_[at + 1]) << 8;
  }
  std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
  // The array has five elements because a four-letter literal ends in a zero; only the four
  // letters are compared.
  bool code_is(std::size_t at, const char (&code)[5]) const {
    return std::memcmp(bytes_.data() + at, code, 4) == 0;
  }
  std::span<const std::uint8_t> bytes(std::size_t at, std::size_t n) const {
    return bytes_.subspan(at, n);
  }
  std::vector<std::uint8_t> copy(std::size_t at, std::size_t n) const {
    const auto b = bytes(at, n);
    return {b.begin(), b.end()};
  }

  // Reads the zero-ended string at `at` and moves `at` past its zero byte;
  // false when the zero byte is not inside the message.
  bool terminated(std::size_t& at, std::string& out) const {
    // After a string that ends the message, the position equals the size, so a further string is
    // refused here.
    if (at >= bytes_.size()) return false;
    const void* zero = std::memchr(bytes_.data() + at, 0, bytes_.size() - at);
    if (!zero) return false;
    const auto end =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes_.data());
    const std::string_view s(reinterpret_cast<const char*>(bytes_.data() + at), end - at);
    // Text that is not valid UTF-8 becomes an empty string, but the position still moves on, so
    // the fields after it are read correctly.
    out = unicode::utf8_valid(s) ? std::string(s) : std::string();
    at = end + 1;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Four bytes as UTF-8, each invalid sequence replaced by U+FFFD: the lead
// byte and the continuation bytes that still fitted it count as one sequence.
std::string code_text(std::span<const std::uint8_t> b) { return unicode::utf8_lossy(b); }

using Msg = CuCitpMessage;

std::optional<Msg> read_ploc(const Message& m) {
  if (m.size() < 26) return std::nullopt;
  Msg::PinfPloc p{m.u16(24), {}, {}, {}};
  std::size_t at = 26;
  // The strings have no length fields, so each one's start is known only after the one before it.
  // The || operator guarantees this left-to-right order and stops at the first failure.
  if (!m.terminated(at, p.peer_type) || !m.terminated(at, p.name) || !m.terminated(at, p.state))
    return std::nullopt;
  return Msg{std::move(p)};
}

std::optional<Msg> read_select(const Message& m) {
  if (m.size() < 28) return std::nullopt;
  const std::size_t count = m.u16(26);
  // The count is at most 65535, so the sum cannot overflow. Three fixtures need 34 bytes. Checking
  // before the reserve also keeps a false count from causing an allocation.
  if (m.size() < 28 + 2 * count) return std::nullopt;
  Msg::FselSelect s{m.u8(24) != 0, {}};
  s.fixture_ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) s.fixture_ids.push_back(m.u16(28 + 2 * i));
  return Msg{std::move(s)};
}

std::optional<Msg> read_patch(const Message& m) {
  if (m.size() < 32) return std::nullopt;
  // Byte 27 is skipped: a one-byte field at 26 is followed by a two-byte field at 28.
  Msg::FptcPatch p{m.u16(24), m.u8(26), m.u16(28), m.u16(30), {}, {}};
  std::size_t at = 32;
  if (!m.terminated(at, p.make_name) || !m.terminated(at, p.fixture_name)) return std::nullopt;
  return Msg{std::move(p)};
}

std::optional<Msg> read_channel_block(const Message& m) {
  if (m.size() < 30) return std::nullopt;
  const std::size_t count = m.u16(28);
  if (m.size() < 30 + count) return std::nullopt;
  return Msg{Msg::SdmxChannelBlock{m.u8(24) != 0, m.u8(25), m.u16(26), m.copy(30, count)}};
}

std::optional<Msg> read_stream_frame(const Message& m) {
  if (m.size() < 38) return std::nullopt;
  const std::size_t count = m.u16(36);
  if (m.size() < 38 + count) return std::nullopt;
  // Bytes 22 to 25 are left out because they hold the message type, which the layer table has
  // already matched.
  return Msg{Msg::MsexStreamFrame{m.u8(20), m.u8(21), m.u16(26), code_text(m.bytes(28, 4)),
                                  m.u16(32), m.u16(34), m.copy(38, count)}};
}

}  // namespace

std::optional<CuCitpPacket> cu_citp_decode_packet(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return std::nullopt;
  const Message whole(bytes);
  if (!whole.code_is(0, "CITP")) return std::nullopt;
  const std::uint32_t size = whole.u32(8);
  if (size < kHeaderSize || size > bytes.size()) return std::nullopt;
  // From here on reads are limited to the declared size. With 100 bytes received and 60 declared,
  // the last 40 are out of reach even for a string without its zero byte.
  const Message m(bytes.first(size));

  // The layer, where its message type sits and the message type it must be.
  struct Layer {
    const char code[5];
    std::size_t type_at;
    const char type[5];
    std::optional<Msg> (*read)(const Message&);
  };
  // MSEX has its message type two bytes later than the other layers, since bytes 20 and 21 hold
  // fields of their own.
  static constexpr Layer kLayers[] = {
      {"PINF", 20, "PLoc", read_ploc},         {"FSEL", 20, "Sele", read_select},
      {"FPTC", 20, "Ptch", read_patch},        {"SDMX", 20, "ChBk", read_channel_block},
      {"MSEX", 22, "StFr", read_stream_frame},
  };
  for (const Layer& layer : kLayers) {
    if (!m.code_is(16, layer.code)) continue;
    // Once the layer code matches, the outcome is settled: another message type in that layer is
    // refused and no further row is tried. The size test must precede the comparison, which reads
    // four bytes at type_at.
    if (m.size() < layer.type_at + 4 || !m.code_is(layer.type_at, layer.type)) return std::nullopt;
    auto message = layer.read(m);
    if (!message) return std::nullopt;
    // Built only after the body has decoded, with the declared size rather than the number of
    // bytes received.
    CuCitpHeader header{
        m.u8(4), m.u8(5), m.u16(6), size, m.u16(12), m.u16(14), code_text(m.bytes(16, 4))};
    return CuCitpPacket{std::move(header), std::move(*message)};
  }
  return std::nullopt;
}

}  // namespace vntcore::citp
