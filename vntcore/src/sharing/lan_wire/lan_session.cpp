// Session frames, refusals and the handshake readers.
#include "lan_wire/lan_session.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "lan_wire/lan_base64.hpp"
#include "lan_wire/lan_discovery.hpp"
#include "lan_wire/lan_labels.hpp"

namespace vntcore::lan_wire {
namespace {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;
using json::JsonObject;
using json::JsonValue;

// This is a starting capacity, not a limit. A longer text still grows the vector.
constexpr std::size_t kOutputReserve = 4096;
constexpr std::size_t kEchoBytes = 16;
// The bound is exclusive and lies below 2^53, about 9.007e15, so a double under it holds its whole
// number exactly and the cast to a signed 64-bit integer cannot overflow.
constexpr double kWholeNumberLimit = 1e15;
// Kept as a signed 64-bit value so that it compares directly with what lan_json_whole_number
// returns, before anything is narrowed to 32 bits.
constexpr std::int64_t kU32Max = 0xFFFFFFFF;

// Record kinds: the same, except that a refusal is "refuse".
constexpr std::array<std::string_view, 10> kRecordKinds = {"hello",  "ready", "rp", "gone", "full",
                                                           "refuse", "b",     "p",  "ping", "pong"};

// The index found here is the common currency of this code: a position in kRecordKinds, a position
// in kSessionWireKinds and the index of the SessionFrame alternative must all mean the same kind.
// Reordering any one of them alone would read or write frames as the wrong kind.
std::optional<std::size_t> kind_index(const std::array<std::string_view, 10>& kinds,
                                      std::string_view k) {
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == k) return i;
  return std::nullopt;
}

std::optional<JsonValue> parse(View data) {
  auto v = json::json_parse(data);
  // The parser's error is dropped here, so callers cannot tell malformed text from any other
  // refusal.
  if (!v) return std::nullopt;
  return std::move(v).value();
}

// The session frame a datagram's JSON text holds, if any.
std::optional<SessionFrame> read_frame(View data) {
  const auto v = parse(data);
  if (!v) return std::nullopt;
  return session_frame_read(*v);
}

// The first member with the key when it is a string (a mistyped one counts
// as missing).
const json::JsonString* string_member(const JsonObject& o, std::string_view key) {
  const JsonValue* v = json::json_object_get(o, key);
  return v ? v->if_string() : nullptr;
}
// As with string_member, null covers both a missing and a mistyped member. The pointer leads into
// the object passed in and is valid only while that object lives unchanged.
const JsonObject* object_member(const JsonObject& o, std::string_view key) {
  const JsonValue* v = json::json_object_get(o, key);
  return v ? v->if_object() : nullptr;
}

// The members of a JSON text whose root is an object.
std::optional<JsonObject> object_of(const std::optional<Bytes>& text) {
  if (!text) return std::nullopt;
  auto v = parse(*text);
  // A root that is an array, a string or a number ends up the same as absent text. Callers decide
  // whether that refuses the frame or stands for an empty object.
  if (!v || !v->is_object()) return std::nullopt;
  // A copy on the heap: the parsed tree's memory goes with it.
  return JsonObject(std::move(v->as_object()), json::JsonAllocator(json::json_heap()));
}

Bytes compact(const JsonValue& v) {
  Bytes out;
  out.reserve(kOutputReserve);
  json::json_write(out, v, false);
  return out;
}

// Appends without looking for an existing key, so each caller must put a key only once. A second
// copy would be hidden from string_member, which takes the first.
void put(JsonObject& o, std::string_view key, JsonValue v) {
  o.push_back({std::string(key), std::move(v)});
}
void put_string(JsonObject& o, std::string_view key, const std::optional<std::string>& v) {
  // An absent value leaves the member out instead of writing null. An empty string is a present
  // value and is still written.
  if (v) put(o, key, JsonValue(*v));
}
template <class I>
void put_integer(JsonObject& o, std::string_view key, const std::optional<I>& v) {
  // Widening to 64 bits first keeps a large unsigned value such as 4294967295 positive.
  if (v) put(o, key, JsonValue::from_i64(static_cast<std::int64_t>(*v)));
}

// A base64 member decoding to exactly 16 bytes.
std::optional<Bytes> echo_member(const JsonObject& o, std::string_view key) {
  const auto* s = string_member(o, key);
  if (s == nullptr) return std::nullopt;
  auto b = base64_decode(*s);
  // The length is tested after decoding, so text that is valid base64 but yields 15 or 17 bytes is
  // refused as well.
  if (!b || b->size() != kEchoBytes) return std::nullopt;
  return b;
}

// Both 16 bytes and equal, without stopping at the first difference.
bool echo_equal(View got, View expected) {
  // The loop below indexes both views up to 16, so both lengths must be settled first. It also
  // means that an empty expected value matches nothing, not even an empty answer.
  if (got.size() != kEchoBytes || expected.size() != kEchoBytes) return false;
  // Differing bits pile up here and later equal bytes cannot clear them: 0x5A against 0x5B leaves
  // 0x01, and the result stays unequal to the end.
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < kEchoBytes; ++i)
    diff = static_cast<std::uint8_t>(diff | (got[i] ^ expected[i]));
  return diff == 0;
}

