#pragma once
// Small pixel helpers shared by the operations and codecs.

#include <algorithm>
#include <cstdint>

#include "platform_imaging/cx_image.h"

namespace imaging {

inline RGBQUAD FromColorRef(COLORREF cr) {
    return RGBQUAD{static_cast<std::uint8_t>((cr >> 16) & 0xFF), static_cast<std::uint8_t>((cr >> 8) & 0xFF),
                   static_cast<std::uint8_t>(cr & 0xFF), 0};
}

/// Mixes `over` onto `under` with weight a/255 for `over`.
inline RGBQUAD Blend(RGBQUAD under, RGBQUAD over, unsigned a) {
    auto mix = [a](unsigned u, unsigned o) { return static_cast<std::uint8_t>((u * (255 - a) + o * a) / 255); };
    return RGBQUAD{mix(under.rgbBlue, over.rgbBlue), mix(under.rgbGreen, over.rgbGreen),
                   mix(under.rgbRed, over.rgbRed), under.rgbReserved};
}

inline std::uint8_t Luma(unsigned r, unsigned g, unsigned b) {
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b) / 1000);
}

inline std::uint8_t ClampByte(double v) {
    if (v <= 0.0) return 0;
    if (v >= 255.0) return 255;
    return static_cast<std::uint8_t>(v + 0.5);
}

}  // namespace imaging
