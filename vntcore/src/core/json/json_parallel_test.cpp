#include "json/json_parallel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parallel/parallel.hpp"

namespace vntcore::json {
namespace {

using detail::JsonParallelLimits;
using detail::JsonReadTask;
using parallel::Pool;
using parallel::PoolConfig;

std::unique_ptr<Pool> make_pool(std::size_t workers) {
  PoolConfig c;
  c.worker_count = workers;
  return Pool::create(c);
}

// Runs f on a worker of pool, so the writer's worker count is that pool's.
template <class F>
void on_pool(Pool& pool, F&& f) {
  auto op = [&f](bool) { f(); };
  pool.install(parallel::task_ref(op));
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string to_string(const std::vector<std::uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

// The parallel read must give the sequential result: the same value, or the
// same error kind.
void expect_same_read(std::string_view text, JsonParseMode mode, const std::string& what) {
  const JsonResult<JsonValue> seq = json_parse(text);
  const JsonResult<JsonValue> par = json_parse_parallel(text, mode);
  ASSERT_EQ(seq.ok(), par.ok()) << what;
  if (seq.ok()) {
    EXPECT_TRUE(seq.value() == par.value()) << what;
  } else {
    EXPECT_EQ(seq.error(), par.error()) << what;
  }
}

// Small cut points, so that small texts reach the split paths.
constexpr JsonParallelLimits kTiny{
    /*split_value_bytes=*/24,   /*run_bytes=*/12,
    /*write_split_elements=*/2, /*write_split_members=*/3,
    /*write_min_member_run=*/2, /*scan_batch_bytes=*/20};

// The attempt with small limits: when it succeeds the sequential read must
// give the same value; when the sequential read gives an object the attempt
// must succeed.
void expect_attempt_agrees(std::string_view text, const JsonParallelLimits& limits,
                           const std::string& what) {
  const JsonResult<JsonValue> seq = json_parse(text);
  const std::optional<JsonValue> par = detail::json_parse_parallel_attempt(as_bytes(text), limits);
  if (par) {
    ASSERT_TRUE(seq.ok()) << what;
    EXPECT_TRUE(seq.value() == *par) << what;
  } else if (seq.ok()) {
    EXPECT_FALSE(seq.value().is_object()) << what;
  }
}

// --- random documents ---

class Gen {
 public:
  explicit Gen(std::uint32_t seed) : s_(seed * 2654435761u + 1u) {}

  std::uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }

  void ws(std::string& out) {
    static const char* const kWs[] = {"", "", "", " ", "\n", "\t ", "\r\n  "};
    out += kWs[below(7)];
  }

  void string(std::string& out) {
    static const char* const kParts[] = {
        "a",   "key",     "\\\"",     "\\\\",           "]",   "}", "{",  "[", ",", ":",
        "\\n", "\\u00e9", "\xC3\xA9", "\\ud83d\\ude00", "\\/", " ", "k1", "k2"};
    out += '"';
    const std::uint32_t n = below(4);
    for (std::uint32_t i = 0; i < n; ++i) out += kParts[below(18)];
    out += '"';
  }

  void scalar(std::string& out) {
    static const char* const kScalars[] = {"0",
                                           "-0",
                                           "17",
                                           "-42",
                                           "1.5",
                                           "1e3",
                                           "true",
                                           "false",
                                           "null",
                                           "18446744073709551615",
                                           "123456789012345678901234567890",
                                           "0.1000000000000000055511151231257827"};
    if (below(3) == 0) {
      string(out);
    } else {
      out += kScalars[below(12)];
    }
  }

  void value(std::string& out, int depth) {
    const std::uint32_t pick = depth > 4 ? 0 : below(5);
    if (pick <= 1) {
      scalar(out);
    } else if (pick == 2) {
      array(out, depth, below(8));
    } else {
      object(out, depth, below(8));
    }
  }

  void array(std::string& out, int depth, std::uint32_t n) {
    out += '[';
    for (std::uint32_t i = 0; i < n; ++i) {
      if (i > 0) out += ',';
      ws(out);
      value(out, depth + 1);
      ws(out);
    }
    if (n > 0 && below(6) == 0) out += ',';  // one trailing comma
    out += ']';
  }

  void object(std::string& out, int depth, std::uint32_t n) {
    out += '{';
    for (std::uint32_t i = 0; i < n; ++i) {
      if (i > 0) out += ',';
      ws(out);
      string(out);  // short keys repeat often
      ws(out);
      out += ':';
      ws(out);
      value(out, depth + 1);
      ws(out);
    }
    if (n > 0 && below(6) == 0) out += ',';
    out += '}';
  }

 private:
  std::uint32_t s_;
};

std::string random_document(std::uint32_t seed) {
  Gen g(seed);
  std::string s;
  if (g.below(4) == 0) s += "\xEF\xBB\xBF";
  g.ws(s);
  g.object(s, 0, g.below(10));
  g.ws(s);
  return s;
}

// A document of about `bytes` bytes: small members, a large array of
// objects, a large object and a long string.
std::string large_document(std::size_t bytes, std::uint32_t seed) {
  Gen g(seed);
  std::string s = "{\"title\":\"show\",\"list\":[";
  for (std::size_t i = 0; s.size() < bytes * 2 / 5; ++i) {
    if (i > 0) s += ',';
    g.value(s, 2);
  }
  s += "],\"table\":{";
  const std::size_t table_end = s.size() + bytes * 2 / 5;
  for (std::size_t i = 0; s.size() < table_end; ++i) {
    if (i > 0) s += ',';
    s += "\"m" + std::to_string(i % 200) + "\":";  // keys repeat across runs
    g.value(s, 2);
  }
  s += "},\"notes\":\"";
  while (s.size() + 2 < bytes) s += 'x';
  s += "\"}";
  return s;
}

// --- element spans ---

TEST(JsonElementSpans, GivesKeyAndValueOffsetsOfEveryElement) {
  const std::string text = R"( {"a":1, "b" : [1,"]"] ,"c\"":{"x":"}"}} )";
  const std::optional<JsonContainerSpans> s = json_element_spans(text, 1);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->elements.size(), 3u);
  EXPECT_EQ(s->end, text.size() - 1);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"\"a\"", "1"}, {"\"b\"", "[1,\"]\"]"}, {"\"c\\\"\"", "{\"x\":\"}\"}"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const JsonElementSpan& e = s->elements[i];
    EXPECT_EQ(text.substr(e.key_start, e.key_end - e.key_start), expected[i].first);
    EXPECT_EQ(text.substr(e.value_start, e.value_end - e.value_start), expected[i].second);
  }

  const std::string arr = "[ 1 ,\"x\" , [] ,]";
  const std::optional<JsonContainerSpans> a = json_element_spans(arr, 0);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->elements.size(), 3u);
  EXPECT_EQ(a->elements[1], (JsonElementSpan{0, 0, 5, 8}));
  EXPECT_EQ(a->end, arr.size());

  for (const char* empty : {"[]", "{ }", "[\n]"}) {
    const std::optional<JsonContainerSpans> e = json_element_spans(empty, 0);
    ASSERT_TRUE(e) << empty;
    EXPECT_TRUE(e->elements.empty());
    EXPECT_EQ(e->end, std::string_view(empty).size());
  }
}

