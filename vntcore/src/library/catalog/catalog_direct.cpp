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
#include <array>
#include <utility>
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
// Pieces this long keep their numbering tables small enough to stay in the
// cache; the shards do the same for the numbering across pieces.
constexpr std::size_t kPieceBytes = 262144;
constexpr std::size_t kMaxPieces = 4096;
constexpr int kGuessesPerPiece = 8;

// A text or field text of a piece: its bytes in the payload, or in the
// piece's own arena when decoding changed them.
// Its first eight bytes are kept with it, so that short texts compare
// without reaching their bytes.
struct Item {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint64_t hash = 0;
  std::uint64_t head = 0;
  bool own = false;
};

std::uint64_t head_of(std::string_view t) noexcept {
  std::uint64_t h = 0;
  std::memcpy(&h, t.data(), std::min<std::size_t>(t.size(), 8));
  return h;
}

struct ModeRecord {
  std::uint32_t name = 0;  // the piece's text number
  std::uint32_t set = 0;   // the piece's field-set number
  ModeHead head;
};

constexpr std::uint64_t kSetSeed = 0x243F6A8885A308D3ull;

std::uint64_t mix_in(std::uint64_t h, std::uint64_t v) noexcept {
  h = (h ^ v) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

// Equal bytes; short texts, the usual case, compared here rather than by a
// library call.
bool same_bytes(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return std::memcmp(a.data(), b.data(), a.size()) == 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The fixtures of one stretch of the `fx` array, their texts, field texts
// and field sets numbered by first appearance in it.
struct Piece {
  std::size_t begin = kNowhere;  // the '[' of its first fixture
  std::size_t end = 0;           // the next fixture's '[', or after the array's ']'
  bool ok = false;
  bool last = false;  // the array ends with this piece

  std::vector<char> arena;
  std::vector<Item> texts, field_texts;
  CatalogContentIndex text_index, field_index;
  detail::WordTable sets;  // (bit, field-text number) pairs
  std::vector<std::uint64_t> set_hashes;
  std::vector<std::uint32_t> fixtures;  // first text, second text, mode count
  std::vector<ModeRecord> modes;

  std::string_view view(ByteView payload, const Item& it) const noexcept {
    const char* base = it.own ? arena.data() : reinterpret_cast<const char*>(payload.data());
    return {base + it.offset, it.length};
  }

  // Room for what a stretch of `bytes` payload bytes typically holds.
  void reserve(std::size_t bytes) {
    const std::size_t modes_guess = bytes / 96 + 16;
    texts.reserve(modes_guess);
    field_texts.reserve(2 * modes_guess);
    sets.reserve(0, 8 * modes_guess);
    set_hashes.reserve(modes_guess);
    fixtures.reserve(modes_guess);
    modes.reserve(modes_guess);
  }

  // The number of `content` here, recorded when new: copied into the arena
  // when `own`, else a stretch of the payload.
  std::uint32_t number(ByteView payload, bool field, std::string_view content, std::uint64_t hash,
                       bool own) {
    std::vector<Item>& items = field ? field_texts : texts;
    const auto next = static_cast<std::uint32_t>(items.size());
    const std::uint64_t head = head_of(content);
    const std::uint32_t n = (field ? field_index : text_index)
                                .find_or_add(hash, next, [&](std::uint32_t k) {
                                  const Item& it = items[k];
                                  return it.length == content.size() && it.head == head &&
                                         (it.length <= 8 || same_bytes(view(payload, it), content));
                                });
    if (n != next) return n;
    Item it{0, static_cast<std::uint32_t>(content.size()), hash, head, own};
    if (own) {
      it.offset = static_cast<std::uint32_t>(arena.size());
      arena.insert(arena.end(), content.begin(), content.end());
    } else {
      it.offset = static_cast<std::uint32_t>(content.data() -
                                             reinterpret_cast<const char*>(payload.data()));
    }
    items.push_back(it);
    return n;
  }

  // The number of the field set appended to sets.arena since `mark`.
  std::uint32_t number_set(std::size_t mark, std::uint64_t hash) {
    const std::uint32_t n = sets.add_tail(mark, hash);
    if (n == set_hashes.size()) set_hashes.push_back(hash);
    return n;
  }
};

bool same_items(ByteView payload, const Piece& a, const Item& x, const Piece& b, const Item& y) {
  return x.length == y.length && x.head == y.head &&
         (x.length <= 8 || same_bytes(a.view(payload, x), b.view(payload, y)));
}

// Reads the fixtures of a piece.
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
    std::vector<std::uint32_t>& words = p_.sets.arena;
    const std::size_t mark = words.size();
    std::uint64_t set_hash = kSetSeed;
    const bool ok = detail::read_mode_with(
        s, [&](CatalogScanner& sc) { return text(sc, m.name); },
        [&](const ModeHead& h) { m.head = h; },
        [&](std::uint8_t bit, std::string_view raw) {
          const std::uint64_t h = catalog_hash_bytes(raw.data(), raw.size());
          set_hash = mix_in(mix_in(set_hash, bit), h);
          words.push_back(bit);
          words.push_back(p_.number(payload_, true, raw, h, false));
        });
    if (!ok) return false;
    m.set = p_.number_set(mark, set_hash);
    p_.modes.push_back(m);
    return true;
  }

  bool text(CatalogScanner& s, std::uint32_t& out) {
    std::string_view view;
    if (!s.read_text_view(view, scratch_)) return false;
    const bool own = view.data() == scratch_.data();
    out = p_.number(payload_, false, view, catalog_hash_bytes(view.data(), view.size()), own);
    return true;
  }

  ByteView payload_;
  Piece& p_;
  std::string scratch_;
};

