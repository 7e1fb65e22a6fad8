// Grey conversion, histogram stretch, depth changes and mixing.

#include <algorithm>
#include <array>
#include <cstring>

#include "pixel_util.h"
#include "quantize.h"
#include "platform_imaging/cx_image.h"

using imaging::Luma;

// Ends in one of two forms: an indexed picture with a transparent index keeps its pixels and gets
// a grey palette, while any other picture gets new 8-bit grey pixels with a 256-entry palette.
bool CxImage::GrayScale() {
    if (!IsValid()) return false;
    const std::size_t n = static_cast<std::size_t>(m_width) * m_height;
    if (IsIndexed() && m_transIndex >= 0) {
        // Keep the indexes so the transparent one stays transparent; only the
        // colours turn grey.
        for (RGBQUAD& c : m_palette) {
            const std::uint8_t v = Luma(c.rgbRed, c.rgbGreen, c.rgbBlue);
            c = RGBQUAD{v, v, v, c.rgbReserved};
        }
        // Both paths have to end at 8 bits or more. Between indexed depths IncreaseBpp only
        // enlarges the palette, so the indexes and the transparent one stay valid.
        if (m_bpp < 8) IncreaseBpp(8);
        return true;
    }
    std::vector<std::uint8_t> grey(n);
    if (IsIndexed()) {
        // Brightness is worked out once for each palette entry, so each pixel then costs one table
        // read.
        std::array<std::uint8_t, 256> lut{};
        for (std::size_t i = 0; i < m_palette.size(); ++i)
            lut[i] = Luma(m_palette[i].rgbRed, m_palette[i].rgbGreen, m_palette[i].rgbBlue);
        std::vector<std::uint8_t> paletteAlpha;
        if (m_alphaPalette) {
            // Palette alpha turns into an alpha plane, since the grey palette has none.
            AlphaCreate();
            // Multiplies into the plane instead of overwriting it, so both kinds of alpha count:
            // 255 in the plane and 128 in the palette give 128. This must run while the old
            // indexes and palette are still in place.
            for (std::size_t i = 0; i < n; ++i)
                m_alpha[i] = static_cast<std::uint8_t>(m_alpha[i] * m_palette[m_pixels[i]].rgbReserved / 255);
            m_alphaPalette = false;
        }
        for (std::size_t i = 0; i < n; ++i) grey[i] = lut[m_pixels[i]];
    } else {
        // Pixels are stored blue, green, red, so red sits at offset 2.
        for (std::size_t i = 0; i < n; ++i)
            grey[i] = Luma(m_pixels[i * 3 + 2], m_pixels[i * 3 + 1], m_pixels[i * 3]);
    }
    m_pixels = std::move(grey);
    m_bpp = 8;
    m_palette.assign(256, RGBQUAD{});
    SetGrayPalette();
    return true;
}

