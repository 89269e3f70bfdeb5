#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <memory_resource>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

#include "ffi_guard/fault.hpp"
#include "json/json_internal.hpp"
#include "json/json_parallel.hpp"
#include "json/json_parallel_scan.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::json {

namespace {

using detail::JsonParallelLimits;
using parallel::pool_map_index;
using parallel::pool_thread_count;
using parallel::pool_try_map_index;
using scan::ElementScanner;
using scan::kNoScan;
using scan::skip_ws;

}  // namespace

namespace {

// Marks the members to drop: those whose key repeats an earlier key.
// hash_of(i) is the hash of member i's key.
template <class HashOf>
std::vector<bool> repeated_keys(const JsonObject& members, HashOf&& hash_of, bool& any) {
  const std::size_t n = members.size();
  std::vector<bool> drop(n, false);
  any = false;
  if (n < 2) return drop;
  if (n <= kJsonKeyIndexThreshold) {
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (!drop[j] && members[j].key == members[i].key) {
          drop[i] = true;
          any = true;
          break;
        }
      }
    }
    return drop;
  }
  // Open addressing over member indexes; equal hashes are confirmed on the keys.
  std::size_t cap = 1;
  while (cap < 2 * n) cap <<= 1;
  constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  std::vector<std::size_t> slots(cap, kEmpty);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t h = hash_of(i);
    for (std::size_t s = static_cast<std::size_t>(h) & (cap - 1);; s = (s + 1) & (cap - 1)) {
      const std::size_t j = slots[s];
      if (j == kEmpty) {
        slots[s] = i;
        break;
      }
      if (hash_of(j) == h && members[j].key == members[i].key) {
        drop[i] = true;
        any = true;
        break;
      }
    }
  }
  return drop;
}

void drop_marked(JsonObject& members, const std::vector<bool>& drop) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (drop[i]) continue;
    if (w != i) {
      // Within one container: the nodes move as they are.
      members[w].key = std::move(members[i].key);
      JsonTreeAccess::move_node(members[w].value, members[i].value);
    }
    ++w;
  }
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(w), members.end());
}

// Keeps the first member of every key, given the hash of every key.
void dedup_first_hashed(JsonObject& members, const std::vector<std::uint64_t>& hashes) {
  bool any = false;
  const std::vector<bool> drop = repeated_keys(
      members, [&hashes](std::size_t i) { return hashes[i]; }, any);
  if (any) drop_marked(members, drop);
}

}  // namespace

void json_object_dedup_first(JsonObject& members) {
  const StringHash hash;
  std::vector<std::uint64_t> hashes;
  if (members.size() > kJsonKeyIndexThreshold) {
    hashes.resize(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) hashes[i] = hash(members[i].key);
  }
  dedup_first_hashed(members, hashes);
}