// What both hello readers check first: kind, protocol and show; also hands
// back the "d" string.
const JsonObject* hello_common(const JsonValue& v, std::string_view show_id,
                               const json::JsonString** device) {
  // The returned object and the device string both point into the parsed value, so the caller has
  // to keep that value alive while using them.
  const JsonObject* o = v.if_object();
  if (o == nullptr || o->empty()) return nullptr;
  const auto* k = string_member(*o, "k");
  if (k == nullptr || *k != "hello") return nullptr;
  const auto pv = lan_json_whole_number(json::json_object_get(*o, "pv"));
  // The number is compared by value, so 2 and 2.0 both pass, while 2.5, true and the string "2" do
  // not.
  if (!pv || (*pv != 2 && *pv != 3)) return nullptr;
  const auto* s = string_member(*o, "s");
  if (s == nullptr || *s != show_id) return nullptr;
  *device = string_member(*o, "d");
  return o;
}

bool device_is_remote(const json::JsonString* d, std::string_view local_device_key) {
  // The null and empty tests come first, and the hello readers rely on them: they dereference the
  // device string only after this has returned true. The received name is turned into a key before
  // comparing, so local_device_key must already be in that key form.
  return d != nullptr && !d->empty() && lan_device_key(*d) != local_device_key;
}

}  // namespace

std::string_view refuse_reason_code(LanRefuseReason reason) noexcept {
  const auto i = static_cast<std::size_t>(reason);
  // The enum value doubles as the position in kRefuseCodes. A value beyond the table gives an
  // empty view instead of a read past its end.
  return i < kRefuseCodes.size() ? kRefuseCodes[i] : std::string_view{};
}

// The inverse of refuse_reason_code, by exact text. For an unknown code there is no reason to
// report, and both session_frame_read and lan_frame_encode then refuse the whole frame.
std::optional<LanRefuseReason> refuse_reason_from_code(std::string_view code) noexcept {
  for (std::size_t i = 0; i < kRefuseCodes.size(); ++i)
    if (kRefuseCodes[i] == code) return static_cast<LanRefuseReason>(i);
  return std::nullopt;
}

std::optional<double> lan_json_number(const JsonValue& value) {
  // Booleans count as numbers here, so a ping whose "t" is true is read with the stamp 1.0.
  // lan_json_whole_number shuts them out itself.
  if (value.is_bool()) return value.as_bool() ? 1.0 : 0.0;
  const json::JsonNumber* n = value.if_number();
  if (n == nullptr) return std::nullopt;
  switch (n->kind()) {
    case json::JsonNumberKind::I64: return static_cast<double>(n->i64());
    case json::JsonNumberKind::U64: return static_cast<double>(n->u64());
    case json::JsonNumberKind::F64: return n->f64();
    // Decimals leave the switch and are converted by the return below it.
    case json::JsonNumberKind::Decimal: break;
  }
  return json::json_decimal_to_f64(n->decimal());
}

std::optional<std::int64_t> lan_json_whole_number(const JsonValue* value) {
  // Null is accepted so that callers can pass the result of json_object_get straight in. Booleans
  // must be turned away before lan_json_number, which would make true a valid 1.
  if (value == nullptr || value->is_bool()) return std::nullopt;
  const auto x = lan_json_number(*value);
  // 3.0 passes and 3.5 does not; 999999999999999 passes and 1e15 does not. Negative numbers pass
  // too, so callers check their own lower bound. The finite test is needed because an infinity
  // equals its own rounding.
  if (!x || !std::isfinite(*x) || *x != std::round(*x) || !(std::fabs(*x) < kWholeNumberLimit))
    return std::nullopt;
  return static_cast<std::int64_t>(*x);
}

