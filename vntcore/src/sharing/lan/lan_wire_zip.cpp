// The compressed payload "VZW1": raw deflate at level 5 through zlib, and the
// exact-length inflate with its 1,100-to-1 bound.
//
// Large inputs are deflated in blocks of kBlockBytes (512 KiB) on the worker pool: each
// block is its own deflate stream primed with the 32 KiB of input before it
// and ended by a sync flush (the last one by the final block), so the blocks
// join into one valid raw deflate stream. The cut points depend on the input
// length only, so the bytes are the same whatever the pool size.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "lan/lan.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::lan {

namespace {

constexpr int kLevel = 5;
constexpr std::size_t kBlockBytes = std::size_t{1} << 19;
constexpr std::size_t kWindowBytes = 32768;
constexpr std::size_t kHeaderBytes = 8;

struct DeflateEnd {
  z_stream* s;
  ~DeflateEnd() { deflateEnd(s); }
};

// One block as raw deflate: `dictionary` bytes before it prime the window;
// `last` ends the stream, otherwise a sync flush leaves it open and
// byte-aligned. Absent when zlib refuses.
std::optional<Bytes> deflate_block(ByteView block, ByteView dictionary, bool last) {
  z_stream zs{};
  if (deflateInit2(&zs, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  DeflateEnd end{&zs};
  if (!dictionary.empty() &&
      deflateSetDictionary(&zs, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
    return std::nullopt;
  const std::size_t bound = deflateBound(&zs, static_cast<uLong>(block.size()));
  if (bound > 2 * kLanDocMaxBytes) return std::nullopt;
  Bytes out(bound + 16);
  zs.next_in = const_cast<Bytef*>(block.data());
  zs.avail_in = static_cast<uInt>(block.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (last ? rc != Z_STREAM_END : (rc != Z_OK || zs.avail_in != 0)) return std::nullopt;
  out.erase(out.end() - static_cast<std::ptrdiff_t>(zs.avail_out), out.end());
  return out;
}

void put_u32_be(Bytes& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

bool has_magic(ByteView data) {
  return data.size() >= 4 && std::memcmp(data.data(), "VZW1", 4) == 0;
}

std::optional<Bytes> compress(ByteView data) {
  if (data.size() < kLanWireMinCompress || data.size() > kLanDocMaxBytes) return std::nullopt;
  const std::size_t blocks = (data.size() + kBlockBytes - 1) / kBlockBytes;
  auto one = [&](std::size_t i) {
    const std::size_t at = i * kBlockBytes;
    const ByteView block = data.subspan(at, std::min(kBlockBytes, data.size() - at));
    const std::size_t back = std::min(at, kWindowBytes);
    return deflate_block(block, data.subspan(at - back, back), i + 1 == blocks);
  };
  std::vector<std::optional<Bytes>> parts;
  if (blocks == 1) {
    parts.push_back(one(0));
  } else {
    parts = parallel::pool_map_index(blocks, one);
  }
  std::size_t stream = 0;
  for (const auto& p : parts) {
    if (!p) return std::nullopt;
    stream += p->size();
  }
  if (stream == 0 || stream + kHeaderBytes >= data.size()) return std::nullopt;
  Bytes out;
  out.reserve(stream + kHeaderBytes);
  out.insert(out.end(), {'V', 'Z', 'W', '1'});
  put_u32_be(out, static_cast<std::uint32_t>(data.size()));
  for (const auto& p : parts) out.insert(out.end(), p->begin(), p->end());
  return out;
}

std::optional<Bytes> expand(ByteView data) {
  if (data.size() > kLanDocMaxBytes) return std::nullopt;
  if (!has_magic(data)) return Bytes(data.begin(), data.end());
  if (data.size() <= kHeaderBytes) return std::nullopt;
  const std::uint64_t declared = static_cast<std::uint64_t>(data[4]) << 24 |
                                 static_cast<std::uint64_t>(data[5]) << 16 |
                                 static_cast<std::uint64_t>(data[6]) << 8 | data[7];
  const std::uint64_t stream = data.size() - kHeaderBytes;
  if (declared == 0 || declared > kLanDocMaxBytes || declared > kLanWireMaxRatio * stream)
    return std::nullopt;
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::nullopt;
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&zs};
  const auto size = static_cast<std::uint32_t>(declared);
  Bytes out(size);
  zs.next_in = const_cast<Bytef*>(data.data() + kHeaderBytes);
  zs.avail_in = static_cast<uInt>(stream);
  zs.next_out = out.data();
  zs.avail_out = size;
  const int rc = inflate(&zs, Z_FINISH);
  if (rc != Z_STREAM_END || zs.avail_in != 0 || zs.avail_out != 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Bytes> lan_wire_compress(ByteView data) {
  return ffi_guard::guard_or("lan_api", std::optional<Bytes>{}, [&] { return compress(data); });
}

std::optional<Bytes> lan_wire_expand(ByteView data) {
  return ffi_guard::guard_or("lan_api", std::optional<Bytes>{}, [&] { return expand(data); });
}

}  // namespace vntcore::lan
