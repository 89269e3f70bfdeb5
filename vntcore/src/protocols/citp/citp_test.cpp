/*
 * Builds CITP messages byte by byte and checks what cu_citp_decode_packet makes of them. One
 * helper per message kind writes the body, and message() puts the 20-byte header in front, so a
 * test can spoil a message by patching a byte or stating a smaller size. The decoded packet goes
 * through as<T>(), which picks the expected kind and reports a failure when it is not there.
 * Bodies start at byte 20, which is how the patched indexes and the short sizes in the refusal
 * table are worked out.
 */
#include "citp/citp.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vntcore::citp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits, low byte first, and drops the rest: 0x1234 becomes 34 12. A 32-bit value
// takes two calls, the second shifted right by 16.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
void put_cstr(Bytes& b, const std::string& s) {
  put_text(b, s);
  b.push_back(0);
}

// A message of `layer` whose body follows the 20-byte header; the message
// size is the whole length unless given.
Bytes message(const std::string& layer, const Bytes& body, std::int64_t size = -1) {
  // A given size goes into the header only; the body is still written whole. A smaller size leaves
  // real bytes beyond the stated end, so a decoder bounding its reads by the input length would be
  // caught accepting them.
  Bytes b;
  put_text(b, "CITP");
  b.insert(b.end(), {1, 0});
  put16(b, 0x1234);  // request index
  const std::uint32_t total =
      size < 0 ? static_cast<std::uint32_t>(20 + body.size()) : static_cast<std::uint32_t>(size);
  put16(b, total);
  put16(b, total >> 16);
  put16(b, 1);  // part count
  put16(b, 0);  // part
  put_text(b, layer);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes ploc_body(const std::vector<std::string>& strings) {
  Bytes b;
  put_text(b, "PLoc");
  put16(b, 4809);
  for (const auto& s : strings) put_cstr(b, s);
  return b;
}

Bytes sele_body(std::uint8_t complete, const std::vector<std::uint32_t>& ids) {
  Bytes b;
  put_text(b, "Sele");
  b.insert(b.end(), {complete, 0});
  put16(b, static_cast<std::uint32_t>(ids.size()));
  for (const auto id : ids) put16(b, id);
  return b;
}

// The fixed fields end 12 bytes into the body. The make is raw bytes so that a test can put
// invalid UTF-8 in it.
Bytes ptch_body(const Bytes& make, const std::string& name) {
  Bytes b;
  put_text(b, "Ptch");
  put16(b, 77);
  b.insert(b.end(), {3, 0});
  put16(b, 101);
  put16(b, 16);
  b.insert(b.end(), make.begin(), make.end());
  b.push_back(0);
  put_cstr(b, name);
  return b;
}

Bytes chbk_body(std::uint16_t first, const Bytes& levels) {
  Bytes b;
  put_text(b, "ChBk");
  b.insert(b.end(), {1, 4});
  put16(b, first);
  put16(b, static_cast<std::uint32_t>(levels.size()));
  b.insert(b.end(), levels.begin(), levels.end());
  return b;
}

// Unlike the other bodies this one starts with two version bytes, so the type letters stand at
// body offsets 2 to 5. With a 4-byte format the frame data starts at offset 18.
Bytes stfr_body(const Bytes& format, const Bytes& frame) {
  Bytes b = {1, 2};
  put_text(b, "StFr");
  put16(b, 9);
  b.insert(b.end(), format.begin(), format.end());
  put16(b, 320);
  put16(b, 240);
  put16(b, static_cast<std::uint32_t>(frame.size()));
  b.insert(b.end(), frame.begin(), frame.end());
  return b;
}

// Returns a reference into `p`, so the result may be used only while the packet lives; a temporary
// packet serves within one full expression. On a mismatch it records a failure and returns a
// static empty value, so the test runs on without reading an absent alternative.
template <class T>
const T& as(const std::optional<CuCitpPacket>& p) {
  static const T none{};
  if (!p) {
    ADD_FAILURE() << "absent";
    return none;
  }
  const T* v = std::get_if<T>(&p->message.value);
  if (!v) {
    ADD_FAILURE() << "another message kind";
    return none;
  }
  return *v;
}

TEST(CitpDecode, HeaderFieldsAsTheyStand) {
  Bytes m = message("PINF", ploc_body({"LightingConsole", "Desk", "Running"}));
  m[12] = 3;                        // part count 3
  m[14] = 2;                        // part 2
  m.insert(m.end(), {0xAA, 0xBB});  // bytes after the message are ignored
  const auto p = cu_citp_decode_packet(m);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->header.version_major, 1u);
  EXPECT_EQ(p->header.version_minor, 0u);
  EXPECT_EQ(p->header.request_index, 0x1234u);
  EXPECT_EQ(p->header.message_size, m.size() - 2);
  EXPECT_EQ(p->header.message_part_count, 3u);
  EXPECT_EQ(p->header.message_part, 2u);
  EXPECT_EQ(p->header.content_type, "PINF");
  const auto& loc = as<CuCitpMessage::PinfPloc>(p);
  EXPECT_EQ(loc.listening_tcp_port, 4809u);
  EXPECT_EQ(loc.peer_type, "LightingConsole");
  EXPECT_EQ(loc.name, "Desk");
  EXPECT_EQ(loc.state, "Running");
}