namespace {

// --- parallel reading ---

using detail::JsonReadTask;

struct MemberPlan {
  bool split = false;
  bool object = false;                    // split: the value is an object
  std::vector<JsonElementSpan> elements;  // split: the value's elements
};

struct Plan {
  std::vector<JsonElementSpan> top;
  std::vector<MemberPlan> members;
  std::vector<JsonReadTask> tasks;
};

// The root object's member spans (each value passed over by bracket
// matching), when the text is an object with only white space after it.
std::optional<std::vector<JsonElementSpan>> root_spans(std::string_view text) {
  const std::size_t open = skip_ws(text, 0);
  if (open >= text.size() || text[open] != '{') return std::nullopt;
  std::vector<JsonElementSpan> top;
  const std::size_t end = scan::element_spans_into(text, open, top);
  if (end == kNoScan || skip_ws(text, end) != text.size()) return std::nullopt;
  return top;
}

// Whether a top-level member's value is split into runs of its elements.
bool splits(std::string_view text, const JsonElementSpan& m, const JsonParallelLimits& limits) {
  const char c = text[m.value_start];
  return (c == '[' || c == '{') && m.value_end - m.value_start >= limits.split_value_bytes;
}

// Scans the elements of a top-level member's split value into m.
bool scan_split(std::string_view text, const JsonElementSpan& top, MemberPlan& m) {
  if (scan::element_spans_into(text, top.value_start, m.elements) == kNoScan) return false;
  m.split = true;
  m.object = text[top.value_start] == '{';
  return true;
}

// Appends the run tasks of split member i: elements are added to a run until
// its size reaches the run size; the last run takes what is left.
void append_runs(std::size_t i, const MemberPlan& member, const JsonParallelLimits& limits,
                 std::vector<JsonReadTask>& tasks) {
  const std::size_t count = member.elements.size();
  std::size_t run_start = 0;
  std::size_t run_size = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const JsonElementSpan& e = member.elements[k];
    run_size += e.value_end - (member.object ? e.key_start : e.value_start);
    if (run_size >= limits.run_bytes) {
      tasks.push_back(JsonReadTask{i, true, run_start, k + 1});
      run_start = k + 1;
      run_size = 0;
    }
  }
  if (run_start < count) tasks.push_back(JsonReadTask{i, true, run_start, count});
}

std::optional<Plan> make_plan(std::string_view text, const JsonParallelLimits& limits) {
  std::optional<std::vector<JsonElementSpan>> top = root_spans(text);
  if (!top) return std::nullopt;
  Plan plan;
  plan.top = std::move(*top);
  plan.members.resize(plan.top.size());
  for (std::size_t i = 0; i < plan.top.size(); ++i) {
    if (splits(text, plan.top[i], limits)) {
      if (!scan_split(text, plan.top[i], plan.members[i])) return std::nullopt;
      append_runs(i, plan.members[i], limits, plan.tasks);
    } else {
      plan.tasks.push_back(JsonReadTask{i, false, 0, 0});
    }
  }
  return plan;
}

// UTF-8 check in pieces on the pool. Each piece starts on a byte that does
// not continue a character, so the pieces are all valid exactly when the
// whole text is.
bool utf8_valid_parallel(std::string_view text) {
  constexpr std::size_t kPiece = 1 << 20;
  if (text.size() < 2 * kPiece) return detail::utf8_valid(text);
  std::vector<std::size_t> cuts{0};
  for (std::size_t c = kPiece; c < text.size(); c += kPiece) {
    std::size_t cut = c;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back)
      --cut;
    cuts.push_back(cut);
  }
  cuts.push_back(text.size());
  return pool_try_map_index(cuts.size() - 1,
                            [&](std::size_t j) -> std::optional<char> {
                              if (!detail::utf8_valid(text.substr(cuts[j], cuts[j + 1] - cuts[j])))
                                return std::nullopt;
                              return char{1};
                            })
      .has_value();
}

}  // namespace

namespace {

// The parallel read of one text. The root's members are scanned in batches;
// while a batch is read on the pool the scan goes on with the next one, and a
// member value that is split is scanned and read the same way, in parts made
// of whole runs. Every batch and part is read into results of its own, each
// run into an arena of its own; the calling thread joins them in text order
// at the end, moving the nodes without copying them, and the root takes the
// arenas over. Any failure sets the shared flag, after which work not yet
// started is skipped.
class ParallelRead {
 public:
  ParallelRead(std::string_view text, const JsonParallelLimits& limits)
      : text_(text), limits_(limits) {
    arenas_.reserve(2 * pool_thread_count() + 8);
    // One scratch set per thread that may run a part, and the caller's.
    detail::keep_read_scratch(pool_thread_count() + 1);
  }

  ~ParallelRead() {
    // The read values go before the arenas they are in.
    batches_.clear();
    for (JsonArena* a : arenas_) JsonArena::destroy(a);
  }

  ParallelRead(const ParallelRead&) = delete;
  ParallelRead& operator=(const ParallelRead&) = delete;

