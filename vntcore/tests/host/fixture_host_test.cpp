// Every road of the binding, through a test-only library generated from the
// same description rules: refusals, faults, errors, records, enumerations
// and object handles.
#include <gtest/gtest.h>

#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

// One library serves the whole file, so its fault count carries over from test to test. Tests
// therefore compare it with a value read beforehand, not with a fixed number.
const Host& fx() {
  static Host h("VNT_FIXTURE_LIB");
  return h;
}

// Hands the message buffer to take, so call it once per status.
std::string refusal(CallStatus& st) { return fx().take_text(st.error_buf); }

// Reads an optional string: byte 0 is the tag, bytes 1 to 4 are the length and the text starts at
// byte 5.
std::string last_panic() {
  Status s;
  Bytes b =
      fx().take(fx().fn<ByteBuffer(CallStatus*)>("bind_vntcore_fn_func_vntcore_last_panic")(&s));
  if (b.empty() || b[0] == 0) return "<absent>";
  return std::string(b.begin() + 5, b.end());
}

uint64_t panic_count() {
  Status s;
  return fx().fn<uint64_t(CallStatus*)>("bind_vntcore_fn_func_vntcore_panic_count")(&s);
}

TEST(Lifting, RecordLengthsAndBoolBytesAreRefusedWithTheArgumentName) {
  auto uid_sum = fx().fn<uint32_t(ByteBuffer, CallStatus*)>("bind_vntcore_fn_func_fixture_uid_sum");
  struct Case {
    Bytes bytes;
    int code;
    const char* text;
  };
  // Eight bytes hold 1 and 2 and give 3. With seven, the first number uses four and leaves 3 of
  // the 4 needed for the second. With nine, both numbers are read and one byte remains.
  const Case cases[] = {
      {{0, 0, 0, 1, 0, 0, 0, 2}, 0, ""},
      {{0, 0, 0, 1, 0, 0, 0},
       2,
       "Failed to convert arg 'uid':\nnot enough bytes remaining in buffer (3 < 4)"},
      {{0, 0, 0, 1, 0, 0, 0, 2, 0},
       2,
       "Failed to convert arg 'uid':\njunk data left in buffer after lifting (count: 1)"},
  };
  for (const Case& c : cases) {
    Status s;
    // Every case makes a new buffer, because the call takes over the one it receives.
    const uint32_t r = uid_sum(fx().buffer(c.bytes), &s);
    EXPECT_EQ(s.code(), c.code);
    if (c.code == 0) {
      EXPECT_EQ(r, 3u);
    } else {
      EXPECT_EQ(r, 0u);
      EXPECT_EQ(refusal(s.st), c.text);
    }
  }

  auto flag =
      fx().fn<ByteBuffer(int8_t, ByteBuffer, CallStatus*)>("bind_vntcore_fn_func_fixture_flag");
  Status ok;
  // A string that is an argument of its own fills its whole buffer and has no length in front,
  // unlike the strings nested in a record below.
  EXPECT_EQ(fx().take_text(flag(1, fx().buffer({'h', 'i'}), &ok)), "hi");
  Status bad;
  ByteBuffer r = flag(2, fx().buffer({'h', 'i'}), &bad);  // the string buffer is still freed
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(bad.code(), 2);
  EXPECT_EQ(refusal(bad.st), "Failed to convert arg 'flag':\nunexpected byte for Boolean");
}

