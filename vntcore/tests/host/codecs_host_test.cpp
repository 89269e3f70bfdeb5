// The Art-Net, sACN and RDM exports of the built library, called as the
// host's bridge calls them: argument readers of RdmUid and RdmCommand, the
// record writers of their results, borrowed frame data and lowered errors.
#include <gtest/gtest.h>

#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

// Each host test file has its own copy of this function in an unnamed namespace, so the Host is
// shared by the tests of this file only.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

using OneBuffer = ByteBuffer(ByteBuffer, CallStatus*);

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// No count is written in front. Where a list is expected, the caller passes the count as the first
// value, as in u32s({3, 1, 0x0102, ...}) below.
Bytes u32s(std::initializer_list<std::uint32_t> values) {
  Bytes out;
  for (std::uint32_t v : values) put_u32(out, v);
  return out;
}

// The count is written even for empty content, so byte_list({}) is four zero bytes and not an
// empty buffer.
Bytes byte_list(const Bytes& content) {
  Bytes out;
  put_u32(out, static_cast<std::uint32_t>(content.size()));
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Calls an export taking one owned buffer; returns the status code and the
// result or error bytes.
std::pair<int, Bytes> call_one(const char* name, const Bytes& arg) {
  auto f = core().fn<OneBuffer>(name);
  Status s;
  ByteBuffer out = f(core().buffer(arg), &s);
  // On a refusal the second member holds the error: plain text for code 2, a lowered error record
  // for code 1. Callers must check the code before they choose text() or variant().
  if (s.code() != 0) return {s.code(), core().take(s.st.error_buf)};
  return {0, core().take(out)};
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The lowered VntCoreError variant number at the start of an error buffer.
std::uint32_t variant(const Bytes& error) {
  // The expectation does not stop the function, so a short buffer returns 0, a number that no test
  // here expects as a variant.
  EXPECT_GE(error.size(), 4u);
  if (error.size() < 4) return 0;
  return (std::uint32_t{error[0]} << 24) | (std::uint32_t{error[1]} << 16) |
         (std::uint32_t{error[2]} << 8) | error[3];
}

TEST(CodecExports, RdmUidArgumentMustBeExactlyEightBytes) {
  // A uid is two u32 values. With 7 bytes the first read takes 4 and leaves 3, which gives the "3
  // < 4" in the message; with 9 bytes both reads succeed and one byte is left over.
  const auto [short_code, short_text] =
      call_one("bind_vntcore_fn_func_rdm_euid_response", Bytes(7, 0));
  EXPECT_EQ(short_code, 2);
  EXPECT_EQ(text(short_text),
            "Failed to convert arg 'uid':\nnot enough bytes remaining in buffer (3 < 4)");
  const auto [long_code, long_text] =
      call_one("bind_vntcore_fn_func_rdm_euid_response", Bytes(9, 0));
  EXPECT_EQ(long_code, 2);
  EXPECT_EQ(text(long_text),
            "Failed to convert arg 'uid':\njunk data left in buffer after lifting (count: 1)");

  // The reader does not range-check: a manufacturer of 0x10000 reaches the
  // body, which refuses it with Range.
  const auto [code, error] = call_one("bind_vntcore_fn_func_rdm_euid_response", u32s({0x10000, 1}));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(variant(error), 4u);
  // A uid within range gives a byte list: 4 count bytes and a response of 24 bytes.
  const auto [ok, response] =
      call_one("bind_vntcore_fn_func_rdm_euid_response", u32s({0x1234, 0x56789ABC}));
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(response.size(), 4u + 24u);
}

// The ten fixed values take 40 bytes and the count of the data 4 more, so a command without
// parameter data is 44 bytes long.
Bytes command_record(const Bytes& data) {
  // 1:2 -> 3:4, transaction 5, port 1, GET DEVICE_INFO
  return concat({u32s({1, 2, 3, 4, 5, 1, 0, 0, 0x20, 0x60}), byte_list(data)});
}

// The frame that command_record({}) must encode to. Its third byte, 0x18, is the length 24, which
// leaves out the checksum. The last two bytes are the sum of those 24 bytes, high byte first: 373
// is 0x0175. A change to any byte before them also changes the checksum.
const Bytes kGetDeviceInfo = {0xcc, 0x01, 0x18, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
                              0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x05, 0x01, 0x00,
                              0x00, 0x00, 0x20, 0x00, 0x60, 0x00, 0x01, 0x75};

TEST(CodecExports, RdmCommandArgumentAndResult) {
  const auto [code, frame] = call_one("bind_vntcore_fn_func_rdm_encode", command_record({}));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(frame, byte_list(kGetDeviceInfo));

  Bytes junk = command_record({});
  // The record in front is complete, so the reader accepts it and then refuses the three bytes
  // that remain.
  junk.insert(junk.end(), {0, 0, 0});
  const auto [junk_code, junk_text] = call_one("bind_vntcore_fn_func_rdm_encode", junk);
  EXPECT_EQ(junk_code, 2);
  EXPECT_EQ(text(junk_text),
            "Failed to convert arg 'command':\njunk data left in buffer after lifting (count: 3)");

  // RDM allows at most 231 bytes of parameter data. The argument reader takes 232 without
  // complaint, so the refusal comes from the body as a lowered error with code 1.
  const auto [long_code, long_error] =
      call_one("bind_vntcore_fn_func_rdm_encode", command_record(Bytes(232, 0)));
  EXPECT_EQ(long_code, 1);
  EXPECT_EQ(variant(long_error), 2u);  // Length

  // The decoder's optional record: tag, ten u32, then the parameter data.
  const auto [dcode, decoded] =
      call_one("bind_vntcore_fn_func_rdm_decode", byte_list(kGetDeviceInfo));
  // Decoding the frame gives back the same record that encoded to it, with tag 1 in front.
  EXPECT_EQ(dcode, 0);
  EXPECT_EQ(decoded, concat({Bytes{1}, command_record({})}));
  EXPECT_EQ(decoded.size(), 1u + 44u);  // 44 bytes and no parameter data
  // The smallest frame above has 26 bytes and this one 25. Bytes that are no frame are an ordinary
  // absent result, tag 0 with code 0, and not an error.
  const auto [acode, absent] =
      call_one("bind_vntcore_fn_func_rdm_decode", byte_list(Bytes(25, 0xCC)));
  EXPECT_EQ(acode, 0);
  EXPECT_EQ(absent, Bytes{0});
}

TEST(CodecExports, ArtDmxFrameRecord) {
  // An empty packet is absent too, so a caller has to look at the tag and not only at the status
  // code.
  const auto [absent_code, absent] =
      call_one("bind_vntcore_fn_func_artnet_parse_dmx", byte_list({}));
  EXPECT_EQ(absent_code, 0);
  EXPECT_EQ(absent, Bytes{0});

  // An ArtDmx packet with sequence 9, physical port 4 and two channels. The universe is split over
  // two bytes: 0x02 is the low part and 0x81 the net, of which only the lower 7 bits count, so the
  // result is 0x0102. The opcode 0x5000 is stored low byte first, the data length 0x0002 high byte
  // first.
  const Bytes packet = {'A',  'r',  't', '-', 'N',  'e',  't',  0,    0x00, 0x50,
                        0x00, 0x0E, 9,   4,   0x02, 0x81, 0x00, 0x02, 0xAB, 0x00};
  const auto [code, frame] = call_one("bind_vntcore_fn_func_artnet_parse_dmx", byte_list(packet));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(frame, concat({Bytes{1}, u32s({0x0102, 9, 4}), byte_list({0xAB, 0x00})}));
}

TEST(CodecExports, FramesReadBorrowedChannelData) {
  auto artnet = core().fn<ByteBuffer(ByteBuffer, ByteBuffer, ForeignBytes, CallStatus*)>(
      "bind_vntcore_fn_func_artnet_dmx_frame");
  // One block of 512 channels for each port, in the order of the ports list. The data is borrowed,
  // so this vector must outlive the calls below.
  Bytes data(2 * 512);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  Bytes ports;
  put_u32(ports, 2);
  put_u32(ports, 1);
  // 0x7FFF is the highest 15-bit port address; the refusal below uses the next value, 0x8000.
  put_u32(ports, 0x7FFF);
  Bytes seqs;
  put_u32(seqs, 2);
  put_u32(seqs, 1);
  put_u32(seqs, 2);
  Status s;
  const Bytes frame =
      core().take(artnet(core().buffer(ports), core().buffer(seqs), borrow(data), &s));
  ASSERT_EQ(s.code(), 0);
  // Each packet is an 18-byte header and 512 channels, so 530 bytes, and both follow a single
  // 4-byte count: 2 x 530 = 1060 = 0x0424.
  ASSERT_EQ(frame.size(), 4u + 2 * 530);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0x00, 0x00, 0x04, 0x24}));
  // Skips the count, the whole first packet and the header of the second, which leaves the 512
  // channels of the second port.
  EXPECT_EQ(Bytes(frame.begin() + 4 + 530 + 18, frame.end()),
            Bytes(data.begin() + 512, data.end()));

  // A refusal writes the lowered error and no result.
  Bytes bad_ports;
  put_u32(bad_ports, 2);
  // This port is valid; one bad port in the list is enough to refuse the whole call.
  put_u32(bad_ports, 1);
  put_u32(bad_ports, 0x8000);
  Status refused;
  ByteBuffer none = artnet(core().buffer(bad_ports), core().buffer(seqs), borrow(data), &refused);
  EXPECT_EQ(refused.code(), 1);
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(variant(core().take(refused.st.error_buf)), 1u);  // Universe

  auto sacn =
      core()
          .fn<ByteBuffer(ByteBuffer, ByteBuffer, uint32_t, int8_t, ByteBuffer, ByteBuffer,
                         ForeignBytes, CallStatus*)>("bind_vntcore_fn_func_sacn_data_frame");
  Bytes universes;
  put_u32(universes, 2);
  put_u32(universes, 1);
  put_u32(universes, 2);
  const std::string name = "Desk";
  Status ss;
  // The 16 identifier bytes cross as a list with a count, while the name crosses as raw text
  // without one. Owned buffers are made anew for each call, but the channel data is only borrowed.
  const Bytes sframe =
      core().take(sacn(core().buffer(universes), core().buffer(seqs), 100, 1,
                       core().buffer(byte_list(Bytes(16, 0xC1))),
                       core().buffer(Bytes(name.begin(), name.end())), borrow(data), &ss));
  ASSERT_EQ(ss.code(), 0);
  // An sACN packet has 126 bytes in front of its 512 channels, so 638 for each universe.
  ASSERT_EQ(sframe.size(), 4u + 2 * 638);
  // Offset 112 of the packet is the options byte, in which 0x40 is the stream terminated bit. The
  // 4 skips the count of the list.
  EXPECT_EQ(sframe[4 + 112], 0x40);  // terminated
  EXPECT_EQ(sframe[4 + 44], 'D');
  // The universe number is stored high byte first at offsets 113 and 114, so for universe 2 the
  // low byte at 114 holds the value.
  EXPECT_EQ(sframe[4 + 638 + 114], 2);  // universe of the second packet

  // A terminated byte other than 0 or 1 fails before the body runs.
  Status bad;
  ByteBuffer nothing = sacn(core().buffer(universes), core().buffer(seqs), 100, 2,
                            core().buffer(byte_list(Bytes(16, 0xC1))),
                            core().buffer(Bytes(name.begin(), name.end())), borrow(data), &bad);
  EXPECT_EQ(bad.code(), 2);
  EXPECT_EQ(nothing.data, nullptr);
  EXPECT_EQ(core().take_text(bad.st.error_buf),
            "Failed to convert arg 'terminated':\nunexpected byte for Boolean");
}

