#include "parallel/json_parallel.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

#include "ffi_guard/fault.hpp"
#include "json/json_internal.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::json {

namespace {

using detail::JsonParallelLimits;
using parallel::pool_map_index;
using parallel::pool_thread_count;
using parallel::pool_try_map_index;

// --- structural scan ---

// A set of bytes to look for, with a 16-bytes-at-a-time search where SSE2 is
// there. Up to five bytes.
class ByteSet {
 public:
  template <class... C>
  explicit constexpr ByteSet(C... c) noexcept : bytes_{static_cast<unsigned char>(c)...}, count_(sizeof...(C)) {
    for (std::size_t i = 0; i < count_; ++i) table_[bytes_[i]] = true;
  }

  // Position of the first byte of the set in text[from, end), or end.
  std::size_t find(std::string_view text, std::size_t from) const noexcept {
    const std::size_t n = text.size();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = from;
#if VNT_JSON_SSE2
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i hit = _mm_setzero_si128();
      for (std::size_t k = 0; k < count_; ++k) {
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(bytes_[k]))));
      }
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      i += 16;
    }
#endif
    while (i < n && !table_[p[i]]) ++i;
    return i;
  }

 private:
  std::array<unsigned char, 5> bytes_{};
  std::size_t count_;
  std::array<bool, 256> table_{};
};

const ByteSet kStringStop('"', '\\');
const ByteSet kContainerStop('"', '[', ']', '{', '}');

constexpr std::size_t kNoScan = static_cast<std::size_t>(-1);

std::size_t skip_ws(std::string_view t, std::size_t p) noexcept {
  while (p < t.size() && detail::is_ws(static_cast<unsigned char>(t[p]))) ++p;
  return p;
}

// t[p] is a quotation mark: the position just after the string's closing one.
std::size_t skip_string(std::string_view t, std::size_t p) noexcept {
  ++p;
  for (;;) {
    p = kStringStop.find(t, p);
    if (p >= t.size()) return kNoScan;
    if (t[p] == '"') return p + 1;
    p += 2;  // a backslash takes the byte after it
  }
}

// t[p] is '[' or '{': the position just after the matching closing bracket,
// brackets of either kind counted alike.
std::size_t skip_container_exact(std::string_view t, std::size_t p) noexcept {
  std::size_t depth = 0;
  for (;;) {
    p = kContainerStop.find(t, p);
    if (p >= t.size()) return kNoScan;
    switch (t[p]) {
      case '"':
        p = skip_string(t, p);
        if (p == kNoScan) return kNoScan;
        continue;
      case '[':
      case '{':
        ++depth;
        break;
      default:
        if (--depth == 0) return p + 1;
        break;
    }
    ++p;
  }
}

// Masks of one 64-byte block, bit i for byte i.
struct BlockMasks {
  std::uint64_t quote = 0;
  std::uint64_t backslash = 0;
  std::uint64_t open = 0;   // '[' or '{'
  std::uint64_t close = 0;  // ']' or '}'
};

BlockMasks block_masks(const unsigned char* b) noexcept {
  BlockMasks m;
#if VNT_JSON_SSE2
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
    const auto bits = [&v](char c) {
      return static_cast<std::uint64_t>(
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))));
    };
    const int shift = 16 * k;
    m.quote |= bits('"') << shift;
    m.backslash |= bits('\\') << shift;
    m.open |= (bits('[') | bits('{')) << shift;
    m.close |= (bits(']') | bits('}')) << shift;
  }
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (b[i]) {
      case '"': m.quote |= bit; break;
      case '\\': m.backslash |= bit; break;
      case '[': case '{': m.open |= bit; break;
      case ']': case '}': m.close |= bit; break;
      default: break;
    }
  }
#endif
  return m;
}

