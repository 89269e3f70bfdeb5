// Realtime frame codec (VLR2/VLR3/VLR4), the signed VLA1 envelope and the
// routed VRL2 form.
#include "lan_wire/lan_realtime.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "bytes/byte_cursor.hpp"
#include "lan_wire/lan_labels.hpp"
#include "unicode/utf8.hpp"

namespace vntcore::lan_wire {
namespace {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// The longest text a u16 length can state. put_text16 and the VLR2 id writer cut longer text to
// this many bytes, so that the length and the bytes after it agree.
constexpr std::size_t kMaxText16 = 0xFFFF;
constexpr std::size_t kMaxWireCount = 0xFFFF;
// The fixed start adds up as magic 4, flags 1, sequence 4, send time 8 and sender length 2, which
// makes 19.
constexpr std::size_t kFrameMinBytes = 19;  // through the sender's length field

// Flags byte of the frame header.
constexpr std::uint8_t kFlagCheckpoint = 0x01;
constexpr std::uint8_t kFlagGrabbing = 0x02;
constexpr std::uint8_t kFlagMaster = 0x04;
// Blackout has three states on the wire: neither bit means not stated, 0x08 means stated off, and
// 0x18 means stated on. The decoder ignores the "on" bit when this one is clear.
constexpr std::uint8_t kFlagBlackoutStated = 0x08;
constexpr std::uint8_t kFlagBlackoutOn = 0x10;
constexpr std::uint8_t kFlagPreview = 0x20;

// Optional mask bits.
constexpr std::uint8_t kOptPosition = 0x01;
constexpr std::uint8_t kOptHue = 0x02;
constexpr std::uint8_t kOptSaturation = 0x04;
constexpr std::uint8_t kOptSource = 0x08;
constexpr std::uint8_t kOptWheel = 0x10;
constexpr std::uint8_t kOptGobo = 0x20;
constexpr std::uint8_t kOptPrism = 0x40;

// The top bit marks an origin as present and the low seven bits hold it, so origin 5 travels as
// 0x85. Readers test just the top bit, so any byte below 0x80 means no origin.
constexpr std::uint8_t kProvenancePresent = 0x80;
constexpr std::uint8_t kProvenanceNone = 0x7F;

constexpr std::array<std::uint8_t, 4> kMagicV2 = {'V', 'L', 'R', '2'};
constexpr std::array<std::uint8_t, 4> kMagicV3 = {'V', 'L', 'R', '3'};
constexpr std::array<std::uint8_t, 4> kMagicV4 = {'V', 'L', 'R', '4'};
constexpr std::array<std::uint8_t, 4> kEnvelopeMagic = {'V', 'L', 'A', '1'};
constexpr std::array<std::uint8_t, 4> kRoutedMagic = {'V', 'R', 'L', '2'};

// Raw-set entries with more items than this find repeated offsets through a
// table instead of a linear search.
constexpr std::size_t kLinearOffsetSearch = 32;

// VLR2 writes ids as text and every scalar. VLR3 writes 32-bit ids, a mask with the nonzero
// scalars, and acknowledgements. VLR4 adds the colour saturation to each VLR3 block.
enum class Wire { V2, V3, V4 };

// Versions 0 to 2 map to VLR2, and anything above 3 maps to VLR4, so every number has a layout.
Wire wire_of(std::uint32_t version) {
  if (version <= 2) return Wire::V2;
  return version == 3 ? Wire::V3 : Wire::V4;
}

// 32-bit FNV-1a: xor the byte in first, then multiply, with the product wrapping modulo 2^32. The
// result goes on the wire as a fixture id, so the constants and the order of the two steps are
// part of the protocol.
std::uint32_t fnv1a32(std::string_view s) noexcept {
  std::uint32_t h = 0x811C9DC5u;
  for (const char c : s) {
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which would
    // change the hash between platforms.
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x01000193u;
  }
  return h;
}

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view as_text(View v) { return {reinterpret_cast<const char*>(v.data()), v.size()}; }

// The size test comes first because std::equal would otherwise read past the end of short input.
bool starts_with(View data, const std::array<std::uint8_t, 4>& magic) {
  return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
}

// ---------------------------------------------------------------- writing

void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }
void put_be64(Bytes& out, std::uint64_t v) {
  put_be32(out, static_cast<std::uint32_t>(v >> 32));
  put_be32(out, static_cast<std::uint32_t>(v));
}
// Grows then copies: gcc 12 at -O3 misreads vector::insert of a range into a
// freshly reserved vector as an overflow.
void put_raw(Bytes& out, const void* p, std::size_t n) {
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (n == 0) return;
  const std::size_t at = out.size();
  // The resize may move the buffer, so p must not point into `out`.
  out.resize(at + n);
  std::memcpy(out.data() + at, p, n);
}
void put_text16(Bytes& out, std::string_view s) {
  const std::size_t n = std::min(s.size(), kMaxText16);
  put_be16(out, static_cast<std::uint32_t>(n));
  put_raw(out, s.data(), n);
}
void put_magic(Bytes& out, const std::array<std::uint8_t, 4>& m) {
  put_raw(out, m.data(), m.size());
}

// Clamps instead of wrapping, so 70000 becomes 65535 and not 4464. lan_realtime_encode refuses
// such offsets beforehand; this matters to direct callers of realtime_frame_encode.
std::uint16_t offset_u16(std::int32_t offset) {
  return static_cast<std::uint16_t>(std::clamp<std::int32_t>(offset, 0, 0xFFFF));
}

// The write order of fixtures and raw entries: compact ids as unsigned
// numbers (VLR3/VLR4) or id texts as unsigned bytes (VLR2); stable. Keeps
// the compact ids so that each is computed once.
struct IdOrder {
  std::vector<std::uint32_t> order;  // item indices in write order
  std::vector<std::uint32_t> keys;   // VLR3/VLR4: compact id of each item, by item index
};

// Stable least-significant-digit radix sort of 64-bit values by their bits
// from `low_bit` up, 8 bits a pass: no comparisons, so no mispredicted
// branches.
void radix_sort(std::vector<std::uint64_t>& values, std::vector<std::uint64_t>& tmp,
                unsigned low_bit) {
  // On return the sorted values are in `values`, whichever buffer the last pass wrote; `tmp` is
  // scratch and its contents mean nothing to the caller.
  if (values.size() < 2) return;
  tmp.resize(values.size());
  for (unsigned shift = low_bit; shift < 64; shift += 8) {
    std::array<std::size_t, 257> start{};
    // Counts are stored one place up so that the running sum turns them into start positions. For
    // digits 5, 3, 5 the sums give start[3] = 0 and start[5] = 1: the 3 goes to place 0 and the
    // fives to places 1 and 2.
    for (const std::uint64_t v : values) ++start[((v >> shift) & 0xFF) + 1];
    // When all values share this digit the pass would move nothing. Skipping it is cheap and
    // common for the high bytes of small numbers.
    if (start[((values.front() >> shift) & 0xFF) + 1] == values.size()) continue;  // one digit
    for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    // Walking forward and advancing the start after each store keeps equal digits in their present
    // order. Later passes rely on that to preserve the work of earlier ones.
    for (const std::uint64_t v : values) tmp[start[(v >> shift) & 0xFF]++] = v;
    values.swap(tmp);
  }
}

// Stable order of texts as unsigned bytes. Texts are first ordered by the 8
// bytes that follow the prefix all of them share (zero-padded, which is
// consistent with byte order), by radix sort of (window, index) pairs split
// in two passes; texts whose windows agree are then ordered by full
// comparison, stably.
template <class IdAt>
void order_texts(std::vector<std::uint32_t>& order, IdAt id_at) {
  // Only the size of `order` is used on entry; its contents are replaced. Ties therefore fall back
  // to the item index, which matches the stable order id_order starts from.
  const std::size_t n = order.size();
  if (n < 2) return;
  // The shared prefix starts as the whole first text and shrinks with each text compared, so one
  // pass over the ids finds it. The loop ends early once nothing is shared.
  std::size_t common = id_at(0).size();
  for (std::size_t i = 1; i < n && common > 0; ++i) {
    const std::string_view a = id_at(0), b = id_at(i);
    std::size_t k = 0;
    const std::size_t limit = std::min(common, b.size());
    while (k < limit && a[k] == b[k]) ++k;
    common = k;
  }
  std::vector<std::uint64_t> window(n), tmp;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view t = id_at(i);
    std::uint64_t w = 0;
    // The first byte lands in the top bits, so comparing windows as numbers compares the bytes in
    // order. For "fix-12" and "fix-2" the prefix is 4 long and the windows begin 0x3132 and
    // 0x3200, which puts "fix-12" first.
    for (std::size_t k = 0; k < 8; ++k)
      w = w << 8 | (common + k < t.size() ? static_cast<std::uint8_t>(t[common + k]) : 0u);
    window[i] = w;
  }
  // Sort indices by window: low half then high half of the window, each as
  // (32 bits of window, index) pairs; LSD order makes the two passes one
  // stable sort by the whole window.
  std::vector<std::uint64_t> packed(n);
  // The sort key sits in the upper 32 bits and the item index in the lower 32. The radix sort from
  // bit 32 leaves the index alone and just carries it along.
  for (std::size_t i = 0; i < n; ++i) packed[i] = (window[i] & 0xFFFFFFFFu) << 32 | i;
  radix_sort(packed, tmp, 32);
  for (std::size_t i = 0; i < n; ++i) {
    // The cast drops the key of the first pass and leaves the index, with which the high half of
    // the same item's window is fetched for the second pass.
    const auto idx = static_cast<std::uint32_t>(packed[i]);
    packed[i] = (window[idx] >> 32) << 32 | idx;
  }
  radix_sort(packed, tmp, 32);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(packed[i]);
  // string_view compares char as unsigned bytes, so this agrees with the window order also for
  // bytes from 0x80 up.
  const auto less = [&](std::uint32_t a, std::uint32_t b) { return id_at(a) < id_at(b); };
  // Finds runs of equal windows. Equal windows do not prove equal texts: they may differ after the
  // eighth byte, or one may end where the other has zero bytes.
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && window[order[j]] == window[order[i]]) ++j;
    if (j - i > 1)
      std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(i),
                       order.begin() + static_cast<std::ptrdiff_t>(j), less);
    i = j;
  }
}

