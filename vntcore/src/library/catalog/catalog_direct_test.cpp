// The direct decode against the structured one (decoded catalog, then blob):
// on the test data, the fuzz seeds, their truncations and byte changes, and
// on generated catalogs large enough for the parallel path to cut them into
// pieces, valid and damaged, both give the same blob and counts or the same
// refusal, on both paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalog.hpp"
#include "catalog/catalog_scan.hpp"
#include "catalog/testing/catalog_structured_testing.hpp"

namespace vntcore::catalog {
namespace {

ByteView bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both paths, sequential and parallel, agree; returns whether it decoded.
bool expect_same(const std::string& payload, const std::string& what) {
  const auto want = catalog_decode_structured_testing(bytes_of(payload),
                                                      CatalogDecodeMode::Sequential);
  for (const auto mode : {CatalogDecodeMode::Sequential, CatalogDecodeMode::Parallel}) {
    const auto got = catalog_decode_v3(bytes_of(payload), mode);
    EXPECT_EQ(static_cast<bool>(got), static_cast<bool>(want)) << what;
    if (!got || !want) {
      EXPECT_EQ(got.error, want.error) << what;
      continue;
    }
    EXPECT_TRUE(got.value->blob == want.value->blob) << what;
    EXPECT_EQ(got.value->fixtures, want.value->fixtures) << what;
    EXPECT_EQ(got.value->modes, want.value->modes) << what;
  }
  return static_cast<bool>(want);
}

std::vector<std::pair<std::string, std::string>> seeds() {
  std::vector<std::pair<std::string, std::string>> out;
  const std::filesystem::path root(VNT_SOURCE_TREE);
  for (const auto& dir : {root / "vntcore/fuzz/corpus/catalog_payload",
                          root / "vntcore/src/library/catalog/testdata"}) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".json" || ext == ".main" || ext == ".reassembled" || ext == ".payload")
        out.emplace_back(e.path().filename().string(), read_file(e.path()));
    }
  }
  return out;
}

// The value-less number check agrees with the lenient reader on what it
// takes and where it stops.
TEST(CatalogDirect, NumberCheckAgreesWithTheReader) {
  const std::string cases[] = {
      "1", "-0", "007", "1.5", "1.", "1.2.3", "1e5", "1e", "1e+", "1E-7", "-2.5e+300", "1e999",
      "12+", "12-3", "1.5e3.2", "99999999999999999999", "99999999999999999999+", "-", "--1", ".5",
      "0x1", "1.5,", "3]", std::string(600, '9'), "0." + std::string(600, '1'),
      std::string(600, '0') + "1", std::string(510, '1') + ".5", std::string(509, '1') + ".5"};
  for (const std::string& text : cases) {
    CatalogScanner a(bytes_of(text)), b(bytes_of(text));
    CatalogNumber n;
    EXPECT_EQ(a.skip_number(), b.read_number(n)) << text;
    EXPECT_EQ(a.pos(), b.pos()) << text;
  }
}

TEST(CatalogDirect, SeedsTheirCutsAndByteChanges) {
  const auto all = seeds();
  ASSERT_GE(all.size(), 10u);
  const std::string replacements = "[]{},:\"\\ 0.-eu\x80";
  int decoded = 0;
  for (const auto& [name, text] : all) {
    decoded += expect_same(text, name);
    // Every position of the small seeds, a spread of them in the larger ones.
    const std::size_t step = 1 + text.size() / 300;
    for (std::size_t n = 0; n < text.size(); n += step) expect_same(text.substr(0, n), name + " cut");
    for (std::size_t i = 0; i < text.size(); i += step) {
      for (const char c : replacements) {
        std::string changed = text;
        changed[i] = c;
        expect_same(changed, name + " byte " + std::to_string(i) + " " + c);
      }
    }
  }
  EXPECT_GE(decoded, 8);
}

// A catalog of `fixtures` fixtures with repeated and escaped texts, strings
// that look like fixture boundaries, and modes whose last field is an array
// (so that mode boundaries look like fixture boundaries too).
std::string make_catalog(int fixtures, std::mt19937& rng) {
  std::string s = R"({"v":3,"sv":1,"eh":")" + std::string(64, 'b') +
                  R"(","rd":["a","b","c"],"gd":["Lyres"],"lt":[[0,1],[2]],"at":[[0],[8,300,16]],"fx":[)";
  char buf[256];
  std::vector<int> modes_of;
  for (int i = 0; i < fixtures; ++i) {
    if (i) s += i % 7 ? "," : " ,\n ";
    const unsigned r = rng();
    // A second text ending in "]],[" makes its closing quote look like the
    // start of a fixture.
    const std::string second = r % 5 == 0   ? R"(Model \"q\" ]],[\"x\u00e9)" + std::to_string(i)
                               : r % 5 == 1 ? std::to_string(i) + "]],["
                                            : "Model " + std::to_string(i);
    std::snprintf(buf, sizeof buf, R"(["Maker %u","%s",[)", r % 13, second.c_str());
    s += buf;
    const int modes = static_cast<int>(rng() % 4);
    modes_of.push_back(modes);
    for (int m = 0; m < modes; ++m) {
      if (m) s += ',';
      const unsigned v = rng();
      if (v % 3 == 0) {
        std::snprintf(buf, sizeof buf, R"(["Mode %u",%u,%u,%d,524288,[[1,null,3,[4],0.5,null,"x",null]]])",
                      v % 4, v % 9, v % 3, static_cast<int>(v % 4) - 1);
      } else {
        std::snprintf(buf, sizeof buf, R"(["%s",%u,0,0,1048705,%u,%u.%u,"rgb"])",
                      v % 2 ? "8ch" : "Mode \\u0041", v % 7, v % 11, v % 5, v % 3);
      }
      s += buf;
    }
    s += "]]";
  }
  s += R"(],"mi":[)";
  for (std::size_t i = 0; i < modes_of.size(); ++i) {
    s += i ? ",[" : "[";
    for (int m = 0; m < modes_of[i]; ++m) s += m ? ",1" : "1";
    s += ']';
  }
  s += "]}";
  return s;
}

TEST(CatalogDirect, LargeCatalogsValidAndDamaged) {
  std::mt19937 rng(7);
  // Over a megabyte, so that the parallel path reads it in several pieces.
  const std::string text = make_catalog(13000, rng);
  ASSERT_GT(text.size(), 1200000u);
  EXPECT_TRUE(expect_same(text, "large"));
  const std::string breaks[] = {"x", "]", "[", "\"", ",", "1.5", "{"};
  for (int k = 0; k < 21; ++k) {
    std::string changed = text;
    const std::size_t at = 200 + rng() % (changed.size() - 400);
    changed.replace(at, 1, breaks[k % std::size(breaks)]);
    expect_same(changed, "large changed at " + std::to_string(at));
  }
  expect_same(text.substr(0, text.size() / 2), "large cut");
}

}  // namespace
}  // namespace vntcore::catalog
