/*
 * Encodes and decodes PSN data and info packets, which are trees of chunks: a 4-byte little-endian
 * header, then data that may itself be chunks. Encoding first adds up the exact size, refusing
 * values that do not fit, then writes through PacketWriter into a buffer of that size; the two
 * steps must agree byte for byte. Decoding walks the chunks twice: the first walk checks bounds
 * and counts trackers, the second builds the table from the bytes already checked. Spans used
 * while reading point into the caller's input, and names are copied into the result at the end.
 */
#include "psn/psn.hpp"

#include <bit>
#include <utility>

#include "unicode/utf8.hpp"

namespace vntcore::psn {
namespace {

// Chunk ids inside a packet.
constexpr std::uint16_t kHeaderChunk = 0x0000;
// An id has a meaning only within its parent chunk: 1 is the tracker list in a data packet, the
// system name in an info packet and the speed in a data tracker.
constexpr std::uint16_t kDataTrackerList = 0x0001;
constexpr std::uint16_t kInfoSystemName = 0x0001;
constexpr std::uint16_t kInfoTrackerList = 0x0002;
constexpr std::uint16_t kInfoTrackerName = 0x0000;
// Field chunk ids inside a data tracker.
constexpr std::uint16_t kPos = 0, kSpeed = 1, kOri = 2, kStatus = 3, kAccel = 4, kTargetPos = 5,
                        kTimestamp = 6;

constexpr std::size_t kChunkHeader = 4;
constexpr std::size_t kHeaderData = 12;
constexpr std::size_t kVecData = 12;
constexpr std::size_t kMaxU8 = 0xFF;
constexpr std::size_t kMaxTrackerId = 0xFFFF;

// ------------------------------------------------------------------ writing

// Writes little-endian values into a buffer sized exactly beforehand.
class PacketWriter {
 public:
  explicit PacketWriter(std::size_t size) : out_(size, 0) {}

