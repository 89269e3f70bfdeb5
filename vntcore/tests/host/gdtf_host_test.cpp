// The GDTF role exports of the built library, called as the host's bridge
// calls them: a text argument in a buffer, a raw text back.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host.hpp"

namespace vnthost {
namespace {

const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

using TextFn = ByteBuffer(ByteBuffer, CallStatus*);

std::pair<int, std::string> call(const char* name, const Bytes& arg) {
  auto fn = core().fn<TextFn>(name);
  Status s;
  ByteBuffer out = fn(core().buffer(arg), &s);
  std::string text = core().take_text(out);
  return {s.code(), text};
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(GdtfExports, RoleWords) {
  const std::vector<std::pair<std::string, std::string>> roles = {
      {"Dimmer", "intensity"}, {"Gobo1Pos", "goboRotation"}, {"ColorSub_Cyan", "cyanMix"},
      {"Plus/Minus Green", "greenMagenta"}, {"", "function"}, {"Gobo\xD9\xA1", "gobo"},
  };
  for (const auto& [attribute, role] : roles) {
    EXPECT_EQ(call("bind_vntcore_fn_func_gdtf_role", text(attribute)), std::make_pair(0, role)) << attribute;
  }
  EXPECT_EQ(call("bind_vntcore_fn_func_gdtf_fine_role", text("pan")), std::make_pair(0, std::string("panFine")));
  EXPECT_EQ(call("bind_vntcore_fn_func_gdtf_fine_role", text("Pan")),
            std::make_pair(0, std::string("functionFine")));
}

// Text arguments cross as raw bytes: bytes that are not UTF-8 take part in
// the rules as ordinary characters and never fail the call.
TEST(GdtfExports, BytesThatAreNotUtf8StillGiveAWord) {
  EXPECT_EQ(call("bind_vntcore_fn_func_gdtf_role", Bytes{'G', 'o', 'b', 'o', '1', 0xFF}),
            std::make_pair(0, std::string("gobo")));
  EXPECT_EQ(call("bind_vntcore_fn_func_gdtf_role", Bytes{0xC3}), std::make_pair(0, std::string("function")));
  EXPECT_EQ(call("bind_vntcore_fn_func_gdtf_fine_role", Bytes{0xFF}),
            std::make_pair(0, std::string("functionFine")));
}

}  // namespace
}  // namespace vnthost
