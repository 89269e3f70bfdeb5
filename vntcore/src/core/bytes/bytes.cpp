#include "bytes/bytes.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>

#include "bytes/kept_blocks.hpp"
#include "bytes/secure_wipe.hpp"
#include "ffi_guard/fault.hpp"

namespace vntcore {

void secure_wipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
#if defined(__GNUC__) || defined(__clang__)
  // A plain memset, then a barrier that tells the compiler the cleared bytes
  // are still read, so the stores stay.
  std::memset(data, 0, size);
  __asm__ volatile("" : : "r"(data) : "memory");
#else
  volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
#endif
}

namespace {

// Buffers of kLargeBuffer bytes and more come from blocks of their block
// class and go back to a cache of freed blocks when they are freed: a host
// that passes a megabyte in and takes one back on every call would
// otherwise have the heap give the block back to the system and fault it in
// page by page again each time. The blocks are plain malloc blocks, so the
// host's buffer record stays what it always was.
constexpr std::uint64_t kLargeBuffer = 128 * 1024;
constexpr std::size_t kKeptBufferBytes = std::size_t{64} << 20;
constexpr int kKeptBuffers = 16;

KeptBlocks& kept_buffers() noexcept {
  static KeptBlocks* const kept = new KeptBlocks(kKeptBufferBytes, kKeptBuffers);
  return *kept;
}

// Buffers of up to SmallBlocks::kMax bytes come from blocks of seven size
// classes that go back to a short list per class when freed: a host that
// passes three short arguments in and takes a result back pays four
// allocations and four frees a call, and each takes the Windows heap several
// times as long as glibc's. Only blocks handed out from here are taken back,
// each one listed until it is freed, so a record whose pointer or capacity is
// not what was handed out is freed as before and never handed out again. The
// blocks are plain malloc blocks of their class size, and the record says the
// size asked for, as it always did.
class SmallBlocks {
 public:
  static constexpr std::size_t kMax = 4096;

  // A block of the class of n (1 to kMax bytes), listed; nullptr when the
  // list is full (the caller allocates one itself, unlisted).
  void* alloc(std::size_t n) {
    const int c = class_of(n);
    {
      const std::lock_guard lock(mutex_);
      if (listed_ >= kMaxListed) return nullptr;
      if (count_[c] > 0) {
        void* p = kept_[c][--count_[c]];
        list(p, c);
        return p;
      }
    }
    void* p = std::malloc(kClassBytes[c]);
    if (p == nullptr) throw std::bad_alloc();
    const std::lock_guard lock(mutex_);
    if (listed_ < kMaxListed) list(p, c);
    return p;
  }

  // The class size of a listed block, or 0.
  std::size_t size_of(const void* p) noexcept {
    if (p == nullptr) return 0;
    const std::lock_guard lock(mutex_);
    const std::size_t i = find(p);
    return i == kNone ? 0 : kClassBytes[cls_[i]];
  }

  // Takes a listed block back (kept or freed); false when p is not listed.
  bool give(void* p) noexcept {
    if (p == nullptr) return false;
    {
      const std::lock_guard lock(mutex_);
      const std::size_t i = find(p);
      if (i == kNone) return false;
      const int c = cls_[i];
      unlist(i);
      if (count_[c] < kKeptPerClass) {
        kept_[c][count_[c]++] = p;
        return true;
      }
    }
    std::free(p);
    return true;
  }

 private:
  static constexpr int kClasses = 7;
  static constexpr std::size_t kClassBytes[kClasses] = {64, 128, 256, 512, 1024, 2048, 4096};
  static constexpr int kKeptPerClass = 32;
  // An open-addressed table of the listed blocks, at most half full.
  static constexpr std::size_t kSlots = 4096;
  static constexpr std::size_t kMaxListed = kSlots / 2;
  static constexpr std::size_t kNone = kSlots;