// Bit i of the result is the parity of bits 0..i of x.
std::uint64_t prefix_xor(std::uint64_t x) noexcept {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Set bits of x, without a library call on processors whose baseline
// instruction set has no population count.
std::size_t bit_count(std::uint64_t x) noexcept {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
}

// skip_container_exact, 64 bytes at a time: the string state of every byte
// of a block comes from its quotes, minus the ones a backslash takes. That
// holds as long as every backslash stands inside a string; a block with a
// backslash outside one (never in valid JSON) sends the whole scan back to
// the byte-by-byte form, so both give the same answer on every text.
std::size_t skip_container(std::string_view t, std::size_t p) noexcept {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(t.data());
  const std::size_t n = t.size();
  std::size_t depth = 0;
  std::uint64_t in_string = 0;  // all ones when the last block ended inside a string
  bool taken = false;           // the last block ended with a backslash that takes this block's first byte
  for (std::size_t i = p; i < n; i += 64) {
    unsigned char pad[64];
    const unsigned char* b = data + i;
    if (n - i < 64) {
      std::memset(pad, ' ', sizeof pad);
      std::memcpy(pad, data + i, n - i);
      b = pad;
    }
    const BlockMasks m = block_masks(b);
    std::uint64_t escaped = 0;
    std::uint64_t bs = m.backslash;
    if (taken) {
      escaped = 1;
      bs &= ~std::uint64_t{1};
    }
    taken = false;
    while (bs != 0) {
      const int k = __builtin_ctzll(bs);
      if (k == 63) {
        taken = true;
        break;
      }
      escaped |= std::uint64_t{1} << (k + 1);
      bs &= ~(std::uint64_t{3} << k);
    }
    const std::uint64_t strings = prefix_xor(m.quote & ~escaped) ^ in_string;
    in_string = (strings >> 63) != 0 ? ~std::uint64_t{0} : 0;
    if ((m.backslash & ~strings) != 0) return skip_container_exact(t, p);
    const std::uint64_t opens = m.open & ~strings;
    const std::uint64_t closes = m.close & ~strings;
    const std::size_t n_close = bit_count(closes);
    if (n_close < depth) {
      depth = depth + bit_count(opens) - n_close;
      continue;
    }
    for (std::uint64_t s = opens | closes; s != 0; s &= s - 1) {
      const int k = __builtin_ctzll(s);
      if ((opens >> k) & 1) {
        ++depth;
      } else if (--depth == 0) {
        const std::size_t end = i + static_cast<std::size_t>(k) + 1;
        return end <= n ? end : kNoScan;
      }
    }
  }
  return kNoScan;
}

// A value that is neither a string nor a container: up to white space, ',',
// ']' or '}'.
std::size_t skip_scalar(std::string_view t, std::size_t p) noexcept {
  while (p < t.size()) {
    const char c = t[p];
    if (detail::is_ws(static_cast<unsigned char>(c)) || c == ',' || c == ']' || c == '}') break;
    ++p;
  }
  return p;
}

}  // namespace

namespace {

// The scan of json_element_spans, one element at a time, so that a caller
// can work on the elements found so far while the scan goes on. A value that
// is an array or an object is passed over by bracket matching.
class ElementScanner {
 public:
  enum class Step { Element, Closed, Failed };

  ElementScanner(std::string_view text, std::size_t open) noexcept : text_(text), p_(open) {
    if (open >= text.size() || (text[open] != '[' && text[open] != '{')) {
      state_ = Step::Failed;
      return;
    }
    object_ = text[open] == '{';
    close_ = object_ ? '}' : ']';
    ++p_;
  }

  // The next element into span (Element), or the end of the container
  // (Closed, end() just after its closing bracket), or Failed.
  Step next(JsonElementSpan& span) noexcept {
    if (state_ != Step::Element) return state_;
    std::size_t p = skip_ws(text_, p_);
    if (p >= text_.size()) return fail();
    if (text_[p] == close_) return closed(p);
    if (started_) {
      if (text_[p] != ',') return fail();
      p = skip_ws(text_, p + 1);
      if (p >= text_.size()) return fail();
      if (text_[p] == close_) return closed(p);  // one trailing comma
    }
    started_ = true;
    span = JsonElementSpan{};
    if (object_) {
      if (text_[p] != '"') return fail();
      span.key_start = p;
      p = skip_string(text_, p);
      if (p == kNoScan) return fail();
      span.key_end = p;
      p = skip_ws(text_, p);
      if (p >= text_.size() || text_[p] != ':') return fail();
      p = skip_ws(text_, p + 1);
    }
    if (p >= text_.size()) return fail();
    span.value_start = p;
    const char c = text_[p];
    if (c == '"') {
      p = skip_string(text_, p);
    } else if (c == '[' || c == '{') {
      p = skip_container(text_, p);
    } else {
      p = skip_scalar(text_, p);
      if (p == span.value_start) return fail();
    }
    if (p == kNoScan) return fail();
    span.value_end = p;
    p_ = p;
    return Step::Element;
  }

  bool object() const noexcept { return object_; }
  std::size_t end() const noexcept { return p_; }

 private:
  Step fail() noexcept { return state_ = Step::Failed; }
  Step closed(std::size_t p) noexcept {
    p_ = p + 1;
    return state_ = Step::Closed;
  }

