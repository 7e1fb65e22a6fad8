// Resampling with separable kernels (resample_engine.cpp), nearest
// neighbour, and free rotation.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "pixel_util.h"
#include "resample_engine.h"
#include "platform_imaging/cx_image.h"

namespace {

using std::numbers::pi;
using imaging::Kernel;
using imaging::KernelFor;
using imaging::MapIndex;

// Interleaves pixels (BGR) with alpha (when present) for filtering.
std::vector<std::uint8_t> Interleave(const CxImage& img, int& C) {
    // Planes are packed without row padding, so pixel i starts at byte i * 3 and the picture can
    // be walked as one run of n pixels.
    const std::size_t n = static_cast<std::size_t>(img.GetWidth()) * img.GetHeight();
    C = img.AlphaIsValid() ? 4 : 3;
    // Without alpha the stored BGR bytes already have the layout the filters want, so a plain copy
    // is returned and C tells the caller to step by 3.
    if (C == 3) return img.PixelStore();
    std::vector<std::uint8_t> v(n * 4);
    const auto& p = img.PixelStore();
    const auto& a = img.AlphaStore();
    for (std::size_t i = 0; i < n; ++i) {
        v[i * 4] = p[i * 3];
        v[i * 4 + 1] = p[i * 3 + 1];
        v[i * 4 + 2] = p[i * 3 + 2];
        v[i * 4 + 3] = a[i];
    }
    return v;
}

// Undoes Interleave: takes over the filtered buffer, whose size nw x nh may differ from the
// picture's, and splits it into a 24-bit pixel plane and an alpha plane. C must be the value
// Interleave reported, as it fixes the stride of v.
void Deinterleave(CxImage& img, std::uint32_t nw, std::uint32_t nh, std::vector<std::uint8_t>&& v, int C) {
    const std::size_t n = static_cast<std::size_t>(nw) * nh;
    if (C == 3) {
        img.ReplacePixels(nw, nh, 24, std::move(v));
        // Three channels mean there was no alpha to filter, so the plane is left empty rather than
        // sized for the old picture.
        img.AlphaStore().clear();
        return;
    }
    std::vector<std::uint8_t> p(n * 3), a(n);
    for (std::size_t i = 0; i < n; ++i) {
        p[i * 3] = v[i * 4];
        p[i * 3 + 1] = v[i * 4 + 1];
        p[i * 3 + 2] = v[i * 4 + 2];
        a[i] = v[i * 4 + 3];
    }
    img.ReplacePixels(nw, nh, 24, std::move(p));
    img.AlphaStore() = std::move(a);
}

// Maps 24-bit pixels back onto the palette they came from.
void SnapToPalette(CxImage& img, const std::vector<RGBQUAD>& pal, std::uint32_t bpp, std::int32_t trans) {
    const std::size_t n = static_cast<std::size_t>(img.GetWidth()) * img.GetHeight();
    std::vector<std::uint8_t> rgb = std::move(img.PixelStore());
    std::vector<std::uint8_t> alpha = std::move(img.AlphaStore());
    // The picture itself holds 24-bit data here and has lost its palette, so a 1 x 1 picture of
    // the original depth carries the palette for the nearest-colour search.
    CxImage probe;
    probe.Create(1, 1, bpp);
    probe.SetPalette(pal.data(), static_cast<std::uint32_t>(pal.size()));
    std::vector<std::uint8_t> idx(n);
    std::unordered_map<std::uint32_t, std::uint8_t> cache;
    for (std::size_t i = 0; i < n; ++i) {
        // A pixel that ended up less than half opaque takes the transparent index whatever its
        // colour. The palette search is skipped, so a blended edge colour cannot turn it into a
        // visible entry.
        if (trans >= 0 && !alpha.empty() && alpha[i] < 128) {
            idx[i] = static_cast<std::uint8_t>(trans);
            continue;
        }
        // Blue, green and red packed into 24 bits identify the colour. The palette search runs
        // once per distinct colour and later pixels reuse the cached index.
        const std::uint32_t key = rgb[i * 3] | (rgb[i * 3 + 1] << 8) | (rgb[i * 3 + 2] << 16);
        auto it = cache.find(key);
        if (it == cache.end())
            it = cache.emplace(key, probe.GetNearestIndex(RGBQUAD{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 0})).first;
        idx[i] = it->second;
    }
    img.ReplacePixels(img.GetWidth(), img.GetHeight(), bpp, std::move(idx));
    img.SetPalette(pal.data(), static_cast<std::uint32_t>(pal.size()));
    img.SetTransIndex(trans);
    if (trans >= 0) img.AlphaStore().clear();
}

// The selection and pMask2 are laid out for the old pixel grid, so the resizing and rotating code
// drops them once the new planes are in place.
void ClearMasks(CxImage& img) {
    img.SelectionStore().clear();
    img.pMask2.clear();
}

// Nearest-neighbour resampling by source index tables (xs[x], ys[y]);
// keeps depth, palette and alpha. `src` may be `target`: the new planes
// replace the old ones only once they are complete.
void NearestByTable(const CxImage& src, CxImage& target, const std::vector<std::uint32_t>& xs,
                    const std::vector<std::uint32_t>& ys) {
    // The table lengths are the new size. Entries must be valid source columns and rows, because
    // they are used below without a range check.
    const auto nw = static_cast<std::uint32_t>(xs.size()), nh = static_cast<std::uint32_t>(ys.size());
    // Indexed pictures take one byte per pixel here whatever their depth, so indexes are copied
    // unchanged and the palette still fits them.
    const std::size_t per = src.IsIndexed() ? 1 : 3;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(nw) * nh * per);
    std::vector<std::uint8_t> alpha;
    if (src.AlphaIsValid()) alpha.resize(static_cast<std::size_t>(nw) * nh);
    for (std::uint32_t y = 0; y < nh; ++y) {
        const std::uint8_t* s = src.GetRow(ys[y]);
        const std::uint8_t* a = src.AlphaGetRow(ys[y]);
        std::uint8_t* d = out.data() + static_cast<std::size_t>(y) * nw * per;
        for (std::uint32_t x = 0; x < nw; ++x) {
            for (std::size_t k = 0; k < per; ++k) d[x * per + k] = s[xs[x] * per + k];
            if (a) alpha[static_cast<std::size_t>(y) * nw + x] = a[xs[x]];
        }
    }
    // The depth is read from src before ReplacePixels runs, so it is still the old one when src
    // and target are the same picture.
    target.ReplacePixels(nw, nh, src.GetBpp(), std::move(out));
    target.AlphaStore() = std::move(alpha);
    ClearMasks(target);
}

}  // namespace

