// The writer mark: stamping a document with this engine's generation and
// field list, and reading back the generation and the publishing machine.
#include <array>

#include "json/json_internal.hpp"
#include "show/show.hpp"
#include "unicode/unicode.hpp"

namespace vntcore::show {
namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// The tests hold this list to sorted order, no duplicates and 46 names, and the stamp writes it in
// the order given here. A new name goes in at its sorted place, and the array size and the
// expected text in the test change with it.
constexpr std::array<std::string_view, 46> kWriterFields = {
    "bankPages",         "customViews",
    "dimmerCurve",       "dynamicEntry",
    "expression",        "faceShape",
    "fadeCurve",         "garment",
    "hairColor",         "hairstyle",
    "hardwareSettings",  "iris",
    "jerseyNumber",      "linkedFixtures",
    "miniConsoles",      "morphotype",
    "nacelle",           "opticalExplanation",
    "opticalRole",       "panInvert",
    "panLimitMax",       "panLimitMin",
    "panTiltSwap",       "pixelIntensityShaping",
    "priorityTier",      "pulse",
    "referencePoints",   "riggedNacelleSlotOffsetMeters",
    "riggedToNacelleID", "rigging",
    "selectionMatrix",   "sizeMasterIndex",
    "spectralStrategy",  "speedMasterIndex",
    "stompSpec",         "textile",
    "tiltInvert",        "tiltLimitMax",
    "tiltLimitMin",      "timelineSequenceBridge",
    "trousers",          "typeModeColorModes",
    "typeModeValues",    "universalValues",
    "unpatched",         "valueReferenceMode",
};

// The code point that ends at s[end - 1] of valid UTF-8, with its length.
json::detail::Decoded decode_last(std::string_view s, std::size_t end) noexcept {
  // Walks back over continuation bytes (10xxxxxx) to the lead byte: for U+3000, bytes E3 80 80
  // with end 3, start goes 2, 1, 0. The caller must pass end of at least 1, since end - 1 would
  // wrap at 0.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return json::detail::utf8_decode(s, start);
}

// The text without White_Space characters at either end. The text is valid
// UTF-8 (it comes from the JSON reader).
std::string_view trim_white_space(std::string_view s) noexcept {
  std::size_t begin = 0, end = s.size();
  while (begin < end) {
    const json::detail::Decoded d = json::detail::utf8_decode(s, begin);
    if (!unicode::unicode_is_white_space(d.cp)) break;
    begin += d.len;
  }
  // A text of nothing but white space was used up by the loop above, so begin equals end here and
  // decode_last is not called.
  while (end > begin) {
    const json::detail::Decoded d = decode_last(s, end);
    if (!unicode::unicode_is_white_space(d.cp)) break;
    end -= d.len;
  }
  // The result is a view into s and is valid only as long as the text behind s.
  return s.substr(begin, end - begin);
}

}  // namespace

std::span<const std::string_view> show_writer_fields() noexcept { return kWriterFields; }

void show_stamp_root(JsonObject& root) {
  // The old number is read before the insertion below replaces it. A 4 stays, and so does 4.9,
  // which reads as 4; a 5 or a missing number becomes kShowWriterSchema.
  const std::int64_t mark = show_writer_schema_number(root) == 4 ? 4 : kShowWriterSchema;
  json::json_object_insert(root, "corvalisWriterSchema", JsonValue::from_i64(mark));
  JsonArray fields;
  fields.reserve(kWriterFields.size());
  for (std::string_view f : kWriterFields) fields.emplace_back(std::string(f));
  json::json_object_insert(root, "corvalisWriterFields", JsonValue(std::move(fields)));
}

Bytes show_document_write(const ShowOpenedDocument& doc, bool stamp, bool parallel) {
  Bytes out;
  out.reserve(doc.content_size + 64);
  if (stamp) {
    // doc is const and may be written again by the caller, so the mark goes onto a clone.
    JsonObject copy = json::json_object_clone(doc.root);
    show_stamp_root(copy);
    json::json_write_object_parallel(out, copy, true, parallel);
  } else {
    json::json_write_object_parallel(out, doc.root, true, parallel);
  }
  return out;
}

Result<Bytes> show_stamp_document(ByteView document_json) {
  auto opened = show_open_document(document_json, json::JsonParseMode::Auto);
  if (!opened) return opened.error();
  ShowOpenedDocument& doc = opened.value();
  // The document is ours alone: stamped in place rather than on a copy.
  show_stamp_root(doc.root);
  // stamp is false because the root already carries the mark; true would clone the whole tree and
  // stamp it a second time.
  return show_document_write(doc, false, doc.content_size >= kShowParallelWriteBytes);
}

std::uint32_t show_document_writer_schema(ByteView document) {
  auto opened = show_open_document(document, json::JsonParseMode::Auto);
  // A document that does not open gives the same 0 as one without a mark, so callers cannot tell
  // the two apart.
  if (!opened) return 0;
  return show_writer_probe(opened.value()).writer_schema;
}

std::optional<std::string> show_document_writer_id(ByteView document) {
  auto opened = show_open_document(document, json::JsonParseMode::Auto);
  if (!opened) return std::nullopt;
  const JsonValue* publisher = json::json_object_get(opened.value().root, "corvalisPublishedBy");
  if (publisher == nullptr || !publisher->is_object()) return std::nullopt;
  const JsonValue* device = json::json_object_get(publisher->as_object(), "device");
  if (device == nullptr || !device->is_string()) return std::nullopt;
  const std::string_view name = trim_white_space(device->as_string());
  if (name.empty()) return std::nullopt;
  // name views a string inside opened, which ends with this function, so the result has to be a
  // copy.
  return std::string(name);
}

}  // namespace vntcore::show
