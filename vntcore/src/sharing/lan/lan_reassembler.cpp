// The receiving side of a document transfer: chunks of one transfer in any
// order, bounded in count and bytes, joined and checked against the announced
// digest when the last one arrives.
#include <algorithm>

#include "json/json.hpp"
#include "lan/lan.hpp"
#include "unicode/unicode.hpp"
#include "unicode/utf8.hpp"

namespace vntcore::lan {

using json::JsonObject;
using json::JsonValue;

namespace {

// A text member trimmed of Unicode white space at both ends; absent when the
// member is missing, not text, or only white space.
std::optional<std::string_view> trimmed_text(const JsonObject& o, std::string_view key) {
  const JsonValue* v = json::json_object_get(o, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string_view s = v->as_string();
  std::size_t begin = 0;
  while (begin < s.size()) {
    const unicode::Utf8Decoded d = unicode::utf8_decode(s, begin);
    if (!unicode::unicode_is_white_space(d.cp)) break;
    begin += d.len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const unicode::Utf8Decoded d = unicode::utf8_decode(s, start);
    if (!unicode::unicode_is_white_space(d.cp)) break;
    end = start;
  }
  if (begin == end) return std::nullopt;
  return s.substr(begin, end - begin);
}

std::optional<std::int64_t> number_member(const JsonObject& o, std::string_view key) {
  const JsonValue* v = json::json_object_get(o, key);
  return v != nullptr ? lan_whole_number(*v) : std::nullopt;
}

LanDocProgress need_more(std::uint32_t received, std::int64_t total) {
  return {LanDocProgress::NeedMore{received, static_cast<std::uint32_t>(total)}};
}

}  // namespace

std::unique_ptr<LanDocReassembler> LanDocReassembler::create() {
  return std::make_unique<LanDocReassembler>();
}

LanDocProgress LanDocReassembler::accept(ByteView payload_json, std::string_view recipient) {
  return ffi_guard::guard_or("lan_api", LanDocProgress{LanDocProgress::Malformed{}},
                             [&] { return accept_unguarded(payload_json, recipient); });
}

LanDocProgress LanDocReassembler::accept_unguarded(ByteView payload_json,
                                                   std::string_view recipient) {
  // Everything read from the payload alone is decided before the lock.
  auto parsed = json::json_parse(payload_json);
  if (!parsed.ok() || !parsed.value().is_object()) return {LanDocProgress::Malformed{}};
  const JsonObject& o = parsed.value().as_object();
  const JsonValue* to = json::json_object_get(o, "to");
  if (to == nullptr || !to->is_string() || to->as_string() != recipient)
    return {LanDocProgress::Ignored{}};
  const auto xid = trimmed_text(o, "xid");
  const auto i = number_member(o, "i");
  const auto n = number_member(o, "n");
  const auto sha = trimmed_text(o, "sha");
  const JsonValue* b = json::json_object_get(o, "b");
  std::optional<Bytes> chunk;
  if (b != nullptr && b->is_string()) chunk = base64url_decode(b->as_string());
  if (!xid || !i || !n || !sha || !chunk) return {LanDocProgress::Malformed{}};
  if (*i < 0 || *n < 1 || *i >= *n) return {LanDocProgress::Malformed{}};
  if (*n > kLanDocMaxChunks) return {LanDocProgress::TooLarge{}};
  const auto index = static_cast<std::size_t>(*i);

  std::lock_guard<std::mutex> lock(mutex_);
  if (!state_.transfer_id || *state_.transfer_id != *xid) {
    // A new transfer: the whole state is built aside, then swapped in, so a
    // failed allocation leaves the old one as it was.
    State fresh;
    fresh.transfer_id = std::string(*xid);
    fresh.expected_digest = std::string(*sha);
    fresh.chunk_count = *n;
    fresh.chunks.resize(static_cast<std::size_t>(*n));
    fresh.held.assign(static_cast<std::size_t>(*n), 0);
    std::swap(state_, fresh);
  }
  if (state_.chunk_count != *n || state_.expected_digest != *sha)
    return {LanDocProgress::Malformed{}};
  if (state_.held[index] != 0) return need_more(state_.held_count, state_.chunk_count);
  if (state_.received_bytes + chunk->size() > kLanDocMaxBytes) {
    state_ = State{};
    return {LanDocProgress::TooLarge{}};
  }
  // The slot exists already: storing the chunk and counting it cannot fail.
  state_.received_bytes += chunk->size();
  state_.chunks[index] = std::move(*chunk);
  state_.held[index] = 1;
  ++state_.held_count;
  if (state_.held_count < state_.chunk_count)
    return need_more(state_.held_count, state_.chunk_count);

  Bytes joined;
  joined.reserve(static_cast<std::size_t>(state_.received_bytes));
  for (const Bytes& c : state_.chunks) joined.insert(joined.end(), c.begin(), c.end());
  const bool same = lan_digest(joined) == state_.expected_digest;
  state_ = State{};
  if (!same) return {LanDocProgress::DigestMismatch{}};
  return {LanDocProgress::Complete{std::move(joined)}};
}

bool LanDocReassembler::is_idle() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !state_.transfer_id.has_value();
}

void LanDocReassembler::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = State{};
}

}  // namespace vntcore::lan
