#include "export_session.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "vntcore/bridge.h"
#include "vntcore/vntcore_interface.h"

namespace vntfuzz {

namespace {

// Exports that take long by design run on their first call and then on one
// call in kCappedEvery, so they stay reached without slowing every run.
constexpr std::string_view kCapped[] = {"signet_root_key"};
constexpr unsigned kCappedEvery = 4096;

// Exports whose integer arguments are sizes the caller picks (a size beyond
// memory faults by design): their integers stay below 65536.
constexpr std::string_view kSized[] = {"vntcore_bench_lift"};

constexpr unsigned kMaxCalls = 16;              // calls per input
constexpr std::size_t kMaxElements = 1u << 16;  // framed list elements per call
constexpr std::size_t kMaxBytes = 1u << 16;     // one framed byte run

[[noreturn]] void trap(const char* what, const char* name, const ByteBuffer* text) {
  std::fprintf(stderr, "export fuzz: %s in %s", what, name);
  if (text != nullptr && text->data != nullptr)
    std::fprintf(stderr, ": %.*s", static_cast<int>(text->len),
                 reinterpret_cast<const char*>(text->data));
  std::fprintf(stderr, "\n");
  __builtin_trap();
}

void free_buffer(ByteBuffer b) {
  CallStatus st{};
  if (b.data != nullptr || b.len != 0 || b.capacity != 0) ffi_vntcore_buffer_free(b, &st);
}

std::uint64_t panic_count() {
  CallStatus st{};
  return bind_vntcore_fn_func_vntcore_panic_count(&st);
}

std::uint32_t fnv1a32(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (const char c : s) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

class Session;

struct FuzzExport {
  const char* name;
  const char* symbol;
  void (*call)(Session&);
};

struct FuzzObject {
  const char* name;
  void* (*clone)(void*, CallStatus*);
  void (*free)(void*, CallStatus*);
};

class Session {
 public:
  Session(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() {
    for (auto& [obj, handle] : handles_) free_handle(obj, handle);
  }

  bool empty() const { return p_ == end_; }
  const char* current() const { return current_; }
  void begin(const char* name) {
    current_ = name;
    sized_ =
        std::find(std::begin(kSized), std::end(kSized), std::string_view(name)) != std::end(kSized);
    budget_ = kMaxElements;
  }

  std::uint8_t byte() { return p_ == end_ ? 0 : *p_++; }

  std::uint64_t raw(unsigned width) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = v << 8 | byte();
    return v;
  }

  // At most n, and no more than the input still holds.
  std::size_t take(std::size_t n) const { return std::min(n, static_cast<std::size_t>(end_ - p_)); }

  std::size_t length(std::size_t cap) {
    const std::size_t n = static_cast<std::size_t>(raw(2));
    return std::min(n, cap);
  }

  // Scalars: mostly small values and edges, sometimes any bit pattern.
  template <typename T>
  T scalar() {
    const std::uint8_t b = byte();
    if constexpr (std::is_floating_point_v<T>) {
      static constexpr double edges[] = {0.0,
                                         -0.0,
                                         1.0,
                                         -1.0,
                                         0.5,
                                         1e-310,
                                         1e308,
                                         -1e308,
                                         __builtin_nan(""),
                                         __builtin_inf(),
                                         -__builtin_inf(),
                                         255.0,
                                         65535.0,
                                         3200.0,
                                         1667.0,
                                         25000.0};
      if (b < 96) return static_cast<T>(b) / static_cast<T>(16);
      if (b < 160) return static_cast<T>(edges[b % 16]);
      if constexpr (sizeof(T) == 4) {
        const auto bits = static_cast<std::uint32_t>(raw(4));
        T v;
        std::memcpy(&v, &bits, 4);
        return v;
      } else {
        const std::uint64_t bits = raw(8);
        T v;
        std::memcpy(&v, &bits, 8);
        return v;
      }
    } else {
      using U = std::make_unsigned_t<T>;
      if (sized_) return static_cast<T>(raw(2));
      static constexpr std::uint64_t edges[] = {
          0,     1,     2,     255,   256,        511,        512,        513,
          32767, 32768, 65535, 65536, 0x7fffffff, 0x80000000, 0xffffffff, ~0ull};
      if (b < 96) return static_cast<T>(b);
      if (b < 160) return static_cast<T>(static_cast<U>(edges[b % 16]));
      return static_cast<T>(static_cast<U>(raw(sizeof(T))));
    }
  }

  int8_t boolean() { return static_cast<int8_t>(byte() & 1); }

  ByteBuffer to_buffer(const std::vector<std::uint8_t>& v) {
    CallStatus st{};
    const ForeignBytes fb{static_cast<std::int32_t>(v.size()), v.empty() ? nullptr : v.data()};
    return ffi_vntcore_buffer_from_bytes(fb, &st);
  }

  // A borrowed view into the input itself, read in place as the host lends it.
  ForeignBytes borrowed() {
    const std::size_t n = take(length(kMaxBytes));
    const ForeignBytes fb{static_cast<std::int32_t>(n), n == 0 ? nullptr : p_};
    p_ += n;
    return fb;
  }

  // Text as the host sends it: always valid UTF-8 (bytes above 0x7F become
  // the two-byte sequences of U+0080..U+00FF).
  void text(std::vector<std::uint8_t>& out, std::size_t n) {
    for (std::size_t i = 0; i < n && p_ != end_; ++i) {
      const std::uint8_t c = byte();
      if (c < 0x80) {
        out.push_back(c);
      } else {
        out.push_back(static_cast<std::uint8_t>(0xC0 | c >> 6));
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
      }
    }
  }

  ByteBuffer top_string() {
    std::vector<std::uint8_t> v;
    text(v, length(kMaxBytes));
    return to_buffer(v);
  }

  // An owned argument: mostly a well-formed value of its type, sometimes raw
  // bytes (refusals), sometimes a well-formed value cut short or followed
  // by junk.
  ByteBuffer buffer(const char* prog, std::size_t len) {
    const std::uint8_t mode = byte();
    std::vector<std::uint8_t> v;
    if (mode % 16 == 0) {
      const std::size_t n = take(length(kMaxBytes));
      v.assign(p_, p_ + n);
      p_ += n;
      return to_buffer(v);
    }
    const auto* code = reinterpret_cast<const std::uint8_t*>(prog);
    const std::uint8_t* stop = code + len;
    frame(code, v);
    if (code != stop) trap("type program not consumed", current_, nullptr);
    if (mode % 16 == 1 && !v.empty()) v.resize(v.size() - 1 - byte() % v.size());
    if (mode % 16 == 2) v.push_back(byte());
    return to_buffer(v);
  }

  void* take_handle(const char* obj) {
    std::vector<std::size_t> of;
    for (std::size_t i = 0; i < handles_.size(); ++i)
      if (std::strcmp(handles_[i].first, obj) == 0) of.push_back(i);
    if (of.empty()) {
      taken_.push_back({obj, nullptr});
      return nullptr;
    }
    void* const h = handles_[of[byte() % of.size()]].second;
    CallStatus st{};
    void* const ref = find(obj).clone(h, &st);
    if (st.code != 0 || ref == nullptr) trap("clone failed", obj, &st.error_buf);
    taken_.push_back({obj, ref});
    return ref;
  }
  void drop_taken() {
    for (auto& [obj, h] : taken_)
      if (h != nullptr) free_handle(obj, h);
    taken_.clear();
  }
  void keep_taken() { taken_.clear(); }

  void result_buffer(ByteBuffer b) { free_buffer(b); }
  void result_bool(int8_t v) {
    if (v != 0 && v != 1) trap("bool result neither 0 nor 1", current_, nullptr);
  }
  void result_handle(const char* obj, void* h, const CallStatus& st) {
    if (st.code == 0 && h == nullptr) trap("null handle on success", current_, nullptr);
    if (h != nullptr) handles_.push_back({obj, h});
  }

  void finish(CallStatus& st) {
    called_ = true;
    if (st.code == VNTCORE_CALL_UNEXPECTED) {
      static constexpr char kRefused[] = "Failed to convert arg '";
      const ByteBuffer& e = st.error_buf;
      if (e.data == nullptr || e.len < sizeof kRefused - 1 ||
          std::memcmp(e.data, kRefused, sizeof kRefused - 1) != 0)
        trap("status 2 that is no refused argument", current_, &e);
    } else if (st.code != VNTCORE_CALL_SUCCESS && st.code != VNTCORE_CALL_ERROR) {
      trap("unknown call status", current_, nullptr);
    }
    free_buffer(st.error_buf);
  }
  bool called() const { return called_; }
  void reset_called() { called_ = false; }

 private:
  static const FuzzObject& find(const char* obj);

  static void free_handle(const char* obj, void* h) {
    CallStatus st{};
    find(obj).free(h, &st);
    if (st.code != 0) trap("free failed", obj, &st.error_buf);
  }

  // Frames one value of the type at `code`, advancing past its program.
  void frame(const std::uint8_t*& code, std::vector<std::uint8_t>& v) {
    const std::uint8_t c = *code++;
    auto put = [&](std::uint64_t x, unsigned width) {
      for (unsigned i = width; i-- > 0;) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    };
    auto count = [&](std::size_t cap) {
      std::size_t n = byte() % (cap + 1);
      if (n > budget_) n = budget_;
      budget_ -= n;
      return n;
    };
    switch (c) {
      case 'B': v.push_back(scalar<std::uint8_t>()); break;
      case 'I': put(scalar<std::uint32_t>(), 4); break;
      case 'i': put(static_cast<std::uint32_t>(scalar<std::int32_t>()), 4); break;
      case 'L': put(scalar<std::uint64_t>(), 8); break;
      case 'l': put(static_cast<std::uint64_t>(scalar<std::int64_t>()), 8); break;
      case 'f': {
        const float f = scalar<float>();
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put(bits, 4);
        break;
      }
      case 'd': {
        const double d = scalar<double>();
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        put(bits, 8);
        break;
      }
      case 'z': v.push_back(byte() & 1); break;
      case 's': {
        std::vector<std::uint8_t> t;
        text(t, length(kMaxBytes));
        put(t.size(), 4);
        v.insert(v.end(), t.begin(), t.end());
        break;
      }
      case 'y': {
        const std::size_t n = take(length(kMaxBytes));
        put(n, 4);
        v.insert(v.end(), p_, p_ + n);
        p_ += n;
        break;
      }
      case 'V':
      case 'M': {
        const std::uint8_t* elem = code;
        const std::size_t n = count(c == 'V' ? 64 : 16);
        put(n, 4);
        if (n == 0) skip(code, c == 'V' ? 1 : 2);
        for (std::size_t i = 0; i < n; ++i) {
          code = elem;
          frame(code, v);
          if (c == 'M') frame(code, v);
        }
        break;
      }
      case 'O':
        if (byte() % 4 == 0) {
          v.push_back(0);
          skip(code, 1);
        } else {
          v.push_back(1);
          frame(code, v);
        }
        break;
      case 'R': {
        const std::uint8_t n = *code++;
        for (std::uint8_t i = 0; i < n; ++i) frame(code, v);
        break;
      }
      case 'E': {
        const std::uint8_t n = *code++;
        put(1u + byte() % n, 4);
        break;
      }
      case 'U': {
        const std::uint8_t n = *code++;
        const unsigned pick = byte() % n;
        put(1u + pick, 4);
        for (unsigned k = 0; k < n; ++k) {
          const std::uint8_t fields = *code++;
          for (std::uint8_t i = 0; i < fields; ++i) {
            if (k == pick)
              frame(code, v);
            else
              skip(code, 1);
          }
        }
        break;
      }
      default: trap("unknown type code", current_, nullptr);
    }
  }

  // Steps over the programs of `n` types without framing them.
  static void skip(const std::uint8_t*& code, unsigned n) {
    for (unsigned k = 0; k < n; ++k) {
      const std::uint8_t c = *code++;
      switch (c) {
        case 'V':
        case 'O': skip(code, 1); break;
        case 'M': skip(code, 2); break;
        case 'R': skip(code, *code++); break;
        case 'E': ++code; break;
        case 'U': {
          const std::uint8_t variants = *code++;
          for (std::uint8_t i = 0; i < variants; ++i) skip(code, *code++);
          break;
        }
        default: break;
      }
    }
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  const char* current_ = "";
  std::size_t budget_ = kMaxElements;
  bool called_ = false;
  bool sized_ = false;
  std::vector<std::pair<const char*, void*>> handles_;
  std::vector<std::pair<const char*, void*>> taken_;
};

#include "fuzz_calls.inc"

constexpr std::size_t kExportCount = sizeof kFuzzExports / sizeof kFuzzExports[0];

// Selectors pick exports by the hash of their name: a selector belongs to
// the export with the next hash at or above it (wrapping), so exports added
// later take selectors only from their neighbours and existing seeds keep
// reaching the export they were written for.
struct Ring {
  std::vector<std::pair<std::uint32_t, std::size_t>> points;
  Ring() {
    for (std::size_t i = 0; i < kExportCount; ++i)
      points.push_back({fnv1a32(kFuzzExports[i].name), i});
    std::sort(points.begin(), points.end());
  }
  std::size_t pick(std::uint32_t selector) const {
    auto it = std::lower_bound(points.begin(), points.end(),
                               std::pair<std::uint32_t, std::size_t>{selector, 0});
    if (it == points.end()) it = points.begin();
    return it->second;
  }
};

const Ring& ring() {
  static const Ring r;
  return r;
}

std::set<std::string>& called_set() {
  static std::set<std::string> s;
  return s;
}

unsigned& capped_calls(std::size_t i) {
  static unsigned counts[kExportCount] = {};
  return counts[i];
}

bool capped(const char* name) {
  return std::find(std::begin(kCapped), std::end(kCapped), std::string_view(name)) !=
         std::end(kCapped);
}

}  // namespace

const FuzzObject& Session::find(const char* obj) {
  for (std::size_t i = 0; kFuzzObjects[i].name != nullptr; ++i)
    if (std::strcmp(kFuzzObjects[i].name, obj) == 0) return kFuzzObjects[i];
  trap("unknown object", obj, nullptr);
}

void run_input(const std::uint8_t* data, std::size_t size) {
  Session s(data, size);
  for (unsigned n = 0; n < kMaxCalls && !s.empty(); ++n) {
    const auto selector = static_cast<std::uint32_t>(s.raw(4));
    const std::size_t i = ring().pick(selector);
    const FuzzExport& e = kFuzzExports[i];
    if (capped(e.name) && capped_calls(i)++ % kCappedEvery != 0) continue;
    s.begin(e.name);
    s.reset_called();
    const std::uint64_t before = panic_count();
    e.call(s);
    if (panic_count() != before) {
      CallStatus st{};
      ByteBuffer last = bind_vntcore_fn_func_vntcore_last_panic(&st);
      trap("internal fault", e.name, &last);
    }
    if (s.called()) called_set().insert(e.name);
  }
}

std::vector<std::string> export_names() {
  std::vector<std::string> out;
  for (const FuzzExport& e : kFuzzExports) out.push_back(e.name);
  return out;
}

std::vector<std::string> called_names() { return {called_set().begin(), called_set().end()}; }

std::uint32_t selector_of(const std::string& name) { return fnv1a32(name); }

}  // namespace vntfuzz
