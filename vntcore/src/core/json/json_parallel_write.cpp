#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <variant>

#include "ffi_guard/fault.hpp"
#include "json/json_internal.hpp"
#include "json/json_parallel.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::json {

namespace {

using detail::JsonParallelLimits;
using parallel::pool_map_index;
using parallel::pool_thread_count;
using parallel::pool_try_map_index;

}  // namespace

// --- parallel writing ---

namespace {

using Bytes = std::vector<std::uint8_t>;

std::size_t ceil_div(std::size_t a, std::size_t b) noexcept { return a / b + (a % b != 0 ? 1 : 0); }

// Objects from this many members are put in canonical order on the pool.
constexpr std::size_t kParallelOrderMembers = 4096;
// Members per piece of that sort.
constexpr std::size_t kOrderPiece = 1024;

// json_object_canonical_order(members) for a large object: the keys are
// tokenised in pieces on the pool, the pieces sorted on the pool and merged.
// It is a stable merge sort under the same comparison, and the comparison
// ties only keys of equal bytes, so the order is exactly the sequential one.
std::vector<const JsonMember*> canonical_order_parallel(const JsonObject& members) {
  const std::size_t n = members.size();
  if (n < kParallelOrderMembers || pool_thread_count() < 2)
    return json_object_canonical_order(members);

  struct PieceTokens {
    std::vector<JsonKeyToken> tokens;
    std::vector<std::size_t> starts;  // per member of the piece, and one past the last
  };
  const std::vector<PieceTokens> pieces =
      pool_map_index(ceil_div(n, kOrderPiece), [&](std::size_t p) {
        PieceTokens t;
        const std::size_t end = std::min(n, (p + 1) * kOrderPiece);
        t.starts.reserve(end - p * kOrderPiece + 1);
        for (std::size_t i = p * kOrderPiece; i < end; ++i) {
          t.starts.push_back(t.tokens.size());
          const std::vector<JsonKeyToken> k = json_key_tokens(members[i].key);
          t.tokens.insert(t.tokens.end(), k.begin(), k.end());
        }
        t.starts.push_back(t.tokens.size());
        return t;
      });
  const auto tokens_of = [&](const JsonMember* m) {
    const std::size_t i = static_cast<std::size_t>(m - members.data());
    const PieceTokens& t = pieces[i / kOrderPiece];
    const std::size_t k = i % kOrderPiece;
    return std::span<const JsonKeyToken>(t.tokens).subspan(t.starts[k],
                                                           t.starts[k + 1] - t.starts[k]);
  };
  const auto less = [&](const JsonMember* x, const JsonMember* y) {
    if (x->key == y->key) return false;
    return json_key_tokens_cmp(tokens_of(x), tokens_of(y), x->key, y->key) < 0;
  };

  std::vector<const JsonMember*> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = &members[i];
  std::vector<const JsonMember*> scratch(n);
  const auto at = [](auto& v, std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
  // Merges order[a0, a1) and order[b0, b1) into scratch from o, stably (on
  // ties the first range goes first): the larger range is cut at its middle,
  // the other where that element would go, and the two halves merge on the
  // pool.
  const auto merge = [&](const auto& self, std::size_t a0, std::size_t a1, std::size_t b0,
                         std::size_t b1, std::size_t o) -> void {
    if ((a1 - a0) + (b1 - b0) <= 4 * kOrderPiece) {
      std::merge(at(order, a0), at(order, a1), at(order, b0), at(order, b1), at(scratch, o), less);
      return;
    }
    std::size_t am = 0;
    std::size_t bm = 0;
    if (a1 - a0 >= b1 - b0) {
      am = a0 + (a1 - a0) / 2;
      bm = static_cast<std::size_t>(
          std::lower_bound(at(order, b0), at(order, b1), order[am], less) - order.begin());
    } else {
      bm = b0 + (b1 - b0) / 2;
      am = static_cast<std::size_t>(
          std::upper_bound(at(order, a0), at(order, a1), order[bm], less) - order.begin());
    }
    parallel::pool_join([&] { self(self, a0, am, b0, bm, o); },
                        [&] { self(self, am, a1, bm, b1, o + (am - a0) + (bm - b0)); });
  };
  // Sorts order[b, e) stably: halves on the pool, then their merge.
  const auto sort = [&](const auto& self, std::size_t b, std::size_t e) -> void {
    if (e - b <= kOrderPiece) {
      std::stable_sort(at(order, b), at(order, e), less);
      return;
    }
    const std::size_t mid = b + (e - b) / 2;
    parallel::pool_join([&] { self(self, b, mid); }, [&] { self(self, mid, e); });
    merge(merge, b, mid, mid, e, b);
    parallel::pool_split_range(e - b, kOrderPiece, [&](std::size_t i, std::size_t j) {
      std::copy(at(scratch, b + i), at(scratch, b + j), at(order, b + i));
    });
  };
  sort(sort, 0, n);
  return order;
}

// The members in the order they are written: canonical (on the pool when
// parallel is set and the object is large) or stored.
std::vector<const JsonMember*> member_order(const JsonObject& members, bool sort_keys,
                                            bool parallel) {
  if (sort_keys)
    return parallel ? canonical_order_parallel(members) : json_object_canonical_order(members);
  std::vector<const JsonMember*> order(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) order[i] = &members[i];
  return order;
}

// A text in chunks, to be joined in order.
using Chunks = std::vector<Bytes>;

// Whether a member value is written in runs: an array of enough elements or
// an object of enough members.
bool written_in_runs(const JsonValue& value, const JsonParallelLimits& limits) {
  if (const JsonArray* a = value.if_array()) return a->size() >= limits.write_split_elements;
  if (const JsonObject* o = value.if_object()) return o->size() >= limits.write_split_members;
  return false;
}

// The text of one member as chunks: key ':' and the value, a large array or
// object value written in runs on the pool (a nested ordered map), each run
// one chunk with the ',' before it. With comma set the text starts with ','.
Chunks write_member(const JsonMember& member, bool sort_keys, std::size_t threads,
                    const JsonParallelLimits& limits, bool comma) {
  Chunks chunks(1);
  Bytes& head = chunks[0];
  if (comma) head.push_back(',');
  json_write_string(head, member.key);
  head.push_back(':');
  const JsonValue& value = member.value;
  if (!written_in_runs(value, limits)) {
    json_write(head, value, sort_keys);
    return chunks;
  }
  // Each run is written by one writer, so the objects of a run that share
  // their keys share their canonical order.
  const auto runs = [&](std::size_t n, std::size_t len, char open, char close,
                        const auto& write_items) {
    head.push_back(static_cast<std::uint8_t>(open));
    Chunks pieces = pool_map_index(ceil_div(n, len), [&](std::size_t r) {
      Bytes piece;
      if (r > 0) piece.push_back(',');
      write_items(piece, r * len, std::min(n, (r + 1) * len));
      return piece;
    });
    pieces.back().push_back(static_cast<std::uint8_t>(close));
    std::move(pieces.begin(), pieces.end(), std::back_inserter(chunks));
  };
  if (const JsonArray* a = value.if_array()) {
    const std::size_t n = a->size();
    runs(n, detail::json_write_run_length(n, threads, false, limits), '[', ']',
         [&](Bytes& piece, std::size_t b, std::size_t e) {
           detail::json_write_values(piece, std::span<const JsonValue>(*a).subspan(b, e - b),
                                     sort_keys);
         });
    return chunks;
  }
  const std::vector<const JsonMember*> order = member_order(value.as_object(), sort_keys, true);
  const std::size_t n = order.size();
  runs(n, detail::json_write_run_length(n, threads, true, limits), '{', '}',
       [&](Bytes& piece, std::size_t b, std::size_t e) {
         detail::json_write_members(
             piece, std::span<const JsonMember* const>(order).subspan(b, e - b), sort_keys);
       });
  return chunks;
}

// Appends open, the chunks in order, close: out grows once by the total
// length, and the chunks are copied into place on the pool.
void join_chunks(Bytes& out, char open, const std::vector<Chunks>& parts, char close) {
  std::vector<const Bytes*> flat;
  std::vector<std::size_t> at;  // where each chunk goes in out
  std::size_t pos = out.size() + 1;
  for (const Chunks& part : parts) {
    for (const Bytes& c : part) {
      flat.push_back(&c);
      at.push_back(pos);
      pos += c.size();
    }
  }
  const std::size_t start = out.size();
  out.resize(pos + 1);
  out[start] = static_cast<std::uint8_t>(open);
  out[pos] = static_cast<std::uint8_t>(close);
  std::uint8_t* const dest = out.data();
  parallel::pool_split_range(flat.size(), 1, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) {
      if (!flat[i]->empty()) std::memcpy(dest + at[i], flat[i]->data(), flat[i]->size());
    }
  });
}

}  // namespace

