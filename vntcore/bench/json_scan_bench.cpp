// The reader at each scan level on documents where the scans carry the
// weight: long accented text, long ASCII text and an indented document; with
// RapidJSON's DOM on the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "json/json.hpp"
#include "json/json_scan.hpp"
#include "json_documents.hpp"
#include "platform/vector_level.hpp"

namespace {

using namespace vntcore::json;
using vntcore::platform::VectorLevel;

// Makes an array of long strings, each 40 copies of the sentence, which must need no escaping. The
// 43-byte ASCII sentence gives runs of 1720 bytes.
std::string text_array(const std::string& sentence, std::size_t target) {
  std::string s = "[";
  while (s.size() < target) {
    if (s.size() > 1) s += ',';
    s += '"';
    for (int i = 0; i < 40; ++i) s += sentence;
    // An escaped line feed ends each string, so even the plain text has one escape per string.
    s += "\\n\"";
  }
  s += ']';
  return s;
}

// A compact document laid out with a line per member and two spaces per
// level.
std::string indented(const std::string& compact) {
  std::string s;
  std::size_t depth = 0;
  bool in_string = false;
  auto newline = [&] {
    s += '\n';
    s.append(2 * depth, ' ');
  };
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (in_string) {
      s += c;
      // The character after a backslash is copied unseen, so the \" in "a\"b" does not end the
      // string.
      if (c == '\\') {
        s += compact[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        s += c;
        break;
      case '{':
      case '[':
        s += c;
        ++depth;
        newline();
        break;
      case '}':
      case ']':
        // The depth drops before the line break, so the closer lines up with the line that opened
        // it. Brackets must balance or depth would wrap.
        --depth;
        newline();
        s += c;
        break;
      case ',':
        s += c;
        newline();
        break;
      case ':': s += ": "; break;
      default: s += c;
    }
  }
  return s;
}

constexpr int kDocuments = 3;

// All three texts are built on the first call, which the benchmarks make before their timed loops.
const std::string& document(int which) {
  static const std::string docs[kDocuments] = {
      text_array("Texte libre, avec des accents: \xC3\xA9 \xC3\xA0 \xC3\xA7. ", 4u << 20),
      text_array("Plain text without any escapes or accents. ", 4u << 20),
      indented(vntbench::show_document())};
  return docs[which];
}

// Same order as the texts in document().
const char* const kNames[kDocuments] = {"accented", "ascii", "indented"};

void BM_JsonReadScanLevel(benchmark::State& state) {
  const auto level = static_cast<VectorLevel>(state.range(0));
  const int which = static_cast<int>(state.range(1));
  // Checked before the level is switched, so this early return leaves nothing to restore.
  if (!detail::json_scan_table().has(level)) {
    state.SkipWithError("level not available here");
    return;
  }
  const VectorLevel old = vntcore::platform::exchange_vector_level(level);
  const std::string& text = document(which);
  state.SetLabel(kNames[which]);
  for (auto _ : state) {
    auto r = json_parse(text);
    if (!r) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
  // Puts the previous level back so that later benchmarks do not inherit this one.
  vntcore::platform::exchange_vector_level(old);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_RapidJsonReadScanDocs(benchmark::State& state) {
  // The document is the second argument here too; the first is a fixed 0 that keeps the positions
  // alike.
  const int which = static_cast<int>(state.range(1));
  const std::string& text = document(which);
  state.SetLabel(kNames[which]);
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Four levels by three documents, 12 runs.
BENCHMARK(BM_JsonReadScanLevel)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})
    ->ArgNames({"level", "doc"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonReadScanDocs)
    ->ArgsProduct({{0}, {0, 1, 2}})
    ->ArgNames({"", "doc"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