// Resizes into iDst, or in place when iDst is null or this picture. Nearest neighbour copies
// stored values through index tables; the other methods widen indexed pictures to 24 bits, filter
// them with a separable kernel and snap the result back to the old palette.
bool CxImage::Resample2(std::int32_t newx, std::int32_t newy, InterpolationMethod inMethod,
                        OverflowMethod ofMethod, CxImage* iDst, bool) {
    // The sign tests come first, so the casts see positive values, and the 64-bit product of two
    // 32-bit sizes cannot overflow before it is compared with the limit.
    if (!IsValid() || newx <= 0 || newy <= 0 || static_cast<std::uint64_t>(newx) * static_cast<std::uint64_t>(newy) > kCxMaxPixels)
        return false;
    CxImage* target = this;
    // With a separate destination the work is done on a copy, and this picture keeps its pixels,
    // palette and masks.
    if (iDst && iDst != this) {
        iDst->Copy(*this);
        target = iDst;
    }
    const auto nw = static_cast<std::uint32_t>(newx), nh = static_cast<std::uint32_t>(newy);
    const std::uint32_t w = m_width, h = m_height;
    if (inMethod == INTERP_NEAREST_NEIGHBOUR) {
        // Pixel centres: destination d reads source floor((d + 0.5) * W / w).
        std::vector<std::uint32_t> xs(nw), ys(nh);
        // Going from 4 columns to 2 gives (0 + 0.5) * 4 / 2 = 1 and (1 + 0.5) * 4 / 2 = 3. The min
        // keeps a result that rounds up to w inside the picture.
        for (std::uint32_t x = 0; x < nw; ++x) xs[x] = std::min(w - 1, static_cast<std::uint32_t>((x + 0.5) * w / nw));
        for (std::uint32_t y = 0; y < nh; ++y) ys[y] = std::min(h - 1, static_cast<std::uint32_t>((y + 0.5) * h / nh));
        NearestByTable(*target, *target, xs, ys);
        return true;
    }
    // Palette, depth and transparent index are saved before IncreaseBpp, since target may be this
    // very picture and would lose them.
    const std::vector<RGBQUAD> pal = m_palette;
    const std::uint32_t bpp = m_bpp;
    const std::int32_t trans = m_transIndex;
    const bool wasIndexed = IsIndexed();
    if (wasIndexed) target->IncreaseBpp(24);
    // The alpha plane has to exist before the engine runs, otherwise the transparent fill would
    // have no channel to go into.
    if (ofMethod == OVERFLOW_TRANSPARENT) target->AlphaCreate();
    // Channels are in blue, green, red, alpha order. The default is opaque white; OVERFLOW_COLOR
    // gives opaque black and OVERFLOW_TRANSPARENT black with alpha 0.
    float fill[4] = {255, 255, 255, 255};
    if (ofMethod == OVERFLOW_COLOR || ofMethod == OVERFLOW_TRANSPARENT) fill[0] = fill[1] = fill[2] = 0;
    if (ofMethod == OVERFLOW_TRANSPARENT) fill[3] = 0;
    // The engine reads the picture's own planes: no interleaved copy.
    std::vector<std::uint8_t> pixels, alpha;
    imaging::ResampleSeparable(target->PixelStore().data(), target->AlphaIsValid() ? target->AlphaStore().data() : nullptr,
                               w, h, nw, nh, KernelFor(inMethod), ofMethod, fill, pixels, alpha);
    target->ReplacePixels(nw, nh, 24, std::move(pixels));
    target->AlphaStore() = std::move(alpha);
    ClearMasks(*target);
    // Filtering mixes neighbours into colours the palette may not hold, so an indexed picture
    // needs this step to get its depth back.
    if (wasIndexed) SnapToPalette(*target, pal, bpp, trans);
    return true;
}