std::vector<std::uint8_t> session_frame_write(const SessionFrame& frame) {
  JsonObject o;
  // Nine is the largest frame: a hello with "k" and all eight of its other members.
  o.reserve(9);
  // The variant's index selects the kind text, which ties the order of the alternatives to the
  // order of kSessionWireKinds.
  put(o, "k", JsonValue(kSessionWireKinds[frame.value.index()]));
  std::visit(
      [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        // The branches are chosen at compile time, so each one may name fields that only its own
        // alternative has. Full matches no branch and is written with nothing but its kind.
        if constexpr (std::is_same_v<F, SessionFrame::Hello>) {
          put(o, "d", JsonValue(f.device));
          put_integer(o, "pv", f.protocol_version);
          put_string(o, "r", f.role);
          put_string(o, "s", f.show);
          put_string(o, "c", f.challenge);
          put_string(o, "a", f.answer);
          put_integer(o, "l", f.link);
          put_integer(o, "u", f.udp_port);
        } else if constexpr (std::is_same_v<F, SessionFrame::Ready>) {
          put(o, "a", JsonValue(f.answer));
        } else if constexpr (std::is_same_v<F, SessionFrame::Rp>) {
          put(o, "o", JsonValue(f.origin));
          // The frame is const, so the object has to be cloned and cannot be moved out.
          put(o, "m", JsonValue(json::json_object_clone(f.meta)));
        } else if constexpr (std::is_same_v<F, SessionFrame::Gone>) {
          put(o, "o", JsonValue(f.origin));
        } else if constexpr (std::is_same_v<F, SessionFrame::Refuse>) {
          put(o, "reason", JsonValue(refuse_reason_code(f.reason)));
          // An empty detail is treated as none, here and in session_frame_read, so the two forms
          // never differ after a round trip.
          if (f.detail && !f.detail->empty()) put(o, "detail", JsonValue(*f.detail));
        } else if constexpr (std::is_same_v<F, SessionFrame::B>) {
          put(o, "e", JsonValue(f.event));
          put(o, "p", JsonValue(json::json_object_clone(f.payload)));
        } else if constexpr (std::is_same_v<F, SessionFrame::P>) {
          put(o, "m", JsonValue(json::json_object_clone(f.meta)));
        } else if constexpr (std::is_same_v<F, SessionFrame::Ping> ||
                             std::is_same_v<F, SessionFrame::Pong>) {
          put(o, "t", JsonValue::from_f64(f.stamp));
        }
      },
      frame.value);
  return compact(JsonValue(std::move(o)));
}

