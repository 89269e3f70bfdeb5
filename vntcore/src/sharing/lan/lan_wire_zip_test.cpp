/*
 * Checks the compressed payload format from both sides: what the compressor emits or declines, and
 * what the expander accepts or refuses. Payloads are made by the compressor itself or put together
 * from a header with a chosen length and a raw deflate stream, so that the two can disagree. Plain
 * zlib calls serve as an independent reader, which keeps an error shared by compressor and
 * expander from going unnoticed.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "lan/lan.hpp"
#include "lan/testing/lan_testing.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::lan {
namespace {

using testing::bytes;
using testing::text;
using testing::view;

// Writes the declared length as given, without comparing it to the stream. The high byte goes
// first: 2904 is 0x0B58 and becomes 00 00 0B 58.
Bytes with_header(std::uint32_t declared, const Bytes& stream) {
  Bytes out;
  out.reserve(8 + stream.size());
  for (char c : std::string_view("VZW1")) out.push_back(static_cast<std::uint8_t>(c));
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(declared >> shift));
  for (std::uint8_t b : stream) out.push_back(b);
  return out;
}

Bytes from_hex(std::string_view hex) {
  Bytes out;
  // Takes digits in pairs; the bound i + 1 leaves out a lone last digit and also covers empty
  // text.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Plain zlib inflate of a raw stream, as another peer would read it.
Bytes zlib_inflate(const Bytes& stream, std::size_t size) {
  // The spare byte makes a stream that yields more than expected show up as a longer result.
  Bytes out(size + 1);
  z_stream zs{};
  // Negative window bits select raw deflate, without the zlib header and checksum, as the
  // compressor writes it.
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  zs.next_in = const_cast<Bytef*>(stream.data());
  zs.avail_in = static_cast<uInt>(stream.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // EXPECT is needed here because the ASSERT macros return without a value, which a function
  // returning Bytes does not allow.
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.erase(out.end() - static_cast<std::ptrdiff_t>(zs.avail_out), out.end());
  inflateEnd(&zs);
  return out;
}

// A xorshift generator, repeatable for a given seed. The seed must not be 0: every step would then
// stay 0 and the output would be easy to compress.
Bytes noise(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = static_cast<std::uint8_t>(seed);
  }
  return out;
}

TEST(LanWireCompress, SizeLimitsAndGain) {
  EXPECT_FALSE(lan_wire_compress(Bytes(2047, 0)));
  const auto z = lan_wire_compress(Bytes(2048, 0));
  ASSERT_TRUE(z);
  // 2048 is 0x00000800, hence the length bytes 0, 0, 8, 0.
  EXPECT_EQ(Bytes(z->begin(), z->begin() + 8), (Bytes{'V', 'Z', 'W', '1', 0, 0, 8, 0}));
  EXPECT_LT(z->size(), 64u);
  // The size is allowed, but noise does not shrink, and a result that is not smaller than its
  // input, header included, is withheld.
  EXPECT_FALSE(lan_wire_compress(noise(4096, 7)));
  EXPECT_EQ(lan_wire_expand(*z), Bytes(2048, 0));
}

TEST(LanWireExpand, PassesPlainPayloadsThrough) {
  // The first three texts are too short to hold the magic, and the last differs from it in the
  // fourth byte, so all are returned as they came.
  for (const char* plain : {"", "ab", "abc", "{\"k\":\"lan\"}", "VZW0abcdefgh"})
    EXPECT_EQ(lan_wire_expand(view(plain)), bytes(plain)) << plain;
}

TEST(LanWireExpand, RefusesDamagedPayloads) {
  const Bytes data = bytes(std::string(5000, 'x') + "tail");
  const Bytes z = *lan_wire_compress(data);
  const Bytes stream(z.begin() + 8, z.end());
  // The stream still inflates fully, but one input byte is left over, and that alone is a reason
  // to refuse.
  Bytes appended = z;
  appended.push_back(0);
  Bytes cut = z;
  cut.pop_back();
  // The first two have no stream. Lengths one too high and one too low fail because the output
  // must be filled exactly when the stream ends. 134217729 is one over 128 MiB, and its 200,000
  // stream bytes keep it within the 1,100-to-1 ratio, so the size limit is what refuses it. 1101
  // from one byte breaks the ratio.
  const Bytes cases[] = {bytes("VZW1"),
                         Bytes{'V', 'Z', 'W', '1', 0, 0, 0, 5},
                         appended,
                         cut,
                         with_header(static_cast<std::uint32_t>(data.size() + 1), stream),
                         with_header(static_cast<std::uint32_t>(data.size() - 1), stream),
                         with_header(0, stream),
                         with_header(134217729, Bytes(200000, 0)),
                         with_header(1101, Bytes{0x03}),
                         with_header(10, bytes("not deflate at all"))};
  for (const Bytes& c : cases) EXPECT_FALSE(lan_wire_expand(c)) << c.size();
  // The untouched payload still expands, so the refusals above come from the changes made to it.
  EXPECT_EQ(lan_wire_expand(z), data);
  // 1,100 bytes from a 1-byte stream passes the ratio check, then fails to inflate.
  EXPECT_FALSE(lan_wire_expand(with_header(1100, Bytes{0x03})));
  // A stored block with one byte: exactly filled.
  EXPECT_EQ(lan_wire_expand(with_header(1, Bytes{0x01, 0x01, 0x00, 0xFE, 0xFF, 'q'})), bytes("q"));
}

TEST(LanWireZip, ReadsPythonZlibAndPlainZlibReadsUs) {
  // Python: zlib.compressobj(5, zlib.DEFLATED, -15) over this document.
  std::string doc = "{\"fixtures\":[";
  for (int i = 0; i < 120; ++i) {
    if (i) doc += ',';
    doc += "{\"id\":\"f" + std::to_string(i) + "\",\"dimmer\":" + std::to_string(i % 7) + "}";
  }
  doc += "]}";
  // The stored stream belongs to exactly this text, so a change to the loop above has to fail here
  // first.
  ASSERT_EQ(doc.size(), 2904u);
  const Bytes python = from_hex(
      "75d53b4a6d611005e1b9ecd8a0d7ffec3e53b9dc4c851398f800419cbb91ec2dac4a2bfab2fa3a9eef9fef1faf4f"
      "6fc7eddfd7717f3c6ec7731c0fc7e3fde5e5e9f5b8c5f7c36fd625ebcced92db99fb25f7338f4b1e679e973ccfbc"
      "2e799d797b607a6079a0c20b254f54f346758fd4f04a4dcfd402e7066782b3bcb385773679676bded9ba77b6e19d"
      "6d7a675be0dce04c709677f6f0ce2eefeccd3b7bf7ce3ebcb34fefec0b9c1b9c09cef2ce11de39e49da379e7e8de"
      "3986778ee99d6381738333c159de39c33ba7bc7336ef9cdd3be7f0ce39bd732e706e702638cb3b5778e79277aee6"
      "9dab7be71adeb9a677ae05ce0dce046779e7860d6df8d086116d38d186156d78d1a619c18d36ec68c38f127e94f0"
      "a3841f25fc28e147093f4af851c28f127e94f0a3821f15fca8e047053f2af851c18f0a7e54f0a3821f15fc480143"
      "52c09114b024053c49015352c09514b025057c49016352c099245893046f92604e12dc49823d49f027090625c1a1"
      "245894f4f751ffbf7f00");
  ASSERT_EQ(python.size(), 378u);
  EXPECT_EQ(lan_wire_expand(with_header(2904, python)), bytes(doc));
  const Bytes ours = *lan_wire_compress(view(doc));
  // The first 8 bytes are the header. The compressed bytes are not compared with the Python ones,
  // since different deflate streams can hold the same text.
  EXPECT_EQ(zlib_inflate(Bytes(ours.begin() + 8, ours.end()), doc.size()), bytes(doc));
}

TEST(LanWireZip, LargeInputsJoinBlocksIntoOneStream) {
  parallel::vntcore_configure_pool();
  // Text with long-range repeats across the 1 MiB block boundaries.
  std::string s;
  // About 3.5 million bytes in blocks of 524,288 make seven blocks, so compression takes the
  // pooled path.
  while (s.size() < 3'500'000)
    s += "{\"id\":\"fixture-" + std::to_string(s.size() % 9973) + "\",\"v\":[1,2,3]},";
  const Bytes data = bytes(s);
  const auto z = lan_wire_compress(data);
  ASSERT_TRUE(z);
  EXPECT_LT(z->size(), data.size() / 5);
  // An inflater stops at the first final block. If a block before the last were marked final, the
  // result would be cut short here.
  EXPECT_EQ(zlib_inflate(Bytes(z->begin() + 8, z->end()), data.size()), data);
  EXPECT_EQ(lan_wire_expand(*z), data);
  EXPECT_EQ(lan_wire_compress(data), z);  // the same bytes every time
}

}  // namespace
}  // namespace vntcore::lan
