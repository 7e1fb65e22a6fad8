// Compositing a picture into a caller's 24-bit buffer (the display adapter
// turns that buffer into a bitmap).

#include <algorithm>

#include "platform_imaging/cx_image.h"

// Works backwards: each buffer pixel inside the target rectangle is traced to a source position,
// coloured, tinted where a mask applies and then blended by its alpha. The buffer holds blue,
// green, red.
bool CxImage::DrawToBuffer(std::uint8_t* dest, std::int32_t destW, std::int32_t destH, std::int32_t stride,
                           std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, bool smooth) const {
    if (!IsValid() || !dest || w <= 0 || h <= 0 || destW <= 0 || destH <= 0) return false;
    // Source pixels per target pixel: a width of 200 drawn 100 wide gives 2.0.
    const double fx = static_cast<double>(m_width) / w, fy = static_cast<double>(m_height) / h;
    // The masks tint only where pixels are composed one by one: with alpha,
    // index transparency or palette alpha, at another size, or with a
    // selection. A plain picture at its own size is copied as it is.
    const bool composed = AlphaIsValid() || m_transIndex >= 0 || m_alphaPalette || static_cast<std::uint32_t>(w) != m_width ||
                          static_cast<std::uint32_t>(h) != m_height || SelectionIsValid();
    // The loops cover only the part inside the buffer, while dy - y still counts from the
    // rectangle's own top, so a negative y cuts off the top rows.
    for (std::int32_t dy = std::max(0, y); dy < std::min(destH, y + h); ++dy) {
        std::uint8_t* row = dest + static_cast<std::size_t>(dy) * static_cast<std::size_t>(stride);
        // Matches pixel centres, not corners. Halving the size puts target row 0 at 0.5 * 2 - 0.5
        // = 0.5, midway between source rows 0 and 1.
        const double syf = (dy - y + 0.5) * fy - 0.5;
        for (std::int32_t dx = std::max(0, x); dx < std::min(destW, x + w); ++dx) {
            const double sxf = (dx - x + 0.5) * fx - 0.5;
            RGBQUAD c;
            std::uint32_t sx, sy;
            if (smooth && (fx != 1.0 || fy != 1.0)) {
                // When enlarging, the first positions fall below zero, such as -0.25 at double
                // size, and must be clamped before the unsigned casts.
                const double cx = std::clamp(sxf, 0.0, m_width - 1.0), cy = std::clamp(syf, 0.0, m_height - 1.0);
                const auto x0 = static_cast<std::uint32_t>(cx), y0 = static_cast<std::uint32_t>(cy);
                // At the last column or row the neighbour is the pixel itself.
                const std::uint32_t x1 = std::min(x0 + 1, m_width - 1), y1 = std::min(y0 + 1, m_height - 1);
                const double ax = cx - x0, ay = cy - y0;
                const RGBQUAD p00 = GetPixelColorTop(x0, y0), p10 = GetPixelColorTop(x1, y0);
                const RGBQUAD p01 = GetPixelColorTop(x0, y1), p11 = GetPixelColorTop(x1, y1);
                // Blends across, then down, for one channel; alpha goes through it too. The added
                // 0.5 rounds.
                auto lerp = [&](std::uint8_t RGBQUAD::*m) {
                    const double top = p00.*m * (1 - ax) + p10.*m * ax;
                    const double bottom = p01.*m * (1 - ax) + p11.*m * ax;
                    return static_cast<std::uint8_t>(top * (1 - ay) + bottom * ay + 0.5);
                };
                c = RGBQUAD{lerp(&RGBQUAD::rgbBlue), lerp(&RGBQUAD::rgbGreen), lerp(&RGBQUAD::rgbRed),
                            lerp(&RGBQUAD::rgbReserved)};
                // Masks are not interpolated, so they are looked up at the nearest source pixel.
                sx = static_cast<std::uint32_t>(cx + 0.5);
                sy = static_cast<std::uint32_t>(cy + 0.5);
            } else {
                // Here no half is subtracted, because cutting off the fraction of the centre
                // already gives the covering pixel: at half size, column 1 reads 1.5 * 2 = 3.
                sx = std::min(m_width - 1, static_cast<std::uint32_t>(std::max(0.0, (dx - x + 0.5) * fx)));
                sy = std::min(m_height - 1, static_cast<std::uint32_t>(std::max(0.0, (dy - y + 0.5) * fy)));
                c = GetPixelColorTop(sx, sy, true);
            }
            if (composed && SelectionGet(sx, sy)) {
                // Selected pixels turn reddish: a grey of 100 becomes 150, 50, 50.
                c.rgbRed = static_cast<std::uint8_t>(std::min(255, c.rgbRed * 3 / 2));
                c.rgbGreen = static_cast<std::uint8_t>(c.rgbGreen / 2);
                c.rgbBlue = static_cast<std::uint8_t>(c.rgbBlue / 2);
            }
            // The size test keeps a mask from another picture size from being read out of bounds.
            // This tint is greenish and comes on top of the selection tint.
            if (composed && !pMask2.empty() && pMask2.size() == static_cast<std::size_t>(m_width) * m_height &&
                pMask2[static_cast<std::size_t>(sy) * m_width + sx]) {
                c.rgbRed = static_cast<std::uint8_t>(c.rgbRed / 2);
                c.rgbBlue = static_cast<std::uint8_t>(c.rgbBlue / 2);
                c.rgbGreen = static_cast<std::uint8_t>(std::min(255, c.rgbGreen * 3 / 2));
            }
            std::uint8_t* d = row + static_cast<std::size_t>(dx) * 3;
            const unsigned a = c.rgbReserved;
            // Alpha 255 replaces the buffer byte exactly, and 0 leaves it as it was.
            d[0] = static_cast<std::uint8_t>((d[0] * (255 - a) + c.rgbBlue * a) / 255);
            d[1] = static_cast<std::uint8_t>((d[1] * (255 - a) + c.rgbGreen * a) / 255);
            d[2] = static_cast<std::uint8_t>((d[2] * (255 - a) + c.rgbRed * a) / 255);
        }
    }
    return true;
}
