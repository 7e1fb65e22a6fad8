// Mirror, flip, quarter turns, crop, expand and thumbnail.

#include <algorithm>
#include <cstring>

#include "pixel_util.h"
#include "platform_imaging/cx_image.h"

namespace {

// Applies a pixel mapping dst(x, y) = src(map(x, y)) to every plane.
template <typename Map>
void Remap(CxImage& img, std::uint32_t nw, std::uint32_t nh, Map map) {
    // Positions returned by map are turned into offsets with the old width, so it is read before
    // ReplacePixels changes the size.
    const std::uint32_t w = img.GetWidth();
    const std::size_t bytes = img.IsIndexed() ? 1 : 3;
    const std::vector<std::uint8_t>& src = img.PixelStore();
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(nw) * nh * bytes);
    // Walks the new picture, so each target pixel is written exactly once. The value per is the
    // bytes per pixel: 3 for 24-bit pixels, 1 for indexes and masks. There is no bounds check, so
    // map must return positions inside the old picture.
    auto remapPlane = [&](const std::vector<std::uint8_t>& s, std::size_t per) {
        std::vector<std::uint8_t> d(static_cast<std::size_t>(nw) * nh * per);
        for (std::uint32_t y = 0; y < nh; ++y) {
            for (std::uint32_t x = 0; x < nw; ++x) {
                auto [sx, sy] = map(x, y);
                const std::size_t si = (static_cast<std::size_t>(sy) * w + sx) * per;
                const std::size_t di = (static_cast<std::size_t>(y) * nw + x) * per;
                for (std::size_t k = 0; k < per; ++k) d[di + k] = s[si + k];
            }
        }
        return d;
    };
    dst = remapPlane(src, bytes);
    // All planes are built before ReplacePixels, since they are still laid out for the old width
    // and height.
    std::vector<std::uint8_t> alpha, sel, mask2;
    if (img.AlphaIsValid()) alpha = remapPlane(img.AlphaStore(), 1);
    if (img.SelectionIsValid()) sel = remapPlane(img.SelectionStore(), 1);
    if (!img.pMask2.empty() && img.pMask2.size() == static_cast<std::size_t>(w) * img.GetHeight())
        mask2 = remapPlane(img.pMask2, 1);
    img.ReplacePixels(nw, nh, img.GetBpp(), std::move(dst));
    // A plane that was absent, or a pMask2 whose size did not fit the picture, ends up empty here.
    img.AlphaStore() = std::move(alpha);
    img.SelectionStore() = std::move(sel);
    img.pMask2 = std::move(mask2);
}

// True means the work goes on in iDst, which now holds a copy. False means the picture itself is
// changed, as for a null iDst or one that is the same object.
bool ToDst(CxImage& self, CxImage* iDst) {
    if (iDst && iDst != &self) {
        iDst->Copy(self);
        return true;
    }
    return false;
}

}  // namespace

// Reads each row from its far end: at width 4, column 0 takes column 3. Both flags are ignored.
bool CxImage::Mirror(bool, bool) {
    if (!IsValid()) return false;
    const std::uint32_t w = m_width;
    Remap(*this, m_width, m_height, [w](std::uint32_t x, std::uint32_t y) { return std::pair{w - 1 - x, y}; });
    return true;
}

bool CxImage::Flip(bool, bool) {
    if (!IsValid()) return false;
    const std::uint32_t h = m_height;
    Remap(*this, m_width, m_height, [h](std::uint32_t x, std::uint32_t y) { return std::pair{x, h - 1 - y}; });
    return true;
}

// Given another iDst, the result goes there and this picture stays as it was; otherwise it is
// turned in place.
bool CxImage::RotateRight(CxImage* iDst) {
    if (!IsValid()) return false;
    CxImage* target = this;
    if (iDst && iDst != this) { iDst->Copy(*this); target = iDst; }
    const std::uint32_t h = m_height;
    // Clockwise: the new row y is the old column y, read from the bottom up.
    Remap(*target, m_height, m_width, [h](std::uint32_t x, std::uint32_t y) { return std::pair{y, h - 1 - x}; });
    // The horizontal resolution of the old picture is the vertical one of the turned picture.
    std::swap(target->m_xdpi, target->m_ydpi);
    return true;
}

bool CxImage::RotateLeft(CxImage* iDst) {
    if (!IsValid()) return false;
    CxImage* target = this;
    if (iDst && iDst != this) { iDst->Copy(*this); target = iDst; }
    const std::uint32_t w = m_width;
    // Anticlockwise, so the new top left pixel reads the old top right one, column w - 1 of row 0.
    Remap(*target, m_height, m_width, [w](std::uint32_t x, std::uint32_t y) { return std::pair{w - 1 - y, x}; });
    std::swap(target->m_xdpi, target->m_ydpi);
    return true;
}

bool CxImage::Rotate180(CxImage* iDst) {
    if (!IsValid()) return false;
    CxImage* target = this;
    if (iDst && iDst != this) { iDst->Copy(*this); target = iDst; }
    const std::uint32_t w = m_width, h = m_height;
    // Both axes are reversed, so size and resolution stay the same.
    Remap(*target, w, h, [w, h](std::uint32_t x, std::uint32_t y) { return std::pair{w - 1 - x, h - 1 - y}; });
    return true;
}

bool CxImage::Crop(const CxRect& r, CxImage* iDst) { return Crop(r.left, r.top, r.right, r.bottom, iDst); }