TEST(JsonElementSpans, StructureThatDoesNotScanGivesNothing) {
  const char* const cases[] = {"",         "x",        "[",         "[1",        "[1,",
                               "[1 2]",    "[,]",      "[1,,]",     "{\"a\" 1}", "{a:1}",
                               "{\"a\":}", "{\"a\":1", "[\"ab]",    "[\"a\\\"]", "{\"a\":1,,}",
                               "[[1]",     "[1}x",     "{\"a\":1]", "[1,]]x"};
  for (const char* c : cases) {
    const std::string text(c);
    const std::optional<JsonContainerSpans> s = json_element_spans(text, 0);
    if (std::string_view(c) == "[1,]]x") {
      // The container ends at its first closing bracket; what follows is not its affair.
      ASSERT_TRUE(s);
      EXPECT_EQ(s->end, 4u);
      continue;
    }
    EXPECT_FALSE(s) << c;
  }
  // Scalars are not checked, only their extent.
  const std::optional<JsonContainerSpans> s = json_element_spans("[tru, 1x]", 0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->elements.size(), 2u);
}

// --- read plan ---

std::string big_string(std::size_t value_bytes) {  // a string value of exactly value_bytes
  return "\"" + std::string(value_bytes - 2, 's') + "\"";
}

// An object member of exactly `bytes` bytes from key start to value end.
std::string member_of(std::size_t index, std::size_t bytes) {
  char key[32];
  std::snprintf(key, sizeof key, "\"k%05zu\":", index);
  return key + big_string(bytes - std::string_view(key).size());
}

