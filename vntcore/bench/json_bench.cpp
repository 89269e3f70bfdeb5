// Reader and writer throughput (bytes of JSON text per second) on two
// generated documents: a feed of short messages like a social network's
// (many small objects, strings with escapes and non-ASCII text, large
// integer identifiers), and a 5 MB show document (deep objects, many
// numbers, long arrays). RapidJSON's DOM parse (as it is by default, and with
// the UTF-8 and rounding checks this reader always makes) and its writer run
// on the same bytes in the same run, for comparison.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "json/json.hpp"

namespace {

using namespace vntcore::json;

// ---------------------------------------------------------------------------
// Documents

std::string feed_document() {
  std::mt19937_64 rng(1);
  const char* words[] = {"light",  "cue",      "stage",          "focus",
                         "gobo",   "prism",    "haze",           "fader",
                         "dimmer", "faisceau", "éclairage",      "spectacle",
                         "scène",  "lumière",  "théâtre",        "舞台",
                         "照明",   "\\n",      "\\\"quoted\\\"", "http:\\/\\/example.org\\/a\\/b",
                         "😀",      "#tag"};
  std::string s = "{\"statuses\":[";
  for (int i = 0; i < 1500; ++i) {
    if (i) s += ',';
    std::string text;
    for (int w = 0; w < 14; ++w) {
      if (w) text += ' ';
      text += words[rng() % std::size(words)];
    }
    const std::uint64_t id = 505874924095815681ull + rng() % 100000000;
    s += "{\"metadata\":{\"result_type\":\"recent\",\"iso_language_code\":\"fr\"},";
    s += "\"created_at\":\"Sun Aug 31 00:29:15 +0000 2014\",\"id\":" + std::to_string(id);
    s += ",\"id_str\":\"" + std::to_string(id) + "\",\"text\":\"" + text + "\",";
    s += "\"source\":\"<a href=\\\"https:\\/\\/mobile.example.com\\\" rel=\\\"nofollow\\\">Mobile "
         "Web<\\/a>\",";
    s += "\"truncated\":false,\"in_reply_to_status_id\":null,\"in_reply_to_user_id\":" +
         std::to_string(rng() % 2000000000) + ",";
    s += "\"user\":{\"id\":" + std::to_string(rng() % 3000000000ull) + ",\"name\":\"Opérateur " +
         std::to_string(i) + "\",\"screen_name\":\"op" + std::to_string(i) +
         "\",\"location\":\"Lyon\",\"description\":\"" + text +
         "\",\"url\":null,\"followers_count\":" + std::to_string(rng() % 100000) +
         ",\"friends_count\":" + std::to_string(rng() % 5000) +
         ",\"verified\":false,\"profile_background_color\":\"C0DEED\",\"profile_use_background_"
         "image\":true},";
    s += "\"geo\":null,\"coordinates\":[" +
         std::to_string(45.0 + static_cast<double>(rng() % 100000) / 100000.0) + "," +
         std::to_string(4.0 + static_cast<double>(rng() % 100000) / 100000.0) + "],";
    s += "\"retweet_count\":" + std::to_string(rng() % 1000) +
         ",\"favorite_count\":" + std::to_string(rng() % 1000);
    s += ",\"entities\":{\"hashtags\":[{\"text\":\"show\",\"indices\":[0,5]}],\"symbols\":[],"
         "\"urls\":[],"
         "\"user_mentions\":[{\"screen_name\":\"hub\",\"id\":1,\"indices\":[6,10]}]},";
    s += "\"favorited\":false,\"retweeted\":false,\"lang\":\"fr\"}";
  }
  s += "],\"search_metadata\":{\"completed_in\":0.087,\"max_id\":505874924095815681,\"count\":1500}"
       "}";
  return s;
}

std::string show_document() {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  char buf[64];
  auto num = [&](double x) {
    std::snprintf(buf, sizeof buf, "%.6g", x);
    return std::string(buf);
  };
  std::string s = "{\"format\":\"show\",\"revision\":42,\"fixtures\":[";
  int fixture = 0;
  while (s.size() < 3'000'000) {
    if (fixture) s += ',';
    s += "{\"id\":\"fx-" + std::to_string(fixture) + "\",\"name\":\"Wash " +
         std::to_string(fixture) + "\",\"universe\":" + std::to_string(fixture / 40 + 1) +
         ",\"address\":" + std::to_string(fixture % 40 * 12 + 1) +
         ",\"position\":{\"x\":" + num(unit(rng) * 20 - 10) + ",\"y\":" + num(unit(rng) * 8) +
         ",\"z\":" + num(unit(rng) * 12 - 6) + "},\"rotation\":{\"pan\":" + num(unit(rng) * 540) +
         ",\"tilt\":" + num(unit(rng) * 270) +
         "},\"mode\":{\"name\":\"Extended\","
         "\"channels\":[";
    for (int c = 0; c < 24; ++c) {
      if (c) s += ',';
      s += "{\"attr\":\"a" + std::to_string(c) + "\",\"default\":" + std::to_string(rng() % 256) +
           ",\"curve\":{\"kind\":\"linear\",\"gamma\":" + num(1 + unit(rng)) + "}}";
    }
    s += "]},\"tags\":[\"wash\",\"stage left\",\"zone " + std::to_string(fixture % 7) + "\"]}";
    ++fixture;
  }
  s += "],\"cues\":[";
  for (int q = 0; s.size() < 5'000'000; ++q) {
    if (q) s += ',';
    s += "{\"number\":" + num(q + 0.5) + ",\"label\":\"Cue " + std::to_string(q) +
         "\",\"timing\":{\"fade\":{\"in\":" + num(unit(rng) * 5) +
         ",\"out\":" + num(unit(rng) * 5) + "},\"delay\":0},\"levels\":[";
    for (int l = 0; l < 64; ++l) {
      if (l) s += ',';
      s += num(unit(rng));
    }
    s += "],\"nested\":{\"a\":{\"b\":{\"c\":{\"d\":{\"e\":[1,2,3]}}}}}}";
  }
  s += "]}";
  return s;
}

const std::string& document(int which) {
  static const std::string feed = feed_document();
  static const std::string show = show_document();
  return which == 0 ? feed : show;
}

const char* document_name(int which) { return which == 0 ? "feed" : "show"; }

// ---------------------------------------------------------------------------
// Benchmarks

void BM_JsonRead(benchmark::State& state) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  state.SetLabel(document_name(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto r = json_parse(text);
    if (!r) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_RapidJsonRead(benchmark::State& state) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  state.SetLabel(document_name(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// RapidJSON doing the checks this reader always does: UTF-8 validation and
// correctly rounded doubles.
void BM_RapidJsonReadChecked(benchmark::State& state) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  state.SetLabel(document_name(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag>(
        text.data(), text.size());
    if (d.HasParseError()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void write_bench(benchmark::State& state, bool sort_keys) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  state.SetLabel(document_name(static_cast<int>(state.range(0))));
  const JsonValue v = json_parse(text).value();
  std::size_t written = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out = json_to_bytes(v, sort_keys);
    written = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(written));
}

void BM_JsonWriteCanonical(benchmark::State& state) { write_bench(state, true); }
void BM_JsonWriteCompact(benchmark::State& state) { write_bench(state, false); }

void BM_RapidJsonWrite(benchmark::State& state) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  state.SetLabel(document_name(static_cast<int>(state.range(0))));
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  std::size_t written = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    d.Accept(w);
    written = buf.GetSize();
    benchmark::DoNotOptimize(buf.GetString());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(written));
}

BENCHMARK(BM_JsonRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonReadChecked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWriteCanonical)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWriteCompact)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
