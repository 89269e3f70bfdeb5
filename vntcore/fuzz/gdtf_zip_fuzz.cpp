// Reads arbitrary bytes as a GDTF archive and as a raw deflate stream. A found
// entry never exceeds the inflate limit, and a stored entry's bytes lie
// inside the archive. The whole parse of the archive answers one of its
// error codes, with a method number only for a refused method.
// fuzz-options: -malloc_limit_mb=256 -rss_limit_mb=512 -timeout=5
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "gdtf/gdtf_api.hpp"
#include "gdtf/gdtf_zip.hpp"

using namespace vntcore::gdtf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  const GdtfZipResult r = gdtf_zip_find_entry(in, kDescriptionEntry);
  if (const Bytes* entry = std::get_if<Bytes>(&r)) {
    if (entry->size() > kInflateOutputLimit) __builtin_trap();
  } else if (std::get<GdtfZipError>(r).code() < 1 || std::get<GdtfZipError>(r).code() > 4) {
    __builtin_trap();
  }
  const GdtfParseResult parsed = gdtf_parse_batch_item(in);
  if (parsed.error > 6 || (parsed.error != 3 && parsed.error_method != 0)) __builtin_trap();
  if (parsed.error != 0 && !parsed.modes.empty()) __builtin_trap();
  // The same bytes as a bare deflate stream, with the declared size from the
  // first four bytes.
  std::uint32_t declared = 0;
  for (std::size_t i = 0; i < 4 && i < size; ++i)
    declared |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  const auto inflated = gdtf_inflate_capped(in.subspan(size < 4 ? size : 4), declared);
  if (inflated && inflated->size() > kInflateOutputLimit) __builtin_trap();
  return 0;
}
