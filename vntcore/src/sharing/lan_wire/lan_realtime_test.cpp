// Realtime frames, envelopes and routing: byte-exact frames of the three wire
// versions, unit and id encodings, the flat-record checks, decoder limits,
// merging of repeated ids, and Ed25519 signatures over the signed payload.
// The FNV-1a hashes, the signed payload and its signature were produced
// independently with Python (its cryptography package for Ed25519, under the
// RFC 8032 test-1 key); libgcrypt signs and verifies here as a second,
// independent Ed25519.
#include "lan_wire/lan_realtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "bytes/byte_cursor.hpp"
#include "lan_wire/lan_labels.hpp"

#if !defined(_WIN32)
#include <gcrypt.h>
#endif

namespace vntcore::lan_wire {
namespace {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// Hexadecimal digits; spaces between them are ignored.
Bytes hex(std::string_view spaced) {
  // Spaces go first so that digits pair up across them; "3d 0102" becomes the bytes 3d, 01, 02.
  std::string s;
  for (const char c : spaced)
    if (c != ' ') s.push_back(c);
  Bytes out;
  // Comparing i + 1 with the size keeps an empty text from wrapping below zero and leaves out a
  // single digit at the end, so each literal needs an even number of digits.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}
Bytes text(std::string_view s) { return {s.begin(), s.end()}; }

// Big-endian, like the wire: the high byte goes first. Bits above the low sixteen are dropped, so
// lengths and counts passed here must be at most 65,535.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// One fixture in flat form: scalars 0 and 2, position, gobo and origin 5.
void add_fixture(LanRealtimeFrame& f, std::string id) {
  // One call extends six parallel lists together: one id, 16 scalars, one mask, three normalized
  // values, four bytes and one provenance. A step left out would make the lists disagree, and
  // lan_realtime_encode would answer Length.
  f.fixture_ids.push_back(std::move(id));
  std::vector<double> s(16, 0.0);
  s[0] = 1.0;
  s[2] = 0.5;
  f.scalars.insert(f.scalars.end(), s.begin(), s.end());
  // 0x21 sets bits 0 and 5, position and gobo. The position is the first of the three normalized
  // slots and the gobo, 7, the third of the four byte slots; the zeros only fill slots whose mask
  // bit is clear.
  f.optional_mask.push_back(0x21);
  f.optional_normalized.insert(f.optional_normalized.end(), {0.5, 0.0, 0.0});
  f.optional_bytes.insert(f.optional_bytes.end(), {0, 0, 7, 0});
  // Bit 7 says that an origin is present and the low seven bits hold it: 0x80 | 5 = 0x85.
  f.provenance.push_back(0x85);
}

// Every field of the header and each section used once.
LanRealtimeFrame sample(std::uint32_t version) {
  LanRealtimeFrame f;
  f.sender_id = "s";
  f.author = "a";
  f.sequence = 0x01020304;
  f.sent_at_nanos = 0x1122334455667788;
  f.reliable_checkpoint = true;
  f.engine_preview = true;
  f.wire_version = version;
  add_fixture(f, "fx");
  f.raw_set_ids = {"fx"};
  f.raw_set_counts = {2};
  // Offsets are given out of order on purpose: the encoder must sort them and move each value
  // along with its offset, so 3 and 1 with values 9 and 8 reach the wire as 1:8, 3:9.
  f.raw_set_offsets = {3, 1};
  f.raw_set_values = {9, 8};
  f.raw_clear_ids = {"fx"};
  f.raw_clear_counts = {1};
  f.raw_clear_offsets = {4};
  f.master = 0.5;
  f.blackout = true;
  f.ack_senders = {"peer"};
  f.ack_sequences = {77};
  return f;
}

// EXPECT records a failure without leaving the helper, so on an error the caller gets empty bytes
// and value() is not called on a failed result.
Bytes encode(const LanRealtimeFrame& f) {
  auto r = lan_realtime_encode(f);
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : Bytes{};
}

TEST(RealtimeUnits, EncodeAndSnapToGrids) {
  const double inf = std::numeric_limits<double>::infinity();
  // 0.5 scales to 32767.5 and 0.1 to 6553.5, both exactly between two steps, and both must go up.
  // The last row is the smallest such case: half a step becomes 1, not 0.
  const struct {
    double v;
    std::uint16_t h;
  } enc[] = {{0.0, 0},          {0.5, 32768},     {0.1, 6554},     {1.0, 65535},
             {2.0, 65535},      {inf, 65535},     {-inf, 0},       {-0.5, 0},
             {std::nan(""), 0}, {1.0 / 65535, 1}, {0.5 / 65535, 1}};
  for (const auto& c : enc) EXPECT_EQ(realtime_unit_encode(c.v), c.h) << c.v;
  // 6554 / 65535 is about 0.1000076, but 0.1 encodes to 6554 too, so decoding answers 0.1. 257 is
  // 65535 / 255, exactly one step of the first grid. 1 stays 1 / 65535, because the nearest point
  // of either grid is 0, which encodes to 0.
  const struct {
    std::uint16_t h;
    double v;
  } dec[] = {{32768, 0.5},       {6554, 0.1},      {13107, 0.2}, {655, 0.01}, {66, 0.001},
             {257, 1.0 / 255.0}, {1, 1.0 / 65535}, {65535, 1.0}, {0, 0.0},    {19661, 0.3}};
  // The doubles are compared exactly, since a snapped value must be the very double that the
  // sender wrote, not one close to it.
  for (const auto& c : dec) EXPECT_EQ(realtime_unit_decode(c.h), c.v) << c.h;
  // The rules written out directly: rounding half away from zero, tried
  // at and around every half step; the 1/255 grid, then the 1/1000 grid,
  // for every value on the wire.
  for (std::uint32_t h = 0; h < 0xFFFF; ++h) {
    // The middle between two wire steps, then the nearest doubles on both sides of it, which round
    // to different steps. The loop ends before 0xFFFF because the middle above that step would
    // exceed 1, where the encoder clamps instead of rounding.
    const double half = (h + 0.5) / 65535.0;
    for (const double v : {half, std::nextafter(half, 0.0), std::nextafter(half, 1.0)})
      ASSERT_EQ(realtime_unit_encode(v), static_cast<std::uint16_t>(std::round(v * 65535.0))) << v;
  }
  for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
    const double unit = h / 65535.0;
    double want = unit;
    // Different points of the two grids lie at least 1/51000 apart, more than one wire step of
    // 1/65535. A wire value can therefore match both grids only where they meet, as at 51/255 =
    // 200/1000, and both then give the same double.
    for (const double grid : {255.0, 1000.0}) {
      const double g = std::round(unit * grid) / grid;
      // The small factor allows for floating-point error where the distance is exactly half a
      // step: 6554 / 65535 differs from 0.1 by 0.5 / 65535, and without the slack the comparison
      // could fail there.
      if (std::fabs(unit - g) <= 0.5 / 65535 * (1 + 1e-9) && realtime_unit_encode(g) == h) {
        want = g;
        break;
      }
    }
    // ASSERT stops at the first mismatch; an EXPECT could report up to 65,536 of them.
    ASSERT_EQ(realtime_unit_decode(static_cast<std::uint16_t>(h)), want) << h;
  }
  // Every step of the wire survives decode and encode unchanged.
  for (std::uint32_t h = 0; h <= 0xFFFF; ++h)
    ASSERT_EQ(realtime_unit_encode(realtime_unit_decode(static_cast<std::uint16_t>(h))), h);
}

TEST(RealtimeIds, CompactIdsAndMarkers) {
  // A marker needs at least one digit and a value that fits 32 bits; otherwise the whole text is
  // hashed, its 0x01 '#' included. So "+" without digits, "-1" and the nine digits 123456789 are
  // hashed, while fifteen digits with leading zeros still read as 1. The empty text gives the
  // start value of FNV-1a.
  const struct {
    std::string_view id;
    std::uint32_t compact;
  } cases[] = {
      {"", 0x811C9DC5},
      {"a", 0xE40C292C},
      {"fx", 0x4D22C733},
      {"\x01#", 0x0E74547D},
      {"\x01#1f", 31},
      {"\x01#001F", 31},
      {"\x01#+1f", 31},
      {"\x01#ffffffff", 0xFFFFFFFF},
      {"\x01#000000000000001", 1},
      {"\x01#+", 0x1720C362},
      {"\x01#-1", 0xB7846AD3},
      {"\x01#123456789", 0xE29ECAC4},
  };
  for (const auto& c : cases) EXPECT_EQ(lan_compact_fixture_id(c.id), c.compact) << c.id;
  // Several spellings read as 31, but only one is written: eight digits, lower case, no sign.
  const std::string marker = lan_compact_fixture_marker(0x1F);
  EXPECT_EQ(marker, std::string("\x01#0000001f"));
  EXPECT_EQ(lan_compact_fixture_id(marker), 0x1Fu);
  // Reading a marker must give back its number and not a hash of the marker text; a decoded frame
  // could not be encoded again under the same ids otherwise. 0xDEADBEEF has its top bit set, which
  // a signed conversion could spoil.
  EXPECT_EQ(lan_compact_fixture_id(lan_compact_fixture_marker(0xDEADBEEF)), 0xDEADBEEFu);
}

TEST(RealtimeFrames, ByteExactInEachVersion) {
  // The flags 3d are binary 0011 1101. Bit 1 is clear because grabbing is the one flag that sample
  // leaves unset; the others tell of the checkpoint, the preview, the master and the blackout.
  const std::string header =
      "3d 01020304 1122334455667788 0001 73 0001 61"  // flags, sequence, time, "s", "a"
      " 0001";                                        // one fixture
  // VLR2 writes the id as text with a 16-bit length and always all sixteen scalars, two bytes
  // each, even when they are zero.
  const std::string v2 = "564c5232" + header +
                         " 0002 6678 ffff 0000 8000 0000 0000 0000 0000 0000 0000 0000 0000 0000"
                         " 0000 0000 0000 0000"
                         " 21 8000 07 85"                        // position and gobo, origin 5
                         " 0001 0002 6678 0002 0001 08 0003 09"  // raw set, sorted by offset
                         " 0001 0002 6678 0001 0004"             // raw clear
                         " 8000";                                // master
  // Behind the fixtures VLR3 and VLR4 are alike: the hash of "fx", 4d22c733, stands in place of
  // the text, and acknowledgements (sequence 77 = 4d) come before the master value, which stays
  // last.
  const std::string v3_tail =
      " 0001 4d22c733 0002 0001 08 0003 09"
      " 0001 4d22c733 0001 0004"
      " 0001 0004 70656572 0000004d"  // acknowledgement of "peer"
      " 8000";
  // 0005 is a 16-bit mask of the scalars that follow, here bits 0 and 2, so only ffff and 8000 are
  // sent and the fourteen zeros cost nothing. VLR4 adds one byte before the provenance, the flag
  // for a colour saturation, here 00.
  const std::string v3 = "564c5233" + header + " 4d22c733 0005 ffff 8000 21 8000 07 85" + v3_tail;
  const std::string v4 =
      "564c5234" + header + " 4d22c733 0005 ffff 8000 21 8000 07 00 85" + v3_tail;
  EXPECT_EQ(encode(sample(2)), hex(v2));
  EXPECT_EQ(encode(sample(3)), hex(v3));
  EXPECT_EQ(encode(sample(4)), hex(v4));
  // Versions below 2 write VLR2, above 4 write VLR4.
  EXPECT_EQ(encode(sample(0)), hex(v2));
  EXPECT_EQ(encode(sample(1)), hex(v2));
  EXPECT_EQ(encode(sample(9)), hex(v4));

  // The smallest frames.
  LanRealtimeFrame empty;
  // 21 bytes of header (magic 4, flags 1, sequence 4, time 8, two empty texts 2 each) and three
  // empty section counts of 2 bytes make 27. VLR3 and VLR4 also count acknowledgements, which
  // makes 29. An absent master or blackout adds no byte.
  for (const auto& [version, size] : {std::pair{2u, 27u}, {3u, 29u}, {4u, 29u}}) {
    empty.wire_version = version;
    const Bytes wire = encode(empty);
    EXPECT_EQ(wire.size(), size);
    const auto back = lan_realtime_decode(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->wire_version, version);
    EXPECT_FALSE(back->master);
    EXPECT_FALSE(back->blackout);
  }
}

TEST(RealtimeFrames, RoundTripInEachVersion) {
  for (const std::uint32_t version : {2u, 3u, 4u}) {
    LanRealtimeFrame in = sample(version);
    in.grabbing = true;
    in.blackout = false;
    add_fixture(in, "second");
    in.optional_mask.back() = 0x7F;  // every optional value
    // Start of the last fixture's slots in the flat lists: with two fixtures o is 3 and b is 4.
    // Slot b + 2 is left alone below because add_fixture has already put the gobo 7 there.
    const std::size_t o = in.optional_normalized.size() - 3, b = in.optional_bytes.size() - 4;
    // 0.2, 0.3 and 1/255 lie on the grids that decoding snaps to, so they come back as the same
    // doubles and can be compared exactly. A value off the grids would return slightly changed.
    in.optional_normalized[o] = 0.2;
    in.optional_normalized[o + 1] = 0.3;
    in.optional_normalized[o + 2] = 1.0 / 255;
    in.optional_bytes[b] = 1;
    in.optional_bytes[b + 1] = 2;
    in.optional_bytes[b + 3] = 4;
    in.provenance.back() = 0x7F;
    const Bytes wire = encode(in);
    const auto out = lan_realtime_decode(wire);
    ASSERT_TRUE(out) << version;
    EXPECT_EQ(out->wire_version, version);
    EXPECT_EQ(out->sender_id, "s");
    EXPECT_EQ(out->author, "a");
    EXPECT_EQ(out->sequence, in.sequence);
    EXPECT_EQ(out->sent_at_nanos, in.sent_at_nanos);
    EXPECT_TRUE(out->reliable_checkpoint && out->grabbing && out->engine_preview);
    EXPECT_EQ(out->master, 0.5);
    EXPECT_EQ(out->blackout, false);
    // ASSERT, because the lines below index into the lists for two fixtures.
    ASSERT_EQ(out->fixture_ids.size(), 2u);
    // VLR3 and VLR4 order fixtures by compact id, VLR2 by id text.
    const bool fx_first =
        version == 2 || lan_compact_fixture_id("fx") < lan_compact_fixture_id("second");
    const std::size_t fx = fx_first ? 0 : 1, second = fx_first ? 1 : 0;
    if (version == 2) {
      EXPECT_EQ(out->fixture_ids, (std::vector<std::string>{"fx", "second"}));
    } else {
      // A compact id cannot be turned back into its text, so a receiver of VLR3 or VLR4 sees the
      // marker and has to match it against the compact ids of its own fixtures.
      EXPECT_EQ(out->fixture_ids[fx], lan_compact_fixture_marker(0x4D22C733));
      EXPECT_EQ(out->fixture_ids[second],
                lan_compact_fixture_marker(lan_compact_fixture_id("second")));
    }
    const std::vector<double> s(out->scalars.begin() + 16 * static_cast<long>(fx),
                                out->scalars.begin() + 16 * static_cast<long>(fx) + 16);
    EXPECT_EQ(s, std::vector<double>(in.scalars.begin(), in.scalars.begin() + 16));
    EXPECT_EQ(out->optional_mask[fx], 0x21);
    EXPECT_EQ(out->optional_mask[second], 0x7F);
    EXPECT_EQ(out->optional_normalized[3 * second + 1], 0.3);
    EXPECT_EQ(out->optional_normalized[3 * second + 2], 1.0 / 255);
    EXPECT_EQ(out->optional_bytes[4 * second + 3], 4);
    EXPECT_EQ(out->optional_bytes[4 * fx + 2], 7);
    EXPECT_EQ(out->provenance[fx], 0x85);
    EXPECT_EQ(out->provenance[second], 0x7F);
    EXPECT_EQ(out->raw_set_counts, std::vector<std::uint32_t>{2});
    // Sorted by offset on the way out, with the values moved along: 3:9, 1:8 went in and 1:8, 3:9
    // comes back.
    EXPECT_EQ(out->raw_set_offsets, (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(out->raw_set_values, (Bytes{8, 9}));
    EXPECT_EQ(out->raw_clear_offsets, std::vector<std::int32_t>{4});
    // VLR2 carries no acknowledgements.
    EXPECT_EQ(out->ack_senders.size(), version == 2 ? 0u : 1u);
    EXPECT_EQ(out->ack_sequences.size(), out->ack_senders.size());
    // A decoded frame encodes again to the same bytes: markers keep their ids.
    EXPECT_EQ(encode(*out), wire);
  }
}

TEST(RealtimeFrames, FlatRecordChecks) {
  using Edit = void (*)(LanRealtimeFrame&);
  // Each edit breaks one rule of an otherwise valid frame, so a Length answer points to that rule.
  // When the flat record gains a list, its check needs a case here.
  const Edit length[] = {
      [](LanRealtimeFrame& f) { f.scalars.pop_back(); },
      [](LanRealtimeFrame& f) { f.scalars.push_back(0); },
      [](LanRealtimeFrame& f) { f.optional_mask.pop_back(); },
      [](LanRealtimeFrame& f) { f.optional_normalized.push_back(0); },
      [](LanRealtimeFrame& f) { f.optional_bytes.pop_back(); },
      [](LanRealtimeFrame& f) { f.provenance.push_back(0); },
      [](LanRealtimeFrame& f) { f.raw_set_offsets.push_back(5); },
      [](LanRealtimeFrame& f) { f.raw_set_counts.push_back(0); },
      [](LanRealtimeFrame& f) { f.raw_set_counts[0] = 3; },
      [](LanRealtimeFrame& f) { f.raw_clear_counts[0] = 0; },
      [](LanRealtimeFrame& f) { f.raw_clear_ids.push_back("x"); },
      [](LanRealtimeFrame& f) { f.ack_sequences.push_back(1); },
      // Counts summed in 64 bits: a wrap to the right total is no match.
      [](LanRealtimeFrame& f) {
        // 4,294,967,295 + 3 is 2^32 + 2. A 32-bit sum would wrap to 2, the real number of items,
        // and the encoder would then read far past the end of the lists.
        f.raw_set_counts = {0xFFFFFFFF, 3};
        // A second id keeps ids and counts equally long, so that only the sum of the counts can
        // cause the refusal.
        f.raw_set_ids.push_back("y");
      },
      // Beyond what any receiver accepts, and offsets off the wire's range.
      [](LanRealtimeFrame& f) {
        while (f.fixture_ids.size() <= kRealtimeMaxFixtures) add_fixture(f, "x");
      },
      [](LanRealtimeFrame& f) {
        f.raw_set_ids.assign(kRealtimeMaxEntries + 1, "x");
        // The counts still add up to the two items of the sample, so the number of entries, 8,193,
        // is the only thing wrong.
        f.raw_set_counts.assign(kRealtimeMaxEntries + 1, 0);
        f.raw_set_counts[0] = 2;
      },
      [](LanRealtimeFrame& f) {
        f.raw_clear_ids.assign(kRealtimeMaxEntries + 1, "x");
        f.raw_clear_counts.assign(kRealtimeMaxEntries + 1, 0);
        f.raw_clear_counts[0] = 1;
      },
      [](LanRealtimeFrame& f) {
        // Both lists agree with their counts, but 20,000 + 12,769 = 32,769 is one item over the
        // limit that sets and clears share.
        f.raw_set_counts = {20000};
        f.raw_set_offsets.assign(20000, 1);
        f.raw_set_values.assign(20000, 1);
        f.raw_clear_counts = {12769};
        f.raw_clear_offsets.assign(12769, 1);
      },
      [](LanRealtimeFrame& f) { f.raw_set_offsets[0] = -1; },
      [](LanRealtimeFrame& f) { f.raw_set_offsets[0] = 65536; },
      [](LanRealtimeFrame& f) { f.raw_clear_offsets[0] = -1; },
  };
  for (std::size_t i = 0; i < std::size(length); ++i) {
    // A new sample for each edit, so that one change cannot hide or cause the result of the next.
    LanRealtimeFrame f = sample(3);
    length[i](f);
    const auto r = lan_realtime_encode(f);
    // ASSERT, because error() below may only be asked of a failed result.
    ASSERT_FALSE(r.ok()) << i;
    EXPECT_EQ(r.error(), VntCoreError::Length) << i;
  }
  // The limits themselves are still allowed: 8,192 fixtures pass, as do the offsets 0 and 65,535
  // at both ends of the range. An empty record is a valid frame as well.
  const Edit fine[] = {
      [](LanRealtimeFrame& f) { f = LanRealtimeFrame{}; },
      [](LanRealtimeFrame& f) {
        while (f.fixture_ids.size() < kRealtimeMaxFixtures) add_fixture(f, "x");
      },
      [](LanRealtimeFrame& f) {
        f.raw_set_offsets = {0, 65535};
        f.raw_clear_counts = {12768};
        f.raw_clear_offsets.assign(12768, 65535);
      },
  };
  for (std::size_t i = 0; i < std::size(fine); ++i) {
    LanRealtimeFrame f = sample(3);
    fine[i](f);
    EXPECT_TRUE(lan_realtime_encode(f).ok()) << i;
  }
}

TEST(RealtimeFrames, FlatBuffersToFrame) {
  LanRealtimeFrame f = sample(3);
  f.optional_mask[0] = 0x81;  // position only; bit 7 ignored
  // Slots whose mask bit is clear hold values other than zero here, so a conversion that ignored
  // the mask would show up as an optional that is set.
  f.optional_normalized = {0.25, 0.75, 0.5};
  f.optional_bytes = {1, 2, 3, 4};
  f.raw_set_ids = {"p", "q", "r"};
  // Items are handed out in order: "p" takes the first two, "q" none, and "r" the third, offset 12
  // with value 3. An empty entry stays in the list and must not shift the items of the entries
  // after it.
  f.raw_set_counts = {2, 0, 1};
  f.raw_set_offsets = {10, 11, 12};
  f.raw_set_values = {1, 2, 3};
  const RealtimeFrame x = realtime_frame_from_flat(f);
  ASSERT_EQ(x.fixtures.size(), 1u);
  EXPECT_EQ(x.fixtures[0].position, 0.25);
  EXPECT_FALSE(x.fixtures[0].hue || x.fixtures[0].saturation || x.fixtures[0].source ||
               x.fixtures[0].wheel || x.fixtures[0].gobo || x.fixtures[0].prism ||
               x.fixtures[0].color_saturation);
  ASSERT_EQ(x.raw_sets.size(), 3u);
  EXPECT_EQ(x.raw_sets[0].items.size(), 2u);
  EXPECT_EQ(x.raw_sets[1].items.size(), 0u);
  ASSERT_EQ(x.raw_sets[2].items.size(), 1u);
  EXPECT_EQ(x.raw_sets[2].items[0].offset, 12);
  EXPECT_EQ(x.raw_sets[2].items[0].value, 3);
  // Only bit 7 decides whether there is an origin. 0x05 without it means none, while 0x80 means
  // origin 0, which is not the same as none; 0xFF gives the largest origin, 127.
  for (const auto& [byte, origin] : {std::pair<std::uint8_t, std::optional<std::uint8_t>>{0x05, {}},
                                     {0x7F, {}},
                                     {0x80, 0},
                                     {0xFF, 127}}) {
    f.provenance[0] = byte;
    EXPECT_EQ(realtime_frame_from_flat(f).fixtures[0].origin, origin) << int{byte};
  }
}

TEST(RealtimeFrames, WriteOrderAndCuts) {
  RealtimeFrame f;
  f.wire_version = 2;
  // realtime_frame_encode clamps what lan_realtime_encode would refuse: 70000 becomes 65,535 and
  // -5 becomes 0. The ids are out of order too, and "a" must come before "ab", of which it is a
  // prefix.
  for (const char* id : {"b", "a", "ab"}) f.raw_clears.push_back({id, {70000, -5, 3}});
  auto back = realtime_frame_decode(realtime_frame_encode(f));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->raw_clears.size(), 3u);
  EXPECT_EQ(back->raw_clears[0].id, "a");
  EXPECT_EQ(back->raw_clears[1].id, "ab");
  EXPECT_EQ(back->raw_clears[2].id, "b");
  // Offsets sorted, then clamped to the wire's range.
  EXPECT_EQ(back->raw_clears[0].offsets, (std::vector<std::int32_t>{0, 3, 65535}));

  // VLR3: by compact id; equal compact ids are both written, in input order,
  // and arrive as one fixture carrying the later values.
  f = RealtimeFrame{};
  f.wire_version = 3;
  for (const char* id : {"\x01#20", "\x01#1f", "\x01#001F"}) {
    RealtimeFixture x;
    x.id = id;
    // The first two ids are four characters long and get 0.2; "001F" makes the third six long and
    // gives it 0.4. The second and third both mean 0x1F, so the value received tells which of them
    // won.
    x.scalars[0] = x.id.size() == 4 ? 0.2 : 0.4;
    x.scalars[1] = std::numeric_limits<double>::infinity();
    f.fixtures.push_back(x);
  }
  // Senders run roughly backwards, from "z0" and "y1" on, so sorting must come before the cut to
  // 64. Cutting first would drop "n64", the last one given, instead of "z52".
  for (int k = 0; k < 65; ++k)
    f.acks.push_back({std::string(1, static_cast<char>('z' - k % 26)) + std::to_string(k),
                      static_cast<std::uint32_t>(k)});
  const Bytes wire = realtime_frame_encode(f);
  // Byte 23 follows 21 header bytes, both texts being empty, and the fixture count. 0x1F stands
  // there although 0x20 was given first.
  EXPECT_EQ(load_be32(wire.data() + 23), 0x1Fu);  // first block after the 2-byte count
  back = realtime_frame_decode(wire);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->fixtures.size(), 2u);
  EXPECT_EQ(back->fixtures[0].id, lan_compact_fixture_marker(0x1F));
  EXPECT_EQ(back->fixtures[0].scalars[0], 0.4);
  EXPECT_EQ(back->fixtures[0].scalars[1], 0.0);  // +infinity is sent as 0 here
  EXPECT_EQ(back->fixtures[1].id, lan_compact_fixture_marker(0x20));
  // 65 acknowledgements: the 64 whose senders sort first.
  ASSERT_EQ(back->acks.size(), 64u);
  EXPECT_TRUE(std::is_sorted(back->acks.begin(), back->acks.end(),
                             [](const auto& a, const auto& b) { return a.sender < b.sender; }));
  EXPECT_EQ(back->acks.back().sender, "z26");  // "z52" sorts last
}

TEST(RealtimeFrames, TextOrderIsByteOrderAndStable) {
  // Ids sharing long prefixes, differing past 8 bytes, prefixes of each
  // other, bytes above 0x7F and 0x00, repeats: decoded order must be byte
  // order, and a repeated id must carry its last value (a stable sort).
  std::vector<std::string> ids;
  const std::string base = "fixture-group-";
  for (int i = 0; i < 300; ++i) {
    std::string id = base;
    // The index stays within 0..5 and so reaches all six bytes of the literal, the embedded zero
    // included. Characters are pushed one at a time because building a string from the literal
    // would stop at that zero.
    for (int k = 0; k < i % 13; ++k) id.push_back("a\x00\xA9z01"[(i * 7 + k * 3) % 6]);
    // Every fifth id becomes a bare prefix of 0 to 14 bytes; lengths above 14 are cut by substr.
    // This gives the empty id, ids that are prefixes of others, and many repeats.
    if (i % 5 == 0) id = base.substr(0, static_cast<std::size_t>(i % 17));
    ids.push_back(id);
  }
  // Only valid UTF-8 reaches the decoder: make each 0xA9 byte the end of a two-byte character.
  for (auto& id : ids)
    for (std::size_t k = 0; k < id.size(); ++k)
      if (static_cast<unsigned char>(id[k]) == 0xA9) id.insert(k++, 1, '\xC3');
  // Once as they are, once all behind one long shared prefix.
  for (const char* lead : {"", "a-lead-longer-than-eight-bytes/"}) {
    if (*lead != 0)
      for (auto& id : ids) id.insert(0, lead);
    RealtimeFrame f;
    f.wire_version = 2;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      RealtimeFixture x;
      x.id = ids[i];
      // The index serves as a label: i / 1000 lies on the 1/1000 grid and returns exactly, so the
      // scalar shows which copy of a repeated id was kept.
      x.scalars[0] = static_cast<double>(i) / 1000.0;
      f.fixtures.push_back(x);
    }
    const auto back = realtime_frame_decode(realtime_frame_encode(f));
    ASSERT_TRUE(back);
    // std::string compares its characters as unsigned bytes, so this is the byte order expected of
    // the encoder: 0xC3 sorts after 'z', where signed characters would put it first.
    std::vector<std::string> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    ASSERT_EQ(back->fixtures.size(), sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      EXPECT_EQ(back->fixtures[i].id, sorted[i]);
      // The search runs from the back to find the last copy of the id, and the next line turns the
      // reverse position into a normal index: a hit at rbegin() gives 299.
      const auto last = std::find(ids.rbegin(), ids.rend(), sorted[i]);
      const auto index = static_cast<std::size_t>(ids.rend() - last - 1);
      EXPECT_EQ(back->fixtures[i].scalars[0], static_cast<double>(index) / 1000.0) << i;
    }
  }
}

TEST(RealtimeFrames, ScalarSpecialsAndSizes) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const std::uint32_t version : {2u, 3u, 4u}) {
    RealtimeFrame f;
    f.wire_version = version;
    RealtimeFixture zero;
    zero.id = "z";
    f.fixtures.push_back(zero);
    // Taking away the size of an empty frame leaves the fixture alone. VLR2: length 2, "z" 1,
    // scalars 32, mask 1, provenance 1, in all 37. VLR3: id 4, scalar mask 2, optional mask 1,
    // provenance 1, in all 8. VLR4 adds its saturation flag.
    const std::size_t zero_bytes = realtime_frame_encode(f).size() - (version == 2 ? 27 : 29);
    EXPECT_EQ(zero_bytes, version == 2 ? 37u : version == 3 ? 8u : 9u);
    RealtimeFixture x;
    x.id = "x";
    x.scalars = {inf, std::nan(""), -1.0, 0.5};
    f.fixtures = {x};
    const auto back = realtime_frame_decode(realtime_frame_encode(f));
    ASSERT_TRUE(back);
    // The versions differ on infinity: VLR2 clamps it to full, VLR3 and VLR4 send it as 0. NaN and
    // negative values become 0 in all three.
    EXPECT_EQ(back->fixtures[0].scalars[0], version == 2 ? 1.0 : 0.0);
    EXPECT_EQ(back->fixtures[0].scalars[1], 0.0);
    EXPECT_EQ(back->fixtures[0].scalars[2], 0.0);
    EXPECT_EQ(back->fixtures[0].scalars[3], 0.5);
  }
}

