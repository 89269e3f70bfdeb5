// Writes built Sig-Net messages as a capture file (Ethernet, IPv4, UDP port
// 5683) together with the fields a CoAP dissector should read from each, so
// a check can run the dissector over them. Arguments: capture path, path of
// the expected field lines.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pcap.hpp"
#include "signet/signet.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vntcore::signet::SignetSecurityOptions;

// Keeps only the low 16 bits of v, so a 32-bit field is written by passing its upper half shifted
// down and then the value itself.
void be16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

std::string hex(const Bytes& v) {
  std::string s;
  char buf[3];
  for (std::uint8_t x : v) {
    std::snprintf(buf, sizeof buf, "%02x", x);
    s += buf;
  }
  return s;
}

// Wraps one CoAP message in UDP, IPv4 and Ethernet headers, built from the inside out because each
// length field needs the size of what it encloses.
Bytes frame(const Bytes& coap, std::uint16_t id) {
  Bytes udp;
  be16(udp, 5683);
  be16(udp, 5683);
  // The UDP length counts its own 8-byte header.
  be16(udp, static_cast<std::uint32_t>(8 + coap.size()));
  be16(udp, 0);  // no checksum
  udp.insert(udp.end(), coap.begin(), coap.end());

  // 0x45 is IP version 4 with a header of five 32-bit words, the 20 bytes added to the total
  // length and summed below.
  Bytes ip = {0x45, 0x00};
  be16(ip, static_cast<std::uint32_t>(20 + udp.size()));
  be16(ip, id);
  be16(ip, 0);
  ip.push_back(64);
  ip.push_back(17);
  // The checksum field must be zero while the header is summed; the result is stored in these two
  // bytes, 10 and 11, afterwards.
  be16(ip, 0);
  for (int b : {10, 0, 0, 1, 239, 254, 0, 1}) ip.push_back(static_cast<std::uint8_t>(b));
  std::uint32_t sum = 0;
  // One's complement sum of the ten header words. Carries above 16 bits are folded back in before
  // the sum is inverted.
  for (std::size_t i = 0; i < 20; i += 2) sum += (std::uint32_t{ip[i]} << 8) | ip[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  ip[10] = static_cast<std::uint8_t>(~sum >> 8);
  ip[11] = static_cast<std::uint8_t>(~sum);

  Bytes eth = {0x01, 0x00, 0x5e, 0x7e, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00};
  eth.insert(eth.end(), ip.begin(), ip.end());
  eth.insert(eth.end(), udp.begin(), udp.end());
  return eth;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong arguments and 1 a message that would not build. Both return before
  // either output file is written.
  if (argc != 3) return 2;
  struct Message {
    std::vector<std::string> uri;
    SignetSecurityOptions options;
    Bytes payload;
    std::optional<Bytes> key;
    std::uint32_t message_id;
  };
  const Bytes sender = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // 512 slots and priority 100 are within the accepted limits, so value() holds a payload: 5 + 516
  // = 521 bytes.
  const Bytes levels = vntcore::signet::signet_level_payload(Bytes(512, 0x80), 100u).value();
  // A message with no path, payload or key, a full level message, and one with several fields at
  // their largest values.
  const std::vector<Message> messages = {
      {{}, {0x01, sender, 0, 0, 0}, {}, std::nullopt, 0x1234},
      {{"sig-net", "v1", "level", "1"}, {0x00, sender, 0x1234, 77, 1000}, levels, Bytes(32, 7), 7},
      {{"sig-net", "v1", "poll", "scope-a"},
       {0xFF, sender, 0xFFFF, 0xFFFFFFFF, 1},
       {1, 2, 3, 4, 5},
       Bytes{9},
       0xFFFF},
  };

  std::vector<Bytes> frames;
  std::string expected;
  std::uint16_t n = 0;
  for (const Message& m : messages) {
    const auto built =
        vntcore::signet::signet_build(m.uri, m.options, m.payload, m.key, m.message_id);
    if (!built.ok()) return 1;
    // The auth value is not among the inputs, so it is read back from the built message for the
    // expected line.
    const auto parsed = vntcore::signet::signet_parse(built.value());
    frames.push_back(frame(built.value(), n++));

    // message id | type | code | Uri-Path segments | unrecognised option
    // values | payload length | malformed | expert messages
    std::string line = std::to_string(m.message_id) + "|1|2|";
    // Segments are joined with commas; a message without a path leaves the field empty.
    for (std::size_t i = 0; i < m.uri.size(); ++i) line += (i ? "," : "") + m.uri[i];
    line += "|";
    const SignetSecurityOptions& o = m.options;
    Bytes mfg, session, seq;
    be16(mfg, o.mfg_code);
    be16(session, o.session_id >> 16);
    be16(session, o.session_id);
    be16(seq, o.sequence >> 16);
    be16(seq, o.sequence);
    const std::string auth = parsed && !parsed->auth.empty() ? hex(parsed->auth) : "<MISSING>";
    line += hex({static_cast<std::uint8_t>(o.mode)}) + "," + hex(o.sender_id) + "," + hex(mfg) +
            "," + hex(session) + "," + hex(seq) + "," + auth + "|";
    // An absent payload is expected as an empty field, not as 0.
    line += m.payload.empty() ? "" : std::to_string(m.payload.size());
    line += "||";
    // Six messages, one for each of the six option values listed above, with a comma before all
    // but the first.
    for (const char* num : {"2076", "2108", "2140", "2172", "2204", "2236"}) {
      line += std::string(num == std::string("2076") ? "" : ",") + "Unknown Option Number " + num;
    }
    expected += line + "\n";
  }
  vnttest::write_pcap(argv[1], vnttest::kLinkTypeEthernet, frames);
  std::ofstream(argv[2], std::ios::binary) << expected;
  return 0;
}