// id_at(i) gives the id text of item i.
template <class IdAt>
IdOrder id_order(std::size_t count, Wire wire, IdAt id_at) {
  IdOrder o;
  o.order.resize(count);
  // Starts from the identity, which is already the answer when the VLR2 ids arrive sorted.
  std::iota(o.order.begin(), o.order.end(), 0u);
  if (wire == Wire::V2) {
    const auto less = [&](std::uint32_t a, std::uint32_t b) { return id_at(a) < id_at(b); };
    // The linear check saves the sort for the usual frame whose ids are already in order. `keys`
    // stays empty for VLR2, so callers must not index it there.
    if (!std::is_sorted(o.order.begin(), o.order.end(), less)) order_texts(o.order, id_at);
    return o;
  }
  o.keys.resize(count);
  std::vector<std::uint64_t> packed(count), tmp;
  for (std::size_t i = 0; i < count; ++i) {
    o.keys[i] = lan_compact_fixture_id(id_at(i));
    // With the index in the low half, equal compact ids compare by item index. That lets the plain
    // is_sorted below test for the stable order, and the radix sort needs to look at the upper
    // half alone.
    packed[i] = std::uint64_t{o.keys[i]} << 32 | i;
  }
  if (!std::is_sorted(packed.begin(), packed.end())) radix_sort(packed, tmp, 32);
  for (std::size_t i = 0; i < count; ++i) o.order[i] = static_cast<std::uint32_t>(packed[i]);
  return o;
}

// The views point into `items` and are used during the call only; the result holds indices and
// numbers, no text.
template <class T>
IdOrder id_order_of(const std::vector<T>& items, Wire wire) {
  return id_order(items.size(), wire, [&](std::size_t i) { return std::string_view(items[i].id); });
}

// `index` is the item's place in the source list, not its write position, because `keys` is kept
// by item index.
void put_id(Bytes& out, Wire wire, const IdOrder& o, std::uint32_t index, std::string_view id) {
  if (wire == Wire::V2)
    put_text16(out, id);
  else
    put_be32(out, o.keys[index]);
}

// A colour saturation goes on the wire only below full: present, finite,
// under 1 and not rounding to 65,535.
bool sends_color_saturation(const std::optional<double>& cs) {
  // Leaving out full values matches the reader, which drops a received 1.0. For example 0.999995
  // would round to 65535 and is treated as full, while 0.99999 encodes to 65534 and is sent.
  if (!cs || !std::isfinite(*cs) || *cs >= 1.0) return false;
  return !(*cs > 0.0 && realtime_unit_encode(*cs) == 0xFFFF);
}

// Writes at a pointer into a buffer the caller sized.
struct Cursor {
  // No write checks for space. The room comes from block_bound, so any field added to put_fixture
  // must be counted there too.
  std::uint8_t* p;
  void u8(std::uint8_t v) { *p++ = v; }
  void u16(std::uint32_t v) {
    store_be16(p, v);
    p += 2;
  }
  void u32(std::uint32_t v) {
    store_be32(p, v);
    p += 4;
  }
  void raw(const void* src, std::size_t n) {
    if (n != 0) std::memcpy(p, src, n);
    p += n;
  }
};

// One fixture as the block writer reads it, from either form of a frame.
struct FixtureView {
  // The id and the scalar pointer borrow from the frame, which must outlive the view. `scalars`
  // points at kRealtimeScalars consecutive values.
  std::string_view id;
  const double* scalars;
  std::optional<double> position, hue, saturation, color_saturation;
  std::optional<std::uint8_t> source, wheel, gobo, prism, origin;
};

FixtureView view_of(const RealtimeFixture& f) {
  return {f.id,     f.scalars.data(), f.position, f.hue,   f.saturation, f.color_saturation,
          f.source, f.wheel,          f.gobo,     f.prism, f.origin};
}

// Fixture i of a flat record whose lists agree.
FixtureView view_of(const LanRealtimeFrame& flat, std::size_t i) {
  // The list sizes must have been checked before, since nothing here tests them. color_saturation
  // stays empty because the flat record has no list for it.
  FixtureView v{flat.fixture_ids[i],
                flat.scalars.data() + kRealtimeScalars * i,
                {},
                {},
                {},
                {},
                {},
                {},
                {},
                {},
                {}};
  const std::uint8_t m = flat.optional_mask[i];
  // Each fixture owns three normalized slots and four byte slots whether or not they are used, so
  // fixture 2 reads slots 6 to 8 and bytes 8 to 11. The mask bit alone tells a stated zero from an
  // absent value.
  if (m & kOptPosition) v.position = flat.optional_normalized[3 * i];
  if (m & kOptHue) v.hue = flat.optional_normalized[3 * i + 1];
  if (m & kOptSaturation) v.saturation = flat.optional_normalized[3 * i + 2];
  if (m & kOptSource) v.source = flat.optional_bytes[4 * i];
  if (m & kOptWheel) v.wheel = flat.optional_bytes[4 * i + 1];
  if (m & kOptGobo) v.gobo = flat.optional_bytes[4 * i + 2];
  if (m & kOptPrism) v.prism = flat.optional_bytes[4 * i + 3];
  const std::uint8_t p = flat.provenance[i];
  if (p & kProvenancePresent) v.origin = static_cast<std::uint8_t>(p & 0x7F);
  return v;
}