// Members a kind cannot do without refuse the frame when they are missing or mistyped. Optional
// ones are just left unset, so a peer's bad optional value does not cost the whole frame.
std::optional<SessionFrame> session_frame_read(const JsonValue& value) {
  const JsonObject* o = value.if_object();
  if (o == nullptr || o->empty()) return std::nullopt;
  const auto* k = string_member(*o, "k");
  if (k == nullptr || k->empty() || k->size() > 10) return std::nullopt;
  const auto kind = kind_index(kSessionWireKinds, *k);
  if (!kind) return std::nullopt;
  // The case numbers are positions in kSessionWireKinds.
  switch (*kind) {
    case 0: {
      const auto* d = string_member(*o, "d");
      if (d == nullptr) return std::nullopt;
      SessionFrame::Hello h;
      h.device = *d;
      // No range is applied here, so a negative or very large whole number is kept.
      // lan_frame_decode and hello_common each apply their own limits.
      h.protocol_version = lan_json_whole_number(json::json_object_get(*o, "pv"));
      auto str = [&](std::string_view key) -> std::optional<std::string> {
        const auto* s = string_member(*o, key);
        return s ? std::optional<std::string>(*s) : std::nullopt;
      };
      h.role = str("r");
      h.show = str("s");
      h.challenge = str("c");
      h.answer = str("a");
      // A value outside 32 bits, such as -1 or 4294967296, leaves the link unset and the hello
      // still readable. Zero is accepted here, although lan_hello_parse_hub demands at least 1.
      if (const auto l = lan_json_whole_number(json::json_object_get(*o, "l"));
          l && *l >= 0 && *l <= kU32Max)
        h.link = static_cast<std::uint32_t>(*l);
      if (const auto u = lan_json_whole_number(json::json_object_get(*o, "u"));
          u && *u >= 0 && *u <= 0xFFFF)
        h.udp_port = static_cast<std::uint32_t>(*u);
      return SessionFrame{std::move(h)};
    }
    case 1: {
      const auto* a = string_member(*o, "a");
      if (a == nullptr) return std::nullopt;
      return SessionFrame{SessionFrame::Ready{*a}};
    }
    case 2: {
      const auto* origin = string_member(*o, "o");
      const JsonObject* m = object_member(*o, "m");
      if (origin == nullptr || m == nullptr) return std::nullopt;
      return SessionFrame{SessionFrame::Rp{*origin, json::json_object_clone(*m)}};
    }
    case 3: {
      const auto* origin = string_member(*o, "o");
      if (origin == nullptr) return std::nullopt;
      return SessionFrame{SessionFrame::Gone{*origin}};
    }
    case 4: return SessionFrame{SessionFrame::Full{}};
    case 5: {
      const auto* code = string_member(*o, "reason");
      const auto reason = code ? refuse_reason_from_code(*code) : std::nullopt;
      if (!reason) return std::nullopt;
      SessionFrame::Refuse r{*reason, std::nullopt};
      if (const auto* detail = string_member(*o, "detail"); detail && !detail->empty())
        r.detail = *detail;
      return SessionFrame{std::move(r)};
    }
    case 6: {
      const auto* e = string_member(*o, "e");
      if (e == nullptr) return std::nullopt;
      const JsonObject* p = object_member(*o, "p");
      // A missing or mistyped payload becomes an empty object, unlike the "m" of kinds 2 and 7,
      // which is required.
      return SessionFrame{SessionFrame::B{*e, p ? json::json_object_clone(*p) : JsonObject{}}};
    }
    case 7: {
      const JsonObject* m = object_member(*o, "m");
      if (m == nullptr) return std::nullopt;
      return SessionFrame{SessionFrame::P{json::json_object_clone(*m)}};
    }
    // Only positions 8 and 9 reach this branch, since kind_index returns nothing above 9. Both
    // carry a stamp and differ only in the alternative built.
    default: {
      const JsonValue* t = json::json_object_get(*o, "t");
      const auto stamp = t ? lan_json_number(*t) : std::nullopt;
      if (!stamp) return std::nullopt;
      if (*kind == 8) return SessionFrame{SessionFrame::Ping{*stamp}};
      return SessionFrame{SessionFrame::Pong{*stamp}};
    }
  }
}

// Turns the flat record into a typed frame and hands it to session_frame_write. Some record fields
// serve several kinds: event also carries the refusal code, origin may carry the refusal detail,
// and meta_json holds the metadata, the payload or the detail.
std::optional<std::vector<std::uint8_t>> lan_frame_encode(const LanFrame& r) {
  const auto kind = kind_index(kRecordKinds, r.kind);
  if (!kind) return std::nullopt;
  SessionFrame f;
  switch (*kind) {
    case 0:
      if (!r.device) return std::nullopt;
      // The values are matched to Hello's members by position, so this list must follow their
      // declared order. Several neighbours share a type, and a swap among them would still
      // compile.
      f.value = SessionFrame::Hello{*r.device,   r.protocol_version, r.role, r.show,
                                    r.challenge, r.answer,           r.link, r.udp_port};
      break;
    case 1:
      if (!r.answer) return std::nullopt;
      f.value = SessionFrame::Ready{*r.answer};
      break;
    case 2: {
      auto meta = object_of(r.meta_json);
      if (!meta || !r.origin) return std::nullopt;
      f.value = SessionFrame::Rp{*r.origin, std::move(*meta)};
      break;
    }
    case 3:
      if (!r.origin) return std::nullopt;
      f.value = SessionFrame::Gone{*r.origin};
      break;
    case 4: f.value = SessionFrame::Full{}; break;
    case 5: {
      const auto reason = r.event ? refuse_reason_from_code(*r.event) : std::nullopt;
      if (!reason) return std::nullopt;
      // The origin is only the fallback; a "detail" string in meta_json replaces it, even an empty
      // one. With origin "busy" and a detail of "", the empty text wins and is then reset, so the
      // frame carries no detail.
      std::optional<std::string> detail = r.origin;
      if (const auto meta = object_of(r.meta_json))
        if (const auto* d = string_member(*meta, "detail")) detail = *d;
      if (detail && detail->empty()) detail.reset();
      f.value = SessionFrame::Refuse{*reason, std::move(detail)};
      break;
    }
    case 6: {
      if (!r.event) return std::nullopt;
      auto payload = object_of(r.meta_json);
      // Absent, unparsable or non-object text all give an empty payload here, whereas kinds 2 and
      // 7 refuse the record.
      f.value = SessionFrame::B{*r.event, payload ? std::move(*payload) : JsonObject{}};
      break;
    }
    case 7: {
      auto meta = object_of(r.meta_json);
      if (!meta) return std::nullopt;
      f.value = SessionFrame::P{std::move(*meta)};
      break;
    }
    default:
      // JSON has no notation for NaN or infinity, so such a stamp cannot be sent.
      if (!r.stamp || !std::isfinite(*r.stamp)) return std::nullopt;
      if (*kind == 8)
        f.value = SessionFrame::Ping{*r.stamp};
      else
        f.value = SessionFrame::Pong{*r.stamp};
      break;
  }
  return session_frame_write(f);
}