  std::string_view text_;
  std::size_t p_;
  bool object_ = false;
  char close_ = ']';
  bool started_ = false;
  Step state_ = Step::Element;
};

// json_element_spans into out: the end of the container, or kNoScan.
std::size_t json_element_spans_into(std::string_view text, std::size_t open,
                                    std::vector<JsonElementSpan>& out) {
  ElementScanner scan(text, open);
  JsonElementSpan span;
  for (;;) {
    switch (scan.next(span)) {
      case ElementScanner::Step::Element:
        out.push_back(span);
        break;
      case ElementScanner::Step::Closed:
        return scan.end();
      case ElementScanner::Step::Failed:
        return kNoScan;
    }
  }
}

}  // namespace

std::optional<JsonContainerSpans> json_element_spans(std::string_view text, std::size_t open) {
  JsonContainerSpans out;
  out.end = json_element_spans_into(text, open, out.elements);
  if (out.end == kNoScan) return std::nullopt;
  return out;
}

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
    if (w != i) members[w] = std::move(members[i]);
    ++w;
  }
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(w), members.end());
}

// Keeps the first member of every key, given the hash of every key.
void dedup_first_hashed(JsonObject& members, const std::vector<std::uint64_t>& hashes) {
  bool any = false;
  const std::vector<bool> drop =
      repeated_keys(members, [&hashes](std::size_t i) { return hashes[i]; }, any);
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
  const std::size_t end = json_element_spans_into(text, open, top);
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
  if (json_element_spans_into(text, top.value_start, m.elements) == kNoScan) return false;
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
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    cuts.push_back(cut);
  }
  cuts.push_back(text.size());
  return pool_try_map_index(cuts.size() - 1, [&](std::size_t j) -> std::optional<char> {
           if (!detail::utf8_valid(text.substr(cuts[j], cuts[j + 1] - cuts[j]))) return std::nullopt;
           return char{1};
         }).has_value();
}

}  // namespace

namespace {

// The parallel read of one text. The root's members are scanned in batches;
// while a batch is read on the pool the scan goes on with the next one, and a
// member value that is split is scanned and read the same way, in parts made
// of whole runs. Every batch and part is read into results of its own; the
// calling thread joins them in text order at the end. Any failure sets the
// shared flag, after which work not yet started is skipped.
class ParallelRead {
 public:
  ParallelRead(std::string_view text, const JsonParallelLimits& limits) : text_(text), limits_(limits) {}

  std::optional<JsonValue> run() {
    const std::size_t open = skip_ws(text_, 0);
    if (open >= text_.size() || text_[open] != '{') return std::nullopt;
    ElementScanner root(text_, open);
    const std::size_t batch = batch_bytes(text_.size());

    // The UTF-8 check beside the scan of the first batch (the scan looks at
    // structure only); nothing is read before the check has passed.
    bool utf8 = false;
    Batch& first = batches_.emplace_back();
    bool scanned = false;
    parallel::pool_join([&] { utf8 = utf8_valid_parallel(text_); },
                        [&] { scanned = scan_batch(root, first, batch); });
    if (!utf8 || !scanned) return std::nullopt;
    read_batches(root, first, batch);
    if (failed_.load() || skip_ws(text_, root.end()) != text_.size()) return std::nullopt;

    std::size_t total = 0;
    for (const Batch& b : batches_) total += b.members.size();
    JsonObject members;
    std::vector<std::uint64_t> hashes;
    members.reserve(total);
    hashes.reserve(total);
    for (Batch& b : batches_) {
      std::move(b.members.begin(), b.members.end(), std::back_inserter(members));
      hashes.insert(hashes.end(), b.hashes.begin(), b.hashes.end());
    }
    dedup_first_hashed(members, hashes);
    return JsonValue(std::move(members));
  }

 private:
  // Root members scanned together, and what they read to.
  struct Batch {
    std::vector<JsonElementSpan> spans;
    JsonObject members;
    std::vector<std::uint64_t> hashes;
    bool last = false;  // the root closes after these
  };
  // Elements of a split value scanned together, cut into runs.
  struct Part {
    std::vector<JsonElementSpan> spans;
    std::vector<std::size_t> run_ends;  // each run ends before this element index
    JsonArray values;                   // array elements
    JsonObject members;                 // object members
    std::vector<std::uint64_t> hashes;  // of the members' keys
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
  bool stopped() const { return failed_.load(std::memory_order_relaxed); }