TEST(JsonReadPlan, SplitsOnlyLargeContainerValuesIntoRunsOfTheRunSize) {
  // A 70,000-byte string is one task: strings are not split.
  {
    const std::string doc = "{\"a\":1,\"s\":" + big_string(70000) + "}";
    const auto plan = detail::json_read_plan(doc, {});
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (std::vector<JsonReadTask>{{0, false, 0, 0}, {1, false, 0, 0}}));
  }
  // Members of 10,000 bytes each are read in runs of four.
  {
    std::string obj = "{";
    for (std::size_t i = 0; i < 10; ++i) obj += (i ? "," : "") + member_of(i, 10000);
    obj += "}";
    const std::string doc = "{\"o\":" + obj + "}";
    const auto plan = detail::json_read_plan(doc, {});
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan,
              (std::vector<JsonReadTask>{{0, true, 0, 4}, {0, true, 4, 8}, {0, true, 8, 10}}));
  }
  // A member of exactly 32,768 bytes that starts a run is a run of its own;
  // one byte short, it takes the next member too.
  for (const std::size_t first : {std::size_t{32768}, std::size_t{32767}}) {
    std::string obj = "{" + member_of(0, first);
    for (std::size_t i = 1; i < 4; ++i) obj += "," + member_of(i, 20000);
    obj += "}";
    const auto plan = detail::json_read_plan("{\"o\":" + obj + "}", {});
    ASSERT_TRUE(plan);
    const std::size_t first_end = first == 32768 ? 1 : 2;
    ASSERT_GE(plan->size(), 2u);
    EXPECT_EQ((*plan)[0], (JsonReadTask{0, true, 0, first_end})) << first;
  }
  // A value is split from 65,536 bytes of text; array elements count from
  // their value start.
  for (const std::size_t value_bytes : {std::size_t{65535}, std::size_t{65536}}) {
    std::string arr = "[" + big_string(value_bytes - 4) + ",1]";
    ASSERT_EQ(arr.size(), value_bytes);
    const auto plan = detail::json_read_plan("{\"x\":true,\"a\":" + arr + "}", {});
    ASSERT_TRUE(plan);
    if (value_bytes == 65535) {
      EXPECT_EQ(*plan, (std::vector<JsonReadTask>{{0, false, 0, 0}, {1, false, 0, 0}}));
    } else {
      EXPECT_EQ(*plan,
                (std::vector<JsonReadTask>{{0, false, 0, 0}, {1, true, 0, 1}, {1, true, 1, 2}}));
    }
  }
  // Only an object root with nothing but white space after it is planned.
  EXPECT_FALSE(detail::json_read_plan("[1,2]", {}));
  EXPECT_FALSE(detail::json_read_plan("{\"a\":1} x", {}));
  EXPECT_TRUE(detail::json_read_plan(" {\"a\":1} \n", {}));
}

// --- parallel reading ---

TEST(JsonParseParallel, RandomDocumentsReadAsTheSequentialReaderReadsThem) {
  for (std::uint32_t seed = 0; seed < 3000; ++seed) {
    const std::string doc = random_document(seed);
    const std::string what = "seed " + std::to_string(seed) + ": " + doc;
    expect_same_read(doc, JsonParseMode::Parallel, what);
    expect_attempt_agrees(doc, kTiny, what);
    // Every cut point of the document, and one byte changed, as faults.
    Gen g(seed);
    const std::size_t cut = g.below(static_cast<std::uint32_t>(doc.size()) + 1);
    expect_attempt_agrees(std::string_view(doc).substr(0, cut), kTiny,
                          what + " cut " + std::to_string(cut));
    std::string broken = doc;
    if (!broken.empty()) {
      static const char kBytes[] = {'"', '\\', ',', ':', '[',    ']',
                                    '{', '}',  ' ', 'x', '\xFF', '\xC3'};
      broken[g.below(static_cast<std::uint32_t>(broken.size()))] = kBytes[g.below(sizeof kBytes)];
      expect_same_read(broken, JsonParseMode::Parallel, "broken " + what);
      expect_attempt_agrees(broken, kTiny, "broken " + what);
    }
  }
}

