// The encoded results of the catalog and GDTF readers, as the host receives
// them, against digests recorded from an earlier build: every seed of the
// fuzz corpus of these readers, the catalog test containers, and generated
// documents that reach the shared attribute records, the split containers'
// chunk lists, the pixel instances of geometry references (also under
// geometries nested in others of the same name) and the function groups. A change of any byte of any result fails. Sequential paths only
// (see show_host_test.cpp).
//
// To record again: VNT_RECORD_OUTPUTS=1 ./test_host --gtest_filter='RecordedOutputs.*'
// writes the table (recorded_outputs.txt beside this file).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "catalog_sealing.hpp"
#include "digest/digest.hpp"
#include "host.hpp"

namespace vnthost {
namespace {

namespace fs = std::filesystem;

const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

const Bytes kKey = {'c', 'a', 't', 'a', 'l', 'o', 'g', ' ', 't', 'e', 's', 't', ' ',
                    'k', 'e', 'y', ' ', 'm', 'a', 't', 'e', 'r', 'i', 'a', 'l'};

Bytes file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in.good()) << p;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The status code and the returned bytes (or the error buffer) of one call.
struct Answer {
  int code = 0;
  Bytes bytes;
};

Answer answer(Status& s, ByteBuffer out) {
  return {s.code(), core().take(s.code() == 0 ? out : s.st.error_buf)};
}

std::string digest_of(const Answer& a) {
  Bytes all = {static_cast<std::uint8_t>(a.code)};
  all.insert(all.end(), a.bytes.begin(), a.bytes.end());
  std::string hex;
  static const char* const kHex = "0123456789abcdef";
  for (const std::uint8_t b : vntcore::digest::sha256_digest(all)) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// A call that succeeded with a record whose first u32 (the error code or
// outcome) is 0.
bool read_well(const Answer& a) {
  return a.code == 0 && a.bytes.size() >= 4 &&
         std::all_of(a.bytes.begin(), a.bytes.begin() + 4, [](std::uint8_t b) { return b == 0; });
}

Answer call_payload(const Bytes& in) {
  Status s;
  using Fn = ByteBuffer(ForeignBytes, std::int8_t, CallStatus*);
  return answer(
      s, core().fn<Fn>("bind_vntcore_fn_func_catalog_decode_payload_forced")(borrow(in), 0, &s));
}

Answer call_sealed(const Bytes& in) {
  Status s;
  using Fn = ByteBuffer(ForeignBytes, ForeignBytes, std::int8_t, CallStatus*);
  return answer(s, core().fn<Fn>("bind_vntcore_fn_func_catalog_decode_sealed_forced")(
                       borrow(in), borrow(kKey), 0, &s));
}

Answer call_gdtf_xml(const Bytes& in) {
  Status s;
  using Fn = ByteBuffer(ForeignBytes, std::int8_t, CallStatus*);
  return answer(s, core().fn<Fn>("bind_vntcore_fn_func_gdtf_parse_xml_forced")(borrow(in), 0, &s));
}

Answer call_gdtf_archive(const Bytes& in) {
  Status s;
  using Fn = ByteBuffer(ForeignBytes, CallStatus*);
  return answer(s, core().fn<Fn>("bind_vntcore_fn_func_gdtf_parse")(borrow(in), &s));
}

// Deterministic choices, the same on every platform.
struct Pick {
  std::mt19937 gen;
  explicit Pick(std::uint32_t seed) : gen(seed) {}
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(gen() % n); }
  template <class T, std::size_t N>
  const T& of(const T (&items)[N]) {
    return items[below(N)];
  }
};

// A description with geometry references (to several geometries, with and
// without breaks and offsets, nested) and modes whose channels sit on the
// referenced geometries, other geometries or none, over one to three
// breaks, with functions that share or split their groups.
// Half of them are tidy: every reference names Pixel with one offset per
// break, as the layouts that give pixel cells do.
std::string generated_description(std::uint32_t seed) {
  Pick p(seed);
  const bool tidy = seed % 2 == 0;
  const std::uint32_t break_span = 1 + p.below(3);
  const char* const targets[] = {"Pixel", "Pixel", "Cell", "", "Spare", "Body"};
  const auto refs = [&](std::uint32_t n) {
    std::string s;
    for (std::uint32_t i = 0; i < n; ++i) {
      s += std::string("<GeometryReference Geometry=\"") + (tidy ? "Pixel" : p.of(targets)) + "\">";
      const std::uint32_t breaks = tidy ? break_span : p.below(4);
      for (std::uint32_t b = 0; b < breaks; ++b) {
        s += "<Break DMXBreak=\"" + std::to_string(tidy ? 1 + b : 1 + p.below(3)) + "\"";
        if (tidy || p.below(5) != 0)
          s += " DMXOffset=\"" + std::to_string(tidy ? 1 + 8 * i : p.below(40)) + "\"";
        s += "/>";
      }
      s += "</GeometryReference>";
    }
    return s;
  };
  std::string geometries = "<Geometry Name=\"Pixel\"/><Geometry Name=\"Cell\"/>";
  geometries += "<Geometry Name=\"Body\">" + refs(p.below(12));
  if (!tidy && p.below(2))
    geometries += "<Geometry Name=\"Inner\">" + refs(p.below(8)) + "</Geometry>";
  geometries += "</Geometry><Geometry Name=\"Spare\">" + refs(p.below(3)) + "</Geometry>";

  const char* const mode_geometries[] = {"Body", "Body", "Inner", "Spare", "Pixel", ""};
  const char* const channel_geometries[] = {"Pixel", "Pixel", "Cell", "Body", "Inner", ""};
  const char* const attributes[] = {"Dimmer",   "ColorAdd_R", "ColorAdd_G", "Pan",  "Tilt",
                                    "Shutter1", "Zoom",       "CTC",        "Gobo1"};
  const char* const masters[] = {"", "", "Ch1", "Ch2"};
  std::string modes;
  const std::uint32_t mode_count = 1 + p.below(4);
  for (std::uint32_t m = 0; m < mode_count; ++m) {
    std::string channels;
    const std::uint32_t channel_count = 1 + p.below(8);
    for (std::uint32_t c = 0; c < channel_count; ++c) {
      std::string offset;
      switch (tidy ? 2 : p.below(4)) {
        case 0: break;
        case 1: offset = std::to_string(1 + 2 * c) + "," + std::to_string(2 + 2 * c); break;
        default: offset = std::to_string(1 + c + (tidy ? 0 : p.below(3))); break;
      }
      std::string functions;
      const std::uint32_t function_count = p.below(5);
      for (std::uint32_t f = 0; f < function_count; ++f) {
        // One draw a statement: the order of the operands of + is not fixed.
        functions += std::string("<ChannelFunction Attribute=\"") + p.of(attributes);
        functions += "\" DMXFrom=\"" + std::to_string(p.below(256)) + "/1\"";
        if (const char* master = p.of(masters); *master) {
          functions += std::string(" ModeMaster=\"") + master;
          functions += "\" ModeFrom=\"" + std::to_string(p.below(3));
          functions += "/1\" ModeTo=\"" + std::to_string(3 + p.below(3)) + "/1\"";
        }
        functions += "/>";
      }
      channels += "<DMXChannel Name=\"Ch" + std::to_string(c + 1) + "\" Offset=\"" + offset;
      channels += "\" DMXBreak=\"" + std::to_string(1 + p.below(break_span));
      channels += std::string("\" Geometry=\"") +
                  (tidy && p.below(4) != 0 ? "Pixel" : p.of(channel_geometries));
      channels += std::string("\"><LogicalChannel Attribute=\"") + p.of(attributes);
      channels += "\">" + functions + "</LogicalChannel></DMXChannel>";
    }
    modes += "<DMXMode Name=\"M" + std::to_string(m) + "\" Geometry=\"" +
             (tidy ? "Body" : p.of(mode_geometries)) + "\"><DMXChannels>" + channels +
             "</DMXChannels></DMXMode>";
  }
  return "<GDTF><FixtureType Name=\"G\" Manufacturer=\"Maker\"><Geometries>" + geometries +
         "</Geometries><DMXModes>" + modes + "</DMXModes></FixtureType></GDTF>";
}

// A description whose geometries nest in others of the same name and stand
// beside them, with now and then a geometry list inside a geometry (which
// ends the geometry section early) and, in every fifth, a chain of 40 to 79
// geometries of one name each holding a reference, whose copies fall either
// side of the copy limit; modes on those names with channels on the
// referenced geometries over one or two breaks.
std::string generated_nesting(std::uint32_t seed) {
  Pick p(seed);
  const char* const names[] = {"Body", "Body", "Body", "Arm", ""};
  const char* const targets[] = {"Pixel", "Pixel", "Pixel", "Cell", "Body", ""};
  std::uint32_t offset = 1;
  const auto reference = [&](const char* target) {
    std::string s = std::string("<GeometryReference Geometry=\"") + target + "\">";
    const std::uint32_t breaks = p.below(3);
    for (std::uint32_t b = 0; b < breaks; ++b)
      s += "<Break DMXBreak=\"" + std::to_string(1 + b) + "\" DMXOffset=\"" +
           std::to_string(offset) + "\"/>";
    offset += 4;
    return s + "</GeometryReference>";
  };
  const std::function<std::string(std::uint32_t)> tree = [&](std::uint32_t depth) {
    std::string s;
    const std::uint32_t items = 1 + p.below(4);
    for (std::uint32_t i = 0; i < items; ++i) {
      const std::uint32_t what = p.below(depth >= 5 ? 2 : 9);
      if (what < 3) {
        s += reference(p.of(targets));
      } else if (what == 8 && depth > 0) {
        s += "<Geometries>" + tree(depth + 1) + "</Geometries>";
      } else {
        const std::string kind = p.below(3) == 0 ? "Axis" : "Geometry";
        s += "<" + kind + " Name=\"" + p.of(names) + "\">";
        s += tree(depth + 1) + "</" + kind + ">";
      }
    }
    return s;
  };
  std::string geometries = "<Geometry Name=\"Pixel\"/><Geometry Name=\"Cell\"/>" + tree(0);
  if (seed % 5 == 0) {
    const std::uint32_t chain = 40 + p.below(40);
    for (std::uint32_t i = 0; i < chain; ++i)
      geometries += "<Geometry Name=\"Body\">" + reference("Pixel");
    for (std::uint32_t i = 0; i < chain; ++i) geometries += "</Geometry>";
  }

  const char* const mode_geometries[] = {"Body", "Body", "Body", "Arm", "Pixel"};
  const char* const channel_geometries[] = {"Pixel", "Pixel", "Pixel", "Cell", "Body"};
  const char* const attributes[] = {"Dimmer", "ColorAdd_R", "ColorAdd_G", "ColorAdd_B"};
  std::string modes;
  const std::uint32_t mode_count = 1 + p.below(3);
  for (std::uint32_t m = 0; m < mode_count; ++m) {
    modes += "<DMXMode Name=\"M" + std::to_string(m) + "\" Geometry=\"" + p.of(mode_geometries) +
             "\"><DMXChannels>";
    const std::uint32_t channel_count = 1 + p.below(4);
    for (std::uint32_t c = 0; c < channel_count; ++c) {
      std::string offsets = std::to_string(1 + c);
      if (p.below(4) == 0) offsets += "," + std::to_string(2 + c);
      modes +=
          "<DMXChannel Offset=\"" + offsets + "\" DMXBreak=\"" + std::to_string(1 + p.below(2));
      modes += std::string("\" Geometry=\"") + p.of(channel_geometries);
      modes += std::string("\"><LogicalChannel Attribute=\"") + p.of(attributes);
      modes += "\"/></DMXChannel>";
    }
    modes += "</DMXChannels></DMXMode>";
  }
  return "<GDTF><FixtureType Name=\"N\" Manufacturer=\"Maker\"><Geometries>" + geometries +
         "</Geometries><DMXModes>" + modes + "</DMXModes></FixtureType></GDTF>";
}

// One flat attribute record: a flag word and its values, often repeated.
std::string attribute_record(Pick& p) {
  const char* const records[] = {"0",      "0",           "1,true",  "8,7",    "32,-5",
                                 "64,1.5", "128,-0.0",    "128,0",   "2,0.25", "16",
                                 "8,300",  "3,false,2.5", "1024,1e3"};
  return p.of(records);
}

// An array of up to five arrays of up to `longest` elements.
template <class Element>
std::string nested_lists(Pick& p, std::uint32_t longest, Element element) {
  std::string s = "[";
  const std::uint32_t n = p.below(6);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i) s += ",";
    s += "[";
    const std::uint32_t k = p.below(longest + 1);
    for (std::uint32_t j = 0; j < k; ++j) s += (j ? "," : "") + element();
    s += "]";
  }
  return s + "]";
}