TEST(RealtimeFrames, ColourSaturationOnlyInVlr4) {
  RealtimeFrame f;
  f.wire_version = 4;
  RealtimeFixture x;
  x.id = "c";
  // Full saturation is the same as none on the wire, so 1.0 and whatever rounds to 65,535 arrive
  // as absent: 1 - 0.4 / 65535 scales to 65534.6 and rounds up. A negative value is clamped to 0,
  // and 0 is a real value that does arrive.
  const struct {
    std::optional<double> sent;
    std::optional<double> received;
  } cases[] = {{0.25, 0.25},
               {-0.5, 0.0},
               {std::nullopt, std::nullopt},
               {1.0, std::nullopt},
               {1.0 - 0.4 / 65535, std::nullopt},  // rounds to full
               {std::numeric_limits<double>::infinity(), std::nullopt}};
  for (const auto& c : cases) {
    x.color_saturation = c.sent;
    f.fixtures = {x};
    const Bytes wire = realtime_frame_encode(f);
    const auto back = realtime_frame_decode(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fixtures[0].color_saturation, c.received);
    // The flat record cannot carry it: decoding for the host answers nothing.
    EXPECT_EQ(lan_realtime_decode(wire).has_value(), !c.received.has_value());
  }
  // A received 65,535 counts as absent.
  x.color_saturation.reset();
  f.fixtures = {x};
  Bytes wire = realtime_frame_encode(f);
  // Counted from the end: three empty sections take 6 bytes and the provenance 1, so the flag is
  // the eighth byte from the end. This holds only while the frame has no master value and its last
  // fixture no saturation.
  const std::size_t flag = wire.size() - 8;  // before provenance and three empty sections
  ASSERT_EQ(wire[flag], 0);
  wire[flag] = 0xFF;  // bits other than 0 are ignored
  // With bit 0 of the flag set, the decoder reads two more bytes. ffff is full saturation and is
  // dropped, so the flat record can still hold the frame.
  wire.insert(wire.begin() + static_cast<long>(flag) + 1, {0xFF, 0xFF});
  EXPECT_TRUE(lan_realtime_decode(wire));
}