TEST(JsonParseParallel, LargeDocumentsAtTheAutoThresholdReadAlike) {
  for (const std::size_t size : {kJsonParallelParseBytes - 1, kJsonParallelParseBytes}) {
    const std::string doc = large_document(size, 7);
    ASSERT_EQ(doc.size(), size);
    const auto plan = detail::json_read_plan(doc, {});
    ASSERT_TRUE(plan);
    EXPECT_GT(plan->size(), 8u);  // both large members are split
    expect_same_read(doc, JsonParseMode::Auto, "auto " + std::to_string(size));
    expect_same_read(doc, JsonParseMode::Sequential, "sequential");
  }
  // Keys repeated across runs keep their first member, at its first place.
  const std::string repeats = large_document(500000, 3);
  const JsonResult<JsonValue> v = json_parse_parallel(repeats, JsonParseMode::Parallel);
  ASSERT_TRUE(v);
  const JsonObject& table = json_object_get(v.value().as_object(), "table")->as_object();
  ASSERT_EQ(table.size(), 200u);
  EXPECT_EQ(table[0].key, "m0");
  EXPECT_EQ(table[199].key, "m199");
  expect_same_read(repeats, JsonParseMode::Parallel, "repeated keys");

  // An array root of 400,000 bytes reads sequentially in Auto mode.
  std::string arr = "[";
  while (arr.size() < 400000) arr += "{\"a\":[1,2,3],\"b\":\"text\"},";
  arr += "null]";
  expect_same_read(arr, JsonParseMode::Auto, "array root");
}

