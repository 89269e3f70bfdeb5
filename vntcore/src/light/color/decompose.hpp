// Colour decomposition of a video pixel onto the channels a fixture has:
// saturated colours go to the colour emitters (minus a common white and an
// amber part where the fixture has those emitters), near-greys become white
// light, and the brightness goes to the dimmer when there is one. All in
// single precision.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vntcore::color {

// Role bits: the channel kinds a fixture has.
inline constexpr std::uint32_t kRoleIntensity = 1;
inline constexpr std::uint32_t kRoleRed = 2;
inline constexpr std::uint32_t kRoleGreen = 4;
inline constexpr std::uint32_t kRoleBlue = 8;
inline constexpr std::uint32_t kRoleWhite = 16;
inline constexpr std::uint32_t kRoleAmber = 32;
inline constexpr std::uint32_t kRoleCct = 64;
inline constexpr std::uint32_t kRoleColour = kRoleRed | kRoleGreen | kRoleBlue;

// Output slots of one decomposed pixel.
enum DecomposeSlot : std::size_t {
  kSlotIntensity,
  kSlotRed,
  kSlotGreen,
  kSlotBlue,
  kSlotWhite,
  kSlotAmber,
  kSlotCct,
  kSlotBand,
  kDecomposeSlots,
};

// Source band written in the band slot.
inline constexpr float kBandNone = 0.0f;
inline constexpr float kBandCct = 1.0f;
inline constexpr float kBandRgb = 2.0f;

// A pixel counts as coloured above this saturation.
inline constexpr float kColouredSaturation = 0.08f;

using DecomposedPixel = std::array<float, kDecomposeSlots>;

class VideoColorDecomposer {
 public:
  // The unit clamp in single precision.
  static float unit(float v) {
    if (!std::isfinite(v) || v < 0.0f) return 0.0f;
    return v > 1.0f ? 1.0f : v;
  }

  static DecomposedPixel decompose(float r, float g, float b, float luma, std::uint32_t roles,
                                   bool colour_enabled) {
    float R = unit(r);
    float G = unit(g);
    float B = unit(b);
    const float L = unit(luma);
    const float M = std::max({R, G, B});
    DecomposedPixel out{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, kBandNone};
    const bool has_intensity = (roles & kRoleIntensity) != 0;
    const bool has_colour = (roles & kRoleColour) != 0;
    const bool has_white = (roles & kRoleWhite) != 0;

    bool coloured = false;
    float m = 0.0f;
    if (colour_enabled) {
      m = std::min({R, G, B});
      coloured = M > 0.0f && (M - m) / M > kColouredSaturation;
    }

    if ((roles & kRoleCct) != 0 && !has_colour) {
      if (coloured) out[kSlotCct] = unit(B - R + 0.5f);
      out[kSlotIntensity] = has_intensity ? L : 1.0f;
      out[kSlotBand] = kBandCct;
      return out;
    }

    if (coloured) {
      if (has_white) {
        out[kSlotWhite] = m;
        R -= m;
        G -= m;
        B -= m;
      }
      if ((roles & kRoleAmber) != 0) {
        const float amber = unit(std::min(R, R - G));
        out[kSlotAmber] = amber;
        R -= amber;
      }
      if (has_colour) {
        if (has_intensity) {
          const float M2 = std::max({R, G, B});
          if (M2 > 0.0f) {
            const float inv = 1.0f / M2;
            R *= inv;
            G *= inv;
            B *= inv;
          }
          out[kSlotIntensity] = L;
        } else {
          out[kSlotIntensity] = 1.0f;
        }
        out[kSlotRed] = unit(R);
        out[kSlotGreen] = unit(G);
        out[kSlotBlue] = unit(B);
        out[kSlotBand] = kBandRgb;
      } else {
        out[kSlotIntensity] = has_intensity ? L : 1.0f;
      }
      return out;
    }

    if (has_white) {
      out[kSlotWhite] = M;
      out[kSlotIntensity] = (has_intensity || !has_colour) ? L : 1.0f;
    } else if (has_colour) {
      if (has_intensity) {
        out[kSlotRed] = out[kSlotGreen] = out[kSlotBlue] = 1.0f;
        out[kSlotIntensity] = L;
      } else {
        out[kSlotRed] = out[kSlotGreen] = out[kSlotBlue] = M;
        out[kSlotIntensity] = 1.0f;
      }
    } else {
      out[kSlotIntensity] = L;
    }
    out[kSlotBand] = kBandCct;
    return out;
  }
};

}  // namespace vntcore::color