// Spreads brightness linearly so the darkest value becomes 0 and the lightest the maximum. Both
// parameters are ignored. A picture with nothing to stretch counts as success.
bool CxImage::HistogramStretch(std::int32_t, double) {
    if (!IsValid()) return false;
    const std::size_t n = static_cast<std::size_t>(m_width) * m_height;
    if (IsGrayScale()) {
        const auto [mn, mx] = std::minmax_element(m_pixels.begin(), m_pixels.end());
        // The top value is the last palette index, for example 15 with 16 entries, so stretched
        // pixels still point inside the palette.
        const unsigned lo = *mn, hi = *mx, top = static_cast<unsigned>(m_palette.size() - 1);
        // A flat picture has hi equal to lo and would divide by zero below.
        if (hi <= lo || (lo == 0 && hi == top)) return true;
        // With lo 50, hi 200 and top 255, a pixel of 100 becomes 50 * 255 / 150 = 85.
        for (std::uint8_t& p : m_pixels) p = static_cast<std::uint8_t>((p - lo) * top / (hi - lo));
        return true;
    }
    unsigned lo = 255, hi = 0;
    if (IsIndexed()) {
        // Only entries that pixels use may set the range; an unused black or white entry would
        // otherwise prevent the stretch.
        std::array<bool, 256> used{};
        for (std::uint8_t p : m_pixels) used[p] = true;
        for (std::size_t i = 0; i < m_palette.size(); ++i) {
            if (!used[i]) continue;
            const unsigned l = Luma(m_palette[i].rgbRed, m_palette[i].rgbGreen, m_palette[i].rgbBlue);
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned l = Luma(m_pixels[i * 3 + 2], m_pixels[i * 3 + 1], m_pixels[i * 3]);
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
    }
    if (hi <= lo || (lo == 0 && hi == 255)) return true;
    std::array<std::uint8_t, 256> lut{};
    // The range comes from brightness, but the table is applied to single channels, which can lie
    // outside it. Those are held at 0 or 255; without that, v - lo would wrap for small values.
    for (unsigned v = 0; v < 256; ++v)
        lut[v] = static_cast<std::uint8_t>(v <= lo ? 0 : (v >= hi ? 255 : (v - lo) * 255 / (hi - lo)));
    if (IsIndexed()) {
        for (RGBQUAD& c : m_palette) {
            c.rgbRed = lut[c.rgbRed];
            c.rgbGreen = lut[c.rgbGreen];
            c.rgbBlue = lut[c.rgbBlue];
        }
    } else {
        for (std::uint8_t& p : m_pixels) p = lut[p];
    }
    return true;
}

// Accepts 1, 4, 8 or 24 bits and never lowers the depth: a picture that is already deep enough is
// left alone and reported as success.
bool CxImage::IncreaseBpp(std::uint32_t nbit) {
    if (!IsValid()) return false;
    if (nbit != 1 && nbit != 4 && nbit != 8 && nbit != 24) return false;
    if (nbit <= m_bpp) return true;
    // Indexes take one byte per pixel at each indexed depth, so no pixel moves. Going from 1 to 4
    // bits just grows the palette to 16 entries, the new ones black.
    if (nbit <= 8) {
        m_bpp = nbit;
        m_palette.resize(std::size_t{1} << nbit, RGBQUAD{});
        return true;
    }
    const std::size_t n = static_cast<std::size_t>(m_width) * m_height;
    bool needAlpha = m_transIndex >= 0 || m_alphaPalette || AlphaIsValid();
    std::vector<std::uint8_t> rgb(n * 3);
    std::vector<std::uint8_t> alpha;
    if (needAlpha) alpha.assign(n, 255);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t idx = m_pixels[i];
        // An index past the end of the palette reads as black instead of reading outside the
        // vector.
        const RGBQUAD c = idx < m_palette.size() ? m_palette[idx] : RGBQUAD{};
        rgb[i * 3] = c.rgbBlue;
        rgb[i * 3 + 1] = c.rgbGreen;
        rgb[i * 3 + 2] = c.rgbRed;
        if (needAlpha) {
            // All sources of transparency merge into one value: plane 200 with palette alpha 128
            // gives 100, and the transparent index forces 0.
            unsigned a = m_alpha.empty() ? 255 : m_alpha[i];
            if (m_alphaPalette) a = a * c.rgbReserved / 255;
            if (m_transIndex >= 0 && idx == m_transIndex) a = 0;
            alpha[i] = static_cast<std::uint8_t>(a);
        }
    }
    m_pixels = std::move(rgb);
    m_bpp = 24;
    m_palette.clear();
    // The new plane now carries this transparency, and a 24-bit picture has no indexes for these
    // settings to refer to.
    m_transIndex = -1;
    m_alphaPalette = false;
    m_alpha = std::move(alpha);
    return true;
}