// The largest block: id, then at most 53 bytes.
std::size_t block_bound(Wire wire, std::string_view id) {
  // The terms are the scalars, the scalar mask, the optional mask, three normalized values, four
  // bytes, the colour saturation with its flag, and the provenance byte. It is an upper bound for
  // all layouts, so a VLR2 block leaves some of it unused.
  constexpr std::size_t kTail = 2 * kRealtimeScalars + 2 + 1 + 6 + 4 + 3 + 1;
  return (wire == Wire::V2 ? 2 + std::min(id.size(), kMaxText16) : 4) + kTail;
}

// Field order here must mirror read_fixture exactly, as the block carries no field tags beyond its
// masks. `compact` is ignored for VLR2.
void put_fixture(Cursor& c, Wire wire, std::uint32_t compact, const FixtureView& f) {
  if (wire == Wire::V2) {
    const std::size_t n = std::min(f.id.size(), kMaxText16);
    c.u16(static_cast<std::uint32_t>(n));
    c.raw(f.id.data(), n);
    for (std::size_t i = 0; i < kRealtimeScalars; ++i) c.u16(realtime_unit_encode(f.scalars[i]));
  } else {
    c.u32(compact);
    // The encoded values are kept because the mask goes out before them and depends on all of
    // them.
    std::array<std::uint16_t, kRealtimeScalars> h{};
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < kRealtimeScalars; ++i) {
      const double s = f.scalars[i];
      // A scalar that is not finite counts as 0 and is left out. realtime_unit_encode alone would
      // turn positive infinity into 65535, as happens in the VLR2 branch.
      h[i] = realtime_unit_encode(std::isfinite(s) ? s : 0.0);
      // The test is on the encoded value, so a tiny scalar such as 0.000001 that rounds to 0 is
      // left out as well.
      if (h[i] != 0) mask |= 1u << i;
    }
    // With scalars 0 and 3 nonzero the mask is 0x0009 and two u16 values follow, in rising index
    // order.
    c.u16(mask);
    for (std::size_t i = 0; i < kRealtimeScalars; ++i)
      if (h[i] != 0) c.u16(h[i]);
  }
  std::uint8_t opt = 0;
  if (f.position) opt |= kOptPosition;
  if (f.hue) opt |= kOptHue;
  if (f.saturation) opt |= kOptSaturation;
  if (f.source) opt |= kOptSource;
  if (f.wheel) opt |= kOptWheel;
  if (f.gobo) opt |= kOptGobo;
  if (f.prism) opt |= kOptPrism;
  c.u8(opt);
  // The three u16 values come before the four single bytes, both in the order of their mask bits.
  // Absent values take no room.
  for (const auto* v : {&f.position, &f.hue, &f.saturation})
    if (*v) c.u16(realtime_unit_encode(**v));
  for (const auto* v : {&f.source, &f.wheel, &f.gobo, &f.prism})
    if (*v) c.u8(**v);
  // VLR4 blocks have the flag byte even when no saturation follows. In VLR2 and VLR3 there is no
  // place for the value, and it is dropped without notice.
  if (wire == Wire::V4) {
    if (sends_color_saturation(f.color_saturation)) {
      c.u8(1);
      c.u16(realtime_unit_encode(*f.color_saturation));
    } else {
      c.u8(0);
    }
  }
  // The origin is cut to seven bits so that it cannot disturb the presence bit.
  c.u8(f.origin ? static_cast<std::uint8_t>(kProvenancePresent | (*f.origin & 0x7F))
                : kProvenanceNone);
}

// The frame's bytes: header, raw entries and acknowledgements from `frame`,
// the fixtures from fixture_at(i) for i < fixture_count, whose ids id_at(i)
// also gives.
template <class IdAt, class FixtureAt>
Bytes encode_frame(const RealtimeFrame& frame, std::size_t fixture_count, IdAt id_at,
                   FixtureAt fixture_at) {
  // frame.fixtures is not read anywhere below. This is what lets lan_realtime_encode pass a frame
  // without fixtures and hand them in through fixture_at.
  const Wire wire = wire_of(frame.wire_version);
  Bytes out;
  out.reserve(56 * fixture_count + 128);
  put_magic(out, wire == Wire::V2 ? kMagicV2 : wire == Wire::V3 ? kMagicV3 : kMagicV4);
  std::uint8_t flags = 0;
  if (frame.reliable_checkpoint) flags |= kFlagCheckpoint;
  if (frame.grabbing) flags |= kFlagGrabbing;
  // The flag stands in the header but the master value is the very last field of the frame, so the
  // two places must agree.
  if (frame.master) flags |= kFlagMaster;
  if (frame.blackout) {
    flags |= kFlagBlackoutStated;
    if (*frame.blackout) flags |= kFlagBlackoutOn;
  }
  if (frame.engine_preview) flags |= kFlagPreview;
  put_u8(out, flags);
  put_be32(out, frame.sequence);
  put_be64(out, frame.sent_at_nanos);
  put_text16(out, frame.sender_id);
  put_text16(out, frame.author);

  // Fixture blocks go straight into the buffer, sized for the largest.
  const auto fixture_order = id_order(fixture_count, wire, id_at);
  // A count above the u16 limit is cut after sorting, so the fixtures with the highest ids are the
  // ones dropped.
  const std::size_t fixtures = std::min(fixture_count, kMaxWireCount);
  put_be16(out, static_cast<std::uint32_t>(fixtures));
  std::size_t bound = 0;
  for (std::size_t i = 0; i < fixtures; ++i)
    bound += block_bound(wire, id_at(fixture_order.order[i]));
  const std::size_t at = out.size();
  out.resize(at + bound);
  // The pointer is taken after the resize and stays valid only while `out` does not grow, so
  // nothing may be appended until the blocks are done.
  Cursor c{out.data() + at};
  for (std::size_t i = 0; i < fixtures; ++i) {
    const std::uint32_t k = fixture_order.order[i];
    // `i` is the write position and `k` the item it stands for; keys and fixtures are both looked
    // up by `k`. VLR2 has no keys, so the zero is a filler.
    put_fixture(c, wire, wire == Wire::V2 ? 0 : fixture_order.keys[k], fixture_at(k));
  }
  // Cuts the buffer back to what was written. Without this the unused part of the estimate would
  // sit between the fixtures and the raw entries.
  out.resize(static_cast<std::size_t>(c.p - out.data()));

  const auto set_order = id_order_of(frame.raw_sets, wire);
  const std::size_t sets = std::min(set_order.order.size(), kMaxWireCount);
  put_be16(out, static_cast<std::uint32_t>(sets));
  // Declared outside the loop so that its capacity is reused from entry to entry.
  std::vector<RawSetItem> items;
  for (std::size_t i = 0; i < sets; ++i) {
    const std::uint32_t k = set_order.order[i];
    const RawSetEntry& e = frame.raw_sets[k];
    put_id(out, wire, set_order, k, e.id);
    items = e.items;
    // Stability decides the outcome for repeated offsets: the reader lets the last value win, so
    // {5, 10} followed by {5, 20} must keep that order to arrive as 20.
    std::stable_sort(items.begin(), items.end(),
                     [](const RawSetItem& a, const RawSetItem& b) { return a.offset < b.offset; });
    const std::size_t n = std::min(items.size(), kMaxWireCount);
    put_be16(out, static_cast<std::uint32_t>(n));
    for (std::size_t j = 0; j < n; ++j) {
      put_be16(out, offset_u16(items[j].offset));
      put_u8(out, items[j].value);
    }
  }

  const auto clear_order = id_order_of(frame.raw_clears, wire);
  const std::size_t clears = std::min(clear_order.order.size(), kMaxWireCount);
  put_be16(out, static_cast<std::uint32_t>(clears));
  std::vector<std::int32_t> offsets;
  for (std::size_t i = 0; i < clears; ++i) {
    const std::uint32_t k = clear_order.order[i];
    const RawClearEntry& e = frame.raw_clears[k];
    put_id(out, wire, clear_order, k, e.id);
    offsets = e.offsets;
    // Equal offsets cannot be told apart, so a plain sort is enough here.
    std::sort(offsets.begin(), offsets.end());
    const std::size_t n = std::min(offsets.size(), kMaxWireCount);
    put_be16(out, static_cast<std::uint32_t>(n));
    for (std::size_t j = 0; j < n; ++j) put_be16(out, offset_u16(offsets[j]));
  }

  if (wire != Wire::V2) {
    std::vector<std::uint32_t> order(frame.acks.size());
    std::iota(order.begin(), order.end(), 0u);
    // Sorted by the sender's bytes, with repeated senders kept in list order so that the reader
    // ends up with the later sequence.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return frame.acks[a].sender < frame.acks[b].sender;
    });
    // Surplus acknowledgements are cut instead of failing the frame, because read_acks refuses a
    // count above this limit.
    const std::size_t n = std::min(order.size(), kRealtimeMaxAcks);
    put_be16(out, static_cast<std::uint32_t>(n));
    for (std::size_t k = 0; k < n; ++k) {
      put_text16(out, frame.acks[order[k]].sender);
      put_be32(out, frame.acks[order[k]].sequence);
    }
  }
  if (frame.master) put_be16(out, realtime_unit_encode(*frame.master));
  return out;
}

