// The frames and packets the RDM and Art-Net RDM writers build, read back by
// Wireshark's RDM and Art-Net dissectors: no expert note (a bad checksum is
// one), no malformed mark, and the fields they read are the ones written.
#include <gtest/gtest.h>

#include "dissector_testing.hpp"
#include "rdm/rdm.hpp"

namespace vntcore::rdm {
namespace {

namespace dt = dissector_testing;

// A message between two fixed UIDs; requests go to port 1.
RdmCommand command(std::uint32_t cc, std::uint32_t pid, dt::Bytes data,
                   std::uint32_t response_type = 1, std::uint32_t sub_device = 0) {
  // One parameter serves both directions because the wire has a single byte for it: the port in a
  // request, the response type in a response. Response samples must therefore pass their type, or
  // they would go out with the default 1.
  RdmCommand c;
  c.destination = {0x4845, 0x00000101};
  c.source = {0x7A70, 0x12345678};
  c.transaction_number = 42;
  c.port_or_response_type = response_type;
  c.message_count = 0;
  c.sub_device = sub_device;
  c.command_class = cc;
  c.parameter_id = pid;
  c.parameter_data = std::move(data);
  return c;
}

// The parameter-data fields Wireshark reads, in the order of the dissection
// below.
const std::vector<std::string> kDataFields = {"rdm.pd.device_model_id",
                                              "rdm.pd.software_version_id",
                                              "rdm.pd.dmx_footprint",
                                              "rdm.pd.dmx_pers_current",
                                              "rdm.pd.dmx_pers_total",
                                              "rdm.pd.dmx_start_address",
                                              "rdm.pd.sensor_count",
                                              "rdm.pd.identify_device",
                                              "rdm.pd.sensor.nr",
                                              "rdm.pd.queued_message.status",
                                              "rdm.pd.ack_timer.estimated_response_time",
                                              "rdm.pd.nack_reason.code",
                                              "rdm.pd.disc_unique_branch.lb_uid",
                                              "rdm.pd.disc_unique_branch.ub_uid"};

// A message and what the dissector should show for its parameter data. A field from kDataFields
// that is not listed in data is expected to be empty, so a value that turns up unasked also fails.
struct Sample {
  RdmCommand command;
  std::vector<std::pair<std::string, std::string>> data;  // expected parameter fields
};

// The expected texts are written out by hand in the dissector's own format, hex for some fields
// and decimal for others. The device info sample goes in out of range on purpose and is expected
// clamped: 600 channels become 512, personality -3 becomes 0, 300 personalities become 255 and
// address 70000 becomes 65535. The sample with 231 data bytes is the longest frame allowed.
std::vector<Sample> samples() {
  // The builder returns finished bytes, while a sample holds a command, so the request is decoded
  // here and encoded again by the tests.
  const auto disc =
      rdm_decode(rdm_disc_unique_branch({0, 0}, {0xFFFF, 0xFFFFFFFF}, {1, 2}, 0).value());
  return {
      {command(kGetCommand, 0x0060, {}), {}},
      {command(kGetCommandResponse, 0x0060,
               rdm_device_info_body(0x0102, 600, -3, 300, 70000, 2, 0x01020304).value(), 0),
       {{"rdm.pd.device_model_id", "0x0102"},
        {"rdm.pd.software_version_id", "0x01020304"},
        {"rdm.pd.dmx_footprint", "512"},
        {"rdm.pd.dmx_pers_current", "0"},
        {"rdm.pd.dmx_pers_total", "255"},
        {"rdm.pd.dmx_start_address", "65535"},
        {"rdm.pd.sensor_count", "2"}}},
      {command(kSetCommand, 0x00F0, rdm_dmx_start_address_data(300)),
       {{"rdm.pd.dmx_start_address", "300"}}},
      {command(kSetCommand, 0x1000, rdm_identify_data(true)), {{"rdm.pd.identify_device", "0x01"}}},
      {command(kGetCommand, 0x0201, rdm_sensor_value_data(3)), {{"rdm.pd.sensor.nr", "3"}}},
      {command(kGetCommand, 0x0020, rdm_queued_message_data(2).value()),
       {{"rdm.pd.queued_message.status", "0x02"}}},
      {command(kGetCommandResponse, 0x0060, {0x00, 0x0A}, kResponseAckTimer),
       {{"rdm.pd.ack_timer.estimated_response_time", "10"}}},
      {command(kSetCommandResponse, 0x00F0, {0x00, 0x06}, kResponseNackReason, 0xFFFF),
       {{"rdm.pd.nack_reason.code", "0x0006"}}},
      {command(kSetCommand, 0x8000, dt::Bytes(231, 0x5A)), {}},
      {*disc,
       {{"rdm.pd.disc_unique_branch.lb_uid", "000000000000"},
        {"rdm.pd.disc_unique_branch.ub_uid", "ffffffffffff"}}},
  };
}

// Writes the lowest digits of v in lower case, padded with zeros to the given width; higher digits
// would be cut off. For example, 0x60 with 4 digits gives "0060".
std::string hex_text(std::uint64_t v, int digits) {
  static const char* kDigits = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(digits), '0');
  // Fills from the right, taking the low four bits and then shifting them out.
  for (int i = digits - 1; i >= 0; --i, v >>= 4)
    out[static_cast<std::size_t>(i)] = kDigits[v & 0xF];
  return out;
}

// Twelve digits without a separator, as the dissector prints a UID: 0x4845 and 0x00000101 give
// "484500000101".
std::string uid_text(const RdmUid& uid) {
  return hex_text(uid.manufacturer, 4) + hex_text(uid.device, 8);
}

// What the RDM dissector should read from the frame of a sample.
dt::Row expected_row(const Sample& s, const dt::Bytes& frame) {
  const RdmCommand& c = s.command;
  // Request classes are even (0x10, 0x20, 0x30) and their responses one higher, so the low bit
  // tells them apart.
  const bool request = (c.command_class & 1) == 0;
  const std::string type = std::to_string(c.port_or_response_type);
  // The order must match the field list in RdmFramesReadAsWritten, since rows are compared by
  // position. The length is 24 plus the data, without the checksum. Of port and response type one
  // is left empty, as the dissector shows only the one that applies. The checksum is read from the
  // last two frame bytes, high byte first, and the closing "1" is Wireshark's status for a good
  // checksum.
  dt::Row row = {"0x01",
                 std::to_string(24 + c.parameter_data.size()),
                 uid_text(c.destination),
                 uid_text(c.source),
                 std::to_string(c.transaction_number),
                 request ? type : "",
                 request ? "" : "0x" + hex_text(c.port_or_response_type, 2),
                 std::to_string(c.message_count),
                 std::to_string(c.sub_device),
                 "0x" + hex_text(c.command_class, 2),
                 "0x" + hex_text(c.parameter_id, 4),
                 std::to_string(c.parameter_data.size()),
                 "0x" + hex_text((std::uint32_t{frame[frame.size() - 2]} << 8) | frame.back(), 4),
                 "1"};
  // Adds one column for each known data field, in the same order as they are asked for, and leaves
  // it empty when the sample does not name it.
  for (const std::string& field : kDataFields) {
    std::string value;
    for (const auto& [name, v] : s.data) {
      if (name == field) value = v;
    }
    row.push_back(value);
  }
  return row;
}

TEST(RdmDissector, ArtRdmPacketsReadAsWritten) {
  // GTEST_SKIP returns from the function it stands in, so the check has to be in the test body
  // itself. Without tshark the test counts as skipped, not failed.
  if (!dt::tshark_available()) GTEST_SKIP() << "tshark not installed";
  std::vector<dt::Bytes> datagrams;
  const auto all = samples();
  for (const Sample& s : all) {
    const auto frame = rdm_encode(s.command);
    ASSERT_TRUE(frame.ok());
    // Art-Net packets are recognised by UDP port 6454, so they are wrapped in IPv4 and UDP before
    // they are dissected.
    datagrams.push_back(dt::ipv4_udp(artrdm_rdm(0x0123, frame.value()).value(), 6454));
  }
  const auto rows = dt::dissect_clean(
      "artrdm", dt::kLinkTypeIpv4, datagrams, "",
      {"artnet.header.opcode", "artnet.rdm.rdmver", "artnet.rdm.net", "artnet.rdm.command",
       "artnet.rdm.address", "rdm.ssc", "rdm.checksum.status"});
  // Stops here if a packet gave no row; otherwise the loop below would pass over the gap.
  ASSERT_EQ(rows.size(), all.size());
  for (const auto& row : rows) {
    // The same row fits all samples because they share port address 0x0123, shown as net 0x01 and
    // address 0x23. The last two columns show that the RDM message inside was reached and its
    // checksum accepted.
    EXPECT_EQ(row, (dt::Row{"0x8300", "0x01", "0x01", "0x00", "0x23", "0x01", "1"}));
  }
}

TEST(RdmDissector, RdmFramesReadAsWritten) {
  if (!dt::tshark_available()) GTEST_SKIP() << "tshark not installed";
  // Wireshark's RDM dissector takes a frame from its Sub-START code on, as
  // carried in ArtRdm; it adds the START code to the checksum itself.
  const auto all = samples();
  std::vector<dt::Bytes> frames;
  for (const Sample& s : all) {
    const dt::Bytes frame = rdm_encode(s.command).value();
    frames.emplace_back(frame.begin() + 1, frame.end());
  }
  // The first 14 names pair with the fixed columns of expected_row, and the kDataFields names
  // follow. A field added here needs its column there at the same place.
  std::vector<std::string> fields = {
      "rdm.ssc", "rdm.len", "rdm.dst", "rdm.src", "rdm.tn",  "rdm.port_id",  "rdm.rt",
      "rdm.mc",  "rdm.sd",  "rdm.cc",  "rdm.pid", "rdm.pdl", "rdm.checksum", "rdm.checksum.status"};
  fields.insert(fields.end(), kDataFields.begin(), kDataFields.end());
  // These frames have no IP or UDP around them. They are stored under the user link type 147, and
  // the option tells Wireshark to hand that type straight to its RDM dissector.
  const auto rows = dt::dissect_clean(
      "rdm", dt::kLinkTypeUser0, frames,
      "-o 'uat:user_dlts:\"User 0 (DLT=147)\",\"rdm\",\"0\",\"\",\"0\",\"\"'", fields);
  ASSERT_EQ(rows.size(), all.size());
  // Rows and samples pair up by index, which the size check above makes valid. The command is
  // encoded again because expected_row takes the checksum from the frame.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], expected_row(all[i], rdm_encode(all[i].command).value())) << "frame " << i;
  }
}

