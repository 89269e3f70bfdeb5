// The frame layout: the header's refusals in reading order, the record
// length of every section kind, and the named fields of the records read
// from hand-written bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compo/compo_frame_layout.hpp"
#include "compo/testing/compo_blob_testing.hpp"

namespace vntcore::compo {
namespace {

using testing::Blob;

// A frame of `fixtures` state bytes and 21 sections of the given lengths (empty when short).
Blob frame_blob(std::size_t fixtures, std::vector<std::uint32_t> lengths = {}) {
  Blob b;
  // Magic, flags and master take 4 + 4 + 8 = 16 bytes, so the state bytes start at offset 16 and
  // the length field of section 0 at 16 + fixtures.
  b.u32(kFrameMagic).u32(0x08).f64(0.75);
  for (std::size_t i = 0; i < fixtures; ++i) b.u8(static_cast<std::uint8_t>(0x10 + i));
  // Lengths the caller left out become 0. The reader needs a length field for all 21 sections,
  // even empty ones.
  lengths.resize(kFrameSections, 0);
  for (std::size_t j = 0; j < kFrameSections; ++j) {
    b.u32(lengths[j]);
    b.zeros(lengths[j]);
  }
  return b;
}

TEST(FrameLayout, HeaderRefusalsInReadingOrder) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::size_t fixtures;
    bool ok;
    VntCoreError error;
  };
  // 107 bytes in all: 16 of header, 2 state bytes, 21 length fields of 4 bytes and the 5 bytes of
  // section 1.
  const std::vector<std::uint8_t> good = frame_blob(2, {0, 5}).b;
  std::vector<std::uint8_t> wrong_magic = good;
  wrong_magic[0] ^= 1;
  std::vector<std::uint8_t> long_section = good;
  // Offset 18 holds the length of section 0, which is empty, so 22 is the low byte of section 1's
  // length. With 6 there, section 1 swallows a zero byte of the next length field. The later
  // lengths still read as 0, and the refusal comes only at the last one, which has 3 bytes left.
  long_section[16 + 2 + 4] = 6;  // section 1 claims one byte more than it has
  // The short wrong magic expects Range because the magic is compared before the frame's size. The
  // cut at 17 bytes leaves one state byte where two are asked for. The error given for the whole
  // frame is a filler that the loop does not compare.
  const Case cases[] = {
      {"shorter than the magic", {0x31, 0x46, 0x43}, 0, false, VntCoreError::Length},
      {"wrong magic", wrong_magic, 2, false, VntCoreError::Range},
      {"wrong magic, short", {0x00, 0x46, 0x43, 0x56}, 0, false, VntCoreError::Range},
      {"header cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 15), 0, false,
       VntCoreError::Length},
      {"state bytes cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 17), 2, false,
       VntCoreError::Length},
      {"sections cut", std::vector<std::uint8_t>(good.begin(), good.end() - 1), 2, false,
       VntCoreError::Length},
      {"section past the end", long_section, 2, false, VntCoreError::Length},
      {"whole", good, 2, true, VntCoreError::Length},
  };
  for (const Case& c : cases) {
    FrameView view;
    auto r = frame_view_read(c.bytes, c.fixtures, view);
    EXPECT_EQ(r.ok(), c.ok) << c.what;
    // The error is read only from a result that failed, so a wrong outcome is reported above
    // without asking a success for its error.
    if (!c.ok && !r.ok()) {
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
  }
  FrameView view;
  ASSERT_TRUE(frame_view_read(good, 2, view));
  EXPECT_EQ(view.flags, 0x08u);
  EXPECT_EQ(view.master, 0.75);
  // Stops the test here on a wrong size, because the next line indexes the span.
  ASSERT_EQ(view.states.size(), 2u);
  EXPECT_EQ(view.states[1], 0x11);
  EXPECT_EQ(view.sections[0].size(), 0u);
  EXPECT_EQ(view.sections[1].size(), 5u);
}

TEST(FrameLayout, RecordLengthOfEachSectionKind) {
  struct Case {
    std::size_t section;
    Blob record;  // from the fixture index on
    std::uint64_t length;
  };
  // The expected lengths include the 4-byte fixture index. Mask 0x80000005 has three set bits, bit
  // 31 among them, giving 8 + 3 * 8 = 32. The modulation record adds its two counts: 32 + 12 * (1
  // + 1) = 56.
  const Case cases[] = {
      {kSecBase, Blob().u32(0).u32(0x80000005).f64(1).f64(2).f64(3), 32},
      {kSecFull, Blob().u32(0).u32(0), 8},
      {kSecSelection, Blob().u32(0).u32(1).u32(2), 12},
      {kSecIntents, Blob().u32(0).u32(3).f64(1).u32(2).u32(1).f64(0.5).u32(2).f64(0.25), 44},
      {kSecModulation, Blob().u32(0).u32(1).u32(1).u32(3).f64(1).f64(1).zeros(24), 56},
      {kSecRawFirst, Blob().u32(0).u32(2).u32(0x101).u32(0x202), 16},
      {kSecBlocking, Blob().u32(0).u32(2).u32(1).u32(0x40), 16},
      {kSecOverride, Blob().u32(0).u32(1).u32(2).f64(1).f64(1).f64(1).u32(1).u32(0).f64(1), 52},
  };
  for (const Case& c : cases) {
    std::uint64_t len = 0;
    ASSERT_TRUE(record_length(c.section, c.record.b, 0, len)) << c.section;
    EXPECT_EQ(len, c.length) << c.section;
    // Ties the formula to the bytes written out by hand, so a wrong expected number in the table
    // shows up too.
    EXPECT_EQ(len, c.record.size()) << c.section;
    // The count field cut off: the length cannot be known.
    if (c.section != kSecSelection) {
      // Five bytes keep the fixture index and one byte more, too few for any count or mask. The
      // selection record is left out because its length is a constant 12, returned without reading
      // the section.
      const std::vector<std::uint8_t> cut(c.record.b.begin(), c.record.b.begin() + 5);
      EXPECT_FALSE(record_length(c.section, cut, 0, len)) << c.section;
    }
  }
}

TEST(FrameLayout, NamedFieldsOfTheRecords) {
  // Each record after a fixture index, as the index tables address it.
  const Blob override_bytes =
      Blob().u32(9).u32(1).u32(2).f64(0.5).f64(0.25).f64(0.125).u32(2).u32(7).f64(0.75).u32(3).f64(
          -1.0);
  // Offset 4 is what record_offset gives for a record starting at 0, just past the fixture index.
  // Item 1 then has its index at 4 + 36 + 12 = 52 and its value at 56.
  const OverrideRecord o{override_bytes.b, 4};
  EXPECT_EQ(o.kind(), 1u);
  EXPECT_EQ(o.mode(), 2u);
  EXPECT_EQ(o.level(), 0.5);
  EXPECT_EQ(o.fade(), 0.25);
  EXPECT_EQ(o.scale(), 0.125);
  EXPECT_EQ(o.count(), 2u);
  EXPECT_EQ(o.item_index(1), 3u);
  EXPECT_EQ(o.item_value(1), -1.0);

  const Blob intent_bytes =
      Blob().u32(9).u32(0x6000).f64(0.5).u32(2).u32(13).f64(0.25).u32(0xFFFFFFFFu).f64(1.0);
  // Reading item 1 as well as item 0 checks the 12-byte step: its code lies at 4 + 16 + 12 = 32.
  const IntentRecord in{intent_bytes.b, 4};
  EXPECT_EQ(in.filter(), 0x6000u);
  EXPECT_EQ(in.weight(), 0.5);
  EXPECT_EQ(in.count(), 2u);
  EXPECT_EQ(in.item_code(0), 13u);
  EXPECT_EQ(in.item_value(0), 0.25);
  EXPECT_EQ(in.item_code(1), 0xFFFFFFFFu);

  const Blob modulation_bytes = Blob()
                                    .u32(9)
                                    .u32(1)
                                    .u32(1)
                                    .u32(3)
                                    .f64(0.5)
                                    .f64(0.25)
                                    .u8(6)
                                    .u8(1)
                                    .zeros(2)
                                    .f64(0.75)
                                    .u8(11)
                                    .u8(0)
                                    .zeros(2)
                                    .f64(0.125);
  const ModulationRecord m{modulation_bytes.b, 4};
  EXPECT_EQ(m.count_a(), 1u);
  EXPECT_EQ(m.count_b(), 1u);
  EXPECT_EQ(m.mode(), 3u);
  EXPECT_EQ(m.bound(), 0.5);
  EXPECT_EQ(m.base_level(), 0.25);
  // Items of both counts share one numbering, A first. With one of each, item 1 is the first B
  // item.
  EXPECT_EQ(m.item_code(1), 11u);
  EXPECT_EQ(m.item_flags(0), 1u);
  EXPECT_EQ(m.item_value(1), 0.125);

  const Blob sparse_bytes = Blob().u32(9).u32(0x5).f64(0.5).f64(0.25);
  const SparseRecord s{sparse_bytes.b, 4};
  ASSERT_TRUE(s.mask_fits());
  EXPECT_TRUE(s.values_fit(s.mask()));
  EXPECT_FALSE(s.values_fit(0x7));  // a third value would run past the record
  // The argument counts set bits, not slots: mask 0x5 has bits 0 and 2 set, so value 1 belongs to
  // bit 2.
  EXPECT_EQ(s.value(1), 0.25);

  // Both top bits are set so that offset() must mask them off after its shift to return 0x1234.
  const RawEntry e{0x80000000u | 0x40000000u | 0x1234u << 8 | 0xAB};
  EXPECT_EQ(e.value(), 0xAB);
  EXPECT_EQ(e.offset(), 0x1234u);
  EXPECT_TRUE(e.driven());
  EXPECT_TRUE(e.unblockable());

  // A universe word: address 7, byte 0x9C, latched, unscaled, fine only, partner 8.
  const UniverseWord u{7u | 0x9Cu << 10 | 2u << 18 | 1u << 20 | 1u << 21 | 8u << 22};
  EXPECT_EQ(u.address(), 7u);
  EXPECT_EQ(u.value(), 0x9Cu);
  EXPECT_EQ(u.kind(), UniverseWord::kLatched);
  // Only the low bit of the kind decides this: latched is 2, which has it clear, while kind 3
  // below has it set.
  EXPECT_FALSE(u.last_takes());
  EXPECT_TRUE(u.unscaled());
  EXPECT_TRUE(u.fine_only());
  EXPECT_EQ(u.partner(), 8u);
  EXPECT_TRUE(UniverseWord{3u << 18}.last_takes());

  // The words of a word record, read in place: count 3, then 0x0102, 0xA0B0C0D0, 5.
  const Blob words_bytes = Blob().u32(9).u32(3).u32(0x0102).u32(0xA0B0C0D0u).u32(5);
  const WordRecord w{words_bytes.b, 4};
  ASSERT_TRUE(w.count_fits());
  ASSERT_TRUE(w.words_fit(w.count()));
  // Three words fill the 12 bytes after the count, so a fourth would need 16.
  EXPECT_FALSE(w.words_fit(w.count() + 1));
  std::vector<std::uint32_t> seen;
  for (std::uint32_t x : w.words(w.count())) seen.push_back(x);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x0102, 0xA0B0C0D0u, 5}));
  // The low byte 0x67 is the value, and the upper 24 bits are the position.
  EXPECT_EQ(UniverseByteItem{0x01234567u}.position(), 0x012345u);
  EXPECT_EQ(UniverseByteItem{0x01234567u}.value(), 0x67);
  // The group refers to w, which must outlive it. This record holds three words, so only the first
  // three fields are read; condition_value() would need a fourth.
  const UniverseIfGroup g{w, 0};
  EXPECT_EQ(g.target(), 0x0102u);
  // Only the low byte of the second word, 0xA0B0C0D0, is kept.
  EXPECT_EQ(g.value(), 0xD0);
  EXPECT_EQ(g.condition(), 5u);
}

}  // namespace
}  // namespace vntcore::compo