  // The id takes bits 0 to 15, the data length bits 16 to 30 and the sub-chunk flag bit 31.
  // chunk(1, 20, true) gives 0x80140001, written as 01 00 14 80. A larger id would run into the
  // length, and a length of 0x8000 or more into the flag; nothing is checked here, so callers must
  // bound both.
  void chunk(std::uint32_t id, std::size_t data_len, bool sub_chunks) {
    u32(id | static_cast<std::uint32_t>(data_len) << 16 | (sub_chunks ? 0x80000000u : 0u));
  }
  // Stores without a bounds check: the size given at construction must cover every byte written.
  void u8(std::uint32_t v) { out_[at_++] = static_cast<std::uint8_t>(v); }
  void u32(std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) out_[at_++] = static_cast<std::uint8_t>(v >> s);
  }
  void u64(std::uint64_t v) {
    for (int s = 0; s < 64; s += 8) out_[at_++] = static_cast<std::uint8_t>(v >> s);
  }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void vec(const CuVec3& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  void text(std::string_view s) {
    for (const char c : s) out_[at_++] = static_cast<std::uint8_t>(c);
  }
  std::vector<std::uint8_t> finish() && { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
  std::size_t at_ = 0;
};

// The packet has one byte for each of these, and u8() would silently turn 256 into 0.
bool header_in_range(const CuPsnHeader& h) {
  return h.version_high <= kMaxU8 && h.version_low <= kMaxU8 && h.frame_id <= kMaxU8 &&
         h.frame_packet_count <= kMaxU8;
}

void write_header(PacketWriter& w, const CuPsnHeader& h) {
  w.chunk(kHeaderChunk, kHeaderData, false);
  w.u64(h.timestamp_us);
  w.u8(h.version_high);
  w.u8(h.version_low);
  w.u8(h.frame_id);
  w.u8(h.frame_packet_count);
}

// Data bytes of a tracker chunk: its present field chunks.
std::size_t tracker_data_size(const CuPsnTrackerData& t) {
  // Must count the same fields the data encoder writes, since the result goes into both the buffer
  // size and the tracker's chunk header. A position and a status give 16 + 8 = 24; all seven
  // fields give 100.
  constexpr std::size_t vec = kChunkHeader + kVecData;
  return (t.pos ? vec : 0) + (t.speed ? vec : 0) + (t.ori ? vec : 0) +
         (t.status ? kChunkHeader + 4 : 0) + (t.accel ? vec : 0) + (t.target_pos ? vec : 0) +
         (t.timestamp_us ? kChunkHeader + 8 : 0);
}

void write_vec_field(PacketWriter& w, std::uint16_t id, const std::optional<CuVec3>& v) {
  if (!v) return;
  w.chunk(id, kVecData, false);
  w.vec(*v);
}

// ------------------------------------------------------------------ reading

std::uint32_t load_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t load_u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(load_u32(p)) | static_cast<std::uint64_t>(load_u32(p + 4))
                                                       << 32;
}
float load_f32(const std::uint8_t* p) { return std::bit_cast<float>(load_u32(p)); }

struct Chunk {
  std::uint16_t id;
  bool sub_chunks;
  std::span<const std::uint8_t> data;
};

// The caller must have checked that the 4 header bytes and the data lie within `bytes`; a subspan
// past the end is undefined.
Chunk chunk_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::uint32_t word = load_u32(bytes.data() + at);
  const std::size_t len = (word >> 16) & 0x7FFF;
  return {static_cast<std::uint16_t>(word & 0xFFFF), (word >> 31) != 0,
          bytes.subspan(at + kChunkHeader, len)};
}

// Calls f on every chunk of `data`, in order. False when a chunk's header or
// data runs past the end of `data`, or when f returns false.
template <class F>
bool for_each_chunk(std::span<const std::uint8_t> data, F&& f) {
  std::size_t at = 0;
  while (at < data.size()) {
    // `at` is below the size here, and the header is known to fit before the second subtraction,
    // so neither difference wraps. A chunk without data still moves `at` by 4, so the loop ends.
    if (data.size() - at < kChunkHeader) return false;
    const std::size_t len = (load_u32(data.data() + at) >> 16) & 0x7FFF;
    if (data.size() - at - kChunkHeader < len) return false;
    if (!f(chunk_at(data, at))) return false;
    at += kChunkHeader + len;
  }
  return true;
}

// The packet chunk's data when the input starts with a packet of kind `id`.
std::optional<std::span<const std::uint8_t>> packet_data(std::span<const std::uint8_t> bytes,
                                                         std::uint16_t id) {
  if (bytes.size() < kChunkHeader) return std::nullopt;
  const std::size_t len = (load_u32(bytes.data()) >> 16) & 0x7FFF;
  if (bytes.size() - kChunkHeader < len) return std::nullopt;
  const Chunk root = chunk_at(bytes, 0);
  // Bytes after the root chunk are ignored. A root without the flag or without data cannot hold
  // the header chunk that both decoders require.
  if (root.id != id || !root.sub_chunks || root.data.empty()) return std::nullopt;
  return root.data;
}

bool read_header(const Chunk& c, std::optional<CuPsnHeader>& header) {
  // More than 12 bytes are accepted and the surplus is not read. A repeated header chunk
  // overwrites the earlier one.
  if (c.data.size() < kHeaderData) return false;
  const std::uint8_t* p = c.data.data();
  header = CuPsnHeader{load_u64(p), p[8], p[9], p[10], p[11]};
  return true;
}

// Calls f on every tracker chunk of a tracker list chunk; a list without the
// sub-chunks flag or without data holds none.
template <class F>
bool for_each_tracker(const Chunk& list, F&& f) {
  if (!list.sub_chunks || list.data.empty()) return true;
  return for_each_chunk(list.data, std::forward<F>(f));
}

bool read_vec(const Chunk& c, std::optional<CuVec3>& out) {
  if (c.data.size() < kVecData) return false;
  const std::uint8_t* p = c.data.data();
  out = CuVec3{load_f32(p), load_f32(p + 4), load_f32(p + 8)};
  return true;
}

bool read_tracker_data(const Chunk& c, CuPsnTrackerData& t) {
  // The object may still hold the previous tracker, as `scratch` does, so it is reset first. A
  // tracker without sub-chunks is valid and keeps only its id.
  t = CuPsnTrackerData{};
  t.id = c.id;
  if (!c.sub_chunks || c.data.empty()) return true;
  return for_each_chunk(c.data, [&t](const Chunk& f) {
    // A known field that is too short fails the whole packet, while an unknown one is skipped. A
    // repeated field keeps the last value.
    switch (f.id) {
      case kPos: return read_vec(f, t.pos);
      case kSpeed: return read_vec(f, t.speed);
      case kOri: return read_vec(f, t.ori);
      case kAccel: return read_vec(f, t.accel);
      case kTargetPos: return read_vec(f, t.target_pos);
      case kStatus:
        if (f.data.size() < 4) return false;
        t.status = load_f32(f.data.data());
        return true;
      case kTimestamp:
        if (f.data.size() < 8) return false;
        t.timestamp_us = load_u64(f.data.data());
        return true;
      default: return true;  // a field this reader does not know
    }
  });
}

// The tracker name chunk of an info tracker (the last one when repeated);
// empty when there is none.
bool find_tracker_name(const Chunk& c, std::span<const std::uint8_t>& name) {
  // Without the reset a nameless tracker would take the name of the one before it, since the info
  // decoder passes the same span for each tracker.
  name = {};
  if (!c.sub_chunks || c.data.empty()) return true;
  return for_each_chunk(c.data, [&name](const Chunk& f) {
    if (f.id == kInfoTrackerName) name = f.data;
    return true;
  });
}

std::string utf8_or_empty(std::span<const std::uint8_t> bytes) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return unicode::utf8_valid(s) ? std::string(s) : std::string();
}