std::string lt_lists(Pick& p, std::uint32_t rd_count) {
  return nested_lists(p, 3, [&] { return std::to_string(p.below(rd_count)); });
}

std::string at_lists(Pick& p) {
  return nested_lists(p, 4, [&] { return attribute_record(p); });
}

std::string rd_strings(Pick& p, std::uint32_t n) {
  const char* const texts[] = {"", "a", "b", "a", "Dimmer", "\\u00e9", "x\\\"y"};
  std::string s = "[";
  for (std::uint32_t i = 0; i < n; ++i) s += std::string(i ? "," : "") + "\"" + p.of(texts) + "\"";
  return s + "]";
}

// A payload with fixtures whose modes index the generated lists.
std::string generated_payload(std::uint32_t seed) {
  Pick p(seed);
  const std::uint32_t rd = 1 + p.below(6);
  std::string fx = "[";
  const std::uint32_t fixtures = p.below(4);
  for (std::uint32_t f = 0; f < fixtures; ++f) {
    if (f) fx += ",";
    fx += "[\"Maker" + std::to_string(p.below(2)) + "\",\"Type" + std::to_string(f) + "\",[";
    const std::uint32_t modes = p.below(3);
    for (std::uint32_t m = 0; m < modes; ++m) {
      fx += std::string(m ? "," : "") + "[\"Mode\"," + std::to_string(p.below(3));
      fx += "," + std::to_string(static_cast<int>(p.below(4)) - 1);
      fx += "," + std::to_string(static_cast<int>(p.below(4)) - 1) + ",0]";
    }
    fx += "]]";
  }
  fx += "]";
  std::string out = "{\"v\":3,\"fx\":" + fx + ",\"lt\":" + lt_lists(p, rd);
  out += ",\"at\":" + at_lists(p);
  out += ",\"rd\":" + rd_strings(p, rd);
  const std::uint32_t gd = p.below(3);
  return out + ",\"gd\":" + rd_strings(p, gd) + "}";
}