// Mode 1 is nearest neighbour, mode 2 a B-spline and any other value bilinear; the last two go
// through Resample2.
bool CxImage::Resample(std::int32_t newx, std::int32_t newy, int mode, CxImage* iDst) {
    if (!IsValid() || newx <= 0 || newy <= 0 || static_cast<std::uint64_t>(newx) * static_cast<std::uint64_t>(newy) > kCxMaxPixels)
        return false;
    if (mode == 1) {
        // Nearest: destination x reads source floor(x * W / w).
        CxImage* target = this;
        if (iDst && iDst != this) {
            iDst->Copy(*this);
            target = iDst;
        }
        const auto nw = static_cast<std::uint32_t>(newx), nh = static_cast<std::uint32_t>(newy);
        std::vector<std::uint32_t> xs(nw), ys(nh);
        // Going from 4 columns to 2 reads columns 0 and 2, where Resample2 reads 1 and 3. As x <
        // nw, the quotient stays below m_width and needs no clamp; the 64-bit product cannot
        // overflow.
        for (std::uint32_t x = 0; x < nw; ++x) xs[x] = static_cast<std::uint32_t>(std::uint64_t{x} * m_width / nw);
        for (std::uint32_t y = 0; y < nh; ++y) ys[y] = static_cast<std::uint32_t>(std::uint64_t{y} * m_height / nh);
        NearestByTable(*target, *target, xs, ys);
        return true;
    }
    return Resample2(newx, newy, mode == 2 ? INTERP_BSPLINE : INTERP_BILINEAR, OVERFLOW_REPEAT, iDst, false);
}