TEST(JsonParseParallel, FaultsDeepInsideSplitValuesGiveTheSequentialError) {
  const std::string base = large_document(kJsonParallelParseBytes, 11);
  const std::size_t list = base.find("\"list\":[") + 8;
  const std::size_t table = base.find("\"table\":{") + 9;
  std::string deep;
  for (int i = 0; i < 520; ++i) deep += '[';
  for (int i = 0; i < 520; ++i) deep += ']';
  std::string nested_ok;  // 511 more containers inside an element: depth 513 in all
  for (int i = 0; i < 511; ++i) nested_ok += '[';
  for (int i = 0; i < 511; ++i) nested_ok += ']';
  std::string nested_deep = "[" + nested_ok + "]";  // one more: the 514th container
  struct Case {
    std::string name;
    std::string doc;
    std::optional<JsonErrorKind> error;
  };
  // The start of an element in the middle of the split array.
  const std::optional<JsonContainerSpans> list_spans = json_element_spans(base, list - 1);
  ASSERT_TRUE(list_spans);
  ASSERT_GT(list_spans->elements.size(), 100u);
  const std::size_t middle = list_spans->elements[list_spans->elements.size() / 2].value_start;
  std::vector<Case> cases = {
      {"syntax in a split array", base.substr(0, middle) + "tru," + base.substr(middle),
       JsonErrorKind::Syntax},
      {"too deep in a split array", base.substr(0, list) + deep + "," + base.substr(list),
       JsonErrorKind::TooDeep},
      {"514th container in an element",
       base.substr(0, list) + nested_deep + "," + base.substr(list), JsonErrorKind::TooDeep},
      {"513 containers in an element", base.substr(0, list) + nested_ok + "," + base.substr(list),
       std::nullopt},
      {"number out of range in a split object",
       base.substr(0, table) + "\"big\":1e999," + base.substr(table),
       JsonErrorKind::NumberOutOfRange},
      {"bad escape in a key", base.substr(0, table) + "\"\\q\":1," + base.substr(table),
       JsonErrorKind::Syntax},
      {"invalid UTF-8", base.substr(0, table) + "\"\xC3\x28\":1," + base.substr(table),
       JsonErrorKind::InvalidUtf8},
      {"text after the root", base + "x", JsonErrorKind::Syntax},
      {"white space after the root", base + " \r\n\t", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF" + base, std::nullopt},
      {"second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF" + base, JsonErrorKind::Syntax},
  };
  for (const Case& c : cases) {
    const JsonResult<JsonValue> par = json_parse_parallel(c.doc, JsonParseMode::Parallel);
    if (c.error) {
      ASSERT_FALSE(par.ok()) << c.name;
      EXPECT_EQ(par.error().kind, *c.error) << c.name;
    } else {
      EXPECT_TRUE(par.ok()) << c.name;
    }
    expect_same_read(c.doc, JsonParseMode::Auto, c.name);
  }
}

TEST(JsonParseParallel, RepeatedKeysKeepTheirFirstOccurrence) {
  // Split object, key k in two different runs; and a repeated top-level key.
  const std::string doc =
      R"({"t":1,"o":{"k":"first","a":[1,2,3,4],"b":"bbbbbbbb","k":"second","c":0},"t":2,"u":3})";
  const std::optional<JsonValue> v = detail::json_parse_parallel_attempt(as_bytes(doc), kTiny);
  ASSERT_TRUE(v);
  const auto plan = detail::json_read_plan(doc, kTiny);
  ASSERT_TRUE(plan);
  std::size_t runs_of_o = 0;
  for (const JsonReadTask& t : *plan) runs_of_o += t.run && t.member == 1;
  EXPECT_GE(runs_of_o, 2u);
  EXPECT_EQ(to_string(json_to_bytes(*v, false)),
            R"({"t":1,"o":{"k":"first","a":[1,2,3,4],"b":"bbbbbbbb","c":0},"u":3})");
  EXPECT_TRUE(*v == json_parse(doc).value());
}

TEST(JsonParseParallel, ManySplitMembersReadAsOneDocument) {
  // Thousands of members whose values are split, with small cut points: the
  // scan ahead is cut into a bounded number of batches, whatever their count.
  std::string doc = "{";
  for (int i = 0; i < 5000; ++i) {
    doc += (i ? ",\"m" : "\"m") + std::to_string(i % 4000) + "\":";
    doc += i % 2 ? "[1,[2,3],\"four\",{\"five\":5},6,7,8]"
                 : "{\"a\":1,\"b\":[2],\"a\":3,\"c\":\"cccc\"}";
  }
  doc += "}";
  const std::optional<JsonValue> v = detail::json_parse_parallel_attempt(as_bytes(doc), kTiny);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_object().size(), 4000u);
  EXPECT_TRUE(*v == json_parse(doc).value());
}

TEST(JsonParseParallel, TreesJoinedFromManyReadsBehaveAsOneTree) {
  // With small cut points the split values are read in many runs, each into
  // memory of its own, and joined. Nodes move between them, values are moved
  // out and the tree is dropped: nothing is left pointing into freed memory.
  std::string doc = R"({"list":[)";
  for (int i = 0; i < 200; ++i)
    doc += (i ? ",\"" : "\"") + std::string("element string number long enough ") +
           std::to_string(i) + "\"";
  doc += R"(],"obj":{)";
  for (int i = 0; i < 200; ++i)
    doc += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[\"value string long enough " +
           std::to_string(i) + "\"]";
  doc += "}}";
  std::optional<JsonValue> v = detail::json_parse_parallel_attempt(as_bytes(doc), kTiny);
  ASSERT_TRUE(v);
  const JsonValue expected = json_parse(doc).value();
  ASSERT_TRUE(*v == expected);
  JsonValue taken;
  std::string written;
  {
    JsonValue tree = std::move(*v);
    v.reset();
    JsonArray& list = tree.as_object()[0].value.as_array();
    std::swap(list[0], list[199]);
    list[1] = std::move(list[198]);
    list.push_back(JsonValue(std::string(40, 'h')));
    taken = std::move(tree.as_object()[1].value.as_object()[5].value);
    written = json_to_string(tree.as_object()[0].value, false);
  }
  EXPECT_TRUE(taken == expected.as_object()[1].value.as_object()[5].value);
  JsonArray list = expected.as_object()[0].value.as_array();
  std::swap(list[0], list[199]);
  list[1] = std::move(list[198]);
  list.push_back(JsonValue(std::string(40, 'h')));
  EXPECT_EQ(written, json_to_string(JsonValue(std::move(list)), false));
}

TEST(JsonParseParallel, ElementsOfJoinedRunsMoveWhenTheirListGrows) {
  // The runs of a split list are read into memory of their own that the
  // tree frees as a whole: growing the list moves its elements rather than
  // copying every one of them.
  std::string doc = R"({"list":[)";
  for (int i = 0; i < 200; ++i)
    doc += (i ? ",\"" : "\"") + std::string("element string number long enough ") +
           std::to_string(i) + "\"";
  doc += "]}";
  std::optional<JsonValue> v = detail::json_parse_parallel_attempt(as_bytes(doc), kTiny);
  ASSERT_TRUE(v);
  JsonArray& list = v->as_object()[0].value.as_array();
  std::vector<const char*> before;
  for (const JsonValue& e : list) before.push_back(e.as_string().data());
  list.reserve(list.capacity() * 2 + 1);
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].as_string().data(), before[i]);
  EXPECT_TRUE(*v == json_parse(doc).value());
}