  static int class_of(std::size_t n) noexcept {
    int c = 0;
    while (kClassBytes[c] < n) ++c;
    return c;
  }
  static std::size_t home(const void* p) noexcept {
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    return static_cast<std::size_t>((v >> 4) * 0x9E3779B97F4A7C15ull >> 52) & (kSlots - 1);
  }
  std::size_t find(const void* p) const noexcept {
    for (std::size_t i = home(p);; i = (i + 1) & (kSlots - 1)) {
      if (block_[i] == p) return i;
      if (block_[i] == nullptr) return kNone;
    }
  }
  void list(void* p, int c) noexcept {
    std::size_t i = home(p);
    while (block_[i] != nullptr) i = (i + 1) & (kSlots - 1);
    block_[i] = p;
    cls_[i] = static_cast<std::uint8_t>(c);
    ++listed_;
  }
  // Removes slot i, moving later entries of its run back so every entry
  // stays reachable from its home slot.
  void unlist(std::size_t i) noexcept {
    block_[i] = nullptr;
    --listed_;
    for (std::size_t j = (i + 1) & (kSlots - 1); block_[j] != nullptr; j = (j + 1) & (kSlots - 1)) {
      const std::size_t h = home(block_[j]);
      // The entry at j may move to i when its home is not within (i, j].
      const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
      if (stays) continue;
      block_[i] = block_[j];
      cls_[i] = cls_[j];
      block_[j] = nullptr;
      i = j;
    }
  }

  std::mutex mutex_;
  void* block_[kSlots] = {};
  std::uint8_t cls_[kSlots] = {};
  std::size_t listed_ = 0;
  void* kept_[kClasses][kKeptPerClass] = {};
  int count_[kClasses] = {};
};

SmallBlocks& small_blocks() noexcept {
  static SmallBlocks* const blocks = new SmallBlocks();
  return *blocks;
}

// The large blocks handed out and not yet freed, with their true sizes. A
// buffer is only kept when it is found here, so a record whose capacity
// does not say how large its block is (a host's mistake, or a buffer that
// was never the library's) is freed and never handed out again.
struct LargeBlocks {
  std::mutex mutex;
  std::unordered_map<const void*, std::size_t> size;
};

LargeBlocks& large_blocks() noexcept {
  static LargeBlocks* const blocks = new LargeBlocks();
  return *blocks;
}

void block_free(void* p, std::size_t) noexcept { std::free(p); }

// A block of at least n bytes (n at least kLargeBuffer); size is set to its
// true size.
void* large_alloc(std::size_t n, bool zero, std::size_t& size) {
  const std::size_t want = block_class(n);
  void* p = kept_buffers().take(want, 2 * want, size);
  if (p != nullptr) {
    if (zero) std::memset(p, 0, n);
  } else {
    size = want;
    p = zero ? std::calloc(want, 1) : std::malloc(want);
    if (p == nullptr) throw std::bad_alloc();
  }
  try {
    LargeBlocks& blocks = large_blocks();
    std::lock_guard<std::mutex> lock(blocks.mutex);
    blocks.size[p] = size;
  } catch (...) {
    std::free(p);
    throw;
  }
  return p;
}

// The true size of a large block handed out (removed from the table), or 0.
std::size_t large_forget(const void* p) noexcept {
  LargeBlocks& blocks = large_blocks();
  std::lock_guard<std::mutex> lock(blocks.mutex);
  auto it = blocks.size.find(p);
  if (it == blocks.size.end()) return 0;
  const std::size_t size = it->second;
  blocks.size.erase(it);
  return size;
}

// The true size of a large block handed out, or 0.
std::size_t large_size(const void* p) noexcept {
  LargeBlocks& blocks = large_blocks();
  std::lock_guard<std::mutex> lock(blocks.mutex);
  auto it = blocks.size.find(p);
  return it == blocks.size.end() ? 0 : it->second;
}

}  // namespace