// The header, raw entries and acknowledgements of a flat record whose lists
// agree (no fixtures).
RealtimeFrame frame_without_fixtures(const LanRealtimeFrame& flat) {
  RealtimeFrame f;
  f.sender_id = flat.sender_id;
  f.author = flat.author;
  f.sent_at_nanos = flat.sent_at_nanos;
  f.sequence = flat.sequence;
  f.wire_version = flat.wire_version;
  f.reliable_checkpoint = flat.reliable_checkpoint;
  f.grabbing = flat.grabbing;
  f.engine_preview = flat.engine_preview;
  f.master = flat.master;
  f.blackout = flat.blackout;
  // Running index through the joined item lists. Counts {2, 1} give items 0 and 1 to the first
  // entry and item 2 to the second, so the counts must add up to the list length;
  // lan_realtime_encode checks this first.
  std::size_t c = 0;
  f.raw_sets.resize(flat.raw_set_ids.size());
  for (std::size_t k = 0; k < flat.raw_set_ids.size(); ++k) {
    RawSetEntry& e = f.raw_sets[k];
    e.id = flat.raw_set_ids[k];
    e.items.reserve(flat.raw_set_counts[k]);
    for (std::uint32_t j = 0; j < flat.raw_set_counts[k]; ++j, ++c)
      e.items.push_back({flat.raw_set_offsets[c], flat.raw_set_values[c]});
  }
  // The clear offsets are a separate list, so the index starts over.
  c = 0;
  f.raw_clears.resize(flat.raw_clear_ids.size());
  for (std::size_t k = 0; k < flat.raw_clear_ids.size(); ++k) {
    RawClearEntry& e = f.raw_clears[k];
    e.id = flat.raw_clear_ids[k];
    const auto first = flat.raw_clear_offsets.begin() + static_cast<std::ptrdiff_t>(c);
    e.offsets.assign(first, first + flat.raw_clear_counts[k]);
    c += flat.raw_clear_counts[k];
  }
  f.acks.resize(flat.ack_senders.size());
  for (std::size_t k = 0; k < flat.ack_senders.size(); ++k)
    f.acks[k] = {flat.ack_senders[k], flat.ack_sequences[k]};
  return f;
}

// ---------------------------------------------------------------- reading

// Big-endian reads over borrowed bytes; each read checks the field fits.
class Reader {
 public:
  // The position stays at or below the size, which keeps the subtraction in every check from
  // wrapping. A fixed-size read that fails moves nothing, but text16 may already have passed its
  // length field, so callers give up at the first failure.
  explicit Reader(View data) : d_(data) {}
  bool u8(std::uint8_t& v) {
    if (d_.size() - p_ < 1) return false;
    v = d_[p_++];
    return true;
  }
  bool u16(std::uint16_t& v) {
    if (d_.size() - p_ < 2) return false;
    v = load_be16(d_.data() + p_);
    p_ += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (d_.size() - p_ < 4) return false;
    v = load_be32(d_.data() + p_);
    p_ += 4;
    return true;
  }
  bool u64(std::uint64_t& v) {
    if (d_.size() - p_ < 8) return false;
    v = load_be64(d_.data() + p_);
    p_ += 8;
    return true;
  }
  // Hands out a view into the input and copies nothing, so the result is valid only as long as the
  // input bytes.
  bool take(std::size_t n, View& out) {
    if (d_.size() - p_ < n) return false;
    out = d_.subspan(p_, n);
    p_ += n;
    return true;
  }
  // A u16 length and that many bytes of valid UTF-8.
  bool text16(View& out) {
    std::uint16_t n = 0;
    return u16(n) && take(n, out) && unicode::utf8_valid(out);
  }
  bool text16(std::string& out) {
    View v;
    if (!text16(v)) return false;
    out.assign(as_text(v));
    return true;
  }
  bool has(std::size_t n) const { return d_.size() - p_ >= n; }
  // How many items of at least `each` bytes can still follow, capped at
  // `count`: sizes reservations by the input actually there.
  std::size_t fit(std::size_t count, std::size_t each) const {
    // `each` must not be zero.
    return std::min(count, (d_.size() - p_) / each);
  }
  bool done() const { return p_ == d_.size(); }

 private:
  View d_;
  std::size_t p_ = 0;
};

// Finds repeated ids in one section of a frame. Keys are the id's wire
// bytes, borrowed from the input. While keys arrive in strictly increasing
// order (as every encoder writes them) no key can repeat an earlier one and
// nothing is hashed; the first key out of order moves all keys into a table.
class SeenIds {
 public:
  // `expected` only sizes the reservation; more keys than that still work.
  explicit SeenIds(std::size_t expected) { keys_.reserve(expected); }

  // The entry index of an earlier equal key; otherwise records `key` as
  // entry `next_index` and gives none.
  std::optional<std::uint32_t> find_or_add(std::string_view key, std::uint32_t next_index) {
    if (!hashed_) {
      // The comparison is strict, so a key equal to the last one falls through to the table, where
      // the repeat is found.
      if (keys_.empty() || keys_.back() < key) {
        keys_.push_back(key);
        return std::nullopt;
      }
      // The switch is one-way for the section. The copied positions are right only if callers pass
      // as next_index the number of entries recorded so far, as they do with the size of their
      // output list.
      hashed_ = true;
      table_.reserve(keys_.capacity());
      for (std::size_t i = 0; i < keys_.size(); ++i)
        table_.emplace(keys_[i], static_cast<std::uint32_t>(i));
    }
    // try_emplace leaves an existing entry alone, so the index returned is that of the first
    // occurrence.
    const auto [it, added] = table_.try_emplace(key, next_index);
    if (added) return std::nullopt;
    return it->second;
  }

 private:
  std::vector<std::string_view> keys_;  // entry i holds key i while not hashed
  bool hashed_ = false;
  std::unordered_map<std::string_view, std::uint32_t> table_;
};

// Reads one id: its wire bytes (the duplicate key) and its text.
bool read_id(Reader& r, Wire wire, std::string_view& key, std::string& id) {
  if (wire == Wire::V2) {
    View v;
    if (!r.text16(v)) return false;
    key = as_text(v);
    id.assign(key);
    return true;
  }
  View v;
  if (!r.take(4, v)) return false;
  // Big-endian bytes compare in the same order as the numbers they encode. Ids sorted by compact
  // id therefore arrive as rising keys and stay on the unhashed path.
  key = as_text(v);
  // The original text cannot be recovered from the compact id. The marker stands in for it, and
  // lan_compact_fixture_id turns it back into the same number, so a decoded frame can be encoded
  // again without changing its ids.
  id = lan_compact_fixture_marker(load_be32(v.data()));
  return true;
}