TEST(JsonObjectDedupFirst, KeepsTheFirstMemberOfEveryKeyInPlace) {
  for (const std::size_t n : {std::size_t{5}, std::size_t{40}}) {  // linear and hashed paths
    JsonObject o;
    JsonObject expected;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string key = "k" + std::to_string(i % (n / 2));
      o.push_back({key, JsonValue::from_i64(static_cast<std::int64_t>(i))});
      if (i < n / 2) expected.push_back({key, JsonValue::from_i64(static_cast<std::int64_t>(i))});
    }
    json_object_dedup_first(o);
    EXPECT_TRUE(o == expected) << n;
  }
  JsonObject empty;
  json_object_dedup_first(empty);
  EXPECT_TRUE(empty.empty());
}

// --- parallel writing ---

TEST(JsonWriteRunLength, FourRunsPerWorkerAndAtLeastSixteenMembers) {
  struct Case {
    std::size_t n, threads;
    bool object;
    std::size_t len;
  };
  for (const Case& c : {Case{10, 1, false, 3}, Case{2, 6, false, 1}, Case{1000, 6, false, 42},
                        Case{100, 1, true, 25}, Case{100, 6, true, 16}, Case{64, 6, true, 16},
                        Case{10000, 6, true, 417}}) {
    EXPECT_EQ(detail::json_write_run_length(c.n, c.threads, c.object), c.len)
        << c.n << " " << c.threads << " " << c.object;
  }
}

