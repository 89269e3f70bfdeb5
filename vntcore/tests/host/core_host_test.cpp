// The core service, buffer and benchmark exports of the built library,
// called as the host's bridge calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host.hpp"
#include "meta.hpp"
#include "platform/thread.hpp"
#include "vntcore/version.h"

namespace vnthost {
namespace {

// The Host is built on the first call and lives until the process ends, so the tests of this file
// share one loaded library and whatever state it keeps, such as its fault record and its pool.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

// Needs a process in which no call has faulted yet: the count must be exactly 0, so a test that
// provokes a fault may not run ahead of it.
TEST(CoreServices, FaultRecordStartsEmptyAndVersionIsRaw) {
  auto count = core().fn<uint64_t(CallStatus*)>("bind_vntcore_fn_func_vntcore_panic_count");
  auto last = core().fn<ByteBuffer(CallStatus*)>("bind_vntcore_fn_func_vntcore_last_panic");
  auto version = core().fn<ByteBuffer(CallStatus*)>("bind_vntcore_fn_func_vntcore_version");
  Status s1, s2, s3;
  EXPECT_EQ(count(&s1), 0u);
  // The single zero byte is the tag of an absent optional; a recorded message would have tag 1, a
  // length and the text.
  EXPECT_EQ(core().take(last(&s2)), Bytes{0});
  EXPECT_EQ(core().take_text(version(&s3)), VNTCORE_VERSION);
  // The OR is zero only if each of the three codes is zero.
  EXPECT_EQ(s1.code() | s2.code() | s3.code(), 0);
  EXPECT_EQ(core().fn<uint32_t()>("ffi_vntcore_contract_version")(), 30u);
}

// Runs before any test here starts parallel work in the library, so the
// configuration is the first to make its pool.
TEST(CoreServices, ConfigurePoolMakesOneSetOfNamedWorkers) {
  auto configure = core().fn<void(CallStatus*)>("bind_vntcore_fn_func_vntcore_configure_pool");
  // Sized before the threads start and not resized later, so the reference each thread holds stays
  // valid and no two threads write to one Status.
  std::vector<Status> st(2);
  std::vector<std::thread> callers;
  for (Status& s : st) callers.emplace_back([&configure, &s] { configure(&s); });
  for (std::thread& t : callers) t.join();
  // A third call, made once both threads have been joined, covers configuring a pool that already
  // exists; it must succeed as well and add no workers.
  configure(&st[0]);
  for (Status& s : st) EXPECT_EQ(s.code(), 0);

  // A multiset keeps duplicates, so a second pool would show up as a second "vntcore-0"; a plain
  // set would hide it.
  std::multiset<std::string> names;
  for (const vntcore::platform::ThreadListing& t : vntcore::platform::process_threads()) {
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    if (t.name.rfind("vntcore-", 0) == 0) names.insert(t.name);
  }
  // An unknown parallelism counts as 1 and the size is capped at 6: 4 hardware threads give
  // vntcore-0 to vntcore-3, and 16 give vntcore-0 to vntcore-5.
  const std::size_t w =
      std::min<std::size_t>(vntcore::platform::available_parallelism().value_or(1), 6);
  std::multiset<std::string> expected;
  for (std::size_t i = 0; i < w; ++i) expected.insert("vntcore-" + std::to_string(i));
  EXPECT_EQ(names, expected);
}

// Follows one buffer through a chain of calls. Each reserve takes over the buffer it is given, so
// only the returned one may be used afterwards, and the chain from b to big ends in a single free.
TEST(BufferService, AllocReserveFromBytesFree) {
  auto alloc = core().fn<ByteBuffer(uint64_t, CallStatus*)>("ffi_vntcore_buffer_alloc");
  auto reserve =
      core().fn<ByteBuffer(ByteBuffer, uint64_t, CallStatus*)>("ffi_vntcore_buffer_reserve");
  auto free_ = core().fn<void(ByteBuffer, CallStatus*)>("ffi_vntcore_buffer_free");
  auto from = core().fn<ByteBuffer(ForeignBytes, CallStatus*)>("ffi_vntcore_buffer_from_bytes");

  Status s;
  ByteBuffer b = alloc(4, &s);
  ASSERT_EQ(s.code(), 0);
  EXPECT_EQ(b.capacity, 4u);
  EXPECT_EQ(b.len, 4u);
  EXPECT_EQ(Bytes(b.data, b.data + 4), (Bytes{0, 0, 0, 0}));
  // Room is counted beyond len: 4 + 0 still fits the capacity of 4, so the same block comes back.
  ByteBuffer same = reserve(b, 0, &s);
  EXPECT_EQ(same.data, b.data);
  EXPECT_EQ(same.capacity, 4u);
  ByteBuffer grown = reserve(same, 1, &s);  // max(2*4, 4+1, 8) = 8
  EXPECT_EQ(grown.capacity, 8u);
  // Reserving raises only the capacity; len stays at the 4 bytes in use.
  EXPECT_EQ(grown.len, 4u);
  ByteBuffer big = reserve(grown, 100, &s);  // max(16, 104, 8)
  EXPECT_EQ(big.capacity, 104u);
  free_(big, &s);
  EXPECT_EQ(s.code(), 0);

  ByteBuffer empty = alloc(0, &s);
  EXPECT_EQ(empty.len, 0u);
  EXPECT_EQ(empty.capacity, 0u);
  // max(2*0, 0+3, 8) = 8: here the floor of 8 decides, not the doubling or the request.
  ByteBuffer small = reserve(empty, 3, &s);
  EXPECT_EQ(small.capacity, 8u);
  free_(small, &s);
  // A buffer with no storage may be freed too, so a caller needs no special case for empty
  // results.
  free_(ByteBuffer{}, &s);
  EXPECT_EQ(s.code(), 0);

  const Bytes payload = {1, 2, 3};
  EXPECT_EQ(core().take(from(borrow(payload), &s)), payload);
  EXPECT_EQ(s.code(), 0);
}

// A refusal has three visible parts: code 2, a buffer with null data, and a message in error_buf,
// which the test hands to take even where it does not compare the text.
TEST(BufferService, ImpossibleRequestsAreRefusedWithEmptyBuffers) {
  auto alloc = core().fn<ByteBuffer(uint64_t, CallStatus*)>("ffi_vntcore_buffer_alloc");
  auto reserve =
      core().fn<ByteBuffer(ByteBuffer, uint64_t, CallStatus*)>("ffi_vntcore_buffer_reserve");
  auto from = core().fn<ByteBuffer(ForeignBytes, CallStatus*)>("ffi_vntcore_buffer_from_bytes");

  Status s1;
  // 2^63 is one more than the largest signed 64-bit number, the smallest length past that limit.
  ByteBuffer b = alloc(uint64_t{1} << 63, &s1);
  EXPECT_EQ(s1.code(), 2);
  EXPECT_EQ(b.data, nullptr);
  core().take(s1.st.error_buf);

  // Growth past 2^63 - 1 is refused (the argument is freed, not leaked).
  Status s2;
  // In 64 bits 16 + (2^64 - 9) wraps round to 7, which would look like a request that already
  // fits. The refusal therefore shows that the sum is checked for overflow before it is used.
  ByteBuffer r = reserve(alloc(16, &s2), UINT64_MAX - 8, &s2);
  EXPECT_EQ(s2.code(), 2);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.capacity, 0u);
  core().take(s2.st.error_buf);