bool read_unit(Reader& r, std::optional<double>& out) {
  std::uint16_t h = 0;
  if (!r.u16(h)) return false;
  out = realtime_unit_decode(h);
  return true;
}

// Reads the fields in the order put_fixture writes them. On failure `f` may be half filled, and
// the caller discards the whole frame.
bool read_fixture(Reader& r, Wire wire, RealtimeFixture& f, std::string_view& key) {
  if (!read_id(r, wire, key, f.id)) return false;
  if (wire == Wire::V2) {
    for (double& s : f.scalars) {
      std::uint16_t h = 0;
      if (!r.u16(h)) return false;
      s = realtime_unit_decode(h);
    }
  } else {
    std::uint16_t mask = 0;
    if (!r.u16(mask)) return false;
    for (std::size_t i = 0; i < kRealtimeScalars; ++i) {
      // A clear bit has no bytes on the wire, and the scalar keeps the value the fixture was
      // created with.
      if ((std::uint32_t{mask} >> i & 1u) == 0) continue;
      std::uint16_t h = 0;
      if (!r.u16(h)) return false;
      f.scalars[i] = realtime_unit_decode(h);
    }
  }
  std::uint8_t opt = 0;
  if (!r.u8(opt)) return false;
  if ((opt & kOptPosition) && !read_unit(r, f.position)) return false;
  if ((opt & kOptHue) && !read_unit(r, f.hue)) return false;
  if ((opt & kOptSaturation) && !read_unit(r, f.saturation)) return false;
  // The table order is the wire order of the bytes, so rows cannot be rearranged freely.
  const std::pair<std::uint8_t, std::optional<std::uint8_t>*> bytes[] = {
      {kOptSource, &f.source}, {kOptWheel, &f.wheel}, {kOptGobo, &f.gobo}, {kOptPrism, &f.prism}};
  for (const auto& [bit, slot] : bytes) {
    if ((opt & bit) == 0) continue;
    std::uint8_t b = 0;
    if (!r.u8(b)) return false;
    *slot = b;
  }
  if (wire == Wire::V4) {
    std::uint8_t flag = 0;
    if (!r.u8(flag)) return false;
    // Just the lowest bit is looked at; other bits in the flag byte are ignored.
    if (flag & 1u) {
      std::uint16_t h = 0;
      if (!r.u16(h)) return false;
      const double v = realtime_unit_decode(h);
      // 65535 decodes to exactly 1.0, so it takes this path. The value's two bytes are consumed
      // either way.
      if (v < 1.0) f.color_saturation = v;  // a received full value counts as absent
    }
  }
  std::uint8_t prov = 0;
  if (!r.u8(prov)) return false;
  if (prov & kProvenancePresent) f.origin = static_cast<std::uint8_t>(prov & 0x7F);
  return true;
}

// Charges `count` items against the frame's raw item budget.
bool charge(std::size_t& used, std::size_t count) {
  // Raw sets and raw clears share one running total. Repeated items are charged as well, since the
  // charge is made from the stated count before they are read.
  used += count;
  return used <= kRealtimeMaxRawItems;
}

// Position of each offset in the current raw-set entry (index + 1; 0 free),
// for entries too long for a linear search. Allocated on first use.
class OffsetSlots {
 public:
  std::uint32_t& at(std::uint16_t offset) {
    // The table covers every u16 offset, so no index can be out of range. Frames with short
    // entries never pay for it.
    if (slots_.empty()) slots_.assign(0x10000, 0);
    return slots_[offset];
  }
  void clear(const std::vector<RawSetItem>& items) {
    // Resets just the slots this entry used, which is far less work than refilling 65536 of them.
    // It needs at() to have run before, which holds for entries long enough to use the table.
    for (const auto& it : items) slots_[static_cast<std::uint16_t>(it.offset)] = 0;
  }

 private:
  std::vector<std::uint32_t> slots_;
};

bool read_raw_sets(Reader& r, Wire wire, std::size_t& budget, std::vector<RawSetEntry>& out) {
  std::uint16_t count = 0;
  if (!r.u16(count) || count > kRealtimeMaxEntries) return false;
  // The smallest entry is an id and a u16 item count: 2 + 2 bytes for an empty VLR2 id, 4 + 2 for
  // a compact one.
  const std::size_t expected = r.fit(count, wire == Wire::V2 ? 4 : 6);
  out.reserve(expected);
  SeenIds seen(expected);
  OffsetSlots slots;
  for (std::uint32_t e = 0; e < count; ++e) {
    RawSetEntry entry;
    std::string_view key;
    std::uint16_t items = 0;
    // The budget and the bytes present are both checked before the reservation below, so a large
    // stated count in a short frame fails without allocating for it. Three bytes an item are a u16
    // offset and its value.
    if (!read_id(r, wire, key, entry.id) || !r.u16(items) || !charge(budget, items) ||
        !r.has(std::size_t{items} * 3))
      return false;
    entry.items.reserve(items);
    const bool linear = items <= kLinearOffsetSearch;
    for (std::uint32_t k = 0; k < items; ++k) {
      std::uint16_t offset = 0;
      std::uint8_t value = 0;
      if (!r.u16(offset) || !r.u8(value)) return false;
      if (linear) {
        const auto hit = std::find_if(entry.items.begin(), entry.items.end(),
                                      [&](const RawSetItem& it) { return it.offset == offset; });
        // A repeated offset overwrites the value in place: the last value wins, and the item keeps
        // the position of its first appearance.
        if (hit != entry.items.end()) {
          hit->value = value;
          continue;
        }
      } else {
        std::uint32_t& slot = slots.at(offset);
        // Zero means the offset is new to this entry, which is why positions are stored plus one.
        if (slot != 0) {
          entry.items[slot - 1].value = value;
          continue;
        }
        slot = static_cast<std::uint32_t>(entry.items.size() + 1);
      }
      entry.items.push_back({offset, value});
    }
    // This has to come before the items are moved out below, because the list says which slots to
    // reset. Leftover slots would point the next entry at wrong items.
    if (!linear) slots.clear(entry.items);
    // A repeated id replaces the earlier entry's whole item list; the two are not merged. The
    // entry keeps its earlier place in the output.
    if (const auto earlier = seen.find_or_add(key, static_cast<std::uint32_t>(out.size())))
      out[*earlier].items = std::move(entry.items);
    else
      out.push_back(std::move(entry));
  }
  return true;
}

// Works like read_raw_sets with two bytes an item, and continues on the budget the sets have
// already used. Repeated offsets within an entry are kept as they come.
bool read_raw_clears(Reader& r, Wire wire, std::size_t& budget, std::vector<RawClearEntry>& out) {
  std::uint16_t count = 0;
  if (!r.u16(count) || count > kRealtimeMaxEntries) return false;
  const std::size_t expected = r.fit(count, wire == Wire::V2 ? 4 : 6);
  out.reserve(expected);
  SeenIds seen(expected);
  for (std::uint32_t e = 0; e < count; ++e) {
    RawClearEntry entry;
    std::string_view key;
    std::uint16_t items = 0;
    if (!read_id(r, wire, key, entry.id) || !r.u16(items) || !charge(budget, items) ||
        !r.has(std::size_t{items} * 2))
      return false;
    entry.offsets.reserve(items);
    for (std::uint32_t k = 0; k < items; ++k) {
      std::uint16_t offset = 0;
      if (!r.u16(offset)) return false;
      entry.offsets.push_back(offset);
    }
    if (const auto earlier = seen.find_or_add(key, static_cast<std::uint32_t>(out.size())))
      out[*earlier].offsets = std::move(entry.offsets);
    else
      out.push_back(std::move(entry));
  }
  return true;
}

