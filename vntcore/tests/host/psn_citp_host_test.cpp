// The PosiStageNet and CITP exports of the built library, called as the
// host's bridge calls them: argument encodings and their refusals, optional
// results and the layouts of the decoded records.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

// Drives the PSN and CITP exports through one library handle that is opened on the first call and
// reused by the tests. Arguments are built as big-endian records, while the network packets fed to
// the decoders are little-endian, so the two families of byte helpers must not be mixed. An
// optional result starts with 1 when present and is the single byte 0 when absent. Well-formed
// arguments with an unacceptable value, or an unreadable packet, give absent with status 0;
// arguments that cannot be converted give status 2 and a message.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

// High word first, so that with put_u32 all eight bytes come out big-endian.
void put_u64(Bytes& b, std::uint64_t v) {
  put_u32(b, static_cast<std::uint32_t>(v >> 32));
  put_u32(b, static_cast<std::uint32_t>(v));
}
void put_f32(Bytes& b, float v) { put_u32(b, std::bit_cast<std::uint32_t>(v)); }
// Low byte first; n may be at most 8, since a larger shift of a 64-bit value is undefined.
void put_le(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// CuPsnHeader in the binding encoding.
Bytes header(std::uint32_t frame_id = 3) {
  Bytes b;
  put_u64(b, 1000000);
  // The header takes 8 + 4 * 4 = 24 bytes, with the frame id as the third of the four u32 values.
  for (std::uint32_t v : {2u, 0u, frame_id, 1u}) put_u32(b, v);
  return b;
}

using EncodeDataFn = ByteBuffer(ByteBuffer, ByteBuffer, CallStatus*);
using EncodeInfoFn = ByteBuffer(ByteBuffer, ByteBuffer, ByteBuffer, CallStatus*);
using DecodeFn = ByteBuffer(ForeignBytes, CallStatus*);

Bytes call_encode_data(const Bytes& h, const Bytes& trackers, Status& s) {
  auto fn = core().fn<EncodeDataFn>("bind_vntcore_fn_func_cu_psn_encode_data");
  return core().take(fn(core().buffer(h), core().buffer(trackers), &s));
}

// Expects status 0 even for a packet that is turned down, because that outcome is the absent
// result and not a call error.
Bytes decode(const char* name, const Bytes& packet) {
  auto fn = core().fn<DecodeFn>(name);
  Status s;
  const Bytes out = core().take(fn(borrow(packet), &s));
  EXPECT_EQ(s.code(), 0);
  return out;
}

TEST(PsnExport, EncodesAndRefusesAsAbsent) {
  // One tracker, id 7, with only a position.
  Bytes trackers;
  put_u32(trackers, 1);
  put_u32(trackers, 7);
  trackers.push_back(1);
  for (float v : {1.0f, 2.0f, 3.0f}) put_f32(trackers, v);
  // A tracker has seven optional fields, each led by a tag byte: the position above has tag 1, and
  // these six zeros mark the rest absent.
  trackers.insert(trackers.end(), 6, 0);
  Status s;
  const Bytes out = call_encode_data(header(), trackers, s);
  ASSERT_EQ(s.code(), 0);
  // The present tag, a u32 length, then the packet: root chunk header 4, header chunk 4 + 12, list
  // header 4, tracker header 4 and position 4 + 12 make 44.
  ASSERT_EQ(out.size(), 1u + 4 + 44);
  // The root chunk length leaves out its own 4-byte header, 44 - 4 = 40 = 0x28, and the 0x80 in
  // the last byte marks a chunk that holds other chunks.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), (Bytes{1, 0, 0, 0, 44, 0x55, 0x67, 0x28, 0x80}));

  Status refused;
  // The frame id is a single byte in the packet, so 256 cannot be written.
  EXPECT_EQ(call_encode_data(header(256), trackers, refused), Bytes{0});
  EXPECT_EQ(refused.code(), 0);

  auto info = core().fn<EncodeInfoFn>("bind_vntcore_fn_func_cu_psn_encode_info");
  Bytes names;
  put_u32(names, 1);
  put_u32(names, 2);
  put_str(names, "B");
  Status si;
  const Bytes packet = core().take(
      info(core().buffer(header()), core().buffer({'a', 'b', 'c'}), core().buffer(names), &si));
  ASSERT_EQ(si.code(), 0);
  // 27 is the root header 4, the header chunk 16 and the system name 4 + 3; the list header adds
  // 4, and the tracker header with its one-letter name chunk adds 4 + 5.
  ASSERT_EQ(packet.size(), 1u + 4 + 27 + 4 + 9);
  EXPECT_EQ(Bytes(packet.begin() + 5, packet.begin() + 9), (Bytes{0x56, 0x67, 0x24, 0x80}));
}

TEST(PsnExport, UnreadableArgumentsNameTheArgument) {
  const Bytes none = {0, 0, 0, 0};
  const Bytes full = header();
  const Bytes short_header(full.begin(), full.end() - 1);
  // Each case spoils one argument and keeps the other valid, so the message must name the spoiled
  // one. The last case gives six of the seven option tags, so reading the seventh finds 0 bytes.
  const struct {
    Bytes h, trackers;
    const char* message;
  } cases[] = {
      {short_header, none,
       "Failed to convert arg 'header':\nnot enough bytes remaining in buffer (3 < 4)"},
      {cat({header(), {0}}), none,
       "Failed to convert arg 'header':\njunk data left in buffer after lifting (count: 1)"},
      {header(),
       {0, 0, 0, 1, 0, 0, 0, 7, 2},
       "Failed to convert arg 'trackers':\nunexpected tag byte for Option"},
      {header(),
       {0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0},
       "Failed to convert arg 'trackers':\nnot enough bytes remaining in buffer (0 < 1)"},
  };
  for (const auto& c : cases) {
    auto fn = core().fn<EncodeDataFn>("bind_vntcore_fn_func_cu_psn_encode_data");
    Status s;
    fn(core().buffer(c.h), core().buffer(c.trackers), &s);
    EXPECT_EQ(s.code(), 2) << c.message;
    EXPECT_EQ(core().take_text(s.st.error_buf), c.message);
  }
}

TEST(PsnExport, DecodedRecordLayout) {
  // Header 12 bytes, then tracker 5 with no field and tracker 6 with a status.
  Bytes hdr = {0, 0, 12, 0};
  put_le(hdr, 0x0102030405060708ull, 8);
  hdr.insert(hdr.end(), {2, 1, 9, 4});
  const Bytes trackers = {5, 0, 0, 0x80, 6, 0, 8, 0x80, 3, 0, 4, 0, 0, 0, 0x80, 0x3F};
  // The chunk lengths are cast to one byte, so these bodies must stay below 256 bytes; here the
  // trackers take 16.
  const Bytes list = cat({{1, 0, static_cast<std::uint8_t>(trackers.size()), 0x80}, trackers});
  const Bytes body = cat({hdr, list});
  const Bytes packet = cat({{0x55, 0x67, static_cast<std::uint8_t>(body.size()), 0x80}, body});

  Bytes expected = {1};
  put_u64(expected, 0x0102030405060708ull);
  // The four single bytes of the packet header are widened to u32 in the record.
  for (std::uint32_t v : {2u, 1u, 9u, 4u}) put_u32(expected, v);
  put_u32(expected, 2);
  put_u32(expected, 5);
  expected.insert(expected.end(), 7, 0);
  put_u32(expected, 6);
  // The status is the fourth of the seven optional fields: three absent tags, its own tag and
  // value, then three more absent tags.
  expected.insert(expected.end(), {0, 0, 0, 1});
  put_f32(expected, 1.0f);
  expected.insert(expected.end(), 3, 0);
  EXPECT_EQ(decode("bind_vntcore_fn_func_cu_psn_decode_data", packet), expected);
  // A data packet given to the info decoder is absent too, as the root chunk id differs.
  EXPECT_EQ(decode("bind_vntcore_fn_func_cu_psn_decode_info", packet), Bytes{0});
  EXPECT_EQ(decode("bind_vntcore_fn_func_cu_psn_decode_data", {}), Bytes{0});

  // An info packet: system name "S", tracker 2 named "B".
  const Bytes info_body =
      cat({hdr, {1, 0, 1, 0, 'S'}, {2, 0, 9, 0x80, 2, 0, 5, 0x80, 0, 0, 1, 0, 'B'}});
  const Bytes info =
      cat({{0x56, 0x67, static_cast<std::uint8_t>(info_body.size()), 0x80}, info_body});
  // Reuses the present tag and header of the data record, 1 + 8 + 4 * 4 = 25 bytes, as both
  // packets carry the same header chunk.
  Bytes expected_info(expected.begin(), expected.begin() + 25);
  put_str(expected_info, "S");
  put_u32(expected_info, 1);
  put_u32(expected_info, 2);
  put_str(expected_info, "B");
  EXPECT_EQ(decode("bind_vntcore_fn_func_cu_psn_decode_info", info), expected_info);
}

TEST(CitpExport, SelectionRecordLayout) {
  Bytes m = {'C', 'I', 'T', 'P', 1,   0,   5,   0,   32, 0, 0, 0, 1, 0, 0, 0,
             'F', 'S', 'E', 'L', 'S', 'e', 'l', 'e', 1,  0, 2, 0, 7, 0, 1, 2};
  Bytes expected = {1};
  for (std::uint32_t v : {1u, 0u, 5u, 32u, 1u, 0u}) put_u32(expected, v);
  put_str(expected, "FSEL");
  expected.insert(expected.end(), {0, 0, 0, 2, 1, 0, 0, 0, 2});
  put_u32(expected, 7);
  // The ids are little-endian u16 in the message, so its last bytes 1, 2 become 0x0201.
  put_u32(expected, 0x0201);
  EXPECT_EQ(decode("bind_vntcore_fn_func_cu_citp_decode_packet", m), expected);
  // One wrong byte in the leading signature is enough to make the whole message absent.
  m[0] = 'X';
  EXPECT_EQ(decode("bind_vntcore_fn_func_cu_citp_decode_packet", m), Bytes{0});
}

}  // namespace
}  // namespace vnthost