// A VLR2 frame written by hand: blocks in any order, repeats included.
struct V2Builder {
  // Sequence 7, time 0 and two empty texts. The caller then writes fixtures, raw sets and raw
  // clears in this order, each begun by count() with the exact number of blocks that follow; a
  // wrong count makes the whole frame unreadable.
  Bytes out = hex("564c5232 00 00000007 0000000000000000 0000 0000");
  void count(std::uint32_t n) { put16(out, n); }
  void fixture(std::string_view id, std::uint16_t scalar0, std::uint8_t provenance) {
    put16(out, static_cast<std::uint32_t>(id.size()));
    append(out, text(id));
    put16(out, scalar0);
    // The other fifteen scalars, two bytes each.
    out.insert(out.end(), 30, 0);
    out.push_back(0);  // no optional values
    out.push_back(provenance);
  }
  void raw_set(std::string_view id,
               std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> items) {
    put16(out, static_cast<std::uint32_t>(id.size()));
    append(out, text(id));
    put16(out, static_cast<std::uint32_t>(items.size()));
    // Items go out exactly as given. The encoder would sort them, so the order in which the
    // decoder meets repeated offsets can only be set by hand.
    for (const auto& [o, v] : items) {
      put16(out, o);
      out.push_back(v);
    }
  }
};

