// The GDTF exports of the built library, called as the host's bridge calls
// them: role words from a text argument, parse results as encoded records.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gdtf/testing/gdtf_zip_testing.hpp"
#include "host.hpp"

namespace vnthost {
namespace {

// Calls the GDTF exports by name and compares their answers, byte for byte, with records assembled
// here field by field. Role words go through call(), which pairs the status code with the text;
// parses go through call_record() when the library takes over the argument buffer and
// call_borrowed() when it reads the test's own bytes. The expected records come from result(),
// byte_list() and the put_ helpers, so the order of those writes is the layout under test. One
// Host is loaded at the first use of core() and shared by the tests, so the library's worker pool
// and panic counter carry over between tests that run in one process.
const Host& core() {
  static Host h("VNT_CORE_LIB");
  return h;
}

using TextFn = ByteBuffer(ByteBuffer, CallStatus*);

// The argument buffer is allocated by the library and passed by value, so it is not touched again
// here. The answer is copied out and freed by take_text(), and code and text are returned together
// so that one comparison covers both.
std::pair<int, std::string> call(const char* name, const Bytes& arg) {
  auto fn = core().fn<TextFn>(name);
  Status s;
  ByteBuffer out = fn(core().buffer(arg), &s);
  std::string text = core().take_text(out);
  return {s.code(), text};
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(GdtfExports, RoleWords) {
  // The empty attribute falls back to "function" rather than failing. In the last row the two
  // bytes after "Gobo" are the UTF-8 form of a non-ASCII digit, and the answer is still the plain
  // "gobo".
  const std::vector<std::pair<std::string, std::string>> roles = {
      {"Dimmer", "intensity"},
      {"Gobo1Pos", "goboRotation"},
      {"ColorSub_Cyan", "cyanMix"},
      {"Plus/Minus Green", "greenMagenta"},
      {"", "function"},
      {"Gobo\xD9\xA1", "gobo"},
  };
  for (const auto& [attribute, role] : roles) {
    EXPECT_EQ(call("bind_vntcore_fn_func_gdtf_role", text(attribute)), std::make_pair(0, role))
        << attribute;
  }
  // The argument here is a role word, not an attribute name, and case matters: "pan" gains the
  // suffix and becomes "panFine", while "Pan" below is no known role and becomes "functionFine".
  EXPECT_EQ(call("bind_vntcore_fn_func_gdtf_fine_role", text("pan")),
            std::make_pair(0, std::string("panFine")));
  EXPECT_EQ(call("bind_vntcore_fn_func_gdtf_fine_role", text("Pan")),
            std::make_pair(0, std::string("functionFine")));
}

// Text arguments cross as raw bytes: bytes that are not UTF-8 take part in
// the rules as ordinary characters and never fail the call.
TEST(GdtfExports, BytesThatAreNotUtf8StillGiveAWord) {
  EXPECT_EQ(call("bind_vntcore_fn_func_gdtf_role", Bytes{'G', 'o', 'b', 'o', '1', 0xFF}),
            std::make_pair(0, std::string("gobo")));
  // 0xC3 opens a two-byte UTF-8 sequence that never continues, so this covers cut-off text, where
  // the 0xFF above is a byte that UTF-8 does not use at all.
  EXPECT_EQ(call("bind_vntcore_fn_func_gdtf_role", Bytes{0xC3}),
            std::make_pair(0, std::string("function")));
  EXPECT_EQ(call("bind_vntcore_fn_func_gdtf_fine_role", Bytes{0xFF}),
            std::make_pair(0, std::string("functionFine")));
}

// Encoded-record writers for the expected bytes.
void put_u8(Bytes& b, std::uint8_t v) { b.push_back(v); }
// A four-byte big-endian length and then the raw bytes, the form one archive takes inside the
// batch argument.
Bytes byte_list(const Bytes& data) {
  Bytes b;
  put_u32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
// A parse result without modes.
Bytes result(std::uint32_t error, std::uint32_t method, const std::string& manufacturer = "",
             const std::string& model = "") {
  // Two numbers, three strings and the mode count. With empty strings that is six four-byte words,
  // 24 bytes; result(0, 0, "M", "T") adds two characters and gives 26.
  Bytes b;
  put_u32(b, error);
  put_u32(b, method);
  put_str(b, "");
  put_str(b, manufacturer);
  put_str(b, model);
  put_u32(b, 0);
  return b;
}

using RecordFn = ByteBuffer(ByteBuffer, CallStatus*);

// The host configures the worker pool at start-up, before any parallel work;
// these tests do the same, since the test order across files varies by
// platform and a pool made first by parallel work keeps its default names.
void configure_pool() {
  Status s;
  core().fn<void(CallStatus*)>("bind_vntcore_fn_func_vntcore_configure_pool")(&s);
  // ASSERT_EQ needs a function returning void, and on failure it leaves this helper but not the
  // calling test. Tests sharing a process repeat the call, so a second configuration must report 0
  // as well.
  ASSERT_EQ(s.code(), 0);
}

// For exports that take ownership of an encoded argument. The status check is an EXPECT because a
// function that returns a value cannot use ASSERT, and the answer is taken and freed even when the
// check fails.
Bytes call_record(const char* name, const Bytes& arg) {
  Status s;
  ByteBuffer out = core().fn<RecordFn>(name)(core().buffer(arg), &s);
  EXPECT_EQ(s.code(), 0);
  return core().take(out);
}

// The archive and description arguments are borrowed: read in place.
using BorrowFn = ByteBuffer(ForeignBytes, CallStatus*);
// The library gets a pointer into arg, so arg must live until the export returns; a temporary in
// the calling expression does. Empty bytes cross as length 0 with a null pointer.
Bytes call_borrowed(const char* name, const Bytes& arg) {
  Status s;
  ByteBuffer out = core().fn<BorrowFn>(name)(borrow(arg), &s);
  EXPECT_EQ(s.code(), 0);
  return core().take(out);
}

// The method is the ZIP compression method written for the entry. The default 8 is Deflate, and a
// test passes another number to reach the refusal of a method.
Bytes archive_with(const std::string& description, std::uint16_t method = 8) {
  using vntcore::gdtf::testing::Member;
  return vntcore::gdtf::testing::zip(
      {Member("description.xml", Bytes(description.begin(), description.end()), method)});
}

TEST(GdtfExports, ArchiveErrorsAsRecords) {
  // Not a ZIP: 24 bytes, error 1 and everything else empty.
  const Bytes not_zip = call_borrowed("bind_vntcore_fn_func_gdtf_parse", {1, 2, 3});
  EXPECT_EQ(not_zip.size(), 24u);
  EXPECT_EQ(not_zip, result(1, 0));
  // Error 3 carries the refused method, 12, in the second field. The next case stores its entry
  // with method 8 and still expects 0 there, so the field does not simply repeat the entry's
  // method.
  EXPECT_EQ(call_borrowed("bind_vntcore_fn_func_gdtf_parse", archive_with("<x/>", 12)),
            result(3, 12));
  // The archive opens and the XML has the right root, but there is no FixtureType in it, which is
  // an error of its own.
  EXPECT_EQ(call_borrowed("bind_vntcore_fn_func_gdtf_parse", archive_with("<GDTF/>")),
            result(6, 0));
}

TEST(GdtfExports, BatchKeepsArchiveOrder) {
  configure_pool();
  // An empty list is just its zero count, four bytes, and has the same form as argument and as
  // answer.
  Bytes none;
  put_u32(none, 0);
  EXPECT_EQ(call_record("bind_vntcore_fn_func_gdtf_parse_batch", none), none);

  const Bytes good = archive_with("<GDTF><FixtureType Name=\"T\" Manufacturer=\"M\"/></GDTF>");
  Bytes list;
  put_u32(list, 3);
  // The unreadable archive stands between two good ones, so the test shows both that its error
  // stays in the second place and that its neighbours still parse.
  for (const Bytes& a : {good, Bytes(40, 'x'), good}) {
    const Bytes item = byte_list(a);
    list.insert(list.end(), item.begin(), item.end());
  }
  Bytes want;
  put_u32(want, 3);
  // Records follow one another without a length in front of each: 4 bytes of count, then 26 + 24 +
  // 26, makes 80 bytes. The Name attribute lands in the model field, after the manufacturer.
  for (const Bytes& r : {result(0, 0, "M", "T"), result(1, 0), result(0, 0, "M", "T")}) {
    want.insert(want.end(), r.begin(), r.end());
  }
  EXPECT_EQ(call_record("bind_vntcore_fn_func_gdtf_parse_batch", list), want);
}

TEST(GdtfExports, ModeRecordLayout) {
  configure_pool();
  const std::string xml =
      "<GDTF><FixtureType Name=\"T\" Manufacturer=\"M\"><DMXModes><DMXMode Name=\"M\"><DMXChannels>"
      "<DMXChannel Offset=\"1\"><LogicalChannel Attribute=\"ColorModeSelect\">"
      "<ChannelFunction Name=\"RGB\" DMXFrom=\"0\"/><ChannelFunction Name=\"HSI\" DMXFrom=\"128\"/>"
      "</LogicalChannel></DMXChannel>"
      "<DMXChannel Offset=\"2\"><LogicalChannel Attribute=\"Gobo1\"><ChannelFunction DMXFrom=\"0\">"
      "<ChannelSet Name=\"Open\" DMXFrom=\"0\"/><ChannelSet Name=\"Gobo 1\" DMXFrom=\"128\"/>"
      "</ChannelFunction></LogicalChannel></DMXChannel>"
      "</DMXChannels></DMXMode></DMXModes></FixtureType></GDTF>";
  const Bytes arg(xml.begin(), xml.end());

  Bytes want;
  put_u32(want, 0);
  put_u32(want, 0);
  put_str(want, "");
  put_str(want, "M");
  put_str(want, "T");
  put_u32(want, 1);  // one mode
  put_str(want, "M");
  put_u32(want, 2);  // channel_count
  put_u32(want, 2);
  put_str(want, "colorControl");
  put_str(want, "gobo");
  put_u32(want, 0);                             // strobes
  put_u32(want, 0);                             // cie
  // An absent optional is one zero byte, while an empty list is a four-byte zero count. Mixing the
  // two up shifts every field after it.
  put_u8(want, 0);                              // input_footprints absent
  put_u32(want, 0);                             // defaults
  put_u32(want, 0);                             // inverted_slots
  for (int i = 0; i < 5; ++i) put_u8(want, 0);  // cct, pan, tilt, zoom, beam absent
  put_u8(want, 0);                              // pixels absent
  put_u32(want, 0);                             // pixel_cells
  // Each band is its first value, its last value and the midpoint rounded down. RGB runs from 0 to
  // one below the next DMXFrom, 127, with midpoint 63 (0x3F); HSI runs from 128 to 255 with
  // midpoint 191 (0xBF).
  put_u32(want, 2);                             // selector_bands: space, then three single bytes
  put_str(want, "additive");
  for (std::uint8_t b : {0x00, 0x7F, 0x3F}) put_u8(want, b);
  put_str(want, "hsi");
  for (std::uint8_t b : {0x80, 0xFF, 0xBF}) put_u8(want, b);
  put_u32(want, 0);  // gm_wire_ranges
  put_u32(want, 1);  // channel_functions
  // Slots count from 0, so the channel with Offset 2 is slot 1. The ColorModeSelect channel has no
  // entry in this list; its functions appear as the selector bands above.
  put_u32(want, 1);  // slot
  put_u32(want, 2);  // bands
  const auto band = [&](std::uint32_t lo, std::uint32_t hi, const std::string& name,
                        std::uint32_t kind) {
    put_u32(want, lo);
    put_u32(want, hi);
    put_u8(want, 8);
    put_str(want, name);
    put_u32(want, kind);  // enumeration variant, counted from 1
    for (int i = 0; i < 3; ++i) put_u8(want, 0);
  };
  // A channel set has a start but no end in the XML: "Open" ends at 127 because the next set
  // starts at 128, and the last set runs to 255.
  band(0, 127, "Open", 1);      // Off
  band(128, 255, "Gobo 1", 3);  // Position
  EXPECT_EQ(call_borrowed("bind_vntcore_fn_func_gdtf_parse_xml", arg), want);
  // Both settings of the flag must give the very bytes of the unforced parse, so the parallel path
  // may not change the order or content of the record.
  for (const std::int8_t parallel : {0, 1}) {
    Status s;
    using ForcedFn = ByteBuffer(ForeignBytes, std::int8_t, CallStatus*);
    ByteBuffer out = core().fn<ForcedFn>("bind_vntcore_fn_func_gdtf_parse_xml_forced")(
        borrow(arg), parallel, &s);
    EXPECT_EQ(s.code(), 0);
    // Converted to int because a stream prints std::int8_t as a character.
    EXPECT_EQ(core().take(out), want) << int{parallel};
  }
}

// The tests compare two readings instead of expecting zero, since earlier calls in the same
// process may already have raised the count.
std::uint64_t panic_count() {
  Status s;
  return core().fn<std::uint64_t(CallStatus*)>("bind_vntcore_fn_func_vntcore_panic_count")(&s);
}

TEST(GdtfExports, EmptyInputAndUndecodableArguments) {
  Status empty;
  const Bytes none = core().take(
      core().fn<BorrowFn>("bind_vntcore_fn_func_gdtf_parse")(ForeignBytes{0, nullptr}, &empty));
  EXPECT_EQ(empty.code(), 0);
  EXPECT_EQ(none, result(1, 0));

  const std::uint64_t faults = panic_count();
  using ForcedFn = ByteBuffer(ForeignBytes, std::int8_t, CallStatus*);
  // A Boolean argument must be 0 or 1. The value 2 is refused with code 2 and a null answer
  // buffer, so the error text is the one buffer to take back.
  Status flag;
  const Bytes xml = {'<', 'x', '/', '>'};
  ByteBuffer out =
      core().fn<ForcedFn>("bind_vntcore_fn_func_gdtf_parse_xml_forced")(borrow(xml), 2, &flag);
  EXPECT_EQ(flag.code(), 2);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(core().take_text(flag.st.error_buf),
            "Failed to convert arg 'parallel':\nunexpected byte for Boolean");

  Bytes list;
  put_u32(list, 1);
  const Bytes item = byte_list({1, 2});
  list.insert(list.end(), item.begin(), item.end());
  // The count of 1 and the two-byte item use up 10 of the 13 bytes; the three sevens left over are
  // the count given in the message.
  list.insert(list.end(), {7, 7, 7});
  Status junk;
  core().take(
      core().fn<RecordFn>("bind_vntcore_fn_func_gdtf_parse_batch")(core().buffer(list), &junk));
  EXPECT_EQ(junk.code(), 2);
  EXPECT_EQ(core().take_text(junk.st.error_buf),
            "Failed to convert arg 'archives':\njunk data left in buffer after lifting (count: 3)");
  // Refused arguments are ordinary errors and must not be counted as panics.
  EXPECT_EQ(panic_count(), faults);
}

TEST(GdtfExports, ModelExtraction) {
  configure_pool();
  using vntcore::gdtf::testing::Member;
  using vntcore::gdtf::testing::text_bytes;
  const std::string xml =
      "<GDTF><FixtureType><Models><Model Name=\"Yoke\" "
      "File=\"yoke_mesh\"/></Models></FixtureType></GDTF>";
  // The lens mesh comes first in the archive although the description does not name it. The
  // expected order below differs, so the answer cannot be plain archive order.
  const Bytes archive = vntcore::gdtf::testing::zip({
      Member("description.xml", text_bytes(xml), 8),
      Member("models/lens.3ds", text_bytes("L")),
      Member("models/yoke_mesh.obj", text_bytes("Y"), 8),
  });
  // The name is the file name without folder and extension, "yoke_mesh", and not the Model's Name
  // "Yoke". The flag is 1 for the mesh that the description refers to.
  const auto model = [&](const std::string& name, std::uint32_t format, const std::string& data,
                         const std::string& path, bool primary) {
    Bytes b;
    put_str(b, name);
    put_u32(b, format);
    put_str(b, data);
    put_str(b, path);
    put_u8(b, primary ? 1 : 0);
    return b;
  };
  Bytes want;
  put_u32(want, 2);
  for (const Bytes& m : {model("yoke_mesh", 0, "Y", "models/yoke_mesh.obj", true),
                         model("lens", 2, "L", "models/lens.3ds", false)}) {
    want.insert(want.end(), m.begin(), m.end());
  }
  EXPECT_EQ(call_borrowed("bind_vntcore_fn_func_gdtf_extract_models", archive), want);
  Bytes checked = want;
  // The checked export gives the same list and one more byte, 0 here and 1 when the sizes refuse
  // the archive.
  put_u8(checked, 0);
  EXPECT_EQ(call_borrowed("bind_vntcore_fn_func_gdtf_extract_models_checked", archive), checked);

  // Declared sizes past the ceiling refuse the archive.
  Member a("models/a.obj", text_bytes("a"), 8);
  Member b("models/b.obj", text_bytes("b"), 8);
  // Each member really holds one byte, so the refusal must come from the declared sizes. Together
  // they declare 268435457 bytes, one more than 256 MiB.
  a.uncompressed_size = 128u << 20;
  b.uncompressed_size = (128u << 20) + 1;
  const Bytes big = vntcore::gdtf::testing::zip({a, b});
  // From the plain export a refusal looks like an archive without models, four zero bytes; the
  // flag of the checked export tells them apart.
  EXPECT_EQ(call_borrowed("bind_vntcore_fn_func_gdtf_extract_models", big), Bytes(4, 0));
  EXPECT_EQ(call_borrowed("bind_vntcore_fn_func_gdtf_extract_models_checked", big),
            (Bytes{0, 0, 0, 0, 1}));
  // Bytes that are no archive give an empty list with flag 0, so the flag does not stand for every
  // failure.
  EXPECT_EQ(call_borrowed("bind_vntcore_fn_func_gdtf_extract_models_checked", Bytes(10, 0)),
            Bytes(5, 0));
}

}  // namespace
}  // namespace vnthost
