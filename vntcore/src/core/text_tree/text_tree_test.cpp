#include "text_tree/text_tree.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_random.hpp"

namespace vntcore {
namespace {

// One node per text, however it was cut into pieces, checked against a map
// of whole texts over random pieces from a small alphabet (so that edges
// split and texts end inside edges often).
TEST(TextTree, OneNodePerTextAgainstWholeTexts) {
  test_random::XorShift32 rng(0x2545F491u);
  auto below = [&rng](std::uint32_t n) { return rng.below(n); };
  auto piece = [&below] {
    std::string p(below(4), 'a');
    for (char& c : p) c = static_cast<char>('a' + below(3));
    return p;
  };
  TextTree tree;
  std::map<std::string, TextTree::Node> seen{{"", TextTree::kEmpty}};
  std::vector<std::string> texts{""};
  for (int round = 0; round < 4000; ++round) {
    const std::string base = texts[below(static_cast<std::uint32_t>(texts.size()))];
    const std::string a = piece(), b = piece();
    const std::string whole = base + a + b;
    // Looked up before it is made: found when some text was that one (or a
    // branch point between texts is), and then with that text.
    const auto found = tree.find(seen.at(base), a, b);
    const auto known = seen.find(whole);
    if (known != seen.end()) {
      ASSERT_EQ(found, known->second) << whole;
    } else if (found) {
      ASSERT_EQ(tree.text(*found), whole);
    }
    const TextTree::Node n = tree.extend(seen.at(base), a, b);
    if (known != seen.end()) {
      ASSERT_EQ(n, known->second) << whole;
    } else {
      seen.emplace(whole, n);
      texts.push_back(whole);
    }
    // The text in between was made a node too.
    const TextTree::Node half = tree.extend(seen.at(base), a);
    ASSERT_EQ(tree.text(half), base + a);
    if (const auto [at, added] = seen.emplace(base + a, half); !added) {
      ASSERT_EQ(at->second, half);
    }
    ASSERT_EQ(tree.text(n), whole);
    ASSERT_EQ(tree.length(n), whole.size());
    ASSERT_EQ(tree.find(TextTree::kEmpty, whole), n);
    for (std::size_t k = 0; k <= std::min<std::size_t>(whole.size(), 6); ++k)
      ASSERT_TRUE(tree.ends_with(n, std::string_view(whole).substr(whole.size() - k)));
    ASSERT_FALSE(tree.ends_with(n, whole + "a"));
  }
  // Every text made still has its own node and text.
  for (const auto& [text, node] : seen) EXPECT_EQ(tree.text(node), text);
  // At most two nodes per text made (a split and a leaf).
  EXPECT_LE(tree.node_count(), 2 * seen.size());
}

TEST(TextTree, MarksStayWithTheirTextThroughSplits) {
  TextTree tree;
  const TextTree::Node long_one = tree.extend(TextTree::kEmpty, "/fixtures/grip");
  tree.marks(long_one) = 7;
  const TextTree::Node inner = tree.extend(TextTree::kEmpty, "/fix");  // splits the edge
  EXPECT_EQ(tree.marks(inner), 0u);
  EXPECT_EQ(tree.extend(inner, "tures", "/grip"), long_one);
  EXPECT_EQ(tree.marks(long_one), 7u);
  EXPECT_TRUE(tree.ends_with(long_one, "/grip"));
  EXPECT_FALSE(tree.ends_with(inner, "/grip"));
  EXPECT_FALSE(tree.find(TextTree::kEmpty, "/fixt").has_value());  // inside an edge
  EXPECT_FALSE(tree.find(inner, "x").has_value());
  std::string out = "[";
  tree.append_text(long_one, out);
  EXPECT_EQ(out, "[/fixtures/grip");
}

}  // namespace
}  // namespace vntcore
