// Cutting an opened show apart for the host: the control and design parts,
// each carrying the writer mark, and the large sections packed into chunks
// that the host decodes on several threads.
#include <algorithm>
#include <array>

#include "parallel/parallel.hpp"
#include "show/show.hpp"

namespace vntcore::show {
namespace {

using json::JsonMember;
using json::JsonObject;
using json::JsonValue;

constexpr std::array<std::string_view, 4> kDesignMembers = {
    "corvalisDesign", "corvalisDesignSequences", "corvalisCurrentDesignSequenceID",
    "corvalisCurrentDesignShotID"};
constexpr std::array<std::string_view, 7> kSectionMembers = {
    "fixtures", "patches", "levels", "scenes", "sceneRawChannels", "exactRoles", "channelAttrs"};

// A chunk buffer never starts larger than this, whatever the chunk size.
constexpr std::size_t kMaxChunkReserve = 1048576;

// Takes the first member named key out of the object.
std::optional<JsonValue> take_first(JsonObject& object, std::string_view key) {
  const auto it =
      std::find_if(object.begin(), object.end(), [&](const JsonMember& m) { return m.key == key; });
  if (it == object.end()) return std::nullopt;
  JsonValue value = std::move(it->value);
  object.erase(it);
  return value;
}

// The object in canonical sorted form, sequentially (the bytes json_write
// gives for the object).
Bytes write_sorted(const JsonObject& object, std::size_t reserve) {
  Bytes out;
  out.reserve(reserve);
  json::json_write_object_parallel(out, object, true, false);
  return out;
}

// The compact text of each element of a section: an array element's value,
// or an object member's name, ':' and value; values with sorted members.
std::vector<Bytes> element_texts(const JsonValue& section, bool parallel) {
  const auto text = [&](std::size_t i) {
    Bytes out;
    if (const json::JsonArray* a = section.if_array()) {
      json::json_write(out, (*a)[i], true);
    } else {
      const JsonMember& m = section.as_object()[i];
      json::json_write_string(out, m.key);
      out.push_back(':');
      json::json_write(out, m.value, true);
    }
    return out;
  };
  const std::size_t n = section.is_array() ? section.as_array().size() : section.as_object().size();
  // A single element gains nothing from the pool.
  if (parallel && n > 1) return parallel::pool_map_index(n, text);
  std::vector<Bytes> texts;
  texts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) texts.push_back(text(i));
  return texts;
}

// Packs element texts one after another: a text joins the open chunk while
// that chunk (without its closing bracket) is shorter than c, else opens one.
std::vector<Bytes> pack(const std::vector<Bytes>& texts, bool array, std::size_t c) {
  const std::uint8_t open = array ? '[' : '{';
  const std::uint8_t close = array ? ']' : '}';
  std::vector<Bytes> chunks;
  for (const Bytes& t : texts) {
    if (!chunks.empty() && chunks.back().size() < c) {
      chunks.back().push_back(',');
    } else {
      chunks.emplace_back().reserve(std::min(c, kMaxChunkReserve));
      chunks.back().push_back(open);
    }
    chunks.back().insert(chunks.back().end(), t.begin(), t.end());
  }
  for (Bytes& chunk : chunks) chunk.push_back(close);
  return chunks;
}

}  // namespace

Result<ShowParts> show_split_document(ByteView document) {
  auto opened = show_open_document(document, json::JsonParseMode::Auto);
  if (!opened) return opened.error();
  // The opened root is ours alone: it becomes the control object itself.
  JsonObject& control = opened.value().root;

  JsonObject design;
  for (std::string_view key : kDesignMembers) {
    std::optional<JsonValue> value = take_first(control, key);
    if (value && !value->is_null()) json::json_object_insert(design, key, std::move(*value));
  }

  ShowParts parts;
  if (json::json_object_contains(design, "corvalisDesign")) {
    if (const JsonValue* schema = json::json_object_get(control, "corvalisWriterSchema"))
      json::json_object_insert(design, "corvalisWriterSchema", json::json_value_clone(*schema));
    if (const JsonValue* fields = json::json_object_get(control, "corvalisWriterFields");
        fields != nullptr && !fields->is_null())
      json::json_object_insert(design, "corvalisWriterFields", json::json_value_clone(*fields));
    parts.design = write_sorted(design, 4096);
  }
  parts.control = write_sorted(control, 4096);
  return parts;
}

std::optional<ShowSections> show_sections_of(ByteView document, std::uint32_t chunk_bytes,
                                             std::optional<bool> parallel) {
  const json::JsonParseMode mode = !parallel   ? json::JsonParseMode::Auto
                                   : *parallel ? json::JsonParseMode::Parallel
                                               : json::JsonParseMode::Sequential;
  auto opened = show_open_document(document, mode);
  if (!opened) return std::nullopt;
  JsonObject& rest = opened.value().root;

  JsonObject* show = &rest;
  if (show_document_shape(rest) == ShowDocumentShape::Project) {
    JsonValue* inner = json::json_object_get(rest, "show");
    show = inner != nullptr ? inner->if_object() : nullptr;
    if (show == nullptr) return std::nullopt;
  }
  const std::size_t c = chunk_bytes == 0 ? 1 : chunk_bytes;

  ShowSections result;
  for (std::string_view key : kSectionMembers) {
    const JsonValue* section = json::json_object_get(*show, key);
    if (section == nullptr || !(section->is_array() || section->is_object())) continue;
    const std::vector<Bytes> texts = element_texts(*section, parallel.value_or(true));
    std::vector<Bytes> chunks = pack(texts, section->is_array(), c);
    take_first(*show, key);
    result.sections.push_back({std::string(key), std::move(chunks)});
  }

  const bool write_parallel = parallel ? *parallel : document.size() >= kShowParallelWriteBytes;
  result.rest.reserve(document.size() / 4);
  json::json_write_object_parallel(result.rest, rest, true, write_parallel);
  return result;
}

}  // namespace vntcore::show
