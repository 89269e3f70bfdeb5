// Test helpers: byte views of texts and generated show documents.
#pragma once

#include <cstdint>
#include <string>

#include "json/json.hpp"
#include "show/show.hpp"

namespace vntcore::show::testing {

inline ByteView view(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline std::string text(const std::optional<Bytes>& b) {
  return b ? text(*b) : std::string("<absent>");
}

inline json::JsonValue parse(std::string_view s) {
  auto r = json::json_parse(s);
  VNT_CHECK(r.ok(), "test JSON does not parse");
  return std::move(r).value();
}

// The canonical sorted text of a JSON text.
inline std::string canonical(std::string_view s) { return json::json_to_string(parse(s), true); }

// A small deterministic generator (xorshift32).
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : s_(seed ? seed : 1) {}
  std::uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
  bool chance(std::uint32_t percent) { return below(100) < percent; }

 private:
  std::uint32_t s_;
};

inline std::string uuid(Gen& g) {
  static constexpr char kHex[] = "0123456789abcdefABCDEF";
  std::string id;
  for (int i = 0; i < 36; ++i)
    id += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : kHex[g.below(22)];
  return id;
}

// A value of any kind, nested up to depth, holding member names that no key
// set knows.
inline json::JsonValue any_value(Gen& g, int depth) {
  using json::JsonValue;
  switch (depth > 0 ? g.below(8) : g.below(5)) {
    case 0: return JsonValue();
    case 1: return JsonValue(g.chance(50));
    case 2: return JsonValue::from_i64(static_cast<std::int64_t>(g.next()) - (1 << 30));
    case 3: return JsonValue::from_f64(g.below(100000) / 64.0);
    case 4: return JsonValue("t\u00e9xt/" + std::to_string(g.below(1000)));
    case 5:
    case 6: {
      json::JsonArray a;
      for (std::uint32_t i = g.below(4); i > 0; --i) a.push_back(any_value(g, depth - 1));
      return JsonValue(std::move(a));
    }
    default: {
      json::JsonObject o;
      for (std::uint32_t i = g.below(4); i > 0; --i)
        json::json_object_insert(o, "k" + std::to_string(g.below(50)), any_value(g, depth - 1));
      return JsonValue(std::move(o));
    }
  }
}

// A link group, valid or (bad) of one of the forms the model cannot read.
inline json::JsonValue link_group(Gen& g, bool bad) {
  using json::JsonValue;
  json::JsonObject o;
  std::string id = uuid(g);
  json::JsonArray sources;
  for (std::uint32_t i = g.below(3); i > 0; --i)
    sources.emplace_back("src-" + std::to_string(g.below(99)));
  if (bad) {
    switch (g.below(5)) {
      case 0: id.pop_back(); break;
      case 1: id = "{" + id.substr(1, 34) + "}"; break;
      case 2: sources.push_back(JsonValue::from_i64(3)); break;
      case 3:
        o.push_back({"sourceIDs", JsonValue(std::move(sources))});
        o.push_back({"extra", any_value(g, 2)});
        return JsonValue(std::move(o));
      default: return JsonValue(std::string("not a group"));
    }
  }
  o.push_back({"id", JsonValue(id)});
  o.push_back({"sourceIDs", JsonValue(std::move(sources))});
  if (g.chance(30)) o.push_back({"label", any_value(g, 1)});
  return JsonValue(std::move(o));
}

// A show object of a current writer (version 2, so nothing migrates): known
// members, unknown members at every level, link groups of which some cannot
// be modelled. `filler` members of about that many bytes make it large.
inline json::JsonObject show_object(Gen& g, bool root, std::size_t filler_bytes) {
  using json::JsonValue;
  json::JsonObject show;
  show.push_back({"version", JsonValue::from_i64(2)});
  if (root) show.push_back({"corvalisWriterSchema", JsonValue::from_i64(3)});
  json::JsonObject patches;
  for (std::uint32_t i = g.below(5); i > 0; --i)
    json::json_object_insert(patches, "p" + std::to_string(g.below(100)), any_value(g, 2));
  show.push_back({"patches", JsonValue(std::move(patches))});
  for (std::uint32_t i = g.below(4); i > 0; --i)
    json::json_object_insert(show, "unknownShow" + std::to_string(g.below(20)), any_value(g, 3));
  if (g.chance(80)) {
    json::JsonArray groups;
    for (std::uint32_t i = g.below(8); i > 0; --i) groups.push_back(link_group(g, g.chance(35)));
    show.push_back({"fixtureLinkGroups", JsonValue(std::move(groups))});
  } else if (g.chance(50)) {
    show.push_back({"fixtureLinkGroups", any_value(g, 2)});
  }
  if (root && g.chance(50)) show.push_back({"corvalisDesign", any_value(g, 3)});
  json::JsonArray scenes;
  std::size_t size = 0;
  for (std::uint32_t i = 0; size < filler_bytes; ++i) {
    json::JsonObject scene;
    scene.push_back({"id", JsonValue("scene-" + std::to_string(i))});
    scene.push_back({"levels", any_value(g, 3)});
    scene.push_back({"note", JsonValue(std::string(200, static_cast<char>('a' + i % 26)))});
    size += 260;
    scenes.emplace_back(std::move(scene));
  }
  show.push_back({"scenes", JsonValue(std::move(scenes))});
  return show;
}

// A whole document: a show at the root, or a project holding its show.
inline json::JsonObject document(Gen& g, bool project, std::size_t filler_bytes = 0) {
  using json::JsonValue;
  if (!project) return show_object(g, true, filler_bytes);
  json::JsonObject root;
  root.push_back({"id", JsonValue(std::string("project-1"))});
  root.push_back({"name", JsonValue(std::string("Tourn\u00e9e"))});
  for (std::uint32_t i = g.below(4); i > 0; --i)
    json::json_object_insert(root, "unknownRoot" + std::to_string(g.below(20)), any_value(g, 3));
  root.push_back({"show", JsonValue(show_object(g, false, filler_bytes))});
  if (g.chance(50)) root.push_back({"venue", any_value(g, 2)});
  return root;
}

}  // namespace vntcore::show::testing
