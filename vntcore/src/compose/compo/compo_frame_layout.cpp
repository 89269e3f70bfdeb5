/*
 * Splits a frame into spans over its own bytes, so the frame must outlive the view, and measures
 * per-universe entries. A refused frame can leave the view partly filled.
 */
#include "compo/compo_frame_layout.hpp"

namespace vntcore::compo {

Result<void> frame_view_read(std::span<const std::uint8_t> frame, std::size_t fixtures,
                             FrameView& out) {
  ByteCursor c(frame);
  std::uint32_t magic = 0;
  if (!c.u32(magic)) return VntCoreError::Length;
  if (magic != kFrameMagic) return VntCoreError::Range;
  // The minimum size comes first, since the subtraction would wrap on a shorter frame.
  if (frame.size() < kFrameHeaderBytes || frame.size() - kFrameHeaderBytes < fixtures)
    return VntCoreError::Length;
  // Header: magic, flags, master; then the state bytes.
  if (!c.u32(out.flags) || !c.f64(out.master) || !c.take(fixtures, out.states))
    return VntCoreError::Length;
  for (auto& s : out.sections) {
    std::uint32_t len = 0;
    if (!c.u32(len) || !c.take(len, s)) return VntCoreError::Length;
  }
  return {};
}

bool universe_entry(std::span<const std::uint8_t> s, std::uint64_t p, std::uint32_t& universe,
                    std::uint64_t& len) {
  std::uint32_t count = 0;
  if (!frame_bytes::u32_if_fits(s, p, universe) || !frame_bytes::u32_if_fits(s, p + 4, count))
    return false;
  // The two reads above prove p + 8 is within s, so this cannot wrap.
  if (4ull * count > s.size() - (p + 8)) return false;
  len = 8 + 4ull * count;
  return true;
}

}  // namespace vntcore::compo