// Indexed pictures keep their low palette entries and move the other pixels to near colours;
// 24-bit pictures get a newly computed palette. The unnamed flag has no effect.
bool CxImage::DecreaseBpp(std::uint32_t nbit, bool) {
    if (!IsValid() || (nbit != 1 && nbit != 4 && nbit != 8)) return false;
    if (IsIndexed()) {
        if (nbit >= m_bpp) return IncreaseBpp(nbit);
        const std::uint8_t maxIndex = static_cast<std::uint8_t>((1u << nbit) - 1);
        // The copy is needed because the resize drops colours that pixels still refer to.
        const std::vector<RGBQUAD> old = m_palette;
        m_bpp = nbit;
        m_palette.resize(std::size_t{1} << nbit);
        // From 8 to 4 bits, indexes 0 to 15 stay as they are, and a higher one is replaced by the
        // match for its old colour.
        for (std::uint8_t& p : m_pixels)
            if (p > maxIndex) p = GetNearestIndex(old[p]);
        return true;
    }
    std::vector<RGBQUAD> pal;
    std::vector<std::uint8_t> idx;
    imaging::QuantizeBgr(m_pixels.data(), nullptr, static_cast<std::size_t>(m_width) * m_height,
                         std::size_t{1} << nbit, pal, idx);
    // Gives the palette the full length for the depth, 16 entries at 4 bits, whatever number the
    // quantizer produced.
    pal.resize(std::size_t{1} << nbit);
    m_pixels = std::move(idx);
    m_bpp = nbit;
    m_palette = std::move(pal);
    return true;
}

// Indexed pictures are inverted through the palette, others byte by byte. Alpha is untouched, and
// a second call restores the colours.
bool CxImage::Negative() {
    if (!IsValid()) return false;
    if (IsIndexed()) {
        for (RGBQUAD& c : m_palette) {
            c.rgbRed = static_cast<std::uint8_t>(255 - c.rgbRed);
            c.rgbGreen = static_cast<std::uint8_t>(255 - c.rgbGreen);
            c.rgbBlue = static_cast<std::uint8_t>(255 - c.rgbBlue);
        }
    } else {
        for (std::uint8_t& p : m_pixels) p = static_cast<std::uint8_t>(255 - p);
    }
    return true;
}

// Draws src over this picture where they overlap. Other operations and invalid pictures return
// without a change.
void CxImage::Mix(CxImage& src, MixOp op, std::int32_t lXOffset, std::int32_t lYOffset, bool bMixAlpha,
                  bool) {
    if (!IsValid() || !src.IsValid() || (op != MixCopyOpaque && op != MixAlphaBlend)) return;
    const std::int64_t W = m_width, H = m_height, w = src.m_width, h = src.m_height;
    for (std::int64_t y = 0; y < H; ++y) {  // y counted from the bottom
        // Offsets are added to the target position to find the source, so a positive one moves src
        // left and down: with 10, target column 0 shows source column 10.
        const std::int64_t sy = y + lYOffset;
        if (sy < 0 || sy >= h) continue;
        // Pixel access counts rows from the top, so in a picture 100 high, y 0 becomes row 99.
        const auto dyTop = static_cast<std::uint32_t>(H - 1 - y);
        const auto syTop = static_cast<std::uint32_t>(h - 1 - sy);
        for (std::int64_t x = 0; x < W; ++x) {
            const std::int64_t sx = x + lXOffset;
            if (sx < 0 || sx >= w) continue;
            const RGBQUAD s = src.GetPixelColorTop(static_cast<std::uint32_t>(sx), syTop, true);
            const unsigned a = s.rgbReserved;
            const auto ux = static_cast<std::uint32_t>(x);
            if (op == MixCopyOpaque) {
                if (a == 0) continue;
                SetPixelColorTop(ux, dyTop, s, false);
            } else {
                if (a == 0) continue;
                const RGBQUAD d = GetPixelColorTop(ux, dyTop, false);
                SetPixelColorTop(ux, dyTop, a == 255 ? s : imaging::Blend(d, s, a), false);
            }
            if (bMixAlpha && AlphaIsValid()) {
                const unsigned da = AlphaGet(ux, dyTop);
                // The usual "over" rule for coverage: source 128 on target 128 gives 128 + 128 *
                // 127 / 255 = 191, and the result cannot pass 255.
                AlphaSet(ux, dyTop, static_cast<std::uint8_t>(a + da * (255 - a) / 255));
            }
        }
    }
}