// A VNTCAT2 container of a main text and `lt` and `at` chunks laid one
// after another, the chunks of `at` sharing records.
Bytes generated_split(std::uint32_t seed) {
  Pick p(seed);
  const std::vector<std::uint8_t> salt(16, static_cast<std::uint8_t>(seed));
  const std::string key(kKey.begin(), kKey.end());
  const auto prk = vnttest::catalog_prk(salt, key);
  const std::uint32_t rd = 1 + p.below(5);
  std::vector<std::pair<std::uint8_t, Bytes>> segments;
  segments.emplace_back(0, vnttest::seal_catalog_segment(
                               prk, 0, 0, "{\"v\":3,\"fx\":[],\"rd\":" + rd_strings(p, rd) + "}"));
  for (const std::uint8_t kind : {1, 2}) {
    const std::uint32_t chunks = p.below(4);
    for (std::uint32_t i = 0; i < chunks; ++i) {
      segments.emplace_back(kind, vnttest::seal_catalog_segment(
                                      prk, kind, i, kind == 1 ? lt_lists(p, rd) : at_lists(p)));
    }
  }
  Bytes out = {'V', 'N', 'T', 'C', 'A', 'T', '2'};
  out.insert(out.end(), salt.begin(), salt.end());
  vnttest::put_be32(out, segments.size());
  std::size_t at = 27 + 13 * segments.size();
  std::uint32_t numbers[3] = {0, 0, 0};
  for (const auto& [kind, seg] : segments) {
    out.push_back(kind);
    vnttest::put_be32(out, numbers[kind]++);
    vnttest::put_be32(out, at);
    vnttest::put_be32(out, seg.size());
    at += seg.size();
  }
  for (const auto& [kind, seg] : segments) out.insert(out.end(), seg.begin(), seg.end());
  return out;
}