std::size_t table_size(std::size_t trackers) {
  return trackers < kMaxDecodedTrackers ? trackers : kMaxDecodedTrackers;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> cu_psn_encode_data(
    CuPsnHeader header, std::vector<CuPsnTrackerData> trackers) {
  if (!header_in_range(header)) return std::nullopt;
  // An empty table gets no tracker list chunk. One tracker holding only a position gives 4 + 4 +
  // 12 + 4 + 20 = 44 bytes, a root length of 40 and a list length of 44 - 8 - 4 - 12 = 20.
  std::size_t size =
      kChunkHeader + kChunkHeader + kHeaderData + (trackers.empty() ? 0 : kChunkHeader);
  for (const CuPsnTrackerData& t : trackers) {
    if (t.id > kMaxTrackerId) return std::nullopt;
    size += kChunkHeader + tracker_data_size(t);
    if (size > kMaxPacketSize) return std::nullopt;
  }
  // Covers the empty table, for which the loop makes no check.
  if (size > kMaxPacketSize) return std::nullopt;

  PacketWriter w(size);
  w.chunk(kDataPacketId, size - kChunkHeader, true);
  write_header(w, header);
  if (!trackers.empty()) {
    w.chunk(kDataTrackerList, size - 2 * kChunkHeader - kChunkHeader - kHeaderData, true);
    for (const CuPsnTrackerData& t : trackers) {
      w.chunk(t.id, tracker_data_size(t), true);
      write_vec_field(w, kPos, t.pos);
      write_vec_field(w, kSpeed, t.speed);
      write_vec_field(w, kOri, t.ori);
      if (t.status) {
        w.chunk(kStatus, 4, false);
        w.f32(*t.status);
      }
      write_vec_field(w, kAccel, t.accel);
      write_vec_field(w, kTargetPos, t.target_pos);
      if (t.timestamp_us) {
        w.chunk(kTimestamp, 8, false);
        w.u64(*t.timestamp_us);
      }
    }
  }
  return std::move(w).finish();
}

std::optional<std::vector<std::uint8_t>> cu_psn_encode_info(
    CuPsnHeader header, std::string_view system_name, std::vector<CuPsnTrackerInfo> trackers) {
  // Lengths are compared with the limit before they are added, so a huge one cannot wrap the sum.
  if (!header_in_range(header) || system_name.size() > kMaxPacketSize) return std::nullopt;
  const std::size_t fixed =
      kChunkHeader + kChunkHeader + kHeaderData + kChunkHeader + system_name.size();
  std::size_t size = fixed + (trackers.empty() ? 0 : kChunkHeader);
  if (size > kMaxPacketSize) return std::nullopt;
  for (const CuPsnTrackerInfo& t : trackers) {
    if (t.id > kMaxTrackerId || t.name.size() > kMaxPacketSize) return std::nullopt;
    size += 2 * kChunkHeader + t.name.size();
    if (size > kMaxPacketSize) return std::nullopt;
  }

  PacketWriter w(size);
  w.chunk(kInfoPacketId, size - kChunkHeader, true);
  write_header(w, header);
  w.chunk(kInfoSystemName, system_name.size(), false);
  w.text(system_name);
  if (!trackers.empty()) {
    w.chunk(kInfoTrackerList, size - fixed - kChunkHeader, true);
    for (const CuPsnTrackerInfo& t : trackers) {
      // The name sits in a chunk of its own inside the tracker chunk, hence the extra header in
      // the length: a 5-byte name gives 9.
      w.chunk(t.id, kChunkHeader + t.name.size(), true);
      w.chunk(kInfoTrackerName, t.name.size(), false);
      w.text(t.name);
    }
  }
  return std::move(w).finish();
}

std::optional<CuPsnDataPacket> cu_psn_decode_data(std::span<const std::uint8_t> bytes) {
  const auto root = packet_data(bytes, kDataPacketId);
  if (!root) return std::nullopt;

  // First walk: check the whole packet and count its trackers.
  std::optional<CuPsnHeader> header;
  std::size_t count = 0;
  CuPsnTrackerData scratch;
  const bool ok = for_each_chunk(*root, [&](const Chunk& c) {
    if (c.id == kHeaderChunk) return read_header(c, header);
    if (c.id != kDataTrackerList) return true;
    return for_each_tracker(c, [&](const Chunk& t) {
      ++count;
      return read_tracker_data(t, scratch);
    });
  });
  // The header may stand after the tracker list, so its absence shows only once the walk is over.
  if (!ok || !header) return std::nullopt;

  // Second walk: fill the table.
  CuPsnDataPacket packet{*header, {}};
  packet.trackers.reserve(table_size(count));
  for_each_chunk(*root, [&](const Chunk& c) {
    if (c.id != kDataTrackerList) return true;
    return for_each_tracker(c, [&](const Chunk& t) {
      // Trackers past the limit are dropped, though the first walk has checked them too. Returning
      // false only ends this walk; its result is not used.
      if (packet.trackers.size() == kMaxDecodedTrackers) return false;
      read_tracker_data(t, packet.trackers.emplace_back());
      return true;
    });
  });
  return packet;
}

std::optional<CuPsnInfoPacket> cu_psn_decode_info(std::span<const std::uint8_t> bytes) {
  const auto root = packet_data(bytes, kInfoPacketId);
  if (!root) return std::nullopt;

  std::optional<CuPsnHeader> header;
  // Stays empty when there is no system name chunk; a repeated one keeps the last.
  std::span<const std::uint8_t> system_name;
  std::size_t count = 0;
  std::span<const std::uint8_t> name;
  const bool ok = for_each_chunk(*root, [&](const Chunk& c) {
    switch (c.id) {
      case kHeaderChunk: return read_header(c, header);
      case kInfoSystemName: system_name = c.data; return true;
      case kInfoTrackerList:
        return for_each_tracker(c, [&](const Chunk& t) {
          ++count;
          return find_tracker_name(t, name);
        });
      default: return true;
    }
  });
  if (!ok || !header) return std::nullopt;

  CuPsnInfoPacket packet{*header, utf8_or_empty(system_name), {}};
  packet.trackers.reserve(table_size(count));
  for_each_chunk(*root, [&](const Chunk& c) {
    if (c.id != kInfoTrackerList) return true;
    return for_each_tracker(c, [&](const Chunk& t) {
      if (packet.trackers.size() == kMaxDecodedTrackers) return false;
      find_tracker_name(t, name);
      packet.trackers.push_back(CuPsnTrackerInfo{t.id, utf8_or_empty(name)});
      return true;
    });
  });
  return packet;
}

}  // namespace vntcore::psn