TEST(Lifting, NestedRefusalsAndRoundTrip) {
  auto echo = fx().fn<ByteBuffer(ByteBuffer, CallStatus*)>("bind_vntcore_fn_func_fixture_echo");
  Bytes note;
  put_str(note, "Wash");
  put_u32(note, 2);
  // Two bytes in UTF-8 for one character, so this tag shows that lengths count bytes; the empty
  // tag after it covers length 0.
  put_str(note, "é");
  put_str(note, "");
  note.push_back(1);
  // Doubles inside a record are written with the high byte first.
  for (int b : {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}) note.push_back(static_cast<uint8_t>(b));  // 1.0
  put_u32(note, 1);
  note.push_back(7);
  Status s;
  // Identical bytes show that the record was both read and written correctly, field by field.
  EXPECT_EQ(fx().take(echo(fx().buffer(note), &s)), note);
  EXPECT_EQ(s.code(), 0);

  // Sends one damaged copy of the record, checks that the answer is an empty buffer with code 2,
  // and returns the message for comparison.
  auto refused = [&](Bytes bytes) {
    Status st;
    ByteBuffer out = echo(fx().buffer(bytes), &st);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(st.code(), 2);
    return refusal(st.st);
  };
  Bytes bad_len = note;
  // The title length becomes 0xFF000004, which is negative as a signed 32-bit number and therefore
  // out of range.
  bad_len[0] = 0xFF;
  EXPECT_EQ(refused(bad_len),
            "Failed to convert arg 'note':\nout of range integral type conversion attempted");
  Bytes bad_utf8 = note;
  bad_utf8[16] = 0xFF;  // second byte of "é"
  EXPECT_EQ(refused(bad_utf8),
            "Failed to convert arg 'note':\ninvalid utf-8 sequence of 1 bytes from index 0");
  Bytes bad_tag = note;
  bad_tag[21] = 2;
  EXPECT_EQ(refused(bad_tag), "Failed to convert arg 'note':\nunexpected tag byte for Option");
  // An empty title, then a count of 2,000,000,000 with only eight bytes behind it. Those are read
  // as two empty strings and the third finds 0 bytes left, so the refusal comes from reading the
  // items and not from reserving space for the claimed count.
  Bytes huge_count = {0, 0, 0, 0, 0x77, 0x35, 0x94, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(refused(huge_count),
            "Failed to convert arg 'note':\nnot enough bytes remaining in buffer (0 < 4)");
}

TEST(Lifting, EnumerationNumbersAndMaps) {
  auto scale = fx().fn<uint32_t(ByteBuffer, CallStatus*)>("bind_vntcore_fn_func_fixture_scale");
  Status s;
  // Wire number 2 is BroadcastStudio, whose enumerator is 1, and fixture_scale adds 1 to that.
  EXPECT_EQ(scale(fx().buffer({0, 0, 0, 2}), &s), 2u);
  // Covers both edges of the valid range 1 to 2. Four 0xFF bytes are reported as -1, which shows
  // that the number is read as signed.
  for (auto [bytes, n] : {std::pair<Bytes, const char*>{{0, 0, 0, 0}, "0"},
                          {{0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
                          {{0, 0, 0, 3}, "3"}}) {
    Status st;
    EXPECT_EQ(scale(fx().buffer(bytes), &st), 0u);
    EXPECT_EQ(refusal(st.st),
              std::string("Failed to convert arg 'scale':\nInvalid FixtureScale enum value: ") + n);
  }

  auto shape = fx().fn<ByteBuffer(float, float, CallStatus*)>("bind_vntcore_fn_func_fixture_shape");
  // Tag 2 is the rectangular shape, followed by 0x3F800000 for 1.0 and 0x3F000000 for 0.5.
  EXPECT_EQ(fx().take(shape(1.0f, 0.5f, &s)), (Bytes{0, 0, 0, 2, 0x3F, 0x80, 0, 0, 0x3F, 0, 0, 0}));
  // A zero height selects the round shape, tag 1, with the width 2.0 as its only field.
  EXPECT_EQ(fx().take(shape(2.0f, 0.0f, &s)), (Bytes{0, 0, 0, 1, 0x40, 0, 0, 0}));

  auto map_sum = fx().fn<uint64_t(ByteBuffer, CallStatus*)>("bind_vntcore_fn_func_fixture_map_sum");
  Bytes m;
  // A map travels as its entry count followed by key and value in turn; the values 5 and 6 add up
  // to 11.
  put_u32(m, 2);
  put_str(m, "a");
  put_u32(m, 5);
  put_str(m, "b");
  put_u32(m, 6);
  EXPECT_EQ(map_sum(fx().buffer(m), &s), 11u);

  auto first = fx().fn<ByteBuffer(ForeignBytes, ByteBuffer, CallStatus*)>(
      "bind_vntcore_fn_func_fixture_first");
  // The one-byte buffer is an absent fallback. With no data either, the result is absent as well.
  EXPECT_EQ(fx().take(first(ForeignBytes{0, nullptr}, fx().buffer({0}), &s)), Bytes{0});
  const Bytes data = {9};
  // Tag 1 and then the first byte of the data, widened to a four-byte number.
  EXPECT_EQ(fx().take(first(borrow(data), fx().buffer({0}), &s)), (Bytes{1, 0, 0, 0, 9}));
  EXPECT_EQ(s.code(), 0);

  Status null_view;
  // The view is rejected as a fault of the call, so the message has no argument name in it.
  ByteBuffer out = first(ForeignBytes{5, nullptr}, fx().buffer({0}), &null_view);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(null_view.code(), 2);
  EXPECT_EQ(refusal(null_view.st), "null ForeignBytes had non-zero length");
}

// Relies on fixture_error answering n with enumerator n - 1, whose wire number is n again.
TEST(Errors, EveryVariantLowersWithCodeOne) {
  auto error = fx().fn<uint32_t(uint32_t, CallStatus*)>("bind_vntcore_fn_func_fixture_error");
  for (uint32_t n = 1; n <= 13; ++n) {
    Status s;
    EXPECT_EQ(error(n, &s), 0u);
    ASSERT_EQ(s.code(), 1);
    Bytes b = fx().take(s.st.error_buf);
    ASSERT_GE(b.size(), 8u);
    // The number is big-endian, so its lowest byte is the fourth; 13 fits into it.
    EXPECT_EQ(b[3], n);
    const uint32_t len =
        (uint32_t{b[4]} << 24) | (uint32_t{b[5]} << 16) | (uint32_t{b[6]} << 8) | b[7];
    // Four bytes of number, four of length and the message account for the whole buffer, with
    // nothing behind them.
    EXPECT_EQ(b.size(), 8u + len);
  }
  Status ok;
  EXPECT_EQ(error(0, &ok), 0u);
  EXPECT_EQ(ok.code(), 0);
  // On success no message buffer is made, so there is nothing to take.
  EXPECT_EQ(ok.st.error_buf.data, nullptr);
}

// A fault reaches the caller in one of two ways. An operation that can return an error answers
// with code 1 and the Panic error; one that cannot answers with a default value and code 0, and
// the fault shows only in the count and the record.
TEST(Faults, AreCountedRecordedCutAndAnswered) {
  const uint64_t before = panic_count();
  auto fault = fx().fn<uint32_t(ByteBuffer, CallStatus*)>("bind_vntcore_fn_func_fixture_fault");
  Status s;
  EXPECT_EQ(fault(fx().buffer({'a', 'b', 'c'}), &s), 0u);
  ASSERT_EQ(s.code(), 1);
  EXPECT_EQ(fx().take(s.st.error_buf)[3], 13);  // Panic
  EXPECT_EQ(panic_count(), before + 1);
  EXPECT_EQ(last_panic(), "fixture_fault : abc");

  // "fixture_fault : " is 16 bytes; a two-byte character at bytes 240-241 is cut off.
  std::string text(223, 'x');
  // 16 + 223 = 239 bytes come before this character. The expected text ends there, so the cut
  // drops the character whole and does not leave half of it behind.
  text += "é";
  Status cut;
  fault(fx().buffer(Bytes(text.begin(), text.end())), &cut);
  fx().take(cut.st.error_buf);
  EXPECT_EQ(last_panic(), "fixture_fault : " + std::string(223, 'x'));

  Status list;
  // The default for a list is a count of 0, hence four zero bytes.
  EXPECT_EQ(fx().take(fx().fn<ByteBuffer(uint32_t, CallStatus*)>(
                "bind_vntcore_fn_func_fixture_fault_list")(3, &list)),
            (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(list.code(), 0);
  // The thrown int has no text, so only the operation name and the separator are recorded.
  EXPECT_EQ(last_panic(), "fixture_fault_list : ");

  Status b;
  EXPECT_EQ(fx().fn<int8_t(CallStatus*)>("bind_vntcore_fn_func_fixture_fault_bool")(&b), 0);
  EXPECT_EQ(b.code(), 0);
  EXPECT_EQ(last_panic(), "fixture_fault_bool : formatted 42");
  // The four faults are the short text, the long text, the list and the bool.
  EXPECT_EQ(panic_count(), before + 4);
}

TEST(Objects, HandlesAreSharedCountedReferences) {
  // Asks the library how many counters exist, which shows whether a reference was really released.
  auto live = [] {
    Status s;
    return fx().fn<uint32_t(CallStatus*)>("bind_vntcore_fn_func_fixture_live_counters")(&s);
  };
  auto ctor =
      fx().fn<void*(uint32_t, CallStatus*)>("bind_vntcore_fn_constructor_fixturecounter_new");
  auto add =
      fx().fn<uint32_t(void*, uint32_t, CallStatus*)>("bind_vntcore_fn_method_fixturecounter_add");
  auto clone = fx().fn<void*(void*, CallStatus*)>("bind_vntcore_fn_clone_fixturecounter");
  auto free_ = fx().fn<void(void*, CallStatus*)>("bind_vntcore_fn_free_fixturecounter");

  Status s;
  void* h = ctor(10, &s);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(live(), 1u);
  // Each method call takes over the clone made for it.
  EXPECT_EQ(add(clone(h, &s), 2, &s), 12u);
  EXPECT_EQ(add(clone(h, &s), 1, &s), 13u);
  // Cloning returns the same address and adds a reference; h and other then have to be given back
  // once each.
  void* other = clone(h, &s);
  EXPECT_EQ(other, h);
  free_(h, &s);
  EXPECT_EQ(live(), 1u);  // the clone still holds it

  const uint64_t faults = panic_count();
  Status fault;
  // The faulting call takes over its clone as well: if it kept it, the live count below would stay
  // at 1 after the last free.
  EXPECT_EQ(add(clone(other, &s), 0, &fault), 0u);
  EXPECT_EQ(fault.code(), 1);
  fx().take(fault.st.error_buf);
  EXPECT_EQ(panic_count(), faults + 1);
  EXPECT_EQ(last_panic(), "FixtureCounter::add : nothing to add");

  free_(other, &s);
  EXPECT_EQ(live(), 0u);
  EXPECT_EQ(s.code(), 0);

  Status refused;
  // 13 is the first refused start. The handle is null, so there is nothing to free.
  EXPECT_EQ(ctor(13, &refused), nullptr);
  EXPECT_EQ(refused.code(), 1);
  EXPECT_EQ(fx().take(refused.st.error_buf)[3], 4);  // Range

  void* made = fx().fn<void*(uint32_t, CallStatus*)>("bind_vntcore_fn_func_fixture_counter")(1, &s);
  ASSERT_NE(made, nullptr);
  // Passes the handle itself and not a clone, so the call uses up the reference; freeing made
  // afterwards would release it twice.
  fx().fn<void(void*, CallStatus*)>("bind_vntcore_fn_method_fixturecounter_reset")(made, &s);
  EXPECT_EQ(live(), 0u);  // reset took over the only reference
  EXPECT_EQ(s.code(), 0);
}

}  // namespace
}  // namespace vnthost