// Numbering by first appearance across sources (the pieces in payload
// order, each with its distinct contents in first-appearance order) on the
// worker pool: the contents are spread over shards by hash, each shard finds
// the first occurrence of each of its contents, and one pass in source order
// then hands out the numbers. numbers[src][n] is the number of content n of
// source src; firsts lists the (source, content) of each number in order.
constexpr unsigned kShardBits = 6;
constexpr std::size_t kShards = std::size_t{1} << kShardBits;
constexpr std::uint32_t kFirst = 0x80000000u;
constexpr unsigned kShardShift = 25;  // a shard's own numbers stay below 2^25
// Fewer contents than this are numbered on the calling thread.
constexpr std::size_t kParallelContents = 4096;

struct Numbering {
  std::vector<std::vector<std::uint32_t>> numbers;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> firsts;
};

// f(i) for i in [0, n), on the worker pool when `parallel`.
template <class F>
void for_each_index(bool parallel, std::size_t n, F&& f) {
  if (parallel) {
    parallel::pool_for_each_index(n, f);
  } else {
    for (std::size_t i = 0; i < n; ++i) f(i);
  }
}

template <class Hash, class Same>
Numbering number_across(bool parallel, const std::vector<std::size_t>& counts, Hash&& hash,
                        Same&& same) {
  const std::size_t sources = counts.size();
  std::size_t total = 0;
  for (const std::size_t c : counts) total += c;
  parallel = parallel && total >= kParallelContents;
  Numbering out;
  out.numbers.resize(sources);
  // Each source's contents in shard order, with where each shard begins.
  std::vector<std::vector<std::uint32_t>> by_shard(sources);
  std::vector<std::array<std::uint32_t, kShards + 1>> shard_begin(sources);
  for_each_index(parallel, sources, [&](std::size_t src) {
    std::array<std::uint32_t, kShards + 1>& begin = shard_begin[src];
    begin.fill(0);
    for (std::size_t n = 0; n < counts[src]; ++n) ++begin[(hash(src, n) >> (64 - kShardBits)) + 1];
    for (std::size_t sh = 0; sh < kShards; ++sh) begin[sh + 1] += begin[sh];
    std::array<std::uint32_t, kShards> fill{};
    std::copy(begin.begin(), begin.end() - 1, fill.begin());
    by_shard[src].resize(counts[src]);
    for (std::size_t n = 0; n < counts[src]; ++n)
      by_shard[src][fill[hash(src, n) >> (64 - kShardBits)]++] = static_cast<std::uint32_t>(n);
    out.numbers[src].resize(counts[src]);
  });
  std::vector<std::vector<std::uint32_t>> shard_numbers(kShards);
  for_each_index(parallel, kShards, [&](std::size_t sh) {
    CatalogContentIndex index;
    index.reserve(total / kShards / 2);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reps;
    for (std::size_t src = 0; src < sources; ++src) {
      for (std::uint32_t i = shard_begin[src][sh]; i < shard_begin[src][sh + 1]; ++i) {
        const std::uint32_t n = by_shard[src][i];
        const auto next = static_cast<std::uint32_t>(reps.size());
        const std::uint32_t id = index.find_or_add(hash(src, n), next, [&](std::uint32_t k) {
          return same(reps[k].first, reps[k].second, src, n);
        });
        if (id == next) reps.emplace_back(static_cast<std::uint32_t>(src), n);
        out.numbers[src][n] = static_cast<std::uint32_t>(sh << kShardShift) | id |
                              (id == next ? kFirst : 0u);
      }
    }
    shard_numbers[sh].resize(reps.size());
  });
  std::uint32_t counter = 0;
  for (std::size_t src = 0; src < sources; ++src) {
    for (std::size_t n = 0; n < counts[src]; ++n) {
      std::uint32_t& e = out.numbers[src][n];
      std::uint32_t& number = shard_numbers[(e & ~kFirst) >> kShardShift][e & ((1u << kShardShift) - 1)];
      if (e & kFirst) {
        number = counter++;
        out.firsts.emplace_back(static_cast<std::uint32_t>(src), static_cast<std::uint32_t>(n));
      }
      e = number;
    }
  }
  return out;
}