TEST(CodecExports, ParameterRecords) {
  // The 19 bytes of a DEVICE_INFO reply, at the edges of several fields: a footprint of 512,
  // personality 0 of 255 and start address 0xFFFF.
  const Bytes info = {0x01, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04,
                      0x02, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x02};
  const auto [code, record] =
      call_one("bind_vntcore_fn_func_rdm_parse_device_info", byte_list(info));
  EXPECT_EQ(code, 0);
  // The record has its own order: the software version 0x01020304 stands in the middle of the
  // reply but comes last here. The protocol version, product category and sub-device count are
  // left out.
  EXPECT_EQ(record, concat({Bytes{1}, u32s({0x0102, 512, 0, 255, 0xFFFF, 2, 0x01020304})}));
  EXPECT_EQ(record.size(), 29u);

  // The value is a signed 16-bit number: 0xFFFE is -2, which has to be sign-extended to FF FF FF
  // FE in the record.
  const auto [scode, sensor] =
      call_one("bind_vntcore_fn_func_rdm_parse_sensor_value", byte_list({0x07, 0xFF, 0xFE}));
  EXPECT_EQ(scode, 0);
  EXPECT_EQ(sensor, (Bytes{1, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFE}));

  // The text ends at the zero byte, so the 0x43 after it is dropped, and the spaces on both sides
  // of "AB" are trimmed.
  const auto [lcode, label] = call_one("bind_vntcore_fn_func_rdm_parse_label",
                                       byte_list({0x20, 0x41, 0x42, 0x20, 0x00, 0x43}));
  EXPECT_EQ(lcode, 0);
  EXPECT_EQ(text(label), "AB");  // a string result crosses raw

  // Personality 2 with 0x0010 = 16 slots; the remaining bytes are the description, which gets a
  // length of its own in the record.
  const auto [pcode, description] =
      call_one("bind_vntcore_fn_func_rdm_parse_personality_description",
               byte_list({0x02, 0x00, 0x10, 'D', 'i', 'm'}));
  EXPECT_EQ(pcode, 0);
  Bytes expected = concat({Bytes{1}, u32s({2, 16})});
  put_str(expected, "Dim");
  EXPECT_EQ(description, expected);
}