TEST(CitpDecode, RefusedMessages) {
  const Bytes ploc = message("PINF", ploc_body({"a", "b", "c"}));
  Bytes cookie = ploc;
  cookie[3] = 'Q';
  Bytes size19 = ploc;
  // Byte 8 is the lowest byte of the message size. This message has 32 bytes, so the upper size
  // bytes are zero and one store sets the whole value: 19 here, 33 for `too_big`.
  size19[8] = 19;
  Bytes too_big = ploc;
  too_big[8] = static_cast<std::uint8_t>(ploc.size() + 1);
  Bytes other_type = message("PINF", ploc_body({"a", "b", "c"}));
  other_type[23] = 'x';
  // Sizes written as sums are the header, the fixed fields, then what is left of the variable
  // part. 20 + 6 + 5 keeps a, b and c but not the zero after c; 33 is one byte short of three
  // identifiers; 31 cuts the last byte of the channel count; 20 + 18 + 4 holds 4 of 5 frame bytes.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"19 bytes", Bytes(ploc.begin(), ploc.begin() + 19)},
      {"cookie", cookie},
      {"message size 19", size19},
      {"message size past the input", too_big},
      {"PINF of exactly 20 bytes", message("PINF", {})},
      {"PINF without its port", message("PINF", {'P', 'L', 'o', 'c', 0x10})},
      {"PINF of another message type", other_type},
      {"unknown layer", message("CAEX", ploc_body({"a", "b", "c"}))},
      {"third string's zero at the message size",
       message("PINF", ploc_body({"a", "b", "c"}), 20 + 6 + 5)},
      {"third string without zero",
       [] {
         Bytes b = message("PINF", ploc_body({"a", "b"}));
         b.push_back('c');
         b[8] = static_cast<std::uint8_t>(b.size());
         return b;
       }()},
      {"Sele one identifier short", message("FSEL", sele_body(2, {1, 2, 513}), 33)},
      {"Ptch fixed fields short", message("FPTC", ptch_body({'m'}, "n"), 31)},
      {"Ptch name past the message", message("FPTC", ptch_body({'m'}, "name"), 20 + 12 + 2 + 4)},
      {"ChBk levels short", message("SDMX", chbk_body(1, Bytes(10, 7)), 20 + 10 + 9)},
      {"MSEX type needs 26 bytes", message("MSEX", {1, 2, 'S', 't', 'F'})},
      {"StFr frame short",
       message("MSEX", stfr_body({'R', 'G', 'B', '8'}, Bytes(5, 1)), 20 + 18 + 4)},
      {"StFr of another message type", message("MSEX",
                                               [] {
                                                 Bytes b = stfr_body({'R', 'G', 'B', '8'}, {});
                                                 b[5] = 'X';
                                                 return b;
                                               }())},
  };
  for (const auto& c : cases) EXPECT_FALSE(cu_citp_decode_packet(c.bytes)) << c.what;
}

TEST(CitpDecode, StringEndingExactlyAtTheMessageSize) {
  // The last zero byte is the message's last byte: accepted; one byte less
  // of message and it lies outside.
  const Bytes m = message("PINF", ploc_body({"Visualiser", "", "Idle"}));
  const auto p = cu_citp_decode_packet(m);
  ASSERT_TRUE(p);
  EXPECT_EQ(as<CuCitpMessage::PinfPloc>(p).name, "");
  EXPECT_EQ(as<CuCitpMessage::PinfPloc>(p).state, "Idle");
  Bytes shorter = m;
  shorter[8] = static_cast<std::uint8_t>(m.size() - 1);
  EXPECT_FALSE(cu_citp_decode_packet(shorter));
}