  // The next root members into b, up to the batch size.
  bool scan_batch(ElementScanner& root, Batch& b, std::size_t batch) {
    std::size_t bytes = 0;
    JsonElementSpan span;
    for (;;) {
      switch (root.next(span)) {
        case ElementScanner::Step::Element:
          b.spans.push_back(span);
          bytes += span.value_end - span.key_start;
          if (bytes >= batch) return true;
          break;
        case ElementScanner::Step::Closed:
          b.last = true;
          return true;
        case ElementScanner::Step::Failed:
          return fail();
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
    Batch& next = batches_.emplace_back();  // references to earlier batches stay valid
    parallel::pool_join([&] { read_batch(b); },
                        [&] {
                          if (!stopped() && scan_batch(root, next, batch)) read_batches(root, next, batch);
                        });
  }

  void read_batch(Batch& b) {
    const std::size_t n = b.spans.size();
    b.members.resize(n);
    b.hashes.resize(n);
    // Consecutive members that are not split go together into items of about
    // a run's size.
    std::vector<std::size_t> cuts{0};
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
      for (std::size_t i = cuts[it]; i < cuts[it + 1]; ++i) {
        if (stopped() || !read_member(b.spans[i], b.members[i], b.hashes[i])) return std::nullopt;
      }
      return char{1};
    });
  }

  // A top-level member: its key, and its value whole or split.
  bool read_member(const JsonElementSpan& span, JsonMember& out, std::uint64_t& hash) {
    JsonResult<std::string> key = json_parse_string_slice(text_, span.key_start, span.key_end);
    if (!key) return fail();
    hash = hash_(key.value());
    out.key = std::move(key).value();
    if (!splits(text_, span, limits_)) {
      JsonResult<JsonValue> value = json_parse_slice(text_, span.value_start, span.value_end, 1);
      if (!value) return fail();
      out.value = std::move(value).value();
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
    std::deque<Part> parts;
    Part& first = parts.emplace_back();
    if (!scan_part(scan, first, part)) return fail();
    read_parts(scan, parts, first, part);
    if (stopped()) return false;

    std::size_t total = 0;
    for (const Part& p : parts) total += p.spans.size();
    if (!scan.object()) {
      JsonArray values;
      values.reserve(total);
      for (Part& p : parts) std::move(p.values.begin(), p.values.end(), std::back_inserter(values));
      out = JsonValue(std::move(values));
      return true;
    }
    JsonObject members;
    std::vector<std::uint64_t> hashes;
    members.reserve(total);
    hashes.reserve(total);
    for (Part& p : parts) {
      std::move(p.members.begin(), p.members.end(), std::back_inserter(members));
      hashes.insert(hashes.end(), p.hashes.begin(), p.hashes.end());
    }
    dedup_first_hashed(members, hashes);
    out = JsonValue(std::move(members));
    return true;
  }

  // The next elements into p: whole runs (a run closes once its elements
  // reach the run size) until the part size is reached, or to the end.
  bool scan_part(ElementScanner& scan, Part& p, std::size_t part) {
    std::size_t bytes = 0;
    std::size_t run = 0;
    JsonElementSpan span;
    for (;;) {
      switch (scan.next(span)) {
        case ElementScanner::Step::Element: {
          p.spans.push_back(span);
          const std::size_t size = span.value_end - (scan.object() ? span.key_start : span.value_start);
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
        case ElementScanner::Step::Failed:
          return false;
      }
    }
  }

  void read_parts(ElementScanner& scan, std::deque<Part>& parts, Part& p, std::size_t part) {
    if (p.last) {
      read_part(p, scan.object());
      return;
    }
    Part& next = parts.emplace_back();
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
      for (std::size_t k = first; k < p.run_ends[r]; ++k) {
        if (stopped() || !read_element(p, object, k)) return std::nullopt;
      }
      return char{1};
    });
  }

  bool read_element(Part& p, bool object, std::size_t k) {
    const JsonElementSpan& e = p.spans[k];
    if (object) {
      JsonResult<std::string> key = json_parse_string_slice(text_, e.key_start, e.key_end);
      if (!key) return fail();
      JsonResult<JsonValue> value = json_parse_slice(text_, e.value_start, e.value_end, 2);
      if (!value) return fail();
      p.hashes[k] = hash_(key.value());
      p.members[k] = JsonMember{std::move(key).value(), std::move(value).value()};
      return true;
    }
    JsonResult<JsonValue> value = json_parse_slice(text_, e.value_start, e.value_end, 2);
    if (!value) return fail();
    p.values[k] = std::move(value).value();
    return true;
  }

