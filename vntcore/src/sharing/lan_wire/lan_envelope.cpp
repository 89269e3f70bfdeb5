// Sealing and opening JSON envelopes.
#include "lan_wire/lan_envelope.hpp"

#include <algorithm>
#include <cmath>

#include "aead/aead.hpp"
#include "digest/digest.hpp"
#include "ffi_guard/guard.hpp"
#include "json/json.hpp"
#include "lan_wire/lan_base64.hpp"

namespace vntcore::lan_wire {
namespace {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;
using json::JsonKind;
using json::JsonNumber;
using json::JsonObject;
using json::JsonValue;

// Seals a JSON frame into an envelope with an HMAC, and opens envelopes under a tolerant and a
// strict rule. The sealer builds the body with mac_body, tags its canonical text and then adds the
// tag as "m". Both openers start with read_parts, check the MAC with a MacKey made from the
// secret, and call opened only once that check has passed. mac_body and canonical serve sealing
// and opening alike, so a change to either changes the MAC input on both sides.
constexpr std::size_t kOutputReserve = 4096;

View text_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The HMAC state keyed with SHA-256 of the secret, wiped when done. Each
// check runs on a copy, so the secret is hashed once per call.
class MacKey {
 public:
  explicit MacKey(std::string_view secret) {
    // The digest is key material in its own right, so it is wiped as soon as the state has been
    // made from it.
    digest::Sha256Digest key = digest::sha256_digest(text_bytes(secret));
    state_ = digest::hmac_sha256_key(key);
    aead::secure_wipe(key.data(), key.size());
  }
  // Without copies there is one keyed state and one destructor that wipes it; tag and verifies
  // wipe their own working copies.
  MacKey(const MacKey&) = delete;
  MacKey& operator=(const MacKey&) = delete;
  ~MacKey() { aead::secure_wipe(&state_, sizeof state_); }

  digest::Sha256Digest tag(View message) const {
    digest::HmacSha256 s = state_;
    digest::hmac_sha256_update(s, message);
    const digest::Sha256Digest out = digest::hmac_sha256_finish(s);
    aead::secure_wipe(&s, sizeof s);
    return out;
  }
  // Constant time over all 32 bytes; another length never matches.
  bool verifies(View message, View mac) const {
    digest::HmacSha256 s = state_;
    digest::hmac_sha256_update(s, message);
    const bool ok = digest::hmac_sha256_verify(s, mac);
    aead::secure_wipe(&s, sizeof s);
    return ok;
  }

 private:
  digest::HmacSha256 state_{};
};

// {"v":1,"n":nonce,"f":frame}: the MAC input once written in canonical form.
JsonValue mac_body(std::string_view nonce, JsonValue frame) {
  JsonObject o;
  // Three members are added here, and the fourth place is for the "m" that sealing inserts later.
  o.reserve(4);
  o.push_back({"v", JsonValue::from_i64(1)});
  o.push_back({"n", JsonValue(nonce)});
  o.push_back({"f", std::move(frame)});
  return JsonValue(std::move(o));
}

Bytes canonical(const JsonValue& v) {
  Bytes out;
  out.reserve(kOutputReserve);
  json::json_write(out, v, true);
  return out;
}

// Whether a decimal mantissa x 10^exponent truncates toward zero to 1.
bool decimal_truncates_to_one(const json::JsonDecimal& d) {
  if (d.negative || d.mantissa == 0) return false;
  if (d.exponent > 0) return false;  // at least 10
  json::JsonU128 m = d.mantissa;
  // Each division drops one digit: 1.9 held as 19 x 10^-1 becomes 1 and passes, 0.5 held as 5 x
  // 10^-1 becomes 0 and fails. Stopping at zero keeps a hugely negative exponent from prolonging
  // the loop.
  for (std::int32_t e = d.exponent; e < 0 && m != 0; ++e) m /= 10;
  return m == 1;
}

// The version check: an integer 1, a finite double in [1, 2), a decimal that
// truncates to 1, or true.
bool version_is_one(const JsonValue* v) {
  if (v == nullptr) return false;
  if (v->is_bool()) return v->as_bool();
  const JsonNumber* n = v->if_number();
  if (n == nullptr) return false;
  switch (n->kind()) {
    case json::JsonNumberKind::I64: return n->i64() == 1;
    case json::JsonNumberKind::U64: return n->u64() == 1;
    case json::JsonNumberKind::F64: return std::isfinite(n->f64()) && std::trunc(n->f64()) == 1.0;
    case json::JsonNumberKind::Decimal: return decimal_truncates_to_one(n->decimal());
  }
  return false;
}

// What the common opening steps take out of an envelope.
struct Parts {
  JsonValue root;
  std::string nonce;
  JsonValue frame;
  std::string mac_text;  // the "m" string as read
  Bytes mac;             // its decoded bytes
};

std::optional<Parts> read_parts(View data, std::string_view secret) {
  // The first byte is tested by itself because the JSON reader accepts a byte-order mark and white
  // space in front of a value.
  if (data.empty() || secret.empty() || data[0] != '{') return std::nullopt;
  auto parsed = json::json_parse(data);
  if (!parsed) return std::nullopt;
  Parts p;
  p.root = std::move(parsed).value();
  const JsonObject* root = p.root.if_object();
  if (root == nullptr) return std::nullopt;
  if (!version_is_one(json::json_object_get(*root, "v"))) return std::nullopt;
  const JsonValue* n = json::json_object_get(*root, "n");
  if (n == nullptr || !n->is_string() || n->as_string().empty()) return std::nullopt;
  const JsonValue* f = json::json_object_get(*root, "f");
  if (f == nullptr || !f->is_object()) return std::nullopt;
  const JsonValue* m = json::json_object_get(*root, "m");
  if (m == nullptr || !m->is_string()) return std::nullopt;
  auto mac = base64_decode(m->as_string());
  if (!mac) return std::nullopt;
  p.nonce = n->as_string();
  p.frame = json::json_value_clone(*f);
  p.mac_text = m->as_string();
  p.mac = std::move(*mac);
  return p;
}

bool canonical_form_verifies(const Parts& p, const MacKey& key) {
  // mac_body takes its frame over, so it gets a clone; opened still needs p.frame afterwards.
  const Bytes body = canonical(mac_body(p.nonce, json::json_value_clone(p.frame)));
  return key.verifies(body, p.mac);
}

std::string escape_slashes(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The MAC over the received text with its "m" member and one comma removed.
// The text is valid UTF-8 here: the JSON reader has accepted it.
bool text_form_verifies(View data, const Parts& p, const MacKey& key) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  // JSON may spell a slash as "/" or "\/", and parsing loses which one was used, so both spellings
  // are searched for, the escaped one first.
  const std::string candidates[2] = {escape_slashes(p.mac_text), p.mac_text};
  for (const std::string& candidate : candidates) {
    std::string member = "\"m\":\"";
    member.append(candidate);
    member.push_back('"');
    const std::size_t at = text.find(member);
    if (at == std::string_view::npos) continue;
    std::size_t cut_from = at;
    std::size_t cut_to = at + member.size();
    // The comma before the member goes if there is one, otherwise the comma after it: {"m":"..",
    // "v": 1} leaves { "v": 1}. The space stays, since the MAC covers the sender's own spacing.
    // With no comma directly on either side, the text form is refused.
    if (at > 0 && text[at - 1] == ',') {
      --cut_from;
    } else if (cut_to < text.size() && text[cut_to] == ',') {
      ++cut_to;
    } else {
      return false;
    }
    Bytes rest;
    rest.reserve(data.size() - (cut_to - cut_from));
    rest.insert(rest.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut_from));
    rest.insert(rest.end(), data.begin() + static_cast<std::ptrdiff_t>(cut_to), data.end());
    // The first spelling found decides the result; the other one is not tried after a failed
    // check.
    return key.verifies(rest, p.mac);
  }
  return false;
}

// Moves the nonce out of p, so this has to be the last use of p.
LanOpenedEnvelope opened(Parts& p) {
  LanOpenedEnvelope out;
  out.nonce = std::move(p.nonce);
  // as_object needs no test here, because read_parts has refused any frame that is not an object.
  if (const JsonValue* k = json::json_object_get(p.frame.as_object(), "k"); k && k->is_string())
    out.kind = k->as_string();
  out.frame_json = canonical(p.frame);
  return out;
}

}  // namespace

