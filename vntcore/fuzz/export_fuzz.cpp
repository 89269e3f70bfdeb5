// Every export of the interface through its C export, as the host calls it,
// with arguments framed from the input by the generated table of exports.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>

#include "export_session.hpp"
#include "vntcore/vntcore_interface.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vntfuzz::run_input(data, size);
  return 0;
}
