// The pieces of the version-3 payload reader that its two fixture readers
// share: the members around the fixtures, the grammar of fixture and mode
// arrays (with the caller choosing where their parts go) and the per-mode
// values of `mi`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "catalog/catalog.hpp"
#include "catalog/catalog_scan.hpp"

namespace vntcore::catalog::detail {

// '[' ws ']' or elements separated by ',', each read by `element`.
template <class F>
bool read_array(CatalogScanner& s, F&& element) {
  if (!s.expect_byte('[')) return false;
  if (s.peek() == ']') {
    s.expect_byte(']');
    return true;
  }
  while (true) {
    if (!element()) return false;
    const int next = s.peek();
    if (next == ']') {
      s.expect_byte(']');
      return true;
    }
    if (next != ',') return false;
    s.expect_byte(',');
  }
}

// Checks one mode field value of the kind its bit requires.
bool read_mode_field(CatalogScanner& s, std::uint8_t bit);

// The integers of a mode array after its name.
struct ModeHead {
  std::int64_t mode_value = 0;  // already raised to 0 when negative
  std::int64_t lt_index = 0;
  std::int64_t at_index = 0;
  std::uint32_t field_mask = 0;
};

// A mode array: name(s) reads the name string, head(h) takes the integers,
// field(bit, raw) each field's exact bytes in increasing bit order.
template <class Name, class Head, class Field>
bool read_mode_with(CatalogScanner& s, Name&& name, Head&& head, Field&& field) {
  constexpr std::int64_t kMaxFieldMask = 4194303;
  if (!s.expect_byte('[')) return false;
  if (s.peek() != '"' || !name(s)) return false;
  ModeHead h;
  std::int64_t mask = 0;
  if (!s.expect_byte(',') || !s.read_integer(h.mode_value)) return false;
  if (h.mode_value < 0) h.mode_value = 0;
  if (!s.expect_byte(',') || !s.read_integer(h.lt_index)) return false;
  if (!s.expect_byte(',') || !s.read_integer(h.at_index)) return false;
  if (!s.expect_byte(',') || !s.read_integer(mask)) return false;
  if (mask < 0 || mask > kMaxFieldMask) return false;
  h.field_mask = static_cast<std::uint32_t>(mask);
  head(h);
  for (std::uint8_t bit = 0; bit < 22; ++bit) {
    if ((h.field_mask & (1u << bit)) == 0) continue;
    if (!s.expect_byte(',')) return false;
    s.skip_white_space();
    const std::size_t begin = s.pos();
    if (!read_mode_field(s, bit)) return false;
    field(bit, s.text(begin, s.pos()));
  }
  return s.expect_byte(']');
}

// A fixture array: text(s, k) reads its string k (0 or 1), mode(s) each
// mode array.
template <class Text, class Mode>
bool read_fixture_with(CatalogScanner& s, Text&& text, Mode&& mode) {
  if (!s.expect_byte('[')) return false;
  if (s.peek() != '"' || !text(s, 0)) return false;
  if (!s.expect_byte(',')) return false;
  if (s.peek() != '"' || !text(s, 1)) return false;
  if (!s.expect_byte(',')) return false;
  if (!read_array(s, [&] { return mode(s); })) return false;
  return s.expect_byte(']');
}

// Reads the value of the `fx` member.
class FixtureArrayReader {
 public:
  virtual bool read(CatalogScanner& s) = 0;

 protected:
  ~FixtureArrayReader() = default;
};

// Whether the fixtures are read on the worker pool.
bool catalog_parallel_choice(ByteView payload, CatalogDecodeMode mode) noexcept;

// The payload's members with `fx` handed to `fx`, the presence check of
// `fx`, the replacement lists and the range check of the `lt` values: the
// decoded catalog without its fixtures and mode values.
CatalogOutcome<CatalogDecoded> read_members(ByteView payload, FixtureArrayReader& fx,
                                            CatalogReplacement* replacement);

// The per-mode values of `mi`, all modes back to back, when the payload
// vouches for them; mode_counts holds each fixture's mode count.
std::optional<std::vector<std::int32_t>> usable_mi(const CatalogDecoded& d,
                                                   std::span<const std::uint32_t> mode_counts);

}  // namespace vntcore::catalog::detail
