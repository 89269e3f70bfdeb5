// GDTF parse of two large moving-head archives (many modes, 16-bit
// channels, wheels with many slots, pixel cells, 2 and 4 MB of XML) against
// the floor of inflating and XML-parsing the same file alone, measured in
// the same run. Target: the whole parse within 1.5 times the floor. The
// split shows the description read without its modes built.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <cstdio>
#include <string_view>
#include <string>
#include <variant>

#include "checking_reporter.hpp"
#include "gdtf/gdtf_api.hpp"
#include "gdtf/gdtf_description.hpp"
#include "gdtf/gdtf_zip.hpp"
#include "gdtf/testing/gdtf_zip_testing.hpp"

namespace {

using vntcore::gdtf::Bytes;

// Shared by the generator and by the check in BM_gdtf_parse. It also sets the size of archive 1:
// 24 of the 32 modes write out 48 cells of four colours, which is 24 * 192 = 4,608 channels before
// any others. With far fewer modes that archive would drop below the 4,096 channels it is meant to
// exceed.
constexpr int kModes = 32;

// Appends `count` sets that start `width` DMX values apart, while slot indices count from 1. With
// count 60 and width 4 the last set starts at 236/1 and has slot 60. The values are written as one
// byte, so (count - 1) * width has to stay below 256.
void add_sets(std::string& x, const char* prefix, int count, int width) {
  for (int i = 0; i < count; ++i) {
    x += "<ChannelSet Name=\"" + std::string(prefix) + " " + std::to_string(i + 1) +
         "\" DMXFrom=\"" + std::to_string(i * width) + "/1\" WheelSlotIndex=\"" +
         std::to_string(i + 1) + "\"/>";
  }
}

// One channel with a logical channel and its functions.
std::string channel(const std::string& offset, const std::string& attribute,
                    const std::string& geometry, const std::string& functions) {
  // The initial function is a path built from the geometry, the attribute and a function name
  // ending in " 1". Pan on Yoke gives "Yoke_Pan.Pan.Pan 1", which matches the function named "Pan
  // 1" in mode_channels.
  return "<DMXChannel DMXBreak=\"1\" Offset=\"" + offset + "\" Highlight=\"None\" Geometry=\"" +
         geometry + "\" InitialFunction=\"" + geometry + "_" + attribute + "." + attribute + "." +
         attribute + " 1\"><LogicalChannel Attribute=\"" + attribute +
         "\" Snap=\"No\" Master=\"None\" MibFade=\"0.000000\" DMXChangeTimeLimit=\"0.000000\">" +
         functions + "</LogicalChannel></DMXChannel>";
}

// `extra` is pasted into the opening tag and `sets` between the tags, both without escaping, so
// `extra` must be whole attributes and `sets` whole elements.
std::string function(const std::string& attribute, const std::string& name, const std::string& from,
                     const std::string& extra, const std::string& sets = "") {
  return "<ChannelFunction Name=\"" + name + "\" Attribute=\"" + attribute +
         "\" OriginalAttribute=\"\" DMXFrom=\"" + from +
         "\" Default=\"0/1\" RealFade=\"0.000000\" RealAcceleration=\"0.000000\" " + extra + ">" +
         sets + "</ChannelFunction>";
}

// The channels of one mode starting at `first`; 16-bit position and dimmer
// when `fine`.
std::string mode_channels(int& next, bool fine, const std::string& geometry) {
  // Adds 24 channels and leaves `next` at the first free offset. Nine of them take a second byte
  // when `fine`, so a mode that starts at 1 ends with `next` at 25, or at 34 when fine.
  std::string x;
  // Hands out offsets in call order: in a fine mode Pan gets "1,2" and Tilt "3,4". Each channel
  // below asks for its offset once and in a statement of its own, so the numbering does not hang
  // on the order in which arguments are evaluated.
  const auto offset = [&](bool two) {
    std::string o = std::to_string(next++);
    if (two) {
      o += ',';
      o += std::to_string(next++);
    }
    return o;
  };
  x += channel(
      offset(fine), "Pan", "Yoke",
      function("Pan", "Pan 1", fine ? "0/2" : "0/1", "PhysicalFrom=\"-270\" PhysicalTo=\"270\""));
  x += channel(
      offset(fine), "Tilt", "Head",
      function("Tilt", "Tilt 1", fine ? "0/2" : "0/1", "PhysicalFrom=\"-135\" PhysicalTo=\"135\""));
  x += channel(offset(fine), "Dimmer", geometry,
               function("Dimmer", "Dimmer 1", "0/1", "PhysicalFrom=\"0\" PhysicalTo=\"1\""));
  // Four functions share this one channel and split its range by their start values: closed from
  // 0, open from 32, strobe from 64 and random strobe from 192. They are appended in rising order,
  // as each one reaches up to the start of the next.
  std::string shutter = function("Shutter1", "Closed", "0/1", "");
  shutter += function("Shutter1", "Open", "32/1", "");
  std::string strobe_sets;
  add_sets(strobe_sets, "Strobe speed", 24, 4);
  shutter += function("Shutter1Strobe", "Strobe", "64/1", "PhysicalFrom=\"0.5\" PhysicalTo=\"25\"",
                      strobe_sets);
  shutter +=
      function("Shutter1StrobeRandom", "Random", "192/1", "PhysicalFrom=\"0.5\" PhysicalTo=\"25\"");
  x += channel(offset(false), "Shutter1", "Head", shutter);
  for (const char* c : {"ColorAdd_R", "ColorAdd_G", "ColorAdd_B", "ColorAdd_W"}) {
    x += channel(offset(fine), c, geometry, function(c, c, "0/1", ""));
  }
  x += channel(offset(false), "CTO", geometry,
               function("CTO", "CTO", "0/1", "PhysicalFrom=\"2700\" PhysicalTo=\"8000\""));
  std::string tint_sets =
      "<ChannelSet Name=\"Magenta\" DMXFrom=\"0/1\"/><ChannelSet Name=\"Neutral\" "
      "DMXFrom=\"120/1\"/>"
      "<ChannelSet Name=\"Green\" DMXFrom=\"136/1\"/>";
  x += channel(offset(false), "Tint", geometry, function("Tint", "Tint", "0/1", "", tint_sets));
  // The third pass makes the colour wheel, the first two the gobo wheels. The 80 sets are one
  // value wide and cover 0 to 79, which keeps them below the spin function that starts at 128.
  for (int wheel = 1; wheel <= 3; ++wheel) {
    const std::string attr = wheel == 3 ? "Color1" : "Gobo" + std::to_string(wheel);
    std::string sets;
    add_sets(sets, wheel == 3 ? "Colour" : "Gobo", 80, 1);
    x += channel(
        offset(false), attr, "Head",
        function(attr, attr, "0/1", "Wheel=\"" + attr + "\"", sets) +
            function(attr + "WheelSpin", "Spin", "128/1", "PhysicalFrom=\"-2\" PhysicalTo=\"2\""));
  }
  x += channel(offset(fine), "Zoom", "Head",
               function("Zoom", "Zoom", "0/1", "PhysicalFrom=\"4\" PhysicalTo=\"48\""));
  x += channel(offset(fine), "Focus1", "Head", function("Focus1", "Focus", "0/1", ""));
  std::string control_sets;
  add_sets(control_sets, "Reset", 30, 8);
  x += channel(offset(false), "Control1", "Base",
               function("Control1", "Control", "0/1", "", control_sets));
  for (int e = 1; e <= 8; ++e) {
    const std::string attr = "Effects" + std::to_string(e);
    std::string sets;
    add_sets(sets, "Macro", 60, 4);
    x += channel(offset(false), attr, "Head", function(attr, attr, "0/1", "", sets));
  }
  return x;
}

// Archive 0: a moving head whose wheel, effect and control channels carry
// many sets, cells placed through geometry references. Archive 1: the same
// head with 48 cells of four colours written out channel by channel in most
// modes, as many files do; its modes hold more than 4,096 channels, so the
// automatic path builds them on the worker pool.
std::string description(int variant) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.2\">"
      "<FixtureType Name=\"Spot 700\" Manufacturer=\"Maker\" LongName=\"Spot 700 Pixel\" "
      "FixtureTypeID=\"00000000-0000-0000-0000-000000000000\">";
  x += "<AttributeDefinitions><Attributes>";
  for (int i = 0; i < 400; ++i) {
    x += "<Attribute Name=\"Attr" + std::to_string(i) + "\" Pretty=\"A" + std::to_string(i) +
         "\" Feature=\"Beam.Beam\" PhysicalUnit=\"" + (i % 7 == 0 ? "Frequency" : "None") + "\"/>";
  }
  // The strobe attribute used by the shutter channel is declared here with a frequency unit,
  // beside the 400 filler attributes.
  x += "<Attribute Name=\"Shutter1Strobe\" "
       "PhysicalUnit=\"Frequency\"/></Attributes></AttributeDefinitions>";
  x += "<Wheels>";
  for (int w = 0; w < 6; ++w) {
    x += "<Wheel Name=\"Wheel" + std::to_string(w) + "\">";
    for (int s = 0; s < 40; ++s) {
      x += "<Slot Name=\"Slot " + std::to_string(s) +
           "\" Color=\"0.312700,0.329000,100.000000\" MediaFileName=\"g" + std::to_string(s) +
           "\"><Facet Color=\"0.3,0.3,100\" Rotation=\"{1,0,0}{0,1,0}{0,0,1}\"/></Slot>";
    }
    x += "</Wheel>";
  }
  x += "</Wheels><Geometries><Geometry Name=\"Pixel\" Model=\"Pixel\"><Beam Name=\"Cell\" "
       "BeamAngle=\"6\"/></Geometry>"
       "<Geometry Name=\"Base\" Model=\"Base\"><Axis Name=\"Yoke\" Model=\"Yoke\"><Axis "
       "Name=\"Head\" Model=\"Head\">"
       "<Beam Name=\"Beam\" BeamAngle=\"24\"/>";
  // Offsets step by 4 because each cell carries the four colour channels written for Pixel below:
  // "Cell 1" starts at 200 and "Cell 24" at 292.
  for (int i = 0; i < 24; ++i) {
    x += "<GeometryReference Name=\"Cell " + std::to_string(i + 1) +
         "\" Geometry=\"Pixel\" Position=\"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}\"><Break "
         "DMXBreak=\"1\" DMXOffset=\"" +
         std::to_string(200 + 4 * i) + "\"/></GeometryReference>";
  }
  x += "</Axis></Axis></Geometry></Geometries><DMXModes>";
  for (int m = 0; m < kModes; ++m) {
    // True for modes 4, 8 and so on up to 32, eight in all. These are also fine modes, since m is
    // odd.
    const bool pixel = m % 4 == 3;
    x += "<DMXMode Name=\"Mode " + std::to_string(m + 1) + "\" Geometry=\"Base\"><DMXChannels>";
    int next = 1;
    x += mode_channels(next, m % 2 == 1, "Head");
    // Skips every fourth mode from the first on, so 24 modes get the written-out cells. Numbering
    // goes on from mode_channels: the 192 single-byte channels take offsets 25 to 216 after a
    // coarse head and 34 to 225 after a fine one.
    if (variant == 1 && m % 4 != 0) {
      for (int cell = 0; cell < 48; ++cell) {
        for (const char* c : {"ColorAdd_R", "ColorAdd_G", "ColorAdd_B", "ColorAdd_W"}) {
          x += channel(std::to_string(next++), c, "Cell" + std::to_string(cell),
                       function(c, c, "0/1", ""));
        }
      }
    }
    // Four channels on the Pixel geometry stand for all 24 references to it, so the parser has to
    // multiply them: 96 channel instances from four elements.
    if (pixel) {
      for (const char* c : {"ColorAdd_R", "ColorAdd_G", "ColorAdd_B", "ColorAdd_W"}) {
        // The prefix "ColorAdd_" is nine characters long, so c[9] is the colour letter. Offsets 1
        // to 4 are relative to the cell, whose reference adds its own start.
        x += "<DMXChannel DMXBreak=\"1\" Offset=\"" +
             std::to_string(c[9] == 'R'   ? 1
                            : c[9] == 'G' ? 2
                            : c[9] == 'B' ? 3
                                          : 4) +
             "\" Geometry=\"Pixel\"><LogicalChannel Attribute=\"" + c + "\">" +
             function(c, c, "0/1", "") + "</LogicalChannel></DMXChannel>";
      }
    }
    x += "</DMXChannels><Relations/><FTMacros/></DMXMode>";
  }
  x += "</DMXModes><Revisions><Revision Text=\"generated\"/></Revisions></FixtureType></GDTF>";
  return x;
}