TEST(CodecExports, TodRecordsAndGroups) {
  // The net 0x01 and the low byte 0x23 are two bytes apart and form the port address 0x0123. The
  // header ends with a total of 5 uids, a block number and the count 2 for this packet.
  Bytes tod = {'A', 'r', 't', '-', 'N', 'e', 't', 0,    0x00, 0x81, 0x00, 0x0E, 0x01, 1,
               0,   0,   0,   0,   0,   0,   0,   0x01, 0x00, 0x23, 0x00, 0x05, 0x00, 2};
  // Two uids of 6 bytes each. The second is all zero and is left out, so the record lists one uid
  // although the packet announces two; the total of 5 is passed on unchanged.
  tod.insert(tod.end(), {0x12, 0x34, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  const auto [code, record] =
      call_one("bind_vntcore_fn_func_artrdm_parse_tod_data", byte_list(tod));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(record, concat({Bytes{1}, u32s({0x0123, 1, 0x1234, 7, 0, 5, 0})}));

  Bytes ports;
  put_u32(ports, 3);
  put_u32(ports, 0x0102);
  put_u32(ports, 0x0305);
  put_u32(ports, 0xFFFFFFFF);  // -1, clamped to 0
  const auto [gcode, groups] = call_one("bind_vntcore_fn_func_artrdm_tod_request_groups", ports);
  EXPECT_EQ(gcode, 0);
  // Three groups, each with its own count in front: one port each. The ports have the high bytes
  // 1, 3 and 0, and none of them share a group.
  EXPECT_EQ(groups, u32s({3, 1, 0x0102, 1, 0x0305, 1, 0}));

  // The single request refuses the very list that the grouping export has just accepted.
  const auto [rcode, error] = call_one("bind_vntcore_fn_func_artrdm_tod_request", ports);
  EXPECT_EQ(rcode, 1);
  EXPECT_EQ(variant(error), 1u);  // Universe
}

}  // namespace
}  // namespace vnthost
