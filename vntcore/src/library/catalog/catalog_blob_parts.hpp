// The pieces of the VCAT blob as its two builders fill them: the numbering
// tables (texts, field sets) and the lists in their final numbers, and the
// writer that lays them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "catalog/catalog.hpp"

namespace vntcore::catalog::detail {

inline constexpr std::uint32_t kAbsentIndex = 0xFFFFFFFFu;

// Texts numbered by first appearance.
class StringPool {
 public:
  std::uint32_t add(std::string_view text) {
    return add(text, catalog_hash_bytes(text.data(), text.size()));
  }
  // With the text's catalog_hash_bytes already known.
  std::uint32_t add(std::string_view text, std::uint64_t hash) {
    const auto next = static_cast<std::uint32_t>(items_.size());
    const std::uint32_t n =
        index_.find_or_add(hash, next, [&](std::uint32_t k) { return items_[k] == text; });
    if (n == next) items_.push_back(text);
    return n;
  }
  const std::vector<std::string_view>& items() const noexcept { return items_; }
  std::vector<std::string_view> take_items() noexcept { return std::move(items_); }

 private:
  CatalogContentIndex index_;
  std::vector<std::string_view> items_;
};

// Sequences of u32 numbered by first appearance, kept back to back in one
// arena (only the distinct ones, in order).
class WordTable {
 public:
  // Numbers the sequence the caller appended to the arena since `mark`; a
  // repeat is dropped from the arena again.
  std::uint32_t add_tail(std::size_t mark) {
    return add_tail(mark, catalog_hash_bytes(arena.data() + mark, 4 * (arena.size() - mark)));
  }
  // With a hash of the sequence's content that equal sequences share.
  std::uint32_t add_tail(std::size_t mark, std::uint64_t hash);
  std::size_t size() const noexcept { return ends_.size(); }
  const std::vector<std::uint32_t>& ends() const noexcept { return ends_; }
  std::vector<std::uint32_t> take_ends() noexcept { return std::move(ends_); }
  void reserve(std::size_t sequences, std::size_t words) {
    index_.reserve(sequences);
    ends_.reserve(sequences);
    arena.reserve(words);
  }

  std::vector<std::uint32_t> arena;

 private:
  CatalogContentIndex index_;
  std::vector<std::uint32_t> ends_;
};

// Everything the blob holds besides the lists and captures of the decoded
// catalog, in final numbers.
struct BlobParts {
  std::vector<std::string_view> texts, field_texts;  // in number order
  std::vector<std::uint32_t> rd_numbers, gd_numbers;
  std::vector<std::uint32_t> set_ends, set_words;  // field sets back to back
  std::vector<std::uint32_t> fixture_entries;      // 4 words a fixture
  std::vector<std::uint32_t> mode_entries;         // 6 words a mode
};

// The `rd` and `gd` strings entered into `texts`, their numbers into `parts`.
void blob_add_string_tables(StringPool& texts, BlobParts& parts, const CatalogDecoded& d);

// The six words of a mode entry.
void blob_put_mode(BlobParts& parts, const CatalogDecoded& d, std::uint32_t name,
                   std::int64_t mode_value, std::int64_t lt_index, std::int64_t at_index,
                   std::uint32_t set, std::uint32_t mi);

// The blob of the parts and of the lists and captures of `d`.
Bytes blob_write(const BlobParts& parts, const CatalogDecoded& d);

}  // namespace vntcore::catalog::detail
