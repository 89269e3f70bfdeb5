#include "psn/psn.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace vntcore::psn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ------------------------------------------------------------ helpers

struct EmbeddedFile {
  const char* name;
  const char* hex;
};
const EmbeddedFile kVectors[] = {
#include "psn_vectors.inc"
};

Bytes from_hex(const char* hex) {
  Bytes out;
  auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
  for (const char* p = hex; p[0] && p[1]; p += 2)
    out.push_back(static_cast<std::uint8_t>(nibble(p[0]) << 4 | nibble(p[1])));
  return out;
}

Bytes vector_file(const std::string& name) {
  for (const auto& f : kVectors)
    if (name == f.name) return from_hex(f.hex);
  ADD_FAILURE() << "no reference file " << name;
  return {};
}

void put_le(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A chunk with the given data.
Bytes chunk(std::uint16_t id, bool sub, const Bytes& data) {
  Bytes b;
  put_le(b, id | data.size() << 16 | (sub ? 0x80000000u : 0u), 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Bytes header_chunk(std::uint64_t ts = 5, std::size_t len = 12) {
  Bytes d;
  put_le(d, ts, 8);
  d.insert(d.end(), {2, 0, 9, 1});
  d.resize(len, 0xEE);
  return chunk(0, false, d);
}
Bytes vec_data(float x, float y, float z, std::size_t len = 12) {
  Bytes d;
  for (float v : {x, y, z}) put_le(d, std::bit_cast<std::uint32_t>(v), 4);
  d.resize(len, 0xEE);
  return d;
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

void expect_vec(const std::optional<CuVec3>& a, const std::optional<CuVec3>& b,
                const std::string& what) {
  ASSERT_EQ(a.has_value(), b.has_value()) << what;
  if (!a) return;
  EXPECT_EQ(bits(a->x), bits(b->x)) << what;
  EXPECT_EQ(bits(a->y), bits(b->y)) << what;
  EXPECT_EQ(bits(a->z), bits(b->z)) << what;
}

// Equal ids, present fields and values bit for bit.
void expect_same(const CuPsnTrackerData& a, const CuPsnTrackerData& b) {
  const std::string what = "tracker " + std::to_string(b.id);
  EXPECT_EQ(a.id, b.id);
  expect_vec(a.pos, b.pos, what + " pos");
  expect_vec(a.speed, b.speed, what + " speed");
  expect_vec(a.ori, b.ori, what + " ori");
  expect_vec(a.accel, b.accel, what + " accel");
  expect_vec(a.target_pos, b.target_pos, what + " target_pos");
  ASSERT_EQ(a.status.has_value(), b.status.has_value()) << what;
  if (a.status) {
    EXPECT_EQ(bits(*a.status), bits(*b.status)) << what;
  }
  EXPECT_EQ(a.timestamp_us, b.timestamp_us) << what;
}

void expect_same(const CuPsnHeader& a, const CuPsnHeader& b) {
  EXPECT_EQ(a.timestamp_us, b.timestamp_us);
  EXPECT_EQ(a.version_high, b.version_high);
  EXPECT_EQ(a.version_low, b.version_low);
  EXPECT_EQ(a.frame_id, b.frame_id);
  EXPECT_EQ(a.frame_packet_count, b.frame_packet_count);
}

// ------------------------------------------------------------ the reference values files

const json::JsonValue& member(const json::JsonValue& o, const char* key) {
  const json::JsonValue* v = json::json_object_get(o.as_object(), key);
  if (!v) throw std::runtime_error(std::string("missing ") + key);
  return *v;
}
std::uint64_t number(const json::JsonValue& v) {
  return static_cast<std::uint64_t>(v.as_number().i64());
}
std::uint64_t hex_number(const json::JsonValue& v) {
  return std::stoull(v.as_string(), nullptr, 16);
}

CuVec3 json_vec(const json::JsonValue& v) {
  const auto& b = member(v, "bits").as_array();
  return {std::bit_cast<float>(static_cast<std::uint32_t>(hex_number(b.at(0)))),
          std::bit_cast<float>(static_cast<std::uint32_t>(hex_number(b.at(1)))),
          std::bit_cast<float>(static_cast<std::uint32_t>(hex_number(b.at(2))))};
}

struct Reference {
  std::string file;
  bool info = false;
  std::size_t header_len = 12;
  std::size_t size = 0;
  CuPsnHeader header;
  std::string system_name;
  std::vector<CuPsnTrackerData> data;
  std::vector<CuPsnTrackerInfo> names;
};

Reference reference(const std::string& json_file) {
  const Bytes text = vector_file(json_file);
  const auto parsed = json::json_parse(text);
  if (!parsed) throw std::runtime_error("unreadable " + json_file);
  const json::JsonValue& root = parsed.value();
  Reference r;
  r.file = member(root, "file").as_string();
  r.info = member(root, "packet_type").as_string() == "PSN_INFO_PACKET";
  r.header_len = number(member(root, "header_chunk_data_len"));
  r.size = number(member(root, "size_bytes"));
  const auto& h = member(root, "header");
  r.header = {hex_number(member(h, "timestamp_usec_hex")),
              static_cast<std::uint32_t>(number(member(h, "version_high"))),
              static_cast<std::uint32_t>(number(member(h, "version_low"))),
              static_cast<std::uint32_t>(number(member(h, "frame_id"))),
              static_cast<std::uint32_t>(number(member(h, "frame_packet_count")))};
  if (r.info) r.system_name = member(root, "system_name").as_string();
  for (const auto& t : member(root, "trackers").as_array()) {
    const auto id = static_cast<std::uint32_t>(number(member(t, "id")));
    if (r.info) {
      r.names.push_back({id, member(t, "name").as_string()});
      continue;
    }
    CuPsnTrackerData d;
    d.id = id;
    const auto& o = t.as_object();
    auto vec = [&](const char* key, std::optional<CuVec3>& out) {
      if (const auto* v = json::json_object_get(o, key)) out = json_vec(*v);
    };
    vec("pos", d.pos);
    vec("speed", d.speed);
    vec("ori", d.ori);
    vec("accel", d.accel);
    vec("target_pos", d.target_pos);
    if (const auto* v = json::json_object_get(o, "status"))
      d.status = std::bit_cast<float>(static_cast<std::uint32_t>(hex_number(member(*v, "bits"))));
    if (const auto* v = json::json_object_get(o, "timestamp"))
      d.timestamp_us = hex_number(member(*v, "hex"));
    r.data.push_back(d);
  }
  return r;
}

// Packets of an independent PSN implementation decode to the values listed
// beside them, and ours for the same values are the same bytes (the library
// writes a 16-byte header on common 64-bit builds; we write the 12 bytes of
// the protocol, so those files are only read).
TEST(PsnReference, DecodesTheirPacketsAndEncodesTheSameBytes) {
  int files = 0;
  for (const auto& f : kVectors) {
    const std::string name = f.name;
    if (name.size() < 5 || name.substr(name.size() - 5) != ".json") continue;
    ++files;
    SCOPED_TRACE(name);
    const Reference r = reference(name);
    const Bytes packet = vector_file(r.file);
    ASSERT_EQ(packet.size(), r.size);
    if (r.info) {
      const auto got = cu_psn_decode_info(packet);
      ASSERT_TRUE(got);
      expect_same(got->header, r.header);
      EXPECT_EQ(got->system_name, r.system_name);
      ASSERT_EQ(got->trackers.size(), r.names.size());
      for (std::size_t i = 0; i < r.names.size(); ++i) {
        EXPECT_EQ(got->trackers[i].id, r.names[i].id);
        EXPECT_EQ(got->trackers[i].name, r.names[i].name);
      }
      if (r.header_len == 12) {
        EXPECT_EQ(cu_psn_encode_info(r.header, r.system_name, r.names), packet);
      }
    } else {
      const auto got = cu_psn_decode_data(packet);
      ASSERT_TRUE(got);
      expect_same(got->header, r.header);
      ASSERT_EQ(got->trackers.size(), r.data.size());
      for (std::size_t i = 0; i < r.data.size(); ++i) expect_same(got->trackers[i], r.data[i]);
      if (r.header_len == 12) {
        EXPECT_EQ(cu_psn_encode_data(r.header, r.data), packet);
      }
    }
  }
  EXPECT_EQ(files, 13);
}

// ------------------------------------------------------------ encoding

const CuPsnHeader kHeader{0x0102030405060708ull, 2, 0, 17, 1};

TEST(PsnEncode, ExactLayouts) {
  const Bytes empty = cu_psn_encode_data(kHeader, {}).value();
  EXPECT_EQ(empty, cat({{0x55, 0x67, 0x10, 0x80, 0x00, 0x00, 0x0C, 0x00},
                        {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 2, 0, 17, 1}}));

  CuPsnTrackerData seven;
  seven.id = 7;
  seven.pos = CuVec3{1.0f, -2.0f, 0.5f};
  const Bytes one = cu_psn_encode_data(kHeader, {seven}).value();
  ASSERT_EQ(one.size(), 44u);
  EXPECT_EQ(Bytes(one.begin(), one.begin() + 4), (Bytes{0x55, 0x67, 0x28, 0x80}));
  EXPECT_EQ(Bytes(one.begin() + 20, one.end()),
            cat({{0x01, 0x00, 0x14, 0x80, 0x07, 0x00, 0x10, 0x80, 0x00, 0x00, 0x0C, 0x00},
                 vec_data(1.0f, -2.0f, 0.5f)}));

  const Bytes info = cu_psn_encode_info(kHeader, "abc", {}).value();
  ASSERT_EQ(info.size(), 27u);
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 4), (Bytes{0x56, 0x67, 0x17, 0x80}));
  EXPECT_EQ(Bytes(info.begin() + 20, info.end()), (Bytes{0x01, 0x00, 0x03, 0x00, 'a', 'b', 'c'}));

  // A tracker without fields is an empty chunk that still says it has sub-chunks.
  const Bytes bare =
      cu_psn_encode_data(kHeader, {CuPsnTrackerData{0x1234, {}, {}, {}, {}, {}, {}, {}}}).value();
  EXPECT_EQ(Bytes(bare.begin() + 20, bare.end()),
            (Bytes{0x01, 0x00, 0x04, 0x80, 0x34, 0x12, 0x00, 0x80}));
  const auto back = cu_psn_decode_data(bare);
  ASSERT_TRUE(back && back->trackers.size() == 1);
  expect_same(back->trackers[0], CuPsnTrackerData{0x1234, {}, {}, {}, {}, {}, {}, {}});
}

TEST(PsnEncode, RefusesOutOfRangeFieldsAndOversizePackets) {
  CuPsnTrackerData t;
  t.id = 65535;
  EXPECT_TRUE(cu_psn_encode_data(kHeader, {t}));
  EXPECT_TRUE(cu_psn_encode_info(kHeader, "", {{65535, "x"}}));
  t.id = 65536;
  EXPECT_FALSE(cu_psn_encode_data(kHeader, {t}));
  EXPECT_FALSE(cu_psn_encode_info(kHeader, "", {{65536, "x"}}));
  for (int field = 0; field < 4; ++field) {
    CuPsnHeader h = kHeader;
    std::uint32_t* f[] = {&h.version_high, &h.version_low, &h.frame_id, &h.frame_packet_count};
    *f[field] = 255;
    EXPECT_TRUE(cu_psn_encode_data(h, {}));
    *f[field] = 256;
    EXPECT_FALSE(cu_psn_encode_data(h, {})) << field;
    EXPECT_FALSE(cu_psn_encode_info(h, "", {})) << field;
  }
  // 24 bytes plus the name: 32771 bytes is the largest packet.
  EXPECT_EQ(cu_psn_encode_info(kHeader, std::string(32747, 'n'), {}).value().size(), 32771u);
  EXPECT_FALSE(cu_psn_encode_info(kHeader, std::string(32748, 'n'), {}));
  EXPECT_FALSE(cu_psn_encode_info(kHeader, "", {{1, std::string(32740, 'n')}}));
  CuPsnTrackerData full{1, CuVec3{}, CuVec3{}, CuVec3{}, 1.0f, CuVec3{}, CuVec3{}, 1};
  // 20 + 4 + n * 104 bytes: 314 trackers fit, 315 do not.
  EXPECT_EQ(cu_psn_encode_data(kHeader, std::vector(314, full)).value().size(),
            20u + 4 + 314 * 104);
  EXPECT_FALSE(cu_psn_encode_data(kHeader, std::vector(315, full)));
}

TEST(PsnEncode, RoundTripIsBitExact) {
  const float nan_payload = std::bit_cast<float>(0x7FC12345u);
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<CuPsnTrackerData> trackers = {
      {0, CuVec3{-0.0f, nan_payload, inf}, CuVec3{1e-45f, -inf, 3.0f}, CuVec3{4, 5, 6}, nan_payload,
       CuVec3{7, 8, 9}, CuVec3{10, 11, 12}, 0xFFFFFFFFFFFFFFFFull},
      {40000, {}, {}, {}, -0.0f, {}, {}, {}},
      {3, {}, {}, {}, {}, {}, CuVec3{1, 2, 3}, 0}};
  const auto packet = cu_psn_decode_data(cu_psn_encode_data(kHeader, trackers).value());
  ASSERT_TRUE(packet);
  expect_same(packet->header, kHeader);
  ASSERT_EQ(packet->trackers.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) expect_same(packet->trackers[i], trackers[i]);

  const std::vector<CuPsnTrackerInfo> names = {{9, "Bühne"}, {0, ""}, {65535, "🎭"}};
  const auto info = cu_psn_decode_info(cu_psn_encode_info(kHeader, "Système", names).value());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->system_name, "Système");
  ASSERT_EQ(info->trackers.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(info->trackers[i].id, names[i].id);
    EXPECT_EQ(info->trackers[i].name, names[i].name);
  }
}

// ------------------------------------------------------------ decoding

Bytes data_packet(const Bytes& content) { return chunk(kDataPacketId, true, content); }
Bytes pos_tracker(std::uint16_t id, std::size_t pos_len = 12) {
  return chunk(id, true, chunk(0, false, vec_data(1, 2, 3, pos_len)));
}

TEST(PsnDecode, RefusesMalformedPackets) {
  const Bytes good = data_packet(cat({header_chunk(), chunk(1, true, pos_tracker(7))}));
  ASSERT_TRUE(cu_psn_decode_data(good));
  Bytes long_root = good;
  long_root[2] = static_cast<std::uint8_t>(long_root[2] + 1);  // says one byte more than there is
  Bytes flat_root = good;
  flat_root[3] &= 0x7F;
  const struct {
    const char* what;
    Bytes packet;
  } cases[] = {
      {"three bytes", {0x55, 0x67, 0x00}},
      {"root longer than the input", long_root},
      {"root without sub-chunks flag", flat_root},
      {"root of length 0", {0x55, 0x67, 0x00, 0x80}},
      {"info packet id",
       chunk(kInfoPacketId, true, cat({header_chunk(), chunk(1, true, pos_tracker(7))}))},
      {"no header chunk", data_packet(chunk(1, true, pos_tracker(7)))},
      {"header chunk of 8 bytes",
       data_packet(cat({header_chunk(5, 8), chunk(1, true, pos_tracker(7))}))},
      {"position chunk of 8 bytes",
       data_packet(cat({header_chunk(), chunk(1, true, pos_tracker(7, 8))}))},
      {"status chunk of 2 bytes",
       data_packet(cat({header_chunk(), chunk(1, true, chunk(7, true, chunk(3, false, {0, 0})))}))},
      {"timestamp chunk of 4 bytes",
       data_packet(
           cat({header_chunk(), chunk(1, true, chunk(7, true, chunk(6, false, {1, 2, 3, 4})))}))},
      {"two stray bytes after the last chunk", data_packet(cat({header_chunk(), {0, 0}}))},
      {"tracker longer than its list",
       data_packet(cat({header_chunk(), chunk(1, true, Bytes{7, 0, 0x10, 0x80, 0, 0, 0, 0})}))},
      {"field longer than its tracker",
       data_packet(cat(
           {header_chunk(), chunk(1, true, chunk(7, true, Bytes{0, 0, 0x0C, 0, 1, 2, 3, 4}))}))},
  };
  for (const auto& c : cases) EXPECT_FALSE(cu_psn_decode_data(c.packet)) << c.what;
  EXPECT_FALSE(cu_psn_decode_info(good));
}

TEST(PsnDecode, TolerantReading) {
  // Unknown chunks at every level, the header after the tracker list and
  // replaced by a later one, a long position chunk, a repeated field, a
  // second tracker list, a list without its flag, and bytes after the packet.
  const Bytes packet = cat(
      {data_packet(cat(
           {chunk(0x99, false, {1, 2, 3}),
            chunk(1, true,
                  cat({chunk(7, true,
                             cat({chunk(0x42, false, {9}), chunk(0, false, vec_data(9, 9, 9)),
                                  chunk(0, false, vec_data(1, 2, 3, 16))})),
                       chunk(8, false, chunk(0, false, vec_data(4, 5, 6))), chunk(9, true, {})})),
            header_chunk(1), header_chunk(2), chunk(1, false, pos_tracker(50)),
            chunk(1, true, pos_tracker(60))})),
       {0xDE, 0xAD}});
  const auto got = cu_psn_decode_data(packet);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->header.timestamp_us, 2u);
  EXPECT_EQ(got->header.frame_id, 9u);
  ASSERT_EQ(got->trackers.size(), 4u);
  expect_same(got->trackers[0], CuPsnTrackerData{7, CuVec3{1, 2, 3}, {}, {}, {}, {}, {}, {}});
  expect_same(got->trackers[1], CuPsnTrackerData{8, {}, {}, {}, {}, {}, {}, {}});
  expect_same(got->trackers[2], CuPsnTrackerData{9, {}, {}, {}, {}, {}, {}, {}});
  expect_same(got->trackers[3], CuPsnTrackerData{60, CuVec3{1, 2, 3}, {}, {}, {}, {}, {}, {}});
}