TEST(RealtimeDecode, RepeatedIdsKeepTheirFirstPlace) {
  V2Builder b;
  b.count(4);
  b.fixture("b", 100, 0x85);
  b.fixture("a", 200, 0x7F);
  b.fixture("b", 300, 0x7F);  // no provenance: the first one's stays
  b.fixture("c", 400, 0x81);
  b.count(3);
  b.raw_set("b", {{1, 1}});
  b.raw_set("a", {{2, 2}, {5, 5}, {2, 3}});  // a repeated offset keeps its place
  // A second entry for the same id replaces the first one's items and is not joined with them: "b"
  // ends with offset 3 alone, and offset 1 is gone. It keeps the place of the first entry, ahead
  // of "a".
  b.raw_set("b", {{3, 3}});
  b.count(0);
  const auto f = realtime_frame_decode(b.out);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->fixtures.size(), 3u);
  EXPECT_EQ(f->fixtures[0].id, "b");
  // 300 / 65535 is near no point of either grid, so it comes back as the plain quotient.
  EXPECT_EQ(f->fixtures[0].scalars[0], 300 / 65535.0);
  EXPECT_EQ(f->fixtures[0].origin, 5);
  EXPECT_EQ(f->fixtures[1].id, "a");
  EXPECT_EQ(f->fixtures[2].origin, 1);
  ASSERT_EQ(f->raw_sets.size(), 2u);
  EXPECT_EQ(f->raw_sets[0].id, "b");
  ASSERT_EQ(f->raw_sets[0].items.size(), 1u);
  EXPECT_EQ(f->raw_sets[0].items[0].offset, 3);
  ASSERT_EQ(f->raw_sets[1].items.size(), 2u);
  EXPECT_EQ(f->raw_sets[1].items[0].offset, 2);
  EXPECT_EQ(f->raw_sets[1].items[0].value, 3);
  EXPECT_EQ(f->raw_sets[1].items[1].offset, 5);

  // Long entries and repeated senders: same rules.
  RealtimeFrame g;
  g.wire_version = 3;
  RawSetEntry e{"e", {}};
  // Offset 0 is given the values 0, 40 and 80, and offset 39 the values 39 and 79. The encoder's
  // sort must keep equal offsets in their given order, or the value read last would not be the one
  // given last.
  for (int k = 0; k < 100; ++k) e.items.push_back({k % 40, static_cast<std::uint8_t>(k)});
  g.raw_sets = {e};
  g.raw_clears = {{"k", {7, 7, 2}}};
  // Both acknowledgements of "p" are written; on reading, the later one replaces the sequence, so
  // 3 remains.
  g.acks = {{"p", 1}, {"o", 2}, {"p", 3}};
  const auto h = realtime_frame_decode(realtime_frame_encode(g));
  ASSERT_TRUE(h);
  ASSERT_EQ(h->raw_sets[0].items.size(), 40u);
  EXPECT_EQ(h->raw_sets[0].items[0].offset, 0);
  EXPECT_EQ(h->raw_sets[0].items[0].value, 80);  // the last of offset 0
  EXPECT_EQ(h->raw_sets[0].items[39].value, 79);
  EXPECT_EQ(h->raw_clears[0].offsets, (std::vector<std::int32_t>{2, 7, 7}));  // kept as read
  ASSERT_EQ(h->acks.size(), 2u);
  EXPECT_EQ(h->acks[0].sender, "o");
  EXPECT_EQ(h->acks[1].sequence, 3u);
}