bool read_piece(ByteView payload, std::size_t start, std::size_t stop, Piece& piece) {
  piece = Piece{};
  piece.reserve(std::min(stop, payload.size()) - start);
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

// The first such '[' in [from, to), or kNowhere.
std::size_t next_guess(ByteView b, std::size_t from, std::size_t to, std::size_t floor) {
  for (std::size_t p = from; p < std::min(to, b.size()); ++p) {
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
    const bool ok = parallel && payload.size() - start >= 2 * kPieceBytes ? read_parallel(start)
                                                                          : read_sequential(start);
    if (!ok) return false;
    s = CatalogScanner(payload, pieces.back().end);
    return true;
  }

  bool read_sequential(std::size_t start) {
    while (true) {
      pieces.emplace_back();
      if (!read_piece(payload, start, start + kPieceBytes, pieces.back())) return false;
      if (pieces.back().last) return true;
      start = pieces.back().end;
    }
  }

  bool read_parallel(std::size_t start) {
    const std::size_t span = payload.size() - start;
    const std::size_t count = std::clamp<std::size_t>(span / kPieceBytes, 1, kMaxPieces);
    std::vector<std::size_t> splits(count + 1);
    for (std::size_t k = 0; k < count; ++k) splits[k] = start + span / count * k;
    splits[count] = kNowhere;
    std::vector<Piece> read(count);
    parallel::pool_for_each_index(count, [&](std::size_t k) {
      if (k == 0) {
        read_piece(payload, start, splits[1], read[0]);
        return;
      }
      // A guessed piece reads no further than its share past its end, so
      // that wrong guesses cost a bounded amount of reading; a piece cut
      // short by that is read again in the chain below.
      const std::size_t share = span / count;
      const ByteView bounded = payload.first(std::min(payload.size(), splits[k] + 3 * share));
      std::size_t guess = splits[k];
      for (int tries = 0; tries < kGuessesPerPiece; ++tries) {
        guess = next_guess(payload, guess, splits[k] + share, start);
        if (guess == kNowhere) break;
        if (read_piece(bounded, guess, splits[k + 1], read[k]) || !read[k].fixtures.empty()) return;
        ++guess;
      }
      read[k] = Piece{};
    });
    // The chain of pieces from the first; a piece that does not start where
    // the one before it ended, or that a guess read without success, is read
    // again from there.
    for (std::size_t k = 0; k < count; ++k) {
      if (k > 0 && (read[k].begin != pieces.back().end || !read[k].ok)) {
        read_piece(payload, pieces.back().end, splits[k + 1], read[k]);
      }
      pieces.push_back(std::move(read[k]));
      if (!pieces.back().ok) return false;
      if (pieces.back().last) return true;
    }
    return false;  // unreachable: the last piece reads to the array's end
  }
};

// The blob's numbers of the texts, field texts and field sets of several
// pieces, with the pools in number order.
void number_pieces(bool parallel, ByteView payload, const CatalogDecoded& d,
                   const std::vector<Piece>& pieces,
                   detail::BlobParts& parts, std::vector<std::vector<std::uint32_t>>& text_numbers,
                   std::vector<std::vector<std::uint32_t>>& set_numbers) {
  const std::size_t count = pieces.size();
  // Texts: the `rd` and `gd` strings as a first source, then the pieces.
  const std::size_t rd = d.rd_strings.size(), tables = rd + d.gd_strings.size();
  auto table_text = [&](std::size_t n) { return n < rd ? d.rd_strings[n] : d.gd_strings[n - rd]; };
  std::vector<std::uint64_t> table_hashes(tables);
  for (std::size_t n = 0; n < tables; ++n) {
    const std::string_view t = table_text(n);
    table_hashes[n] = catalog_hash_bytes(t.data(), t.size());
  }
  auto text_view = [&](std::size_t src, std::size_t n) {
    return src == 0 ? table_text(n) : pieces[src - 1].view(payload, pieces[src - 1].texts[n]);
  };
  std::vector<std::size_t> counts(count + 1);
  counts[0] = tables;
  for (std::size_t k = 0; k < count; ++k) counts[k + 1] = pieces[k].texts.size();
  Numbering texts = number_across(
      parallel, counts,
      [&](std::size_t src, std::size_t n) {
        return src == 0 ? table_hashes[n] : pieces[src - 1].texts[n].hash;
      },
      [&](std::size_t a, std::size_t an, std::size_t b, std::size_t bn) {
        if (a != 0 && b != 0) return same_items(payload, pieces[a - 1], pieces[a - 1].texts[an], pieces[b - 1], pieces[b - 1].texts[bn]);
        return same_bytes(text_view(a, an), text_view(b, bn));
      });
  parts.rd_numbers.assign(texts.numbers[0].begin(), texts.numbers[0].begin() + static_cast<std::ptrdiff_t>(rd));
  parts.gd_numbers.assign(texts.numbers[0].begin() + static_cast<std::ptrdiff_t>(rd), texts.numbers[0].end());
  parts.texts.reserve(texts.firsts.size());
  for (const auto& [src, n] : texts.firsts) parts.texts.push_back(text_view(src, n));
  for (std::size_t k = 0; k < count; ++k) text_numbers[k] = std::move(texts.numbers[k + 1]);

  // Field texts.
  for (std::size_t k = 0; k < count; ++k) counts[k] = pieces[k].field_texts.size();
  counts.resize(count);
  auto field_view = [&](std::size_t k, std::size_t n) {
    return pieces[k].view(payload, pieces[k].field_texts[n]);
  };
  Numbering fields = number_across(
      parallel, counts, [&](std::size_t k, std::size_t n) { return pieces[k].field_texts[n].hash; },
      [&](std::size_t a, std::size_t an, std::size_t b, std::size_t bn) {
        return same_items(payload, pieces[a], pieces[a].field_texts[an], pieces[b], pieces[b].field_texts[bn]);
      });
  parts.field_texts.reserve(fields.firsts.size());
  for (const auto& [k, n] : fields.firsts) parts.field_texts.push_back(field_view(k, n));

  // Field sets, compared by their words in the blob's field-text numbers.
  std::vector<std::vector<std::uint32_t>> words(count);
  for_each_index(parallel, count, [&](std::size_t k) {
    const std::vector<std::uint32_t>& own = pieces[k].sets.arena;
    words[k].resize(own.size());
    for (std::size_t w = 0; w < own.size(); w += 2) {
      words[k][w] = own[w];
      words[k][w + 1] = fields.numbers[k][own[w + 1]];
    }
    counts[k] = pieces[k].sets.size();
  });
  auto set_words = [&](std::size_t k, std::size_t n) {
    const std::vector<std::uint32_t>& ends = pieces[k].sets.ends();
    const std::size_t begin = n == 0 ? 0 : ends[n - 1];
    return std::span<const std::uint32_t>(words[k].data() + begin, ends[n] - begin);
  };
  Numbering sets = number_across(
      parallel, counts, [&](std::size_t k, std::size_t n) { return pieces[k].set_hashes[n]; },
      [&](std::size_t a, std::size_t an, std::size_t b, std::size_t bn) {
        const auto x = set_words(a, an), y = set_words(b, bn);
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
      });
  parts.set_ends.reserve(sets.firsts.size());
  for (const auto& [k, n] : sets.firsts) {
    const auto w = set_words(k, n);
    parts.set_words.insert(parts.set_words.end(), w.begin(), w.end());
    parts.set_ends.push_back(static_cast<std::uint32_t>(parts.set_words.size()));
  }
  set_numbers = std::move(sets.numbers);
}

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
  auto read_mi = [&] {
    if (d.captured.empty()) return;
    mi = detail::usable_mi(d, mode_counts);
    if (!mi) mi.emplace(mode_total, kCatalogMiUnset);
  };

  detail::BlobParts parts;
  parts.fixture_entries.reserve(4 * mode_counts.size());
  parts.mode_entries.reserve(6 * mode_total);
  const std::vector<Piece>& pieces = fx.pieces;
  std::vector<std::vector<std::uint32_t>> text_numbers(pieces.size()), set_numbers;
  auto number = [&] {
    number_pieces(fx.parallel, payload, d, pieces, parts, text_numbers, set_numbers);
  };
  // The per-mode values of `mi` are read beside the numbering.
  if (fx.parallel && pieces.size() > 1) {
    parallel::pool_join(number, read_mi);
  } else {
    read_mi();
    number();
  }
  std::uint32_t mode_number = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    const std::vector<std::uint32_t>& text_of = text_numbers[k];
    const std::vector<std::uint32_t>& set_of = set_numbers[k];
    std::size_t m = 0;
    for (std::size_t i = 0; i < p.fixtures.size(); i += 3) {
      const std::uint32_t count = p.fixtures[i + 2];
      parts.fixture_entries.insert(
          parts.fixture_entries.end(),
          {text_of[p.fixtures[i]], text_of[p.fixtures[i + 1]], mode_number, count});
      for (std::uint32_t j = 0; j < count; ++j, ++m, ++mode_number) {
        const ModeRecord& r = p.modes[m];
        detail::blob_put_mode(parts, d, text_of[r.name], r.head.mode_value, r.head.lt_index,
                              r.head.at_index, set_of[r.set],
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
