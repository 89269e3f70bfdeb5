// The committed corpus of the export fuzz target calls every export of the
// interface at least once (scripts/export-fuzz-seeds writes a seed for an
// export that has none).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export_session.hpp"

TEST(ExportFuzzCorpus, ReachesEveryExport) {
  const char* dir = std::getenv("VNT_EXPORT_CORPUS");
  ASSERT_NE(dir, nullptr);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    vntfuzz::run_input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++files;
  }
  ASSERT_GT(files, 0u);
  const std::vector<std::string> called = vntfuzz::called_names();
  std::printf("%zu files called %zu exports:", files, called.size());
  for (const std::string& name : called) std::printf(" %s", name.c_str());
  std::printf("\n");
  std::string missing;
  for (const std::string& name : vntfuzz::export_names())
    if (!std::binary_search(called.begin(), called.end(), name)) missing += " " + name;
  EXPECT_EQ(missing, "") << "exports no seed calls; run scripts/export-fuzz-seeds";
}