TEST(RealtimeDecode, Limits) {
  // 8,192 fixtures are read, 8,193 refused.
  for (const std::uint32_t n : {8192u, 8193u}) {
    Bytes wire = hex("564c5233 00 00000000 0000000000000000 0000 0000");
    put16(wire, n);
    // Eight bytes per fixture: a 4-byte id made from i, an empty scalar mask, no optional values
    // and provenance 0x7F. The ids all differ, so merging cannot bring 8,193 back under the limit.
    for (std::uint32_t i = 0; i < n; ++i)
      append(wire, {0, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 0, 0, 0,
                    0x7F});
    append(wire, hex("0000 0000 0000"));
    EXPECT_EQ(realtime_frame_decode(wire).has_value(), n == 8192) << n;
  }
  // One budget of 32,768 items for raw sets and raw clears together.
  for (const std::size_t clears : {12768u, 12769u}) {
    RealtimeFrame f;
    f.wire_version = 3;
    RawSetEntry e{"s", {}};
    for (int k = 0; k < 20000; ++k) e.items.push_back({k, 1});
    f.raw_sets = {e};
    // Every clear repeats offset 1 and still counts: 20,000 + 12,768 = 32,768 is just allowed, one
    // more is not.
    f.raw_clears = {{"c", std::vector<std::int32_t>(clears, 1)}};
    EXPECT_EQ(realtime_frame_decode(realtime_frame_encode(f)).has_value(), clears == 12768);
  }
  // 64 acknowledgements, not 65; 8,192 raw entries, not 8,193.
  for (const std::uint32_t n : {64u, 65u}) {
    Bytes wire = hex("564c5233 00 00000000 0000000000000000 0000 0000 0000 0000 0000");
    put16(wire, n);
    // All entries name the same empty sender and would merge into one. 65 are refused all the
    // same, since the limit applies to the number on the wire and not to what is left after
    // merging.
    for (std::uint32_t i = 0; i < n; ++i) append(wire, hex("0000 00000000"));
    EXPECT_EQ(realtime_frame_decode(wire).has_value(), n == 64) << n;
  }
  for (const std::uint32_t n : {8192u, 8193u}) {
    Bytes wire = hex("564c5233 00 00000000 0000000000000000 0000 0000 0000");
    put16(wire, n);
    // Entries with id 0 and no items, all alike. Again the number read is what counts, here for
    // raw sets; the raw clears and acknowledgements that follow are empty.
    for (std::uint32_t i = 0; i < n; ++i) append(wire, hex("00000000 0000"));
    append(wire, hex("0000 0000"));
    EXPECT_EQ(realtime_frame_decode(wire).has_value(), n == 8192) << n;
  }
}

