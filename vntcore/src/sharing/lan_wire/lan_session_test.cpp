// Session frames: the member order of every kind, record mapping both ways,
// refusals, and the hello and ready rules.
#include "lan_wire/lan_session.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "lan_wire/lan_base64.hpp"

namespace vntcore::lan_wire {
namespace {

using Bytes = std::vector<std::uint8_t>;
// The view ends at a literal's terminating NUL, so the bytes hold just the visible characters, as
// a frame does on the wire.
Bytes text(std::string_view s) { return {s.begin(), s.end()}; }
// Turning bytes back into a string lets a failed EXPECT_EQ print readable JSON instead of a list
// of numbers.
std::string str(const Bytes& b) { return {b.begin(), b.end()}; }

// Only the kind is set and each optional stays absent, so a test adds just the fields it is about.
LanFrame record(std::string kind) {
  LanFrame f;
  f.kind = std::move(kind);
  return f;
}

// A record with every field set, so each kind shows which members it takes
// and in which order.
LanFrame full_record(std::string kind) {
  LanFrame f = record(std::move(kind));
  f.device = "Studio#1";
  f.protocol_version = 3;
  f.role = "guest";
  f.show = "show-1";
  // Frame encoding copies challenge and answer as plain text. This one is 12 base64 characters, or
  // 9 bytes, which the hello readers would refuse for not being 16, yet it passes through here.
  f.challenge = "Y2hhbGxlbmdl";
  f.answer = "YW5zd2Vy";
  f.link = 7;
  f.udp_port = 70000;  // written as given, even above 65535
  f.origin = "peer-o";
  // One value serves two kinds: b writes it as its event name, while refuse reads it as the reason
  // code, so it has to be a valid code for the refuse row to encode.
  f.event = "session_full";
  // The keys are deliberately out of alphabetical order at both levels, so a writer that sorted
  // them would fail the table. The slash in "d/x" is expected back as "d\/x", because the JSON
  // writer escapes it. The "detail" string also feeds the refuse row.
  f.meta_json = text(R"({"z":1,"detail":"d/x","a":{"y":2,"b":3}})");
  f.stamp = 0.5;
  return f;
}

TEST(LanSession, EveryKindWritesItsMembersInTheFixedOrder) {
  // Each pair is a record kind and its exact wire text. All rows start from the same full record,
  // so a member that leaks into a kind that does not use it breaks the match.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"hello",
       R"({"k":"hello","d":"Studio#1","pv":3,"r":"guest","s":"show-1","c":"Y2hhbGxlbmdl","a":"YW5zd2Vy","l":7,"u":70000})"},
      {"ready", R"({"k":"ready","a":"YW5zd2Vy"})"},
      {"rp", R"({"k":"rp","o":"peer-o","m":{"z":1,"detail":"d\/x","a":{"y":2,"b":3}}})"},
      {"gone", R"({"k":"gone","o":"peer-o"})"},
      {"full", R"({"k":"full"})"},
      {"refuse", R"({"k":"lan.refuse","reason":"session_full","detail":"d\/x"})"},
      {"b", R"({"k":"b","e":"session_full","p":{"z":1,"detail":"d\/x","a":{"y":2,"b":3}}})"},
      {"p", R"({"k":"p","m":{"z":1,"detail":"d\/x","a":{"y":2,"b":3}}})"},
      {"ping", R"({"k":"ping","t":0.5})"},
      {"pong", R"({"k":"pong","t":0.5})"},
  };
  for (const auto& [kind, wire] : cases) {
    SCOPED_TRACE(kind);
    const auto bytes = lan_frame_encode(full_record(std::string(kind)));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(str(*bytes), wire);
    // Decoding and encoding again keeps the bytes.
    const auto back = lan_frame_decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, kind);
    const auto again = lan_frame_encode(*back);
    ASSERT_TRUE(again);
    // The first encoding writes 70000 as given, but decoding drops a port above 65535 while
    // keeping the rest of the frame, so the second encoding of hello lacks "u".
    if (kind == "hello")  // "u" above 65535 is not read back
      EXPECT_EQ(
          str(*again),
          R"({"k":"hello","d":"Studio#1","pv":3,"r":"guest","s":"show-1","c":"Y2hhbGxlbmdl","a":"YW5zd2Vy","l":7})");
    else
      EXPECT_EQ(*again, *bytes);
  }
  LanFrame hello = record("hello");
  // An empty device counts as present and is written as "". Only an absent device makes the
  // encoding fail, as the bare hello record in the next test shows.
  hello.device = "";
  EXPECT_EQ(str(*lan_frame_encode(hello)), R"({"k":"hello","d":""})");
}

TEST(LanSession, EncodingRefusesRecordsWithoutWhatTheKindNeeds) {
  // Builds a record of the given kind and lets the callable change it, so that a table row can
  // hold a record with one or two fields set.
  auto with = [](std::string kind, auto set) {
    LanFrame f = record(std::move(kind));
    set(f);
    return f;
  };
  // "lan.refuse" is refused because it is the wire name; the record kind is "refuse". Infinity and
  // NaN have no JSON form. rp needs both origin and meta, so a row with either one alone fails.
  // The last two rows show that the reason must be an exact code: "full" is a frame kind, and
  // "Bad_secret" differs in case.
  const LanFrame refused[] = {
      record("lan.refuse"),
      record("Hello"),
      record(""),
      record("abc"),
      record("hello"),
      record("ready"),
      record("gone"),
      record("b"),
      record("ping"),
      with("ping", [](LanFrame& f) { f.stamp = std::numeric_limits<double>::infinity(); }),
      with("pong", [](LanFrame& f) { f.stamp = std::nan(""); }),
      with("p", [](LanFrame& f) { f.meta_json = text("[1]"); }),
      with("p", [](LanFrame& f) { f.meta_json = text("{"); }),
      with("rp", [](LanFrame& f) { f.meta_json = text("{}"); }),
      with("rp", [](LanFrame& f) { f.origin = "o"; }),
      with("refuse", [](LanFrame& f) { f.event = "full"; }),
      with("refuse", [](LanFrame& f) { f.event = "Bad_secret"; }),
  };
  for (const LanFrame& f : refused) EXPECT_FALSE(lan_frame_encode(f)) << f.kind;
}

TEST(LanSession, EventAndRefusalPayloadRules) {
  LanFrame b = record("b");
  b.event = "cue";
  // For b, text that does not parse becomes an empty payload, whereas p refuses the whole record
  // for it, as the previous table shows.
  b.meta_json = text("not json");
  EXPECT_EQ(str(*lan_frame_encode(b)), R"({"k":"b","e":"cue","p":{}})");
  const auto decoded = lan_frame_decode(text(R"({"k":"b","e":"cue"})"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(str(*decoded->meta_json), "{}");

  // The detail comes from meta_json's "detail" string, else from origin.
  struct Case {
    std::optional<std::string> meta, origin;
    std::string_view wire;
  };
  // Origin is used only when meta_json gives no "detail" string: with {"detail":5} the number is
  // passed over and "y" is written. An empty "detail" string still wins over "y", and being empty
  // it is then left out, so the fourth row has no detail at all.
  const Case cases[] = {
      {R"({"detail":"x"})", "y", R"({"k":"lan.refuse","reason":"session_full","detail":"x"})"},
      {std::nullopt, "y", R"({"k":"lan.refuse","reason":"session_full","detail":"y"})"},
      {R"({"detail":5})", "y", R"({"k":"lan.refuse","reason":"session_full","detail":"y"})"},
      {R"({"detail":""})", "y", R"({"k":"lan.refuse","reason":"session_full"})"},
      {R"([])", "", R"({"k":"lan.refuse","reason":"session_full"})"},
  };
  for (const Case& c : cases) {
    LanFrame f = record("refuse");
    f.event = "session_full";
    if (c.meta) f.meta_json = text(*c.meta);
    f.origin = c.origin;
    EXPECT_EQ(str(*lan_frame_encode(f)), c.wire);
  }
  // Decoding maps the wire kind "lan.refuse" to the record kind "refuse", puts the reason code in
  // event and wraps the detail in an object in meta_json. These are the places the encoder reads,
  // so the record encodes back to the same bytes.
  const auto refusal =
      lan_frame_decode(text(R"({"k":"lan.refuse","reason":"wrong_show","detail":"x"})"));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->kind, "refuse");
  EXPECT_EQ(refusal->event, "wrong_show");
  EXPECT_EQ(str(*refusal->meta_json), R"({"detail":"x"})");
  EXPECT_EQ(str(*lan_frame_encode(*refusal)),
            R"({"k":"lan.refuse","reason":"wrong_show","detail":"x"})");
}

TEST(LanSession, DecodingReadsNumbersAndDropsWhatDoesNotFit) {
  // Optional hello members that do not fit are dropped one by one without refusing the frame: port
  // 65536 is one too high, link -1 is negative and role 7 is not a string. 3.0 counts as the whole
  // number 3, the unknown "x" is ignored, and of the two "s" members the first is kept.
  const auto h = lan_frame_decode(
      text(R"({"k":"hello","d":"a","pv":3.0,"u":65536,"l":-1,"r":7,"x":1,"s":"s","s":"t"})"));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->protocol_version, 3u);
  EXPECT_FALSE(h->udp_port);
  EXPECT_FALSE(h->link);
  EXPECT_FALSE(h->role);
  EXPECT_EQ(h->show, "s");
  // Each value breaks one limit: below zero, one past the 32-bit maximum, not whole, a boolean,
  // and not below 1e15 in magnitude. The port 2.0 in the same frame must still be read.
  for (std::string_view pv : {"-3", "4294967296", "1.5", "true", "1e15"}) {
    std::string frame = R"({"k":"hello","d":"a","u":2.0,"pv":)";
    frame.append(pv).push_back('}');
    const auto f = lan_frame_decode(text(frame));
    ASSERT_TRUE(f) << pv;
    EXPECT_FALSE(f->protocol_version) << pv;
    EXPECT_EQ(f->udp_port, 2u);
  }
  // Stamps take any JSON number, and true as 1.0. The last two have more digits than a double
  // holds, so they must round to the same double as the C++ literal, since the comparison is
  // exact.
  const std::pair<std::string_view, double> stamps[] = {
      {R"({"k":"ping","t":true})", 1.0},
      {R"({"k":"pong","t":-2})", -2.0},
      {R"({"k":"ping","t":123456789012345678901234567890})", 123456789012345678901234567890.0},
      {R"({"k":"ping","t":-0.10000000000000000000001})", -0.10000000000000000000001},
  };
  for (const auto& [frame, stamp] : stamps) {
    const auto f = lan_frame_decode(text(frame));
    ASSERT_TRUE(f) << frame;
    EXPECT_EQ(f->stamp, stamp) << frame;
  }
  // Members of an "m" object keep their received order.
  const auto p = lan_frame_decode(text(R"({"k":"p","m":{"z":1,"a":{"c":1,"b":2}}})"));
  EXPECT_EQ(str(*p->meta_json), R"({"z":1,"a":{"c":1,"b":2}})");

  // "refuse" fails here because it is only the record kind, the reverse of the encoding table.
  // Kind names are case-sensitive, and text after the closing brace spoils an otherwise valid
  // frame.
  for (std::string_view bad :
       {"", "[]", "{}", R"({"k":3})", R"({"k":"refuse","reason":"bad_secret"})",
        R"({"k":"lan.refuse","reason":"nope"})", R"({"k":"p","m":[]})", R"({"k":"rp","m":{}})",
        R"({"k":"ping"})", R"({"k":"ping","t":"1"})", R"({"k":"hello"})", R"({"k":"ready","a":1})",
        R"({"k":"gone"})", R"({"k":"b","e":1})", R"({"x":1,"k":"Full"})", "{\"k\":\"full\"} x"})
    EXPECT_FALSE(lan_frame_decode(text(bad))) << bad;
}

TEST(LanSession, RefusalEncodeAndDecode) {
  EXPECT_EQ(str(lan_refuse_encode(LanRefuseReason::KeyRotationRefused, "")),
            R"({"k":"lan.refuse","reason":"key_rotation_refused"})");
  EXPECT_EQ(str(lan_refuse_encode(LanRefuseReason::BadSecret, "why")),
            R"({"k":"lan.refuse","reason":"bad_secret","detail":"why"})");
  // The bare full frame carries no reason of its own, so the reader supplies SessionFull and its
  // code, with no detail.
  const auto full = lan_refuse_decode(text(R"({"k":"full"})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->reason, LanRefuseReason::SessionFull);
  EXPECT_EQ(full->code, "session_full");
  EXPECT_FALSE(full->detail);
  // An empty detail received from a peer reads as absent, matching the encoder, which leaves it
  // out.
  const auto r =
      lan_refuse_decode(text(R"({"k":"lan.refuse","reason":"version_mismatch","detail":""})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reason, LanRefuseReason::VersionMismatch);
  EXPECT_EQ(r->code, "version_mismatch");
  EXPECT_FALSE(r->detail);
  for (std::string_view bad :
       {R"({"k":"refuse","reason":"bad_secret"})", R"({"k":"ping","t":1})", "x"})
    EXPECT_FALSE(lan_refuse_decode(text(bad))) << bad;
}

// Hello readers. 16-byte values in base64.
const Bytes kEcho = text("0123456789abcdef");
// Namespace-scope objects of one source file are initialised in the order they are defined, so
// kEcho has to stay above this line.
const std::string kEchoB64 = base64_encode(kEcho);  // MDEyMzQ1Njc4OWFiY2RlZg==
const std::string kChallengeB64 = base64_encode(text("fedcba9876543210"));

// Builds a valid hub hello with at most one member changed. The value is pasted in as raw JSON, so
// a string must bring its own quotes, as in "\"host\"". An empty value removes the member, and the
// default empty key matches none, giving the valid hello.
std::string hub_hello(std::string_view replace_key = {}, std::string_view value = {}) {
  std::vector<std::pair<std::string, std::string>> m = {{"k", "\"hello\""},
                                                        {"d", "\"Hub#2\""},
                                                        {"pv", "3"},
                                                        {"r", "\"relay\""},
                                                        {"s", "\"show\""},
                                                        {"c", "\"" + kChallengeB64 + "\""},
                                                        {"a", "\"" + kEchoB64 + "\""},
                                                        {"l", "9"},
                                                        {"u", "7001"}};
  std::string out = "{";
  for (auto& [k, v] : m) {
    if (k == replace_key) {
      if (value.empty()) continue;
      v = std::string(value);
    }
    // A size above 1 means a member already follows the opening brace. Testing the output rather
    // than the loop position keeps the commas right even when the first member is removed.
    if (out.size() > 1) out.push_back(',');
    out.append("\"").append(k).append("\":").append(v);
  }
  out.push_back('}');
  return out;
}

TEST(LanSession, HubHelloTable) {
  const auto ok = lan_hello_parse_hub(text(hub_hello()), "show", kEcho, "Guest");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->peer_name, "Hub#2");
  EXPECT_EQ(ok->role, "relay");
  EXPECT_EQ(ok->challenge, text("fedcba9876543210"));
  EXPECT_EQ(ok->link_id, 9u);
  EXPECT_EQ(ok->udp_port, 7001u);
  const auto host = lan_hello_parse_hub(text(hub_hello("r", "\"host\"")), "show", kEcho, "G");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->role, "host");
  EXPECT_TRUE(lan_hello_parse_hub(text(hub_hello("pv", "2.0")), "show", kEcho, "G"));
  // 4294967295 is the highest link accepted; the refused table has 4294967296, one past it.
  EXPECT_TRUE(lan_hello_parse_hub(text(hub_hello("l", "4294967295")), "show", kEcho, "G"));

  // Each row spoils one member of a hello that otherwise passes, so a refusal can come only from
  // that member. "Guest#9" is refused because the part before "#" equals the local "Guest". "AAAA"
  // is valid base64 but decodes to 3 bytes, not 16.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"k", "\"ready\""},
      {"pv", "4"},
      {"pv", "true"},
      {"pv", ""},
      {"s", "\"Show\""},
      {"r", "\"guest\""},
      {"r", "\"Host\""},
      {"d", "\"\""},
      {"d", "\"Guest#9\""},  // the local device under another suffix
      {"a", ""},
      {"a", "\"MDEyMzQ1Njc4OWFiY2RlZw==\""},  // another echo
      {"c", "\"AAAA\""},
      {"c", ""},
      {"l", "0"},
      {"u", "0"},
      {"u", "65536"},
      {"l", "4294967296"},
      {"u", ""},
  };
  for (const auto& [key, value] : refused)
    EXPECT_FALSE(lan_hello_parse_hub(text(hub_hello(key, value)), "show", kEcho, "Guest"))
        << key << "=" << value;
  // An expected echo that is not 16 bytes never matches.
  const Bytes short_echo(kEcho.begin(), kEcho.end() - 1);
  EXPECT_FALSE(lan_hello_parse_hub(text(hub_hello()), "show", short_echo, "Guest"));
  EXPECT_FALSE(lan_hello_parse_hub(text("{"), "show", kEcho, "Guest"));
}

TEST(LanSession, GuestHelloTable) {
  // This hello carries no answer, link or port, which is why link_id and udp_port are read as 0
  // below.
  const std::string guest =
      R"({"k":"hello","d":"Cam#1","pv":2,"r":"guest","s":"show","c":")" + kChallengeB64 + "\"}";
  const auto g = lan_hello_parse_guest(text(guest), "show", "Hub");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->peer_name, "Cam#1");
  EXPECT_EQ(g->role, "guest");
  EXPECT_EQ(g->link_id, 0u);
  EXPECT_EQ(g->udp_port, 0u);
  EXPECT_EQ(g->challenge.size(), 16u);
  // "a", "l" and "u" are not read.
  EXPECT_TRUE(lan_hello_parse_guest(text(hub_hello("r", "\"guest\"")), "show", "Cam"));
  EXPECT_FALSE(lan_hello_parse_guest(text(hub_hello()), "show", "Cam"));  // relay
  // The local key "Cam" matches the sender "Cam#1" once the suffix is set aside, so a device
  // refuses its own hello.
  EXPECT_FALSE(lan_hello_parse_guest(text(guest), "show", "Cam"));
  EXPECT_FALSE(lan_hello_parse_guest(text(guest), "other", "Hub"));
  // A hub's hello with the guest role is no hub's hello.
  EXPECT_FALSE(lan_hello_parse_hub(text(hub_hello("r", "\"guest\"")), "show", kEcho, "G"));
}

TEST(LanSession, ReadyTable) {
  // Unknown members around "k" and "a" do no harm, but the kind must be ready: a hello with the
  // right echo fails. The third row differs from the echo only in its last byte, so a comparison
  // of just a prefix would be caught.
  const std::pair<std::string, bool> cases[] = {
      {R"({"k":"ready","a":")" + kEchoB64 + "\"}", true},
      {R"({"x":[1],"k":"ready","a":")" + kEchoB64 + R"(","z":null})", true},
      {R"({"k":"ready","a":"MDEyMzQ1Njc4OWFiY2RlZw=="})", false},
      {R"({"k":"hello","a":")" + kEchoB64 + "\"}", false},
      {R"({"k":"ready","a":"MDEyMzQ1Njc4OWFiY2Rl"})", false},  // 15 bytes
      {R"({"k":"ready"})", false},
      {"[]", false},
      {"not json", false},
  };
  for (const auto& [frame, expected] : cases)
    EXPECT_EQ(lan_ready_check(text(frame), kEcho), expected) << frame;
}

}  // namespace
}  // namespace vntcore::lan_wire