  // Only the start of the message is compared, so text after the prefix may differ without failing
  // the test.
  struct Case {
    ForeignBytes bytes;
    const char* prefix;
  };
  // Each case breaks one rule alone: the first has a plausible length without a pointer, the
  // second a real pointer with a negative length.
  const Case cases[] = {
      {{5, nullptr}, "null ForeignBytes had non-zero length"},
      {{-1, reinterpret_cast<const uint8_t*>("x")}, "bytes length negative or overflowed"}};
  for (const Case& c : cases) {
    Status s;
    ByteBuffer out = from(c.bytes, &s);
    EXPECT_EQ(s.code(), 2);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(core().take_text(s.st.error_buf).rfind(c.prefix, 0), 0u) << c.prefix;
  }
}

// A byte list travels as a big-endian four-byte count followed by the bytes. bench_lift produces
// such a list, bench_lower reads one and returns its count, and bench_lower_ref is given bare
// bytes without a count.
TEST(BenchOps, LiftLowerAndLowerRef) {
  auto lift =
      core().fn<ByteBuffer(uint32_t, CallStatus*)>("bind_vntcore_fn_func_vntcore_bench_lift");
  auto lower =
      core().fn<uint32_t(ByteBuffer, CallStatus*)>("bind_vntcore_fn_func_vntcore_bench_lower");
  auto lower_ref = core().fn<uint32_t(ForeignBytes, CallStatus*)>(
      "bind_vntcore_fn_func_vntcore_bench_lower_ref");
  Status s;
  EXPECT_EQ(core().take(lift(3, &s)), (Bytes{0, 0, 0, 3, 0x5A, 0x5A, 0x5A}));
  EXPECT_EQ(core().take(lift(0, &s)), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(lower(core().buffer({0, 0, 0, 2, 9, 9}), &s), 2u);
  // Null is accepted when the length is 0; it stands for an empty view.
  EXPECT_EQ(lower_ref(ForeignBytes{0, nullptr}, &s), 0u);
  const Bytes big(4096, 1);
  EXPECT_EQ(lower_ref(borrow(big), &s), 4096u);
  EXPECT_EQ(s.code(), 0);

  Status bad;
  // The count says 4 but five bytes follow, so one byte is left over after the list has been read,
  // and the refusal reports exactly that 1.
  EXPECT_EQ(lower(core().buffer({0, 0, 0, 4, 1, 2, 3, 4, 5}), &bad), 0u);
  EXPECT_EQ(bad.code(), 2);
  EXPECT_EQ(core().take_text(bad.st.error_buf),
            "Failed to convert arg 'data':\njunk data left in buffer after lifting (count: 1)");

  // An invalid argument record is a fault of the call, named by its invariant.
  Status null_len;
  EXPECT_EQ(lower(ByteBuffer{5, 5, nullptr}, &null_len), 0u);
  EXPECT_EQ(null_len.code(), 2);
  // Unlike the refusal above, the text names no argument, because the record itself is rejected
  // before its contents are read.
  EXPECT_EQ(core().take_text(null_len.st.error_buf), "null ByteBuffer had non-zero length");
}

// Looks up 12 result kinds times 4 operations, 48 symbols, by building each name from its parts.
TEST(Futures, EveryResultKindHasItsSet) {
  for (const char* t :
       {"f32", "f64", "i8", "i16", "i32", "i64", "u8", "u16", "u32", "u64", "buffer", "void"}) {
    for (const char* op : {"poll", "complete", "cancel", "free"}) {
      const std::string name = std::string("ffi_vntcore_future_") + op + "_" + t;
      EXPECT_NE(core().sym(name.c_str()), nullptr) << name;
    }
  }
  Status s;
  // The handle 1 was not obtained from the library, so completing it must end in code 2 and a
  // message.
  core().fn<uint32_t(uint64_t, CallStatus*)>("ffi_vntcore_future_complete_u32")(1, &s);
  EXPECT_EQ(s.code(), 2);
  core().take(s.st.error_buf);
}

// Holds three sources of a checksum against each other: the value computed here from the metadata
// record, the number the exported function returns, and the number in the list file.
TEST(Checksums, FoldOfFnv1aOfTheMetadataRecord) {
  EXPECT_EQ(fnv1a64(reinterpret_cast<const uint8_t*>("abc"), 3), 0xe71fa2190541574bull);
  // The four 16-bit words of the hash are combined with XOR: e71f ^ a219 = 4506, ^ 0541 = 4047, ^
  // 574b = 170c.
  EXPECT_EQ(fold16(0xe71fa2190541574bull), 0x170c);

  const char* path = std::getenv("VNT_CORE_CHECKSUMS");
  ASSERT_NE(path, nullptr);
  std::ifstream in(path);
  std::string name;
  unsigned value = 0;
  int checked = 0;
  // Reads pairs of export name and decimal checksum, and stops at the end of the file or at the
  // first pair that does not parse.
  while (in >> name >> value) {
    const uint8_t* record = static_cast<const uint8_t*>(core().sym(meta_name_for(name).c_str()));
    ASSERT_NE(record, nullptr) << meta_name_for(name);
    const std::size_t len = callable_record_length(record);
    const uint16_t expected = fold16(fnv1a64(record, len));
    EXPECT_EQ(core().fn<uint16_t()>(name)(), expected) << name;
    EXPECT_EQ(value, expected) << name;
    ++checked;
  }
  // A missing or empty list would skip the loop and pass without having compared anything.
  EXPECT_GT(checked, 0);
}

// The committed module of every interface item: the host's bindings place
// and check each operation by it, so a move is a deliberate interface change.
TEST(InterfaceModules, EveryItemSitsInItsCommittedModule) {
  const char* list_path = std::getenv("VNT_INTERFACE_MODULES");
  const char* exports_path = std::getenv("VNT_CORE_EXPORTS");
  ASSERT_NE(list_path, nullptr);
  ASSERT_NE(exports_path, nullptr);
  std::map<std::string, std::string> committed;  // record name -> module path
  std::ifstream list(list_path);
  ASSERT_TRUE(list) << list_path;
  for (std::string line; std::getline(list, line);) {
    // getline leaves the carriage return of a CRLF file on the line; without this a blank line
    // would not count as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, module;
    ASSERT_TRUE(fields >> name >> module) << line;
    // emplace does not replace an existing key, so its second member is false for a name that was
    // listed before.
    EXPECT_TRUE(committed.emplace(name, module).second) << name << " listed twice";
  }

  // Every metadata record the library exports is listed, and nothing else.
  std::set<std::string> exported;
  std::ifstream exports(exports_path);
  for (std::string name; exports >> name;) {
    if (name.starts_with("BIND_META_VNTCORE_")) exported.insert(name);
  }
  ASSERT_FALSE(exported.empty());
  // The two loops check inclusion in both directions, which together means that the sets are
  // equal; each loop names the entries the other side lacks.
  for (const std::string& name : exported) EXPECT_TRUE(committed.count(name)) << name;
  for (const auto& [name, module] : committed) EXPECT_TRUE(exported.count(name)) << name;

  // Each record states its committed module, and names every type by the
  // module that declares it.
  std::map<std::string, std::string> type_module;  // type name -> module path
  // Kept for a second pass: a record may refer to a type whose own record comes later in name
  // order, so references can be checked only when type_module is complete.
  std::vector<std::pair<std::string, MetaModules>> read;
  for (const auto& [name, module] : committed) {
    const auto* record = static_cast<const uint8_t*>(core().sym(name.c_str()));
    ASSERT_NE(record, nullptr) << name;
    MetaModules m = meta_modules(record);
    EXPECT_EQ(m.own, module) << name;
    // Only records whose first byte is 2 to 5 enter the type table; the others are read for their
    // own module and their references.
    if (record[0] >= 2 && record[0] <= 5) type_module[meta_item_name(record)] = m.own;
    read.emplace_back(name, std::move(m));
  }
  for (const auto& [name, m] : read) {
    for (const MetaRef& ref : m.refs) {
      // The lookup has to succeed before operator[] is used below, since that would insert an
      // empty module for an unknown name.
      ASSERT_TRUE(type_module.count(ref.name)) << name << " names " << ref.name;
      EXPECT_EQ(ref.module, type_module[ref.name]) << name << " names " << ref.name;
    }
  }
}

}  // namespace
}  // namespace vnthost