TEST(RealtimeDecode, RefusesMalformedFrames) {
  for (const std::uint32_t version : {2u, 3u, 4u}) {
    const Bytes wire = encode(sample(version));
    ASSERT_TRUE(lan_realtime_decode(wire));
    // Every cut short, and one byte more.
    for (std::size_t n = 0; n < wire.size(); ++n)
      ASSERT_FALSE(realtime_frame_decode(View(wire).first(n))) << version << " " << n;
    Bytes longer = wire;
    longer.push_back(0);
    EXPECT_FALSE(realtime_frame_decode(longer));
    Bytes bad = wire;
    // The sender's first byte comes after magic 4, flags 1, sequence 4, time 8 and its own length
    // 2, which makes 19.
    bad[19] = 0xFF;  // the sender "s" as invalid UTF-8
    EXPECT_FALSE(realtime_frame_decode(bad));
    bad = wire;
    bad[3] = '5';
    EXPECT_FALSE(realtime_frame_decode(bad));
  }
  // Flag bits 6 and 7 are ignored; the blackout value only counts when stated.
  Bytes wire = encode(LanRealtimeFrame{});
  // 0xD0 sets bits 4, 6 and 7. Bit 4 is the blackout value without the bit that states it, so the
  // blackout stays absent and does not become true.
  wire[4] = 0xD0;
  const auto f = lan_realtime_decode(wire);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->blackout);
}