TEST(RdmDissector, TodRequestAndControlReadAsWritten) {
  if (!dt::tshark_available()) GTEST_SKIP() << "tshark not installed";
  // The first request mixes Nets and repeats an address, the second is empty, and the third packet
  // is a control command, so the default and the filtered cases are both read back.
  const std::vector<dt::Bytes> datagrams = {
      dt::ipv4_udp(artrdm_tod_request({0x0102, 0x0305, 0x0103, 0x0102}).value(), 6454),
      dt::ipv4_udp(artrdm_tod_request({}).value(), 6454),
      dt::ipv4_udp(artrdm_tod_control(0x0123, kAtcFlush).value(), 6454),
  };
  const auto rows = dt::dissect_clean(
      "arttod", dt::kLinkTypeIpv4, datagrams, "",
      {"artnet.header.opcode", "artnet.tod_request.net", "artnet.tod_request.command",
       "artnet.tod_request.ad_count", "artnet.tod_request.address", "artnet.tod_control.net",
       "artnet.tod_control.command", "artnet.tod_control.address"});
  // Columns that belong to the other packet type stay empty. The addresses come back as one hex
  // string, so "0203" means universes 0x02 and 0x03; 0x0305 is absent because its Net differs from
  // the first address. The empty request shows one address, 00.
  const std::vector<dt::Row> expected = {
      {"0x8000", "0x01", "0x00", "2", "0203", "", "", ""},
      {"0x8000", "0x00", "0x00", "1", "00", "", "", ""},
      {"0x8200", "", "", "", "", "0x01", "0x01", "0x23"},
  };
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace vntcore::rdm
