// The version-3 payload decoded straight into the VCAT blob. The fixtures
// are read in place, piece by piece, into compact records: their texts and
// field sets numbered within the piece and hashed there; the pieces are then
// numbered into the blob's tables in payload order. On the parallel path the
// pieces are read on the worker pool, each from the first place at or after
// its share of the payload that looks like the start of a fixture; a piece
// counts only when the piece before it ended exactly there, and is read
// again from the right place otherwise, so the outcome never depends on the
// guess.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.hpp"
#include "catalog/catalog_blob_parts.hpp"
#include "catalog/catalog_read_parts.hpp"
#include "catalog/catalog_scan.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::catalog {
namespace {

using E = CatalogDecodeError;
using detail::ModeHead;

constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kMinPieceBytes = 65536;
constexpr std::size_t kPiecesPerWorker = 3;
constexpr int kGuessesPerPiece = 8;

// A text or field text of a piece: its bytes in the payload, or in the
// piece's own arena when decoding changed them.
struct Item {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint64_t hash = 0;
  bool own = false;
};

struct ModeRecord {
  std::uint32_t name = 0;  // the piece's text number
  std::uint32_t set = 0;   // the piece's field-set number
  ModeHead head;
};

std::uint64_t mix_in(std::uint64_t h, std::uint64_t v) noexcept {
  h = (h ^ v) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

// The fixtures of one stretch of the `fx` array.
struct Piece {
  std::size_t begin = kNowhere;  // the '[' of its first fixture
  std::size_t end = 0;           // the next fixture's '[', or after the array's ']'
  bool ok = false;
  bool last = false;  // the array ends with this piece

  std::vector<char> arena;
  std::vector<Item> texts, field_texts;  // distinct, in first appearance
  std::vector<std::uint32_t> set_words;  // (bit, field-text number) pairs
  std::vector<std::uint32_t> set_ends;
  std::vector<std::uint64_t> set_hashes;
  std::vector<std::uint32_t> fixtures;  // first text, second text, mode count
  std::vector<ModeRecord> modes;

  std::string_view view(ByteView payload, const Item& it) const noexcept {
    const char* base = it.own ? arena.data() : reinterpret_cast<const char*>(payload.data());
    return {base + it.offset, it.length};
  }
};

// Reads the fixtures of a piece and numbers its contents.
class PieceReader {
 public:
  PieceReader(ByteView payload, Piece& piece) : payload_(payload), p_(piece) {}

  // Fixtures from `start` on, until the next one would start at or after
  // `stop` or the array ends; false when a fixture or the array is damaged.
  bool read(std::size_t start, std::size_t stop) {
    CatalogScanner s(payload_, start);
    p_.begin = start;
    while (true) {
      if (!fixture(s)) return false;
      const int next = s.peek();
      if (next == ']') {
        s.expect_byte(']');
        p_.end = s.pos();
        p_.last = true;
        return true;
      }
      if (next != ',') return false;
      s.expect_byte(',');
      if (s.peek() != '[') return false;
      if (s.pos() >= stop) {
        p_.end = s.pos();
        return true;
      }
    }
  }

 private:
  bool fixture(CatalogScanner& s) {
    std::uint32_t numbers[2] = {0, 0};
    std::uint32_t mode_count = 0;
    const bool ok = detail::read_fixture_with(
        s, [&](CatalogScanner& sc, int k) { return text(sc, numbers[k]); },
        [&](CatalogScanner& sc) {
          ++mode_count;
          return mode(sc);
        });
    if (!ok) return false;
    p_.fixtures.insert(p_.fixtures.end(), {numbers[0], numbers[1], mode_count});
    return true;
  }

  bool mode(CatalogScanner& s) {
    ModeRecord m;
    const std::size_t mark = p_.set_words.size();
    std::uint64_t set_hash = 0x243F6A8885A308D3ull;
    const bool ok = detail::read_mode_with(
        s, [&](CatalogScanner& sc) { return text(sc, m.name); },
        [&](const ModeHead& h) { m.head = h; },
        [&](std::uint8_t bit, std::string_view raw) {
          const std::uint64_t h = catalog_hash_bytes(raw.data(), raw.size());
          set_hash = mix_in(mix_in(set_hash, bit), h);
          p_.set_words.push_back(bit);
          p_.set_words.push_back(number(field_index_, p_.field_texts, raw, h, false));
        });
    if (!ok) return false;
    m.set = add_set(mark, set_hash);
    p_.modes.push_back(m);
    return true;
  }

  bool text(CatalogScanner& s, std::uint32_t& out) {
    std::string_view view;
    if (!s.read_text_view(view, scratch_)) return false;
    const bool own = view.data() == scratch_.data();
    out = number(text_index_, p_.texts, view, catalog_hash_bytes(view.data(), view.size()), own);
    return true;
  }

  // The piece's number of `content`, which it records when new (`own`: the
  // bytes are copied into the arena, else they are payload bytes).
  std::uint32_t number(CatalogContentIndex& index, std::vector<Item>& items,
                       std::string_view content, std::uint64_t hash, bool own) {
    const auto next = static_cast<std::uint32_t>(items.size());
    const std::uint32_t n = index.find_or_add(
        hash, next, [&](std::uint32_t k) { return p_.view(payload_, items[k]) == content; });
    if (n != next) return n;
    Item it{0, static_cast<std::uint32_t>(content.size()), hash, own};
    if (own) {
      it.offset = static_cast<std::uint32_t>(p_.arena.size());
      p_.arena.insert(p_.arena.end(), content.begin(), content.end());
    } else {
      it.offset = static_cast<std::uint32_t>(content.data() -
                                             reinterpret_cast<const char*>(payload_.data()));
    }
    items.push_back(it);
    return n;
  }

  std::uint32_t add_set(std::size_t mark, std::uint64_t hash) {
    const std::size_t length = p_.set_words.size() - mark;
    const std::uint32_t* words = p_.set_words.data() + mark;
    const auto next = static_cast<std::uint32_t>(p_.set_ends.size());
    const std::uint32_t n = set_index_.find_or_add(hash, next, [&](std::uint32_t k) {
      const std::size_t begin = k == 0 ? 0 : p_.set_ends[k - 1];
      return p_.set_ends[k] - begin == length &&
             (length == 0 || std::memcmp(p_.set_words.data() + begin, words, 4 * length) == 0);
    });
    if (n == next) {
      p_.set_ends.push_back(static_cast<std::uint32_t>(p_.set_words.size()));
      p_.set_hashes.push_back(hash);
    } else {
      p_.set_words.resize(mark);
    }
    return n;
  }

  ByteView payload_;
  Piece& p_;
  std::string scratch_;
  CatalogContentIndex text_index_, field_index_, set_index_;
};

bool read_piece(ByteView payload, std::size_t start, std::size_t stop, Piece& piece) {
  piece = Piece{};
  piece.ok = PieceReader(payload, piece).read(start, stop);
  return piece.ok;
}

bool is_space(std::uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the '[' at `at` looks like a fixture after the first: "]", "]",
// "," before it and '"' after it, white space aside, all at or after `floor`.
bool looks_like_fixture(ByteView b, std::size_t at, std::size_t floor) {
  std::size_t q = at + 1;
  while (q < b.size() && is_space(b[q])) ++q;
  if (q >= b.size() || b[q] != '"') return false;
  std::size_t p = at;
  for (const char want : {',', ']', ']'}) {
    do {
      if (p <= floor) return false;
      --p;
    } while (is_space(b[p]));
    if (b[p] != static_cast<std::uint8_t>(want)) return false;
  }
  return true;
}

std::size_t next_guess(ByteView b, std::size_t from, std::size_t floor) {
  for (std::size_t p = from; p < b.size(); ++p) {
    if (b[p] == '[' && looks_like_fixture(b, p, floor)) return p;
  }
  return kNowhere;
}

// The `fx` array read into pieces.
struct DirectFixtures final : detail::FixtureArrayReader {
  ByteView payload;
  bool parallel = false;
  std::vector<Piece> pieces;  // the pieces in payload order, every one counted

  bool read(CatalogScanner& s) override {
    if (!s.expect_byte('[')) return false;
    if (s.peek() == ']') {
      s.expect_byte(']');
      return true;
    }
    if (s.peek() != '[') return false;
    const std::size_t start = s.pos();
    const bool ok = parallel ? read_parallel(start) : read_sequential(start);
    if (!ok) return false;
    s = CatalogScanner(payload, pieces.back().end);
    return true;
  }

  bool read_sequential(std::size_t start) {
    pieces.resize(1);
    return read_piece(payload, start, kNowhere, pieces[0]);
  }

  bool read_parallel(std::size_t start) {
    const std::size_t span = payload.size() - start;
    const std::size_t count = std::clamp<std::size_t>(
        span / kMinPieceBytes, 1, kPiecesPerWorker * parallel::pool_thread_count());
    std::vector<std::size_t> splits(count + 1);
    for (std::size_t k = 0; k < count; ++k) splits[k] = start + span / count * k;
    splits[count] = kNowhere;
    std::vector<Piece> read(count);
    parallel::pool_for_each_index(count, [&](std::size_t k) {
      if (k == 0) {
        read_piece(payload, start, splits[1], read[0]);
        return;
      }
      std::size_t guess = splits[k];
      for (int tries = 0; tries < kGuessesPerPiece; ++tries) {
        guess = next_guess(payload, guess, start);
        if (guess == kNowhere) return;
        if (read_piece(payload, guess, splits[k + 1], read[k]) || !read[k].fixtures.empty()) return;
        ++guess;
      }
      read[k] = Piece{};
    });
    // The chain of pieces from the first; a piece that does not start where
    // the one before it ended is read again from there.
    for (std::size_t k = 0; k < count; ++k) {
      if (k > 0 && read[k].begin != pieces.back().end) {
        read_piece(payload, pieces.back().end, splits[k + 1], read[k]);
      }
      pieces.push_back(std::move(read[k]));
      if (!pieces.back().ok) return false;
      if (pieces.back().last) return true;
    }
    return false;  // unreachable: the last piece reads to the array's end
  }
};

}  // namespace

CatalogOutcome<CatalogBlob> catalog_decode_v3(ByteView payload, CatalogDecodeMode mode,
                                              CatalogReplacement* replacement) {
  using Out = CatalogOutcome<CatalogBlob>;
  DirectFixtures fx;
  fx.payload = payload;
  fx.parallel = detail::catalog_parallel_choice(payload, mode);
  auto members = detail::read_members(payload, fx, replacement);
  if (!members) return Out::fail(members.error);
  const CatalogDecoded& d = *members.value;

  std::vector<std::uint32_t> mode_counts;
  std::size_t mode_total = 0;
  for (const Piece& p : fx.pieces) {
    for (std::size_t i = 2; i < p.fixtures.size(); i += 3) mode_counts.push_back(p.fixtures[i]);
    mode_total += p.modes.size();
  }
  std::optional<std::vector<std::int32_t>> mi;
  if (!d.captured.empty()) {
    mi = detail::usable_mi(d, mode_counts);
    if (!mi) mi.emplace(mode_total, kCatalogMiUnset);
  }

  detail::BlobParts parts;
  detail::blob_add_string_tables(parts, d);
  parts.fixture_entries.reserve(4 * mode_counts.size());
  parts.mode_entries.reserve(6 * mode_total);
  std::vector<std::uint32_t> texts, field_texts, sets;
  std::uint32_t mode_number = 0;
  for (const Piece& p : fx.pieces) {
    texts.clear();
    field_texts.clear();
    sets.clear();
    for (const Item& it : p.texts) texts.push_back(parts.texts.add(p.view(payload, it), it.hash));
    for (const Item& it : p.field_texts)
      field_texts.push_back(parts.field_texts.add(p.view(payload, it), it.hash));
    for (std::size_t k = 0; k < p.set_ends.size(); ++k) {
      const std::size_t mark = parts.field_sets.arena.size();
      for (std::size_t w = k == 0 ? 0 : p.set_ends[k - 1]; w < p.set_ends[k]; w += 2) {
        parts.field_sets.arena.push_back(p.set_words[w]);
        parts.field_sets.arena.push_back(field_texts[p.set_words[w + 1]]);
      }
      sets.push_back(parts.field_sets.add_tail(mark, p.set_hashes[k]));
    }
    std::size_t m = 0;
    for (std::size_t i = 0; i < p.fixtures.size(); i += 3) {
      const std::uint32_t count = p.fixtures[i + 2];
      parts.fixture_entries.insert(parts.fixture_entries.end(),
                                   {texts[p.fixtures[i]], texts[p.fixtures[i + 1]], mode_number, count});
      for (std::uint32_t j = 0; j < count; ++j, ++m, ++mode_number) {
        const ModeRecord& r = p.modes[m];
        detail::blob_put_mode(parts, d, texts[r.name], r.head.mode_value, r.head.lt_index,
                              r.head.at_index, sets[r.set],
                              mi ? static_cast<std::uint32_t>((*mi)[mode_number]) : 0u);
      }
    }
  }

  CatalogBlob out;
  out.blob = detail::blob_write(parts, d);
  out.fixtures = static_cast<std::uint32_t>(mode_counts.size());
  out.modes = mode_number;
  return {std::move(out), E::Corrupt};
}

}  // namespace vntcore::catalog