std::optional<Bytes> lan_envelope_seal(View frame_json, std::string_view secret,
                                       std::string_view nonce) {
  return ffi_guard::guard("lan_api", [&]() -> std::optional<Bytes> {
    if (secret.empty()) return std::nullopt;
    auto frame = json::json_parse(frame_json);
    if (!frame) return std::nullopt;
    JsonValue body = mac_body(nonce, std::move(frame).value());
    const MacKey key(secret);
    // The tag is taken before "m" exists, so the MAC does not cover itself. Where "m" is inserted
    // does not matter, as the canonical writer orders the keys.
    const digest::Sha256Digest tag = key.tag(canonical(body));
    json::json_object_insert(body.as_object(), "m", JsonValue(base64_encode(tag)));
    return canonical(body);
  });
}

std::optional<LanOpenedEnvelope> lan_envelope_open(View data, std::string_view secret) {
  auto p = read_parts(data, secret);
  if (!p) return std::nullopt;
  const MacKey key(secret);
  // The text form needs no rewriting of the frame, so it goes first. An envelope from
  // lan_envelope_seal passes it too: cutting ,"m":".." out of its text leaves exactly the
  // canonical MAC input.
  if (!text_form_verifies(data, *p, key) && !canonical_form_verifies(*p, key)) return std::nullopt;
  return opened(*p);
}

std::optional<LanOpenedEnvelope> lan_envelope_open_strict(View data, std::string_view secret) {
  return ffi_guard::guard("lan_api", [&]() -> std::optional<LanOpenedEnvelope> {
    auto p = read_parts(data, secret);
    if (!p) return std::nullopt;
    const MacKey key(secret);
    if (!canonical_form_verifies(*p, key)) return std::nullopt;
    // Rebuild the sealer's exact bytes, the MAC text normalised.
    JsonValue body = mac_body(p->nonce, json::json_value_clone(p->frame));
    // Encoding the decoded bytes again exposes a different spelling of the same MAC: an ending
    // "Uyt=" decodes like "Uys=" but is written back as "Uys=", so the comparison below fails.
    json::json_object_insert(body.as_object(), "m", JsonValue(base64_encode(p->mac)));
    const Bytes expected = canonical(body);
    // The sizes must be compared first, because std::equal with three iterators reads as many
    // bytes from data as expected holds.
    if (expected.size() != data.size() ||
        !std::equal(expected.begin(), expected.end(), data.begin()))
      return std::nullopt;
    return opened(*p);
  });
}

}  // namespace vntcore::lan_wire