bool read_acks(Reader& r, std::vector<RealtimeAck>& out) {
  std::uint16_t count = 0;
  // The cap is tested before the reservation and also bounds the linear search for repeated
  // senders below.
  if (!r.u16(count) || count > kRealtimeMaxAcks) return false;
  out.reserve(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    RealtimeAck ack;
    if (!r.text16(ack.sender) || !r.u32(ack.sequence)) return false;
    // For a repeated sender the sequence read last wins, even if it is the smaller number.
    const auto hit = std::find_if(out.begin(), out.end(),
                                  [&](const RealtimeAck& a) { return a.sender == ack.sender; });
    if (hit != out.end())
      hit->sequence = ack.sequence;
    else
      out.push_back(std::move(ack));
  }
  return true;
}

// The flat record cannot hold a colour saturation, so the lan_ decoders use this to refuse such a
// frame rather than lose the value silently.
bool any_color_saturation(const RealtimeFrame& f) {
  return std::any_of(f.fixtures.begin(), f.fixtures.end(),
                     [](const RealtimeFixture& x) { return x.color_saturation.has_value(); });
}

// The limit counts bytes, not characters. realtime_envelope_unwrap applies the same two limits.
bool text_ok(std::string_view s) { return !s.empty() && s.size() <= kEnvelopeMaxText; }

}  // namespace

// ---------------------------------------------------------------- units, ids

std::uint16_t realtime_unit_encode(double v) noexcept {
  // Written as a negated comparison because NaN fails every comparison and so ends up here too.
  if (!(v > 0.0)) return 0;  // NaN, negatives and zero
  // Values from 1 up, including infinity, are capped at full, so the product stays within 65535.
  const double x = (v < 1.0 ? v : 1.0) * 65535.0;
  // Rounds half away from zero: the integer part, plus one from a half up.
  const auto whole = static_cast<std::uint32_t>(x);
  // For 0.5 the product is 32767.5, which gives 32767 + 1 = 32768.
  return static_cast<std::uint16_t>(whole + (x - whole >= 0.5 ? 1u : 0u));
}

// The received value h / 65535 snaps to a/255 when that encodes back to h,
// else to b/1000 when that does, else stays. Because 65535 = 255 * 257, a/255
// encodes to exactly 257a: the 1/255 grid takes exactly the multiples of 257.
// round(h * 1000 / 65535) never falls on a half, so integer rounding gives
// the nearest b.
double realtime_unit_decode(std::uint16_t h) noexcept {
  // For example 32896 is 128 * 257 and gives 128/255. Both ends fall on this grid, so 0 gives
  // exactly 0.0 and 65535 exactly 1.0.
  if (h % 257 == 0) return (h / 257) / 255.0;
  // Adding 32767 before the division rounds to the nearest. The largest product is 65,535,000,
  // which fits in 32 bits.
  const std::uint32_t b = (std::uint32_t{h} * 1000 + 32767) / 65535;
  const double g = b / 1000.0;
  // 32768 gives b = 500, and 0.5 encodes back to 32768, so 0.5 is returned. 32800 also gives b =
  // 500, but that does not encode back to 32800, so the plain quotient is used.
  if (realtime_unit_encode(g) == h) return g;
  return h / 65535.0;
}

// Text of the form \x01# followed by hex digits is read as the number itself, so "\x01#1f" gives
// 31. Any other text is hashed, and so is a marker that does not parse fully; two different texts
// may therefore share an id.
std::uint32_t lan_compact_fixture_id(std::string_view id) noexcept {
  if (id.size() >= 3 && static_cast<std::uint8_t>(id[0]) == 0x01 && id[1] == '#') {
    std::size_t i = 2;
    // One plus sign is accepted before the digits. The size test above guarantees that id[2]
    // exists, and the test below sends a marker without digits to the hash.
    if (id[i] == '+') ++i;
    if (i < id.size()) {
      std::uint64_t v = 0;
      bool ok = true;
      for (; i < id.size(); ++i) {
        const int d = hex_digit(id[i]);
        if (d < 0) {
          ok = false;
          break;
        }
        v = v * 16 + static_cast<std::uint64_t>(d);
        // Checked after each digit, while the 64-bit sum is still far from wrapping. Leading zeros
        // are harmless at any length, but a value beyond 32 bits falls back to the hash.
        if (v > 0xFFFFFFFFu) {
          ok = false;
          break;
        }
      }
      if (ok) return static_cast<std::uint32_t>(v);
    }
  }
  return fnv1a32(id);
}

// Writes eight lower-case digits, padded with zeros, so 0x1F becomes \x01#0000001f. The fixed
// width gives each number exactly one marker text.
std::string lan_compact_fixture_marker(std::uint32_t compact) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s(10, '\0');
  s[0] = '\x01';
  s[1] = '#';
  for (int i = 0; i < 8; ++i)
    s[static_cast<std::size_t>(2 + i)] = kHex[(compact >> (28 - 4 * i)) & 0xF];
  return s;
}

// ---------------------------------------------------------------- frames

Bytes realtime_frame_encode(const RealtimeFrame& frame) {
  return encode_frame(
      frame, frame.fixtures.size(),
      [&](std::size_t i) { return std::string_view(frame.fixtures[i].id); },
      [&](std::size_t i) { return view_of(frame.fixtures[i]); });
}

// Strict about structure: a failed read, a count over its limit or bytes left over refuse the
// whole frame, and no partial result is returned. Repeated ids are accepted and resolved. SeenIds
// borrows keys from `data`, which must stay in place during the call.
std::optional<RealtimeFrame> realtime_frame_decode(View data) {
  if (data.size() < kFrameMinBytes) return std::nullopt;
  Wire wire;
  if (starts_with(data, kMagicV2))
    wire = Wire::V2;
  else if (starts_with(data, kMagicV3))
    wire = Wire::V3;
  else if (starts_with(data, kMagicV4))
    wire = Wire::V4;
  else
    return std::nullopt;
  RealtimeFrame f;
  f.wire_version = wire == Wire::V2 ? 2u : wire == Wire::V3 ? 3u : 4u;
  Reader r(data.subspan(4));
  std::uint8_t flags = 0;
  if (!r.u8(flags) || !r.u32(f.sequence) || !r.u64(f.sent_at_nanos) || !r.text16(f.sender_id) ||
      !r.text16(f.author))
    return std::nullopt;
  f.reliable_checkpoint = (flags & kFlagCheckpoint) != 0;
  f.grabbing = (flags & kFlagGrabbing) != 0;
  f.engine_preview = (flags & kFlagPreview) != 0;
  if (flags & kFlagBlackoutStated) f.blackout = (flags & kFlagBlackoutOn) != 0;

  std::uint16_t count = 0;
  // The limit is tested before any fixture is read. The reservation further down is sized by the
  // bytes left, not by the stated count alone.
  if (!r.u16(count) || count > kRealtimeMaxFixtures) return std::nullopt;
  // Smallest blocks: VLR2 36 bytes (empty id), VLR3 8, VLR4 9.
  const std::size_t expected = r.fit(count, wire == Wire::V2 ? 36 : wire == Wire::V3 ? 8 : 9);
  f.fixtures.reserve(expected);
  SeenIds seen(expected);
  for (std::uint32_t i = 0; i < count; ++i) {
    RealtimeFixture x;
    std::string_view key;
    if (!read_fixture(r, wire, x, key)) return std::nullopt;
    if (const auto earlier = seen.find_or_add(key, static_cast<std::uint32_t>(f.fixtures.size()))) {
      RealtimeFixture& kept = f.fixtures[*earlier];
      // The later block replaces the earlier one, except that a known origin survives when the
      // later block states none. All other optional values missing from the later block are lost.
      if (!x.origin) x.origin = kept.origin;
      kept = std::move(x);
    } else {
      f.fixtures.push_back(std::move(x));
    }
  }

  // One budget for both calls, so sets and clears together stay within kRealtimeMaxRawItems.
  std::size_t budget = 0;
  if (!read_raw_sets(r, wire, budget, f.raw_sets) ||
      !read_raw_clears(r, wire, budget, f.raw_clears))
    return std::nullopt;
  // VLR2 has no acknowledgement section; reading one there would consume the master value or fail.
  if (wire != Wire::V2 && !read_acks(r, f.acks)) return std::nullopt;
  if (flags & kFlagMaster) {
    std::optional<double> master;
    if (!read_unit(r, master)) return std::nullopt;
    f.master = master;
  }
  // Trailing bytes make the frame invalid, so nothing can be appended without a new layout.
  if (!r.done()) return std::nullopt;
  return f;
}

