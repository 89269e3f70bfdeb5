// The resting-safety exports of the built library, called as the host's
// bridge calls them: owned texts and an encoded fixture record in, encoded
// optional rules and byte lists out.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host.hpp"

namespace vnthost {
namespace {

// Checks the rule lookup and the fixture resolver through one shared library handle, comparing raw
// result bytes. The lookup takes two plain texts and returns an optional record, while the
// resolver takes one encoded record built by Input. Failed conversions must give status 2 with a
// message and leave the library's panic counter as it was.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

// A text argument is its bare bytes; texts inside a record go through put_str, which puts a u32
// length in front.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
void put_u8(Bytes& b, std::uint8_t v) { b.push_back(v); }

std::uint64_t panic_count() {
  Status s;
  return core().fn<std::uint64_t(CallStatus*)>("bind_vntcore_fn_func_vntcore_panic_count")(&s);
}

TEST(RestingSafetyExports, RuleCountAndLookups) {
  Status s;
  EXPECT_EQ(core().fn<std::uint32_t(CallStatus*)>(
                "bind_vntcore_fn_func_resting_safety_shutter_rules_count")(&s),
            28u);
  EXPECT_EQ(s.code(), 0);

  using LookupFn = ByteBuffer(ByteBuffer, ByteBuffer, CallStatus*);
  auto lookup = core().fn<LookupFn>("bind_vntcore_fn_func_resting_safety_lookup_shutter_rule");
  Status found_status;
  // Found through the name keys; the record holds the table's own texts.
  const Bytes found = core().take(lookup(core().buffer(text("jb lighting")),
                                         core().buffer(text("p18-wash-hp")), &found_status));
  EXPECT_EQ(found_status.code(), 0);
  Bytes want;
  put_u8(want, 1);
  put_str(want, "JB-Lighting");
  put_str(want, "P18 Wash HP");
  put_u32(want, 16);
  put_u8(want, 0);
  EXPECT_EQ(found, want);

  Status missing_status;
  // An unknown fixture is no error: the result is the absent byte with status 0.
  EXPECT_EQ(core().take(lookup(core().buffer(text("Aputure")), core().buffer(text("LS 300X")),
                               &missing_status)),
            Bytes{0});
  EXPECT_EQ(missing_status.code(), 0);
}

// The fixture record of the Cameo example with its nested lists.
struct Input {
  std::vector<std::string> names = {"", "", "Cameo", "Flat Storm", "", "", ""};
  std::uint32_t footprint = 4;
  std::vector<std::uint32_t> roles = {5, 5, 5, 1};
  // Encoded as a count and one byte per element, unlike the roles, which take four bytes each.
  Bytes fine = {0, 1};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> caps = {{2, 12}};
  std::uint8_t silent = 1;  // the lighting-mode slot's boolean byte

  // The record carries no field names, so the order of these writes is the format: moving one
  // shifts all that follows.
  Bytes encode() const {
    Bytes b;
    for (const std::string& n : names) put_str(b, n);
    put_u32(b, footprint);
    put_u32(b, static_cast<std::uint32_t>(roles.size()));
    for (std::uint32_t r : roles) put_u32(b, r);
    put_u32(b, static_cast<std::uint32_t>(fine.size()));
    b.insert(b.end(), fine.begin(), fine.end());
    put_u32(b, 0);  // exact_roles
    put_u32(b, 0);  // snap_steps
    put_u32(b, static_cast<std::uint32_t>(caps.size()));
    for (const auto& [slot, off] : caps) {
      put_u32(b, slot);
      put_u32(b, off);
    }
    put_u32(b, 1);  // one lighting-mode slot, beyond the footprint
    put_u32(b, 9);
    put_u8(b, silent);
    put_u32(b, 0);
    return b;
  }
};

std::pair<int, Bytes> resolve(const Bytes& input, std::string* message = nullptr) {
  using ResolveFn = ByteBuffer(ByteBuffer, CallStatus*);
  Status s;
  ByteBuffer out = core().fn<ResolveFn>("bind_vntcore_fn_func_resting_safety_resolve_fixture")(
      core().buffer(input), &s);
  // The message is written only when the call fails and is otherwise left as the caller set it.
  if (message != nullptr && s.code() != 0) *message = core().take_text(s.st.error_buf);
  return {s.code(), core().take(out)};
}

TEST(RestingSafetyExports, ResolveFixture) {
  Bytes want;
  // The result starts directly with a u32, without the option byte that leads a lookup result.
  put_u32(want, 1);
  put_u32(want, 0);
  put_u32(want, 8);
  EXPECT_EQ(resolve(Input{}.encode()), std::make_pair(0, want));
}

TEST(RestingSafetyExports, UndecodableInputFailsBeforeTheBody) {
  // Read before the bad calls, since only the difference matters and not the count itself.
  const std::uint64_t faults = panic_count();
  Input bad_bool;
  // A boolean byte must be 0 or 1.
  bad_bool.silent = 2;
  Bytes extra = Input{}.encode();
  extra.push_back(0);
  Bytes bad_text = Input{}.encode();
  // 0xFF never occurs in UTF-8, so the text cannot be decoded although its length is right.
  bad_text[8 + 4] = 0xFF;  // the first byte of the manufacturer, after two empty names
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {bad_bool.encode(), "unexpected byte for Boolean"},
      {extra, "junk data left in buffer after lifting (count: 1)"},
      {Bytes{0, 0, 0}, ""},
      {bad_text, ""},
  };
  for (const auto& [bytes, reason] : cases) {
    std::string message;
    const auto [code, out] = resolve(bytes, &message);
    EXPECT_EQ(code, 2) << reason;
    EXPECT_TRUE(out.empty());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(message.rfind("Failed to convert arg 'input':\n", 0), 0u) << message;
    // An empty reason means that only the prefix is checked, not the rest of the wording.
    if (!reason.empty()) {
      EXPECT_EQ(message, "Failed to convert arg 'input':\n" + reason);
    }
  }
  EXPECT_EQ(panic_count(), faults);
}

}  // namespace
}  // namespace vnthost