  std::optional<JsonValue> run() {
    const std::size_t open = skip_ws(text_, 0);
    if (open >= text_.size() || text_[open] != '{') return std::nullopt;
    ElementScanner root(text_, open);
    const std::size_t batch = batch_bytes(text_.size());

    // The UTF-8 check beside the scan of the first batch (the scan looks at
    // structure only); nothing is read before the check has passed.
    bool utf8 = false;
    Batch& first = batches_.emplace_back(&scratch_);
    bool scanned = false;
    parallel::pool_join([&] { utf8 = utf8_valid_parallel(text_); },
                        [&] { scanned = scan_batch(root, first, batch); });
    if (!utf8 || !scanned) return std::nullopt;
    read_batches(root, first, batch);
    if (failed_.load() || skip_ws(text_, root.end()) != text_.size()) return std::nullopt;

    std::size_t total = 0;
    for (const Batch& b : batches_) total += b.members.size();
    JsonArena* root_arena = new_arena(total * sizeof(JsonMember));
    JsonValue tree;
    JsonTreeAccess::set_resource(tree, root_arena);
    JsonObject& members = JsonTreeAccess::make_object(tree);
    std::vector<std::uint64_t> hashes;
    members.resize(total);
    hashes.reserve(total);
    std::size_t k = 0;
    for (Batch& b : batches_) {
      for (JsonMember& m : b.members) {
        members[k].key.assign(m.key.view());
        JsonTreeAccess::steal(members[k].value, m.value);
        ++k;
      }
      hashes.insert(hashes.end(), b.hashes.begin(), b.hashes.end());
    }
    dedup_first_hashed(members, hashes);
    // The root's arena frees every other one with it.
    for (JsonArena* a : arenas_)
      if (a != root_arena) root_arena->adopt(a);
    arenas_.clear();
    JsonTreeAccess::adopt_root(tree, root_arena);
    return tree;
  }

 private:
  // The memory of the read's own bookkeeping (spans, keys and slots before
  // they join the tree): one region that grows geometrically from a size
  // taken from the input and is freed whole with the read. Tasks on several
  // threads take from it, rarely, so a lock is enough.
  class Scratch final : public std::pmr::memory_resource {
   public:
    explicit Scratch(std::size_t first) : region_(first) {}