// Expects lists whose sizes agree and does not check them; lan_realtime_encode shows the
// conditions. Fixtures come out without a colour saturation.
RealtimeFrame realtime_frame_from_flat(const LanRealtimeFrame& flat) {
  RealtimeFrame f = frame_without_fixtures(flat);
  const std::size_t n = flat.fixture_ids.size();
  f.fixtures.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const FixtureView v = view_of(flat, i);
    RealtimeFixture& x = f.fixtures[i];
    x.id = v.id;
    std::copy_n(v.scalars, kRealtimeScalars, x.scalars.begin());
    x.position = v.position;
    x.hue = v.hue;
    x.saturation = v.saturation;
    x.source = v.source;
    x.wheel = v.wheel;
    x.gobo = v.gobo;
    x.prism = v.prism;
    x.origin = v.origin;
  }
  return f;
}

// Turns each per-fixture field into a parallel list, with the strides that view_of reads back.
// Colour saturation is not carried over, so callers that must not lose it check
// any_color_saturation first.
LanRealtimeFrame realtime_frame_flatten(const RealtimeFrame& f) {
  LanRealtimeFrame flat;
  flat.sender_id = f.sender_id;
  flat.sequence = f.sequence;
  flat.sent_at_nanos = f.sent_at_nanos;
  flat.reliable_checkpoint = f.reliable_checkpoint;
  flat.grabbing = f.grabbing;
  flat.engine_preview = f.engine_preview;
  flat.author = f.author;
  flat.wire_version = f.wire_version;
  flat.master = f.master;
  flat.blackout = f.blackout;
  const std::size_t n = f.fixtures.size();
  flat.fixture_ids.reserve(n);
  flat.scalars.reserve(kRealtimeScalars * n);
  flat.optional_mask.reserve(n);
  flat.optional_normalized.reserve(3 * n);
  flat.optional_bytes.reserve(4 * n);
  flat.provenance.reserve(n);
  for (const RealtimeFixture& x : f.fixtures) {
    flat.fixture_ids.push_back(x.id);
    flat.scalars.insert(flat.scalars.end(), x.scalars.begin(), x.scalars.end());
    std::uint8_t m = 0;
    // The bit moves left once per field, from kOptPosition through to kOptPrism. Both loops must
    // therefore list the fields in the order of the mask constants.
    std::uint8_t bit = kOptPosition;
    for (const auto* v : {&x.position, &x.hue, &x.saturation}) {
      // An absent value still gets a 0.0 slot, because the stride of three a fixture depends on
      // it; the mask records that it is absent.
      flat.optional_normalized.push_back(v->value_or(0.0));
      if (*v) m |= bit;
      bit = static_cast<std::uint8_t>(bit << 1);
    }
    for (const auto* v : {&x.source, &x.wheel, &x.gobo, &x.prism}) {
      flat.optional_bytes.push_back(v->value_or(std::uint8_t{0}));
      if (*v) m |= bit;
      bit = static_cast<std::uint8_t>(bit << 1);
    }
    flat.optional_mask.push_back(m);
    flat.provenance.push_back(x.origin ? static_cast<std::uint8_t>(kProvenancePresent | *x.origin)
                                       : kProvenanceNone);
  }
  for (const RawSetEntry& e : f.raw_sets) {
    flat.raw_set_ids.push_back(e.id);
    // Items of all entries go into one list, and the counts are what allows frame_without_fixtures
    // to cut it up again.
    flat.raw_set_counts.push_back(static_cast<std::uint32_t>(e.items.size()));
    for (const RawSetItem& it : e.items) {
      flat.raw_set_offsets.push_back(it.offset);
      flat.raw_set_values.push_back(it.value);
    }
  }
  for (const RawClearEntry& e : f.raw_clears) {
    flat.raw_clear_ids.push_back(e.id);
    flat.raw_clear_counts.push_back(static_cast<std::uint32_t>(e.offsets.size()));
    flat.raw_clear_offsets.insert(flat.raw_clear_offsets.end(), e.offsets.begin(), e.offsets.end());
  }
  for (const RealtimeAck& a : f.acks) {
    flat.ack_senders.push_back(a.sender);
    flat.ack_sequences.push_back(a.sequence);
  }
  return flat;
}

// ---------------------------------------------------------------- envelopes

Bytes realtime_signed_payload(std::string_view show_id, std::string_view session_epoch,
                              std::string_view nonce, std::uint32_t sequence, View frame_data) {
  Bytes out;
  // The 14 is three u16 text lengths and two u32 numbers. The lengths keep neighbouring fields
  // apart: "ab" with "c" and "a" with "bc" would otherwise give the same bytes to sign.
  out.reserve(kRealtimeDomainLabel.size() + 14 + show_id.size() + session_epoch.size() +
              nonce.size() + frame_data.size());
  put_raw(out, kRealtimeDomainLabel.data(), kRealtimeDomainLabel.size());
  put_text16(out, show_id);
  put_text16(out, session_epoch);
  put_text16(out, nonce);
  put_be32(out, sequence);
  put_be32(out, static_cast<std::uint32_t>(frame_data.size()));
  put_raw(out, frame_data.data(), frame_data.size());
  return out;
}

std::optional<Bytes> realtime_envelope_seal(std::string_view show_id,
                                            std::string_view session_epoch, std::string_view nonce,
                                            std::uint32_t sequence, View frame_data,
                                            View signature) {
  // Refuses text that realtime_envelope_unwrap would reject for its length. The frame itself is
  // not decoded here, so the caller must pass the same sequence that the frame carries, or the
  // receiver refuses the envelope.
  if (!text_ok(nonce) || !text_ok(session_epoch) || !text_ok(show_id)) return std::nullopt;
  if (signature.size() > kMaxText16) return std::nullopt;
  if (frame_data.size() > kEnvelopeMaxBytes) return std::nullopt;
  // The 20 is magic 4, three text lengths 6, sequence 4, frame length 4 and signature length 2.
  // Every part has been bounded above, so the sum cannot wrap.
  const std::size_t total = 20 + show_id.size() + session_epoch.size() + nonce.size() +
                            frame_data.size() + signature.size();
  if (total > kEnvelopeMaxBytes) return std::nullopt;
  Bytes out;
  out.reserve(total);
  put_magic(out, kEnvelopeMagic);
  put_text16(out, show_id);
  put_text16(out, session_epoch);
  put_text16(out, nonce);
  put_be32(out, sequence);
  put_be32(out, static_cast<std::uint32_t>(frame_data.size()));
  put_raw(out, frame_data.data(), frame_data.size());
  put_be16(out, static_cast<std::uint32_t>(signature.size()));
  put_raw(out, signature.data(), signature.size());
  return out;
}

