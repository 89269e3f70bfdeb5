// Cost of hostile GDTF descriptions, in time and peak memory at 1x and 4x
// (see cost_probe.hpp): many modes on a geometry with many references that
// no channel instances, geometries nested in one another that each hold a
// reference, one channel with many function groups, a text of
// more empty elements than the node limit allows, and a legal text just
// under a quarter of the limit and under the limit. Goals: growth at most
// about 4.5x for 4x input, peak at most 256 MiB.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "cost_probe.hpp"
#include "gdtf/gdtf_api.hpp"

namespace {

using namespace vntcore;

vntbench::CostInput parse_case(std::string xml, std::uint32_t want_error) {
  auto shared = std::make_shared<std::string>(std::move(xml));
  vntbench::CostInput in;
  in.input_bytes = static_cast<double>(shared->size());
  in.call = [shared, want_error] {
    const auto r = gdtf::gdtf_parse_xml_forced(
        {reinterpret_cast<const std::uint8_t*>(shared->data()), shared->size()}, false);
    if (r.error != want_error) std::abort();
  };
  return in;
}

const char* const kHead = R"(<GDTF><FixtureType Name="Bench" Manufacturer="Bench">)";
const char* const kTail = "</FixtureType></GDTF>";

// `modes` modes on the geometry Body, which holds `refs` references to
// Pixel; the one channel of each mode sits on Body itself.
std::string unreferenced_modes(std::size_t modes, std::size_t refs) {
  std::string s = kHead;
  s += R"(<Geometries><Geometry Name="Body">)";
  for (std::size_t i = 0; i < refs; ++i) s += R"(<GeometryReference Geometry="Pixel"/>)";
  s += R"(</Geometry><Geometry Name="Pixel"/></Geometries><DMXModes>)";
  for (std::size_t i = 0; i < modes; ++i) {
    s += R"(<DMXMode Name="M)" + std::to_string(i) +
         R"(" Geometry="Body"><DMXChannels><DMXChannel Offset="1" Geometry="Body">)"
         R"(<LogicalChannel Attribute="Dimmer"><ChannelFunction Attribute="Dimmer"/>)"
         R"(</LogicalChannel></DMXChannel></DMXChannels></DMXMode>)";
  }
  return s + "</DMXModes>" + kTail;
}

// `depth` geometries nested in one another, each holding a reference to
// Pixel; one mode on the outermost with one channel on Pixel.
std::string nested_geometries(std::size_t depth) {
  std::string s = kHead;
  s += R"(<Geometries><Geometry Name="Pixel"/>)";
  for (std::size_t i = 0; i < depth; ++i) {
    s += R"(<Geometry Name="G)" + std::to_string(i) +
         R"("><GeometryReference Geometry="Pixel"><Break DMXBreak="1" DMXOffset=")" +
         std::to_string(i + 1) + R"("/></GeometryReference>)";
  }
  for (std::size_t i = 0; i < depth; ++i) s += "</Geometry>";
  s += R"(</Geometries><DMXModes><DMXMode Name="M" Geometry="G0"><DMXChannels>)"
       R"(<DMXChannel Offset="1" Geometry="Pixel"><LogicalChannel Attribute="Dimmer"/>)"
       R"(</DMXChannel></DMXChannels></DMXMode></DMXModes>)";
  return s + kTail;
}

// One mode, one channel, `functions` functions each in a group of its own.
std::string function_groups(std::size_t functions) {
  std::string s = kHead;
  s += R"(<DMXModes><DMXMode Name="M"><DMXChannels><DMXChannel Offset="1">)"
       R"(<LogicalChannel Attribute="Dimmer">)";
  for (std::size_t i = 0; i < functions; ++i) {
    s += R"(<ChannelFunction Attribute="Dimmer" ModeMaster="X" ModeFrom=")" + std::to_string(i) +
         R"(" DMXFrom="0/1"/>)";
  }
  return s + "</LogicalChannel></DMXChannel></DMXChannels></DMXMode></DMXModes>" + kTail;
}

std::string empty_elements(std::size_t n) {
  std::string s = kHead;
  s.reserve(s.size() + 4 * n + 32);
  for (std::size_t i = 0; i < n; ++i) s += "<a/>";
  return s + kTail;
}

}  // namespace

int main(int argc, char** argv) {
  using vntbench::register_cost_case;
  register_cost_case("modes/unreferenced", [](int scale) {
    const auto s = static_cast<std::size_t>(scale);
    return parse_case(unreferenced_modes(2000 * s, 20000 * s), 0);
  });
  register_cost_case("modes/nested_geometries", [](int scale) {
    return parse_case(nested_geometries(1000 * static_cast<std::size_t>(scale)), 0);
  });
  register_cost_case("modes/function_groups", [](int scale) {
    return parse_case(function_groups(10000 * static_cast<std::size_t>(scale)), 0);
  });
  register_cost_case("xml/over_node_limit", [](int scale) {
    return parse_case(empty_elements(9'000'000 * static_cast<std::size_t>(scale)), 5);
  });
  register_cost_case("xml/legal_nodes", [](int scale) {
    return parse_case(empty_elements(1'750'000 * static_cast<std::size_t>(scale)), 0);
  });
  return vntbench::run_cost_cases(argc, argv, 0, 256);
}