TEST(PsnDecode, InfoNamesAndTrackerLimit) {
  const Bytes bad_utf8 = {'a', 0xC3, 0x28};
  const Bytes info = chunk(
      kInfoPacketId, true,
      cat({header_chunk(), chunk(1, false, bad_utf8),
           chunk(2, true,
                 cat({chunk(1, true, chunk(0, false, bad_utf8)),
                      chunk(2, true, cat({chunk(5, false, {'x'}), chunk(0, false, {'o', 'k'})})),
                      chunk(3, false, {})}))}));
  const auto got = cu_psn_decode_info(info);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->system_name, "");
  ASSERT_EQ(got->trackers.size(), 3u);
  EXPECT_EQ(got->trackers[0].name, "");
  EXPECT_EQ(got->trackers[1].name, "ok");
  EXPECT_EQ(got->trackers[2].id, 3u);
  EXPECT_FALSE(cu_psn_decode_data(info));
  // No system name chunk at all.
  const auto unnamed = cu_psn_decode_info(chunk(kInfoPacketId, true, header_chunk()));
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->system_name, "");
  EXPECT_TRUE(unnamed->trackers.empty());

  // 5000 trackers: the first 4096 come back, the rest are still checked.
  std::vector<CuPsnTrackerData> many(5000);
  for (std::uint32_t i = 0; i < 5000; ++i) many[i].id = i;
  Bytes packet = cu_psn_encode_data(kHeader, many).value();
  const auto first = cu_psn_decode_data(packet);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->trackers.size(), 4096u);
  EXPECT_EQ(first->trackers.back().id, 4095u);
  packet[packet.size() - 2] = 0x01;  // the last tracker now claims data it does not have
  EXPECT_FALSE(cu_psn_decode_data(packet));

  Bytes names;
  for (std::uint16_t i = 0; i < 5000; ++i) {
    const Bytes one = chunk(i, true, {});
    names.insert(names.end(), one.begin(), one.end());
  }
  const auto info_many =
      cu_psn_decode_info(chunk(kInfoPacketId, true, cat({header_chunk(), chunk(2, true, names)})));
  ASSERT_TRUE(info_many);
  EXPECT_EQ(info_many->trackers.size(), 4096u);
}

}  // namespace
}  // namespace vntcore::psn
