// The compose frame's bytes ("1FCV", little-endian): the header, the 21
// sections and the record of each section, with named accessors. The one
// place that knows the frame's offsets; every reader of a frame goes through
// it.
//
// A record is addressed by its section and the offset just after its u32
// fixture index (for sections 18-20, just after the u32 universe number),
// as the index tables hold it. The walk that fills the tables checks every
// record's length against its section (record_length), so the fixed fields
// of an indexed record are read without a further check; the variable parts
// of sparse records and word lists keep their own checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "bytes/byte_cursor.hpp"
#include "error/error.hpp"

namespace vntcore::compo {

inline constexpr std::uint32_t kFrameMagic = 0x56434631;  // "1FCV"
inline constexpr std::size_t kFrameHeaderBytes = 16;
inline constexpr std::size_t kFrameSections = 21;
inline constexpr std::size_t kFixtureSections = 18;  // sections 0-17 hold fixture records

// The sections by what they carry.
enum FrameSection : std::size_t {
  kSecBase = 0,             // sparse record: the base layer (direct values mode: the values)
  kSecLeading = 1,          // sparse record: the leading record
  kSecReplace = 2,          // sparse record: later layer, replaces the values whole
  kSecSelected = 3,         // sparse record: later layer, through the selection of section 8
  kSecLeadingLayer = 4,     // sparse record: the leading layer
  kSecUpper = 5,            // sparse record: the upper layer
  kSecLower = 6,            // sparse record: the lower layer
  kSecFull = 7,             // sparse record: full replacement
  kSecSelection = 8,        // selection record
  kSecIntents = 9,          // intent list of the upper layer
  kSecModulation = 10,      // modulation list
  kSecRawFirst = 11,        // raw channel entries
  kSecRawSecond = 12,       // raw channel entries, not read in direct values mode
  kSecRawThird = 13,        // raw channel entries
  kSecRawLast = 14,         // raw channel entries written as they stand
  kSecBlocking = 15,        // pairs of (channel offset, role mask)
  kSecDriven = 16,          // raw channel entries that drive the fixture's plan
  kSecOverride = 17,        // channel override record
  kSecUniverseValues = 18,  // per-universe: the host's universe words
  kSecUniverseBytes = 19,   // per-universe: (position << 8 | byte) words
  kSecUniverseIf = 20,      // per-universe: groups of (target, value, condition, condition value)
};

// Frame flag bits: the colour channels of dimmer fixtures scaled too; bits 2
// and 3 equal to 4 let state bits clear slots 28 and 29; direct values mode.
inline constexpr std::uint32_t kFrameScaleColour = 0x01;
inline constexpr std::uint32_t kFramePairSlotsMask = 0x0C;
inline constexpr std::uint32_t kFramePairSlotsReleased = 0x04;
inline constexpr std::uint32_t kFrameDirectValues = 0x08;

// Set bits of a 32-bit mask, computed inline (std::popcount is a library
// call in a build for plain x86-64).
constexpr unsigned bit_count(std::uint32_t x) {
  x = x - (x >> 1 & 0x55555555u);
  x = (x & 0x33333333u) + (x >> 2 & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return (x * 0x01010101u) >> 24;
}

// True when `n` bytes from `at` lie inside `b`.
inline bool fits(std::span<const std::uint8_t> b, std::uint64_t at, std::uint64_t n) {
  return at <= b.size() && n <= b.size() - at;
}

namespace frame_bytes {
// Fields at offsets the caller has checked.
inline std::uint32_t u32(std::span<const std::uint8_t> b, std::uint64_t at) {
  return load_le32(b.data() + at);
}
inline double f64(const std::uint8_t* p) {
  const std::uint64_t v = load_le64(p);
  double d = 0;
  std::memcpy(&d, &v, 8);
  return d;
}
inline double f64(std::span<const std::uint8_t> b, std::uint64_t at) { return f64(b.data() + at); }
// The u32 at `at` when it fits.
inline bool u32_if_fits(std::span<const std::uint8_t> b, std::uint64_t at, std::uint32_t& out) {
  if (!fits(b, at, 4)) return false;
  out = u32(b, at);
  return true;
}
}  // namespace frame_bytes

// ---- The header and the sections.

struct FrameView {
  std::uint32_t flags = 0;
  double master = 0.0;
  std::span<const std::uint8_t> states;  // one byte per fixture
  std::array<std::span<const std::uint8_t>, kFrameSections> sections{};
};

// Reads the header, the state bytes of `fixtures` fixtures and the 21
// sections (bytes after them are ignored). Length when a part does not fit,
// Range for a wrong magic.
Result<void> frame_view_read(std::span<const std::uint8_t> frame, std::size_t fixtures,
                             FrameView& out);

// ---- The record walk of the index tables.

// The record count at the start of a section (0-20) when it fits.
inline bool section_count(std::span<const std::uint8_t> s, std::uint32_t& n) {
  return frame_bytes::u32_if_fits(s, 0, n);
}
// The fixture index of the record that starts at `p` (checked by the walk).
inline std::uint32_t record_fixture(std::span<const std::uint8_t> s, std::uint64_t p) {
  return frame_bytes::u32(s, p);
}
// The offset the index tables keep for the record that starts at `p`.
constexpr std::uint64_t record_offset(std::uint64_t p) { return p + 4; }

// Length of the record of section j (0-17) that starts at p, its fixture
// index included; false when a field it needs does not fit.
// Inline: the walks run it for every record of a frame.
inline bool record_length(std::size_t j, std::span<const std::uint8_t> s, std::uint64_t p,
                          std::uint64_t& len) {
  using frame_bytes::u32_if_fits;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  if (j <= kSecFull) {  // mask, one f64 per set bit
    if (!u32_if_fits(s, p + 4, a)) return false;
    len = 8 + std::uint64_t{8} * bit_count(a);
  } else if (j == kSecSelection) {
    len = 12;
  } else if (j == kSecIntents) {
    if (!u32_if_fits(s, p + 16, a)) return false;
    len = 20 + 12ull * a;
  } else if (j == kSecModulation) {
    if (!u32_if_fits(s, p + 4, a) || !u32_if_fits(s, p + 8, b)) return false;
    len = 32 + 12ull * (static_cast<std::uint64_t>(a) + b);
  } else if (j == kSecOverride) {
    if (!u32_if_fits(s, p + 36, a)) return false;
    len = 40 + 12ull * a;
  } else {  // word records
    if (!u32_if_fits(s, p + 4, a)) return false;
    len = 8 + 4ull * a;
  }
  return true;
}

// The universe number and word count of the per-universe entry (sections
// 18-20) that starts at p, and its length; false when the entry does not fit.
bool universe_entry(std::span<const std::uint8_t> s, std::uint64_t p, std::uint32_t& universe,
                    std::uint64_t& len);

// ---- Records, at the offset the index tables keep.

// Sections 0-7: u32 slot mask, then one f64 per set bit, lowest bit first
// (bits 30 and 31 take a value each but name no slot). A record from the
// table fits whole; one read elsewhere checks mask_fits and values_fit.
struct SparseRecord {
  std::span<const std::uint8_t> s;
  std::uint64_t at;
  bool mask_fits() const { return fits(s, at, 4); }
  std::uint32_t mask() const { return frame_bytes::u32(s, at); }
  bool values_fit(std::uint32_t mask) const { return fits(s, at + 4, 8ull * bit_count(mask)); }
  // The value of the k-th set bit.
  const std::uint8_t* value_bytes(std::size_t k) const { return s.data() + at + 4 + 8 * k; }
  double value(std::size_t k) const { return frame_bytes::f64(value_bytes(k)); }
};

// Section 8: u32 slot selection (u32::MAX = the whole layer), u32 change bits.
struct SelectionRecord {
  std::span<const std::uint8_t> s;
  std::uint64_t at;
  std::uint32_t selection() const { return frame_bytes::u32(s, at); }
  std::uint32_t change() const { return frame_bytes::u32(s, at + 4); }
};

// Section 9: u32 slot filter bits, f64 weight, u32 count, then items of
// (u32 code, f64 value).
struct IntentRecord {
  std::span<const std::uint8_t> s;
  std::uint64_t at;
  std::uint32_t filter() const { return frame_bytes::u32(s, at); }
  double weight() const { return frame_bytes::f64(s, at + 4); }
  std::uint32_t count() const { return frame_bytes::u32(s, at + 12); }
  std::uint32_t item_code(std::uint64_t k) const { return frame_bytes::u32(s, at + 16 + 12 * k); }
  double item_value(std::uint64_t k) const { return frame_bytes::f64(s, at + 20 + 12 * k); }
};

// Section 10: u32 count A, u32 count B, u32 mode bits, f64 level bound, f64
// base level, then A + B items of (u8 code, u8 flags, two bytes not read, f64 value).
struct ModulationRecord {
  std::span<const std::uint8_t> s;
  std::uint64_t at;
  std::uint32_t count_a() const { return frame_bytes::u32(s, at); }
  std::uint32_t count_b() const { return frame_bytes::u32(s, at + 4); }
  std::uint32_t mode() const { return frame_bytes::u32(s, at + 8); }
  double bound() const { return frame_bytes::f64(s, at + 12); }
  double base_level() const { return frame_bytes::f64(s, at + 20); }
  std::uint8_t item_code(std::uint64_t k) const { return s[at + 28 + 12 * k]; }
  std::uint8_t item_flags(std::uint64_t k) const { return s[at + 29 + 12 * k]; }
  double item_value(std::uint64_t k) const { return frame_bytes::f64(s, at + 32 + 12 * k); }
};

// Section 17: u32 kind, u32 mode, f64 level, f64 fade, f64 scale, u32 count,
// then items of (u32 extra-channel index, f64 value).
struct OverrideRecord {
  std::span<const std::uint8_t> s;
  std::uint64_t at;
  std::uint32_t kind() const { return frame_bytes::u32(s, at); }
  std::uint32_t mode() const { return frame_bytes::u32(s, at + 4); }
  double level() const { return frame_bytes::f64(s, at + 8); }
  double fade() const { return frame_bytes::f64(s, at + 16); }
  double scale() const { return frame_bytes::f64(s, at + 24); }
  std::uint32_t count() const { return frame_bytes::u32(s, at + 32); }
  std::uint32_t item_index(std::uint64_t i) const { return frame_bytes::u32(s, at + 36 + 12 * i); }
  double item_value(std::uint64_t i) const { return frame_bytes::f64(s, at + 40 + 12 * i); }
};

// Little-endian u32 words read in place, for a range-for.
struct Words {
  std::span<const std::uint8_t> b;  // a whole number of words
  struct It {
    const std::uint8_t* p;
    std::uint32_t operator*() const { return load_le32(p); }
    It& operator++() {
      p += 4;
      return *this;
    }
    bool operator!=(const It& o) const { return p != o.p; }
  };
  It begin() const { return {b.data()}; }
  It end() const { return {b.data() + b.size() / 4 * 4}; }
  std::size_t size() const { return b.size() / 4; }
};

// Sections 11-16 and the per-universe entries of 18-20: u32 count, then
// that many u32 words.
struct WordRecord {
  std::span<const std::uint8_t> s;
  std::uint64_t at;
  bool count_fits() const { return fits(s, at, 4); }
  std::uint32_t count() const { return frame_bytes::u32(s, at); }
  // True when the first `n` words lie inside the section.
  bool words_fit(std::uint64_t n) const { return fits(s, at + 4, 4 * n); }
  std::uint32_t word(std::uint64_t i) const { return frame_bytes::u32(s, at + 4 + 4 * i); }
  // The first `n` words, read in place (they fit).
  Words words(std::uint64_t n) const {
    return {s.subspan(static_cast<std::size_t>(at + 4), static_cast<std::size_t>(4 * n))};
  }
};

// A raw channel entry (sections 11-14, 16): bits 0-7 the byte, bits 8-29 the
// channel offset in the fixture, bit 30 driven, bit 31 unblockable.
struct RawEntry {
  std::uint32_t e;
  std::uint8_t value() const { return static_cast<std::uint8_t>(e); }
  std::uint32_t offset() const { return e >> 8 & 0x3FFFFF; }
  bool driven() const { return (e >> 30 & 1u) != 0; }
  bool unblockable() const { return (e >> 31) != 0; }
};

// A section-18 universe word: bits 0-9 the address (1-512), 10-17 the byte,
// 18-19 the merge kind, bit 20 unscaled by the master, bit 21 fine only (the
// word only supplies the fine byte of a pair), 22-31 the fine partner's address.
struct UniverseWord {
  std::uint32_t w;
  enum Kind : std::uint32_t { kHighest = 0, kLatched = 2 };  // 1 and 3: the last takes
  std::uint32_t address() const { return w & 0x3FF; }
  std::uint32_t value() const { return w >> 10 & 0xFF; }
  std::uint32_t kind() const { return w >> 18 & 3; }
  bool last_takes() const { return (w >> 18 & 1) != 0; }
  bool unscaled() const { return (w >> 20 & 1) != 0; }
  bool fine_only() const { return (w >> 21 & 1) != 0; }
  std::uint32_t partner() const { return w >> 22; }
};

// A section-19 item: bits 0-7 the byte, 8-31 the 0-based channel position.
struct UniverseByteItem {
  std::uint32_t w;
  std::uint8_t value() const { return static_cast<std::uint8_t>(w); }
  std::uint32_t position() const { return w >> 8; }
};

// Section-20 items: groups of four words from word `g` of the entry.
inline constexpr std::uint32_t kUniverseIfWords = 4;
inline constexpr std::uint32_t kUnconditional = 0xFFFFFFFFu;
struct UniverseIfGroup {
  const WordRecord& r;
  std::uint64_t g;
  std::uint32_t target() const { return r.word(g); }  // 0-based position
  std::uint8_t value() const { return static_cast<std::uint8_t>(r.word(g + 1)); }
  std::uint32_t condition() const { return r.word(g + 2); }  // position, or kUnconditional
  std::uint32_t condition_value() const { return r.word(g + 3); }
};

}  // namespace vntcore::compo