ByteBuffer buffer_alloc(std::uint64_t size, bool zero) {
  if (size > kMaxBufferSize)
    throw BridgeFault("ByteBuffer size exceeds the largest signed 64-bit value");
  if (size == 0) return ByteBuffer{};
  if (size > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  const std::size_t n = static_cast<std::size_t>(size);
  void* p;
  if (size >= kLargeBuffer) {
    std::size_t block = 0;
    p = large_alloc(n, zero, block);
  } else if (n <= SmallBlocks::kMax && (p = small_blocks().alloc(n)) != nullptr) {
    if (zero) std::memset(p, 0, n);
  } else {
    p = zero ? std::calloc(n, 1) : std::malloc(n);
    if (p == nullptr) throw std::bad_alloc();
  }
  return ByteBuffer{size, size, static_cast<std::uint8_t*>(p)};
}

void buffer_grow(ByteBuffer& buf, std::uint64_t capacity) {
  if (capacity <= buf.capacity) return;
  if (capacity > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  const std::size_t n = static_cast<std::size_t>(capacity);
  const std::size_t block =
      buf.data != nullptr && buf.capacity >= kLargeBuffer ? large_size(buf.data) : 0;
  if (block >= n) {  // the block's class has the room already
    buf.capacity = capacity;
    return;
  }
  const std::size_t small = capacity < kLargeBuffer ? small_blocks().size_of(buf.data) : 0;
  if (small >= n) {  // a listed block whose class has the room
    buf.capacity = capacity;
    return;
  }
  if (capacity < kLargeBuffer && small == 0) {
    void* p = std::realloc(buf.data, n);
    if (p == nullptr) throw std::bad_alloc();
    buf.data = static_cast<std::uint8_t*>(p);
    buf.capacity = capacity;
    return;
  }
  if (capacity < kLargeBuffer) {  // a listed block outgrows its class
    ByteBuffer grown = buffer_alloc(capacity, false);
    if (buf.len != 0) std::memcpy(grown.data, buf.data, static_cast<std::size_t>(buf.len));
    grown.len = buf.len;
    buffer_release(buf);
    buf = grown;
    return;
  }
  std::size_t size = 0;
  void* p = large_alloc(n, false, size);
  if (buf.len != 0) std::memcpy(p, buf.data, static_cast<std::size_t>(buf.len));
  const std::uint64_t len = buf.len;
  buffer_release(buf);
  buf = ByteBuffer{capacity, len, static_cast<std::uint8_t*>(p)};
}

void buffer_release(ByteBuffer& buf) noexcept {
  // Whatever the record's capacity says, a listed block goes back to its list.
  if (small_blocks().give(buf.data)) {
    buf = ByteBuffer{};
    return;
  }
  if (buf.data != nullptr && buf.capacity >= kLargeBuffer) {
    const std::size_t size = large_forget(buf.data);
    if (size != 0 && kept_buffers().keep(buf.data, size, block_free)) {
      buf = ByteBuffer{};
      return;
    }
  }
  std::free(buf.data);
  buf = ByteBuffer{};
}

ByteBuffer buffer_copy(std::span<const std::uint8_t> bytes) {
  ByteBuffer b = buffer_alloc(bytes.size(), false);
  if (!bytes.empty()) std::memcpy(b.data, bytes.data(), bytes.size());
  return b;
}

ByteBuffer buffer_from_text(std::string_view text) {
  try {
    return buffer_copy({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  } catch (...) {
    return ByteBuffer{};
  }
}

ByteList::ByteList(std::size_t len) {
  VNT_CHECK(len <= 0x7FFF'FFFFu, "byte list longer than 2147483647 bytes");
  buf_ = buffer_alloc(len + 4, false);
}

ByteList& ByteList::operator=(ByteList&& o) noexcept {
  if (this != &o) {
    buffer_release(buf_);
    buf_ = o.buf_;
    o.buf_ = ByteBuffer{};
  }
  return *this;
}

ByteBuffer ByteList::release_encoded() {
  if (buf_.data == nullptr) {
    ByteBuffer b = buffer_alloc(4, true);
    return b;
  }
  const std::uint64_t n = buf_.len - 4;
  buf_.data[0] = static_cast<std::uint8_t>(n >> 24);
  buf_.data[1] = static_cast<std::uint8_t>(n >> 16);
  buf_.data[2] = static_cast<std::uint8_t>(n >> 8);
  buf_.data[3] = static_cast<std::uint8_t>(n);
  ByteBuffer out = buf_;
  buf_ = ByteBuffer{};
  return out;
}

}  // namespace vntcore
