// Reads arbitrary bytes as CITP messages; an accepted message must keep
// within its message size and report one of the five layers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "citp/citp.hpp"
#include "fuzz_check.hpp"

// A refused packet ends the run without a check, so everything below describes accepted messages
// only.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vntcore::citp;
  const auto packet = cu_citp_decode_packet(std::span<const std::uint8_t>(data, size));
  if (!packet) return 0;
  const CuCitpHeader& h = packet->header;
  // The lower bound keeps the body subtraction below from wrapping. The upper bound still lets
  // input bytes follow the message.
  VNT_FUZZ_CHECK(h.message_size >= kHeaderSize && h.message_size <= size);
  // Indexed by the variant's alternative, so this order must match the order of the alternatives
  // in the message type.
  static const std::string kLayers[] = {"PINF", "FSEL", "FPTC", "SDMX", "MSEX"};
  const std::size_t index = packet->message.value.index();
  VNT_FUZZ_CHECK(h.content_type == kLayers[index]);
  const std::size_t body = h.message_size - kHeaderSize;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, CuCitpMessage::PinfPloc>) {
          VNT_FUZZ_CHECK(m.peer_type.size() + m.name.size() + m.state.size() + 9 <= body);
        } else if constexpr (std::is_same_v<T, CuCitpMessage::FselSelect>) {
          // Two bytes for each id plus 8 fixed ones: three ids need a body of at least 14 bytes.
          VNT_FUZZ_CHECK(8 + 2 * m.fixture_ids.size() <= body);
        } else if constexpr (std::is_same_v<T, CuCitpMessage::FptcPatch>) {
          VNT_FUZZ_CHECK(m.make_name.size() + m.fixture_name.size() + 14 <= body);
        } else if constexpr (std::is_same_v<T, CuCitpMessage::SdmxChannelBlock>) {
          VNT_FUZZ_CHECK(10 + m.channel_levels.size() <= body);
        } else {
          // Takes whichever alternative the branches above do not name, so a newly added one would
          // be measured as frame data.
          VNT_FUZZ_CHECK(18 + m.frame_data.size() <= body);
        }
      },
      packet->message.value);
  return 0;
}
