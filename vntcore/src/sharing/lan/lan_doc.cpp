// The document cut, digests, base64 codings, chunk payloads, requests and
// the send plan.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "digest/digest.hpp"
#include "json/json_parallel.hpp"
#include "lan/lan.hpp"

namespace vntcore::lan {

using json::JsonMember;
using json::JsonNumber;
using json::JsonObject;
using json::JsonValue;

namespace {

// lan_doc_cut moves these out of the document into the design part. The first entry must stay
// first: kDesignMembers[0] alone decides whether a design part exists at all.
constexpr std::string_view kDesignMembers[] = {"corvalisDesign", "corvalisDesignSequences",
                                               "corvalisCurrentDesignSequenceID",
                                               "corvalisCurrentDesignShotID"};
// The schema mark stays in the control part, while the writer fields are copied into the design
// part as well.
constexpr std::string_view kWriterSchema = "corvalisWriterSchema";
constexpr std::string_view kWriterFields = "corvalisWriterFields";
// These are left out of the control digest only. The control bytes that are sent still hold them.
constexpr std::string_view kLiveMembers[] = {"levels",
                                             "rawChannels",
                                             "masterLevel",
                                             "activeSceneID",
                                             "activeFxId",
                                             "fxPaused",
                                             "liveFixtureReservations"};

// Truncates toward zero and pins values outside the int64 range, since casting such a double is
// undefined. 2^63 has no int64 value, so the upper test is >=, while -2^63 does fit and the lower
// test is a plain <.
std::int64_t saturate(double x) noexcept {
  // NaN compares false with both bounds and would otherwise reach the cast.
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (x < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// Pins to the uint32 range: -5 gives 0 and 5000000000 gives 4294967295.
std::uint32_t clamp_u32(std::int64_t v) noexcept {
  if (v < 0) return 0;
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

// Removes the first member named `key` and gives its value (absent when none).
std::optional<JsonValue> take_member(JsonObject& object, std::string_view key) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it->key == key) {
      // The value is moved out before erase destroys its member, and the loop ends here because
      // erase invalidates the iterator.
      JsonValue v = std::move(it->value);
      object.erase(it);
      return v;
    }
  }
  return std::nullopt;
}

// Broken JSON and JSON that is not an object both come back absent. Documents and control parts
// ask for the parallel parser; requests and chunk payloads use the plain one.
std::optional<JsonObject> parse_object(ByteView bytes, bool parallel) {
  auto parsed = parallel ? json::json_parse_parallel(bytes, json::JsonParseMode::Auto)
                         : json::json_parse(bytes);
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  // A copy on the heap: the parsed tree's memory goes with it.
  return JsonObject(std::move(parsed.value().as_object()), json::JsonAllocator(json::json_heap()));
}

// Hashing the canonical bytes makes the digest independent of member order and white space.
std::string digest_of_members(const JsonObject& members, std::size_t estimate) {
  return lan_digest(json::json_object_to_canonical_bytes(members, estimate));
}

const json::JsonString* string_member(const JsonObject& object, std::string_view key) {
  const JsonValue* v = json::json_object_get(object, key);
  return v != nullptr ? v->if_string() : nullptr;
}

// Reads the member through lan_whole_number, so true and 1.5 both match an expected 1. A missing
// or text member never matches.
bool whole_number_is(const JsonObject& object, std::string_view key, std::int64_t expected) {
  const JsonValue* v = json::json_object_get(object, key);
  if (v == nullptr) return false;
  const auto n = lan_whole_number(*v);
  return n && *n == expected;
}

// The number is truncated before the test: 0.9 becomes 0 and means no split, while 1.5 becomes 1
// and means split.
bool split_flag(const JsonObject& request) {
  const JsonValue* v = json::json_object_get(request, "split");
  if (v == nullptr) return false;
  const auto n = lan_whole_number(*v);
  return n && *n > 0;
}

Bytes write_array(std::vector<JsonObject>&& objects) {
  json::JsonArray array;
  array.reserve(objects.size());
  for (auto& o : objects) array.emplace_back(std::move(o));
  Bytes out;
  out.reserve(4096);
  json::json_write(out, JsonValue(std::move(array)), false);
  return out;
}

// Rounds up, with a chunk size of 0 taken as 1: 5 bytes in chunks of 2 give (5 + 2 - 1) / 2 = 3.
// The 64-bit sum cannot wrap for sizes near the uint32 limit, and a length of 0 gives 0 chunks.
std::uint64_t chunk_count_of(std::size_t length, std::uint32_t chunk_bytes) noexcept {
  const std::uint64_t c = std::max<std::uint32_t>(chunk_bytes, 1);
  return (static_cast<std::uint64_t>(length) + c - 1) / c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Digests and the cut

std::string lan_digest(ByteView data) {
  // SHA-256 yields 32 bytes, which become 43 characters of unpadded base64url.
  const auto d = digest::sha256_digest(data);
  return base64url_encode(d);
}

// One lenient reading shared by flags, marks and chunk numbers. Booleans count as 1 and 0,
// fractions lose their tail, and text, null, arrays and objects are absent rather than 0.
std::optional<std::int64_t> lan_whole_number(const JsonValue& value) noexcept {
  if (value.is_bool()) return value.as_bool() ? 1 : 0;
  const JsonNumber* n = value.if_number();
  if (n == nullptr) return std::nullopt;
  switch (n->kind()) {
    case json::JsonNumberKind::I64: return n->i64();
    // Values above the int64 maximum turn negative here: 18446744073709551615 becomes -1, which
    // clamp_u32 and the writer mark then read as 0.
    case json::JsonNumberKind::U64: return static_cast<std::int64_t>(n->u64());
    case json::JsonNumberKind::F64: {
      const double x = n->f64();
      // An infinite F64 reads as 0, unlike a Decimal that overflows, which is pinned to the int64
      // limit.
      return std::isfinite(x) ? saturate(x) : 0;
    }
    case json::JsonNumberKind::Decimal: {
      const json::JsonDecimal d = n->decimal();
      // The power can overflow to infinity, which saturate pins. A zero mantissa times infinity is
      // NaN, which saturate turns into 0.
      double x = static_cast<double>(d.mantissa) * std::pow(10.0, static_cast<double>(d.exponent));
      if (d.negative) x = -x;
      return saturate(x);
    }
  }
  return std::nullopt;
}

// Splits by taking the design members out of the parsed root; whatever remains is the control
// part. Both parts are written in canonical form, so equal content gives equal bytes however the
// document was laid out.
std::optional<LanDocCut> lan_doc_cut(ByteView document) {
  auto root = parse_object(document, true);
  if (!root) return std::nullopt;
  JsonObject design;
  for (std::string_view name : kDesignMembers) {
    // Taken out even when null, so a null design member ends up in neither part.
    auto v = take_member(*root, name);
    if (v && !v->is_null()) json::json_object_insert(design, name, std::move(*v));
  }
  // Without a non-null first design member there is no design part. The other design members have
  // already left the root by then, so they appear in neither part.
  const bool has_design = json::json_object_contains(design, kDesignMembers[0]);
  if (has_design) {
    // Cloned rather than moved, because the control part keeps its own copy of the writer fields.
    const JsonValue* fields = json::json_object_get(*root, kWriterFields);
    if (fields != nullptr && !fields->is_null())
      json::json_object_insert(design, kWriterFields, json::json_value_clone(*fields));
  }
  LanDocCut cut;
  cut.control = json::json_object_to_canonical_bytes(*root, document.size());
  // A missing, text, null or negative mark counts as 0.
  if (const JsonValue* mark = json::json_object_get(*root, kWriterSchema))
    cut.writer_mark = std::max<std::int64_t>(lan_whole_number(*mark).value_or(0), 0);
  if (has_design) cut.design = json::json_object_to_canonical_bytes(design, document.size());
  return cut;
}

std::optional<std::string> lan_doc_control_digest(ByteView control) {
  auto root = parse_object(control, true);
  if (!root) return std::nullopt;
  // Removed from a freshly parsed copy, so the caller's control bytes keep their live members. A
  // change of masterLevel alone therefore leaves the digest as it was.
  for (std::string_view name : kLiveMembers) take_member(*root, name);
  return digest_of_members(*root, control.size());
}

std::optional<LanDocParts> lan_doc_split(ByteView document) {
  return ffi_guard::guard_or("lan_api", std::optional<LanDocParts>{},
                             [&]() -> std::optional<LanDocParts> {
                               auto cut = lan_doc_cut(document);
                               if (!cut) return std::nullopt;
                               LanDocParts parts;
                               // Both digests are taken before the cut's buffers are moved into
                               // the result below. The control digest skips live members, while
                               // the design digest covers the design bytes exactly as they stand.
                               parts.control_digest = lan_doc_control_digest(cut->control);
                               if (cut->design) parts.design_digest = lan_digest(*cut->design);
                               parts.writer_schema = clamp_u32(cut->writer_mark);
                               parts.control = std::move(cut->control);
                               parts.design = std::move(cut->design);
                               return parts;
                             });
}

// ---------------------------------------------------------------------------
// Chunks, requests, the send plan

bool lan_doc_send_allowed(std::uint32_t byte_count, std::uint32_t chunk_bytes) noexcept {
  // Both bounds are inclusive: 134217728 bytes in chunks of 16384 make exactly 8192 chunks and
  // pass, while chunks of 16383 need 8193 and fail.
  if (byte_count == 0 || byte_count > kLanDocMaxBytes) return false;
  return chunk_count_of(byte_count, chunk_bytes) <= static_cast<std::uint64_t>(kLanDocMaxChunks);
}

// Each payload repeats the chunk count and the digest of the whole data, so the receiver can start
// from whichever chunk comes first. The chunk bound is not checked here; callers have to keep the
// count within it.
std::vector<JsonObject> lan_doc_chunk_payloads(ByteView data, std::string_view transfer_id,
                                               std::string_view recipient,
                                               std::uint32_t chunk_bytes) {
  std::vector<JsonObject> out;
  if (data.empty()) return out;
  const std::size_t c = std::max<std::uint32_t>(chunk_bytes, 1);
  const std::uint64_t n = chunk_count_of(data.size(), chunk_bytes);
  const std::string sha = lan_digest(data);
  out.reserve(static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * c;
    // The last slice may be short: 5 bytes in chunks of 2 start at 0, 2 and 4 with lengths 2, 2
    // and 1.
    const ByteView slice = data.subspan(at, std::min(c, data.size() - at));
    JsonObject o;
    // Room for the six members below and the up to three that PlanBuilder::add_part appends.
    o.reserve(9);
    o.push_back({"to", JsonValue(recipient)});
    o.push_back({"xid", JsonValue(transfer_id)});
    o.push_back({"i", JsonValue::from_i64(static_cast<std::int64_t>(i))});
    o.push_back({"n", JsonValue::from_i64(static_cast<std::int64_t>(n))});
    o.push_back({"b", JsonValue(base64url_encode(slice))});
    o.push_back({"sha", JsonValue(sha)});
    out.push_back(std::move(o));
  }
  return out;
}

Bytes lan_doc_chunks(ByteView document, std::string_view transfer_id, std::string_view recipient,
                     std::uint32_t chunk_bytes) {
  return ffi_guard::guard_or("lan_api", Bytes{}, [&] {
    // Beyond the chunk bound no reassembler takes the transfer: answer as for
    // nothing to send rather than build a payload per byte.
    if (chunk_count_of(document.size(), chunk_bytes) > static_cast<std::uint64_t>(kLanDocMaxChunks))
      return Bytes{'[', ']'};
    return write_array(lan_doc_chunk_payloads(document, transfer_id, recipient, chunk_bytes));
  });
}

Bytes lan_doc_request(std::string_view to, const std::optional<std::string>& control_digest,
                      const std::optional<std::string>& design_digest, bool follows_live_plan) {
  JsonObject o;
  o.push_back({"to", JsonValue(to)});
  o.push_back({"split", JsonValue::from_i64(1)});
  o.push_back({"z", JsonValue::from_i64(1)});
  if (control_digest) o.push_back({"hc", JsonValue(*control_digest)});
  // The live plan flag wins over a design digest: with both given, only "nd" is written, and the
  // sender then leaves the design out.
  if (follows_live_plan) {
    o.push_back({"nd", JsonValue::from_i64(1)});
  } else if (design_digest) {
    o.push_back({"hd", JsonValue(*design_digest)});
  }
  Bytes out;
  json::json_write(out, JsonValue(std::move(o)), false);
  return out;
}

bool lan_doc_wants_split(ByteView request_json) {
  const auto request = parse_object(request_json, false);
  return request && split_flag(*request);
}

namespace {

// Collects the batches of one lan_doc_send_plan call. It only borrows the recipient, the name and
// the id list, so it must not outlive that call's arguments, and transfer_ids must be set before
// the first add_part.
struct PlanBuilder {
  LanDocSendPlan plan;
  std::string_view recipient;
  std::string_view name;
  const std::vector<std::string>* transfer_ids = nullptr;
  std::size_t next_id = 0;
  bool compress = false;

  // Adds the part's batch; false when the part is refused for its size.
  bool add_part(ByteView bytes, std::optional<std::string_view> part) {
    // Declared outside the branch because the view chosen next may point into it until the chunks
    // are built.
    std::optional<Bytes> compressed;
    if (compress) compressed = lan_wire_compress(bytes);
    const ByteView sent = compressed ? ByteView(*compressed) : bytes;
    // The limit applies to the bytes that travel, so a part too large when plain can still pass
    // once compressed. An empty part is refused as well and records a count of 0.
    if (sent.empty() || sent.size() > kLanDocMaxBytes) {
      plan.refused_byte_count = static_cast<std::uint32_t>(
          std::min<std::size_t>(sent.size(), std::numeric_limits<std::uint32_t>::max()));
      return false;
    }
    const std::string_view id = next_id < transfer_ids->size()
                                    ? std::string_view((*transfer_ids)[next_id])
                                    : std::string_view();
    // A refused part has returned before this line, so it uses up no transfer id.
    ++next_id;
    // The chunk size is fixed here, and the byte limit above keeps the number of chunks within the
    // receiver's bound.
    auto chunks = lan_doc_chunk_payloads(sent, id, recipient, kLanDocPlanChunkBytes);
    for (auto& c : chunks) {
      c.push_back({"name", JsonValue(name)});
      if (part) {
        c.push_back({"part", JsonValue(*part)});
        // Design chunks carry the fixed number 3 whatever mark the document holds.
        // lan_doc_chunk_writer_schema reads it back from a single payload.
        if (*part == "d") c.push_back({std::string(kWriterSchema), JsonValue::from_i64(3)});
      }
    }
    LanDocBatch batch;
    if (part) batch.part = std::string(*part);
    batch.payloads_json = write_array(std::move(chunks));
    plan.batches.push_back(std::move(batch));
    // At most two parts of up to 134217728 bytes each are added, so the sum fits in 32 bits.
    plan.byte_count += static_cast<std::uint32_t>(sent.size());
    return true;
  }
};

}  // namespace

// Answers a request with the batches to send and the names of the parts the requester already
// holds. The request is checked before the ids, and two ids are needed even when one batch or none
// results.
Result<LanDocSendPlan> lan_doc_send_plan(ByteView document, std::string_view recipient,
                                         std::string_view name, ByteView request_json,
                                         const std::vector<std::string>& transfer_ids) {
  const auto request = parse_object(request_json, false);
  if (!request) return VntCoreError::ShowNotObject;
  if (transfer_ids.size() < 2) return VntCoreError::Length;
  PlanBuilder b;
  b.recipient = recipient;
  b.name = name;
  b.transfer_ids = &transfer_ids;
  b.compress = whole_number_is(*request, "z", 1);
  std::optional<LanDocCut> cut;
  if (split_flag(*request)) cut = lan_doc_cut(document);
  // Without a split request, or when the document cannot be cut, the original bytes go out as one
  // batch with no part name.
  if (!cut) {
    b.add_part(document, std::nullopt);
    // A member of a local is not moved on return by itself, so the move is spelled out.
    return std::move(b.plan);
  }
  const auto* hc = string_member(*request, "hc");
  const auto* hd = string_member(*request, "hd");
  const bool no_design = whole_number_is(*request, "nd", 1);
  // A control digest that could not be made compares unequal, so the part is sent.
  if (hc != nullptr && lan_doc_control_digest(cut->control) == *hc) {
    b.plan.same_parts.emplace_back("c");
  } else if (!b.add_part(cut->control, "c")) {
    // A refused control part ends the plan, and the design is not tried.
    return std::move(b.plan);
  }
  // With "nd" set, the design is listed neither as sent nor as the same.
  if (cut->design && !no_design) {
    if (hd != nullptr && lan_digest(*cut->design) == *hd) {
      b.plan.same_parts.emplace_back("d");
    } else {
      // The result is not needed: a refused design leaves the control batch in place and shows in
      // refused_byte_count.
      b.add_part(*cut->design, "d");
    }
  }
  return std::move(b.plan);
}

// Absent means there is no usable mark, which differs from 0: null and text are absent here,
// though lan_doc_split reads them as 0. A negative mark still gives 0.
std::optional<std::uint32_t> lan_doc_chunk_writer_schema(ByteView payload_json) {
  const auto payload = parse_object(payload_json, false);
  if (!payload) return std::nullopt;
  const JsonValue* mark = json::json_object_get(*payload, kWriterSchema);
  if (mark == nullptr) return std::nullopt;
  const auto n = lan_whole_number(*mark);
  if (!n) return std::nullopt;
  return clamp_u32(*n);
}

}  // namespace vntcore::lan