// Rotates by mapping backwards: for each destination pixel it finds the matching source position
// about the picture centre and gathers the weighted neighbours there. This leaves no holes in the
// result. Unlike Resample2, an indexed picture that goes through the filter stays at 24 bits.
bool CxImage::Rotate2(float angle, CxImage* iDst, InterpolationMethod inMethod, OverflowMethod ofMethod,
                      RGBQUAD* replColor, bool optimizeRightAngles, bool bKeepOriginalSize) {
    if (!IsValid()) return false;
    // fmod keeps the sign, so -90 stays -90 and the next line turns it into 270.
    double a = std::fmod(static_cast<double>(angle), 360.0);
    if (a < 0) a += 360.0;
    CxImage* target = this;
    if (iDst && iDst != this) {
        iDst->Copy(*this);
        target = iDst;
    }
    // Quarter turns move whole pixels and need no filtering. They are left to the general path
    // when the size must stay, because a turn by 90 or 270 degrees swaps width and height.
    if (optimizeRightAngles && !bKeepOriginalSize) {
        const double q = a / 90.0;
        const double r = std::round(q);
        if (std::fabs(q - r) < 1e-5) {
            // An angle just under 360 rounds to 4, and the remainder brings it back to case 0; 270
            // gives 3 and lands in the default.
            switch (static_cast<int>(r) % 4) {
                case 0: return true;
                case 1: return target->RotateRight();
                case 2: return target->Rotate180();
                default: return target->RotateLeft();
            }
        }
    }
    const double rad = a * pi / 180.0;
    double cs = std::cos(rad), sn = std::sin(rad);
    // The cosine of 90 degrees comes out as a tiny non-zero number. Setting it to zero keeps
    // source positions of quarter turns on exact pixels, so no faint weight leaks in from
    // neighbours.
    if (std::fabs(cs) < 1e-12) cs = 0;
    if (std::fabs(sn) < 1e-12) sn = 0;
    const std::uint32_t w = target->m_width, h = target->m_height;
    std::uint32_t nw = w, nh = h;
    if (!bKeepOriginalSize) {
        // Size of the box around the turned picture. For 100 x 50 at 30 degrees the width is 86.6
        // + 25 = 111.6, giving 112, and the height 50 + 43.3 = 93.3, giving 93. The small
        // subtraction makes exact halves round down.
        nw = static_cast<std::uint32_t>(std::floor(std::fabs(w * cs) + std::fabs(h * sn) + 0.5 - 1e-6));
        nh = static_cast<std::uint32_t>(std::floor(std::fabs(w * sn) + std::fabs(h * cs) + 0.5 - 1e-6));
        nw = std::max(nw, 1u);
        nh = std::max(nh, 1u);
        if (static_cast<std::uint64_t>(nw) * nh > kCxMaxPixels) return false;
    }
    // Palette indexes cannot be averaged, so real colours are needed before the pixels are
    // gathered.
    if (target->IsIndexed()) target->IncreaseBpp(24);
    RGBQUAD fill = replColor ? *replColor : (ofMethod == OVERFLOW_BACKGROUND ? RGBQUAD{255, 255, 255, 255} : RGBQUAD{0, 0, 0, 255});
    // A fill colour's alpha counts only on a picture that has alpha: on an
    // opaque one "fill with black" gives black corners.
    if (!replColor || !target->AlphaIsValid()) fill.rgbReserved = 255;
    if (ofMethod == OVERFLOW_TRANSPARENT) fill.rgbReserved = 0;
    const bool fillUsed = ofMethod == OVERFLOW_COLOR || ofMethod == OVERFLOW_BACKGROUND || ofMethod == OVERFLOW_TRANSPARENT;
    // This must come before Interleave, which picks three or four channels by whether alpha is
    // present.
    if (fillUsed && fill.rgbReserved < 255) target->AlphaCreate();
    int C = 3;
    const std::vector<std::uint8_t> src = Interleave(*target, C);
    const float fillv[4] = {static_cast<float>(fill.rgbBlue), static_cast<float>(fill.rgbGreen),
                            static_cast<float>(fill.rgbRed), static_cast<float>(fill.rgbReserved)};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(nw) * nh * static_cast<std::size_t>(C));
    // The nearest branch in the loop does not use k, so bilinear merely fills the slot there.
    const Kernel k = KernelFor(inMethod == INTERP_NEAREST_NEIGHBOUR ? INTERP_BILINEAR : inMethod);
    const int radius = std::max(1, static_cast<int>(std::ceil(k.radius)));
    // Adds one weighted source pixel to acc. MapIndex applies the overflow method to positions
    // outside the picture, and a negative result means the fill colour is used instead.
    auto fetch = [&](std::int64_t x, std::int64_t y, float* acc, float wgt) {
        const std::int64_t mx = MapIndex(x, w, ofMethod), my = MapIndex(y, h, ofMethod);
        if (mx < 0 || my < 0) {
            for (int c = 0; c < C; ++c) acc[c] += wgt * fillv[c];
            return;
        }
        const std::uint8_t* p = src.data() + (static_cast<std::size_t>(my) * w + static_cast<std::size_t>(mx)) * static_cast<std::size_t>(C);
        for (int c = 0; c < C; ++c) acc[c] += wgt * p[c];
    };
    for (std::uint32_t y = 0; y < nh; ++y) {
        for (std::uint32_t x = 0; x < nw; ++x) {
            // Distances are measured between pixel centres, hence the 0.5 terms. Turning 100 x 50
            // by 90 degrees, destination (0, 0) has dx = -24.5 and dy = -49.5, which gives sx = 0
            // and sy = 49.
            const double dx = x + 0.5 - nw / 2.0, dy = y + 0.5 - nh / 2.0;
            const double sx = cs * dx + sn * dy + w / 2.0 - 0.5;
            const double sy = -sn * dx + cs * dy + h / 2.0 - 0.5;
            float acc[4] = {0, 0, 0, 0};
            if (inMethod == INTERP_NEAREST_NEIGHBOUR) {
                fetch(static_cast<std::int64_t>(std::floor(sx + 0.5)), static_cast<std::int64_t>(std::floor(sy + 0.5)), acc, 1.0f);
            } else {
                const auto x0 = static_cast<std::int64_t>(std::floor(sx)), y0 = static_cast<std::int64_t>(std::floor(sy));
                double sum = 0;
                // Visits the 2 * radius rows around sy: for sy = 5.3 and radius 2 these are rows 4
                // to 7.
                for (std::int64_t j = y0 - radius + 1; j <= y0 + radius; ++j) {
                    const double wy = k.f(sy - static_cast<double>(j));
                    if (wy == 0) continue;
                    for (std::int64_t i = x0 - radius + 1; i <= x0 + radius; ++i) {
                        const double wgt = wy * k.f(sx - static_cast<double>(i));
                        if (wgt == 0) continue;
                        fetch(i, j, acc, static_cast<float>(wgt));
                        sum += wgt;
                    }
                }
                // Kernel weights sampled at fractional offsets need not add up to one, so dividing
                // by their sum keeps flat areas at their own colour. A zero sum is left alone to
                // avoid the division.
                if (sum != 0)
                    for (int c = 0; c < C; ++c) acc[c] = static_cast<float>(acc[c] / sum);
            }
            std::uint8_t* d = out.data() + (static_cast<std::size_t>(y) * nw + x) * static_cast<std::size_t>(C);
            for (int c = 0; c < C; ++c) d[c] = imaging::ClampByte(acc[c]);
        }
    }
    Deinterleave(*target, nw, nh, std::move(out), C);
    ClearMasks(*target);
    return true;
}