TEST(JsonWriteObjectParallel, GivesTheSequentialBytesOnAnyPool) {
  std::vector<JsonValue> docs;
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    JsonResult<JsonValue> v = json_parse(random_document(seed));
    if (v && v.value().is_object()) docs.push_back(std::move(v).value());
  }
  // Members with a value of exactly the split sizes, and one short of them.
  JsonObject sizes;
  for (const std::size_t n : {1u, 2u, 10u, 63u, 64u, 100u}) {
    JsonArray a;
    JsonObject o;
    for (std::size_t i = 0; i < n; ++i) {
      a.push_back(JsonValue::from_i64(static_cast<std::int64_t>(i)));
      o.push_back({"z" + std::to_string(n - i),
                   JsonValue(JsonObject{{"b", JsonValue(true)}, {"a", JsonValue()}})});
    }
    sizes.push_back({"array" + std::to_string(n), JsonValue(std::move(a))});
    sizes.push_back({"object" + std::to_string(n), JsonValue(std::move(o))});
  }
  docs.emplace_back(std::move(sizes));

  for (const std::size_t workers : {1u, 3u, 6u}) {
    std::unique_ptr<Pool> pool = make_pool(workers);
    ASSERT_TRUE(pool);
    on_pool(*pool, [&] {
      for (std::size_t d = 0; d < docs.size(); ++d) {
        for (const bool sort : {false, true}) {
          const std::string expected = to_string(json_to_bytes(docs[d], sort));
          for (const JsonParallelLimits& limits : {JsonParallelLimits{}, kTiny}) {
            std::vector<std::uint8_t> out = {'>'};  // appends to what is there
            detail::json_write_object_parallel(out, docs[d].as_object(), sort, true, limits);
            ASSERT_EQ(to_string(out), ">" + expected) << "doc " << d << " sort " << sort;
          }
          std::vector<std::uint8_t> seq;
          json_write_object_parallel(seq, docs[d].as_object(), sort, false);
          ASSERT_EQ(to_string(seq), expected);
          // Members given by pointer in the order to write: the canonical one
          // when sorting, else the stored one reversed.
          const JsonObject& members = docs[d].as_object();
          std::vector<const JsonMember*> order = json_object_canonical_order(members);
          JsonObject reversed;
          if (!sort) {
            order.clear();
            for (std::size_t i = members.size(); i-- > 0;) {
              order.push_back(&members[i]);
              reversed.push_back(members[i]);
            }
          }
          const std::string want =
              sort ? expected : to_string(json_to_bytes(JsonValue(std::move(reversed)), false));
          for (const JsonParallelLimits& limits : {JsonParallelLimits{}, kTiny}) {
            for (const bool parallel : {false, true}) {
              std::vector<std::uint8_t> out;
              detail::json_write_ordered_members_parallel(out, order, sort, parallel, limits);
              ASSERT_EQ(to_string(out), want) << "doc " << d << " sort " << sort;
            }
          }
        }
      }
      // One member on its own.
      const JsonMember& m = docs.back().as_object()[11];
      std::vector<std::uint8_t> want;
      json_write_string(want, m.key);
      want.push_back(':');
      json_write(want, m.value, true);
      EXPECT_EQ(json_write_member_parallel(m, true), want);
    });
  }
}

TEST(JsonWriteObjectParallel, LargeObjectsTakeTheCanonicalOrderOfTheSequentialWriter) {
  // Keys that the collation orders by digit runs, accents and case, and
  // repeated keys (possible in a tree built by hand) whose values tell
  // whether their stored order was kept.
  static const char* const kStems[] = {
      "cue", "Cue", "c\303\273e", "CUE", "cue-", "cue_", "\xC3\xA9t\xC3\xA9", "zeta", "Zeta", ""};
  Gen g(99);
  JsonObject big;
  for (std::size_t i = 0; i < 12000; ++i) {
    std::string key = kStems[g.below(10)];
    key += std::to_string(g.below(i % 2 ? 3000 : 20));  // half of them from a few keys
    if (g.below(4) == 0) key = "0" + key;
    big.push_back({key, JsonValue::from_i64(static_cast<std::int64_t>(i))});
  }
  const JsonObject doc = {{"big", JsonValue(json_object_clone(big))}, {"x", JsonValue(true)}};
  const std::string expected_root =
      to_string(json_to_bytes(JsonValue(json_object_clone(big)), true));
  const std::string expected_member =
      to_string(json_to_bytes(JsonValue(json_object_clone(doc)), true));
  for (const std::size_t workers : {1u, 2u, 6u}) {
    std::unique_ptr<Pool> pool = make_pool(workers);
    ASSERT_TRUE(pool);
    on_pool(*pool, [&] {
      std::vector<std::uint8_t> root;
      json_write_object_parallel(root, big, true, true);
      EXPECT_EQ(to_string(root), expected_root) << workers;
      std::vector<std::uint8_t> member;
      json_write_object_parallel(member, doc, true, true);
      EXPECT_EQ(to_string(member), expected_member) << workers;
    });
  }
}

TEST(JsonObjectToCanonicalBytes, EitherSideOfTheEstimateThresholdGivesTheSortedText) {
  const JsonValue doc = json_parse(large_document(300000, 5)).value();
  const std::vector<std::uint8_t> expected = json_to_bytes(doc, true);
  for (const std::size_t estimate :
       {std::size_t{0}, kJsonParallelWriteBytes - 1, kJsonParallelWriteBytes, expected.size()}) {
    const std::vector<std::uint8_t> out = json_object_to_canonical_bytes(doc.as_object(), estimate);
    EXPECT_EQ(out, expected) << estimate;
    EXPECT_GE(out.capacity(), estimate);
  }
}

}  // namespace
}  // namespace vntcore::json
