/*
 * Checks the target resolver from request text to response text. Comparing whole strings also
 * fixes the member order, the spacing and the escaping of the answer, so a change in the JSON
 * writer shows up here as well. A second test covers input for which there is no answer at all.
 */
#include "fx_runtime/fx_target.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vntcore::fx_runtime {
namespace {

// Passes an empty result on as nullopt, so a refusal stays distinct from an answer with an empty
// cycle.
std::optional<std::string> resolve(const std::string& request) {
  const std::vector<std::uint8_t> bytes(request.begin(), request.end());
  const auto out = fx_target_resolver_resolve(bytes);
  if (!out) return std::nullopt;
  return std::string(out->begin(), out->end());
}

TEST(FxTargetResolver, AnswersByteForByte) {
  // A fragment without braces, so that cases can append "current" and "event". Its x is not in
  // "ordered", hence state 1 wherever it is used.
  const std::string abc = R"("ordered":["a","b","c"],"target":{"fixtures":{"ids":["c","x","a"]}})";
  struct Case {
    std::string request;
    std::string response;
  };
  // The second and third cases show what the tick changes: without it c, a replaces the cycle at
  // once, with it only a stays, b is released and c, a waits. In the fourth the cycle already
  // equals the target, so "pending" is left out. The released ids of the unknown group come out in
  // byte order, B before a and the two-byte letter after z.
  const Case cases[] = {
      {"{" + abc + "}", R"({"cycle":["c","a"],"released":[],"state":1})"},
      {"{" + abc + R"(,"current":["b","a","b"]})",
       R"({"cycle":["c","a"],"released":["b"],"state":1})"},
      {"{" + abc + R"(,"current":["a","b"],"event":"tick"})",
       R"({"cycle":["a"],"pending":["c","a"],"released":["b"],"state":1})"},
      {"{" + abc + R"(,"current":["c","a"],"event":"tick"})",
       R"({"cycle":["c","a"],"released":[],"state":1})"},
      // The first member of "target" chooses; any other key means every fixture.
      {R"({"ordered":["a"],"target":{"mine":true,"fixtures":{"ids":["q"]}}})",
       R"({"cycle":["a"],"released":[],"state":"ready"})"},
      // Only the string items of an id array count.
      {R"({"ordered":["a",1,"b"],"target":{"all":null}})",
       R"({"cycle":["a","b"],"released":[],"state":"ready"})"},
      // A group of "groups", in the group's order, only fixtures of "ordered".
      {R"({"ordered":["a","b","c"],"groups":{"g":["c","q","a"],"h":3},)"
       R"("target":{"dynamicGroup":{"id":"g"}},"current":["b"]})",
       R"({"cycle":["c","a"],"released":["b"],"state":"ready"})"},
      // No usable target: the current fixtures are let go, sorted, each once.
      {R"({"ordered":["a"],"groups":{"g":["a"]},"target":{"dynamicGroup":{"id":"nope"}},)"
       R"("current":["z","\u00e9","B","z","a\/b"]})",
       "{\"cycle\":[],\"released\":[\"B\",\"a\\/b\",\"z\",\"\xC3\xA9\"],\"state\":\"retarget\"}"},
      {R"({"ordered":["a"],"target":{},"current":["a"]})",
       R"({"cycle":[],"released":["a"],"state":"retarget"})"},
      {R"({"ordered":["a"],"groups":{"h":["a"]},"target":{"dynamicGroup":{"id":"h"}},"current":5})",
       R"({"cycle":["a"],"released":[],"state":"ready"})"},
      {R"({"ordered":["a"],"target":{"fixtures":{"ids":["x"]}}})",
       R"({"cycle":[],"released":[],"state":"retarget"})"},
      {R"({"ordered":["a"],"target":{"fixtures":["a"]}})",
       R"({"cycle":[],"released":[],"state":"retarget"})"},
      {R"({"ordered":["a"],"target":{"dynamicGroup":{"id":1}},"groups":{"1":["a"]}})",
       R"({"cycle":[],"released":[],"state":"retarget"})"},
      // Repeats of the target are kept, and every fixture found gives "ready".
      {R"({"ordered":["a","b"],"target":{"fixtures":{"ids":["b","b"]}},"event":"tick"})",
       R"({"cycle":["b","b"],"released":[],"state":"ready"})"},
      {"{}", R"({"cycle":[],"released":[],"state":"retarget"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.request), c.response) << c.request;
}

TEST(FxTargetResolver, RefusesWhatIsNotAJsonObject) {
  // Valid JSON of another type is refused just like empty, cut-off or wrongly encoded text.
  for (const std::string text : {"[1]", "null", "\"tick\"", "", "{\"ordered\":", "\xC3\x28"})
    EXPECT_EQ(resolve(text), std::nullopt) << text;
}

}  // namespace
}  // namespace vntcore::fx_runtime
