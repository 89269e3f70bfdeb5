// Opens arbitrary bytes as an envelope with both openers and seals them as a
// frame. What the strict opener accepts the tolerant one accepts with the
// same answer, and sealing its frame again gives back exactly the input; a
// sealed object frame opens, and strictly only to its canonical form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "json/json.hpp"
#include "lan_wire/lan_envelope.hpp"

using namespace vntcore::lan_wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  const auto tolerant = lan_envelope_open(in, "s3cret");
  if (const auto strict = lan_envelope_open_strict(in, "s3cret")) {
    VNT_FUZZ_CHECK(tolerant && tolerant->nonce == strict->nonce && tolerant->kind == strict->kind &&
                   tolerant->frame_json == strict->frame_json);
    const auto sealed = lan_envelope_seal(strict->frame_json, "s3cret", strict->nonce);
    VNT_FUZZ_CHECK(sealed && sealed->size() == size &&
                   std::equal(sealed->begin(), sealed->end(), in.begin()));
  }
  if (tolerant) VNT_FUZZ_CHECK(!tolerant->nonce.empty());
  if (const auto sealed = lan_envelope_seal(in, "s3cret", "n")) {
    const auto parsed = vntcore::json::json_parse(in);
    VNT_FUZZ_CHECK(parsed.ok());
    // The tolerant opener verifies the sealer's own text; the strict one
    // may refuse a frame whose canonical text does not read back to itself
    // (-0.0 is written -0, which reads as the integer 0).
    VNT_FUZZ_CHECK(lan_envelope_open(*sealed, "s3cret").has_value() == parsed.value().is_object());
    const auto opened = lan_envelope_open_strict(*sealed, "s3cret");
    if (opened) {
      VNT_FUZZ_CHECK(opened->frame_json == vntcore::json::json_to_bytes(parsed.value(), true));
      VNT_FUZZ_CHECK(!lan_envelope_open(*sealed, "other"));
    }
  }
  return 0;
}