Bytes make_archive(int variant) {
  const std::string d = description(variant);
  using vntcore::gdtf::testing::Member;
  // The model file comes first, so the description has to be found by its name and not by its
  // position.
  return vntcore::gdtf::testing::zip({Member("models/3ds/base.3ds", Bytes(64 * 1024, 7), 8),
                                      Member("description.xml", Bytes(d.begin(), d.end()), 8)});
}

const Bytes& archive(std::int64_t variant) {
  // Both archives are built on the first call and kept until exit. The benchmarks call this before
  // their timed loops, so generating the text is not measured. `variant` must be 0 or 1, as it is
  // used as an index unchecked.
  static const Bytes a[2] = {make_archive(0), make_archive(1)};
  return a[variant];
}

void BM_inflate_and_xml(benchmark::State& state) {
  const Bytes& a = archive(state.range(0));
  for (auto _ : state) {
    auto entry = vntcore::gdtf::gdtf_zip_find_entry(a, vntcore::gdtf::kDescriptionEntry);
    // Throws if the lookup returned something other than bytes, so a failed inflate cannot pass as
    // a fast floor.
    Bytes& text = std::get<Bytes>(entry);
    pugi::xml_document doc;
    // load_buffer parses a copy and leaves `text` as it was. The copy and the release of document
    // and text at the end of each pass count towards the floor.
    const auto parsed =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) state.SkipWithError(parsed.description());
    benchmark::DoNotOptimize(doc.first_child());
    state.counters["xml_bytes"] = static_cast<double>(text.size());
  }
}