   private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
      std::lock_guard<std::mutex> lock(mutex_);
      return region_.allocate(bytes, align);
    }
    void do_deallocate(void*, std::size_t, std::size_t) noexcept override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
      return this == &other;
    }
    std::mutex mutex_;
    std::pmr::monotonic_buffer_resource region_;
  };

  using Spans = std::pmr::vector<JsonElementSpan>;
  using Hashes = std::pmr::vector<std::uint64_t>;

  // Root members scanned together, and what they read to.
  struct Batch {
    explicit Batch(std::pmr::memory_resource* m) : spans(m), members(m), hashes(m) {}
    Spans spans;
    JsonObject members;
    Hashes hashes;
    bool last = false;  // the root closes after these
  };
  // Elements of a split value scanned together, cut into runs.
  struct Part {
    explicit Part(std::pmr::memory_resource* m)
        : spans(m), run_ends(m), values(m), members(m), hashes(m) {}
    Spans spans;
    std::pmr::vector<std::size_t> run_ends;  // each run ends before this element index
    JsonArray values;                        // array elements
    JsonObject members;                      // object members
    Hashes hashes;                           // of the members' keys
    bool last = false;
  };

  // Scans are cut into at most about 64 pieces whatever the text's size, so
  // the chain of pieces being read (one nested join each) stays short.
  std::size_t batch_bytes(std::size_t total) const {
    return std::max<std::size_t>({limits_.scan_batch_bytes, total / 64, 1});
  }

  bool fail() {
    failed_.store(true, std::memory_order_relaxed);
    return false;
  }

  // The arena of the calling thread for this read: every run a thread reads
  // goes into one arena, whose chunks grow from twice its share of the input
  // (threads seldom read even shares),
  // so a read makes a few allocations per thread rather than some per run.
  // An arena is only ever used by its thread; runs of other reads that the
  // thread takes up while it waits have arenas of their own (the read's id
  // tells them apart).
  JsonArena* thread_arena() {
    struct Slot {
      std::uint64_t read = 0;
      JsonArena* arena = nullptr;
    };
    static thread_local Slot slot;
    if (slot.read != id_ || slot.arena == nullptr) {
      const std::size_t threads = std::max<std::size_t>(pool_thread_count(), 1);
      JsonArena* a = new_arena(std::max<std::size_t>(4 * text_.size() / threads, 65536));
      slot.read = id_;
      slot.arena = a;
    }
    return slot.arena;
  }

  // A new arena, freed with the read unless the root takes it over.
  JsonArena* new_arena(std::size_t bytes) {
    JsonArena* a = JsonArena::create(bytes);
    std::lock_guard<std::mutex> lock(arenas_mutex_);
    try {
      arenas_.push_back(a);
    } catch (...) {
      JsonArena::destroy(a);
      throw;
    }
    return a;
  }
  bool stopped() const { return failed_.load(std::memory_order_relaxed); }

  // Room for the next span of a scan that has covered `bytes` of about
  // `target`: once a few spans are in, the vector grows to the count their
  // density predicts, so it is not regrown step by step.
  static void room_for_span(Spans& spans, std::size_t bytes, std::size_t target) {
    const std::size_t n = spans.size();
    if (n < spans.capacity()) return;
    if (n < 64) {
      spans.reserve(64);
      return;
    }
    const std::size_t per = std::max<std::size_t>(bytes / n, 1);
    const std::size_t predicted = target / per + target / per / 8 + 64;
    spans.reserve(std::max(predicted, n + n / 2));
  }

  // The next root members into b, up to the batch size.
  bool scan_batch(ElementScanner& root, Batch& b, std::size_t batch) {
    std::size_t bytes = 0;
    JsonElementSpan span;
    for (;;) {
      switch (root.next(span)) {
        case ElementScanner::Step::Element:
          room_for_span(b.spans, bytes, batch);
          b.spans.push_back(span);
          bytes += span.value_end - span.key_start;
          if (bytes >= batch) return true;
          break;
        case ElementScanner::Step::Closed: b.last = true; return true;
        case ElementScanner::Step::Failed: return fail();
      }
    }
  }

  // Reads batch b while the next one is scanned and read, and so on down the
  // chain; returns when all of them are read.
  void read_batches(ElementScanner& root, Batch& b, std::size_t batch) {
    if (b.last) {
      read_batch(b);
      return;
    }
    Batch& next = batches_.emplace_back(&scratch_);  // references to earlier batches stay valid
    parallel::pool_join([&] { read_batch(b); },
                        [&] {
                          if (!stopped() && scan_batch(root, next, batch))
                            read_batches(root, next, batch);
                        });
  }

  void read_batch(Batch& b) {
    const std::size_t n = b.spans.size();
    b.members.resize(n);
    b.hashes.resize(n);
    // Consecutive members that are not split go together into items of about
    // a run's size.
    std::pmr::vector<std::size_t> cuts(&scratch_);
    cuts.reserve(n + 1);
    cuts.push_back(0);
    std::size_t acc = 0;
    for (std::size_t i = 0; i < n; ++i) {
      acc += b.spans[i].value_end - b.spans[i].key_start;
      if (acc >= limits_.run_bytes || splits(text_, b.spans[i], limits_) ||
          (i + 1 < n && splits(text_, b.spans[i + 1], limits_))) {
        cuts.push_back(i + 1);
        acc = 0;
      }
    }
    if (cuts.back() != n) cuts.push_back(n);
    pool_try_map_index(cuts.size() - 1, [&](std::size_t it) -> std::optional<char> {
      JsonArena* arena = nullptr;
      for (std::size_t i = cuts[it]; i < cuts[it + 1]; ++i) {
        if (arena == nullptr && !splits(text_, b.spans[i], limits_)) {
          arena = thread_arena();
        }
        if (stopped() || !read_member(b.spans[i], b.members[i], b.hashes[i], arena))
          return std::nullopt;
      }
      return char{1};
    });
  }

  // A top-level member: its key, and its value whole or split.
  // A member that is not split is read into arena.
  bool read_member(const JsonElementSpan& span, JsonMember& out, std::uint64_t& hash,
                   JsonArena* arena) {
    JsonResult<std::string> key = json_parse_string_slice(text_, span.key_start, span.key_end);
    if (!key) return fail();
    hash = hash_(key.value());
    out.key = key.value();
    if (!splits(text_, span, limits_)) {
      JsonTreeAccess::set_resource(out.value, arena);
      if (!detail::read_slice_into(text_, span.value_start, span.value_end, 1, out.value))
        return fail();
      return true;
    }
    return read_split(span, out.value);
  }

  // A split member value: its parts scanned and read down a chain, then
  // joined; a split object keeps the first member of every key.
  bool read_split(const JsonElementSpan& span, JsonValue& out) {
    VNT_CHECK(splits(text_, span, limits_), "découpée");
    ElementScanner scan(text_, span.value_start);
    const std::size_t part = batch_bytes(span.value_end - span.value_start);
    std::pmr::deque<Part> parts(&scratch_);
    Part& first = parts.emplace_back(&scratch_);
    if (!scan_part(scan, first, part)) return fail();
    read_parts(scan, parts, first, part);
    if (stopped()) return false;

    // The joined container in an arena of its own; the elements move into it
    // as they are.
    std::size_t total = 0;
    for (const Part& p : parts) total += p.spans.size();
    JsonTreeAccess::set_resource(out, thread_arena());
    std::size_t k = 0;
    if (!scan.object()) {
      JsonArray& values = JsonTreeAccess::make_array(out);
      values.resize(total);
      for (Part& p : parts)
        for (JsonValue& v : p.values) JsonTreeAccess::steal(values[k++], v);
      return true;
    }
    JsonObject& members = JsonTreeAccess::make_object(out);
    std::vector<std::uint64_t> hashes;
    members.resize(total);
    hashes.reserve(total);
    for (Part& p : parts) {
      for (JsonMember& m : p.members) {
        members[k].key.assign(m.key.view());
        JsonTreeAccess::steal(members[k].value, m.value);
        ++k;
      }
      hashes.insert(hashes.end(), p.hashes.begin(), p.hashes.end());
    }
    dedup_first_hashed(members, hashes);
    return true;
  }

  // The next elements into p: whole runs (a run closes once its elements
  // reach the run size) until the part size is reached, or to the end.
  bool scan_part(ElementScanner& scan, Part& p, std::size_t part) {
    p.run_ends.reserve(part / std::max<std::size_t>(limits_.run_bytes, 1) + 2);
    std::size_t bytes = 0;
    std::size_t run = 0;
    JsonElementSpan span;
    for (;;) {
      switch (scan.next(span)) {
        case ElementScanner::Step::Element: {
          room_for_span(p.spans, bytes, part);
          p.spans.push_back(span);
          const std::size_t size =
              span.value_end - (scan.object() ? span.key_start : span.value_start);
          run += size;
          bytes += size;
          if (run >= limits_.run_bytes) {
            p.run_ends.push_back(p.spans.size());
            run = 0;
            if (bytes >= part) return true;
          }
          break;
        }
        case ElementScanner::Step::Closed:
          if (p.run_ends.empty() ? !p.spans.empty() : p.run_ends.back() != p.spans.size()) {
            p.run_ends.push_back(p.spans.size());  // the last run takes what is left
          }
          p.last = true;
          return true;
        case ElementScanner::Step::Failed: return false;
      }
    }
  }

  void read_parts(ElementScanner& scan, std::pmr::deque<Part>& parts, Part& p, std::size_t part) {
    if (p.last) {
      read_part(p, scan.object());
      return;
    }
    Part& next = parts.emplace_back(&scratch_);
    parallel::pool_join([&] { read_part(p, scan.object()); },
                        [&] {
                          if (stopped()) return;
                          if (!scan_part(scan, next, part)) {
                            fail();
                            return;
                          }
                          read_parts(scan, parts, next, part);
                        });
  }

  // Each run of p is one task; its elements are read in order.
  void read_part(Part& p, bool object) {
    const std::size_t n = p.spans.size();
    if (object) {
      p.members.resize(n);
      p.hashes.resize(n);
    } else {
      p.values.resize(n);
    }
    pool_try_map_index(p.run_ends.size(), [&](std::size_t r) -> std::optional<char> {
      const std::size_t first = r == 0 ? 0 : p.run_ends[r - 1];
      const std::size_t last = p.run_ends[r];
      if (first == last) return char{1};
      JsonArena* arena = thread_arena();
      for (std::size_t k = first; k < last; ++k) {
        if (stopped() || !read_element(p, object, k, arena)) return std::nullopt;
      }
      return char{1};
    });
  }

  bool read_element(Part& p, bool object, std::size_t k, JsonArena* arena) {
    const JsonElementSpan& e = p.spans[k];
    JsonValue* slot;
    if (object) {
      JsonResult<std::string> key = json_parse_string_slice(text_, e.key_start, e.key_end);
      if (!key) return fail();
      p.hashes[k] = hash_(key.value());
      p.members[k].key = key.value();
      slot = &p.members[k].value;
    } else {
      slot = &p.values[k];
    }
    JsonTreeAccess::set_resource(*slot, arena);
    if (!detail::read_slice_into(text_, e.value_start, e.value_end, 2, *slot)) return fail();
    return true;
  }

  static std::uint64_t next_id() noexcept {
    static std::atomic<std::uint64_t> ids{0};
    return ids.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  std::string_view text_;
  const std::uint64_t id_ = next_id();
  const JsonParallelLimits& limits_;
  const StringHash hash_;
  Scratch scratch_{std::max<std::size_t>(text_.size() / 8, 4096)};
  std::pmr::deque<Batch> batches_{&scratch_};
  std::atomic<bool> failed_{false};
  std::mutex arenas_mutex_;
  std::vector<JsonArena*> arenas_;  // held until the root takes them over
};

}  // namespace

namespace detail {

std::optional<std::vector<JsonReadTask>> json_read_plan(std::string_view text,
                                                        const JsonParallelLimits& limits) {
  std::optional<Plan> plan = make_plan(text, limits);
  if (!plan) return std::nullopt;
  return std::move(plan->tasks);
}

std::optional<JsonValue> json_parse_parallel_attempt(std::span<const std::uint8_t> bytes,
                                                     const JsonParallelLimits& limits) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return ParallelRead(text, limits).run();
}

}  // namespace detail

JsonResult<JsonValue> json_parse_parallel(std::span<const std::uint8_t> bytes, JsonParseMode mode) {
  const bool parallel = mode == JsonParseMode::Parallel ||
                        (mode == JsonParseMode::Auto && bytes.size() >= kJsonParallelParseBytes);
  if (parallel) {
    if (std::optional<JsonValue> v = detail::json_parse_parallel_attempt(bytes, {})) {
      return std::move(*v);
    }
  }
  return json_parse(bytes);
}

JsonResult<JsonValue> json_parse_parallel(std::string_view text, JsonParseMode mode) {
  return json_parse_parallel(std::span<const std::uint8_t>(
                                 reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                             mode);
}

}  // namespace vntcore::json