  std::string_view text_;
  const JsonParallelLimits& limits_;
  const StringHash hash_;
  std::deque<Batch> batches_;
  std::atomic<bool> failed_{false};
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
  return json_parse_parallel(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      mode);
}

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
  if (n < kParallelOrderMembers || pool_thread_count() < 2) return json_object_canonical_order(members);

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
    return std::span<const JsonKeyToken>(t.tokens).subspan(t.starts[k], t.starts[k + 1] - t.starts[k]);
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
  const auto merge = [&](const auto& self, std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1,
                         std::size_t o) -> void {
    if ((a1 - a0) + (b1 - b0) <= 4 * kOrderPiece) {
      std::merge(at(order, a0), at(order, a1), at(order, b0), at(order, b1), at(scratch, o), less);
      return;
    }
    std::size_t am = 0;
    std::size_t bm = 0;
    if (a1 - a0 >= b1 - b0) {
      am = a0 + (a1 - a0) / 2;
      bm = static_cast<std::size_t>(std::lower_bound(at(order, b0), at(order, b1), order[am], less) - order.begin());
    } else {
      bm = b0 + (b1 - b0) / 2;
      am = static_cast<std::size_t>(std::upper_bound(at(order, a0), at(order, a1), order[bm], less) - order.begin());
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
std::vector<const JsonMember*> member_order(const JsonObject& members, bool sort_keys, bool parallel) {
  if (sort_keys) return parallel ? canonical_order_parallel(members) : json_object_canonical_order(members);
  std::vector<const JsonMember*> order(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) order[i] = &members[i];
  return order;
}

void write_pair(Bytes& out, const JsonMember& m, bool sort_keys) {
  json_write_string(out, m.key);
  out.push_back(':');
  json_write(out, m.value, sort_keys);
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
  const auto runs = [&](std::size_t n, std::size_t len, char open, char close, const auto& write_item) {
    head.push_back(static_cast<std::uint8_t>(open));
    Chunks pieces = pool_map_index(ceil_div(n, len), [&](std::size_t r) {
      Bytes piece;
      if (r > 0) piece.push_back(',');
      for (std::size_t k = r * len; k < std::min(n, (r + 1) * len); ++k) {
        if (k > r * len) piece.push_back(',');
        write_item(piece, k);
      }
      return piece;
    });
    pieces.back().push_back(static_cast<std::uint8_t>(close));
    std::move(pieces.begin(), pieces.end(), std::back_inserter(chunks));
  };
  if (const JsonArray* a = value.if_array()) {
    const std::size_t n = a->size();
    runs(n, detail::json_write_run_length(n, threads, false, limits), '[', ']',
         [&](Bytes& piece, std::size_t k) { json_write(piece, (*a)[k], sort_keys); });
    return chunks;
  }
  const std::vector<const JsonMember*> order = member_order(value.as_object(), sort_keys, true);
  const std::size_t n = order.size();
  runs(n, detail::json_write_run_length(n, threads, true, limits), '{', '}',
       [&](Bytes& piece, std::size_t k) { write_pair(piece, *order[k], sort_keys); });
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
  return std::max<std::size_t>(len, object ? std::max<std::size_t>(limits.write_min_member_run, 1) : 1);
}

void json_write_object_parallel(Bytes& out, const JsonObject& members, bool sort_keys, bool parallel,
                                const JsonParallelLimits& limits) {
  const std::vector<const JsonMember*> order = member_order(members, sort_keys, parallel);
  if (!parallel) {
    out.push_back('{');
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0) out.push_back(',');
      write_pair(out, *order[i], sort_keys);
    }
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
    for (std::size_t i = b; i < e; ++i) {
      const JsonMember& m = *order[i];
      if (!written_in_runs(m.value, limits)) {
        if (i > 0) text.push_back(',');
        write_pair(text, m, sort_keys);
        continue;
      }
      if (!text.empty()) chunks.push_back(std::move(text));
      text = Bytes();
      Chunks own = write_member(m, sort_keys, threads, limits, i > 0);
      std::move(own.begin(), own.end(), std::back_inserter(chunks));
    }
    if (!text.empty()) chunks.push_back(std::move(text));
  });
  join_chunks(out, '{', parts, '}');
}

}  // namespace detail

void json_write_object_parallel(Bytes& out, const JsonObject& members, bool sort_keys, bool parallel) {
  detail::json_write_object_parallel(out, members, sort_keys, parallel, {});
}

Bytes json_write_member_parallel(const JsonMember& member, bool sort_keys) {
  const Chunks chunks = write_member(member, sort_keys, std::max<std::size_t>(pool_thread_count(), 1), {}, false);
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