// The reverse of lan_frame_encode: reads the typed frame, then flattens it into the record. The
// frame is a local of this function, so its strings and objects are moved out instead of copied.
std::optional<LanFrame> lan_frame_decode(View data) {
  auto f = read_frame(data);
  if (!f) return std::nullopt;
  LanFrame r;
  const std::size_t kind = f->value.index();
  r.kind = std::string(kRecordKinds[kind]);
  std::visit(
      [&](auto& x) {
        using F = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<F, SessionFrame::Hello>) {
          r.device = std::move(x.device);
          // The record's field is narrower than the frame's. A version of -1 or 5000000000 is left
          // unset, and the rest of the hello is still returned.
          if (x.protocol_version && *x.protocol_version >= 0 && *x.protocol_version <= kU32Max)
            r.protocol_version = static_cast<std::uint32_t>(*x.protocol_version);
          r.role = std::move(x.role);
          r.show = std::move(x.show);
          r.challenge = std::move(x.challenge);
          r.answer = std::move(x.answer);
          r.link = x.link;
          r.udp_port = x.udp_port;
        } else if constexpr (std::is_same_v<F, SessionFrame::Ready>) {
          r.answer = std::move(x.answer);
        } else if constexpr (std::is_same_v<F, SessionFrame::Rp>) {
          r.origin = std::move(x.origin);
          r.meta_json = compact(JsonValue(std::move(x.meta)));
        } else if constexpr (std::is_same_v<F, SessionFrame::Gone>) {
          r.origin = std::move(x.origin);
        } else if constexpr (std::is_same_v<F, SessionFrame::Refuse>) {
          r.event = std::string(refuse_reason_code(x.reason));
          // The detail is wrapped as an object with one "detail" member, the place
          // lan_frame_encode looks first, so a decoded refusal can be encoded again without loss.
          if (x.detail) {
            JsonObject d;
            put(d, "detail", JsonValue(std::move(*x.detail)));
            r.meta_json = compact(JsonValue(std::move(d)));
          }
        } else if constexpr (std::is_same_v<F, SessionFrame::B>) {
          r.event = std::move(x.event);
          // The payload is written even when it is empty, so meta_json is then the text of an
          // empty object and not absent.
          r.meta_json = compact(JsonValue(std::move(x.payload)));
        } else if constexpr (std::is_same_v<F, SessionFrame::P>) {
          r.meta_json = compact(JsonValue(std::move(x.meta)));
        } else if constexpr (std::is_same_v<F, SessionFrame::Ping> ||
                             std::is_same_v<F, SessionFrame::Pong>) {
          r.stamp = x.stamp;
        }
      },
      f->value);
  return r;
}

std::vector<std::uint8_t> lan_refuse_encode(LanRefuseReason reason,
                                            const std::optional<std::string>& detail) {
  // An empty detail is dropped before the frame is built, so the frame itself follows the same
  // rule as its written form.
  SessionFrame f{SessionFrame::Refuse{reason, detail && !detail->empty() ? detail : std::nullopt}};
  return session_frame_write(f);
}