// Label -> digest of every input.
std::map<std::string, std::string> current_outputs() {
  std::map<std::string, std::string> out;
  const fs::path corpus = VNT_FUZZ_CORPUS;
  const auto each_file = [](const fs::path& dir, auto&& visit) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) visit(f);
  };
  const auto from_corpus = [&](const char* dir, Answer (*call)(const Bytes&)) {
    each_file(corpus / dir, [&](const fs::path& f) {
      out[std::string("corpus/") + dir + "/" + f.filename().string()] =
          digest_of(call(file_bytes(f)));
    });
  };
  from_corpus("catalog_payload", call_payload);
  from_corpus("catalog_sealed", call_sealed);
  from_corpus("gdtf_description", call_gdtf_xml);
  from_corpus("gdtf_zip", call_gdtf_archive);
  from_corpus("gdtf_models", call_gdtf_archive);
  each_file(VNT_CATALOG_TESTDATA, [&](const fs::path& f) {
    const Bytes b = file_bytes(f);
    out["testdata/" + f.filename().string()] =
        digest_of(f.extension() == ".vntcat" ? call_sealed(b) : call_payload(b));
  });
  for (std::uint32_t i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    out["generated/description/" + n] =
        digest_of(call_gdtf_xml(bytes_of(generated_description(i))));
    out["generated/payload/" + n] = digest_of(call_payload(bytes_of(generated_payload(i))));
    out["generated/split/" + n] = digest_of(call_sealed(generated_split(i)));
  }
  for (std::uint32_t i = 0; i < 200; ++i) {
    out["generated/nesting/" + std::to_string(i)] =
        digest_of(call_gdtf_xml(bytes_of(generated_nesting(i))));
  }
  return out;
}