TEST(CitpDecode, Selection) {
  // The flag is sent as 2 to show that a nonzero value other than 1 counts as complete. Identifier
  // 513 is 0x0201, so losing either byte would show.
  const auto p = cu_citp_decode_packet(message("FSEL", sele_body(2, {1, 2, 513})));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->header.message_size, 34u);
  EXPECT_TRUE(as<CuCitpMessage::FselSelect>(p).complete);
  EXPECT_EQ(as<CuCitpMessage::FselSelect>(p).fixture_ids, (std::vector<std::uint32_t>{1, 2, 513}));
  const auto none = cu_citp_decode_packet(message("FSEL", sele_body(0, {})));
  EXPECT_FALSE(as<CuCitpMessage::FselSelect>(none).complete);
  EXPECT_TRUE(as<CuCitpMessage::FselSelect>(none).fixture_ids.empty());
}

TEST(CitpDecode, PatchWithInvalidMakeStillReadsTheName) {
  // 0xFF never occurs in UTF-8, so the make comes out empty, yet reading must still pass its
  // closing zero to find the name.
  const auto p = cu_citp_decode_packet(message("FPTC", ptch_body({'M', 0xFF, 'k'}, "Wash 7")));
  const auto& patch = as<CuCitpMessage::FptcPatch>(p);
  EXPECT_EQ(patch.fixture_id, 77u);
  EXPECT_EQ(patch.universe, 3u);
  EXPECT_EQ(patch.channel, 101u);
  EXPECT_EQ(patch.channel_count, 16u);
  EXPECT_EQ(patch.make_name, "");
  EXPECT_EQ(patch.fixture_name, "Wash 7");
}

TEST(CitpDecode, ChannelBlock) {
  Bytes levels(512);
  // 512 levels need both bytes of the level count and of the message size, 542. As 7 is odd, 256
  // neighbouring levels are all different.
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i * 7);
  const auto p = cu_citp_decode_packet(message("SDMX", chbk_body(1, levels)));
  const auto& block = as<CuCitpMessage::SdmxChannelBlock>(p);
  EXPECT_TRUE(block.blind);
  EXPECT_EQ(block.universe_index, 4u);
  EXPECT_EQ(block.first_channel, 1u);
  EXPECT_EQ(block.channel_levels, levels);
  EXPECT_TRUE(
      as<CuCitpMessage::SdmxChannelBlock>(cu_citp_decode_packet(message("SDMX", chbk_body(9, {}))))
          .channel_levels.empty());
}

TEST(CitpDecode, StreamFrame) {
  const auto p = cu_citp_decode_packet(message("MSEX", stfr_body({'J', 'P', 'E', 'G'}, {1, 2, 3})));
  const auto& frame = as<CuCitpMessage::MsexStreamFrame>(p);
  EXPECT_EQ(frame.version_major, 1u);
  EXPECT_EQ(frame.version_minor, 2u);
  EXPECT_EQ(frame.source_id, 9u);
  EXPECT_EQ(frame.frame_format, "JPEG");
  EXPECT_EQ(frame.frame_width, 320u);
  EXPECT_EQ(frame.frame_height, 240u);
  EXPECT_EQ(frame.frame_data, (Bytes{1, 2, 3}));
  EXPECT_EQ(p->header.content_type, "MSEX");

  // Invalid sequences become U+FFFD: a stray byte each, a cut multi-byte
  // sequence once.
  const struct {
    Bytes format;
    // Literals are split where a hex digit (8, A or B) follows an escape, because a hex escape
    // takes in every hex digit after it. The x in the fourth row is no hex digit and needs no
    // split.
    const char* text;
  } formats[] = {
      {{'R', 'G', 0xFF, '8'},
       "RG\xEF\xBF\xBD"
       "8"},
      {{0xFF, 0xFE, 'A', 'B'},
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "AB"},
      {{'A', 0xE2, 0x82, 'B'},
       "A\xEF\xBF\xBD"
       "B"},
      {{0xF0, 0x9F, 0x98, 'x'}, "\xEF\xBF\xBDx"},
      {{0xC3, 0xA9, 0xC0, 0x80}, "\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& f : formats) {
    const auto q = cu_citp_decode_packet(message("MSEX", stfr_body(f.format, {})));
    EXPECT_EQ(as<CuCitpMessage::MsexStreamFrame>(q).frame_format, f.text);
    EXPECT_TRUE(as<CuCitpMessage::MsexStreamFrame>(q).frame_data.empty());
  }
}

}  // namespace
}  // namespace vntcore::citp
