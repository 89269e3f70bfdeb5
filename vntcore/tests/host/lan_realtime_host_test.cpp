// The realtime frame, envelope and routing exports of the built library,
// called as the host's bridge calls them: the LanRealtimeFrame record in and
// out, the envelope record, argument refusals and the Length error.
#include <gtest/gtest.h>

#include <string>

#include "host.hpp"

namespace vnthost {
namespace {

const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

// Gives the raw bytes without a length, the form a whole-argument string takes: "show" is 4 bytes
// here, but 8 when put_str writes it inside a record.
Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

// A LanRealtimeFrame with no fixtures, entries or acknowledgements.
Bytes empty_record(std::uint32_t wire_version, bool blackout_present) {
  // The tests below patch this record by byte offset. With the 2-byte sender, sequence starts at
  // 6, sent_at_nanos at 10, the flags at 18, author at 21, wire_version at 25 and the list counts
  // at 29, so moving a field or changing the sender shifts the places they write to.
  Bytes b;
  put_str(b, "me");                            // sender_id
  put_u32(b, 7);                               // sequence
  b.insert(b.end(), 8, 0);                     // sent_at_nanos
  b.insert(b.end(), 3, 0);                     // three flags
  put_str(b, "");                              // author
  put_u32(b, wire_version);                    // wire_version
  for (int i = 0; i < 13; ++i) put_u32(b, 0);  // fixture_ids .. raw_clear_offsets
  b.push_back(0);                              // master absent
  // An optional boolean is a tag byte, followed by the value only when the tag is 1, so the record
  // is one byte longer when blackout is present.
  if (blackout_present)
    b.insert(b.end(), {1, 0});  // present, false
  else
    b.push_back(0);
  put_u32(b, 0);  // ack_senders
  put_u32(b, 0);  // ack_sequences
  return b;
}

using EncodeFn = ByteBuffer(ByteBuffer, CallStatus*);
using DecodeFn = ByteBuffer(ForeignBytes, CallStatus*);
using PayloadFn = ByteBuffer(ByteBuffer, ByteBuffer, ByteBuffer, std::uint32_t, ForeignBytes,
                             CallStatus*);
using SealFn = ByteBuffer(ByteBuffer, ByteBuffer, ByteBuffer, std::uint32_t, ForeignBytes,
                          ForeignBytes, CallStatus*);
using RoutedEncodeFn = ByteBuffer(ByteBuffer, ForeignBytes, CallStatus*);

TEST(LanRealtimeExport, RecordInAndOut) {
  auto encode = core().fn<EncodeFn>("bind_vntcore_fn_func_lan_realtime_encode");
  auto decode = core().fn<DecodeFn>("bind_vntcore_fn_func_lan_realtime_decode");
  for (const std::uint32_t version : {2u, 3u, 4u}) {
    const Bytes record = empty_record(version, true);
    Status s;
    const Bytes list = core().take(encode(core().buffer(record), &s));
    ASSERT_EQ(s.code(), 0);
    // A version 2 frame is two bytes shorter than one of version 3 or 4; a longer sender would
    // change both sizes.
    const std::size_t frame_bytes = version == 2 ? 29 : 31;  // the 2-byte sender "me"
    ASSERT_EQ(list.size(), 4 + frame_bytes);
    EXPECT_EQ(list[3], frame_bytes);
    const Bytes frame(list.begin() + 4, list.end());
    Status d;
    // Decoding answers with a presence byte and then the very record that was encoded, so
    // wire_version and the present but false blackout must survive the trip.
    Bytes expected = {1};
    expected.insert(expected.end(), record.begin(), record.end());
    EXPECT_EQ(core().take(decode(borrow(frame), &d)), expected);
    EXPECT_EQ(d.code(), 0);
  }
  Status none;
  const Bytes junk = {'V', 'L', 'R'};
  EXPECT_EQ(core().take(decode(borrow(junk), &none)), Bytes{0});
  EXPECT_EQ(none.code(), 0);
}

TEST(LanRealtimeExport, RefusalsAndErrors) {
  auto encode = core().fn<EncodeFn>("bind_vntcore_fn_func_lan_realtime_encode");
  Bytes bad_bool = empty_record(3, false);
  // The index 18 skips sender_id, sequence and sent_at_nanos to reach the first flag. A flag byte
  // of 2 is neither false nor true, so the record cannot be converted.
  bad_bool[4 + 2 + 4 + 8] = 2;  // reliable_checkpoint
  Bytes extra = empty_record(3, false);
  extra.push_back(0);
  for (const Bytes& arg : {bad_bool, extra}) {
    Status s;
    ByteBuffer out = encode(core().buffer(arg), &s);
    EXPECT_EQ(s.code(), 2);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_NE(core().take_text(s.st.error_buf).find("Failed to convert arg 'frame'"),
              std::string::npos);
  }
  // One scalar and no fixture: the lists disagree.
  Bytes disagree = empty_record(3, false);
  // Offset 33 is the second list count, past the sender, sequence, stamp, flags, author,
  // wire_version and the fixture_ids count.
  const std::size_t scalars_at = 4 + 2 + 4 + 8 + 3 + 4 + 4 + 4;
  // Counts are big-endian, so byte 36 makes this one 1, and the eight zero bytes inserted at 37
  // are its single scalar. The record still converts, so the failure comes from the call as code 1
  // with an error variant, not as the code 2 of a malformed argument.
  disagree[scalars_at + 3] = 1;
  disagree.insert(disagree.begin() + static_cast<long>(scalars_at) + 4, 8, 0);
  Status e;
  ByteBuffer out = encode(core().buffer(disagree), &e);
  EXPECT_EQ(e.code(), 1);
  EXPECT_EQ(out.data, nullptr);
  const Bytes err = core().take(e.st.error_buf);
  ASSERT_GE(err.size(), 4u);
  EXPECT_EQ(err[3], 2);  // Length

  auto decode = core().fn<DecodeFn>("bind_vntcore_fn_func_lan_realtime_decode");
  Status neg;
  decode(ForeignBytes{-1, nullptr}, &neg);
  EXPECT_EQ(neg.code(), 2);
  core().take(neg.st.error_buf);
}

TEST(LanRealtimeExport, EnvelopeAndRouting) {
  auto encode = core().fn<EncodeFn>("bind_vntcore_fn_func_lan_realtime_encode");
  auto payload = core().fn<PayloadFn>("bind_vntcore_fn_func_lan_realtime_signed_payload");
  auto seal = core().fn<SealFn>("bind_vntcore_fn_func_lan_realtime_seal");
  auto unwrap = core().fn<DecodeFn>("bind_vntcore_fn_func_lan_realtime_unwrap");
  auto routed_encode = core().fn<RoutedEncodeFn>("bind_vntcore_fn_func_lan_routed_encode");
  auto routed_decode = core().fn<DecodeFn>("bind_vntcore_fn_func_lan_routed_decode");

  const Bytes record = empty_record(3, false);
  Status s;
  const Bytes list = core().take(encode(core().buffer(record), &s));
  // The first four bytes are the length of the byte list; the later calls take the bare frame.
  const Bytes frame(list.begin() + 4, list.end());
  Status p;
  const Bytes signed_list =
      core().take(payload(core().buffer(text("show")), core().buffer(text("ep")),
                          core().buffer(text("n")), 7, borrow(frame), &p));
  ASSERT_EQ(p.code(), 0);
  // Of the terms after 27, the 4, 2 and 1 that each follow a 2 are the lengths of "show", "ep" and
  // "n". With the 4-byte list length the fixed part comes to 52 bytes, and the frame follows in
  // full.
  ASSERT_EQ(signed_list.size(), 4 + 27 + 2 + 4 + 2 + 2 + 2 + 1 + 4 + 4 + frame.size());
  const Bytes to_sign(signed_list.begin() + 4, signed_list.end());

  // Sixty-four equal bytes are not a signature over to_sign, yet seal packs them and unwrap hands
  // them back beside the signed bytes: verifying is a separate step for the caller.
  const Bytes sig(64, 0x5C);
  Status z;
  const Bytes sealed_opt =
      core().take(seal(core().buffer(text("show")), core().buffer(text("ep")),
                       core().buffer(text("n")), 7, borrow(frame), borrow(sig), &z));
  ASSERT_EQ(z.code(), 0);
  ASSERT_GT(sealed_opt.size(), 5u);
  EXPECT_EQ(sealed_opt[0], 1);
  // An optional byte list starts with a presence byte and a 4-byte length, hence the 5.
  const Bytes envelope(sealed_opt.begin() + 5, sealed_opt.end());

  Status u;
  Bytes expected = {1};
  put_str(expected, "show");
  put_str(expected, "ep");
  put_str(expected, "n");
  put_u32(expected, 7);
  put_u32(expected, 64);
  expected.insert(expected.end(), sig.begin(), sig.end());
  put_u32(expected, static_cast<std::uint32_t>(to_sign.size()));
  expected.insert(expected.end(), to_sign.begin(), to_sign.end());
  // The frame comes back as its decoded record, without a length before it, while the signature
  // and the signed bytes carry theirs. The signed bytes must equal what the payload export gave,
  // or a signature made over that could not be checked against them.
  expected.insert(expected.end(), record.begin(), record.end());
  EXPECT_EQ(core().take(unwrap(borrow(envelope), &u)), expected);
  EXPECT_EQ(u.code(), 0);

  // An empty nonce is refused by the seal.
  Status r;
  EXPECT_EQ(core().take(seal(core().buffer(text("show")), core().buffer(text("ep")),
                             core().buffer(Bytes{}), 7, borrow(frame), borrow(sig), &r)),
            Bytes{0});

  Status re;
  const Bytes routed_opt =
      core().take(routed_encode(core().buffer(text("peer")), borrow(envelope), &re));
  ASSERT_EQ(re.code(), 0);
  // Past the presence byte and length, routing to "peer" adds nine bytes to the envelope, which
  // routed_decode must return unchanged.
  ASSERT_EQ(routed_opt.size(), 1 + 4 + 5 + 4 + envelope.size());
  const Bytes routed(routed_opt.begin() + 5, routed_opt.end());
  Status rd;
  Bytes want = {1};
  put_str(want, "peer");
  put_u32(want, static_cast<std::uint32_t>(envelope.size()));
  want.insert(want.end(), envelope.begin(), envelope.end());
  EXPECT_EQ(core().take(routed_decode(borrow(routed), &rd)), want);
  EXPECT_EQ(rd.code(), 0);
}

}  // namespace
}  // namespace vnthost