namespace detail {

std::size_t json_write_run_length(std::size_t n, std::size_t threads, bool object,
                                  const JsonParallelLimits& limits) {
  const std::size_t len = ceil_div(n, 4 * std::max<std::size_t>(threads, 1));
  return std::max<std::size_t>(len,
                               object ? std::max<std::size_t>(limits.write_min_member_run, 1) : 1);
}

void json_write_object_parallel(Bytes& out, const JsonObject& members, bool sort_keys,
                                bool parallel, const JsonParallelLimits& limits) {
  const std::vector<const JsonMember*> order = member_order(members, sort_keys, parallel);
  json_write_ordered_members_parallel(out, order, sort_keys, parallel, limits);
}

void json_write_ordered_members_parallel(Bytes& out, std::span<const JsonMember* const> order,
                                         bool sort_keys, bool parallel,
                                         const JsonParallelLimits& limits) {
  if (!parallel) {
    out.push_back('{');
    json_write_members(out, order, sort_keys);
    out.push_back('}');
    return;
  }
  const std::size_t threads = std::max<std::size_t>(pool_thread_count(), 1);
  // Each member is one item; the members of one piece of the range write
  // into shared chunks, a member written in runs adding its own.
  std::vector<Chunks> parts(order.size());
  parallel::pool_split_range(order.size(), 1, [&](std::size_t b, std::size_t e) {
    Chunks& chunks = parts[b];
    Bytes text;
    // The members [small, i) not written in runs, written together.
    std::size_t small = b;
    const auto write_small = [&](std::size_t i) {
      if (small == i) return;
      if (small > 0) text.push_back(',');
      json_write_members(text, order.subspan(small, i - small), sort_keys);
    };
    for (std::size_t i = b; i < e; ++i) {
      const JsonMember& m = *order[i];
      if (!written_in_runs(m.value, limits)) continue;
      write_small(i);
      small = i + 1;
      if (!text.empty()) chunks.push_back(std::move(text));
      text = Bytes();
      Chunks own = write_member(m, sort_keys, threads, limits, i > 0);
      std::move(own.begin(), own.end(), std::back_inserter(chunks));
    }
    write_small(e);
    if (!text.empty()) chunks.push_back(std::move(text));
  });
  join_chunks(out, '{', parts, '}');
}

}  // namespace detail

void json_write_object_parallel(Bytes& out, const JsonObject& members, bool sort_keys,
                                bool parallel) {
  detail::json_write_object_parallel(out, members, sort_keys, parallel, {});
}

void json_write_ordered_members_parallel(Bytes& out, std::span<const JsonMember* const> order,
                                         bool sort_keys, bool parallel) {
  detail::json_write_ordered_members_parallel(out, order, sort_keys, parallel, {});
}

Bytes json_write_member_parallel(const JsonMember& member, bool sort_keys) {
  const Chunks chunks =
      write_member(member, sort_keys, std::max<std::size_t>(pool_thread_count(), 1), {}, false);
  std::size_t total = 0;
  for (const Bytes& c : chunks) total += c.size();
  Bytes out;
  out.reserve(total);
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

Bytes json_object_to_canonical_bytes(const JsonObject& members, std::size_t size_estimate) {
  Bytes out;
  out.reserve(size_estimate);
  json_write_object_parallel(out, members, true, size_estimate >= kJsonParallelWriteBytes);
  return out;
}

}  // namespace vntcore::json
