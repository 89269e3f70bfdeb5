#include "dmx_frame/dmx_frame.hpp"

#include <cstring>

namespace vntcore::dmx_frame {

void copy_channels(std::uint8_t* out, const std::uint8_t* channels, std::size_t n) noexcept {
  std::memcpy(out, channels, n);
}

}  // namespace vntcore::dmx_frame