// Checks structure and decodes the frame but does not verify the signature. The caller gets the
// signature and the signed bytes for that.
std::optional<RealtimeEnvelope> realtime_envelope_unwrap(View data) {
  if (data.size() > kEnvelopeMaxBytes || data.size() < 6 || !starts_with(data, kEnvelopeMagic))
    return std::nullopt;
  Reader r(data.subspan(4));
  View texts[3];
  for (View& t : texts) {
    std::uint16_t n = 0;
    // The length is held against the limit before the bytes are taken and validated, so overlong
    // text is refused without being scanned.
    if (!r.u16(n) || n > kEnvelopeMaxText || !r.take(n, t) || !unicode::utf8_valid(t))
      return std::nullopt;
  }
  for (const View& t : texts)
    if (t.empty()) return std::nullopt;
  std::uint32_t sequence = 0, frame_len = 0;
  View frame_bytes, signature;
  std::uint16_t sig_len = 0;
  if (!r.u32(sequence) || !r.u32(frame_len) || frame_len > kEnvelopeMaxBytes ||
      !r.take(frame_len, frame_bytes))
    return std::nullopt;
  // The frame is decoded after the envelope's own framing is known to hold:
  // the answer is the same, and a malformed envelope costs no frame decode.
  if (!r.u16(sig_len) || sig_len == 0 || !r.take(sig_len, signature) || !r.done())
    return std::nullopt;
  auto frame = realtime_frame_decode(frame_bytes);
  // The sequence stands both in the envelope and inside the frame, and the two must be equal.
  if (!frame || frame->sequence != sequence) return std::nullopt;
  RealtimeEnvelope env;
  env.show_id.assign(as_text(texts[0]));
  env.session_epoch.assign(as_text(texts[1]));
  env.nonce.assign(as_text(texts[2]));
  env.sequence = sequence;
  env.signature.assign(signature.begin(), signature.end());
  // Built from the frame bytes as received, not from the decoded frame. Encoding again could give
  // other bytes, for instance after repeated ids were resolved, and the signature would no longer
  // match.
  env.signed_payload =
      realtime_signed_payload(env.show_id, env.session_epoch, env.nonce, sequence, frame_bytes);
  env.frame = std::move(*frame);
  return env;
}

// ---------------------------------------------------------------- operations

Result<Bytes> lan_realtime_encode(const LanRealtimeFrame& flat) {
  const std::size_t n = flat.fixture_ids.size();
  // These sizes must hold before anything is indexed, since view_of and frame_without_fixtures
  // read the lists without checks of their own.
  const bool agree = flat.scalars.size() == kRealtimeScalars * n &&
                     flat.optional_mask.size() == n && flat.optional_normalized.size() == 3 * n &&
                     flat.optional_bytes.size() == 4 * n && flat.provenance.size() == n &&
                     flat.raw_set_counts.size() == flat.raw_set_ids.size() &&
                     flat.raw_clear_counts.size() == flat.raw_clear_ids.size() &&
                     flat.raw_set_offsets.size() == flat.raw_set_values.size() &&
                     flat.ack_senders.size() == flat.ack_sequences.size();
  if (!agree) return VntCoreError::Length;
  const auto sum = [](const std::vector<std::uint32_t>& counts) {
    // The 64-bit start value makes the whole sum 64 bits wide. Summed in 32 bits, large counts
    // could wrap round to the list's size and pass the test below.
    return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
  };
  const std::uint64_t set_items = sum(flat.raw_set_counts);
  const std::uint64_t clear_items = sum(flat.raw_clear_counts);
  if (set_items != flat.raw_set_offsets.size() || clear_items != flat.raw_clear_offsets.size())
    return VntCoreError::Length;
  // Frames every receiver would refuse, and offsets that would land on
  // another channel.
  if (n > kRealtimeMaxFixtures || flat.raw_set_ids.size() > kRealtimeMaxEntries ||
      flat.raw_clear_ids.size() > kRealtimeMaxEntries ||
      set_items + clear_items > kRealtimeMaxRawItems)
    return VntCoreError::Length;
  // Refused here instead of being left to offset_u16, which would clamp 70000 to 65535 and so
  // address a different channel.
  const auto in_range = [](std::int32_t o) { return o >= 0 && o <= 0xFFFF; };
  if (!std::all_of(flat.raw_set_offsets.begin(), flat.raw_set_offsets.end(), in_range) ||
      !std::all_of(flat.raw_clear_offsets.begin(), flat.raw_clear_offsets.end(), in_range))
    return VntCoreError::Length;
  // Same bytes as realtime_frame_encode(realtime_frame_from_flat(flat)),
  // without copying the fixtures.
  return encode_frame(
      frame_without_fixtures(flat), n,
      [&](std::size_t i) { return std::string_view(flat.fixture_ids[i]); },
      [&](std::size_t i) { return view_of(flat, i); });
}

std::optional<LanRealtimeFrame> lan_realtime_decode(View data) {
  auto frame = realtime_frame_decode(data);
  // A frame is refused when any fixture still has a colour saturation after decoding. A VLR4 frame
  // whose saturations are absent or full passes.
  if (!frame || any_color_saturation(*frame)) return std::nullopt;
  return realtime_frame_flatten(*frame);
}

Bytes lan_realtime_signed_payload(std::string_view show_id, std::string_view session_epoch,
                                  std::string_view nonce, std::uint32_t sequence, View frame_data) {
  return realtime_signed_payload(show_id, session_epoch, nonce, sequence, frame_data);
}

std::optional<Bytes> lan_realtime_seal(std::string_view show_id, std::string_view session_epoch,
                                       std::string_view nonce, std::uint32_t sequence,
                                       View frame_data, View signature) {
  return realtime_envelope_seal(show_id, session_epoch, nonce, sequence, frame_data, signature);
}

std::optional<LanRealtimeEnvelope> lan_realtime_unwrap(View data) {
  auto env = realtime_envelope_unwrap(data);
  if (!env || any_color_saturation(env->frame)) return std::nullopt;
  LanRealtimeEnvelope out;
  out.show_id = std::move(env->show_id);
  out.session_epoch = std::move(env->session_epoch);
  out.nonce = std::move(env->nonce);
  // Equal to the sequence in the flattened frame, as unwrapping has already compared them.
  out.signed_sequence = env->sequence;
  out.signature = std::move(env->signature);
  out.signed_payload = std::move(env->signed_payload);
  out.frame = realtime_frame_flatten(env->frame);
  return out;
}

std::optional<Bytes> lan_routed_encode(std::string_view target, View realtime) {
  // The length is stored in a single byte, so the cast below relies on kRoutedMaxTarget being at
  // most 255. An empty target is allowed.
  if (target.size() > kRoutedMaxTarget) return std::nullopt;
  Bytes out;
  out.reserve(5 + target.size() + realtime.size());
  put_magic(out, kRoutedMagic);
  put_u8(out, static_cast<std::uint8_t>(target.size()));
  put_raw(out, target.data(), target.size());
  // The payload has no length of its own and runs to the end of the message. It is not checked
  // here, but lan_routed_decode accepts only one that starts with the VLA1 magic.
  put_raw(out, realtime.data(), realtime.size());
  return out;
}

std::optional<LanRouted> lan_routed_decode(View data) {
  if (data.size() < 5 || !starts_with(data, kRoutedMagic)) return std::nullopt;
  const std::size_t t = data[4];
  // The subtraction cannot wrap because at least 5 bytes were confirmed above.
  if (data.size() - 5 < t) return std::nullopt;
  const View target = data.subspan(5, t);
  const View rest = data.subspan(5 + t);
  // Of the payload only the magic is tested, which is enough to route it. Its contents are checked
  // when the envelope is unwrapped.
  if (!unicode::utf8_valid(target) || !starts_with(rest, kEnvelopeMagic)) return std::nullopt;
  LanRouted out;
  out.target.assign(as_text(target));
  out.realtime.assign(rest.begin(), rest.end());
  return out;
}

}  // namespace vntcore::lan_wire