// The right and bottom edges are exclusive. Swapped edges are put in order and the rectangle is
// cut to the picture: at width 100, left 80 and right 120 keep columns 80 to 99.
bool CxImage::Crop(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, CxImage* iDst) {
    if (!IsValid()) return false;
    const std::int32_t W = static_cast<std::int32_t>(m_width), H = static_cast<std::int32_t>(m_height);
    const std::int32_t l = std::clamp(std::min(left, right), 0, W);
    const std::int32_t r = std::clamp(std::max(left, right), 0, W);
    const std::int32_t t = std::clamp(std::min(top, bottom), 0, H);
    const std::int32_t b = std::clamp(std::max(top, bottom), 0, H);
    // Tested before anything is copied, so an empty rectangle leaves iDst untouched.
    if (r - l <= 0 || b - t <= 0) return false;
    CxImage* target = this;
    if (ToDst(*this, iDst)) target = iDst;
    const auto ul = static_cast<std::uint32_t>(l), ut = static_cast<std::uint32_t>(t);
    Remap(*target, static_cast<std::uint32_t>(r - l), static_cast<std::uint32_t>(b - t),
          [ul, ut](std::uint32_t x, std::uint32_t y) { return std::pair{x + ul, y + ut}; });
    return true;
}

// Adds margins of canvascolor around the picture. The result is built in a separate picture and
// moved into place at the end, so a failure changes neither this picture nor iDst.
bool CxImage::Expand(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                     RGBQUAD canvascolor, CxImage* iDst) {
    if (!IsValid() || left < 0 || top < 0 || right < 0 || bottom < 0) return false;
    // The sums use 64 bits because a large margin could wrap a 32-bit width to a small one and
    // pass the limit check.
    const std::uint64_t nw = std::uint64_t{m_width} + static_cast<std::uint64_t>(left) + static_cast<std::uint64_t>(right);
    const std::uint64_t nh = std::uint64_t{m_height} + static_cast<std::uint64_t>(top) + static_cast<std::uint64_t>(bottom);
    if (nw * nh > kCxMaxPixels) return false;
    CxImage out;
    out.Copy(*this, false, false, false, false);
    if (!out.AllocPixels(static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh), m_bpp)) return false;
    // Set before Clear, since indexed pixels can hold a canvas colour only as an index into the
    // palette.
    out.m_palette = m_palette;
    out.m_transIndex = m_transIndex;
    out.m_alphaPalette = m_alphaPalette;
    out.Clear(canvascolor);
    if (AlphaIsValid()) {
        out.AlphaCreate();
        // The margin starts opaque; the old alpha rows are then copied over the middle.
        std::fill(out.m_alpha.begin(), out.m_alpha.end(), 255);
    }
    const std::size_t per = IsIndexed() ? 1 : 3;
    for (std::uint32_t y = 0; y < m_height; ++y) {
        // The left margin is in pixels and has to become bytes: 10 columns are 30 bytes in a
        // 24-bit picture.
        std::memcpy(out.GetRow(y + static_cast<std::uint32_t>(top)) + static_cast<std::size_t>(left) * per, GetRow(y),
                    GetRowBytes());
        if (AlphaIsValid())
            std::memcpy(out.AlphaGetRow(y + static_cast<std::uint32_t>(top)) + left, AlphaGetRow(y), m_width);
    }
    out.nExifOrientation = nExifOrientation;
    out.szFileName = szFileName;
    if (iDst && iDst != this) {
        *iDst = std::move(out);
    } else {
        *this = std::move(out);
    }
    return true;
}

// Centres the picture on a canvas of the given size and refuses one smaller than the picture.
bool CxImage::Expand(std::int32_t newx, std::int32_t newy, RGBQUAD canvascolor, CxImage* iDst) {
    if (!IsValid()) return false;
    const std::int32_t W = static_cast<std::int32_t>(m_width), H = static_cast<std::int32_t>(m_height);
    if (newx < W || newy < H) return false;
    // An odd remainder goes to the right and bottom: growing from 10 to 15 columns adds 2 on the
    // left and 3 on the right.
    const std::int32_t l = (newx - W) / 2, t = (newy - H) / 2;
    return Expand(l, t, newx - W - l, newy - H - t, canvascolor, iDst);
}

// The result has exactly the requested size. A picture that is too large is shrunk in proportion,
// a smaller one is not enlarged, and the rest is canvas.
bool CxImage::Thumbnail(std::int32_t newx, std::int32_t newy, RGBQUAD canvascolor, CxImage* iDst) {
    if (!IsValid() || newx <= 0 || newy <= 0) return false;
    CxImage* target = this;
    if (ToDst(*this, iDst)) target = iDst;
    const double fx = static_cast<double>(newx) / m_width;
    const double fy = static_cast<double>(newy) / m_height;
    if (fx < 1.0 || fy < 1.0) {
        // The smaller factor makes both sides fit: 400 by 200 into 100 by 100 uses 0.25, giving
        // 100 by 50, and Expand then adds 25 rows above and below.
        const double f = std::min(fx, fy);
        auto nw = static_cast<std::int32_t>(m_width * f);
        auto nh = static_cast<std::int32_t>(m_height * f);
        // Cutting off the fraction can give 0 for a very thin picture: a height of 2 times 0.1
        // becomes 0 and is raised to 1.
        nw = std::clamp(nw, 1, newx);
        nh = std::clamp(nh, 1, newy);
        if (!target->Resample(nw, nh, 0)) return false;
    }
    return target->Expand(newx, newy, canvascolor);
}