std::optional<LanRefuseFrame> lan_refuse_decode(View data) {
  auto f = read_frame(data);
  if (!f) return std::nullopt;
  // A "full" frame has no reason of its own and is reported as a SessionFull refusal without
  // detail, so callers can handle both kinds in one way. Other frames give nothing.
  if (std::holds_alternative<SessionFrame::Full>(f->value))
    return LanRefuseFrame{LanRefuseReason::SessionFull,
                          std::string(refuse_reason_code(LanRefuseReason::SessionFull)),
                          std::nullopt};
  if (auto* r = std::get_if<SessionFrame::Refuse>(&f->value))
    return LanRefuseFrame{r->reason, std::string(refuse_reason_code(r->reason)),
                          std::move(r->detail)};
  return std::nullopt;
}

// Works on the JSON directly instead of through session_frame_read, because it is stricter: an
// optional member that the general reader would leave unset refuses the hello here.
std::optional<LanHello> lan_hello_parse_hub(View frame_json, std::string_view show_id,
                                            View expected_echo, std::string_view local_device_key) {
  const auto v = parse(frame_json);
  if (!v) return std::nullopt;
  const json::JsonString* d = nullptr;
  const JsonObject* o = hello_common(*v, show_id, &d);
  if (o == nullptr) return std::nullopt;
  const auto* r = string_member(*o, "r");
  const auto role = r ? lan_peer_role_from_text(*r) : std::nullopt;
  // An unknown role text and the guest role are both refused; guests go through
  // lan_hello_parse_guest.
  if (!role || *role == LanPeerRole::Guest) return std::nullopt;
  if (!device_is_remote(d, local_device_key)) return std::nullopt;
  const auto answer = echo_member(*o, "a");
  // The answer must equal the 16 bytes the caller expects. The peer's own challenge is read
  // separately below and handed back for the caller to use.
  if (!answer || !echo_equal(*answer, expected_echo)) return std::nullopt;
  auto challenge = echo_member(*o, "c");
  if (!challenge) return std::nullopt;
  const auto l = lan_json_whole_number(json::json_object_get(*o, "l"));
  const auto u = lan_json_whole_number(json::json_object_get(*o, "u"));
  // Both numbers are required and start at 1, so the casts below cannot lose anything: the link
  // fits 32 bits and the port 16.
  if (!l || *l < 1 || *l > kU32Max || !u || *u < 1 || *u > 0xFFFF) return std::nullopt;
  return LanHello{*d, std::string(lan_peer_role_text(*role)), std::move(*challenge),
                  static_cast<std::uint32_t>(*l), static_cast<std::uint32_t>(*u)};
}

// A guest's hello is held to the same kind, protocol, show and device checks, but has no answer to
// compare. Any "a", "l" or "u" it contains is ignored.
std::optional<LanHello> lan_hello_parse_guest(View frame_json, std::string_view show_id,
                                              std::string_view local_device_key) {
  const auto v = parse(frame_json);
  if (!v) return std::nullopt;
  const json::JsonString* d = nullptr;
  const JsonObject* o = hello_common(*v, show_id, &d);
  if (o == nullptr) return std::nullopt;
  const auto* r = string_member(*o, "r");
  if (r == nullptr || *r != "guest") return std::nullopt;
  if (!device_is_remote(d, local_device_key)) return std::nullopt;
  auto challenge = echo_member(*o, "c");
  if (!challenge) return std::nullopt;
  // The zeros stand for no link and no port. They cannot be mistaken for a hub hello's values,
  // which are at least 1.
  return LanHello{*d, "guest", std::move(*challenge), 0, 0};
}

// Every failure, from malformed JSON to a wrong answer, gives the same false. An expected_echo
// that is not 16 bytes long can never succeed.
bool lan_ready_check(View frame_json, View expected_echo) {
  const auto v = parse(frame_json);
  if (!v || !v->is_object()) return false;
  const auto* k = string_member(v->as_object(), "k");
  if (k == nullptr || *k != "ready") return false;
  const auto answer = echo_member(v->as_object(), "a");
  return answer && echo_equal(*answer, expected_echo);
}

}  // namespace vntcore::lan_wire