// The description read without building modes, for the split of the time.
void BM_collect(benchmark::State& state) {
  // The time includes the inflate, as in the other two benchmarks, so the full parse minus this
  // one is roughly the cost of building the modes.
  const Bytes& a = archive(state.range(0));
  for (auto _ : state) {
    auto entry = vntcore::gdtf::gdtf_zip_find_entry(a, vntcore::gdtf::kDescriptionEntry);
    auto r = vntcore::gdtf::gdtf_collect_description(std::get<Bytes>(entry));
    benchmark::DoNotOptimize(r.index());
  }
}

void BM_gdtf_parse(benchmark::State& state) {
  const Bytes& a = archive(state.range(0));
  for (auto _ : state) {
    auto r = vntcore::gdtf::gdtf_parse(a);
    // The mode count is checked as well as the error code, since a parse that dropped modes would
    // look faster than it is.
    if (r.error != 0 || r.modes.size() != kModes) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r.modes.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The names are also the keys by which the results are looked up after the run, so a rename has
  // to be made in both places.
  for (const char* name : {"gdtf_inflate_and_xml", "gdtf_inflate_and_collect", "gdtf_parse"}) {
    auto* fn = std::string_view(name) == "gdtf_parse"             ? BM_gdtf_parse
               : std::string_view(name) == "gdtf_inflate_and_xml" ? BM_inflate_and_xml
                                                                  : BM_collect;
    // The argument picks the archive, so each name yields two results.
    benchmark::RegisterBenchmark(name, fn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  vntbench::CheckingReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  bool ok = true;
  for (std::int64_t variant : {0, 1}) {
    const double floor = vntbench::time_of(rep, "gdtf_inflate_and_xml", variant);
    const double parse = vntbench::time_of(rep, "gdtf_parse", variant);
    // Also keeps the division below from a zero floor. A run whose filter leaves out either
    // benchmark ends here and exits with 1.
    if (floor <= 0 || parse <= 0) {
      std::printf("gdtf parse of archive %lld not measured\n", static_cast<long long>(variant));
      ok = false;
      continue;
    }
    const double ratio = parse / floor;
    std::printf(
        "gdtf_parse of archive %lld takes %.2f times inflate and XML parse alone (target at most "
        "1.5)\n",
        static_cast<long long>(variant), ratio);
    // One miss is enough to fail the run, but the loop goes on so that both archives are printed.
    // A floor of 20 ms and a parse of 28 ms give 1.40 and pass; 32 ms gives 1.60 and the exit code
    // becomes 1.
    ok = ok && ratio <= 1.5;
  }
  return ok ? 0 : 1;
}