TEST(RecordedOutputs, SameBytesAsRecorded) {
  const std::map<std::string, std::string> now = current_outputs();
  const fs::path table = VNT_RECORDED_OUTPUTS;
  if (std::getenv("VNT_RECORD_OUTPUTS") != nullptr) {
    std::ofstream o(table, std::ios::binary);
    for (const auto& [label, digest] : now) o << label << ' ' << digest << '\n';
    GTEST_SKIP() << "recorded " << now.size() << " outputs in " << table;
  }
  std::ifstream in(table, std::ios::binary);
  ASSERT_TRUE(in.good()) << table;
  std::map<std::string, std::string> recorded;
  std::string label, digest;
  while (in >> label >> digest) recorded[label] = digest;
  for (const auto& [l, d] : recorded) {
    const auto it = now.find(l);
    if (it == now.end()) {
      ADD_FAILURE() << l << ": no longer produced";
    } else {
      EXPECT_EQ(it->second, d) << l;
    }
  }
  for (const auto& [l, d] : now) EXPECT_TRUE(recorded.contains(l)) << l << ": not recorded";
}

// The generated documents reach what they are made for: most are read,
// some refused.
TEST(RecordedOutputs, GeneratedDocumentsAreMostlyRead) {
  int read[3] = {0, 0, 0};
  for (std::uint32_t i = 0; i < 60; ++i) {
    read[0] += read_well(call_gdtf_xml(bytes_of(generated_description(i))));
    read[1] += read_well(call_payload(bytes_of(generated_payload(i))));
    read[2] += read_well(call_sealed(generated_split(i)));
  }
  EXPECT_GE(read[0], 40);
  EXPECT_GE(read[1], 40);
  EXPECT_GE(read[2], 40);
}

}  // namespace
}  // namespace vnthost