// ---------------------------------------------------------------- envelopes

const Bytes kPyFrame = hex("564c523300010203040000000000000000000000000000000000000000");
// Label with its closing zero byte, three texts with 16-bit lengths, the sequence, then the frame
// behind its 32-bit length, 1d = 29. A change to this layout would invalidate the signature of
// every sender that still uses the old one.
const Bytes kPyPayload =
    hex("766e742d6c616e2d7265616c74696d652d6672616d652d73696700"  // the domain label
        "0006 73686f772d31 0002 6537 0002 6e30 01020304 0000001d" +
        std::string("564c523300010203040000000000000000000000000000000000000000"));
const Bytes kPySignature =
    hex("4d8c8570c450202c3da041942fb53f1ed616eadd1e602a329bf9624073404b5d"
        "af39c223e7789b35a528e17e580182f4d33c223ba1284b8ee5675222592d1703");

TEST(RealtimeEnvelope, SealUnwrapAndSignedPayload) {
  EXPECT_EQ(lan_realtime_signed_payload("show-1", "e7", "n0", 0x01020304, kPyFrame), kPyPayload);
  EXPECT_TRUE(
      std::equal(kRealtimeDomainLabel.begin(), kRealtimeDomainLabel.end(), kPyPayload.begin()));
  const auto sealed = lan_realtime_seal("show-1", "e7", "n0", 0x01020304, kPyFrame, kPySignature);
  ASSERT_TRUE(sealed);
  // Compared with the signed payload, the envelope has the magic "VLA1" in place of the label and
  // adds the signature behind a 16-bit length, 0040 = 64. The receiver can therefore rebuild the
  // signed bytes from the envelope alone.
  Bytes expected = hex("564c4131 0006 73686f772d31 0002 6537 0002 6e30 01020304 0000001d");
  append(expected, kPyFrame);
  append(expected, hex("0040"));
  append(expected, kPySignature);
  EXPECT_EQ(*sealed, expected);
  const auto env = lan_realtime_unwrap(*sealed);
  ASSERT_TRUE(env);
  EXPECT_EQ(env->show_id, "show-1");
  EXPECT_EQ(env->session_epoch, "e7");
  EXPECT_EQ(env->nonce, "n0");
  EXPECT_EQ(env->signed_sequence, 0x01020304u);
  EXPECT_EQ(env->signature, kPySignature);
  EXPECT_EQ(env->signed_payload, kPyPayload);
  EXPECT_EQ(env->frame.sequence, 0x01020304u);
  EXPECT_EQ(env->frame.wire_version, 3u);

  // 1-byte texts, a 29-byte frame and a 64-byte signature: 116 bytes.
  const auto small = lan_realtime_seal("s", "e", "n", 0x01020304, kPyFrame, kPySignature);
  ASSERT_TRUE(small);
  // Magic 4, three texts of 3, sequence 4, frame length 4, frame 29, signature length 2 and
  // signature 64.
  EXPECT_EQ(small->size(), 116u);
  const auto back = lan_realtime_unwrap(*small);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->signed_payload, lan_realtime_signed_payload("s", "e", "n", 0x01020304, kPyFrame));
  // Texts longer than 65,535 bytes are cut in the signed payload.
  const std::string big(70000, 'x');
  EXPECT_EQ(load_be16(lan_realtime_signed_payload(big, "e", "n", 1, {}).data() + 27), 0xFFFF);
  // Label 27, the cut text with its length 2 + 65,535, two one-byte texts with theirs 6, then 8
  // for the sequence and the length of an empty frame.
  EXPECT_EQ(lan_realtime_signed_payload(big, "e", "n", 1, {}).size(), 27u + 2 + 65535 + 6 + 8);
}

TEST(RealtimeEnvelope, Refusals) {
  const Bytes sig(64, 0xAB);
  const std::string t512(512, 't'), t513(513, 't');
  for (const auto& [show, epoch, nonce] :
       {std::tuple<std::string, std::string, std::string>{"", "e", "n"},
        {"s", "", "n"},
        {"s", "e", ""},
        {t513, "e", "n"},
        {"s", t513, "n"},
        {"s", "e", t513}})
    EXPECT_FALSE(lan_realtime_seal(show, epoch, nonce, 0x01020304, kPyFrame, sig));
  // One byte more than the signature's 16-bit length can state.
  EXPECT_FALSE(lan_realtime_seal("s", "e", "n", 0x01020304, kPyFrame, Bytes(65536)));
  const auto wide = lan_realtime_seal(t512, t512, t512, 0x01020304, kPyFrame, sig);
  ASSERT_TRUE(wide);
  EXPECT_TRUE(lan_realtime_unwrap(*wide));

  // Sealed, but refused on the way in.
  const auto other_seq = lan_realtime_seal("s", "e", "n", 5, kPyFrame, sig);
  // Sealing does not compare the sequence with the one inside the frame; only unwrapping does.
  // Here 5 stands outside and 0x01020304 inside.
  ASSERT_TRUE(other_seq);
  EXPECT_FALSE(lan_realtime_unwrap(*other_seq));
  const auto unsigned_env = lan_realtime_seal("s", "e", "n", 0x01020304, kPyFrame, {});
  ASSERT_TRUE(unsigned_env);
  EXPECT_FALSE(lan_realtime_unwrap(*unsigned_env));
  const auto good = lan_realtime_seal("s", "e", "n", 0x01020304, kPyFrame, sig);
  ASSERT_TRUE(good);
  Bytes longer = *good;
  longer.push_back(0);
  EXPECT_FALSE(lan_realtime_unwrap(longer));
  for (std::size_t n = 0; n < good->size(); ++n)
    ASSERT_FALSE(lan_realtime_unwrap(View(*good).first(n))) << n;
  Bytes bad_text = *good;
  // The show id starts after the magic, 4 bytes, and its length, 2. The byte 0xC0 occurs in no
  // valid UTF-8 text.
  bad_text[6] = 0xC0;  // the show id as invalid UTF-8
  EXPECT_FALSE(lan_realtime_unwrap(bad_text));
  Bytes bad_frame = *good;
  // The frame starts after magic 4, three one-byte texts with their lengths 9, sequence 4 and
  // frame length 4, together 21.
  bad_frame[21] = 'X';  // the inner magic
  EXPECT_FALSE(lan_realtime_unwrap(bad_frame));

  // A colour saturation below full inside: the engine's unwrap reads it, the
  // flat answer is nothing.
  RealtimeFrame f;
  f.wire_version = 4;
  // The same number goes to the seal call below; a difference would make both unwraps refuse the
  // envelope and hide what is tested here.
  f.sequence = 9;
  RealtimeFixture x;
  x.id = "c";
  x.color_saturation = 0.5;
  f.fixtures = {x};
  const auto coloured = lan_realtime_seal("s", "e", "n", 9, realtime_frame_encode(f), sig);
  ASSERT_TRUE(coloured);
  EXPECT_TRUE(realtime_envelope_unwrap(*coloured));
  EXPECT_FALSE(lan_realtime_unwrap(*coloured));
}

