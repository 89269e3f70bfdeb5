// The launcher's readers of bytes written by others: the crash log judgement
// and the text conversions it rests on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host_watch.hpp"
#include "os.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)vntl::crash_text_graphics_fault(bytes);
  // Decoding is lossy once: its output decodes to itself.
  const std::string clean = vntl::utf8_encode(vntl::utf8_decode_lossy(bytes));
  if (vntl::utf8_encode(vntl::utf8_decode_lossy(clean)) != clean) std::abort();
  (void)vntl::unicode_lower(bytes);
  (void)vntl::to_wide_nul(bytes);
  return 0;
}
