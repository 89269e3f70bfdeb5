// A read builds its whole tree in a few large chunks. This program replaces
// the global allocation functions to count the calls a read makes, so it is
// built apart from the other JSON tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "counting_alloc.hpp"
#include "json/json.hpp"
#include "json/json_parallel.hpp"
#include "json_documents.hpp"
#include "parallel/parallel.hpp"

namespace vntcore::json {
namespace {

using vnttest::allocations_in;

TEST(JsonAllocation, AtMostOnePer64KiBOfALargeDocument) {
  struct Doc {
    const char* name;
    std::string text;
  };
  const Doc docs[] = {{"feed", vntbench::feed_document()},
                      {"show", vntbench::show_document()},
                      {"coordinates", vntbench::coordinates_document(4u << 20)}};
  for (const Doc& d : docs) {
    SCOPED_TRACE(d.name);
    const std::size_t budget = d.text.size() / 65536;
    // The first read of each document, its tree dropped within the count.
    bool ok = false;
    const std::size_t n = allocations_in([&] {
      JsonResult<JsonValue> r = json_parse(d.text);
      ok = r.ok();
    });
    EXPECT_TRUE(ok);
    EXPECT_LE(n, budget) << d.text.size() << " bytes";
    // Later reads on the thread reuse the memory of earlier ones.
    const std::size_t again = allocations_in([&] { ok = json_parse(d.text).ok(); });
    EXPECT_LE(again, n);
    // Copies of the tree are on the heap and counted separately; a copy
    // writes the same text.
    const JsonValue tree = json_parse(d.text).value();
    EXPECT_EQ(json_to_string(JsonValue(tree), false), json_to_string(tree, false));
  }
}

TEST(JsonAllocation, TheParallelReadAtMostOnePer64KiB) {
  parallel::PoolConfig config;
  config.worker_count = 4;
  std::unique_ptr<parallel::Pool> pool = parallel::Pool::create(config);
  struct Doc {
    const char* name;
    std::string text;
  };
  const Doc docs[] = {{"feed", vntbench::feed_document()}, {"show", vntbench::show_document()}};
  for (const Doc& d : docs) {
    SCOPED_TRACE(d.name);
    const std::size_t budget = d.text.size() / 65536;
    auto read = [&] {
      bool ok = false;
      auto op = [&](bool) { ok = json_parse_parallel(d.text, JsonParseMode::Parallel).ok(); };
      pool->install(parallel::task_ref(op));
      return ok;
    };
    // The first read also makes the reader scratch of every pool thread,
    // kept for later reads; the reads after it are the cost of a parse.
    ASSERT_TRUE(read());
    for (int i = 0; i < 2; ++i) {
      bool ok = false;
      const std::size_t n = allocations_in([&] { ok = read(); });
      EXPECT_TRUE(ok);
      EXPECT_LE(n, budget) << d.text.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace vntcore::json