TEST(RealtimeRouting, EncodeAndDecode) {
  const auto env = lan_realtime_seal("s", "e", "n", 0x01020304, kPyFrame, Bytes(64, 1));
  ASSERT_TRUE(env);
  const auto all = lan_routed_encode("", *env);
  ASSERT_TRUE(all);
  // The magic and a length byte of 0, the form addressed to all peers; the envelope follows
  // directly.
  EXPECT_EQ(Bytes(all->begin(), all->begin() + 5), hex("56524c32 00"));
  auto r = lan_routed_decode(*all);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->target, "");
  EXPECT_EQ(r->realtime, *env);
  const std::string t255(255, 'p');
  const auto one = lan_routed_encode(t255, *env);
  ASSERT_TRUE(one);
  r = lan_routed_decode(*one);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->target, t255);
  // 256 does not fit the single length byte.
  EXPECT_FALSE(lan_routed_encode(std::string(256, 'p'), *env));
  // Written, but not read back: no envelope after the target.
  for (const Bytes& inner : {Bytes{}, text("VLA"), text("{\"k\":1}")}) {
    // Encoding passes the inner bytes on without looking at them, so a wrong payload is noticed
    // only by the receiver's lan_routed_decode.
    const auto w = lan_routed_encode("peer", inner);
    ASSERT_TRUE(w);
    EXPECT_FALSE(lan_routed_decode(*w));
  }
  Bytes bad = *lan_routed_encode("\xFF", *env);
  EXPECT_FALSE(lan_routed_decode(bad));
  bad = hex("56524c32 05 6162");  // target runs past the end
  EXPECT_FALSE(lan_routed_decode(bad));
}

#if !defined(_WIN32)
// Ed25519 through libgcrypt: an implementation independent of the Python one
// that made the vector above. (The Windows build of libgcrypt carries no
// public-key algorithms.)
struct Sexp {
  // Released once, by the destructor. Pass a Sexp by reference, because a copy would hold the same
  // handle and release it a second time.
  gcry_sexp_t s = nullptr;
  ~Sexp() { gcry_sexp_release(s); }
};

// The two halves belong together, and kPySignature was made with them. Replacing one value means
// replacing all three.
const Bytes kSecret = hex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
const Bytes kPublic = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

// Fills an argument and returns nothing because ASSERT_EQ can only be used in a void function. The
// whole message goes in unhashed, as Ed25519 does its own SHA-512. The %b format takes an int
// length followed by a pointer, hence the cast.
void data_sexp(Sexp& d, View message) {
  ASSERT_EQ(gcry_sexp_build(&d.s, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                            static_cast<int>(message.size()), message.data()),
            0u);
}

Bytes ed25519_sign(View message) {
  Sexp key, data, sig;
  EXPECT_EQ(
      gcry_sexp_build(&key.s, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(q %b)(d %b)))",
                      32, kPublic.data(), 32, kSecret.data()),
      0u);
  data_sexp(data, message);
  EXPECT_EQ(gcry_pk_sign(&sig.s, data.s, key.s), 0u);
  Bytes out;
  // libgcrypt answers r and s as separate parts of 32 bytes. Joined in this order they form the
  // 64-byte signature that the envelope carries.
  for (const char* part : {"r", "s"}) {
    Sexp tok;
    tok.s = gcry_sexp_find_token(sig.s, part, 0);
    std::size_t n = 0;
    // Element 0 is the name, element 1 the data. The pointer refers to memory inside tok, so the
    // bytes must be copied before tok is released at the end of this round.
    const char* p = tok.s ? gcry_sexp_nth_data(tok.s, 1, &n) : nullptr;
    EXPECT_EQ(n, 32u);
    if (p) out.insert(out.end(), p, p + n);
  }
  return out;
}

bool ed25519_verify(View message, View signature) {
  // Checked first because the code below reads 32 bytes at the start and 32 more from position 32.
  if (signature.size() != 64) return false;
  Sexp key, data, sig;
  gcry_sexp_build(&key.s, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))", 32,
                  kPublic.data());
  data_sexp(data, message);
  gcry_sexp_build(&sig.s, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32,
                  signature.data() + 32);
  return gcry_pk_verify(sig.s, data.s, key.s) == 0;
}

TEST(RealtimeEnvelope, Ed25519OverTheSignedPayload) {
  // This call also initialises libgcrypt and has to come before any other use of the library.
  ASSERT_NE(gcry_check_version(nullptr), nullptr);
  // Both implementations sign the same bytes the same way (Ed25519 is
  // deterministic).
  EXPECT_EQ(ed25519_sign(kPyPayload), kPySignature);

  // The sender's road: encode, signed payload, sign, seal; the receiver's:
  // unwrap, verify over the returned signed payload.
  const Bytes frame = encode(sample(4));
  // The sequence must be the one inside the frame, which sample sets to 0x01020304, or the
  // receiver's unwrap would refuse the envelope.
  const Bytes to_sign =
      lan_realtime_signed_payload("show", "epoch-3", "nonce-9", 0x01020304, frame);
  const Bytes sig = ed25519_sign(to_sign);
  const auto sealed = lan_realtime_seal("show", "epoch-3", "nonce-9", 0x01020304, frame, sig);
  ASSERT_TRUE(sealed);
  const auto env = lan_realtime_unwrap(*sealed);
  ASSERT_TRUE(env);
  EXPECT_TRUE(ed25519_verify(env->signed_payload, env->signature));

  // One byte changed anywhere the signature covers: the envelope still
  // unwraps, but its signature no longer verifies.
  const std::size_t frame_at = 4 + 2 + 4 + 2 + 7 + 2 + 7 + 8;
  // The places are chosen so that the envelope stays well formed: 7 is the 'h' of "show", frame_at
  // + 10 lies in the frame's time, and frame_at + 19 is the sender, where 's' becomes 'r'. A
  // changed length, magic or sequence would already fail in unwrap, and the signature check would
  // not be reached.
  for (const std::size_t at : {std::size_t{7}, frame_at + 10, frame_at + 19}) {
    Bytes tampered = *sealed;
    tampered[at] ^= 0x01;
    const auto t = lan_realtime_unwrap(tampered);
    ASSERT_TRUE(t) << at;
    EXPECT_FALSE(ed25519_verify(t->signed_payload, t->signature)) << at;
  }
  Bytes bad_sig = *sealed;
  // The last byte belongs to the signature itself. Unwrapping accepts it, which shows that a
  // successful unwrap says nothing about who sent the frame.
  bad_sig.back() ^= 0x80;
  const auto t = lan_realtime_unwrap(bad_sig);
  ASSERT_TRUE(t);
  EXPECT_FALSE(ed25519_verify(t->signed_payload, t->signature));
}
#endif

}  // namespace
}  // namespace vntcore::lan_wire
